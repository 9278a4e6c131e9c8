// A small chat-completions server for tests: listens only on 127.0.0.1 (or on a Unix socket in
// a test's folder), answers each request with a scripted response, and stops when it goes.
#pragma once

#include "host/message.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orlin::testing {

class ModelServer {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::string body;
    Json json() const { return Json::parse(body, nullptr, false); }
  };
  struct Response {
    int status = 200;
    std::string body;
    double delaySeconds = 0;
    bool never = false;  // keep the connection open without answering
    std::vector<std::string> headers;  // extra header lines, without line ends
  };
  using Handler = std::function<Response(const Request&)>;

  // The scripted behaviours of the chat endpoint. The model list always names "test-model",
  // except with silentList, where the list never answers either.
  enum class Script { normal, slow, error, malformed, silent, silentList, emptyList };
  static Handler scripted(Script script);
  // A model that punctuates: the text it was given, begun with a capital and ended with a full stop.
  static Handler punctuating();
  // The text the normal script answers for an input.
  static std::string polished(const std::string& input) { return "polished: " + input; }
  static Response chatAnswer(const std::string& content);
  // The text a chat request asks to polish (its user message), "" when there is none.
  static std::string userInput(const Request& request);

  // On 127.0.0.1 at a free port, or on the Unix socket `socketPath` when given.
  explicit ModelServer(Handler handler, const std::string& socketPath = "");
  explicit ModelServer(Script script) : ModelServer(scripted(script)) {}
  ~ModelServer();
  ModelServer(const ModelServer&) = delete;
  ModelServer& operator=(const ModelServer&) = delete;

  void setHandler(Handler handler);
  // Closes every connection, answered or not, and joins the server's threads.
  void stop();

  int port() const { return port_; }
  // "http://127.0.0.1:PORT", or "unix:PATH".
  std::string address() const;
  std::vector<Request> requests() const;
  std::vector<Request> requests(const std::string& path) const;

  // A loopback port nothing listens on.
  static int closedPort();

 private:
  void acceptLoop();
  void serve(int fd);
  bool readRequest(int fd, Request& request);
  bool waitOrStop(double seconds);  // false when stopped first

  int listenFd_ = -1;
  int port_ = 0;
  std::string socketPath_;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  Handler handler_;
  std::vector<Request> requests_;
  std::vector<int> openFds_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace orlin::testing
