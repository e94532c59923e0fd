// The longest step the model takes in one, against the decay of the clutch
// mode under the fourth-order Runge-Kutta step.
#include "engine_test_support.h"

namespace {

using StableStepTest = EngineTest;

// What one Runge-Kutta step leaves of a mode e^(-rate t), z = rate x h.
double Amplification(double z) { return 1.0 - z + z * z / 2.0 - z * z * z / 6.0 + z * z * z * z / 24.0; }

}  // namespace

// Airborne, held in first gear at half throttle, the engine starts 300 rad/s
// away from the wheels, and the clutch slip then decays as the clutch mode.
// At the step the model reports, each step leaves 0.9 of the slip's change
// (the amplification at z = 2.7157); just past the integrator's bound
// (z = 2.7853, where the amplification reaches 1) it grows by orders of
// magnitude instead of dying away. For stiff clutches, on one and on two driven axles.
TEST_F(StableStepTest, TheReportedStepLeavesATenthOfTheClutchModeBehind) {
  EXPECT_NEAR(Amplification(2.7156665787820375), 0.9, 1e-12);
  EXPECT_NEAR(Amplification(2.785293563405282), 1.0, 1e-12);
  struct Case {
    double clutch;
    int32 powered;  // 1 the rear axle, 2 both
  };
  for (const Case& c : {Case{100.0, 1}, Case{300.0, 1}, Case{150.0, 2}}) {
    CarDynamicsParams p = ReferenceCarParams();
    p.clutchStiffness = c.clutch;
    p.poweredWheels = c.powered;
    p.upShiftSpeed = 1e9;  // stays in first
    for (const double f : {1.0, 2.785293563405282 / 2.7156665787820375 * 1.01}) {
      SCOPED_TRACE(testing::Message() << "clutch " << c.clutch << ", axles " << c.powered << ", step x " << f);
      CarDynamics d;
      WriteReferenceTyreConstants(d);
      ASSERT_EQ(SetUpCarDynamics(d, p, kG), 0);
      const double limit = LongestStableStep(d);
      ASSERT_LT(limit, kLongestModelStep) << "stiff enough to be limited by the clutch";
      ResetCarDynamics(d, Vec3(0.0, 0.0, 100.0), Quat());
      d.engine.engineSpeed = 300.0;
      double prev = 0.0, change[3] = {}, early = 0.0, late = 0.0;
      for (int i = 0; i < 400; ++i) {
        StepCarDynamics(d, f * limit, 0.0, 0.5, 0.0, 0.0, 0.0);
        const double slip = d.engine.engineSpeed - d.gearRatio[0] * MeanPoweredWheelSpin(d);
        const double now = slip - prev;
        prev = slip;
        if (i >= 10 && i < 13) change[i - 10] = now;
        if (i >= 5 && i < 10) early = std::fmax(early, std::fabs(now));
        if (i >= 390) late = std::fmax(late, std::fabs(now));
      }
      if (f == 1.0) {
        EXPECT_NEAR(change[1] / change[0], 0.9, 0.01);
        EXPECT_NEAR(change[2] / change[1], 0.9, 0.01);
        EXPECT_LT(late, 1e-3 * early);
      } else {
        EXPECT_GT(late, 1e4 * early);
      }
    }
  }
  ResetEngineGlobals();
}
