// Shift points closer together than the gear steps.
#include "engine_test_support.h"

namespace {
using VehicleShiftBandTest = EngineTest;
}  // namespace

// Down/up at 4000/4500 rpm, as the editor accepts them: an upshift from
// first would land at 4000 rpm only from 4000 x 4.38 / 2.86 = 6126 rpm,
// above the 6000 rpm limit. At the limit the box must still go up (with
// three times the reference torque the car reaches top gear in 20 s on the
// flat, with no drag, and spins its wheels in first), every shift going up
// while accelerating and down while braking, never straight back.
TEST_F(VehicleShiftBandTest, ANarrowBandStillGoesThroughTheBox) {
  CarDynamicsParams p = ReferenceCarParams();
  const double rpm = vanto::kTwoPi / 60.0;
  p.upShiftSpeed = 4500.0 * rpm;
  p.downShiftSpeed = 4000.0 * rpm;
  for (double& v : p.torqueCurve.values) v *= 3.0;
  auto car = MakeCarOnGround(p);
  Settle(*car, 1.0);
  CarDynamics& d = car->dynamics;
  ASSERT_GT(p.downShiftSpeed * p.gearRatios[0] / p.gearRatios[1], d.engine.speedLimit);
  struct Phase {
    double throttle, brake, seconds;
    int sense;  // +1 only upshifts, -1 only downshifts
  };
  int shifts[2] = {};
  for (const Phase& ph : {Phase{1.0, 0.0, 20.0, 1}, Phase{0.0, 0.25, 30.0, -1}}) {
    int gear = d.gear;
    for (int i = 0; i < static_cast<int>(ph.seconds / 0.001); ++i) {
      StepOnGround(*car, 0.0, ph.throttle, ph.brake);
      if (d.gear == gear) continue;
      EXPECT_EQ(d.gear - gear, ph.sense) << "at step " << i;
      // The engine reaches the limit with its wheels spinning long before
      // the car rolls that fast: it shifts only once the car itself rolls
      // above the up point in the gear it leaves.
      if (ph.sense > 0) {
        EXPECT_GT(d.body.velocity.x, p.upShiftSpeed / (p.gearRatios[gear - 1] * p.finalRatio) * 0.3) << gear;
      }
      ++shifts[ph.sense > 0 ? 0 : 1];
      gear = d.gear;
    }
    if (ph.sense > 0) {
      EXPECT_EQ(d.gear, p.gearCount) << "the car did go up through the box";
      EXPECT_GE(d.engine.engineSpeed, p.downShiftSpeed) << "and drives in top gear's range";
    }
  }
  EXPECT_EQ(shifts[0], p.gearCount - 1);
  EXPECT_GE(shifts[1], 3) << "and came down again";
  EXPECT_EQ(assertCount, 0);
}
