#include "platform/linux/services/tesseract_recognizer.h"

#include <tesseract/capi.h>

namespace orlin::platform {

namespace {

std::string trimmedLine(const char* text) {
  std::string line = text ? text : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

struct TesseractRecognizer::Engine {
  TessBaseAPI* api = nullptr;
  ~Engine() {
    if (api) {
      TessBaseAPIEnd(api);
      TessBaseAPIDelete(api);
    }
  }
};

TesseractRecognizer::TesseractRecognizer() = default;
TesseractRecognizer::~TesseractRecognizer() = default;

Result<std::vector<std::string>> TesseractRecognizer::recognize(const Picture& picture) {
  std::lock_guard lock(mutex_);
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() < static_cast<size_t>(picture.width) * picture.height * 4)
    return PlatformError{"orlin.text", 1, "The picture is empty."};
  if (!engine_) {
    auto engine = std::make_unique<Engine>();
    engine->api = TessBaseAPICreate();
    // The LSTM engine with the English data and its defaults.
    if (TessBaseAPIInit3(engine->api, nullptr, "eng") != 0)
      return PlatformError{"orlin.text", 2, "Text recognition is not available (tesseract English data missing)."};
    TessBaseAPISetPageSegMode(engine->api, tesseract::PSM_AUTO);
    engine_ = std::move(engine);
  }
  TessBaseAPI* api = engine_->api;
  TessBaseAPISetImage(api, picture.pixels.data(), picture.width, picture.height, 4, picture.width * 4);
  TessBaseAPISetSourceResolution(api, 144);
  if (TessBaseAPIRecognize(api, nullptr) != 0) {
    TessBaseAPIClear(api);
    return PlatformError{"orlin.text", 3, "Text recognition failed."};
  }
  std::vector<std::string> lines;
  if (TessResultIterator* it = TessBaseAPIGetIterator(api)) {
    TessPageIterator* page = TessResultIteratorGetPageIterator(it);
    do {
      char* text = TessResultIteratorGetUTF8Text(it, tesseract::RIL_TEXTLINE);
      std::string line = trimmedLine(text);
      TessDeleteText(text);
      if (!line.empty()) lines.push_back(std::move(line));
    } while (TessPageIteratorNext(page, tesseract::RIL_TEXTLINE));
    TessResultIteratorDelete(it);
  }
  TessBaseAPIClear(api);
  return lines;
}

}  // namespace orlin::platform
