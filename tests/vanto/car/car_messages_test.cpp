// The Car's messages: migration of older scenes, paired parameters, the
// parameter limits, the default rig of a new car, and the link commands
// (rebuild and the wheel-rig tag's requests).
#include <cmath>

#include "car_test_support.h"
#include "property.h"
#include "car/car_execute.h"
#include "car/car_messages.h"
#include "host_draw.h"
#include "host_geometry.h"
#include "scene_build/object_builders.h"
#include "car/rig.h"
#include "carsim/link_message.h"
#include "scene_checks.h"

namespace {

class CarMessageTest : public CarTest {
 protected:
  // Sets the qualifier back to none before the base teardown, so a Ctrl qualifier set by one
  // test's case cannot decide the pairing in the next test.
  void TearDown() override {
    hostinput::SetQualifier(QUALIFIER_NONE);
    CarTest::TearDown();
  }
  // A car under a Sim with its default rig, laid out as a user gets it.
  BaseObject* CarWithRig() {
    // The Sim is made in its reset state, and the car is made under it.
    BaseObject* sim = NewSim(SIMSTATE_RESET, false);
    BaseObject* car = NewCar(sim);
    // The menu-prepare message is what builds the default rig. Without it the car has no hub,
    // spinner or suspension links for the migration and rig tests to read.
    EXPECT_TRUE(car->Message(MSG_MENUPREPARE, nullptr));
    return car;
  }
  static BaseObject* Link(BaseObject* car, LONG id) {
    // Reads a rig link from the car's container, resolved against the car's own document. It
    // returns null where no object is linked, which the removal tests rely on.
    return car->GetDataInstance()->GetObjectLink(id, car->GetDocument());
  }
  // Sends the check-update message for one parameter id, the same message a user's edit in the
  // description would send. The paired-parameter copy runs on it.
  static void Changed(BaseObject* car, LONG id) {
    DescID did(id);
    DescriptionCheckUpdate update;
    update.doc = car->GetDocument();
    update.descid = &did;
    EXPECT_TRUE(car->Message(MSG_DESCRIPTION_CHECKUPDATE, &update));
  }
};

// The cases pin how a version text becomes a number. With fewer digits the number is padded, so
// "1.5" gives 1500. A non-digit ends the read with what was gathered, so "1.4x" gives 14. Digits
// past the places read are dropped, so "1.514" gives 1510 and "1.51.45" gives 1514.
TEST(CarVersion, ReadsDigitsOnlyAndNeverPastTheText) {
  const struct {
    const char* text;
    LONG v;
  } cases[] = {
      {"VANTO! 1.70.4", 1704}, {"", 0},          {"VANTO! 1.5", 1500}, {"VANTO! 1.514", 1510},
      {"VANTO!", 0},           {"VANTO! x.99", 0}, {"VANTO! 1.6", 1600}, {"VANTO! 1.4x", 14},
      // The edges of the migration steps, and texts with more digits than
      // the four places read.
      {"VANTO! 1.50", 1500},   {"VANTO! 1.51.5", 1515}, {"VANTO! 1.51.45", 1514}, {"VANTO! 1.499.9", 149},
      {"VANTO! 12.34.5", 1},
  };
  // SCOPED_TRACE names the text in any failure, because all cases share one EXPECT.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CarVersionNumber(String(c.text)), c.v);
  }
}

