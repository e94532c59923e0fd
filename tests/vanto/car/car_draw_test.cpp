// The car's viewport drawing: handles and guides, rig overlays, run overlays
// and the dashboard panel.
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "draw_fixture.h"
#include "scene_build/draw_prims.h"
#include "host_services.h"
#include "scene/markers.h"

namespace {

using Pixel = std::pair<LONG, LONG>;

// Fixture helpers that turn a recorded BaseDraw into sets of pixels and lists of bar-line
// positions. Tests use them to compare what the car drew against text rendered separately and
// against expected bar extents.
class CarDrawingTest : public CarDrawTest {
 protected:
  // Panel of car 0 in a 640 x 480 view.
  static constexpr Real kX = 10, kY = 479 - 94;

  // Keeps the 2D points of one colour inside the half-open box [x0, x1) by [y0, y1), truncated to
  // whole pixels. Because the result is a set, drawing order and repeated points drop out, so only
  // the shape is compared.
  static std::set<Pixel> PointsIn(const BaseDraw& bd, const Vector& colour, Real x0, Real y0, Real x1, Real y1) {
    std::set<Pixel> out;
    for (const DrawCall& c : Of(bd, DrawCall::kPoint2D, colour)) {
      const Vector& p = c.points[0];
      if (p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1)
        out.insert({static_cast<LONG>(p.x), static_cast<LONG>(p.y)});
    }
    return out;
  }
  // Renders the text into a throwaway BaseDraw with the same DrawBitmapText call and keeps every
  // 2D point whatever its colour. This gives the reference pixel pattern for one row.
  static std::set<Pixel> TextPixels(const String& text, Real x, Real y) {
    BaseDraw scratch;
    Vector at(x, y, 0);
    DrawBitmapText(text, at, &scratch);
    std::set<Pixel> out;
    for (const DrawCall& c : scratch.Calls())
      if (c.kind == DrawCall::kPoint2D) out.insert({static_cast<LONG>(c.points[0].x), static_cast<LONG>(c.points[0].y)});
    return out;
  }
  // The row of text at (x, y) in that colour reads exactly text.
  static void ExpectRow(const BaseDraw& bd, const String& text, Real x, Real y, const Vector& colour) {
    // The box runs 8 pixels down and out to x 640, the view's width. Any stray pixel of that
    // colour to the right of the text on that row therefore fails the comparison as well.
    EXPECT_EQ(PointsIn(bd, colour, x, y, 640, y + 8), TextPixels(text, x, y)) << "\"" << text << "\"";
  }
  // x of every bar line drawn on that row, in drawing order.
  static std::vector<Real> BarLines(const BaseDraw& bd, Real row) {
    std::vector<Real> xs;
    // Lines starting on other rows are skipped, so bars whose rows lie 12 apart never mix.
    for (const DrawCall& c : Of(bd, DrawCall::kLine2D))
      if (c.points[0].y == row) {
        // Each bar line must be vertical and 9 pixels tall from its row; anything else fails here
        // rather than being counted.
        EXPECT_EQ(c.points[0].x, c.points[1].x);
        EXPECT_EQ(c.points[1].y, row + 9);
        xs.push_back(c.points[0].x);
      }
    return xs;
  }
  // Raises all three channels by d, e.g. a boost of 0.3 adds 0.3 to each. This matches how a bar's
  // colour is brightened when something other than the route drives it.
  static Vector Plus(const Vector& c, Real d) { return c + Vector(d, d, d); }
};

TEST_F(CarDrawingTest, SetUpTimeShowsHandlesRunTimeShowsTheRun) {
  bc->SetBool(CAR_DRAW_SECTOR, true);
  bc->SetReal(CAR_GAP_DISTANCE, 500);
  // At time 0 the handles and rig guides are drawn. No 2D dashboard points or lines appear, as the
  // last check of this block requires.
  At(0.0);
  BaseDraw handles = Draw(DRAWPASS_HANDLES);
  EXPECT_EQ(handles.CountCalls(DrawCall::kHandle), 15);
  BaseDraw object = Draw(DRAWPASS_OBJECT);
  EXPECT_EQ(Of(object, DrawCall::kLine, kSuspensionCyan).size(), 4u);  // two axles, both sides
  EXPECT_EQ(Of(object, DrawCall::kLine, kCrumpleGreen).size(), 2u);    // the first axle's caster
  EXPECT_EQ(object.CountCalls(DrawCall::kPoint2D) + object.CountCalls(DrawCall::kLine2D), 0);
  // Eight circles means two rims for each of the four wheels; they are drawn at both times.
  EXPECT_EQ(Of(object, DrawCall::kCircle).size(), 8u);

  // At time 1 the handles and the cyan and green guides vanish while the dashboard's 2D points
  // appear.
  At(1.0);
  EXPECT_EQ(Draw(DRAWPASS_HANDLES).Calls().size(), 0u);
  object = Draw(DRAWPASS_OBJECT);
  EXPECT_EQ(Of(object, DrawCall::kLine, kSuspensionCyan).size(), 0u);
  EXPECT_EQ(Of(object, DrawCall::kLine, kCrumpleGreen).size(), 0u);
  EXPECT_GT(object.CountCalls(DrawCall::kPoint2D), 0);
  EXPECT_EQ(Of(object, DrawCall::kCircle).size(), 8u);

  // Passes other than the object and handle pass draw nothing.
  EXPECT_EQ(Draw(DRAWPASS_BOX).Calls().size(), 0u);
  EXPECT_EQ(Draw(DRAWPASS_HIGHLIGHTS).Calls().size(), 0u);
}

TEST_F(CarDrawingTest, HiddenCarOrParentDrawsNothing) {
  for (int hide_parent = 0; hide_parent < 2; ++hide_parent) {
    BaseObject* group = NewObject(Onull);
    // The second pass puts the car under a null group and switches the group off while the car
    // stays on. The parent's editor mode alone must then hide everything.
    if (hide_parent) {
      car->Remove();
      doc->InsertObject(car, group, nullptr);
      group->SetEditorMode(MODE_OFF);
      car->SetEditorMode(MODE_ON);
    } else {
      car->SetEditorMode(MODE_OFF);
    }
    // Both set-up time and run time are checked for each way of hiding.
    for (Real t : {0.0, 1.0}) {
      At(t);
      EXPECT_EQ(Draw(DRAWPASS_OBJECT).Calls().size(), 0u) << hide_parent << " " << t;
      EXPECT_EQ(Draw(DRAWPASS_HANDLES).Calls().size(), 0u) << hide_parent << " " << t;
    }
  }
}

TEST_F(CarDrawingTest, NoBodyLinkNoRigOverlaysButTheDashboardStays) {
  bc->SetLink(RIG_BODY, nullptr);
  At(0.0);
  // Without the body link the set-up pass draws neither handles nor 3D lines. The run-time
  // dashboard still draws its 2D points.
  EXPECT_EQ(Draw(DRAWPASS_HANDLES).Calls().size(), 0u);
  EXPECT_EQ(Draw(DRAWPASS_OBJECT).CountCalls(DrawCall::kLine), 0);
  At(1.0);
  BaseDraw bd = Draw(DRAWPASS_OBJECT);
  EXPECT_EQ(bd.CountCalls(DrawCall::kLine), 0);
  EXPECT_GT(bd.CountCalls(DrawCall::kPoint2D), 0);
}

TEST(CarDashboardPanel, OriginInTheFrame) {
  // The expected origins step 180 pixels across from left + 10 and sit 94 above the bottom. A
  // panel fits while its x stays at most right - 180. For example, index 4 in the offset frame
  // gives 20 + 10 + 4 * 180 = 750 and 489 - 94 = 395.
  const struct {
    LONG left, top, right, bottom, index;
    Bool shown;
    LONG x, y;
  } cases[] = {
      {0, 0, 639, 479, 0, true, 10, 385},
      {0, 0, 639, 479, 2, true, 370, 385},
      {0, 0, 639, 479, 3, true, 10, 291},     // 550 > 459: second row
      {0, 0, 999, 479, 5, true, 10, 291},     // 910 > 819: second row from its start
      {20, 10, 1019, 489, 4, true, 750, 395},
      {0, 0, 999, 479, 11, false, 0, 0},      // past the second row's end
      {0, 0, 179, 479, 0, false, 0, 0},       // narrower than a panel
      {0, 0, 639, 479, -1, false, 0, 0},      // no slot
      {0, 0, 639, 150, 3, false, 0, 0},       // the second row would start above the top
  };
  for (const auto& c : cases) {
    // Outputs start at -1 so a true result that left them unwritten would not pass. When the panel
    // is not shown they are not checked.
    LONG x = -1, y = -1;
    EXPECT_EQ(DashboardPanelOrigin(c.left, c.top, c.right, c.bottom, c.index, x, y), c.shown) << c.index;
    if (c.shown) {
      EXPECT_EQ(x, c.x) << c.index;
      EXPECT_EQ(y, c.y) << c.index;
    }
  }
}

TEST_F(CarDrawingTest, BarsGrowWithTheirValues) {
  const Real nan = std::numeric_limits<Real>::quiet_NaN();
  const struct {
    Real throttle, brake, steer;
    LONG throttle_lines, brake_lines, steer_lines;
    Real steer_last;  // x of the last steering line
  } cases[] = {
      {0.0, 0.0, 0.0, 1, 1, 1, kX + 110},
      {1.0, 0.5, -0.5, 101, 51, 26, kX + 85},
      {0.25, 1.0, 0.5, 26, 101, 26, kX + 135},
      {0.009, 0.0, 1.0, 1, 1, 51, kX + 160},
      // Stored outputs out of range (or not numbers) are held to the range.
      {1e9, -3.0, -7.0, 101, 1, 51, kX + 60},
      {nan, nan, nan, 1, 1, 1, kX + 110},
  };
  // Bars are read at run time, since the dashboard is drawn only then.
  At(1.0);
  for (const auto& c : cases) {
    // Each case overwrites all three stored outputs, so nothing carries over from the previous
    // case.
    bc->SetReal(2504, c.throttle);
    bc->SetReal(2505, c.brake);
    bc->SetReal(2507, c.steer);
    BaseDraw bd = Draw(DRAWPASS_OBJECT);
    const std::vector<Real> t = BarLines(bd, kY + 48), b = BarLines(bd, kY + 60), s = BarLines(bd, kY + 72);
    // One line per pixel: throttle and brake give 1 + value * 100 truncated, so 0.25 gives 26,
    // 0.009 gives 1 and 1e9 is held at 101. Steering gives 1 + |value| * 50, so -0.5 gives 26 and
    // -7 is held at 51. A NaN leaves the single resting line.
    ASSERT_EQ(static_cast<LONG>(t.size()), c.throttle_lines) << c.throttle;
    ASSERT_EQ(static_cast<LONG>(b.size()), c.brake_lines) << c.brake;
    ASSERT_EQ(static_cast<LONG>(s.size()), c.steer_lines) << c.steer;
    EXPECT_EQ(t.front(), kX + 160);
    // Throttle grows leftwards from kX + 160, one pixel per line.
    EXPECT_EQ(t.back(), kX + 160 - (c.throttle_lines - 1));
    EXPECT_EQ(b.front(), kX + 160);
    // Steering starts at kX + 110 and runs right for positive values and left for negative ones. A
    // value of -0.5 ends at kX + 85, 1.0 at kX + 160 and -7 (held to -1) at kX + 60.
    EXPECT_EQ(s.front(), kX + 110);
    EXPECT_EQ(s.back(), c.steer_last);
  }
}

TEST_F(CarDrawingTest, RowsShowSpeedRpmAndGear) {
  const struct {
    LONG gear;
    const char* shown;
  } cases[] = {{0, "    N"}, {-1, "    R"}, {-3, "    R"}, {4, "    4"}, {12, "   12"}};
  At(1.0);
  // 87.9 is expected as "   87", so speed is cut to whole units rather than rounded. Each value is
  // right-aligned in five characters after its caption.
  bc->SetReal(2500, 87.9);
  bc->SetLong(2502, 4250);
  for (const auto& c : cases) {
    // A gear of zero shows N and any negative gear shows R. Positive gears are right-aligned like
    // the other values.
    bc->SetLong(2503, c.gear);
    BaseDraw bd = Draw(DRAWPASS_OBJECT);
    const Vector white(1, 1, 1);
    ExpectRow(bd, Data(car)->Labels().row[0] + "   87", kX, kY + 12, white);
    ExpectRow(bd, Data(car)->Labels().row[1] + " 4250", kX, kY + 24, white);
    ExpectRow(bd, Data(car)->Labels().row[2] + c.shown, kX, kY + 36, white);
  }
}

TEST_F(CarDrawingTest, TitleIsTheNameInCapitalsCutTo27) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"Red car 2", "RED CAR 2"},
      {"a very long car name for the dashboard panel", "A VERY LONG CAR NAME FOR TH"},
  };
  At(1.0);
  for (const auto& c : cases) {
    car->SetName(c.name);
    BaseDraw bd = Draw(DRAWPASS_OBJECT);
    // The title sits on the panel's top row, at its origin, in black. The long name is expected
    // cut to 27 characters after being capitalised.
    ExpectRow(bd, c.shown, kX, kY, Vector(0, 0, 0));
  }
}

