/*
 * Turns a picture of four bytes per pixel into the non-empty lines of text tesseract finds in it.
 * The engine is made for the first valid picture and kept for later calls. A mutex covers the
 * whole call, because the one engine handle also holds the current picture and its results.
 */
#include "platform/linux/tesseract_recognizer.h"

#include <tesseract/capi.h>

namespace orlin::platform {

namespace {

std::string trimmedLine(const char* text) {
  std::string line = text ? text : "";
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

TesseractRecognizer::~TesseractRecognizer() {
  if (api_) {
    TessBaseAPIEnd(api_);
    TessBaseAPIDelete(api_);
  }
}

Result<std::vector<std::string>> TesseractRecognizer::recognize(const Picture& picture) {
  std::lock_guard lock(mutex_);
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() < static_cast<size_t>(picture.width) * picture.height * 4)
    return PlatformError{"orlin.text", 1, "The picture is empty."};
  if (!api_) {
    api_ = TessBaseAPICreate();
    // The LSTM engine with the English data and its defaults.
    if (TessBaseAPIInit3(api_, nullptr, "eng") != 0) {
      TessBaseAPIDelete(api_);
      // Null again, so the next call retries the setup and the destructor has nothing to end.
      api_ = nullptr;
      return PlatformError{"orlin.text", 2, "Text recognition is not available (tesseract English data missing)."};
    }
    TessBaseAPISetPageSegMode(api_, PSM_AUTO);
  }
  TessBaseAPISetImage(api_, picture.pixels.data(), picture.width, picture.height, 4, picture.width * 4);
  TessBaseAPISetSourceResolution(api_, 144);
  if (TessBaseAPIRecognize(api_, nullptr) != 0) {
    TessBaseAPIClear(api_);
    return PlatformError{"orlin.text", 3, "Text recognition failed."};
  }
  std::vector<std::string> lines;
  if (TessResultIterator* it = TessBaseAPIGetIterator(api_)) {
    // A view of the same iterator, so advancing it also moves `it`; only `it` is deleted.
    TessPageIterator* page = TessResultIteratorGetPageIterator(it);
    do {
      char* text = TessResultIteratorGetUTF8Text(it, RIL_TEXTLINE);
      std::string line = trimmedLine(text);
      TessDeleteText(text);
      if (!line.empty()) lines.push_back(std::move(line));
    } while (TessPageIteratorNext(page, RIL_TEXTLINE));
    TessResultIteratorDelete(it);
  }
  // Frees the picture and its results but keeps the loaded language data for the next call.
  TessBaseAPIClear(api_);
  return lines;
}

}  // namespace orlin::platform
