/*
 * Provides the host's value types: String helpers that clamp substrings and searches, parse
 * numbers with an optional success flag and print reals, Filename operations built on
 * std::filesystem::path, and BaseTime, which keeps seconds as a numerator over one fixed
 * denominator and turns them into frames, snapped times and comparisons.
 */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host_types.h"

// A negative start shortens count by the overshoot: start -2 with count 5 becomes start 0 with
// count 3. A start at or past the end, or a count left at zero or below, gives an empty string,
// and count is cut to what remains.
String String::SubStr(LONG start, LONG count) const {
  LONG len = GetLength();
  if (start < 0) {
    count += start;
    start = 0;
  }
  if (start >= len || count <= 0) return String();
  if (count > len - start) count = len - start;
  return String(substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

// A negative start searches from 0, and a start past the end finds nothing. A start equal to the
// length still searches, so an empty needle is found there.
LONG String::FindFirst(std::string_view what, LONG start) const {
  if (start < 0) start = 0;
  if (start > GetLength()) return -1;
  size_t p = find(what, static_cast<size_t>(start));
  return p == npos ? -1 : static_cast<LONG>(p);
}

// Success needs at least one character read and no ERANGE. Trailing text is allowed, so "1.5x"
// reads 1.5. Any failure, an overflow included, returns 0.0.
Real String::ToReal(Bool* ok) const {
  const char* s = c_str();
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(s, &end);
  Bool good = end != s && errno == 0;
  if (ok) *ok = good;
  return good ? v : 0.0;
}

LONG String::ToLong(Bool* ok) const {
  const char* s = c_str();
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s, &end, 10);
  // The range test holds even where long is 64 bits: "3000000000" reports failure and returns 0.
  Bool good = end != s && errno == 0 && v >= INT32_MIN && v <= INT32_MAX;
  if (ok) *ok = good;
  return good ? static_cast<LONG>(v) : 0;
}

String String::LongToString(LONG v) { return String(std::to_string(v)); }

String String::RealToString(Real v, LONG digits_after) {
  char buf[64];
  if (digits_after < 0) {
    // The shortest text that reads back as the same value: messages must
    // not make two different values look alike (100.0001 is not "100").
    for (int precision = 6; precision <= 17; ++precision) {
      std::snprintf(buf, sizeof buf, "%.*g", precision, v);
      if (std::strtod(buf, nullptr) == v) break;
    }
    return String(buf);
  }
  // At most 20 decimals are printed.
  const int digits = static_cast<int>(digits_after > 20 ? 20 : digits_after);
  // snprintf returns the length the whole text would need, so a length of sizeof buf or more means
  // the fixed form was cut.
  const int length = std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  if (length >= 0 && static_cast<size_t>(length) < sizeof buf) return String(buf);
  // A value too large for the digits (1e58 and more): the shortest text that
  // reads back as the same value, where the cut digits were another number.
  for (int precision = 15; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return String(buf);
}

static std::filesystem::path Path(const String& s) { return std::filesystem::path(static_cast<const std::string&>(s)); }

Filename Filename::GetFile() const {
  return Filename(String(Path(path_).filename().string()));
}
Filename Filename::GetDirectory() const {
  return Filename(String(Path(path_).parent_path().string()));
}
// The extension's leading dot is dropped: "a.txt" gives "txt", and a name with no extension gives
// an empty string.
String Filename::GetSuffix() const {
  std::string e = Path(path_).extension().string();
  return String(e.empty() ? e : e.substr(1));
}
// An empty suffix removes the extension. Otherwise a dot is added before it, so "a.txt" with "png"
// becomes "a.png".
void Filename::SetSuffix(const String& suffix) {
  std::filesystem::path p = Path(path_);
  p.replace_extension(suffix.empty() ? std::string() : "." + suffix);
  path_ = String(p.string());
}
Bool Filename::FileExists() const {
  // With the error_code overload, a failing check returns false instead of throwing.
  std::error_code ec;
  return !path_.empty() && std::filesystem::exists(Path(path_), ec);
}
// An empty side gives the other side unchanged. Otherwise the two are joined with operator/, which
// yields the child alone when the child is absolute.
Filename Filename::operator+(const Filename& child) const {
  if (path_.empty()) return child;
  if (child.path_.empty()) return *this;
  return Filename(String((Path(path_) / Path(child.path_)).string()));
}

// A denominator that the usual frame rates divide, so frame times are exact.
static constexpr Real kTimeDenominator = 28224000.0;

// The numerator is rounded to the nearest tick. A product that is not finite becomes 0, so inf or
// NaN seconds read as 0 s.
BaseTime::BaseTime(Real seconds) : num_(std::round(seconds * kTimeDenominator)), den_(kTimeDenominator) {
  if (!std::isfinite(num_)) num_ = 0.0;
}

LONG BaseTime::GetFrame(Real fps) const {
  // The 1e-6 lets a time that rounding left a hair below a frame boundary count as that frame.
  // Results saturate at the int range, and a NaN fails the first test and gives INT32_MIN.
  Real f = std::floor(Get() * fps + 1e-6);
  if (!(f > -2147483648.0)) return INT32_MIN;
  if (!(f < 2147483647.0)) return INT32_MAX;
  return static_cast<LONG>(f);
}

BaseTime BaseTime::Quantize(Real fps) const {
  if (fps <= 0.0) return *this;
  // The time is rebuilt from the frame number GetFrame gives and fps.
  return BaseTime(static_cast<Real>(GetFrame(fps)), fps);
}

// Both sides are cross-multiplied after any negative denominator has been turned positive with its
// numerator. For example, 1/2 against 2/4 gives 4 against 4, so the result is 0.
int BaseTime::Compare(const BaseTime& o) const {
  // A zero denominator reads as 0 s on either side.
  Real an = den_ == 0.0 ? 0.0 : num_, ad = den_ == 0.0 ? 1.0 : den_;
  Real bn = o.den_ == 0.0 ? 0.0 : o.num_, bd = o.den_ == 0.0 ? 1.0 : o.den_;
  if (ad < 0) { an = -an; ad = -ad; }
  if (bd < 0) { bn = -bn; bd = -bd; }
  Real l = std::floor(an * bd), r = std::floor(bn * ad);
  return l < r ? -1 : (l > r ? 1 : 0);
}
