#include "tests/polish/model_server.h"

#include <cctype>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace orlin::testing {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

void sendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

std::string reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

Json modelList(const std::vector<std::string>& ids) {
  Json data = Json::array();
  for (const auto& id : ids) data.push_back({{"id", id}, {"object", "model"}, {"owned_by", "test"}});
  return {{"object", "list"}, {"data", data}};
}

std::string inputOf(const ModelServer::Request& request) {
  Json body = request.json();
  if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array()) return "";
  for (const Json& m : body["messages"]) {
    if (m.value("role", "") == "user" && m.contains("content") && m["content"].is_string()) return m["content"];
  }
  return "";
}

}  // namespace

std::string ModelServer::userInput(const Request& request) { return inputOf(request); }

ModelServer::Response ModelServer::chatAnswer(const std::string& content) {
  Json body = {{"id", "chatcmpl-1"},
               {"object", "chat.completion"},
               {"model", "test-model"},
               {"choices", Json::array({{{"index", 0},
                                         {"message", {{"role", "assistant"}, {"content", content}}},
                                         {"finish_reason", "stop"}}})}};
  return {200, body.dump()};
}

ModelServer::Handler ModelServer::punctuating() {
  return [](const Request& r) {
    if (r.path != "/v1/chat/completions") return scripted(Script::normal)(r);
    std::string text = userInput(r);
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return chatAnswer(text + ".");
  };
}

ModelServer::Handler ModelServer::scripted(Script script) {
  return [script](const Request& request) -> Response {
    if (request.path == "/v1/models") {
      if (script == Script::silentList) return {.never = true};
      if (script == Script::emptyList) return {200, modelList({}).dump()};
      return {200, modelList({"test-model"}).dump()};
    }
    if (request.path != "/v1/chat/completions" || request.method != "POST") {
      return {404, R"({"error":{"code":404,"message":"not found"}})"};
    }
    const std::string input = inputOf(request);
    switch (script) {
      case Script::normal: {
        // A small delay keeps the measured time above zero, as with any real model.
        Response r = chatAnswer(polished(input));
        r.delaySeconds = input.find("[slow]") != std::string::npos ? 0.6 : 0.02;
        return r;
      }
      case Script::slow: {
        Response r = chatAnswer(polished(input));
        r.delaySeconds = 0.5;
        return r;
      }
      case Script::error:
        return {500, R"({"error":{"code":500,"message":"model crashed","type":"server_error"}})"};
      case Script::malformed:
        return {200, R"({"choices":[{"message":{"content":"trunc)"};
      case Script::silent:
      case Script::silentList:
        return {.never = true};
      case Script::emptyList:
        return chatAnswer(polished(input));
    }
    return {500, "{}"};
  };
}

ModelServer::ModelServer(Handler handler, const std::string& socketPath)
    : socketPath_(socketPath), handler_(std::move(handler)) {
  if (socketPath_.empty()) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("model server: bind failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  } else {
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath_.c_str(), sizeof addr.sun_path - 1);
    ::unlink(socketPath_.c_str());
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      throw std::runtime_error("model server: bind failed");
    }
  }
  ::listen(listenFd_, 16);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

ModelServer::~ModelServer() { stop(); }

std::string ModelServer::address() const {
  return socketPath_.empty() ? "http://127.0.0.1:" + std::to_string(port_) : "unix:" + socketPath_;
}

void ModelServer::setHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<ModelServer::Request> ModelServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<ModelServer::Request> ModelServer::requests(const std::string& path) const {
  std::vector<Request> matching;
  for (auto& r : requests()) {
    if (r.path == path) matching.push_back(r);
  }
  return matching;
}

void ModelServer::stop() {
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  stopped_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  ::close(listenFd_);
  if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
}

int ModelServer::closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);  // bound but never listening: connections are refused
  return ntohs(addr.sin_port);
}

bool ModelServer::waitOrStop(double seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !stopped_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping_; });
}

void ModelServer::acceptLoop() {
  for (;;) {
    pollfd p{listenFd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 50);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    if (ready <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    openFds_.push_back(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

bool ModelServer::readRequest(int fd, Request& request) {
  std::string data;
  size_t headerEnd = std::string::npos;
  size_t contentLength = 0;
  for (;;) {
    if (headerEnd == std::string::npos) {
      headerEnd = data.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        const std::string head = data.substr(0, headerEnd);
        const auto lineEnd = head.find("\r\n");
        const std::string first = head.substr(0, lineEnd);
        const auto sp1 = first.find(' ');
        const auto sp2 = first.find(' ', sp1 + 1);
        if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
        request.method = first.substr(0, sp1);
        request.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
        const std::string headers = lower(head);
        const auto cl = headers.find("\r\ncontent-length:");
        if (cl != std::string::npos) contentLength = std::stoul(headers.substr(cl + 17));
        if (headers.find("\r\nexpect: 100-continue") != std::string::npos) {
          sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
        }
      }
    }
    if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength) {
      request.body = data.substr(headerEnd + 4, contentLength);
      return true;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return false;
      continue;
    }
    char chunk[16384];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    data.append(chunk, static_cast<size_t>(n));
  }
}

void ModelServer::serve(int fd) {
  Request request;
  if (readRequest(fd, request)) {
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
      handler = handler_;
    }
    const Response response = handler(request);
    const bool answer = response.never ? waitOrStop(1e6) : waitOrStop(response.delaySeconds);
    if (answer) {
      std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) +
                         "\r\nContent-Type: application/json\r\nContent-Length: " +
                         std::to_string(response.body.size()) + "\r\nConnection: close\r\n";
      for (const auto& header : response.headers) head += header + "\r\n";
      sendAll(fd, head + "\r\n" + response.body);
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase(openFds_, fd);
  ::close(fd);
}

}  // namespace orlin::testing
