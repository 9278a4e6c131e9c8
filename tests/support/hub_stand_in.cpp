/*
 * Serves files over HTTP from one accepting thread plus one thread per connection, each connection
 * carrying a single request and then closing. serve() reads the request head, maps the path to a
 * repo and a file, logs the request, and shapes its headers and body by the current settings and
 * the file's fault. The settings, the request log, the list of open sockets and the stop flag
 * share mutex_, which is not held while data is sent or received. stop() ends the threads in a
 * fixed order and also runs from the destructor.
 */
#include "tests/support/hub_stand_in.h"

#include <openssl/evp.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace orlin::testing {

namespace fs = std::filesystem;

namespace {

// Loops because send() may take only part of the data. MSG_NOSIGNAL turns a client that hung up
// into a false return; otherwise SIGPIPE would by default end the whole test process.
bool sendAll(int fd, const char* data, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}
bool sendAll(int fd, const std::string& s) { return sendAll(fd, s.data(), s.size()); }

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

}  // namespace

std::string HubStandIn::sha256Hex(const std::string& path) {
  const std::string data = readFile(path);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    static const char* hex = "0123456789abcdef";
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

void HubStandIn::writeCheckpoint(const std::string& folder, const std::string& repo, int64_t weightBytes, bool englishOnly) {
  const fs::path dir = fs::path(folder) / repo;
  writeFile(dir / "config.json", std::string(R"({"model_type":"whisper","vocab_size":)") + (englishOnly ? "51864" : "51865") + "}");
  writeFile(dir / "generation_config.json", R"({"decoder_start_token_id":50258})");
  writeFile(dir / "vocab.json", R"({"!":0,"a":1})");
  writeFile(dir / "merges.txt", "#version: 0.2\na b\n");
  writeFile(dir / "added_tokens.json", R"({"<|endoftext|>":50257})");
  std::string weights(static_cast<size_t>(weightBytes), '\0');
  // The fixed seed gives the same bytes, and so the same checksum, for a given size on every run.
  std::mt19937 random(7);
  for (auto& c : weights) c = static_cast<char>(random());
  writeFile(dir / "model.safetensors", weights);
}

HubStandIn::HubStandIn(std::string folder) : folder_(std::move(folder)) {
  // The port is left at 0, so the kernel picks a free one and servers in parallel tests don't
  // collide; getsockname() then tells which it was.
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("hub stand-in: bind failed");
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  ::listen(listenFd_, 16);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

HubStandIn::~HubStandIn() { stop(); }

std::string HubStandIn::endpoint() const { return "http://127.0.0.1:" + std::to_string(port_); }

void HubStandIn::setFault(const std::string& file, Fault fault) {
  std::lock_guard lock(mutex_);
  faults_[file] = fault;
  // Setting a fault arms dropHalfwayOnce again, even if the file's connection was already broken
  // once.
  dropped_[file] = false;
}
void HubStandIn::setLinkedHeaders(bool on) {
  std::lock_guard lock(mutex_);
  linked_ = on;
}
void HubStandIn::setRedirect(bool on) {
  std::lock_guard lock(mutex_);
  redirect_ = on;
}
void HubStandIn::setRate(int64_t bytesPerSecond) {
  std::lock_guard lock(mutex_);
  rate_ = bytesPerSecond;
}

std::vector<HubStandIn::Request> HubStandIn::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Matches the end of the path with the slash before it, so "tokens.json" doesn't count requests
// for "added_tokens.json". Requests to the /cdn/ path count as well as those to the hub path.
std::vector<HubStandIn::Request> HubStandIn::gets(const std::string& file) const {
  std::vector<Request> out;
  for (auto& r : requests())
    if (r.method == "GET" && r.path.size() >= file.size() + 1 && r.path.compare(r.path.size() - file.size() - 1, std::string::npos, "/" + file) == 0)
      out.push_back(r);
  return out;
}

void HubStandIn::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    // Shutting the sockets down, without closing them, wakes threads blocked in recv() or send();
    // each thread still closes its own socket.
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  ::shutdown(listenFd_, SHUT_RDWR);
  // The acceptor has to end first: after that no new entry can appear in connections_, and the
  // swap below takes the complete list.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    connections.swap(connections_);
  }
  // Joined without the lock, because a connection's last step in serve() takes mutex_ and would
  // otherwise deadlock with this join.
  for (auto& t : connections) t.join();
  ::close(listenFd_);
}

// A sleep that stop() can cut short. The wait releases mutex_, so other threads go on meanwhile.
bool HubStandIn::pause(double seconds) {
  std::unique_lock lock(mutex_);
  return !stopped_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping_; });
}

