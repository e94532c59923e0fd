// Numbers as the host writes them into text.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <string>

#include "host_types.h"
#include "property.h"

namespace {

TEST(RealToString, FixedDigitsAsBeforeAndLargeValuesReadBackWhole) {
  // What fits the fixed form is written in it, rounded to the digits asked.
  struct Case {
    double v;
    LONG digits;
    const char* text;
  };
  const Case fixed[] = {{0.32, 4, "0.3200"},      {-1.25, 4, "-1.2500"},  {1.0 / 3.0, 4, "0.3333"},
                        {1e-300, 4, "0.0000"},    {123.5, 0, "124"},      {2.5, -1, "2.5"},
                        {1e300, -1, "1e+300"}};
  for (const Case& c : fixed) EXPECT_EQ(std::string(String::RealToString(c.v, c.digits)), c.text) << c.v;
  // The largest that still fits: 58 digits before the point (their last
  // ones differ between C libraries, the value they read back as does not).
  const std::string fits = String::RealToString(1e57, 4);
  EXPECT_EQ(fits.size(), 63u);
  EXPECT_EQ(fits.substr(58), ".0000");
  EXPECT_EQ(std::strtod(fits.c_str(), nullptr), 1e57);

  // Beyond the fixed form's room the text used to be cut into another
  // number; now it reads back as the very value, however often it is saved.
  for (double v : {1e58, -1e58, 1e300, -1.2345678901234567e200, DBL_MAX, 4.35e60, std::nextafter(1e300, 0.0)}) {
    const std::string text = String::RealToString(v, 4);
    EXPECT_LT(text.size(), 64u) << text;
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    EXPECT_EQ(std::string(String::RealToString(std::strtod(text.c_str(), nullptr), 4)), text);
  }
  EXPECT_EQ(std::string(String::RealToString(1e300, 4)), "1e+300");
}

// Messages show a number as the shortest text that reads back as it: two
// different values never look alike, and round numbers stay short.
TEST(RealToString, WithoutDigitsReadsBackAsTheValue) {
  EXPECT_EQ(std::string(String::RealToString(100.0001)), "100.0001");
  EXPECT_EQ(std::string(String::RealToString(0.1)), "0.1");
  EXPECT_EQ(std::string(String::RealToString(-HUGE_VAL)), "-inf");
  const std::uint64_t seed = property::Seed(44);
  for (int i = 0; i < property::Cases(2000); ++i) {
    property::Gen g = property::ForCase(seed, i);
    // Any bit pattern but NaN, and values a step apart.
    const std::uint64_t bits = g.Next();
    double v = 0.0;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isnan(v)) continue;
    const double next = std::nextafter(v, HUGE_VAL);
    const std::string a = String::RealToString(v), b = String::RealToString(next);
    EXPECT_EQ(std::strtod(a.c_str(), nullptr), v) << property::Where(seed, i) << " " << a;
    if (next != v) {
      EXPECT_NE(a, b) << property::Where(seed, i);
    }
  }
}

}  // namespace