TEST_F(CarMessageTest, MigrationByVersionText) {
  struct Case {
    const char* version;
    bool bodyFromOldIds;  // 1000 <= v < 1500
    bool gearsRecounted;  // 1000 <= v <= 1514 (LONG 1690 is 6 here)
    bool spinners;        // 1000 <= v <= 1599
  } cases[] = {
      {"", false, false, false},          {"VANTO! 1.4", true, true, true},  {"VANTO! 1.514", false, true, true},
      {"VANTO! 1.515", false, true, true},  // reads 1510
      {"VANTO! 1.52", false, false, true}, {"VANTO! 1.70.4", false, false, false},
      {"VANTO! 1.49.9", true, true, true},    // 1499
      {"VANTO! 1.50", false, true, true},     // 1500: the body stays
      {"VANTO! 1.51.5", false, false, true},  // 1515: the gears stay
      {"VANTO! 1.59.9", false, false, true},  // 1599
      {"VANTO! 1.60.0", false, false, false},
      {"VANTO! 1.51.45", false, true, true},  // read as 1514
      {"VANTO! 1.499.9", false, false, false},  // read as 149: no old version
  };
  // Each case gets a fresh car and rig, so one case's migration cannot feed the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    BaseObject* car = CarWithRig();
    BaseContainer* bc = car->GetDataInstance();
    // Only the version text changes between cases. Every other old value is written the same way
    // for each case.
    bc->SetString(CAR_VERSION, String(c.version));
    bc->SetReal(1010, 400.0);  // old length, width, height
    bc->SetReal(1011, 170.0);
    bc->SetReal(1012, 90.0);
    const Vector body = bc->GetVector(CAR_BODY_SIZE);
    // Gears 1 to 4 get a ratio and 5 to 8 get none. A recount therefore gives 4, while an
    // untouched count stays at 6.
    for (LONG g = 1; g <= 8; ++g) bc->SetReal(CAR_GEAR_REVERSE + g, g <= 4 ? 1.0 : 0.0);
    // The clutch is checked after the import for every case, the empty version included.
    bc->SetReal(CAR_CLUTCH, 5.0);
    BaseObject* hub = Link(car, RIG_HUB);
    BaseObject* bottom = Link(car, RIG_SUSPENSION_BOTTOM);
    BaseObject* old_spinner = Link(car, RIG_SPINNER);
    // Two of the user's objects straight under the wheel, side by side.
    BaseObject* rim = NewObject(Onull, hub);
    BaseObject* tyre = NewObject(Onull, hub);

    // The import message runs the migration, and afterwards the version text is rewritten to the
    // current one.
    EXPECT_TRUE(car->Message(MSG_MULTI_DOCUMENTIMPORTED, nullptr));

    EXPECT_EQ(bc->GetString(CAR_VERSION), "VANTO! 1.70.4");
    // The clutch goes from 5 to 10 in every case, the empty version and the current version alike.
    EXPECT_EQ(bc->GetReal(CAR_CLUTCH), 10.0);
    EXPECT_EQ(bc->GetVector(CAR_BODY_SIZE), c.bodyFromOldIds ? Vector(170, 90, 400) : body);
    // The cached state must match the container after migration, whether or not the body size
    // changed.
    EXPECT_EQ(Data(car)->State().bodySize, bc->GetVector(CAR_BODY_SIZE));
    EXPECT_EQ(bc->GetLong(CAR_GEAR_COUNT), c.gearsRecounted ? 4 : 6);
    BaseObject* spinner = Link(car, RIG_SPINNER);
    if (c.spinners) {
      // A spinner step makes a new spinner under the hub and links it in place of the old one.
      ASSERT_NE(spinner, old_spinner);
      EXPECT_EQ(spinner->GetUp(), hub);
      // Both user objects moved, the suspension and the old spinner stayed.
      EXPECT_EQ(rim->GetUp(), spinner);
      EXPECT_EQ(tyre->GetUp(), spinner);
      EXPECT_EQ(bottom->GetUp(), hub);
      // The old spinner is not deleted: it stays under the hub, unlinked.
      EXPECT_EQ(old_spinner->GetUp(), hub);
      EXPECT_EQ(bc->GetReal(CAR_GAP_MARGIN), 0.25);
      EXPECT_EQ(bc->GetVector(6599), Vector(-1, -1, -1));
    } else {
      EXPECT_EQ(spinner, old_spinner);
      EXPECT_EQ(rim->GetUp(), hub);
    }
  }
}

// A spinner that cannot be made stops the spinner step where it is: the
// wheel keeps its children and its old spinner link; the rest goes on.
TEST_F(CarMessageTest, MigrationStopsTheSpinnerStepWhenANullCannotBeMade) {
  BaseObject* car = CarWithRig();
  BaseContainer* bc = car->GetDataInstance();
  bc->SetString(CAR_VERSION, String("VANTO! 1.52"));
  BaseObject* hub = Link(car, RIG_HUB);
  BaseObject* old_spinner = Link(car, RIG_SPINNER);
  BaseObject* second_spinner = Link(car, RIG_SPINNER + 1);
  BaseObject* rim = NewObject(Onull, hub);
  // Counts the hub's direct children before the import, so the failed step can be shown to leave
  // the count unchanged.
  const LONG children = [&] {
    LONG n = 0;
    for (BaseObject* c = hub->GetDown(); c; c = c->GetNext()) ++n;
    return n;
  }();
  // The first allocation fails, and per the comment above that is the first wheel's spinner.
  hostmem::FailAllocation(1);  // the first wheel's spinner
  EXPECT_TRUE(car->Message(MSG_MULTI_DOCUMENTIMPORTED, nullptr));
  // Allocation is set back to normal before any other check or teardown allocates.
  hostmem::FailAllocation(0);
  EXPECT_EQ(Link(car, RIG_SPINNER), old_spinner);
  EXPECT_EQ(Link(car, RIG_SPINNER + 1), second_spinner);  // the step ended at the first wheel
  EXPECT_EQ(rim->GetUp(), hub);
  LONG after = 0;
  for (BaseObject* c = hub->GetDown(); c; c = c->GetNext()) ++after;
  EXPECT_EQ(after, children);
  // The gap margin is set even though the spinner step stopped, which shows the steps after it
  // still ran.
  EXPECT_EQ(bc->GetReal(CAR_GAP_MARGIN), 0.25);
  EXPECT_EQ(bc->GetString(CAR_VERSION), "VANTO! 1.70.4");
}

TEST_F(CarMessageTest, MigrationMovesTheOldSuspensionLinksAndCountsGearsWhenUnset) {
  BaseObject* car = NewCar();
  BaseContainer* bc = car->GetDataInstance();
  BaseObject* a = NewObject(Onull);
  BaseObject* b = NewObject(Onull);
  // Links and rest vectors are written under the old ids for suspension 2 (bottom) and 1 (top).
  // After the import they must appear under the rig ids with the same index.
  bc->SetLink(5612 + 2, a);
  bc->SetVector(6612 + 2, Vector(1, 2, 3));
  bc->SetLink(5632 + 1, b);
  bc->SetVector(6632 + 1, Vector(4, 5, 6));
  // An empty version makes the scene count as old, with an unset gear count of 0.
  bc->SetString(CAR_VERSION, String());
  bc->SetLong(CAR_GEAR_COUNT, 0);
  // All eight gear slots are set, so the recount reaches the upper limit of 8.
  for (LONG g = 1; g <= 8; ++g) bc->SetReal(CAR_GEAR_REVERSE + g, 1.0);  // never more than 8
  car->Message(MSG_MULTI_DOCUMENTIMPORTED, nullptr);
  EXPECT_EQ(bc->GetObjectLink(RIG_SUSPENSION_BOTTOM + 2, doc), a);
  EXPECT_EQ(bc->GetVector(RIG_REST_SUSPENSION_BOTTOM + 2), Vector(1, 2, 3));
  EXPECT_EQ(bc->GetObjectLink(RIG_SUSPENSION_TOP + 1, doc), b);
  EXPECT_EQ(bc->GetVector(RIG_REST_SUSPENSION_TOP + 1), Vector(4, 5, 6));
  // The migration also sets the axle type of entry +1 to 1.
  EXPECT_EQ(bc->GetLong(RIG_AXLE_TYPE + 1), 1);
  EXPECT_EQ(bc->GetLong(CAR_GEAR_COUNT), 8);
}

