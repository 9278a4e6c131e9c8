// A stand-in of the Hugging Face hub for download tests: a small HTTP/1.1 server on 127.0.0.1
// that serves `<folder>/<owner>/<name>/<file>` at `/<owner>/<name>/resolve/main/<file>`, as the
// hub does: Content-Length, an ETag (the SHA-256 for the weights, a 40-digit hash for the other
// files), optionally the hub's X-Linked-Size and X-Linked-Etag on the weights, range requests,
// HEAD. It can misbehave per file: break the connection halfway (once), report a wrong
// checksum, answer 404, or stall halfway until stopped; and send the weights through a redirect. It serves slowly when asked, so that a
// download lasts long enough to report progress.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orlin::testing {

class HubStandIn {
 public:
  // understateSize: X-Linked-Size says less than the file holds.
  enum class Fault { none, dropHalfwayOnce, wrongChecksum, notFound, stallHalfway, understateSize };
  struct Request {
    std::string method;
    std::string path;
    int64_t rangeStart = -1;  // -1: no range asked
  };

  explicit HubStandIn(std::string folder);
  ~HubStandIn();
  HubStandIn(const HubStandIn&) = delete;
  HubStandIn& operator=(const HubStandIn&) = delete;

  // "http://127.0.0.1:PORT", the value for HF_ENDPOINT.
  std::string endpoint() const;
  void setFault(const std::string& file, Fault fault);
  // Whether the weights carry X-Linked-Size and X-Linked-Etag (default true; the hub's cache on
  // this machine sends neither).
  void setLinkedHeaders(bool on);
  // Whether the weights are sent elsewhere, as the hub sends them to its CDN: a 302 carrying the
  // X-Linked headers, to `/cdn/<repo>/<file>`, which answers with an ETag of its own.
  void setRedirect(bool on);
  // Body bytes a second, 0 for as fast as it goes.
  void setRate(int64_t bytesPerSecond);
  std::vector<Request> requests() const;
  // GET requests for one file name.
  std::vector<Request> gets(const std::string& file) const;
  void stop();

  // A small fake checkpoint under `folder`/`repo`: the tokenizer as vocab.json, merges.txt and
  // added_tokens.json (none of the optional files), a multilingual config.json (or English-only),
  // and `weightBytes` of weights.
  static void writeCheckpoint(const std::string& folder, const std::string& repo, int64_t weightBytes,
                              bool englishOnly = false);
  static std::string sha256Hex(const std::string& path);

 private:
  void acceptLoop();
  void serve(int fd);
  bool pause(double seconds);  // false when stopped first

  std::string folder_;
  int listenFd_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  bool linked_ = true;
  bool redirect_ = false;
  int64_t rate_ = 0;
  std::map<std::string, Fault> faults_;
  std::map<std::string, bool> dropped_;
  std::vector<Request> requests_;
  std::vector<int> openFds_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace orlin::testing
