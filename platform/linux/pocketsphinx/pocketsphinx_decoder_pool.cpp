/*
 * Hands out PocketSphinx decoders as leases and takes them back when a lease is destroyed.
 * acquire() reuses the idle decoder of the language or loads one; giveBack() keeps a returned
 * decoder if that language has none idle, else unloads it. Two locks are at work: mutex_ guards
 * one pool's maps and count, the process-wide loading lock surrounds the engine's loading and
 * freeing. They are never held together, so a slow load does not block leases that find an idle
 * decoder.
 */
#include "platform/linux/pocketsphinx/pocketsphinx_decoder_pool.h"

#include "platform/linux/pocketsphinx/pocketsphinx_options.h"

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>

#include <mutex>
#include <vector>

namespace orlin::platform {

namespace {

// The model's own settings give the decoder a starting cepstral mean that suits little of
// what it will hear (and they override "-cmninit"), so it is set on the decoder directly.
void setInitialCepstralMean(ps_decoder_t* decoder, const std::array<float, 13>& mean) {
  feat_t* features = ps_get_feat(decoder);
  if (!features || !features->cmn_struct) return;
  // A model with another vector length keeps its own mean, since 13 values would not fit it.
  if (features->cmn_struct->veclen != static_cast<int32>(mean.size())) return;
  std::vector<mfcc_t> vector;
  for (float c : mean) vector.push_back(FLOAT2MFCC(c));
  cmn_live_set(features->cmn_struct, vector.data());
}

// The engine's loading and freeing are not safe in two threads at once: two decoders loaded
// side by side (two meeting sources starting together) deadlocked inside the C library's file
// handling. One at a time, across every pool of the process.
std::mutex& loadingMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

PocketSphinxDecoderPool::Lease::Lease(std::shared_ptr<PocketSphinxDecoderPool> pool, std::string locale,
                                      ps_decoder_t* decoder)
    : pool_(std::move(pool)), locale_(std::move(locale)), decoder_(decoder) {}

PocketSphinxDecoderPool::Lease::Lease(Lease&& other) noexcept
    : pool_(std::move(other.pool_)), locale_(std::move(other.locale_)), decoder_(other.decoder_),
      learnt_(other.learnt_) {
  // Emptied so that the destructor of the moved-from lease does not give the same decoder back a
  // second time.
  other.decoder_ = nullptr;
  other.learnt_ = nullptr;
}

PocketSphinxDecoderPool::Lease& PocketSphinxDecoderPool::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // The decoder held so far goes back to its own pool before the members that name it are
    // overwritten.
    release();
    pool_ = std::move(other.pool_);
    locale_ = std::move(other.locale_);
    decoder_ = other.decoder_;
    learnt_ = other.learnt_;
    other.decoder_ = nullptr;
    other.learnt_ = nullptr;
  }
  return *this;
}

PocketSphinxDecoderPool::Lease::~Lease() { release(); }

void PocketSphinxDecoderPool::Lease::release() {
  if (decoder_ && pool_) pool_->giveBack(locale_, decoder_);
  decoder_ = nullptr;
  learnt_ = nullptr;
  // Last, because this may drop the final reference: the pool's destructor then finds the decoder
  // just given back among the idle ones and frees it.
  pool_.reset();
}

std::shared_ptr<PocketSphinxDecoderPool> PocketSphinxDecoderPool::create(PocketSphinxSettings settings) {
  return std::shared_ptr<PocketSphinxDecoderPool>(new PocketSphinxDecoderPool(std::move(settings)));
}

// Each lease shares ownership of the pool, so no decoder is on lease by now and the idle ones are
// all that is left. Their argument strings are members, destroyed only after this body.
PocketSphinxDecoderPool::~PocketSphinxDecoderPool() {
  std::lock_guard loading(loadingMutex());
  for (auto& [locale, decoder] : idle_) ps_free(decoder);
}

