// Property tests over generated inputs: a seeded generator that draws the same
// cases on every run and every platform (no standard distributions, whose
// output differs between libraries), a fixed count in ctest and more by hand:
//   CARSIM_PROPERTY_CASES=5000 CARSIM_PROPERTY_SEED=7 ctest -R <name>
// A failing case prints its seed and index, so it can be drawn again alone.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace property {

// splitmix64: small, fast and well spread; enough for test inputs.
class Gen {
 public:
  explicit Gen(std::uint64_t seed) : state_(seed) {}

  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // In [0, 1), 53 bits.
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  double Real(double lo, double hi) { return lo + (hi - lo) * Unit(); }
  // In [lo, hi], both included.
  long long Int(long long lo, long long hi) {
    const std::uint64_t span = static_cast<std::uint64_t>(hi - lo) + 1;
    return lo + static_cast<long long>(span == 0 ? Next() : Next() % span);
  }
  bool Chance(double p) { return Unit() < p; }
  template <typename T>
  T Pick(std::initializer_list<T> items) {
    return *(items.begin() + Int(0, static_cast<long long>(items.size()) - 1));
  }

 private:
  std::uint64_t state_;
};

inline long long FromEnv(const char* name, long long fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  return end && *end == '\0' && v > 0 ? v : fallback;
}

// The number of cases to draw: the test's own count, or CARSIM_PROPERTY_CASES.
inline int Cases(int in_ctest) { return static_cast<int>(FromEnv("CARSIM_PROPERTY_CASES", in_ctest)); }
// The seed: the test's own, or CARSIM_PROPERTY_SEED.
inline std::uint64_t Seed(std::uint64_t fixed) {
  return static_cast<std::uint64_t>(FromEnv("CARSIM_PROPERTY_SEED", static_cast<long long>(fixed)));
}
// Each case draws from its own generator, so that one case can be drawn again
// alone (CARSIM_PROPERTY_SEED=S, and the index K a failure names).
inline Gen ForCase(std::uint64_t seed, int index) {
  Gen g(seed ^ (0xD1B54A32D192ED03ull * (static_cast<std::uint64_t>(index) + 1)));
  g.Next();
  return g;
}
// "seed S case K", for a failure's trace.
inline std::string Where(std::uint64_t seed, int index) {
  return "seed " + std::to_string(seed) + " case " + std::to_string(index);
}
// Runs body(gen, where) for each case drawn from the fixed seed: in_ctest
// cases in ctest, as many as asked for by hand.
template <typename Body>
void ForEachCase(std::uint64_t fixed_seed, int in_ctest, Body body) {
  const std::uint64_t seed = Seed(fixed_seed);
  for (int i = 0; i < Cases(in_ctest); ++i) {
    Gen g = ForCase(seed, i);
    body(g, Where(seed, i));
  }
}

}  // namespace property
