// A car waiting for its start delay while another runs into it.
#include <cmath>

#include "scene/ramps.h"
#include "sim/sim_run.h"
#include "sim_fixture.h"

namespace {
using StartDelayCollision = simtest::VantoTest;
}  // namespace

// Car A waits 2 s at the origin; car B starts 6 m behind it at full
// throttle, runs into its rear at about 3.8 m/s and from then on stands on
// its brakes against it. A stands like a wall while it waits, so the hit
// stops B there, and when A starts nothing pushes it: it stays where it is.
// The forces of every hit during the wait, kept and let loose at once when
// A started, threw it forward (16 cm in the next half second).
TEST_F(StartDelayCollision, AWaitingCarStartsWithoutAJolt) {
  BaseObject* sim = AddSim();
  BaseObject* a = AddCar(sim, 0.0);
  BaseObject* b = AddCar(sim, -600.0);
  a->GetDataInstance()->SetTime(CAR_START_DELAY, BaseTime(2.0));
  CarEntry entries[2] = {{a, &State(a), 0}, {b, &State(b), 0}};
  for (CarEntry& e : entries) e.state->flags = 1;  // both take part in collisions
  SimSettings settings;
  ASSERT_EQ(InitSimulationRun(doc, sim, settings, entries, 2), kStatusOk);
  ASSERT_NEAR(State(b).bodyMatrix.off.z, -600.0, 1.0);
  BaseContainer& bcb = *b->GetDataInstance();
  bcb.SetLong(kParamDirectBits, kDirectThrottle | kDirectBrake);
  bcb.SetReal(kParamDirectThrottle, 1.0);

  const CarState& sa = State(a);
  const CarState& sb = State(b);
  double hitSpeed = 0.0;
  for (int f = 1; f <= 60; ++f) {  // the wait, in frames of 1/30 s
    ASSERT_EQ(AdvanceSimulation(doc, sim, f / 30.0, nullptr, settings, entries, 2, nullptr, 0), kStatusOk);
    if (sa.impactValue > 0.0 && hitSpeed == 0.0) {
      hitSpeed = sb.advanceStartSpeed;
      bcb.SetReal(kParamDirectThrottle, 0.0);
      bcb.SetReal(kParamDirectBrake, 1.0);
    }
  }
  ASSERT_GT(hitSpeed, 2.0) << "B ran into A during its wait";
  EXPECT_LT(LengthVec3(sa.velocity), 1e-3) << "A has not moved yet";
  EXPECT_LT(LengthVec3(sb.velocity), 0.05) << "B stands against A";
  const Vector at = sa.bodyMatrix.off;
  for (int f = 61; f <= 75; ++f)
    ASSERT_EQ(AdvanceSimulation(doc, sim, f / 30.0, nullptr, settings, entries, 2, nullptr, 0), kStatusOk);
  EXPECT_LT(LengthVec3(sa.velocity), 0.05) << "B hit A at " << hitSpeed << " m/s";
  EXPECT_LT((sa.bodyMatrix.off - at).GetLength(), 1.0);
}
