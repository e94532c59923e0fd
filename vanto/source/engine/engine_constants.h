// Numeric constants of the vehicle engine.
//
// A run's results are the same to the last bit on every version and
// platform, so every value the steps read is part of the model's definition.
// Three of them are round decimals in single precision, widened to double
// (0.001f, 1.0f / 3.0f, 0.2f): those are the model's values, and a double
// 1/3 would be a different model, not a more precise one.
#pragma once

namespace vanto {

// 0.001f. A sampled curve accepts x up to this much short of its last
// sample, so that a look-up at the very end still lies inside the last
// segment; and below this combined slip the tyre takes the linear forces of
// small slip instead of the formula, which divides by the slip.
inline constexpr double kFloatMilli = 0.0010000000474974513;
// 1.0f / 3.0f: the Runge-Kutta weight of the summed increments. The four
// stages' increments are taken over half, half, whole and half a step, so
// the step's change is a third of (d1 + 2 d2 + d3 + d4), the sixth of the
// classic sum of whole-step slopes.
inline constexpr double kFloatThird = 0.3333333432674408;
// 0.2f: the first three Jacobi sweeps rotate only off-diagonal entries above
// 0.2 S / n^2 (S their summed size, n = 3): early sweeps spend no rotation on
// entries that the large ones will change again.
inline constexpr double kFloatFifth = 0.20000000298023224;

// A wheel's spin angle is kept within one turn, so that it stays small and
// keeps its precision however long the wheel turns; the turn is 2 pi to 14
// digits, 1.9e-13 short, so the drawn wheel gains that much a turn: a
// ten-millionth of a radian after a million turns, which no picture shows ...
inline constexpr double kWheelAngleTurn = 6.2831853071794;
// ... and an angle of a hundred turns before the reduction cannot come from
// one step of a wheel that was within one turn: the state has blown up.
inline constexpr double kWheelAngleLimit = 628.31853071794;

// Full-precision 2 pi for the rpm conversions.
inline constexpr double kTwoPi = 6.283185307179586;

}  // namespace vanto
