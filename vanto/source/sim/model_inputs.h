// Every value of a car the vehicle model takes from the car's container, in
// one table: the model build and each frame's refresh check them here, so
// that a value no door held (a scene file, a script, a settings file, a key)
// stops the run with the parameter named instead of failing inside the
// engine. A new input of the model gets a row here.
#pragma once

#include <vector>

#include "host_container.h"

class Description;

// kAxle: an axle's word (carsim/axle_word.h), whose group must be the
// front's or the rear's.
enum class InputKind { kReal, kLong, kVector, kTime, kCurve, kAxle };
// When the model reads an input: at its build only, at every frame's
// refresh too, or at the frames only (what the start clears, such as a
// queued force).
enum class InputRead { kBuild, kAlways, kFrames };

struct ModelInput {
  LONG id;
  InputKind kind;
  // The range the model works in; a limit the car's description gives
  // takes the place of its side. For a curve: the knots' heights.
  double lo, hi;
  InputRead read;
  // How many ids from id on the row stands for: 1, kAllWheels for a slot
  // per wheel, kGears for the car's forward gears, kAllAxles for a slot per
  // axle (checked where the axle has its wheel).
  LONG count = 1;
  // The name messages give it where the description shows none.
  const char* name = nullptr;
};
inline constexpr LONG kAllWheels = -1, kGears = -2, kAllAxles = -3;

// The rows, in container order.
const ModelInput* ModelInputs(LONG* count);

// The first input of the car that the model cannot take; id 0 when all can.
struct InputFault {
  LONG id = 0;
  double lo = 0.0, hi = 0.0;  // the range it left (for a curve: its heights)
  bool finite = true;         // false: a NaN or an infinity
  LONG knot = -1;             // the knot of a curve, from 0
  const char* name = nullptr; // the row's own name, for the message
  LONG slot = 0;              // which of a row's several ids, from 1; 0 for a row of one
  InputKind kind = InputKind::kReal;
};

// Each row's range for each of its ids, the description's limits taking
// the place of the model's own where it gives them: worked out once for a
// description, so that a frame's check reads the car's values alone and
// never searches the description.
class InputLimits {
 public:
  // desc may be null: the model's own ranges.
  void Resolve(Description* desc);
  bool Resolved() const { return !lo_.empty(); }
  // The range of the row's k-th id (from 0).
  double Lo(LONG row, LONG k) const { return lo_[static_cast<size_t>(first_[static_cast<size_t>(row)] + k)]; }
  double Hi(LONG row, LONG k) const { return hi_[static_cast<size_t>(first_[static_cast<size_t>(row)] + k)]; }

 private:
  std::vector<LONG> first_;  // each row's first slot
  std::vector<double> lo_, hi_;
};

// Checks the rows the model reads at the build (atFrame false) or at a
// frame's refresh (true) against the ranges. Gears past the car's count are
// not read by the model and not checked; every wheel slot is.
InputFault CheckModelInputs(const BaseContainer& bc, const InputLimits& limits, bool atFrame);
// The same against the description's limits, worked out for this check
// alone (desc may be null).
InputFault CheckModelInputs(const BaseContainer& bc, Description* desc, bool atFrame);
