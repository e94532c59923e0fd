// The commands tag: defaults and curves, re-validation and curve fitting,
// migration of old curves, enabling rules and the marker symbol.
#include <cmath>

#include "host_draw.h"
#include "../scene/markers_fixture.h"

namespace markertest {
namespace {

using CommandsTag = MarkerTest;

// Copies each knot's position in order, so a whole curve can be compared as a list of vectors;
// handles and flags are dropped.
std::vector<Vector> Knots(const SplineData* s) {
  std::vector<Vector> out;
  for (const SplineKnot& k : s->Knots()) out.push_back(k.pos);
  return out;
}

// A new marker's commands tag starts with every block switch off and with three flat two-knot
// curves, each on the x range 0 to its default duration in steps of 0.05.
TEST_F(CommandsTag, DefaultsAndTheirCurves) {
  BaseObject* m = NewMarker("A", Vector());
  const BaseContainer& bc = Tag(m);
  for (LONG id : {CMD_PEDAL_ON, CMD_STEER_ON, CMD_TRACTION_ON, CMD_ABS_ON, CMD_AIM_ON, CMD_OUTPUT_ON})
    EXPECT_FALSE(bc.GetBool(id)) << id;
  EXPECT_EQ(bc.GetLong(CMD_PEDAL_CHANNEL), 1);
  EXPECT_EQ(bc.GetLong(CMD_AIM_PARTS), 3);
  EXPECT_EQ(bc.GetLong(CMD_AIM_DIRECTION), 1);
  EXPECT_EQ(bc.GetLong(CMD_CONDITION), 0);
  EXPECT_DOUBLE_EQ(bc.GetReal(CMD_AIM_COAST_DISTANCE), 200.0);
  EXPECT_DOUBLE_EQ(bc.GetReal(CMD_DRAW_PEDAL_MAX), 0.5);

  // Pedal runs 0 to 4 s flat at 50 on 0..100, steering 0 to 1 s flat at 0 on -100..100, output 0
  // to 2 s flat at 0 on 0..100.
  struct Case {
    LONG id;
    Real xmax, ymin, ymax, ystep, y;
  } cases[] = {{CMD_PEDAL_CURVE, 4.0, 0.0, 100.0, 5.0, 50.0},
               {CMD_STEER_CURVE, 1.0, -100.0, 100.0, 5.0, 0.0},
               {CMD_OUTPUT_CURVE, 2.0, 0.0, 100.0, 1.0, 0.0}};
  for (const Case& c : cases) {
    const SplineData* s = Curve(bc, c.id);
    ASSERT_NE(s, nullptr) << c.id;
    Real x0, x1, xs, y0, y1, ys;
    s->GetRange(&x0, &x1, &xs, &y0, &y1, &ys);
    EXPECT_EQ(x0, 0.0);
    EXPECT_EQ(x1, c.xmax);
    EXPECT_EQ(xs, 0.05);
    EXPECT_EQ(y0, c.ymin);
    EXPECT_EQ(y1, c.ymax);
    EXPECT_EQ(ys, c.ystep);
    ASSERT_EQ(s->GetKnotCount(), 2) << c.id;
    EXPECT_EQ(s->GetKnot(0)->pos, Vector(0.0, c.y, 0.0));
    EXPECT_EQ(s->GetKnot(1)->pos, Vector(c.xmax, c.y, 0.0));
    EXPECT_EQ(s->GetKnot(0)->flags, 0x20);
  }

  // The description the host shows knows every parameter of the tag.
  Description d;
  ASSERT_TRUE(hostdesc::GetNodeDescription(m->GetTag(ID_VANTOCOMMANDS), &d));
  // Ids are written as raw numbers here, so a parameter given a new id must be renumbered in this
  // list as well.
  for (LONG id : {1000, 1001, 1020, 1021, 1022, 1030, 1100, 1120, 1121, 1122, 1130, 1200, 1201, 1250, 1251, 1300,
                  1311, 1320, 1321, 1325, 1330, 1340, 1341, 1350, 1351, 1352, 1400, 1421, 1425, 1426, 1430, 2000})
    EXPECT_NE(d.Find(DescID(id)), nullptr) << id;
}

// In the first case a coast of 155 behind a stop of 150 comes back as 160, the second keeps its
// coast of 500, and the third raises an output max of 20 up to its min of 50; the output curve's y
// range then follows min and the corrected max.
TEST_F(CommandsTag, RevalidationKeepsDistancesAndBoundsInOrder) {
  struct Case {
    Real stop, coast, low, high;
    Real wantCoast, wantHigh;
  } cases[] = {
      {150.0, 155.0, 0.0, 100.0, 160.0, 100.0},
      {150.0, 500.0, 0.0, 100.0, 500.0, 100.0},
      {100.0, 200.0, 50.0, 20.0, 200.0, 50.0},
  };
  BaseObject* m = NewMarker("A", Vector());
  BaseTag* tag = m->GetTag(ID_VANTOCOMMANDS);
  BaseContainer& bc = Tag(m);
  // Each case writes all four values before validating, so a case never inherits the previous
  // one's corrected values.
  for (const Case& c : cases) {
    bc.SetReal(CMD_AIM_STOP_DISTANCE, c.stop);
    bc.SetReal(CMD_AIM_COAST_DISTANCE, c.coast);
    bc.SetReal(CMD_OUTPUT_MIN, c.low);
    bc.SetReal(CMD_OUTPUT_MAX, c.high);
    EXPECT_TRUE(tag->Message(MSG_DESCRIPTION_VALIDATE));
    EXPECT_DOUBLE_EQ(bc.GetReal(CMD_AIM_COAST_DISTANCE), c.wantCoast);
    EXPECT_DOUBLE_EQ(bc.GetReal(CMD_OUTPUT_MAX), c.wantHigh);
    Real lo, hi;
    Curve(bc, CMD_OUTPUT_CURVE)->GetRange(nullptr, nullptr, nullptr, &lo, &hi, nullptr);
    EXPECT_EQ(lo, c.low);
    EXPECT_EQ(hi, c.wantHigh);
  }
}

// Pedal goes from 4 to 8 s and output from its default 2 to 3 s; steering keeps 1 s, so its knots
// must not move.
TEST_F(CommandsTag, CurvesFollowTheirDurationsAndGiveTheDrawingExtremes) {
  BaseObject* m = NewMarker("A", Vector());
  BaseTag* tag = m->GetTag(ID_VANTOCOMMANDS);
  BaseContainer& bc = Tag(m);
  SetCurve(bc, CMD_PEDAL_CURVE, 4.0, {{0.0, 20.0}, {1.0, 70.0}, {4.0, 10.0}}, 0.0, 100.0);
  SetCurve(bc, CMD_STEER_CURVE, 1.0, {{0.0, -30.0}, {0.5, 60.0}, {1.0, 0.0}});
  bc.SetReal(CMD_PEDAL_DURATION, 8.0);
  bc.SetReal(CMD_OUTPUT_DURATION, 3.0);
  tag->Message(MSG_DESCRIPTION_VALIDATE);

  // Knot x doubles with the duration, knot y stays.
  const std::vector<Vector> pedal = Knots(Curve(bc, CMD_PEDAL_CURVE));
  ASSERT_EQ(pedal.size(), 3u);
  EXPECT_EQ(pedal[0], Vector(0.0, 20.0, 0.0));
  EXPECT_EQ(pedal[1], Vector(2.0, 70.0, 0.0));
  EXPECT_EQ(pedal[2], Vector(8.0, 10.0, 0.0));
  Real xmax;
  Curve(bc, CMD_PEDAL_CURVE)->GetRange(nullptr, &xmax, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(xmax, 8.0);
  EXPECT_EQ(Knots(Curve(bc, CMD_OUTPUT_CURVE)).back(), Vector(3.0, 0.0, 0.0));
  // Samples every 0.8 s: the largest is at 2.4 s, 70 - 60 * 0.4 / 6.
  EXPECT_NEAR(bc.GetReal(CMD_DRAW_PEDAL_MAX), 0.66, 1e-12);
  EXPECT_NEAR(bc.GetReal(CMD_DRAW_STEER_MIN), -0.3, 1e-12);
  EXPECT_NEAR(bc.GetReal(CMD_DRAW_STEER_MAX), 0.6, 1e-12);

  // A pedal curve at 0 everywhere: the peak is 0.
  SetCurve(bc, CMD_PEDAL_CURVE, 8.0, {{0.0, 0.0}, {8.0, 0.0}}, 0.0, 100.0);
  tag->Message(MSG_DESCRIPTION_VALIDATE);
  EXPECT_EQ(bc.GetReal(CMD_DRAW_PEDAL_MAX), 0.0);
}

// Had the knots been squeezed to x = 0, stretching them back to 2 s would divide by a zero span;
// knots at 1 and 2 and the finite check rule both out.
TEST_F(CommandsTag, AZeroDurationNeverFoldsTheCurveAway) {
  BaseObject* m = NewMarker("A", Vector());
  BaseTag* tag = m->GetTag(ID_VANTOCOMMANDS);
  BaseContainer& bc = Tag(m);
  SetCurve(bc, CMD_STEER_CURVE, 1.0, {{0.0, 10.0}, {0.5, 40.0}, {1.0, 0.0}});
  bc.SetReal(CMD_STEER_DURATION, 0.0);
  tag->Message(MSG_DESCRIPTION_VALIDATE);
  bc.SetReal(CMD_STEER_DURATION, 2.0);
  tag->Message(MSG_DESCRIPTION_VALIDATE);
  const std::vector<Vector> k = Knots(Curve(bc, CMD_STEER_CURVE));
  ASSERT_EQ(k.size(), 3u);
  EXPECT_EQ(k[1], Vector(1.0, 40.0, 0.0));
  EXPECT_EQ(k[2], Vector(2.0, 0.0, 0.0));
  for (const Vector& p : k) EXPECT_TRUE(std::isfinite(p.x));
}

// With the pedal curve removed, the steering curve is left unfitted though its duration changed,
// so the pedal curve is fitted first and a missing one ends the whole fit.
TEST_F(CommandsTag, FittingStopsAtTheFirstMissingCurve) {
  BaseObject* m = NewMarker("A", Vector());
  BaseContainer& bc = Tag(m);
  bc.RemoveData(CMD_PEDAL_CURVE);
  bc.SetReal(CMD_STEER_DURATION, 3.0);
  bc.SetReal(CMD_DRAW_PEDAL_MAX, 0.77);
  m->GetTag(ID_VANTOCOMMANDS)->Message(MSG_DESCRIPTION_VALIDATE);
  // The pedal peak is not recomputed either: the hand-set 0.77 survives.
  EXPECT_EQ(bc.GetReal(CMD_DRAW_PEDAL_MAX), 0.77);
  EXPECT_EQ(Knots(Curve(bc, CMD_STEER_CURVE)).back().x, 1.0);  // not fitted
  FitCommandCurves(nullptr);  // no container: nothing to do
}

// Import rescales pedal and steering curves stored on a 0..1 range: pedal y times 100 (0.2 to 20,
// 0.8 to 80), steering y times 200 minus 100 (0.5 to 0, 1.0 to 100), and both stretched in x to
// their durations.
TEST_F(CommandsTag, OldUnitCurvesAreBroughtIntoTheirRange) {
  BaseObject* m = NewMarker("A", Vector());
  BaseContainer& bc = Tag(m);
  SetCurve(bc, CMD_PEDAL_CURVE, 1.0, {{0.0, 0.2}, {1.0, 0.8}}, 0.0, 1.0);
  SetCurve(bc, CMD_STEER_CURVE, 1.0, {{0.0, 0.5}, {1.0, 1.0}}, 0.0, 1.0);
  SetCurve(bc, CMD_OUTPUT_CURVE, 1.0, {{0.0, 0.5}}, 0.0, 1.0);
  bc.SetReal(CMD_PEDAL_DURATION, 4.0);
  bc.SetReal(CMD_STEER_DURATION, 2.0);
  m->GetTag(ID_VANTOCOMMANDS)->Message(MSG_MULTI_DOCUMENTIMPORTED);
  const std::vector<Vector> pedal = Knots(Curve(bc, CMD_PEDAL_CURVE));
  EXPECT_NEAR(pedal[0].y, 20.0, 1e-9);
  EXPECT_NEAR(pedal[1].x, 4.0, 1e-9);
  EXPECT_NEAR(pedal[1].y, 80.0, 1e-9);
  const std::vector<Vector> steer = Knots(Curve(bc, CMD_STEER_CURVE));
  EXPECT_NEAR(steer[0].y, 0.0, 1e-9);
  EXPECT_NEAR(steer[1].x, 2.0, 1e-9);
  EXPECT_NEAR(steer[1].y, 100.0, 1e-9);
  // The output curve is not migrated, even on a 0..1 range.
  EXPECT_EQ(Knots(Curve(bc, CMD_OUTPUT_CURVE))[0].y, 0.5);  // left alone
}

// Each case pairs an entry id with its block switch; the entry must follow the switch both off and
// on.
TEST_F(CommandsTag, EntriesAreEnabledByTheirBlockSwitch) {
  BaseObject* m = NewMarker("A", Vector());
  BaseTag* tag = m->GetTag(ID_VANTOCOMMANDS);
  BaseContainer& bc = Tag(m);
  // Asks the tag's node data directly with an empty value and no flags, bypassing the host's
  // description handling.
  auto enabled = [&](LONG id) { return tag->GetNodeData<VantoCommands>()->GetDEnabling(tag, DescID(id), GeData(), 0, nullptr); };
  struct Case {
    LONG id, sw;
  } cases[] = {{1001, 1000}, {1030, 1000}, {1099, 1000}, {1120, 1100}, {1130, 1100}, {1201, 1200},
               {1251, 1250}, {1311, 1300}, {1320, 1300}, {1325, 1300}, {1421, 1400}, {1430, 1400}};
  for (const Case& c : cases) {
    bc.SetBool(c.sw, false);
    EXPECT_FALSE(enabled(c.id)) << c.id;
    bc.SetBool(c.sw, true);
    EXPECT_TRUE(enabled(c.id)) << c.id;
  }
  // The pedal part of aiming needs its bit as well.
  bc.SetBool(CMD_AIM_ON, true);
  bc.SetLong(CMD_AIM_PARTS, 2);
  EXPECT_FALSE(enabled(CMD_AIM_DIRECTION));
  EXPECT_FALSE(enabled(CMD_AIM_PROPORTIONAL));
  bc.SetLong(CMD_AIM_PARTS, 1);
  EXPECT_TRUE(enabled(CMD_AIM_COAST_DISTANCE));
  // With every switch left on by the loop above, the switch entries themselves and 2000 and 4031
  // read as enabled.
  for (LONG id : {1000, 1100, 1200, 1250, 1300, 1400, 2000, 4031}) EXPECT_TRUE(enabled(id)) << id;
}

// Calls the tag's Draw directly on a fresh draw recorder and keeps only polygon calls, so the
// indexes below count only triangles and quads.
class MarkerSymbol : public MarkerTest {
 protected:
  // The polygons the tag draws for a marker of radius r at (100, 0, 0).
  std::vector<DrawCall> Draw(BaseObject* m) {
    BaseDraw bd;
    BaseDrawHelp bh(&bd, doc, m);
    EXPECT_TRUE(m->GetTag(ID_VANTOCOMMANDS)->GetNodeData<TagData>()->Draw(m->GetTag(ID_VANTOCOMMANDS), m, &bd, &bh));
    std::vector<DrawCall> out;
    for (const DrawCall& c : bd.Calls())
      if (c.kind == DrawCall::kPolygon) out.push_back(c);
    return out;
  }
};

// With r 100 at (100, 0, 0) and no rotation, the heading triangle's first corner lies 1.1 r ahead
// along z.
TEST_F(MarkerSymbol, HeadingAndBlocks) {
  const double r = 100.0;
  BaseObject* m = NewMarker("A", Vector(100.0, 0.0, 0.0), r);
  BaseContainer& bc = Tag(m);
  std::vector<DrawCall> calls = Draw(m);
  ASSERT_EQ(calls.size(), 1u);  // the heading triangle alone
  EXPECT_EQ(calls[0].flags, 0);
  EXPECT_NEAR((calls[0].world[0] - Vector(100.0, 0.0, 110.0)).GetLength(), 0.0, 1e-9);

  // A pedal curve at 0 everywhere still shows a bar 0.01 long.
  bc.SetBool(CMD_PEDAL_ON, true);
  bc.SetReal(CMD_DRAW_PEDAL_MAX, 0.0);
  calls = Draw(m);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_NEAR(calls[1].world[0].z - calls[1].world[2].z, 0.01, 1e-12);
  bc.SetBool(CMD_PEDAL_ON, false);

  // Steering samples from -30 to +60: bars of 0.27 r and 0.54 r.
  bc.SetBool(CMD_STEER_ON, true);
  bc.SetReal(CMD_DRAW_STEER_MIN, -0.3);
  bc.SetReal(CMD_DRAW_STEER_MAX, 0.6);
  calls = Draw(m);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_NEAR(calls[1].world[2].x - calls[1].world[1].x, 0.54 * r, 1e-9);
  EXPECT_NEAR(calls[2].world[2].x - calls[2].world[1].x, -0.27 * r, 1e-9);
  bc.SetBool(CMD_STEER_ON, false);

  // The follow arrow points along +z forwards and along -z backwards.
  bc.SetBool(CMD_AIM_ON, true);
  // Direction 1 is forwards and 4 backwards; the arrow's third corner sits at plus or minus 0.2 r
  // in z.
  for (LONG dir : {1, 4}) {
    bc.SetLong(CMD_AIM_DIRECTION, dir);
    calls = Draw(m);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_DOUBLE_EQ(calls[1].world[2].z, dir == 1 ? 0.2 * r : -0.2 * r) << dir;
  }

  // Traction on, ABS off: a bright and a dim quad.
  bc.SetBool(CMD_AIM_ON, false);
  bc.SetBool(CMD_TRACTION_ON, true);
  bc.SetBool(CMD_TRACTION_VALUE, true);
  bc.SetBool(CMD_ABS_ON, true);
  calls = Draw(m);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_NEAR(calls[1].colors[0].y, 223.0 / 255.0 * 0.75, 1e-12);
  EXPECT_NEAR(calls[2].colors[0].x, 228.0 / 255.0 * 0.25, 1e-12);
}

// The pedal bar lies ahead of a turned marker along its own z axis for
// throttle and brake, behind it for the handbrake, reverse and any other
// channel; green for throttle and reverse, red for the others.
TEST_F(MarkerSymbol, PedalBarPlaceAndColourFollowItsChannel) {
  // s is the bar's half width and its gap from the marker's origin; k is the bar length for a peak
  // of 0.5, 0.9 r times 0.5, which is 45.
  const double r = 100.0, s = 10.0, k = 0.5 * 0.9 * r;
  BaseObject* m = NewMarker("A", Vector(100.0, 0.0, 50.0), r);
  // Turned so the marker's own X and Z axes differ from the world's; the expected corners are
  // built from its global matrix.
  m->SetRelRot(Vector(0.6, 0.0, 0.0));
  const Matrix mg = m->GetMg();
  const Vector o = mg.off, X = mg.v1, Z = mg.v3;
  BaseContainer& bc = Tag(m);
  bc.SetBool(CMD_PEDAL_ON, true);
  bc.SetReal(CMD_DRAW_PEDAL_MAX, 0.5);
  const Vector green = Vector(45, 223, 23) / 255.0, red = Vector(228, 45, 45) / 255.0;
  struct Case {
    LONG channel;
    bool ahead;
    Vector colour;
  } cases[] = {{1, true, green}, {2, true, red}, {3, false, red}, {4, false, green}, {0, false, red}, {7, false, red}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    bc.SetLong(CMD_PEDAL_CHANNEL, c.channel);
    const std::vector<DrawCall> calls = Draw(m);
    ASSERT_EQ(calls.size(), 2u);
    const DrawCall& bar = calls[1];
    EXPECT_EQ(bar.flags, 1);  // a quad
    const Vector dir = c.ahead ? Z : -Z;
    const Vector want[4] = {o - s * X + (s + k) * dir, o + s * X + (s + k) * dir, o + s * X + s * dir,
                            o - s * X + s * dir};
    ASSERT_EQ(bar.world.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR((bar.world[i] - want[i]).GetLength(), 0.0, 1e-9) << i;
    for (const Vector& col : bar.colors) EXPECT_EQ(col, c.colour);
  }
}

// A radius of 0.05 draws no polygon at all, not even the heading triangle, though the pedal block
// is on.
TEST_F(MarkerSymbol, ATinyMarkerDrawsNothing) {
  BaseObject* m = NewMarker("A", Vector(), 0.05);
  Tag(m).SetBool(CMD_PEDAL_ON, true);
  EXPECT_TRUE(Draw(m).empty());
}

}  // namespace
}  // namespace markertest