TEST_F(CarDrawingTest, BarLabelsShowWhoDrives) {
  const struct {
    const char* what;
    LONG direct;
    int32 slot, mode;
    Real end;
    const char* labels[3];
    Real boost[3];
  } cases[] = {
      {"route", 0, kSlotPedal, -1, 0.0, {"R7", "R7", "R7"}, {0, 0, 0}},
      {"direct throttle", 2, kSlotPedal, -1, 0.0, {"DC", "R7", "R7"}, {0.3, 0, 0}},
      {"direct brake and steering", 4 | 1, kSlotPedal, -1, 0.0, {"R7", "DC", "DC"}, {0, 0.3, 0.3}},
      {"direct brake by its second bit", 8, kSlotPedal, -1, 0.0, {"R7", "DC", "R7"}, {0, 0.3, 0}},
      {"brake curve", 0, kSlotPedal, kCommandBrakeCurve, 5.0, {"R7", "M1", "R7"}, {0, 0.15, 0}},
      {"reverse curve", 0, kSlotPedal, kCommandReverseCurve, 5.0, {"M1", "R7", "R7"}, {0.15, 0, 0}},
      {"aiming the pedals", 0, kSlotPedal, kCommandAimForward, 5.0, {"M1", "M1", "R7"}, {0.15, 0.15, 0}},
      {"steering curve", 0, kSlotSteer, kCommandSteerCurve, 5.0, {"R7", "R7", "M1"}, {0, 0, 0.15}},
      {"direct input wins", 2, kSlotPedal, kCommandThrottleCurve, 5.0, {"DC", "R7", "R7"}, {0.3, 0, 0}},
      {"window over", 0, kSlotPedal, kCommandThrottleCurve, -1.0, {"R7", "R7", "R7"}, {0, 0, 0}},
      // An idle slot with an end time left from an earlier run drives nothing.
      {"idle slot", 0, kSlotPedal, kCommandIdle, 5.0, {"R7", "R7", "R7"}, {0, 0, 0}},
  };
  // Base colours of the throttle, brake and steering bars, in row order.
  const Vector base[3] = {kThrottleBar, kBrakeBar, kSteerBar};
  At(1.0);
  s->autopilot.routeLabel = "R7";
  s->commands.markerLabel = "M1";
  // The direct word in the cases is expected to act bitwise: 2 takes throttle, 1 steering, 4 or 8
  // brake. Whenever its bit is set for a bar, direct input is expected to win over any slot.
  for (const auto& c : cases) {
    bc->SetLong(9900, c.direct);
    // Every slot is reset first so a mode or end time from the previous case cannot light a bar.
    for (CommandSlot& slot : s->commands.slots) slot = CommandSlot();
    s->commands.slots[c.slot].mode = c.mode;
    // An end of 5.0 lies after the current time 1.0, so the slot's window is still open; -1.0 has
    // already passed.
    s->commands.slots[c.slot].curveEnd = c.end;
    BaseDraw bd = Draw(DRAWPASS_OBJECT);
    for (int b = 0; b < 3; ++b) {
      const Real row = kY + 48 + 12 * b;
      // The row's caption shares the band with the bar's label.
      std::set<Pixel> expected = TextPixels(Data(car)->Labels().row[3 + b], kX, row);
      for (const Pixel& p : TextPixels(c.labels[b], kX + 60, row)) expected.insert(p);
      // White pixels on the row must be exactly the caption plus the driver's label 60 pixels to
      // the right. A wrong, missing or extra label therefore fails.
      EXPECT_EQ(PointsIn(bd, Vector(1, 1, 1), kX, row, 640, row + 8), expected) << c.what << " bar " << b;
      size_t coloured = 0;
      // The bar's single line must be its base colour raised on every channel by the case's boost.
      // That is 0.3 for direct input, 0.15 for a marker command and nothing when the route drives.
      for (const DrawCall& line : Of(bd, DrawCall::kLine2D, Plus(base[b], c.boost[b])))
        if (line.points[0].y == row) ++coloured;
      EXPECT_EQ(coloured, 1u) << c.what << " bar " << b;  // one line at rest
    }
  }
}

