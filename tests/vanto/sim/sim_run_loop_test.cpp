// The run loop's counters and its order within a pass: inputs refreshed
// every input period's worth of steps, the host's break asked inside the
// loop at the break period, and the forces of a pass's collisions acting in
// the next pass's step only. The run is driven step by step through its
// entry points, as the Sim drives it frame by frame.
#include <cmath>
#include <vector>

#include "host_geometry.h"
#include "scene/collisions.h"
#include "scene/ramps.h"
#include "sim_fixture.h"
#include "sim/sim_run.h"

namespace {

using simtest::VantoTest;

class RunLoop : public VantoTest {
 protected:
  // A run of one car under a Sim, started at time 0 with step dt.
  CarState& StartOneCar(double dt, bool collides = false) {
    BaseObject* sim = AddSim();
    car = AddCar(sim);
    CarState& s = State(car);
    s.flags = collides ? 1 : 0;
    // No crumple zone: a contact stops the approach within one step.
    car->GetDataInstance()->SetReal(CAR_CRUMPLE_FRONT, 0.0);
    s.settings.stepDt = dt;
    settings.stepDt = dt;
    entry = CarEntry{car, &s, 0};
    EXPECT_EQ(InitSimulationRun(doc, sim, settings, &entry, 1), kStatusOk);
    return s;
  }
  int32 Advance(double target, BaseThread* bt = nullptr, CollisionShape* obstacle = nullptr) {
    CollisionShape* const list[1] = {obstacle};
    return AdvanceSimulation(doc, nullptr, target, bt, settings, &entry, 1, list, obstacle ? 1 : 0);
  }
  // Exactly one pass of the loop.
  int32 Step(CollisionShape* obstacle = nullptr) { return Advance(settings.simTime + settings.stepDt, nullptr, obstacle); }
  // Steps the car has taken since the run start.
  long CarSteps() const {
    return std::lround((State(car).settings.simTime - settings.startTime) / settings.stepDt);
  }

  SimSettings settings;
  BaseObject* car = nullptr;
  CarEntry entry;
};

}  // namespace

// Direct input is read at each input refresh: floor(0.01 s / dt + 0.5)
// steps apart, the first in the first step. A new throttle value set
// before every step reaches the ramp only at a refresh; in between the ramp
// runs to the value of the last one. At 170 and 130 steps/s the period is
// 1.7 and 1.3 steps, rounded to 2 and to 1.
TEST_F(RunLoop, InputsAreRefreshedOncePerInputPeriod) {
  struct Case {
    double dt;
    int period;  // steps
  } cases[] = {{0.001, 10}, {1.0 / 600.0, 6}, {1.0 / 300.0, 3}, {1.0 / 170.0, 2}, {1.0 / 130.0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt);
    TearDown();
    SetUp();
    CarState& s = StartOneCar(c.dt);
    BaseContainer* bc = car->GetDataInstance();
    bc->SetLong(kParamDirectBits, kDirectThrottle);
    const int n = 4 * c.period + 1;
    std::vector<double> given(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
      given[static_cast<size_t>(k)] = 0.1 + 0.02 * k;
      bc->SetReal(kParamDirectThrottle, given[static_cast<size_t>(k)]);
      ASSERT_EQ(Step(), kStatusOk);
      const int refresh = k - k % c.period;
      EXPECT_EQ(s.ramps[kRampThrottle].target, given[static_cast<size_t>(refresh)]) << "step " << k;
    }
  }
}

// With anticipation 0.5 (look-ahead 1 s) the break is asked every
// floor((2 x 1 + 0.5) x 0.16 / 0.001 + 0.5) = 400 steps, the first time in
// the first step of the run. A break requested after 250 steps stops the
// next call at the test in step 400, before that step; the test made there
// starts a new period, so a call while the break is still requested runs
// 400 steps and stops again.
TEST_F(RunLoop, TheBreakIsAskedInsideTheLoopOncePerBreakPeriod) {
  CarState& s = StartOneCar(0.001);
  car->GetDataInstance()->SetReal(CAR_ANTICIPATION, 0.5);
  for (int k = 0; k < 250; ++k) ASSERT_EQ(Step(), kStatusOk);
  ASSERT_EQ(CarSteps(), 250);
  BaseThread thread;
  BaseThread::RequestBreak(true);
  const Matrix before = s.bodyMatrix;
  EXPECT_EQ(Advance(settings.simTime + 1.0, &thread), kStatusOk);
  EXPECT_EQ(CarSteps(), 400);
  EXPECT_NEAR(settings.simTime, 0.4, 1e-9) << "the Sim's time stops with the car";
  EXPECT_NE(s.bodyMatrix, before) << "the car did step up to the test";
  EXPECT_EQ(Advance(settings.simTime + 1.0, &thread), kStatusOk);
  EXPECT_EQ(CarSteps(), 800);
  BaseThread::RequestBreak(false);
  EXPECT_EQ(Advance(settings.simTime + 1.0, &thread), kStatusOk);
  EXPECT_NEAR(CarSteps(), 1800, 1);
}

// A wall 1 cm into the front of a car rolling at 3 m/s, without a crumple
// zone, so that the wall pushes back at once with a force of the order of
// m v / dt = 1820 kg x 3 m/s / 1 ms, which dwarfs everything else on the
// car. The collision pass comes after the steps: the first pass's contact
// leaves its force in the car's slots without having moved the car; the
// next pass's step applies it (its impulse over the body's mass) and clears
// it, so the pass after that, with the wall gone, feels nothing of it.
TEST_F(RunLoop, CollisionForcesActInTheNextPassOnly) {
  CarState& s = StartOneCar(0.001, true);
  ASSERT_GT(s.collisionOutline.deformPointCount, 0);
  const double v0 = 3.0;
  CarDynamics& d = s.dynamics;
  d.body.velocity.x = v0;  // the dynamics' x is the heading (host z)
  for (int w = 0; w < d.wheelCount; ++w) d.wheels[w].spinRate = v0 / d.wheels[w].radius;

  // A box 400 x 300 x 200 whose near face stands at z = 224, the car's front
  // being 225 units ahead of its body.
  const Vector centre(0.0, simtest::kBodyY, 224.0 + 100.0);
  simtest::BoxObstacle box(centre, Vector(200.0, 150.0, 100.0), Null(doc, nullptr, "Wall", centre));
  CollisionShape& wall = box.shape;

  auto slotSum = [&] {
    Vec3 sum;
    for (const Vec3& f : d.externalForces) AddToVec3(sum, f);
    return sum;
  };

  ASSERT_EQ(Step(&wall), kStatusOk);
  const Vec3 queued = slotSum();
  EXPECT_LT(queued.x, -0.5 * 1820.0 * v0 / 0.001) << "the contact queued a force against the approach";
  EXPECT_NEAR(d.body.velocity.x, v0, 0.02 * v0) << "which has not acted yet";

  // The force acts on the sprung body, 1500 + 200 kg, for one step.
  const double vA = d.body.velocity.x;
  ASSERT_EQ(Step(), kStatusOk);
  const double impulse = queued.x * 0.001 / 1700.0;
  EXPECT_NEAR(d.body.velocity.x - vA, impulse, 0.02 * std::fabs(impulse)) << "the next step applied it";
  EXPECT_EQ(slotSum(), Vec3()) << "and cleared it";

  const double v2 = d.body.velocity.x;
  ASSERT_EQ(Step(), kStatusOk);
  EXPECT_NEAR(d.body.velocity.x, v2, 0.02 * v0) << "the step after that feels nothing of it";
}
