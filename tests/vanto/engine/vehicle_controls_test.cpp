// What the driver's controls do to the whole car, checked against values
// worked out by hand: the gear flip when throttle and reverse come together,
// reverse from rest, the hand brake on the rear wheels, the rear brake's
// share of the deceleration, and the turning centre every steered axle
// shares.
#include <cmath>
#include <vector>

#include "engine_test_support.h"

namespace {

using VehicleControlsTest = EngineTest;

constexpr double kDt = 0.001;

// The reference car's horizontal inertia when its wheels roll: the sprung
// 1700 kg plus each wheel's I / r^2 = (30 kg x 0.3^2 / 2) / 0.3^2 = 15 kg.
constexpr double kRollingMass = 1700.0 + 4 * 15.0;
constexpr double kRadius = 0.3;

std::unique_ptr<CarDynamics> MakeAirborneCar() {
  auto d = std::make_unique<CarDynamics>();
  WriteReferenceTyreConstants(*d);
  EXPECT_EQ(SetUpCarDynamics(*d, ReferenceCarParams(), kG), 0);
  ResetCarDynamics(*d, Vec3(0, 0, 10), Quat());
  return d;
}

// A settled car rolling straight ahead at v with every wheel turning at the
// matching rate.
std::unique_ptr<CarState> RollingCar(const CarDynamicsParams& p, double v) {
  auto car = MakeCarOnGround(p);
  Settle(*car, 0.5);
  CarDynamics& d = car->dynamics;
  d.body.velocity.x = v;
  for (int w = 0; w < d.wheelCount; ++w) d.wheels[w].spinRate = v / d.wheels[w].radius;
  return car;
}

}  // namespace

// Reverse selected while the throttle is pressed: throttle leaves reverse
// and reverse leaves the forward gear, so with both pedals down the box
// flips every step, each step driving with the pedal of the gear it chose.
TEST_F(VehicleControlsTest, ThrottleAndReverseTogetherFlipTheGearEveryStep) {
  auto d = MakeAirborneCar();
  const double T = 0.4, V = 0.7;
  d->gear = -1;
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const int before = d->gear;
    StepCarDynamics(*d, kDt, 0, T, 0, 0, V);
    EXPECT_EQ(d->gear, before == -1 ? 1 : -1);
    EXPECT_EQ(d->engagedGear, d->gear);
    EXPECT_EQ(d->engine.throttle, before == -1 ? T : V);
  }
}

// Reverse from rest: the car backs away (negative speed along its heading),
// in reverse gear the whole time, and straight.
TEST_F(VehicleControlsTest, ReverseFromRestBacksTheCarAway) {
  auto car = MakeCarOnGround(ReferenceCarParams());
  Settle(*car, 0.5);
  const CarDynamics& d = car->dynamics;
  double fastestForward = 0.0;
  for (int i = 0; i < 3000; ++i) {
    StepOnGround(*car, 0.0, 0.0, 0.0, 0.0, 1.0);
    ASSERT_EQ(d.gear, -1) << "at step " << i;
    fastestForward = std::fmax(fastestForward, d.body.velocity.x);
  }
  EXPECT_LT(d.body.velocity.x, -2.0);
  EXPECT_LT(fastestForward, 1e-3);
  for (int w = 0; w < 4; ++w) EXPECT_LT(d.wheels[w].spinRate, 0.0) << w;
  EXPECT_NEAR(d.body.velocity.y, 0.0, 1e-6);
  EXPECT_EQ(assertCount, 0);
}

// The hand brake alone (4000 N m) is far more than the rear tyres can pass
// on (about mu W / 4 x r = 1.2 x 4170 N x 0.3 m = 1500 N m), so the rear
// wheels lock while the front ones roll on. Only the rear tyres brake: the
// deceleration cannot exceed mu(W / 4) g / 2 (the tyre force mu(Fz) Fz
// grows with the load, and braking moves load off the rear), and sliding
// tyres keep most of their grip.
TEST_F(VehicleControlsTest, TheHandBrakeAloneLocksTheRearWheelsAndSlowsTheCar) {
  const double v0 = 15.0;
  auto car = RollingCar(ReferenceCarParams(), v0);
  const CarDynamics& d = car->dynamics;
  for (int i = 0; i < 200; ++i) StepOnGround(*car, 0.0, 0.0, 0.0, 1.0);
  const double v1 = d.body.velocity.x;
  for (int i = 0; i < 500; ++i) StepOnGround(*car, 0.0, 0.0, 0.0, 1.0);
  const double v2 = d.body.velocity.x;
  const double a = (v1 - v2) / 0.5;
  const double muQuarter = 1.5 * std::exp(-5e-5 * kG * 1700.0 / 4.0);
  EXPECT_LE(a, muQuarter * kG / 2.0 * 1.01);
  EXPECT_GE(a, 0.5 * muQuarter * kG / 2.0);
  // Near standstill the brake torque fades (spin x 3000 N m s): a locked
  // wheel turns just fast enough for the brake to hold the tyre's torque.
  const double quarter = kG * 1700.0 / 4.0;
  const double creep = muQuarter * quarter * kRadius / 3000.0;
  for (int w : {2, 3}) EXPECT_LT(std::fabs(d.wheels[w].spinRate), creep) << w;
  EXPECT_LT(creep * kRadius, 0.02 * v2) << "a wheel that slow is locked";
  for (int w : {0, 1}) EXPECT_NEAR(d.wheels[w].spinRate * kRadius, v2, 0.02 * v2) << w;
  EXPECT_EQ(d.engagedGear, 0) << "the hand brake opens the clutch";
  EXPECT_EQ(assertCount, 0);
}

