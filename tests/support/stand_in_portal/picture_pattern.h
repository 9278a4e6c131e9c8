// The picture the stand-in portal hands out as a screenshot: every pixel tells its own place,
// so a test can check a cut-out exactly.
#pragma once

#include <cstdint>

namespace orlin::standin {

inline constexpr int kPictureWidth = 320;
inline constexpr int kPictureHeight = 200;

struct Rgb {
  uint8_t r, g, b;
};
inline Rgb picturePixel(int x, int y) {
  return {static_cast<uint8_t>(x % 256), static_cast<uint8_t>(y % 256), static_cast<uint8_t>(x >= 256 ? 200 : 100)};
}

}  // namespace orlin::standin