void PocketSphinxDecoderPool::unload(ps_decoder_t* decoder) {
  {
    std::lock_guard loading(loadingMutex());
    ps_free(decoder);
  }
  std::lock_guard lock(mutex_);
  // Only after ps_free, as the engine's settings point into these strings until then.
  arguments_.erase(decoder);
  learnt_.erase(decoder);
  --loaded_;
}

Result<ps_decoder_t*> PocketSphinxDecoderPool::load(const PocketSphinxModel& model) {
  std::vector<std::string> args = pocketSphinxDecoderArguments(model, settings_);
  // Takes the place of the program name, which comes first in a command line.
  args.insert(args.begin(), "orlin-helper");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  ps_decoder_t* decoder = nullptr;
  {
    std::lock_guard loading(loadingMutex());
    cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), static_cast<int32>(argv.size()), argv.data(), FALSE);
    if (!config)
      return PlatformError{"orlin.speech", 1, "The speech engine rejected its settings for " + model.locale + "."};
    decoder = ps_init(config);
    cmd_ln_free_r(config);  // the decoder keeps its own reference
  }
  if (!decoder)
    return PlatformError{"orlin.speech", 1, "The speech model for " + model.locale + " could not be loaded."};
  if (settings_.initialCepstralMean) setInitialCepstralMean(decoder, *settings_.initialCepstralMean);
  std::lock_guard lock(mutex_);
  // Moving the vector hands over its storage, so the strings stay where they are and the pointers
  // in argv, which the engine may have kept, remain valid.
  arguments_[decoder] = std::move(args);
  ++loaded_;
  return decoder;
}

Result<PocketSphinxDecoderPool::Lease> PocketSphinxDecoderPool::acquire(const PocketSphinxModel& model) {
  {
    std::unique_lock lock(mutex_);
    // Waits only for a prewarm of the same language; asking about one not seen before adds a false
    // entry and goes straight on.
    warmed_.wait(lock, [&] { return !warming_[model.locale]; });
    auto it = idle_.find(model.locale);
    if (it != idle_.end()) {
      ps_decoder_t* decoder = it->second;
      idle_.erase(it);
      Lease lease(shared_from_this(), model.locale, decoder);
      // The pointer outlives the lock: a std::map entry stays in place while others come and go,
      // and this one is erased only when its decoder is unloaded.
      lease.learnt_ = &learnt_[decoder];
      return lease;
    }
  }
  auto loaded = load(model);
  if (!loaded) return loaded.error();
  Lease lease(shared_from_this(), model.locale, loaded.value());
  std::lock_guard lock(mutex_);
  lease.learnt_ = &learnt_[loaded.value()];
  return lease;
}

Result<bool> PocketSphinxDecoderPool::prewarm(const PocketSphinxModel& model) {
  {
    std::lock_guard lock(mutex_);
    if (idle_.count(model.locale) || warming_[model.locale]) return false;
    warming_[model.locale] = true;
  }
  auto loaded = load(model);
  {
    std::lock_guard lock(mutex_);
    // Cleared after a failed load too, or acquire() would wait for ever for this language.
    warming_[model.locale] = false;
  }
  warmed_.notify_all();
  if (!loaded) return loaded.error();
  giveBack(model.locale, loaded.value());
  return true;
}

void PocketSphinxDecoderPool::giveBack(const std::string& locale, ps_decoder_t* decoder) {
  {
    std::lock_guard lock(mutex_);
    // When two streams of one language end, the first decoder becomes idle and the second is
    // freed: loadedCount() goes from 2 to 1.
    if (!idle_.count(locale)) {
      idle_[locale] = decoder;
      return;
    }
  }
  // Outside the block above, because unload() locks mutex_ itself and the mutex is not recursive.
  unload(decoder);
}

size_t PocketSphinxDecoderPool::idleCount() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

size_t PocketSphinxDecoderPool::loadedCount() const {
  std::lock_guard lock(mutex_);
  return loaded_;
}

}  // namespace orlin::platform