TEST_F(CarDrawingTest, SlipIndicatorsLightWhileTheyAct) {
  const struct {
    LONG cut;
    int32 on;
    const char* white;
    bool dark;
  } cases[] = {{1, 0, "   TC", false}, {1, 1, "   TC", false}, {0, 1, "", true}, {0, 0, "", false}};
  At(1.0);
  // The black checks start at kX + 132, to the right of the caption, so only the indicator text is
  // compared in black.
  const Real tc_x = kX + 22 * 6;
  for (const auto& c : cases) {
    // Both stored words and both live control flags move together, so TC and ABS are expected to
    // behave alike.
    bc->SetLong(2508, c.cut);
    bc->SetLong(2509, c.cut);
    s->dynamics.tractionControl = c.on;
    s->dynamics.brakeSlipControl = c.on;
    BaseDraw bd = Draw(DRAWPASS_OBJECT);
    ExpectRow(bd, Data(car)->Labels().row[3] + c.white, kX, kY + 48, Vector(1, 1, 1));
    ExpectRow(bd, Data(car)->Labels().row[4] + (c.cut ? "  ABS" : ""), kX, kY + 60, Vector(1, 1, 1));
    // With the word set, the indicator is always white, whether or not the control acts. With it
    // clear, the indicator is black while the control acts and absent otherwise, never both at
    // once.
    EXPECT_EQ(PointsIn(bd, Vector(0, 0, 0), tc_x, kY + 48, 640, kY + 56),
              c.dark ? TextPixels("   TC", tc_x, kY + 48) : std::set<Pixel>());
    EXPECT_EQ(PointsIn(bd, Vector(0, 0, 0), tc_x, kY + 60, 640, kY + 68),
              c.dark ? TextPixels("  ABS", tc_x, kY + 60) : std::set<Pixel>());
  }
}

