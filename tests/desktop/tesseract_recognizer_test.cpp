// Text recognition (tesseract) over pictures of whole screens, as the screenshot portals give
// them: a window on a coloured desktop under a dark top bar. The text is drawn with leptonica's
// bitmap font, so the pictures are the same on every machine.
#include "platform/linux/services/tesseract_recognizer.h"

#include <leptonica/allheaders.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace orlin::platform {
namespace {

constexpr const char* kSentence = "The quick brown fox jumps";

struct Screen {
  const char* name;
  uint32_t desktop, window, text;  // 0xRRGGBB
};

// A 1280x720 screen: the desktop's colour, a 32-pixel black bar with white text at the top, and a
// window holding the sentence with a margin of 20 pixels (a small part of the screen, as a
// message dialog is).
Picture screenPicture(const Screen& screen) {
  const auto rgba = [](uint32_t rgb) { return rgb << 8; };
  constexpr int kMargin = 20, kLeft = 213, kTop = 50;
  L_BMF* font = bmfCreate(nullptr, 12);
  l_int32 width = 0;
  bmfGetStringWidth(font, kSentence, &width);
  PIX* pix = pixCreate(1280, 720, 32);
  pixSetAllArbitrary(pix, rgba(screen.desktop));
  BOX* bar = boxCreate(0, 0, 1280, 32);
  BOX* window = boxCreate(kLeft, kTop, width + 2 * kMargin, font->lineheight + 2 * kMargin);
  pixSetInRectArbitrary(pix, bar, rgba(0x000000));
  pixSetInRectArbitrary(pix, window, rgba(screen.window));
  pixSetTextline(pix, font, "Activities", rgba(0xffffff), 18, 24, nullptr, nullptr);
  l_int32 baseline = 0;
  bmfGetBaseline(font, 'T', &baseline);
  pixSetTextline(pix, font, kSentence, rgba(screen.text), kLeft + kMargin, kTop + kMargin + baseline, nullptr, nullptr);
  Picture picture;
  picture.width = pixGetWidth(pix);
  picture.height = pixGetHeight(pix);
  picture.pixels.reserve(static_cast<size_t>(picture.width) * picture.height * 4);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      l_uint32 word = 0;
      pixGetPixel(pix, x, y, &word);
      for (int shift : {L_RED_SHIFT, L_GREEN_SHIFT, L_BLUE_SHIFT})
        picture.pixels.push_back(static_cast<uint8_t>(word >> shift));
      picture.pixels.push_back(0);
    }
  bmfDestroy(&font);
  boxDestroy(&window);
  boxDestroy(&bar);
  pixDestroy(&pix);
  return picture;
}

// GNOME's default blue desktop around a light window is the screen on which nothing at all was
// read: tesseract thresholded each colour on its own, and the blue decided for the whole picture.
TEST(TesseractRecognizer, ReadsTheWindowOnAWholeScreen) {
  const Screen screens[] = {
      {"light window on GNOME's blue", 0x00388a, 0xf6f5f4, 0x2e3436},
      {"light window on black", 0x000000, 0xeff0f1, 0x232627},
      {"dark window on a light desktop", 0xd0d0d0, 0x242424, 0xffffff},
  };
  TesseractRecognizer recognizer;
  for (const auto& screen : screens) {
    auto lines = recognizer.recognize(screenPicture(screen));
    ASSERT_TRUE(lines) << screen.name << ": " << lines.error().description;
    std::string all;
    for (const auto& line : lines.value()) all += line + "\n";
    EXPECT_NE(all.find("quick brown fox"), std::string::npos) << screen.name << " read:\n" << all;
  }
}

}  // namespace
}  // namespace orlin::platform
