/*
 * Asks a model hub about files and fetches them with libcurl. A probe reads only headers and
 * condenses them into a size and a checksum; a download takes these facts, appends the body to a
 * partial file over several attempts, and compares the result with them. During a transfer libcurl
 * calls back into small stack objects that collect headers, write the body and watch for stalls,
 * so these must stay in place until the transfer returns. Their flags are then read before
 * libcurl's own code, because they say more exactly why it ended.
 */
#include "platform/linux/whisper/hub_client.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace orlin::platform {

namespace fs = std::filesystem;

namespace {

PlatformError failure(HubFailure kind, std::string sentence) { return {"hub", static_cast<int>(kind), std::move(sentence)}; }

std::string lower(std::string s) {
  // The cast is needed because tolower is undefined for the negative values a plain char can have.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// An ETag's value without W/ and quotes.
std::string etagValue(std::string v) {
  v = trim(v);
  // The weak mark goes first because it stands outside the quotes: W/"AB12" becomes "AB12" and
  // then ab12. Lower case makes the value comparable with what sha256OfFile returns.
  if (v.rfind("W/", 0) == 0) v = v.substr(2);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return lower(v);
}

bool isSha256(const std::string& v) {
  return v.size() == 64 && std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isxdigit(c); });
}

int64_t number(const std::string& v) {
  const std::string t = trim(v);
  // Every number of up to 18 digits fits into int64_t, so stoll cannot throw here. Empty text, a
  // sign or a stray letter gives -1, which callers read as unknown.
  if (t.empty() || t.size() > 18 || !std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); }))
    return -1;
  return std::stoll(t);
}