TEST_F(CarDrawingTest, SixWheelsAddAHandleWithItsGuide) {
  s->wheelCount = 6;
  // The rest hub of wheel 5 sits at y 33, yet its handle is expected at y 0. The extra axle's
  // handle lies on the ground at the hub's x and z.
  bc->SetVector(RIG_REST_HUB + 5, Vector(80, 33, -300));
  At(0.0);
  BaseDraw bd = Draw(DRAWPASS_HANDLES);
  const std::vector<DrawCall> handles = Of(bd, DrawCall::kHandle);
  ASSERT_EQ(handles.size(), 16u);
  for (size_t i = 0; i < handles.size(); ++i) {
    // The first seven handles are orange and the rest yellow, all middle size. The new handle
    // comes last, at index 15.
    EXPECT_EQ(handles[i].color, i < 7 ? kHandleOrange : kHandleYellow) << i;
    EXPECT_EQ(handles[i].size, DRAWHANDLE_MIDDLE);
  }
  ExpectNear(handles[15].points[0], Vector(80, 0, -300), "extra axle handle");
  bool guide = false;
  // A yellow guide must run from that handle straight to z 0 at the same x and y.
  for (const DrawCall& c : Of(bd, DrawCall::kLine, kHandleYellow))
    guide = guide || (c.points[0] == Vector(80, 0, -300) && c.points[1] == Vector(80, 0, 0));
  EXPECT_TRUE(guide);
}

