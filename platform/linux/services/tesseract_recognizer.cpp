#include "platform/linux/services/tesseract_recognizer.h"

#include <tesseract/capi.h>

#include <cstdint>
#include <vector>

namespace orlin::platform {

namespace {

std::string trimmedLine(const char* text) {
  std::string line = text ? text : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

// The picture's brightness, one byte a pixel (ITU-R BT.601 weights). Tesseract thresholds each
// colour channel of a colour picture on its own, and a large coloured area (a desktop's background
// around a window) then decides the threshold for everything: on a GNOME screen the window turned
// dark with its text and nothing was read. Brightness alone keeps dark text on light windows, and
// light text on dark bars, apart from their backgrounds.
std::vector<uint8_t> brightness(const Picture& picture) {
  const size_t count = static_cast<size_t>(picture.width) * picture.height;
  std::vector<uint8_t> gray(count);
  const uint8_t* p = picture.pixels.data();
  for (size_t i = 0; i < count; ++i, p += 4)
    gray[i] = static_cast<uint8_t>((299u * p[0] + 587u * p[1] + 114u * p[2] + 500u) / 1000u);
  return gray;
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
  const std::vector<uint8_t> gray = brightness(picture);
  TessBaseAPISetImage(api, gray.data(), picture.width, picture.height, 1, picture.width);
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