void HubStandIn::acceptLoop() {
  for (;;) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 100 ms limit bounds how long the loop goes without looking at stopping_.
    if (::poll(&p, 1, 100) < 0) return;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    if (!(p.revents & POLLIN)) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    openFds_.push_back(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void HubStandIn::serve(int fd) {
  // Removing the descriptor from openFds_ and closing it happen under one lock. Otherwise stop()
  // could shut down a number that the system has already given to another file or socket.
  auto finish = [&] {
    std::lock_guard lock(mutex_);
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    ::close(fd);
  };
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return finish();
    head.append(buffer, static_cast<size_t>(n));
  }
  Request request;
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  std::istringstream first(line);
  first >> request.method >> request.path;
  while (std::getline(lines, line)) {
    std::string lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // 13 is the length of "range: bytes=". For "Range: bytes=100-" atoll() reads 100 and stops at
    // the dash; the end of a range is not looked at.
    if (lower.rfind("range: bytes=", 0) == 0) request.rangeStart = std::atoll(line.c_str() + 13);
  }
  Fault fault = Fault::none;
  bool linked = true, redirect = false;
  int64_t rate = 0;
  // /<owner>/<name>/resolve/main/<file>, or the CDN's /cdn/<owner>/<name>/<file>
  const std::string marker = "/resolve/main/";
  // For "/a/b/resolve/main/vocab.json" the marker is found at 4, giving repo "a/b" and file
  // "vocab.json". For "/cdn/a/b/model.safetensors" the last slash is at 8, and the repo is the
  // text from 5 up to it, again "a/b".
  const bool cdn = request.path.rfind("/cdn/", 0) == 0;
  const size_t at = cdn ? request.path.rfind('/') : request.path.find(marker);
  const std::string repo = at == std::string::npos ? "" : request.path.substr(cdn ? 5 : 1, at - (cdn ? 5 : 1));
  const std::string file = at == std::string::npos ? "" : request.path.substr(at + (cdn ? 1 : marker.size()));
  {
    // The settings are copied in one go, so a setter called during a transfer affects later
    // requests only.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (auto f = faults_.find(file); f != faults_.end()) fault = f->second;
    linked = linked_;
    redirect = redirect_;
    rate = rate_;
  }
  const fs::path path = fs::path(folder_) / repo / file;
  std::error_code ec;
  if (repo.empty() || file.empty() || file.find("..") != std::string::npos || repo.find("..") != std::string::npos ||
      !fs::is_regular_file(path, ec) || fault == Fault::notFound) {
    sendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return finish();
  }
  const std::string body = readFile(path);
  const int64_t size = static_cast<int64_t>(body.size());
  const bool weights = file == "model.safetensors";
  std::string sha = sha256Hex(path.string());
  // Changing one digit keeps the checksum well formed, 64 hex digits, so that only a comparison
  // with the content shows it is wrong.
  if (fault == Fault::wrongChecksum) sha[0] = sha[0] == '0' ? '1' : '0';
  // For a file of 1000 bytes the header says 500, while Content-Length and the body keep to 1000.
  const int64_t linkedSize = fault == Fault::understateSize ? size / 2 : size;
  // The CDN path is left out, or the redirect would lead back to itself. This answer carries the
  // linked headers whatever linked_ says, and it doesn't use up a dropHalfwayOnce.
  if (weights && redirect && !cdn) {
    sendAll(fd, "HTTP/1.1 302 Found\r\nLocation: /cdn/" + repo + "/" + file + "\r\nETag: \"" + sha + "\"\r\nX-Linked-Size: " +
                    std::to_string(linkedSize) + "\r\nX-Linked-Etag: \"" + sha + "\"\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return finish();
  }
  std::string headers = "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\nConnection: close\r\n";
  // The CDN's ETag is its own (an MD5-like value), no checksum the hub vouches for.
  headers += "ETag: \"" + (cdn ? sha.substr(0, 32) + "-9" : weights ? sha : sha.substr(0, 40)) + "\"\r\n";
  if (weights && linked && !cdn) headers += "X-Linked-Size: " + std::to_string(linkedSize) + "\r\nX-Linked-Etag: \"" + sha + "\"\r\n";
  int64_t from = 0;
  std::string status = "200 OK";
  if (request.rangeStart >= 0) {
    // A range starting exactly at the size is refused too: no byte is left to send, as when a
    // client resumes a file it already has whole.
    if (request.rangeStart >= size) {
      sendAll(fd, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return finish();
    }
    // With 1000 bytes and a start of 400 the range reads "bytes 400-999/1000" and Content-Length
    // is 600.
    from = request.rangeStart;
    status = "206 Partial Content";
    headers += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n";
  }
  headers += "Content-Length: " + std::to_string(size - from) + "\r\n";
  // HEAD ends here, before the fault is applied, so it doesn't use up the one broken connection.
  if (!sendAll(fd, "HTTP/1.1 " + status + "\r\n" + headers + "\r\n") || request.method == "HEAD") return finish();

  int64_t stopAt = size;
  bool stall = false;
  if (fault == Fault::dropHalfwayOnce || fault == Fault::stallHalfway) {
    std::lock_guard lock(mutex_);
    if (fault == Fault::stallHalfway || !dropped_[file]) {
      // Half of what was asked for: from 400 of 1000 bytes it stops at 700. Content-Length has
      // already promised the rest, which is how the client can tell that the body is short.
      stopAt = from + (size - from) / 2;
      dropped_[file] = true;
      stall = fault == Fault::stallHalfway;
    }
  }
  constexpr int64_t kChunk = 64 * 1024;
  for (int64_t at = from; at < stopAt;) {
    const int64_t n = std::min(kChunk, stopAt - at);
    if (!sendAll(fd, body.data() + at, static_cast<size_t>(n))) return finish();
    at += n;
    // The pause follows each chunk, so the rate holds on average and data comes in bursts: at
    // 65536 bytes a second, one full chunk and then one second of quiet.
    if (rate > 0 && !pause(static_cast<double>(n) / static_cast<double>(rate))) return finish();
  }
  // The connection stays open and silent until stop() wakes the wait, or for an hour at most.
  if (stall) pause(3600);
  return finish();
}

}  // namespace orlin::testing