TEST_F(CarDrawingTest, HighlightedHandleIsRedrawnWhite) {
  At(0.0);
  BaseDraw bd;
  bd.SetHighlightHandle(kHandleRoofFront);
  // The highlighted handle is drawn again in white after the normal fifteen, so it lands on top
  // and the count becomes 16.
  DrawInto(bd, DRAWPASS_HANDLES);
  const std::vector<DrawCall> handles = Of(bd, DrawCall::kHandle);
  ASSERT_EQ(handles.size(), 16u);
  EXPECT_EQ(handles.back().color, Vector(1, 1, 1));
  ExpectNear(handles.back().points[0], Vector(0, 130, 34), "roof front edge");

  BaseDraw beyond;
  // A highlight index past the last handle adds no extra draw, leaving 15.
  beyond.SetHighlightHandle(40);
  DrawInto(beyond, DRAWPASS_HANDLES);
  EXPECT_EQ(beyond.CountCalls(DrawCall::kHandle), 15);
}

TEST_F(CarDrawingTest, BodyBoxColourTellsTheCarsState) {
  const struct {
    Real t;
    bool marker, crashed;
    Vector colour;
  } cases[] = {
      {0.0, false, false, Vector(1, 1, 1)}, {1.0, true, false, kHandleYellow}, {0.0, true, false, Vector(1, 1, 1)},
      {1.0, true, true, kAlertRed},         {0.0, false, true, kAlertRed},
  };
  BaseObject* marker = NewObject(Onull);
  for (const auto& c : cases) {
    At(c.t);
    // At set-up time the box stays white even with a marker. At run time a marker turns it yellow,
    // and a crash turns it red at either time.
    s->commands.lastMarker = c.marker ? marker : nullptr;
    s->dynamics.crashFlag = c.crashed;
    BaseDraw bd = Draw(DRAWPASS_OBJECT);
    const std::vector<DrawCall> lines = Of(bd, DrawCall::kLine);
    ASSERT_GE(lines.size(), 24u);
    // The box, then the three cabin outlines, all in the box's colour.
    for (size_t k = 0; k < 24; ++k) EXPECT_EQ(lines[k].color, c.colour) << k;
  }
  // Cleared so the car's state does not keep the test's marker after the loop.
  s->commands.lastMarker = nullptr;
}

