/*
 * Loads a model folder in dependency order: the tokenizer's specials feed the configuration, which
 * the weight store then needs. The member order in the struct fixes this sequence, so reordering
 * the members would break it.
 */
#include "whisper/model_impl.h"

namespace orlin::whisper {

Model::Impl::Impl(const std::filesystem::path& folder)
    : tokenizer(Tokenizer::load(folder)),
      config(readModelConfig(folder, tokenizer.specials())),
      store(folder / "model.safetensors", config) {
  if (tokenizer.size() > config.vocabularySize) throw Error("the tokenizer knows more tokens than the model's vocabulary");
  info.melBins = config.melBins;
  info.vocabularySize = config.vocabularySize;
  info.audioContext = config.audioContext;
  info.textContext = config.textContext;
  info.width = config.width;
  info.heads = config.encoderHeads;
  info.encoderLayers = config.encoderLayers;
  info.decoderLayers = config.decoderLayers;
  info.multilingual = config.multilingual;
  info.timestampBegin = config.special.timestampBegin;
  info.weightBytes = store.weights().storedBytes;
  // A width of 512 gives 8 seconds, while 384 or less gives 30.
  info.contextFloorSeconds = config.width > 384 ? 8.0 : 30.0;
}

}  // namespace orlin::whisper
