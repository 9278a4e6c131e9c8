// Files of a model repository on the Hugging Face hub, over libcurl:
// `<endpoint>/<repo>/resolve/main/<file>`, the endpoint https://huggingface.co unless
// `HF_ENDPOINT` names another (as every Hugging Face client reads it). Only HTTPS, also through
// redirects (the hub sends large files to a CDN), unless the endpoint itself says http.
//
// A download goes into a partial file and resumes what is there with a range request. It is
// checked against the size and SHA-256 the hub reports: `X-Linked-Size` and `X-Linked-Etag` where
// it sends them, else its `Content-Length` and an `ETag` of 64 hex digits (a SHA-256; the 40-digit
// ETags of small files are git hashes and give the size alone). A transfer that receives nothing
// for `stallSeconds` ends.
#pragma once

#include "platform/error.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace orlin::platform {

struct HubSettings {
  static constexpr const char* kDefaultEndpoint = "https://huggingface.co";
  std::string endpoint = kDefaultEndpoint;  // no trailing slash
  long stallSeconds = 30;                   // no byte for this long ends a transfer
  long connectSeconds = 20;

  // HF_ENDPOINT, and ORLIN_HUB_STALL_SECONDS for the stall limit.
  static HubSettings fromEnvironment();
};

// Failure kinds, the code of the PlatformError (domain "hub") a call returns; its description is
// a sentence for the person who waits for the model.
enum class HubFailure {
  other = 1,
  network,    // the hub cannot be reached
  notFound,   // 404, 401 or 403: no such (public) repository or file
  diskFull,
  checksum,   // the file received is not the file the hub described
  stalled,    // no data for stallSeconds
  endpoint,   // HF_ENDPOINT is not an http(s) address
};

struct HubFileFacts {
  int64_t size = -1;   // -1: unknown
  std::string sha256;  // lower-case hex, empty when the hub gives none
};

class HubClient {
 public:
  explicit HubClient(HubSettings settings = HubSettings::fromEnvironment());

  // The file's size and checksum, asked without its body.
  Result<HubFileFacts> probe(const std::string& repo, const std::string& file) const;
  // Downloads into `part`, continuing what it holds; returns once `part` holds the whole,
  // verified file. `onBytes` gets the bytes in `part` so far, from this thread. A damaged
  // partial file is removed.
  Result<bool> download(const std::string& repo, const std::string& file, const HubFileFacts& facts,
                        const std::filesystem::path& part, const std::function<void(int64_t)>& onBytes) const;

  const HubSettings& settings() const { return settings_; }
  std::string address(const std::string& repo, const std::string& file) const;

 private:
  HubSettings settings_;
};

// SHA-256 of a file as lower-case hex; empty when it cannot be read.
std::string sha256OfFile(const std::filesystem::path& path);

}  // namespace orlin::platform