TEST_F(CarDrawingTest, CrumpleBoxOnlyWithTheTag) {
  At(1.0);
  // Without the crumple tag no green box appears, whatever the crumple sizes.
  EXPECT_EQ(Of(Draw(DRAWPASS_OBJECT), DrawCall::kLine, kCrumpleGreen).size(), 0u);
  s->flags = CARFLAG_CRUMPLE_TAG;
  bc->SetReal(CAR_CRUMPLE_FRONT, 60);
  bc->SetReal(CAR_CRUMPLE_REAR, 40);
  bc->SetReal(CAR_CRUMPLE_SIDE, 30);
  BaseDraw bd = Draw(DRAWPASS_OBJECT);
  const std::vector<DrawCall> box = Of(bd, DrawCall::kLine, kCrumpleGreen);
  // Front 60 trims the body's front end from z 225 to 165 and rear 40 trims -225 to -185, so the
  // centre lands at z -10. Side 30 trims each side of the 180 width, leaving x at ±60.
  ASSERT_EQ(box.size(), 12u);
  // Width 180 - 60, length 450 - 100, shifted 10 towards the rear.
  const Matrix M = Linked(RIG_BODY)->GetMg();
  Vector lo(1e9, 1e9, 1e9), hi(-1e9, -1e9, -1e9);
  for (const DrawCall& c : box)
    for (const Vector& p : c.points) {
      // Points are taken back into body space through the inverse of its global matrix. This keeps
      // the check independent of where the body sits.
      const Vector q = Invert(M) * p;
      lo = Vector(std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z));
      hi = Vector(std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z));
    }
  ExpectNear(lo, Vector(-60, -40, -185), "low corner", 1e-6);
  ExpectNear(hi, Vector(60, 40, 165), "high corner", 1e-6);
}

TEST_F(CarDrawingTest, CollisionOutlineWhileRunning) {
  s->flags = CARFLAG_CRUMPLE_TAG;
  CollisionOutline& o = s->collisionOutline;
  o.deformPoints = static_cast<Vec3*>(GeAlloc(8 * sizeof(Vec3)));
  ASSERT_NE(o.deformPoints, nullptr);
  o.deformPointCount = 4;
  const Vector square[4] = {Vector(-90, 0, 225), Vector(90, 0, 225), Vector(90, 0, -225), Vector(-90, 0, -225)};
  // The same square fills both halves of the eight-point buffer, stored through VectorToHostOrder;
  // only the first four are counted.
  for (int i = 0; i < 4; ++i) o.deformPoints[i] = o.deformPoints[i + 4] = VectorToHostOrder(square[i]);
  const Matrix M = Linked(RIG_BODY)->GetMg();
  const struct {
    Real impact, green;
  } cases[] = {{0.0, 1.0}, {0.25, 0.75}, {3.0, 0.0}, {-2.0, 1.0}};
  At(1.0);
  for (const auto& c : cases) {
    s->impactValue = c.impact;
    BaseDraw bd = Draw(DRAWPASS_OBJECT);
    const Vector pen(228.0 / 255.0, c.green, 45.0 / 255.0);
    const std::vector<DrawCall> lines = Of(bd, DrawCall::kLine, pen), handles = Of(bd, DrawCall::kHandle, pen);
    ASSERT_EQ(lines.size(), 4u) << c.impact;
    ASSERT_EQ(handles.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      // Line i ends at point i + 1 and the last returns to point 0, so the four lines close the
      // square. Each point is mapped into the scene by the body's matrix.
      ExpectNear(lines[i].points[1], M * square[(i + 1) % 4], "outline");
      EXPECT_EQ(handles[i].size, DRAWHANDLE_SMALL);
    }
  }
  // Switching the outline option off removes the outline's handles at run time.
  bc->SetBool(CAR_DRAW_OUTLINE, false);
  EXPECT_EQ(Draw(DRAWPASS_OBJECT).CountCalls(DrawCall::kHandle), 0);
  // At set-up time no outline is drawn even with the option on.
  At(0.0);
  bc->SetBool(CAR_DRAW_OUTLINE, true);
  EXPECT_EQ(Draw(DRAWPASS_OBJECT).CountCalls(DrawCall::kHandle), 0);
}

