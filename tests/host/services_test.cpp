// The host's console: what it prints is text a terminal shows, never acts on.
#include <gtest/gtest.h>

#include <string>

#include "host_services.h"
#include "printed_text.h"
#include "property.h"

namespace {

// The forms a terminal or a UTF-8 reader trips on, each as its bytes.
TEST(Printable, EscapesControlsAndEveryMalformedForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\tb", "a\\x09b"},                          // C0
      {"\x7f", "\\x7F"},                            // DEL
      {"\xc2\x9b" "2J", "\\xC2\\x9B2J"},            // CSI, U+009B
      {"\xc2\x9d" "0;x", "\\xC2\\x9D0;x"},          // OSC, U+009D
      {"\xc2\x80\xc2\x9f", "\\xC2\\x80\\xC2\\x9F"},  // the ends of C1
      {"\xc0\x9b", "\\xC0\\x9B"},                   // an overlong ESC
      {"\xc1\xbf", "\\xC1\\xBF"},                   // overlong
      {"\xe0\x82\x9b", "\\xE0\\x82\\x9B"},          // an overlong CSI
      {"\xf0\x80\x80\x9b", "\\xF0\\x80\\x80\\x9B"},  // overlong
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},          // a surrogate
      {"\xed\xbf\xbf", "\\xED\\xBF\\xBF"},          // a surrogate
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // U+110000
      {"\xf5\x80\x80\x80", "\\xF5\\x80\\x80\\x80"},  // beyond
      {"\xff\xfe", "\\xFF\\xFE"},
      {"\xe2\x82", "\\xE2\\x82"},   // cut short
      {"\x80x", "\\x80x"},          // a lone continuation byte
      {"\xe2\x82" "\x1b", "\\xE2\\x82\\x1B"},
      // Kept: the first character past C1, the last of each length.
      {"\xc2\xa0\xdf\xbf\xed\x9f\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf", "\xc2\xa0\xdf\xbf\xed\x9f\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf"},
      {"\xe0\xa0\x80\xf0\x90\x80\x80 ~", "\xe0\xa0\x80\xf0\x90\x80\x80 ~"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(hostlog::Printable(text), shown);
}

// Any bytes at all, drawn mostly from the ends of the ranges a decoder
// judges: what is printed is valid UTF-8 without a control character, and
// text that is already so is printed as it is.
TEST(Printable, AnyBytesPrintAsValidTextWithoutControls) {
  const std::uint64_t seed = property::Seed(52);
  const int cases = property::Cases(4000);
  const unsigned char edges[] = {0x00, 0x09, 0x0a, 0x1b, 0x1f, 0x20, 0x5c, 0x7e, 0x7f, 0x80, 0x8f, 0x90, 0x9b, 0x9d,
                                 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
  for (int k = 0; k < cases; ++k) {
    property::Gen g = property::ForCase(seed, k);
    std::string text;
    const long long n = g.Int(0, 24);
    for (long long i = 0; i < n; ++i)
      text += static_cast<char>(g.Chance(0.7) ? edges[g.Int(0, sizeof edges - 1)] : g.Int(0, 255));
    const std::string shown = hostlog::Printable(text);
    ASSERT_EQ(printedtext::Fault(shown), "") << property::Where(seed, k) << ": " << hostlog::Printable(text);
    // No line break either: one message is one line.
    ASSERT_EQ(shown.find('\n'), std::string::npos) << property::Where(seed, k);
    if (printedtext::Fault(text).empty() && text.find('\n') == std::string::npos) {
      ASSERT_EQ(shown, text) << property::Where(seed, k);
    }
  }
}

}  // namespace
