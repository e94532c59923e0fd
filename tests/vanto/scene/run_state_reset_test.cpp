// The run-output reset leaves a record that reads as a car at rest.
#include "../engine/engine_test_support.h"

namespace {
using RunStateResetTest = EngineTest;
}  // namespace

// A car driven for 3 s at full throttle on a turn, then reset: whatever the
// outputs are computed from (velocity for the speed, the tyre results for the
// wheel forces and slips, the last marker command) reads zero.
TEST_F(RunStateResetTest, AResetCarReadsAsACarAtRest) {
  auto car = MakeCarOnGround(ReferenceCarParams());
  Settle(*car, 0.5);
  for (int i = 0; i < 3000; ++i) StepOnGround(*car, 0.3, 1.0, 0.0);
  ASSERT_EQ(StoreDynamicsResults(*car, 1, 1), 0);
  car->commandOutput = 0.7;
  ASSERT_GT(LengthVec3(car->velocity), 5.0);
  ASSERT_GT(LengthVec3(car->angularVelocity), 0.01);
  ASSERT_NE(car->dynamics.tyreOutput[0].lateralForce, 0.0);

  ResetCarRunState(*car);
  EXPECT_EQ(car->speed, 0.0);
  EXPECT_EQ(car->velocity, Vec3());
  EXPECT_EQ(car->angularVelocity, Vec3());
  EXPECT_EQ(car->commandOutput, 0.0);
  for (int w = 0; w < kMaxWheels; ++w) {
    const TyreOutput& t = car->dynamics.tyreOutput[w];
    EXPECT_EQ(t.longitudinalForce, 0.0) << w;
    EXPECT_EQ(t.lateralForce, 0.0) << w;
    EXPECT_EQ(t.sliding, 0) << w;
    EXPECT_EQ(car->dynamics.wheelSlip.saved[w], 0.0) << w;
    EXPECT_EQ(car->dynamics.lateralSlip.saved[w], 0.0) << w;
    EXPECT_EQ(car->wheelSpinRates[w], 0.0) << w;
  }
}
