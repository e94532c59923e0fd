// Shift points closer together than the gear steps.
#include <cmath>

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

// An up point at the engine's limit or beyond it (the editor holds it at
// the limit; a scene file may hold more), or just below it: held at the
// limit, the engine drives the wheels through a slipping clutch and tyres,
// so the car never rolls as fast as the up point asks. The box must still
// go up whenever the car has reached what a gear gives, with six gears and
// with nineteen, at 6000 and at 8000 rpm; and never straight back.
TEST_F(VehicleShiftBandTest, AnUpPointAtTheLimitStillGoesThroughTheBox) {
  struct Case {
    const char* what;
    double down, up, topRpm;
    int gears;
  } cases[] = {
      {"up at the limit", 5500, 6000, 6000, 6},
      {"up beyond the limit", 5500, 6500, 6000, 6},
      {"up just below the limit", 5400, 5950, 6000, 6},
      {"nineteen gears", 5500, 6000, 6000, 19},
      {"a faster engine", 7500, 8000, 8000, 6},
  };
  const double rpm = vanto::kTwoPi / 60.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CarDynamicsParams p = ReferenceCarParams();
    p.upShiftSpeed = c.up * rpm;
    p.downShiftSpeed = c.down * rpm;
    double torque[20];
    for (int i = 0; i < 20; ++i) torque[i] = 3.0 * p.torqueCurve.values[i];
    p.torqueCurve = MakeTorqueCurve(c.topRpm, torque);
    if (c.gears == 19) {
      p.gearCount = 19;
      for (int g = 0; g < 19; ++g) p.gearRatios[g] = 4.38 * std::pow(0.82 / 4.38, g / 18.0);
    }
    auto car = MakeCarOnGround(p);
    Settle(*car, 1.0);
    CarDynamics& d = car->dynamics;
    // Neither shift point can be landed on from the other at the limit.
    ASSERT_GT(p.downShiftSpeed * p.gearRatios[0] / p.gearRatios[1], d.engine.speedLimit);
    int gear = d.gear, ups = 0, downs = 0;
    for (int i = 0; i < 60000 && d.gear < p.gearCount; ++i) {
      StepOnGround(*car, 0.0, 1.0, 0.0);
      if (d.gear == gear) continue;
      if (d.gear - gear != 1) {
        ADD_FAILURE() << "full throttle shifts up only: " << gear << " to " << d.gear << " at step " << i;
        break;
      }
      // Up only once the car itself rolls within a tenth of the limit in
      // the gear it leaves, not while the engine at the limit spins the
      // wheels.
      const double rolling = d.body.velocity.x / p.wheelRadius[1] * p.gearRatios[gear - 1] * p.finalRatio;
      EXPECT_GT(rolling, 0.9 * d.engine.speedLimit) << "into gear " << d.gear;
      ++ups;
      gear = d.gear;
    }
    EXPECT_EQ(d.gear, p.gearCount) << "the car went up through the box within a minute";
    EXPECT_EQ(ups, p.gearCount - 1);
    for (int i = 0; i < 30000; ++i) {
      StepOnGround(*car, 0.0, 0.0, 0.25);
      if (d.gear == gear) continue;
      if (d.gear - gear != -1) {
        ADD_FAILURE() << "braking shifts down only: " << gear << " to " << d.gear << " at step " << i;
        break;
      }
      ++downs;
      gear = d.gear;
    }
    EXPECT_GE(downs, 3) << "and came down again";
    EXPECT_EQ(assertCount, 0);
  }
}

// An up point between nine tenths of the limit and the limit, in a band
// that serves its gears (3000/5700 at 6000 rpm: going up lands above 3000):
// full throttle goes up at the up point, not at nine tenths of the limit,
// and braking comes down at the down point.
TEST_F(VehicleShiftBandTest, AnUpPointJustBelowTheLimitShiftsThere) {
  CarDynamicsParams p = ReferenceCarParams();
  const double rpm = vanto::kTwoPi / 60.0;
  p.upShiftSpeed = 5700.0 * rpm;
  p.downShiftSpeed = 3000.0 * rpm;
  auto car = MakeCarOnGround(p);
  Settle(*car, 1.0);
  CarDynamics& d = car->dynamics;
  ASSERT_GT(0.9 * d.engine.speedLimit, 5000.0 * rpm);
  for (int g = 1; g < p.gearCount; ++g)
    ASSERT_GE(5700.0 * p.gearRatios[g] / p.gearRatios[g - 1], 3000.0) << "the band serves gear " << g;
  int gear = d.gear, ups = 0, downs = 0;
  double before = d.engine.engineSpeed;
  for (int i = 0; i < 60000 && d.gear < p.gearCount; ++i) {
    before = d.engine.engineSpeed;
    StepOnGround(*car, 0.0, 1.0, 0.0);
    if (d.gear == gear) continue;
    EXPECT_EQ(d.gear, gear + 1);
    EXPECT_NEAR(before / rpm, 5700.0, 30.0) << "up from gear " << gear;
    ++ups;
    gear = d.gear;
  }
  EXPECT_GE(ups, 3) << "up through most of the box in a minute";
  for (int i = 0; i < 30000 && d.gear > 1; ++i) {
    before = d.engine.engineSpeed;
    StepOnGround(*car, 0.0, 0.0, 0.25);
    if (d.gear == gear) continue;
    EXPECT_EQ(d.gear, gear - 1);
    EXPECT_NEAR(before / rpm, 3000.0, 30.0) << "down from gear " << gear;
    ++downs;
    gear = d.gear;
  }
  EXPECT_GE(downs, 3);
  EXPECT_EQ(assertCount, 0);
}