// A curve whose values run 0 to 1 is scaled up on import. The knot at y 0.5 becomes y 50, and the
// knot at x 1 becomes x 100.
TEST_F(CarMessageTest, MigrationScalesUnitCurves) {
  BaseObject* car = NewCar();
  BaseContainer* bc = car->GetDataInstance();
  SplineData* unit = SplineData::Alloc();
  unit->InsertKnot(0.0, 0.5);
  unit->InsertKnot(1.0, 1.0);
  bc->SetData(1880, GeData(*unit));
  // The container holds its own copy, so the test frees its spline right after storing it.
  SplineData::Free(unit);
  car->Message(MSG_MULTI_DOCUMENTIMPORTED, nullptr);
  const auto* curve = static_cast<const SplineData*>(bc->GetCustomDataType(1880, CUSTOMDATATYPE_SPLINE));
  ASSERT_NE(curve, nullptr);
  ASSERT_EQ(curve->GetKnotCount(), 2);
  EXPECT_DOUBLE_EQ(curve->GetKnot(0)->pos.y, 50.0);
  EXPECT_DOUBLE_EQ(curve->GetKnot(1)->pos.x, 100.0);
}

// Whether a change is copied to the partner is the pairing switch flipped by Ctrl. The switch on
// without Ctrl copies, the switch off with Ctrl also copies, and the other two cases do not. Id
// 1100 has no partner, so PairedParameter gives 0 and nothing is read.
TEST_F(CarMessageTest, PairedParametersFollowTheSwitchAndTheQualifier) {
  const struct {
    Bool pairs;
    LONG qualifier;
    LONG id, partner;
    bool copied;
  } cases[] = {
      {true, QUALIFIER_NONE, 1150, 1151, true},  {true, QUALIFIER_CTRL, 1150, 1151, false},
      {false, QUALIFIER_NONE, 1813, 1812, false}, {false, QUALIFIER_CTRL, 1813, 1812, true},
      {true, QUALIFIER_NONE, 1021, 1020, true},  {true, QUALIFIER_NONE, 1100, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    BaseObject* car = NewCar();
    BaseContainer* bc = car->GetDataInstance();
    bc->SetBool(CAR_LINK_PAIRS, c.pairs);
    hostinput::SetQualifier(c.qualifier);
    bc->SetReal(c.id, 123.5);
    // The partner's value is read before the change, so a case that must not copy can show the
    // partner unchanged.
    const Real before = c.partner ? bc->GetReal(c.partner) : 0.0;
    Changed(car, c.id);
    EXPECT_EQ(PairedParameter(c.id), c.partner);
    if (c.partner) {
      EXPECT_EQ(bc->GetReal(c.partner), c.copied ? 123.5 : before);
    }
  }
}

TEST_F(CarMessageTest, TorqueRangeChangeCopiesNothing) {
  BaseObject* car = NewCar();
  BaseContainer* bc = car->GetDataInstance();
  // A full copy of the container is taken, so the value under 1021 can be compared after the
  // change.
  const BaseContainer before = *bc;
  bc->SetLong(CAR_MAX_RPM, 7000);
  Changed(car, CAR_MAX_RPM);
  // Changing the maximum rpm resets the torque curve's x range to end at that rpm, here 7000.
  const auto* curve = static_cast<const SplineData*>(bc->GetCustomDataType(CAR_TORQUE_CURVE, CUSTOMDATATYPE_SPLINE));
  ASSERT_NE(curve, nullptr);
  Real x0, x1, xs, y0, y1, ys;
  curve->GetRange(&x0, &x1, &xs, &y0, &y1, &ys);
  EXPECT_EQ(x1, 7000.0);
  EXPECT_EQ(bc->GetReal(1021), before.GetReal(1021));
}

TEST_F(CarMessageTest, ValidationClampTable) {
  BaseObject* car = NewCar();
  BaseContainer* bc = car->GetDataInstance();
  // u and f are the factors the expected values below are built from.
  const Real u = 100.0, f = 0.10000000149011612;
  bc->SetVector(CAR_BODY_SIZE, Vector(200, 100, 400));
  // With a body of width 200, height 100 and length 400, a roof of x 1, y 500 and z 1000 is
  // clamped to f·200, 200 and 400.
  bc->SetVector(CAR_ROOF_SIZE, Vector(1.0, 500.0, 1000.0));  // x too small, y and z too large
  bc->SetReal(CAR_ROOF_Z, 500.0);
  // The engine goes from (1, 100, 500) to (10, 100, 180): x is raised to 0.1·u and z is cut to 0.9
  // of the length.
  bc->SetVector(CAR_ENGINE_SIZE, Vector(1.0, 100.0, 500.0));
  // The side is cut to 90, which is 0.5·200 − 10. The front is raised from 0 to its floor of 1,
  // and the rear is cut to 190, half the length of 400 less 10.
  bc->SetReal(CAR_CRUMPLE_SIDE, 500.0);
  bc->SetReal(CAR_CRUMPLE_FRONT, 0.0);
  bc->SetReal(CAR_CRUMPLE_REAR, 500.0);
  // Shift Up 4000 above the limit of 3500 becomes 3500, and Shift Down 3300 then becomes 3000 to
  // keep 500 between them.
  bc->SetLong(CAR_MAX_RPM, 3500);
  bc->SetLong(CAR_SHIFT_UP, 4000);
  bc->SetLong(CAR_SHIFT_DOWN, 3300);
  // A gear equal to the one before it is pushed to 0.1 below it.
  bc->SetReal(CAR_GEAR_REVERSE + 2, bc->GetReal(CAR_GEAR_REVERSE + 1));  // second equals first
  bc->SetBool(CAR_ROUTE_WRAP, true);
  bc->SetReal(CAR_GROUND_HEIGHT, 50.0);
  bc->SetReal(CAR_GROUND_GRIP, 0.7);
  // Validation writes the clamped values back to the container and refreshes the cached state,
  // which the checks below read.
  EXPECT_TRUE(car->Message(MSG_DESCRIPTION_VALIDATE, nullptr));

  EXPECT_EQ(bc->GetVector(CAR_ROOF_SIZE), Vector(f * 200, 200, 400));
  EXPECT_EQ(bc->GetReal(CAR_ROOF_Z), 0.0);  // (l - roof z) / 2 = 0
  EXPECT_EQ(bc->GetVector(CAR_ENGINE_SIZE), Vector(0.1 * u, 100, 0.9 * 200));
  EXPECT_EQ(bc->GetReal(CAR_CRUMPLE_SIDE), 90.0);
  EXPECT_EQ(bc->GetReal(CAR_CRUMPLE_FRONT), 1.0);
  EXPECT_EQ(bc->GetReal(CAR_CRUMPLE_REAR), 190.0);
  EXPECT_EQ(bc->GetLong(CAR_SHIFT_UP), 3500);
  EXPECT_EQ(bc->GetLong(CAR_SHIFT_DOWN), 3000);
  EXPECT_DOUBLE_EQ(bc->GetReal(CAR_GEAR_REVERSE + 2), bc->GetReal(CAR_GEAR_REVERSE + 1) - 0.1);
  const CarState& s = Data(car)->State();
  EXPECT_EQ(s.bodySize, Vector(200, 100, 400));
  EXPECT_EQ(s.autopilot.wrapRoute, 1);
  // A ground height of 50 is stored in the state as a plane offset of −0.5, and the grip of 0.7
  // goes to both friction and grip factor.
  EXPECT_EQ(s.defaultGround.planeOffset, -0.5);
  EXPECT_EQ(s.defaultGround.friction, 0.7);
  EXPECT_EQ(s.defaultGround.gripFactor, 0.7);
}

// Any band a user can type: the corrected one is one the run takes (Shift
// Down 0 or more, Shift Up at most the limit, 500 between them where Shift Up
// leaves room), a band that needed nothing is kept as typed, and a
// correction is said.
TEST(ShiftBandCorrection, EveryTypedBandBecomesOneTheRunTakes) {
  // The seed and the case index give a reproducible generator per case. property::Where names both
  // in a failure.
  const std::uint64_t seed = property::Seed(5101);
  for (int i = 0; i < property::Cases(2000); ++i) {
    property::Gen g = property::ForCase(seed, i);
    SCOPED_TRACE(property::Where(seed, i));
    // The limit is one of the edges 0, 400, 500 and 6000, or any value up to 100000.
    const LONG limit = static_cast<LONG>(g.Pick({0LL, 400LL, 500LL, 6000LL, g.Int(0, 100000)}));
    // About three tenths of the rpms are edge values around the 500 gap. The rest are spread from
    // −1000 to 100000, so negative input is covered.
    auto rpm = [&] { return static_cast<LONG>(g.Chance(0.3) ? g.Pick({0LL, 1LL, 499LL, 500LL, 501LL, 100000LL})
                                                              : g.Int(-1000, 100000)); };
    const LONG up = rpm(), down = rpm();
    String note;
    const ShiftBand band = CorrectShiftBand(limit, up, down, note);
    EXPECT_GE(band.down, 0) << up << "/" << down << " at " << limit;
    EXPECT_GE(band.up, 0);
    // std::max with 0 lets a limit of 0 allow only an up of 0.
    EXPECT_LE(band.up, std::max<LONG>(limit, 0));
    // Down must leave 500 below up. Where up is under 500 the bound is 0, so down must be 0.
    EXPECT_LE(band.down, std::max<LONG>(band.up - 500, 0));
    const bool kept = band.up == up && band.down == down;
    // A note is written exactly when either value changed.
    EXPECT_EQ(note.GetLength() == 0, kept);
  }
}

TEST_F(CarMessageTest, ACorrectedShiftBandIsSaidInALine) {
  BaseObject* car = NewCar();
  // The name is set so the console line can be checked for naming this car.
  car->SetName("Blue");
  BaseContainer* bc = car->GetDataInstance();
  bc->SetLong(CAR_MAX_RPM, 6000);
  const struct {
    LONG up, down, wantUp, wantDown;
    bool said;
  } cases[] = {
      {4000, 3000, 4000, 3000, false},  // a band the run takes
      {300, 2000, 300, 0, true},        // below 500: not -200
      {1751, 3000, 1751, 1251, true},
      {7000, 6800, 6000, 5500, true},   // above the limit
      {4000, -5, 4000, 0, true},
      {-100, 0, 0, 0, true},
  };
  for (const auto& c : cases) {
    // The console is cleared per case, so the count below is for this one validation only.
    hostlog::Clear();
    bc->SetLong(CAR_SHIFT_UP, c.up);
    bc->SetLong(CAR_SHIFT_DOWN, c.down);
    car->Message(MSG_DESCRIPTION_VALIDATE, nullptr);
    EXPECT_EQ(bc->GetLong(CAR_SHIFT_UP), c.wantUp) << c.up;
    EXPECT_EQ(bc->GetLong(CAR_SHIFT_DOWN), c.wantDown) << c.up;
    ASSERT_EQ(hostlog::Console().size(), c.said ? 1u : 0u) << c.up;
    if (c.said) {
      EXPECT_NE(hostlog::Console()[0].find("Car 'Blue'"), std::string::npos) << hostlog::Console()[0];
    }
  }
}

TEST_F(CarMessageTest, CrossedBoundsKeepTheLowerOne) {
  // Inside ordered bounds the value is clamped as usual: 5 becomes 3 and 0 becomes 1.
  EXPECT_EQ(ClampLowerWins(5.0, 1.0, 3.0), 3.0);
  EXPECT_EQ(ClampLowerWins(0.0, 1.0, 3.0), 1.0);
  // With the bounds crossed (lower 3, upper 1), every value comes out as the lower bound 3.
  for (Real v : {0.0, 2.0, 4.0, 9.0}) EXPECT_EQ(ClampLowerWins(v, 3.0, 1.0), 3.0);
  // A narrow car: 0.5 w - 10 lies below the lower bound 1.0.
  BaseObject* car = NewCar();
  BaseContainer* bc = car->GetDataInstance();
  // A width of 15 gives an upper bound of 0.5·15 − 10 = −2.5. The lower bound of 1 wins.
  bc->SetVector(CAR_BODY_SIZE, Vector(15, 100, 400));
  bc->SetReal(CAR_CRUMPLE_SIDE, 30.0);
  car->Message(MSG_DESCRIPTION_VALIDATE, nullptr);
  EXPECT_EQ(bc->GetReal(CAR_CRUMPLE_SIDE), 1.0);
}

TEST_F(CarMessageTest, GearClampStopsAtTheLastGear) {
  BaseObject* car = NewCar();
  BaseContainer* bc = car->GetDataInstance();
  // A gear count of 40 is stored, yet the clamp only goes as far as gear 19, per this test's name.
  bc->SetLong(CAR_GEAR_COUNT, 40);
  for (LONG g = 1; g <= 19; ++g) bc->SetReal(CAR_GEAR_REVERSE + g, 5.0);
  bc->SetReal(CAR_GEAR_FINAL, 3.0);
  bc->SetReal(1721, 30.0);
  car->Message(MSG_DESCRIPTION_VALIDATE, nullptr);
  // Each of gears 2 to 19 starts at 5 and is pushed 0.1 below the one before. Gear 19 ends at 5 −
  // 18·0.1 = 3.2.
  EXPECT_NEAR(bc->GetReal(CAR_GEAR_REVERSE + 19), 5.0 - 18 * 0.1, 1e-12);
  EXPECT_EQ(bc->GetReal(CAR_GEAR_FINAL), 3.0);  // the final ratio is no gear
}

TEST_F(CarMessageTest, ClutchWarningOncePerCar) {
  hostlog::Clear();
  BaseObject* car = NewCar();
  BaseContainer* bc = car->GetDataInstance();
  bc->SetReal(CAR_GEAR_REVERSE + 1, 4.0);
  bc->SetReal(CAR_GEAR_FINAL, 3.0);
  bc->SetReal(CAR_CLUTCH, 40.0);
  // Validating twice with the same values shows only the first validation opens a dialog. The
  // warned flag stored on the car holds back the second.
  car->Message(MSG_DESCRIPTION_VALIDATE, nullptr);
  car->Message(MSG_DESCRIPTION_VALIDATE, nullptr);
  EXPECT_EQ(hostlog::Dialogs().size(), 1u);
  EXPECT_TRUE(bc->GetBool(CAR_CLUTCH_WARNED));
}

TEST_F(CarMessageTest, NewCarBuildsItsDefaultRigAtRest) {
  BaseObject* car = CarWithRig();
  const BaseContainer* bc = car->GetDataInstance();
  BaseObject* body = Link(car, RIG_BODY);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->GetRelPos(), bc->GetVector(RIG_REST_BODY));
  // The four base wheels each get a hub placed at its stored rest position.
  for (LONG w = 0; w < 4; ++w) {
    BaseObject* hub = Link(car, RIG_HUB + w);
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(hub->GetRelPos(), bc->GetVector(RIG_REST_HUB + w));
  }
  // The outputs are published (at rest).
  EXPECT_EQ(bc->GetReal(2500), 0.0);
  EXPECT_EQ(bc->GetType(2553), DA_REAL);

  // The message again: the car is not new, it keeps its one rig where the
  // user moved it.
  body->SetRelPos(Vector(3, 4, 5));
  Matrix moved;
  moved.off = Vector(100, 0, 50);
  car->SetMg(moved);
  const LONG objects = CountChildren(car) + CountChildren(body);
  EXPECT_TRUE(car->Message(MSG_MENUPREPARE, nullptr));
  EXPECT_TRUE(car->Message(MSG_MENUPREPARE, doc));
  EXPECT_EQ(Link(car, RIG_BODY), body);
  EXPECT_EQ(CountChildren(car) + CountChildren(Link(car, RIG_BODY)), objects);
  EXPECT_EQ(body->GetRelPos(), Vector(3, 4, 5));
  EXPECT_EQ(car->GetMg().off, Vector(100, 0, 50));

  // Outside a document the document comes with the message; without one nothing is built.
  BaseObject* loose = BaseObject::Alloc(ID_CAR);
  EXPECT_TRUE(loose->Message(MSG_MENUPREPARE, nullptr));
  EXPECT_EQ(loose->GetDown(), nullptr);
  EXPECT_TRUE(loose->Message(MSG_MENUPREPARE, doc));
  EXPECT_NE(loose->GetDown(), nullptr);
  // The loose car is never inserted, so the test frees it.
  BaseObject::Free(loose);
}