TEST_F(CarDrawingTest, WheelsUseTheirAxlesSize) {
  s->wheelCount = 6;
  for (LONG w = 4; w < 6; ++w) bc->SetLink(RIG_SPINNER + w, NewObject(Onull));
  // The extra axle's group picks its size; whether it steers does not matter.
  for (const LONG word : {0, 1, 256, 257}) {
    SCOPED_TRACE(word);
    // Only the word's lowest bit picks the rear size for the extra axle. Words 1 and 257 give 35,
    // while 0 and 256 give 32.
    bc->SetLong(RIG_AXLE_TYPE + 2, word);
    At(1.0);
    const std::vector<DrawCall> circles = Of(Draw(DRAWPASS_OBJECT), DrawCall::kCircle);
    ASSERT_EQ(circles.size(), 12u);
    for (size_t k = 0; k < circles.size(); ++k) {
      const LONG wheel = static_cast<LONG>(k / 2);
      // Circles come two per wheel and wheels two per axle. Axle 1 is the rear, and axle 2 follows
      // the word's lowest bit.
      const bool rear = wheel / 2 == 1 || (wheel / 2 == 2 && (word & 1));
      const Real r = rear ? 35.0 : 32.0;
      // A circle's matrix carries its radius as the length of its first two axes.
      EXPECT_NEAR(circles[k].matrix.v1.GetLength(), r, 1e-9) << wheel;
      EXPECT_NEAR(circles[k].matrix.v2.GetLength(), r, 1e-9) << wheel;
      EXPECT_EQ(circles[k].color, wheel < 4 ? kWheelBlue : kExtraWheelBlue) << wheel;
    }
  }
}

// A wheel whose spinner link is empty is left out; the wheels after it are
// still drawn, each around its own spinner.
TEST_F(CarDrawingTest, AWheelWithoutItsSpinnerIsLeftOut) {
  At(1.0);
  // Spinners sit 100 apart on x with no rotation, so each rim's centre can be predicted directly.
  for (LONG w = 0; w < 4; ++w) Linked(RIG_SPINNER + w)->SetMg(Matrix(Vector(100.0 * w, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)));
  bc->RemoveData(RIG_SPINNER + 1);
  const std::vector<DrawCall> circles = Of(Draw(DRAWPASS_OBJECT), DrawCall::kCircle);
  ASSERT_EQ(circles.size(), 6u);
  const LONG drawn[] = {0, 2, 3};
  for (size_t k = 0; k < circles.size(); ++k) {
    const LONG w = drawn[k / 2];
    // Wheels 0 and 1 are 28 wide and the rest 30, so wheel 2's rims sit at 200 + 15 and then 200 -
    // 15.
    const Real half_width = (w < 2 ? 28.0 : 30.0) / 2;
    // The two rims stand half a width either side of the spinner.
    ExpectNear(circles[k].matrix.off, Vector(100.0 * w + (k % 2 ? -half_width : half_width), 0, 0), "rim");
  }
}