// Full brake pedal (above the clutch threshold, so the engine is out of it)
// with torques the tyres can pass on: the car slows by the summed brake
// torque over the wheel radius and the rolling mass, sum(T) / r / 1760 kg.
// Doubling the rear torque from 300 to 600 N m a wheel adds 2 x 300 / 0.3 N
// of braking force.
TEST_F(VehicleControlsTest, TheRearBrakeShareAddsTheDecelerationItsTorqueGives) {
  const double front = 600.0;
  double measured[2] = {};
  const double rearTorques[2] = {300.0, 600.0};
  for (int k = 0; k < 2; ++k) {
    CarDynamicsParams p = ReferenceCarParams();
    p.brakeTorques[0] = front;
    p.brakeTorques[1] = rearTorques[k];
    auto car = RollingCar(p, 15.0);
    const CarDynamics& d = car->dynamics;
    for (int i = 0; i < 200; ++i) StepOnGround(*car, 0.0, 0.0, 1.0);
    const double v1 = d.body.velocity.x;
    for (int i = 0; i < 500; ++i) StepOnGround(*car, 0.0, 0.0, 1.0);
    measured[k] = (v1 - d.body.velocity.x) / 0.5;
    EXPECT_EQ(d.engagedGear, 0);
    const double expected = (2 * front + 2 * rearTorques[k]) / kRadius / kRollingMass;
    EXPECT_NEAR(measured[k], expected, 0.01 * expected) << "rear " << rearTorques[k];
  }
  const double share = 2 * (rearTorques[1] - rearTorques[0]) / kRadius / kRollingMass;  // 1.14 m/s^2
  EXPECT_NEAR(measured[1] - measured[0], share, 0.02 * share);
  EXPECT_EQ(assertCount, 0);
}

// Every steered axle turns about the front axle's turning centre: on the
// steering reference line (the mean x of the unsteered axles after the
// first), R = wheelbase / tan(delta) to the side the car turns, delta being
// the front centre-line angle. An extra axle ahead of the reference line
// steers with the front, one behind it against the front; at small steer
// the extra axles' lines meet the centre within 1 %.
TEST_F(VehicleControlsTest, EverySteeredAxleSharesTheFrontTurningCentre) {
  struct Axle {
    double x;
    bool steered;
  };
  struct Case {
    const char* name;
    std::vector<Axle> axles;  // axle 0 steers, axle 1 does not, whatever is said
  };
  const Case cases[] = {
      {"third axle behind the reference", {{2.0, true}, {-0.5, false}, {-1.8, true}}},
      {"extra axles before and behind",
       {{2.0, true}, {-0.5, false}, {1.0, true}, {-1.8, true}}},
      {"two unsteered axles set the reference",
       {{2.0, true}, {-0.5, false}, {-1.5, false}, {-2.5, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CarDynamicsParams p = ReferenceCarParams();
    p.axleCount = static_cast<int32>(c.axles.size());
    double refSum = 0.0;
    int refCount = 0;
    for (int a = 0; a < p.axleCount; ++a) {
      p.axlePosition[a] = Vec3(c.axles[a].x, 0.8, -0.3);
      const bool steered = a == 0 || (a >= 2 && c.axles[a].steered);
      p.axleType[a] = (a == 0 ? 0 : 1) | (steered ? 0 : 0x100);
      if (a >= 1 && !steered) {
        refSum += c.axles[a].x;
        ++refCount;
      }
    }
    auto d = std::make_unique<CarDynamics>();
    WriteReferenceTyreConstants(*d);
    ASSERT_EQ(SetUpCarDynamics(*d, p, kG), 0);
    ResetCarDynamics(*d, Vec3(), Quat());
    for (double steer : {0.05, -0.05, 0.1}) {
      SCOPED_TRACE(steer);
      ApplySteering(*d, steer);
      Vec3 hubs[kMaxWheels];
      GetWheelFrames(*d, hubs, nullptr, 0);
      // The reference line and the centre line from the hubs themselves.
      const double shift = hubs[0].x - c.axles[0].x;
      const double X = refSum / refCount + shift;
      const double midY = (hubs[0].y + hubs[1].y) * 0.5;
      const double wheelbase = hubs[0].x - X;
      // Positive steer turns toward -y.
      const double R = -wheelbase / std::tan(steer * p.steeringLock);
      for (int w = 0; w < d->wheelCount; ++w) {
        if (!d->wheels[w].steered) continue;
        Vec3 axle;
        MulMat3Vec3(axle, d->body.rotation, d->wheels[w].axleDirection);
        ASSERT_GT(std::fabs(axle.x), 1e-9) << "wheel " << w << " does not steer";
        const double lambda = (X - hubs[w].x) / axle.x;
        const double centre = hubs[w].y + lambda * axle.y - midY;
        EXPECT_NEAR(centre, R, 0.01 * std::fabs(R)) << "wheel " << w;
      }
    }
  }
}
