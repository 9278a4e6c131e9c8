/*
 * Gets the final text of a recording from a transcription server, with the on-device text as the
 * fallback. The constructor checks the configured address once, and only an accepted one yields an
 * endpoint. transcribeNow() blocks its caller, while transcribe() sends the request from a
 * background thread and races it against a timer on the main loop. Both use the same time bound
 * and the same request, and both report failure as an absent text, which tells the caller to keep
 * its own.
 */
#include "speech/final_text_server.h"

#include "host/io.h"
#include "polish/local_address.h"
#include "speech/analyzer_transcriber.h"
#include "speech/background_task.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace orlin {

namespace {

constexpr double kSampleRate = 16000.0;
constexpr size_t kMaxPromptStrings = 100;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

// Keeps what stands before the first hyphen or underscore, in lower case: "en-US" gives "en" and
// "pt_BR" gives "pt". A locale without either is kept whole.
std::string transcriptionLanguage(const std::string& locale) {
  std::string language;
  for (char c : locale) {
    if (c == '-' || c == '_') break;
    language += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return language;
}

std::string transcriptionPrompt(const std::vector<std::string>& contextualStrings) {
  std::string prompt;
  // The limit counts positions, so an empty string uses up one of the 100 although it adds
  // nothing: "Ada", "", "Linux" gives "Ada, Linux".
  for (size_t i = 0; i < contextualStrings.size() && i < kMaxPromptStrings; ++i) {
    if (contextualStrings[i].empty()) continue;
    prompt += (prompt.empty() ? "" : ", ") + contextualStrings[i];
  }
  return prompt;
}

FinalTextServer::Options FinalTextServer::Options::fromEnvironment() {
  return {environment("ORLIN_TRANSCRIPTION_URL"), environment("ORLIN_TRANSCRIPTION_MODEL")};
}

FinalTextServer::FinalTextServer(MainLoop& loop, platform::TranscriptionServer* client, Options options)
    : loop_(loop), client_(client), options_(std::move(options)) {
  // No address means the server is simply not configured, so nothing is logged and description()
  // says "on-device".
  if (options_.address.empty()) return;
  // The address is checked before anything is sent anywhere, as the polishing server's is.
  LocalAddressCheck check = checkLocalAddress(options_.address);
  endpoint_ = std::move(check.endpoint);
  refusal_ = std::move(check.refusal);
  if (!endpoint_) IO::log("transcription server refused: " + refusal_ + "; final text comes from the on-device engine");
}

FinalTextServer::~FinalTextServer() { *alive_ = false; }

std::string FinalTextServer::description() const {
  if (options_.address.empty()) return "on-device";
  if (!endpoint_) return "unavailable: " + refusal_;
  if (!client_) return "unavailable: this build has no HTTP client";
  return "server: " + endpoint_->displayName;
}

Duration FinalTextServer::bound(double audioSeconds) {
  return std::chrono::duration_cast<Duration>(seconds(1.5 + 0.3 * std::max(audioSeconds, 0.0)));
}

platform::TranscriptionRequest FinalTextServer::request(std::span<const int16_t> samples, const std::string& locale,
                                                        const std::vector<std::string>& contextualStrings) const {
  platform::TranscriptionRequest r;
  r.samples.assign(samples.begin(), samples.end());
  r.model = options_.model;
  r.language = transcriptionLanguage(locale);
  r.prompt = transcriptionPrompt(contextualStrings);
  return r;
}

std::optional<std::string> FinalTextServer::transcribeNow(std::span<const int16_t> samples, const std::string& locale,
                                                          const std::vector<std::string>& contextualStrings) const {
  // The lines below dereference the client and the endpoint unchecked, so enabled() must be true
  // only when both are there.
  if (!enabled()) return std::nullopt;
  const double audioSeconds = static_cast<double>(samples.size()) / kSampleRate;
  auto answer = client_->transcribe(*endpoint_, request(samples, locale, contextualStrings), bound(audioSeconds));
  if (!answer) {
    IO::log("transcription server failed, the on-device text is used: " + answer.error().description);
    return std::nullopt;
  }
  return trimmed(answer.value().text);
}

void FinalTextServer::transcribe(std::vector<int16_t> samples, const std::string& locale,
                                 const std::vector<std::string>& contextualStrings, Done done) {
  if (!enabled()) {
    // Called before this function returns, unlike the other outcomes, which arrive through the
    // main loop.
    done(std::nullopt);
    return;
  }
  const double audioSeconds = static_cast<double>(samples.size()) / kSampleRate;
  const Duration limit = bound(audioSeconds);
  // Whichever comes first, the answer or the bound, delivers; the other finds it done.
  auto delivered = std::make_shared<bool>(false);
  // Both the timer and the posted answer run on the main loop, so a plain shared flag is enough
  // and needs no lock.
  auto once = [delivered, done = std::move(done)](std::optional<std::string> text) {
    if (*delivered) return;
    *delivered = true;
    done(std::move(text));
  };
  std::weak_ptr<bool> alive = alive_;
  // The client gets the same limit, but this timer also covers a slow thread start or a client
  // that overruns it. An answer that comes later is dropped by once().
  loop_.after(limit, [alive, once, limit, delivered] {
    if (!alive.lock() || *delivered) return;
    IO::log("transcription server gave no answer within " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count()) +
            " ms, the on-device text is used");
    once(std::nullopt);
  });
  // The request is built and the endpoint copied here, so the thread never touches this object,
  // which may be destroyed while the server is still working.
  runInBackground([alive, once, limit, r = request(samples, locale, contextualStrings), loop = &loop_,
                   client = client_, endpoint = *endpoint_] {
    auto answer = client->transcribe(endpoint, r, limit);
    std::optional<std::string> text;
    std::string why;
    if (answer) text = trimmed(answer.value().text);
    else why = answer.error().description;
    loop->post([alive, once, text = std::move(text), why = std::move(why)] {
      // Once the FinalTextServer is gone the weak pointer is empty, and done is not called at all.
      if (!alive.lock()) return;
      if (!text) IO::log("transcription server failed, the on-device text is used: " + why);
      once(text);
    });
  });
}

}  // namespace orlin
