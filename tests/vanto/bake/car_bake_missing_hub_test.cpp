// A bake over a car that loses the link to one wheel hub on the way.
#include "bake_fixture.h"

using namespace baketest;

namespace {
class BakeMissingHub : public BakeFixture {};
}  // namespace

// Hub 2 unlinked at frame 8 of a bake over frames 1 to 20: every frame still
// keys the body and the wheels before the missing hub; the placing stops
// there, so the wheels from it on are keyed only up to then. A frame with a
// missing hub used to keep no key at all.
TEST_F(BakeMissingHub, TheBodyAndTheWheelsBeforeItAreKeyed) {
  BaseObject* sim = SimAt(30, 1, 1, 20);
  BaseObject* car = AddCar(sim);
  Record(car);
  Log().actAtFrame = 8;
  Log().act = [](BaseDocument*, BaseObject* op) { op->GetDataInstance()->RemoveData(RIG_HUB + 2); };
  BaseObject* hub2 = Link(car, RIG_HUB + 2);
  PressBake(sim);
  ASSERT_EQ(sim->GetDataInstance()->GetLong(SIM_RUN_STATE), SIMSTATE_BAKED);
  for (const String& d : hostlog::Dialogs()) ADD_FAILURE() << d;
  ASSERT_EQ(Log().actAtFrame, -1) << "the link was cleared";

  const DescID posY = VectorComponentTrackId(ID_BASEOBJECT_REL_POSITION, 1);
  // The body is keyed on frames after the hub went missing: its height still
  // settles then, so thinning leaves keys there.
  const CCurve* body = Curve(Link(car, RIG_BODY), posY);
  const CCurve* missing = Curve(hub2, posY);
  ASSERT_TRUE(body && body->GetKeyCount() > 0 && missing && missing->GetKeyCount() > 0);
  EXPECT_GT(body->Keys().back().GetTime().Get(), missing->Keys().back().GetTime().Get() + 0.1);
  // Hubs keep a key on every frame they were placed.
  for (LONG w : {0, 1}) EXPECT_EQ(KeyCount(Link(car, RIG_HUB + w), posY), 20) << w;
  const LONG before = KeyCount(hub2, posY);
  EXPECT_GE(before, 6);
  EXPECT_LE(before, 8);
  EXPECT_EQ(KeyCount(Link(car, RIG_HUB + 3), posY), before);
}
