// What a terminal may be handed: valid UTF-8 with no control character but
// the line ends. Decoded here on its own, not through the host's escaper.
#pragma once

#include <cstdint>
#include <string>

namespace printedtext {

// Empty when text is valid UTF-8 (no overlong form, no surrogate, nothing
// beyond U+10FFFF) and holds no C0 control but '\n', no DEL and no C1
// control; else what is wrong and where.
inline std::string Fault(const std::string& text) {
  const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = at(i);
    size_t len = 0;
    std::uint32_t code = 0, least = 0;
    if (c < 0x80) len = 1, code = c;
    else if ((c & 0xE0) == 0xC0) len = 2, code = c & 0x1F, least = 0x80;
    else if ((c & 0xF0) == 0xE0) len = 3, code = c & 0x0F, least = 0x800;
    else if ((c & 0xF8) == 0xF0) len = 4, code = c & 0x07, least = 0x10000;
    const std::string where = " at byte " + std::to_string(i);
    if (len == 0 || i + len > text.size()) return "no character starts" + where;
    for (size_t k = 1; k < len; ++k) {
      if ((at(i + k) & 0xC0) != 0x80) return "a character is cut" + where;
      code = code << 6 | (at(i + k) & 0x3F);
    }
    if (code < least) return "an overlong form" + where;
    if (code >= 0xD800 && code <= 0xDFFF) return "a surrogate" + where;
    if (code > 0x10FFFF) return "beyond U+10FFFF" + where;
    if ((code < 0x20 && code != '\n') || (code >= 0x7F && code <= 0x9F)) return "a control character" + where;
    i += len;
  }
  return std::string();
}

}  // namespace printedtext
