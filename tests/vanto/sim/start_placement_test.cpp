// Where a car starts when ground objects lie above one another.
#include "sim_fixture.h"

namespace {

class StartPlacement : public simtest::VantoTest {
 protected:
  void Start(BaseObject* sim) {
    Frame(1);
    ASSERT_EQ(sim->GetDataInstance()->GetLong(SIM_RUN_STATE), SIMSTATE_RUNNING);
  }
  // A square slab 20 m wide at height y in the group.
  PolygonObject* Slab(BaseObject* group, double y) {
    PolygonObject* slab = PolygonObject::Alloc(4, 1);
    const Vector c[4] = {Vector(-1000, y, -1000), Vector(-1000, y, 1000), Vector(1000, y, 1000),
                         Vector(1000, y, -1000)};
    for (int k = 0; k < 4; ++k) slab->GetPointW()[k] = c[k];
    slab->GetPolygonW()[0] = CPolygon(0, 1, 2, 3);
    doc->InsertObject(slab, group, group->GetDownLast());
    return slab;
  }
};

}  // namespace

// The start point's height picks the level: a road at 0 under a bridge
// 5 m up (either order in the group), a start on the bridge, and a raised
// slab with nothing but the default ground below, which a start at 0 would
// be inside of.
TEST_F(StartPlacement, TheStartHeightPicksTheLevel) {
  struct Case {
    const char* name;
    bool road, bridgeFirst;
    double bridgeY, startY;
    int expect;  // 0 the road, 1 the bridge
  };
  const Case cases[] = {
      {"under a bridge", true, false, 500.0, 0.0, 0},
      {"under a bridge listed first", true, true, 500.0, 0.0, 0},
      {"on the bridge", true, false, 500.0, 520.0, 1},
      {"under a raised slab, no road", false, false, 100.0, 0.0, 1},
      // Two floors that both leave the car room (the upper 120 over the
      // lower, the car 90 high): the nearer one, not the higher.
      {"between two floors, nearer the lower", true, false, 120.0, 40.0, 0},
      {"between two floors, nearer the upper", true, false, 120.0, 90.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BaseObject* sim = AddSim();
    BaseObject* car = AddCar(sim);
    car->GetDataInstance()->SetVector(CAR_START_POSITION, Vector(0.0, c.startY, 0.0));
    BaseObject* grounds = Null(doc, nullptr, "grounds", Vector());
    PolygonObject* bridge = c.bridgeFirst ? Slab(grounds, c.bridgeY) : nullptr;
    PolygonObject* road = c.road ? Slab(grounds, 0.0) : nullptr;
    if (!bridge) bridge = Slab(grounds, c.bridgeY);
    car->GetDataInstance()->SetLink(CAR_GROUND_GROUP, grounds);
    Start(sim);
    for (LONG f = 2; f <= 30; ++f) Frame(f);
    const CarState& s = State(car);
    const double level = c.expect == 0 ? 0.0 : c.bridgeY;
    EXPECT_NEAR(s.bodyMatrix.off.y, level + simtest::kBodyY, 2.0);
    for (int w = 0; w < 4; ++w) EXPECT_EQ(s.wheelGroundRecords[w].groundObject, c.expect == 0 ? road : bridge) << w;
    EXPECT_LT(s.speed, 0.05);
    // The next case starts from an empty document.
    BaseObject::Free(sim);
    BaseObject::Free(grounds);
  }
}