TEST_F(CarMessageTest, RebuildPutsTheRigBackToRestAndEmptiesTheSkidMarks) {
  BaseObject* car = CarWithRig();
  BaseContainer* bc = car->GetDataInstance();
  // The wheel count is set so the rebuild resets the four base hubs.
  Data(car)->State().wheelCount = 4;
  Link(car, RIG_BODY)->SetRelPos(Vector(5, 6, 7));
  Link(car, RIG_HUB + 2)->SetRelPos(Vector(1, 1, 1));
  SplineObject* rail = SplineObject::Alloc(3, SPLINETYPE_LINEAR);
  doc->InsertObject(rail, nullptr, nullptr);
  // The spline linked under id 2080 is the one the rebuild must empty, per this test's name.
  bc->SetLink(2080, rail);
  SimLinkMessage msg{SIMLINK_REBUILD, nullptr};
  EXPECT_TRUE(car->Message(MSG_SIMLINK, &msg));
  EXPECT_EQ(Link(car, RIG_BODY)->GetRelPos(), bc->GetVector(RIG_REST_BODY));
  EXPECT_EQ(Link(car, RIG_HUB + 2)->GetRelPos(), bc->GetVector(RIG_REST_HUB + 2));
  EXPECT_EQ(rail->GetPointCount(), 0);

  // A cache message meant for other objects is still answered with true.
  SimLinkMessage free_cache{SIMLINK_FREE_CACHE, nullptr};  // not the car's
  EXPECT_TRUE(car->Message(MSG_SIMLINK, &free_cache));
}