std::string hostOf(const std::string& endpoint) {
  std::string rest = endpoint.substr(endpoint.find("://") + 3);
  rest = rest.substr(0, rest.find('/'));
  if (!rest.empty() && rest[0] == '[') return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

bool loopbackHost(const std::string& host) {
  return host == "localhost" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

// What the answers of one transfer said; redirects bring several, each starting with its
// status line. The linked facts are the hub's own, on whichever answer carries them.
struct Answer {
  long status = 0;
  int64_t contentLength = -1;
  std::string etag;
  int64_t linkedSize = -1;
  std::string linkedEtag;

  // libcurl calls this once for each header line. The full byte count is returned even for lines
  // of no interest, since any other number makes libcurl abort the transfer.
  static size_t header(char* data, size_t size, size_t count, void* self) {
    auto* a = static_cast<Answer*>(self);
    const std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
      const size_t space = line.find(' ');
      a->status = space == std::string::npos ? 0 : std::atol(line.c_str() + space + 1);
      // The length and ETag of a redirect describe its own short answer, so they are dropped when
      // the next status line comes. The linked values stay, because they may appear on the
      // redirect alone.
      a->contentLength = -1;
      a->etag.clear();
      return size * count;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return size * count;
    const std::string name = lower(trim(line.substr(0, colon)));
    const std::string value = trim(line.substr(colon + 1));
    if (name == "content-length") a->contentLength = number(value);
    else if (name == "etag") a->etag = etagValue(value);
    else if (name == "x-linked-size") a->linkedSize = number(value);
    else if (name == "x-linked-etag") a->linkedEtag = etagValue(value);
    return size * count;
  }
};

void globalInit() {
  static std::once_flag once;
  // Several threads may make their first handle at the same time; the flag lets one of them
  // initialize libcurl while the others wait.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using Handle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Ends a transfer when no byte has come for the stall limit. (libcurl's own low-speed check
// judges a speed averaged over several seconds, so a stall after a fast start ended seconds late.)
struct StallWatch {
  std::chrono::steady_clock::duration limit;
  // The time runs from construction, so connecting and waiting for the first byte count towards
  // the limit as well. The object should therefore be made just before the transfer starts.
  std::chrono::steady_clock::time_point lastByte = std::chrono::steady_clock::now();
  curl_off_t seen = 0;
  bool stalled = false;

  static int check(void* self, curl_off_t, curl_off_t now, curl_off_t, curl_off_t) {
    auto* w = static_cast<StallWatch*>(self);
    const auto t = std::chrono::steady_clock::now();
    // Any change counts as movement, not just growth, so a counter that starts again for another
    // request does not look like a stall.
    if (now != w->seen) {
      w->seen = now;
      w->lastByte = t;
      return 0;
    }
    if (t - w->lastByte < w->limit) return 0;
    // The nonzero return makes libcurl report an abort by callback. This flag lets the caller turn
    // that into a timeout.
    w->stalled = true;
    return 1;
  }
  void attach(CURL* c) {
    // libcurl leaves the progress callback uncalled unless this option is switched off.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &StallWatch::check);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, this);
  }
};

// The handle keeps pointers to the answer and the error buffer, so callers declare both before it
// and they are destroyed after it. The URL is copied by libcurl. A null handle means that libcurl
// could not make one.
Handle makeHandle(const HubSettings& s, const std::string& url, Answer& answer, char* errorText) {
  globalInit();
  Handle h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return h;
  CURL* c = h.get();
  const bool plain = s.endpoint.rfind("http://", 0) == 0;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, plain ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, plain ? "http,https" : "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals for its timeouts, which would disturb the other threads of
  // the process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, s.connectSeconds);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "orlin-helper");
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Answer::header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &answer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  // An empty proxy string also overrides the proxy variables of the environment; a proxy elsewhere
  // could not reach this machine's loopback address.
  if (loopbackHost(hostOf(s.endpoint))) curl_easy_setopt(c, CURLOPT_PROXY, "");
  return h;
}

// The sentence for a transfer that failed before a usable answer.
PlatformError transferFailure(CURLcode code, const char* errorText, const HubSettings& s, const std::string& file) {
  const std::string words = errorText && *errorText ? errorText : curl_easy_strerror(code);
  const std::string host = hostOf(s.endpoint);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return failure(HubFailure::network, "No network: " + host + " cannot be reached (" + words + ").");
    case CURLE_OPERATION_TIMEDOUT:
      return failure(HubFailure::stalled, "The download of " + file + " timed out: no data came from " + host + " for " +
                                              std::to_string(s.stallSeconds) + " seconds.");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
      return failure(HubFailure::network, "No secure connection to " + host + " (" + words + ").");
    case CURLE_UNSUPPORTED_PROTOCOL:
      return failure(HubFailure::network, "The hub sent " + file + " elsewhere than to an HTTPS address (" + words + ").");
    default:
      return failure(HubFailure::network, "The download of " + file + " from " + host + " broke off (" + words + ").");
  }
}

std::optional<PlatformError> statusFailure(long status, const std::string& repo, const std::string& file) {
  if (status == 404 || status == 401 || status == 403)
    return failure(HubFailure::notFound, repo + " was not found on the hub (" + file + ": HTTP " + std::to_string(status) + ").");
  // A transfer without a readable status line leaves the status at 0, which is caught here too.
  if (status >= 400 || status < 200)
    return failure(HubFailure::other, "The hub answered HTTP " + std::to_string(status) + " for " + repo + "/" + file + ".");
  return std::nullopt;
}

int64_t bytesOnDisk(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : static_cast<int64_t>(n);
}

// The body of one GET, appended to the partial file. Answers other than 200/206 (an error page)
// are not written; a 200 to a range request starts the file over.
struct Sink {
  FILE* file = nullptr;
  Answer* answer = nullptr;
  int64_t offset = 0;  // bytes in the file before this transfer
  int64_t written = 0;
  int64_t limit = -1;  // the size the hub reported: a longer body is not the file
  bool started = false;
  bool tooLong = false;
  int error = 0;
  const std::function<void(int64_t)>* onBytes = nullptr;

  static size_t write(char* data, size_t size, size_t count, void* self) {
    auto* s = static_cast<Sink*>(self);
    const size_t n = size * count;
    // Claiming the bytes as taken lets the transfer end normally, so that the caller can judge it
    // by its status instead of by a write error.
    if (s->answer->status != 200 && s->answer->status != 206) return n;
    if (!s->started) {
      s->started = true;
      if (s->answer->status == 200 && s->offset > 0) {
        // The hub ignored the range and sends the file from its first byte. With 400 old bytes
        // kept, the new body would land behind them, so the file is emptied before the first write
        // and the offset goes back to 0.
        if (fflush(s->file) != 0 || ftruncate(fileno(s->file), 0) != 0 || fseek(s->file, 0, SEEK_SET) != 0) {
          s->error = errno;
          return 0;
        }
        s->offset = 0;
      }
    }
    // With a limit of 1000, an offset of 600 and 300 bytes written, a block of 200 would reach
    // 1100 and is refused whole; a block of 100 just fits. Returning 0 makes libcurl stop.
    if (s->limit >= 0 && s->offset + s->written + static_cast<int64_t>(n) > s->limit) {
      s->tooLong = true;
      return 0;
    }
    if (fwrite(data, 1, n, s->file) != n) {
      // A short write may leave errno at 0, which would read as no error, so EIO stands in.
      s->error = errno ? errno : EIO;
      return 0;
    }
    s->written += static_cast<int64_t>(n);
    if (*s->onBytes) (*s->onBytes)(s->offset + s->written);
    return n;
  }
};

}  // namespace

HubSettings HubSettings::fromEnvironment() {
  HubSettings s;
  if (const char* e = std::getenv("HF_ENDPOINT"); e && *e) {
    s.endpoint = e;
    while (!s.endpoint.empty() && s.endpoint.back() == '/') s.endpoint.pop_back();
  }
  if (const char* stall = std::getenv("ORLIN_HUB_STALL_SECONDS"); stall && *stall) {
    const long v = std::atol(stall);
    // Text that is not a number becomes 0 in atol, so it leaves the default in place, as a
    // negative value does.
    if (v > 0) s.stallSeconds = v;
  }
  return s;
}

HubClient::HubClient(HubSettings settings) : settings_(std::move(settings)) {}

std::string HubClient::address(const std::string& repo, const std::string& file) const {
  return settings_.endpoint + "/" + repo + "/resolve/main/" + file;
}

static std::optional<PlatformError> badEndpoint(const HubSettings& s) {
  const std::string& e = s.endpoint;
  // hostOf runs only when one of the schemes matched, which guarantees the "://" it looks for.
  if ((e.rfind("https://", 0) != 0 && e.rfind("http://", 0) != 0) || hostOf(e).empty())
    return failure(HubFailure::endpoint, "HF_ENDPOINT (" + e + ") is not an http or https address.");
  return std::nullopt;
}

Result<HubFileFacts> HubClient::probe(const std::string& repo, const std::string& file) const {
  if (auto bad = badEndpoint(settings_)) return *bad;
  Answer answer;
  char errorText[CURL_ERROR_SIZE] = {};
  Handle h = makeHandle(settings_, address(repo, file), answer, errorText);
  if (!h) return failure(HubFailure::other, "The download could not start (libcurl).");
  curl_easy_setopt(h.get(), CURLOPT_NOBODY, 1L);
  StallWatch watch{std::chrono::seconds(settings_.stallSeconds)};
  watch.attach(h.get());
  const CURLcode code = curl_easy_perform(h.get());
  if (code != CURLE_OK) return transferFailure(watch.stalled ? CURLE_OPERATION_TIMEDOUT : code, errorText, settings_, file);
  if (auto bad = statusFailure(answer.status, repo, file)) return *bad;
  HubFileFacts facts;
  // The linked size comes first because it describes the file itself. If neither header gave a
  // usable number, the size stays -1.
  facts.size = answer.linkedSize >= 0 ? answer.linkedSize : answer.contentLength;
  if (isSha256(answer.linkedEtag)) facts.sha256 = answer.linkedEtag;
  else if (isSha256(answer.etag)) facts.sha256 = answer.etag;
  return facts;
}

Result<bool> HubClient::download(const std::string& repo, const std::string& file, const HubFileFacts& facts,
                                 const fs::path& part, const std::function<void(int64_t)>& onBytes) const {
  if (auto bad = badEndpoint(settings_)) return *bad;
  const std::string host = hostOf(settings_.endpoint);
  // A transfer that breaks off after bringing bytes is continued; one that brings none ends it.
  constexpr int kAttempts = 5;
  bool restarted = false;
  // Each pass reads the partial file's size anew and asks for the rest: after a break at 400 of
  // 1000 bytes, the next one starts at 400. Every continue uses up one of the five attempts,
  // whatever its reason.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int64_t offset = bytesOnDisk(part);
    if (facts.size >= 0 && offset > facts.size) {
      fs::remove(part);
      offset = 0;
    }
    // A partial file that already has the full size skips the transfer and goes straight to the
    // checks. An expected size of 0 still enters, so that the file gets created.
    if (facts.size < 0 || offset < facts.size || facts.size == 0) {
      std::unique_ptr<FILE, decltype(&fclose)> out(fopen(part.c_str(), "ab"), fclose);
      if (!out) {
        const int err = errno;
        if (err == ENOSPC) return failure(HubFailure::diskFull, "The disk is full: no room for " + file + " in " + part.parent_path().string() + ".");
        return failure(HubFailure::other, "Cannot write " + part.string() + " (" + std::strerror(err) + ").");
      }
      Answer answer;
      char errorText[CURL_ERROR_SIZE] = {};
      Handle h = makeHandle(settings_, address(repo, file), answer, errorText);
      if (!h) return failure(HubFailure::other, "The download could not start (libcurl).");
      Sink sink{out.get(), &answer, offset, 0, facts.size, false, false, 0, &onBytes};
      curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, &Sink::write);
      curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &sink);
      // Sends a range request. A 206 answer is appended to the file; Sink deals with a 200.
      if (offset > 0) curl_easy_setopt(h.get(), CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(offset));
      StallWatch watch{std::chrono::seconds(settings_.stallSeconds)};
      watch.attach(h.get());
      CURLcode code = curl_easy_perform(h.get());
      if (watch.stalled) code = CURLE_OPERATION_TIMEDOUT;
      // Buffered bytes may meet a full disk only now. An error recorded earlier is kept, since it
      // is the cause; closing the file next lets the size on disk be trusted below.
      if (fflush(out.get()) != 0 && !sink.error) sink.error = errno;
      out.reset();
      if (sink.error == ENOSPC || sink.error == EDQUOT)
        return failure(HubFailure::diskFull, "The disk is full: no room for " + file + " in " + part.parent_path().string() + ".");
      if (sink.error) return failure(HubFailure::other, "Cannot write " + part.string() + " (" + std::strerror(sink.error) + ").");
      if (sink.tooLong) {
        fs::remove(part);
        return failure(HubFailure::checksum, "The download of " + file + " from " + host +
                                                 " was damaged (size mismatch: longer than the hub said); nothing was installed.");
      }
      if (answer.status == 416 || code == CURLE_RANGE_ERROR) {
        // The hub's file is not what the partial one continues: start over.
        fs::remove(part);
        continue;
      }
      if (code != CURLE_OK) {
        // Bytes received show that the connection works, so another attempt is worthwhile. A stall
        // is not repeated, as it would make the user wait the whole limit again.
        if (sink.written > 0 && code != CURLE_OPERATION_TIMEDOUT) continue;
        return transferFailure(code, errorText, settings_, file);
      }
      // libcurl counts an HTTP error page as a successful transfer, so the status needs its own
      // check.
      if (auto bad = statusFailure(answer.status, repo, file)) return *bad;
    }
    const int64_t got = bytesOnDisk(part);
    if (facts.size >= 0 && got < facts.size) continue;  // closed early without an error
    const bool sizeWrong = facts.size >= 0 && got != facts.size;
    // Without a checksum from the hub only the size is compared. An unreadable file hashes to an
    // empty string and so counts as a mismatch.
    const bool sumWrong = !facts.sha256.empty() && sha256OfFile(part) != facts.sha256;
    if (sizeWrong || sumWrong) {
      fs::remove(part);
      // Continued from an older partial file: one fresh try.
      if (offset > 0 && !restarted) {
        // The old bytes may belong to another state of the hub's file. Since the partial file is
        // gone, the next pass starts at 0; a mismatch in a file fetched from the start fails at
        // once.
        restarted = true;
        continue;
      }
      return failure(HubFailure::checksum, "The download of " + file + " from " + host + " was damaged (" +
                                               (sumWrong ? "checksum mismatch" : "size mismatch") + "); nothing was installed.");
    }
    return true;
  }
  return failure(HubFailure::network, "The download of " + file + " from " + host + " kept breaking off.");
}

std::string sha256OfFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return "";
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually falls short and puts the stream into a failed state, yet gcount still
    // tells how many bytes came. A file of 2.5 MiB is hashed as 1, 1 and 0.5 MiB.
    if (in.gcount() > 0 && EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(in.gcount())) != 1) return "";
  }
  if (in.bad()) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return "";
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    // High half first: the byte 0xa7 becomes "a7".
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

}  // namespace orlin::platform
