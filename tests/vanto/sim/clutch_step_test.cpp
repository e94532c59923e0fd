// How many internal steps a run step of a Car takes, over the clutch range.
#include "engine/car_dynamics.h"
#include "sim_fixture.h"

namespace {
using ClutchStep = simtest::VantoTest;
}  // namespace

// Every clutch the editor accepts (10 to 70) runs the Car's default wheels
// and gears in one internal step per run step at 1000 steps per second: its
// clutch mode decays at 35 k per second (engine 1 / 0.1, first gear 8.76,
// wheels of 30 kg and 0.32 m), 2.45 per step at 70, under the 2.716 per step
// up to which the integrator takes a tenth off the mode at every step (it
// grows beyond 2.785). A clutch of 100, beyond what the editor accepts, no
// longer reaches the model through a run: its start names it.
TEST_F(ClutchStep, TheEditorsClutchRangeTakesOneStepAtTheDefaultRate) {
  for (const LONG clutch : {10, 40, 58, 64, 70, 100}) {
    SCOPED_TRACE(clutch);
    TearDown();
    SetUp();
    BaseObject* sim = AddSim();
    BaseObject* car = AddCar(sim);
    car->GetDataInstance()->SetReal(CAR_CLUTCH, static_cast<Real>(clutch));
    Frame(1);
    if (clutch > 70) {
      EXPECT_EQ(sim->GetDataInstance()->GetLong(SIM_RUN_STATE), SIMSTATE_ERROR);
      ASSERT_EQ(hostlog::Dialogs().size(), 1u);
      EXPECT_NE(std::string(hostlog::Dialogs()[0]).find("Clutch Friction 100 (parameter 1721), which the vehicle model "
                                                        "cannot step: it takes values from 10 to 70."),
                std::string::npos)
          << std::string(hostlog::Dialogs()[0]);
      continue;
    }
    ASSERT_EQ(sim->GetDataInstance()->GetLong(SIM_RUN_STATE), SIMSTATE_RUNNING);
    const CarState& s = State(car);
    ASSERT_EQ(s.settings.stepDt, 0.001);
    EXPECT_EQ(InternalStepCount(s.dynamics, 0.001), 1);
  }
}
