// Text recognition with tesseract and its English data: the lines of a picture in reading
// order. The engine is loaded on first use and kept.
#pragma once

#include "platform/text_recognition.h"

#include <memory>
#include <mutex>

namespace orlin::platform {

class TesseractRecognizer final : public TextRecognizer {
 public:
  TesseractRecognizer();
  ~TesseractRecognizer() override;
  Result<std::vector<std::string>> recognize(const Picture& picture) override;

 private:
  struct Engine;
  std::mutex mutex_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace orlin::platform