TEST_F(CarMessageTest, RigCommandsWithGoodAndBadAxles) {
  // Indices −1 and 8 lie outside the eight extra axles; 0 and 7 are its ends.
  for (std::int32_t index : {-1, 0, 7, 8}) {
    SCOPED_TRACE(index);
    const bool good = index >= 0 && index < 8;
    BaseObject* car = CarWithRig();
    BaseContainer* bc = car->GetDataInstance();
    // Axles before this one exist so that "add" has its template.
    for (std::int32_t a = 0; a < index && a < 8; ++a) {
      RigCommand add{RIGCOMMAND_ADD_AXLE, a, 0, 0, nullptr, nullptr};
      SimLinkMessage msg{SIMLINK_RIG_COMMAND, &add};
      car->Message(MSG_SIMLINK, &msg);
      // A handled command overwrites kind with 1 as its result. A rejected one leaves kind
      // unchanged, as the check after the next send shows.
      ASSERT_EQ(add.kind, 1);
    }

    RigCommand add{RIGCOMMAND_ADD_AXLE, index, 1, 0, nullptr, nullptr};
    SimLinkMessage msg{SIMLINK_RIG_COMMAND, &add};
    EXPECT_TRUE(car->Message(MSG_SIMLINK, &msg));
    EXPECT_EQ(add.kind, good ? 1 : RIGCOMMAND_ADD_AXLE);
    // Extra axles start after the four base wheels, two wheels each. Index 0 gives wheels 4 and 5,
    // and index 7 gives 18 and 19.
    const LONG w = 4 + 2 * index;
    if (good) {
      EXPECT_NE(bc->GetObjectLink(RIG_HUB + w, doc), nullptr);
      EXPECT_NE(bc->GetObjectLink(RIG_SUSPENSION_BOTTOM + w + 1, doc), nullptr);
      // Laid out from its rear template and its rest pose stored at once: a
      // scene saved before the next layout keeps the wheels where they are.
      BaseObject* hub = bc->GetObjectLink(RIG_HUB + w + 1, doc);
      // The new rear-side hub takes its x from base wheel 3.
      EXPECT_EQ(hub->GetRelPos().x, bc->GetObjectLink(RIG_HUB + 3, doc)->GetRelPos().x);
      EXPECT_EQ(bc->GetVector(RIG_REST_HUB + w + 1), hub->GetRelPos());
    }

    RigCommand type{RIGCOMMAND_SET_AXLE_TYPE, index, 7, 0, nullptr, nullptr};
    msg.payload = &type;
    car->Message(MSG_SIMLINK, &msg);
    if (good) {
      EXPECT_EQ(bc->GetLong(RIG_AXLE_TYPE + 2 + index), 7);
    }
    // Axle types are stored at +2 plus the index, so index 8 would land on +10, which must stay
    // empty.
    EXPECT_EQ(bc->GetType(RIG_AXLE_TYPE + 2 + 8), DA_NIL);  // never past the last axle
    EXPECT_EQ(bc->GetLong(RIG_AXLE_TYPE + 1), 1);           // never over the main rear axle

    // Both results are preset to a sentinel. A bad index must leave them untouched, while a good
    // one replaces both.
    BaseObject* sentinel = NewObject(Onull);
    RigCommand skids{RIGCOMMAND_SKID_MARKS, index, 1, 0, sentinel, sentinel};
    msg.payload = &skids;
    // The undo log size is taken before the send, so exactly two new entries can be counted.
    const size_t undo = doc->UndoLog().size();
    car->Message(MSG_SIMLINK, &msg);
    if (good) {
      ASSERT_NE(skids.result0, sentinel);
      ASSERT_NE(skids.result1, sentinel);
      EXPECT_EQ(skids.result0->GetType(), Osweep);
      // Each mark is put under a holder at the car's origin, and the holder sits directly under
      // the car.
      EXPECT_EQ(skids.result0->GetUp()->GetUp(), car);
      EXPECT_EQ(skids.result0->GetUp()->GetRelPos(), Vector());
      EXPECT_EQ(doc->UndoLog().size(), undo + 2);
    } else {
      EXPECT_EQ(skids.result0, sentinel);
      EXPECT_EQ(skids.result1, sentinel);
    }

    RigCommand springs{RIGCOMMAND_SPRINGS, index, 0, 0, nullptr, nullptr};
    msg.payload = &springs;
    car->Message(MSG_SIMLINK, &msg);
    if (good) {
      ASSERT_NE(springs.result0, nullptr);
      ASSERT_NE(springs.result1, nullptr);
      EXPECT_EQ(springs.result0->GetType(), Ohelix);
      const BaseContainer* hc = springs.result0->GetDataInstance();
      EXPECT_EQ(hc->GetReal(PRIM_HELIX_RADIUS1), bc->GetReal(CAR_SPRING_COIL_RADIUS));
      EXPECT_EQ(hc->GetReal(PRIM_HELIX_HEIGHT), 0.5 * bc->GetReal(CAR_WHEEL_DIAMETER_FRONT));
      EXPECT_EQ(hc->GetReal(PRIM_HELIX_END), 37.69911184307752);
      BaseObject* sweep = springs.result0->GetUp();
      EXPECT_EQ(sweep->GetUp(), bc->GetObjectLink(RIG_SUSPENSION_BOTTOM + w, doc));
      // The sweep holding the helix hangs under the axle's first bottom suspension, raised by
      // 0.375 of the front wheel diameter.
      EXPECT_EQ(sweep->GetRelPos(), Vector(0, 0.375 * bc->GetReal(CAR_WHEEL_DIAMETER_FRONT), 0));
    } else {
      EXPECT_EQ(springs.result0, nullptr);
    }

    RigCommand remove{RIGCOMMAND_REMOVE_AXLE, index, 0, 0, nullptr, nullptr};
    msg.payload = &remove;
    car->Message(MSG_SIMLINK, &msg);
    if (good) {
      EXPECT_EQ(bc->GetObjectLink(RIG_HUB + w, doc), nullptr);
    }
    // Removing an extra axle never takes a base wheel.
    EXPECT_NE(bc->GetObjectLink(RIG_HUB + 3, doc), nullptr);  // the base wheels stay

    // Unknown kinds and null payloads do nothing.
    RigCommand odd{99, 0, 0, 0, nullptr, nullptr};
    msg.payload = &odd;
    EXPECT_TRUE(car->Message(MSG_SIMLINK, &msg));
    EXPECT_EQ(odd.kind, 99);
    msg.payload = nullptr;
    EXPECT_TRUE(car->Message(MSG_SIMLINK, &msg));
  }
}

}  // namespace

