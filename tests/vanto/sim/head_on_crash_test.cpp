// A car driven head-on into a wall at the run's step rates.
#include <cmath>
#include <vector>

#include "carsim/collision_shape.h"
#include "scene/collisions.h"
#include "scene/ramps.h"
#include "sim/sim_run.h"
#include "sim_fixture.h"

namespace {

using HeadOnCrash = simtest::VantoTest;

// A wall 8 m wide, 1.5 m high and 0.5 m thick, its near face `face` along +z.
struct Wall : simtest::BoxObstacle {
  explicit Wall(double face)
      : BoxObstacle(Vector(0.0, 75.0, face + 25.0), Vector(400.0, 75.0, 25.0), reinterpret_cast<BaseObject*>(this)) {}
};

}  // namespace

// The car and the wall are symmetric about the car's path, so the hit
// (about 50 km/h after 20 m at full throttle) must not turn it: after 5 s it
// points along its path within a degree and has not moved sideways, at every
// step rate. The press-in of a hit whose points began with the outline's
// first index reached past the run on one side only, and the car turned by
// up to 16 degrees depending on the rate.
TEST_F(HeadOnCrash, ASymmetricHitKeepsTheHeadingAtEveryStepRate) {
  for (const double rate : {300.0, 600.0, 700.0, 1200.0, 2000.0}) {
    SCOPED_TRACE(testing::Message() << rate << " steps/s");
    TearDown();
    SetUp();
    BaseObject* sim = AddSim();
    BaseObject* car = AddCar(sim);
    CarState& s = State(car);
    s.flags = 1;  // takes part in collisions
    s.settings.stepDt = 1.0 / rate;
    SimSettings settings;
    settings.stepDt = 1.0 / rate;
    CarEntry entry{car, &s, 0};
    ASSERT_EQ(InitSimulationRun(doc, sim, settings, &entry, 1), kStatusOk);
    BaseContainer& bc = *car->GetDataInstance();
    bc.SetLong(kParamDirectBits, kDirectThrottle);
    bc.SetReal(kParamDirectThrottle, 1.0);
    Wall wall(2000.0 - 25.0);
    CollisionShape* obstacles[1] = {&wall.shape};
    double hit = 0.0;
    for (int f = 1; f <= 150; ++f) {
      ASSERT_EQ(AdvanceSimulation(doc, sim, f / 30.0, nullptr, settings, &entry, 1, obstacles, 1), kStatusOk);
      if (s.impactValue > 0.0 && hit == 0.0) hit = s.advanceStartSpeed;
    }
    ASSERT_GT(hit, 10.0) << "the car hit the wall";
    const Matrix& m = s.bodyMatrix;
    EXPECT_NEAR(std::atan2(m.v3.x, m.v3.z) * 180.0 / pi, 0.0, 1.0);
    EXPECT_NEAR(m.off.x, 0.0, 5.0);
    EXPECT_LT(m.off.z, 2000.0 - 25.0) << "and stopped in front of it";
  }
}
