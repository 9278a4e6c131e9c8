// Loaded PocketSphinx decoders, kept warm between recordings. Loading one takes over half a
// second and about 110 MB, so a decoder is loaded on first need, and when its stream ends it
// goes back to the pool: one idle decoder per language is kept for the next recording, further
// ones (left over from streams that ran at the same time) are freed. Any thread.
#pragma once

#include "platform/error.h"
#include "platform/linux/pocketsphinx/pocketsphinx_models.h"
#include "platform/linux/pocketsphinx/pocketsphinx_options.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct ps_decoder_s ps_decoder_t;

namespace orlin::platform {

class PocketSphinxDecoderPool : public std::enable_shared_from_this<PocketSphinxDecoderPool> {
 public:
  // A decoder used by one stream; returns to the pool when destroyed.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    ~Lease();
    ps_decoder_t* get() const { return decoder_; }
    // Words added to this decoder's dictionary for contextual strings, by any stream that used
    // it: each maps to the known words it was learnt from ("github" -> "git hub").
    std::map<std::string, std::string>& learntWords() const { return *learnt_; }

   private:
    friend class PocketSphinxDecoderPool;
    Lease(std::shared_ptr<PocketSphinxDecoderPool> pool, std::string locale, ps_decoder_t* decoder);
    void release();
    std::shared_ptr<PocketSphinxDecoderPool> pool_;
    std::string locale_;
    ps_decoder_t* decoder_ = nullptr;
    std::map<std::string, std::string>* learnt_ = nullptr;
  };

  static std::shared_ptr<PocketSphinxDecoderPool> create(PocketSphinxSettings settings = PocketSphinxSettings::tuned());
  ~PocketSphinxDecoderPool();

  // A warm decoder for the model's language, or a newly loaded one.
  Result<Lease> acquire(const PocketSphinxModel& model);
  // Loads a decoder for the language now, unless one is idle or loading. A stream that asks
  // for one meanwhile waits for this load rather than starting another.
  Result<bool> prewarm(const PocketSphinxModel& model);

  size_t idleCount() const;
  size_t loadedCount() const;  // idle plus in use

 private:
  explicit PocketSphinxDecoderPool(PocketSphinxSettings settings) : settings_(std::move(settings)) {}
  Result<ps_decoder_t*> load(const PocketSphinxModel& model);
  void giveBack(const std::string& locale, ps_decoder_t* decoder);
  void unload(ps_decoder_t* decoder);

  const PocketSphinxSettings settings_;
  mutable std::mutex mutex_;
  std::condition_variable warmed_;
  std::map<std::string, ps_decoder_t*> idle_;
  std::map<std::string, bool> warming_;
  // The engine's settings keep pointers into their argument strings: kept with each decoder.
  std::map<ps_decoder_t*, std::vector<std::string>> arguments_;
  // Only the stream holding the decoder's lease reads or changes its entry.
  std::map<ps_decoder_t*, std::map<std::string, std::string>> learnt_;
  size_t loaded_ = 0;
};

}  // namespace orlin::platform