namespace {

// The wheel-rig tag's part in removing an axle: the request, then the count
// it keeps (here a middle axle too, as another sender may ask).
void SendRig(BaseObject* car, RigCommand cmd) {
  // cmd is taken by value, so any results written into it are not seen by the caller.
  SimLinkMessage msg{SIMLINK_RIG_COMMAND, &cmd};
  car->Message(MSG_SIMLINK, &msg);
}

}  // namespace

// Any extra axle can go, the first, a middle one or the last: the axles
// behind it close the gap with their objects, rest places, groups and the
// tag's settings, so that the rig still lays out, resets, publishes all its
// wheels and takes a further axle.
TEST_F(CarMessageTest, RemovingAnyExtraAxleLeavesAWholeRig) {
  // Removing the first, the middle and the last of three extra axles covers every place the gap
  // can open.
  for (std::int32_t removed : {0, 1, 2}) {
    SCOPED_TRACE(removed);
    BaseObject* car = CarWithRig();
    BaseContainer* bc = car->GetDataInstance();
    BaseContainer* tag = AddTag(car, ID_ROTELIX, ID_CAR)->GetDataInstance();
    BaseObject* hubs[3][2];
    BaseObject* marks[3];
    for (std::int32_t a = 0; a < 3; ++a) {
      // The first axle is added with 0 and the others with 1. The check on Rear() below shows this
      // value sets the rear flag.
      RigCommand add{RIGCOMMAND_ADD_AXLE, a, a == 0 ? 0 : 1, 0, nullptr, nullptr};
      SimLinkMessage msg{SIMLINK_RIG_COMMAND, &add};
      car->Message(MSG_SIMLINK, &msg);
      ASSERT_EQ(add.kind, 1);
      tag->SetLong(ROTELIX_AXLE_COUNT, a + 1);
      // The tag's switch is on for axles 0 and 1 and off for axle 2. The check below expects each
      // switch to move with its axle.
      tag->SetBool(ROTELIX_AXLE_SWITCH + a, a != 2);
      marks[a] = NewObject(Osweep);
      tag->SetLink(ROTELIX_SKID_LINK + 2 * a + 1, marks[a]);
      for (LONG s = 0; s < 2; ++s) {
        hubs[a][s] = Link(car, RIG_HUB + 4 + 2 * a + s);
        // Each axle gets its own rest z, 100 further back per axle, so the moved rest places can
        // be told apart.
        bc->SetVector(RIG_REST_HUB + 4 + 2 * a + s, Vector(s ? 70 : -70, -40, -200.0 - 100 * a));
      }
    }
    SendRig(car, RigCommand{RIGCOMMAND_REMOVE_AXLE, removed, 0, 0, nullptr, nullptr});
    // The tag's count goes from 3 to 2.
    EXPECT_EQ(tag->GetLong(ROTELIX_AXLE_COUNT), 2);

    const String wheel_name = GeLoadString(10011);
    // The stem is the wheel name less its last two characters. Extra axle a is expected to be
    // named with the number a + 3.
    const String stem = wheel_name.Left(wheel_name.GetLength() - 2);
    // old walks the axles from before the removal and skips the removed one. With removed = 1, the
    // new axle 1 is the old axle 2.
    for (std::int32_t a = 0, old = 0; a < 2; ++a, ++old) {
      if (old == removed) ++old;
      SCOPED_TRACE(a);
      for (LONG s = 0; s < 2; ++s) {
        const LONG w = 4 + 2 * a + s;
        EXPECT_EQ(Link(car, RIG_HUB + w), hubs[old][s]);
        for (LONG base : {RIG_SPINNER, RIG_SUSPENSION_BOTTOM, RIG_SUSPENSION_TOP})
          EXPECT_NE(Link(car, base + w), nullptr) << base;
        EXPECT_EQ(Link(car, RIG_SPINNER + w)->GetUp(), hubs[old][s]);
        EXPECT_EQ(bc->GetVector(RIG_REST_HUB + w).z, -200.0 - 100 * old);
        // Named for the place it now has.
        EXPECT_EQ(hubs[old][s]->GetName().Left(stem.GetLength() + 1), stem + LongToString(a + 3));
      }
      EXPECT_EQ(RigAxleWord(*bc, 2 + a).Rear(), old != 0);
      EXPECT_EQ(tag->GetBool(ROTELIX_AXLE_SWITCH + a), old != 2);
      EXPECT_EQ(tag->GetObjectLink(ROTELIX_SKID_LINK + 2 * a + 1, doc), marks[old]);
    }
    // The last slots, starting at wheel 8, must be empty after the move.
    for (LONG base : {RIG_HUB, RIG_SPINNER, RIG_SUSPENSION_BOTTOM, RIG_SUSPENSION_TOP})
      EXPECT_EQ(Link(car, base + 8), nullptr) << base;

    // Laid out, reset and published over all its wheels.
    PlaceExtraAxles(doc, car, Data(car)->State());
    EXPECT_EQ(Data(car)->State().wheelCount, 8);
    EXPECT_EQ(RigWheelCount(car), 8);
    // One hub that shifted down is moved away, so the reset must also put moved axles back.
    hubs[removed == 2 ? 1 : 2][0]->SetRelPos(Vector(1, 2, 3));
    EXPECT_TRUE(ResetRigPose(doc, car));
    for (LONG w = 4; w < 8; ++w) EXPECT_EQ(Link(car, RIG_HUB + w)->GetRelPos(), bc->GetVector(RIG_REST_HUB + w)) << w;
    CarState& state = Data(car)->State();
    for (LONG w = 0; w < 8; ++w) {
      // Each hub gets a distinct z of 10 per wheel, so placing from the state can be checked wheel
      // by wheel.
      state.wheelHubMatrices[w] = Matrix(Vector(0, 0, 10.0 * w), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1));
      state.wheelSteerFreeMatrices[w] = state.wheelHubMatrices[w];
    }
    ASSERT_TRUE(PlaceRigFromState(doc, car, state));
    for (LONG w = 0; w < 8; ++w) EXPECT_EQ(Link(car, RIG_HUB + w)->GetMg().off, Vector(0, 0, 10.0 * w)) << w;
    // And drawn whole: two rims about every wheel's spinner, in wheel order.
    BaseDraw bd(640, 480);
    BaseDrawHelp bh(&bd, doc, car);
    EXPECT_EQ(Data(car)->Draw(car, DRAWPASS_OBJECT, &bd, &bh), DRAWRESULT_OK);
    std::vector<Vector> rims;
    for (const DrawCall& c : bd.Calls())
      if (c.kind == DrawCall::kCircle) rims.push_back(c.matrix.off);
    // Eight wheels with two rims each make 16 circles.
    ASSERT_EQ(rims.size(), 16u);
    for (LONG w = 0; w < 8; ++w) {
      SCOPED_TRACE(w);
      // Circles come in wheel order, so the midpoint of each pair must sit on that wheel's
      // spinner.
      ExpectNear((rims[2 * w] + rims[2 * w + 1]) * 0.5, Link(car, RIG_SPINNER + w)->GetMg().off);
    }

    // A further axle comes after the last one.
    RigCommand add{RIGCOMMAND_ADD_AXLE, 2, 1, 0, nullptr, nullptr};
    SimLinkMessage msg{SIMLINK_RIG_COMMAND, &add};
    car->Message(MSG_SIMLINK, &msg);
    EXPECT_EQ(add.kind, 1);
    // The new axle's first hub is placed right after wheel 7's hub among its siblings.
    EXPECT_EQ(Link(car, RIG_HUB + 7)->GetNext(), Link(car, RIG_HUB + 8));
  }
}
