#include "orlin/safe_text.h"

namespace orlin::host {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at `at` and its code point; 0 when it is not valid.
size_t decode(std::string_view s, size_t at, char32_t& cp) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(at);
  size_t length;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (at + length > s.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((b(at + i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(at + i) & 0x3F);
  }
  if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;  // overlong
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;                                                     // surrogates
  return length;
}

bool unsafe(char32_t cp) {
  if (cp < 0x20 || cp == 0x7F) return true;                // C0 controls, ESC among them, and DEL
  if (cp >= 0x80 && cp <= 0x9F) return true;               // C1 controls (CSI is U+009B)
  if (cp >= 0x202A && cp <= 0x202E) return true;           // bidirectional embeddings and overrides
  if (cp >= 0x2066 && cp <= 0x2069) return true;           // bidirectional isolates
  if (cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) return true;
  return false;
}

}  // namespace

std::string printableText(std::string_view text, std::string_view newline) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    char32_t cp = 0;
    const size_t length = decode(text, at, cp);
    if (length == 0) {
      out += kReplacement;
      ++at;
      continue;
    }
    if (cp == '\n')
      out += newline;
    else if (cp == '\t')
      out += ' ';
    else if (unsafe(cp))
      out += kReplacement;
    else
      out.append(text.substr(at, length));
    at += length;
  }
  return out;
}

}  // namespace orlin::host
