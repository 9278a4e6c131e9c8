#include "host/io.h"

#include "host/line_reader.h"
#include "host/output_queue.h"
#include "platform/main_loop.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace orlin::IO {

namespace {

void writeStdout(const std::string& bytes) { writeAll(STDOUT_FILENO, bytes); }

OutputQueue& out() {
  static OutputQueue queue(writeStdout);
  return queue;
}

std::atomic<uint64_t> replyCount{0};
std::mutex logWriterMutex;
std::function<void(const std::string&)> logWriter;

double wallClockSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void emit(const std::string& name, Json fields) {
  if (!fields.is_object()) fields = Json::object();
  fields["event"] = name;
  fields["t"] = wallClockSeconds();
  if (!msg::isEncodable(fields)) {
    log("could not encode event " + name);
    return;
  }
  std::string line = msg::encode(fields);
  line.push_back('\n');
  out().submit(std::move(line));
}

void reply(const std::optional<Json>& rid, Json fields) {
  if (!fields.is_object()) fields = Json::object();
  if (rid) fields["id"] = *rid;
  emit("reply", std::move(fields));
  ++replyCount;
}

uint64_t repliesSent() { return replyCount.load(); }

void log(const std::string& message) {
  const std::string line = "[orlin-helper] " + message + "\n";
  std::function<void(const std::string&)> writer;
  {
    std::lock_guard lock(logWriterMutex);
    writer = logWriter;
  }
  if (writer)
    writer(line);
  else
    writeAll(STDERR_FILENO, line);
}

void flush() { out().flush(); }

void startReading(std::function<void(Json)> handler, std::function<void()> onEnd) {
  std::thread([handler = std::move(handler), onEnd = std::move(onEnd)] {
    pthread_setname_np(pthread_self(), "orlin-stdin");
    MainLoop& loop = MainLoop::shared();
    LineReader reader([&](Json command) {
      loop.post([handler, command = std::move(command)]() mutable { handler(std::move(command)); });
    });
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      reader.feed(std::string_view(buffer, static_cast<size_t>(n)));
    }
    loop.post(onEnd);
  }).detach();
}

void setOutputWriterForTesting(std::function<void(const std::string&)> writer) {
  out().setWriter(writer ? std::move(writer) : std::function<void(const std::string&)>(writeStdout));
}

void setLogWriterForTesting(std::function<void(const std::string&)> writer) {
  std::lock_guard lock(logWriterMutex);
  logWriter = std::move(writer);
}

}  // namespace orlin::IO