// The caster line of the first axle leans back by the caster angle; an
// extra axle's leans in proportion to its distance from the second axle,
// the first and second axles giving the scale. Without either of them, or
// with both at one place, the extra axles draw none.
TEST_F(CarDrawingTest, CasterLinesScaleByTheFirstTwoAxles) {
  s->wheelCount = 6;
  // With 100 units per metre, the half-metre caster line is 50 units long.
  s->settings.unitsPerMetre = 100.0;
  bc->SetReal(CAR_CASTER, 0.3);
  for (LONG w = 4; w < 6; ++w) bc->SetLink(RIG_HUB + w, NewObject(Onull));
  // Moves a hub to the given z with even wheels at x -80 and odd wheels at +80, y 30, unrotated.
  auto place = [&](LONG w, Real z) { Linked(RIG_HUB + w)->SetMg(Matrix(Vector(w & 1 ? 80 : -80, 30, z), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1))); };
  place(0, 140);
  place(2, -130);
  place(4, -265);
  At(0.0);
  auto caster = [&] { return Of(Draw(DRAWPASS_OBJECT), DrawCall::kLine, kCrumpleGreen); };
  auto lean = [](const DrawCall& c) {
    const Vector d = c.points[1] - c.points[0];
    // Lean is measured from vertical and is positive when the line's top heads towards -z.
    return std::atan2(-d.z, d.y);
  };
  std::vector<DrawCall> lines = caster();
  ASSERT_EQ(lines.size(), 4u);
  ExpectNear(lines[0].points[0], Vector(-80, 30, 140), "first axle");
  EXPECT_NEAR(lean(lines[0]), 0.3, 1e-12);
  EXPECT_NEAR((lines[0].points[1] - lines[0].points[0]).GetLength(), 50.0, 1e-9);  // half a metre
  ExpectNear(lines[2].points[0], Vector(-80, 30, -265), "extra axle");
  // (-265 + 130) / (140 + 130) = -135 / 270 = -0.5, and scaled by the caster of 0.3 that gives
  // -0.15.
  EXPECT_NEAR(lean(lines[2]), 0.3 * (-265.0 + 130.0) / (140.0 + 130.0), 1e-12);  // -0.15: leaning forward

  bc->RemoveData(RIG_HUB + 2);  // no second axle: no scale
  lines = caster();
  ASSERT_EQ(lines.size(), 2u);
  ExpectNear(lines[0].points[0], Vector(-80, 30, 140), "first axle alone");
  // The first axle's hub is removed and the second is restored at its old place.
  bc->RemoveData(RIG_HUB);
  bc->SetLink(RIG_HUB + 2, NewObject(Onull));
  place(2, -130);
  EXPECT_EQ(caster().size(), 0u);  // no first axle: nothing to lean from or to scale by
  bc->SetLink(RIG_HUB, NewObject(Onull));
  place(0, -130);
  place(2, -130);
  EXPECT_EQ(caster().size(), 2u);  // both at one place: the first axle's line only
}

TEST_F(CarDrawingTest, FollowingSectorColourAndReach) {
  bc->SetBool(CAR_DRAW_SECTOR, true);
  bc->SetReal(CAR_GAP_DISTANCE, 1000);
  bc->SetReal(CAR_GAP_MARGIN, 0.25);
  bc->SetReal(CAR_GAP_ANGLE, 0.5);
  const Vector colours[5] = {Vector(1, 1, 1), kHandleYellow, kHandleOrange, kAlertRed, kAlertRed};
  const Matrix M = Linked(RIG_BODY)->GetMg();
  At(1.0);
  for (int level = 0; level < 5; ++level) {
    // Zones 3 and above share red; the loop checks the colour for each zone.
    s->autopilot.gapZone = level;
    BaseDraw bd = Draw(DRAWPASS_OBJECT);
    std::vector<DrawCall> lines;
    for (const DrawCall& c : Of(bd, DrawCall::kLine, colours[level]))
      if ((Invert(M) * c.points[1]).z > 225 + 1) lines.push_back(c);
    ASSERT_EQ(lines.size(), 6u) << level;
    // The outer outline reaches D (1 + k) beyond the front, the chevron D (1 - k).
    ExpectNear(Invert(M) * lines[2].points[0], Vector(0, 0, 225 + 1250), "far tip", 1e-6);
    ExpectNear(Invert(M) * lines[4].points[0], Vector(0, 0, 225 + 750), "near tip", 1e-6);
  }
  // The zone is still 4 from the loop, so any sector would be red; a distance of zero draws none.
  bc->SetReal(CAR_GAP_DISTANCE, 0);
  EXPECT_EQ(Of(Draw(DRAWPASS_OBJECT), DrawCall::kLine, kAlertRed).size(), 0u);
}

}  // namespace
