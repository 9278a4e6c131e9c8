// Recognition of printed text in a picture.
#pragma once

#include "platform/error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orlin::platform {

// A picture: rows of 32-bit pixels, red, green, blue and one unused byte, in that byte order.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4 bytes
};

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // The text lines found, in reading order. Called on a worker thread, one call at a time.
  virtual Result<std::vector<std::string>> recognize(const Picture& picture) = 0;
};

}  // namespace orlin::platform
