// Animation tracks, curves and keys, and the animation pass that plays them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>

#include "host_animation.h"
#include "host_description.h"
#include "host_geometry.h"
#include "host_scenefile.h"
#include "property.h"

namespace {

// Seconds as a time on a 30 denominator, so Sec(0.5) is 15/30; the tests compare key times against
// it, which only works if times given as other fractions of the same moment compare equal.
BaseTime Sec(Real s) { return BaseTime(s * 30.0, 30.0); }

// A two-level id for one component of a vector parameter, with its data types filled in as they
// are when a track is allocated; the lookup below shows a track is also found with data type 0 on
// both levels.
DescID Component(LONG param, LONG c) { return DescID(DescLevel(param, DA_VECTOR, 0), DescLevel(c, DA_REAL, 0)); }

// What a recorder does: find or create the track, add a key at t, fill it.
CKey* WriteKey(BaseDocument* doc, BaseList2D* node, const BaseTime& t, const DescID& id) {
  // Reusing an existing track is what lets a second key on the same parameter land on the same
  // curve instead of being refused as a duplicate track.
  CTrack* tr = node->FindCTrack(id);
  if (!tr) {
    tr = CTrack::Alloc(node, id);
    if (!tr || !node->InsertTrackSorted(tr)) return nullptr;
  }
  // AddKey at a time already keyed returns that key, so a repeated write overwrites it and the key
  // count stays the same.
  CKey* key = tr->GetCurve()->AddKey(t);
  // FillKey copies the parameter's current value into the key; it answers false when the node has
  // no such parameter or no points for a point-level id, and then the caller gets nullptr.
  if (!key || !tr->FillKey(doc, node, key)) return nullptr;
  return key;
}

// Each test gets a 30 fps document holding one top-level null, op; the document owns op and frees
// it in TearDown.
struct Scene : ::testing::Test {
  BaseDocument* doc = BaseDocument::Alloc();
  BaseObject* op = BaseObject::Alloc(Onull);
  void SetUp() override {
    doc->SetFps(30);
    doc->InsertObject(op, nullptr, nullptr);
  }
  void TearDown() override {
    // Clears the point access hooks so that the ones a test installs, which capture that test's
    // locals, do not outlive it.
    hostanim::SetPointAccess({});
    BaseDocument::Free(doc);
  }
  // Only the first flag is set; the check at the end of the pass test shows that flag is the one
  // that runs the animation pass.
  void PlayAt(Real seconds) {
    doc->SetTime(Sec(seconds));
    doc->ExecutePasses(nullptr, true, false, false);
  }
};

TEST(Curve, KeysStaySortedAndUniquePerTime) {
  CCurve c;
  // Added out of order as 2, 0, 1 seconds with values 20, 0, 10; the curve must hold them as 0,
  // 10, 20.
  for (Real s : {2.0, 0.0, 1.0}) c.AddKey(Sec(s))->SetValue(s * 10);
  ASSERT_EQ(c.GetKeyCount(), 3);
  for (LONG i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(c.GetKey(i)->GetValue(), i * 10.0);

  // A key at an existing time (also written as another fraction) is that key.
  LONG idx = -1;
  // One second over denominator 1 is the same moment as Sec(1), so this finds the existing key at
  // index 1 and adds none.
  CKey* again = c.AddKey(BaseTime(1.0, 1.0), &idx);
  EXPECT_EQ(idx, 1);
  EXPECT_DOUBLE_EQ(again->GetValue(), 10.0);
  EXPECT_EQ(c.GetKeyCount(), 3);

  // Deleting moves the later keys down.
  EXPECT_TRUE(c.DelKey(0));
  // After deleting index 0 the old keys 1 and 2 move down to 0 and 1, so index 2 is now past the
  // end and refused.
  EXPECT_DOUBLE_EQ(c.GetKey(0)->GetValue(), 10.0);
  EXPECT_DOUBLE_EQ(c.GetKey(1)->GetValue(), 20.0);
  EXPECT_FALSE(c.DelKey(2));
  EXPECT_FALSE(c.DelKey(-1));
  EXPECT_EQ(c.GetKey(2), nullptr);
  EXPECT_EQ(c.GetKey(-1), nullptr);
}

// Keys written at any times, mostly one after another as a bake writes them,
// sometimes again at a time already keyed (as another fraction) or before
// the last: the curve keeps one key per time in time order, AddKey answers
// with the key at the time asked, and FindKeyBefore agrees with a walk over
// the keys, before the first, between, on and after the last.
TEST(Curve, KeysAddedInAnyOrderStaySortedAndFoundAsAWalkFindsThem) {
  // Seed and ForCase give each case its own reproducible generator, so a failure can be replayed
  // from the reported case number.
  const std::uint64_t seed = property::Seed(53);
  for (int n = 0; n < property::Cases(200); ++n) {
    property::Gen g = property::ForCase(seed, n);
    CCurve c;
    // The expected curve: a time already keyed keeps its old value unless this write sets a new
    // one.
    std::map<long long, Real> model;  // frame -> value of its key
    long long frame = g.Int(-5, 5);
    const int adds = static_cast<int>(g.Int(0, 60));
    for (int i = 0; i < adds; ++i) {
      // About 70% of writes key the next frame, and of the rest half key the latest frame again
      // and half a random frame from 20 before to 3 after it.
      const long long f = g.Chance(0.7) ? ++frame : g.Chance(0.5) ? frame : g.Int(frame - 20, frame + 3);
      // The same moment written over different denominators: frame 3 with -30 is BaseTime(-3,
      // -30), still 0.1 s, equal to Sec(3 / 30.0).
      const Real den = g.Pick({30.0, 60.0, -30.0});
      LONG idx = -2;
      CKey* k = c.AddKey(BaseTime(static_cast<Real>(f) * den / 30.0, den), &idx);
      ASSERT_NE(k, nullptr) << "case " << n;
      EXPECT_EQ(k->GetTime(), Sec(static_cast<Real>(f) / 30.0)) << "case " << n;
      ASSERT_EQ(c.GetKey(idx), k) << "case " << n;
      // A freshly added key is expected to read 0 until a value is set.
      if (!model.count(f)) model[f] = 0.0;  // a new key
      if (g.Chance(0.5)) {
        k->SetValue(static_cast<Real>(i));
        model[f] = static_cast<Real>(i);
      }
      frame = std::max(frame, f);
    }
    ASSERT_EQ(c.GetKeyCount(), static_cast<LONG>(model.size())) << "case " << n;
    LONG i = 0;
    for (const auto& [f, v] : model) {
      EXPECT_EQ(c.GetKey(i)->GetTime(), Sec(static_cast<Real>(f) / 30.0)) << "case " << n << " key " << i;
      EXPECT_EQ(c.GetKey(i)->GetValue(), v) << "case " << n << " key " << i;
      ++i;
    }
    // For each frame from -30 to three past the last key, walk is the last key whose time is not
    // after t, or -1 when t is before every key.
    for (long long f = -30; f <= frame + 3; ++f) {
      const BaseTime t = Sec(static_cast<Real>(f) / 30.0);
      LONG walk = -1;
      while (walk + 1 < c.GetKeyCount() && !(t < c.GetKey(walk + 1)->GetTime())) ++walk;
      ASSERT_EQ(c.FindKeyBefore(t), walk) << "case " << n << " frame " << f;
    }
  }
}

// Keys marked to go leave in one pass; the others keep their order, their
// times and their data (a point-level key its points).
TEST(Curve, DelKeysDropsTheMarkedKeysAndKeepsTheOthersInOrder) {
  CCurve c;
  // Keys at 0 to 5 seconds with values 0 to 50; key 4 is given point data to check that data
  // survives the shift.
  for (int i = 0; i < 6; ++i) c.AddKey(Sec(i))->SetValue(i * 10.0);
  c.GetKey(4)->SetGeData(GeData(PointLevelData({Vector(1, 2, 3), Vector(4, 5, 6)})));
  // Five marks cover keys 0 to 4 only, so keys 1 and 2 go and the keys at 0, 3, 4 and 5 s stay.
  const Bool drop[] = {false, true, true, false, false};  // the last key is past the marks: kept
  ASSERT_TRUE(c.DelKeys(drop, 5));
  ASSERT_EQ(c.GetKeyCount(), 4);
  const int kept[] = {0, 3, 4, 5};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c.GetKey(i)->GetTime(), Sec(kept[i])) << i;
  EXPECT_DOUBLE_EQ(c.GetKey(1)->GetValue(), 30.0);
  const auto* points = static_cast<const PointLevelData*>(c.GetKey(2)->GetGeData().GetCustomDataType(CUSTOMDATATYPE_POINTLEVEL));
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(points->Points()[1], Vector(4, 5, 6));
  // More marks than keys change nothing; no marks at all drop nothing.
  const Bool all[6] = {true, true, true, true, true, true};
  // A count of 5 marks against 4 keys is refused and drops nothing; a null mark array is accepted
  // only with a count of 0.
  EXPECT_FALSE(c.DelKeys(all, 5));
  EXPECT_FALSE(c.DelKeys(nullptr, 1));
  EXPECT_TRUE(c.DelKeys(nullptr, 0));
  EXPECT_EQ(c.GetKeyCount(), 4);
  // A count equal to the key count with every mark set empties the curve.
  EXPECT_TRUE(c.DelKeys(all, 4));
  EXPECT_EQ(c.GetKeyCount(), 0);
}

TEST(Curve, ValueIsLinearBetweenKeysAndHeldOutside) {
  CCurve c;
  // An empty curve reads 0; with keys 10 at 1 s and 30 at 3 s, 0 s holds 10, 2 s is halfway at 20
  // and 9 s holds 30.
  EXPECT_DOUBLE_EQ(c.GetValue(Sec(1)), 0.0);
  c.AddKey(Sec(1))->SetValue(10);
  c.AddKey(Sec(3))->SetValue(30);
  EXPECT_DOUBLE_EQ(c.GetValue(Sec(0)), 10.0);
  EXPECT_DOUBLE_EQ(c.GetValue(Sec(1)), 10.0);
  EXPECT_DOUBLE_EQ(c.GetValue(Sec(2)), 20.0);
  EXPECT_DOUBLE_EQ(c.GetValue(Sec(3)), 30.0);
  EXPECT_DOUBLE_EQ(c.GetValue(Sec(9)), 30.0);
}

TEST(Key, ValueAndDataFollowEachOther) {
  CKey k;
  k.SetValue(2.5);
  EXPECT_EQ(k.GetGeData().GetType(), DA_REAL);
  k.SetGeData(GeData(3));
  EXPECT_EQ(k.GetGeData().GetType(), DA_LONG);
  EXPECT_DOUBLE_EQ(k.GetValue(), 3.0);
  // SetValue writes into the key's existing type, so 4.0 on a LONG key stays LONG 4 and a string
  // key ignores it.
  k.SetValue(4.0);  // stays a LONG key
  EXPECT_EQ(k.GetGeData().GetType(), DA_LONG);
  EXPECT_EQ(k.GetGeData().GetLong(), 4);
  k.SetGeData(GeData(String("text")));
  k.SetValue(7.0);  // a text key keeps its text
  EXPECT_EQ(k.GetGeData().GetString(), "text");
  GeData out;
  // A key without point data answers false for the point-level data id.
  EXPECT_FALSE(k.GetParameter(DescID(ID_CKEY_POINTLEVEL_DATA), out));
}

// Tracks inserted as z, vis, x end up ordered vis, x, z, sorted by their ids whatever the order of
// insertion.
TEST_F(Scene, TracksAreFoundByIdsAloneAndKeptSorted) {
  CTrack* z = CTrack::Alloc(op, Component(ID_BASEOBJECT_REL_POSITION, VECTOR_Z));
  CTrack* vis = CTrack::Alloc(op, DescID(ID_BASEOBJECT_VISIBILITY_EDITOR));
  CTrack* x = CTrack::Alloc(op, Component(ID_BASEOBJECT_REL_POSITION, VECTOR_X));
  for (CTrack* t : {z, vis, x}) ASSERT_TRUE(op->InsertTrackSorted(t));
  ASSERT_EQ(op->Tracks().size(), 3u);
  EXPECT_EQ(op->Tracks()[0], vis);
  EXPECT_EQ(op->Tracks()[1], x);
  EXPECT_EQ(op->Tracks()[2], z);
  // Lookups name the levels with data type 0.
  EXPECT_EQ(op->FindCTrack(DescID(DescLevel(ID_BASEOBJECT_REL_POSITION), DescLevel(VECTOR_X))), x);
  // The vector parameter alone, without its component level, matches none of the component tracks.
  EXPECT_EQ(op->FindCTrack(DescID(ID_BASEOBJECT_REL_POSITION)), nullptr);
  EXPECT_EQ(op->FindCTrack(Component(ID_BASEOBJECT_REL_SCALE, VECTOR_X)), nullptr);

  // A second track for the same parameter is refused, the caller keeps it.
  CTrack* dup = CTrack::Alloc(op, Component(ID_BASEOBJECT_REL_POSITION, VECTOR_X));
  EXPECT_FALSE(op->InsertTrackSorted(dup));
  CTrack::Free(dup);
  EXPECT_EQ(op->Tracks().size(), 3u);

  // Free detaches an attached track.
  CTrack::Free(vis);
  // Free takes the pointer by reference: it detaches the track from op and sets the caller's
  // pointer to null.
  EXPECT_EQ(vis, nullptr);
  EXPECT_EQ(op->FindCTrack(DescID(ID_BASEOBJECT_VISIBILITY_EDITOR)), nullptr);
  EXPECT_EQ(op->Tracks().size(), 2u);

  // Alloc refuses a null node and an empty id; x, with one curve, gives nullptr when asked for
  // curve 2.
  EXPECT_EQ(CTrack::Alloc(nullptr, DescID(1000)), nullptr);
  EXPECT_EQ(CTrack::Alloc(op, DescID()), nullptr);
  EXPECT_EQ(x->GetCurve(2, true), nullptr);
}

TEST_F(Scene, FillKeyTakesTheParameterAsItIsNow) {
  op->SetRelPos(Vector(5, 6, 7));
  op->SetEditorMode(MODE_OFF);
  op->GetDataInstance()->SetReal(2035, 1.5);
  // The key takes the type and value the parameter has now: y of position 6 as a Real, editor mode
  // as a LONG, container entry 2035 as 1.5.
  CKey* k = WriteKey(doc, op, Sec(0), Component(ID_BASEOBJECT_REL_POSITION, VECTOR_Y));
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->GetGeData().GetType(), DA_REAL);
  EXPECT_DOUBLE_EQ(k->GetValue(), 6.0);

  k = WriteKey(doc, op, Sec(0), DescID(ID_BASEOBJECT_VISIBILITY_EDITOR));
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->GetGeData().GetType(), DA_LONG);
  EXPECT_EQ(k->GetGeData().GetLong(), MODE_OFF);

  k = WriteKey(doc, op, Sec(0), DescID(2035));
  ASSERT_NE(k, nullptr);
  EXPECT_DOUBLE_EQ(k->GetValue(), 1.5);

  // Keying again at the same time overwrites with the value of that moment.
  op->SetRelPos(Vector(5, 60, 7));
  k = WriteKey(doc, op, Sec(0), Component(ID_BASEOBJECT_REL_POSITION, VECTOR_Y));
  EXPECT_DOUBLE_EQ(k->GetValue(), 60.0);
  EXPECT_EQ(op->FindCTrack(Component(ID_BASEOBJECT_REL_POSITION, VECTOR_Y))->GetCurve()->GetKeyCount(), 1);

  // A parameter the node does not have cannot fill a key.
  CTrack* missing = CTrack::Alloc(op, DescID(4242));
  CKey key;
  EXPECT_FALSE(missing->FillKey(doc, op, &key));
  CTrack::Free(missing);
}

TEST_F(Scene, AnimationPassPlaysTracksAtAndBetweenKeys) {
  BaseTag* tag = op->MakeTag(Tpoint);
  ASSERT_NE(tag, nullptr);
  // Position x 0 -> 100, heading 0 -> pi/2, editor visibility off -> on, a
  // container Real on the tag 1 -> 3, all over frames 0 .. 30.
  struct Frame {
    Real t, x, h;
    LONG vis;
    Real tagv;
  };
  // Keys at 0 and 1 s for position x, heading, editor visibility and a Real on the tag.
  for (const Frame& f : {Frame{0, 0, 0, MODE_OFF, 1}, Frame{1, 100, pi / 2, MODE_ON, 3}}) {
    op->SetRelPos(Vector(f.x, 0, 0));
    op->SetRelRot(Vector(f.h, 0, 0));
    op->SetEditorMode(f.vis);
    tag->GetDataInstance()->SetReal(1001, f.tagv);
    for (const DescID& id : {Component(ID_BASEOBJECT_REL_POSITION, VECTOR_X),
                             Component(ID_BASEOBJECT_REL_ROTATION, VECTOR_X), DescID(ID_BASEOBJECT_VISIBILITY_EDITOR)})
      ASSERT_NE(WriteKey(doc, op, Sec(f.t), id), nullptr);
    ASSERT_NE(WriteKey(doc, tag, Sec(f.t), DescID(1001)), nullptr);
  }
  // Set away from the keyed values so the checks see the pass overwrite x while y, which has no
  // track, stays -1.
  op->SetRelPos(Vector(-1, -1, -1));

  struct Case {
    Real t, x, h;
    LONG vis;
    Real tagv;
  };
  // At 0.5 s the Reals blend halfway (x 50, heading pi/4, tag 2) while the LONG visibility holds
  // MODE_OFF until the key at 1 s; before the first and after the last key the end values hold.
  for (const Case& c : {Case{-1, 0, 0, MODE_OFF, 1}, Case{0, 0, 0, MODE_OFF, 1},
                        Case{0.5, 50, pi / 4, MODE_OFF, 2}, Case{1, 100, pi / 2, MODE_ON, 3},
                        Case{2, 100, pi / 2, MODE_ON, 3}}) {
    SCOPED_TRACE(c.t);
    PlayAt(c.t);
    EXPECT_NEAR(op->GetRelPos().x, c.x, 1e-9);
    EXPECT_DOUBLE_EQ(op->GetRelPos().y, -1.0);  // untracked components stay
    EXPECT_NEAR(op->GetRelRot().x, c.h, 1e-9);
    // v3.x of the local matrix is -sin(heading), so this checks the matrix is rebuilt from the
    // played rotation.
    EXPECT_NEAR(op->GetMl().v3.x, -std::sin(c.h), 1e-9);  // the matrix follows the rotation
    EXPECT_EQ(op->GetEditorMode(), c.vis);
    EXPECT_NEAR(tag->GetDataInstance()->GetReal(1001), c.tagv, 1e-9);
  }

  // The pass is off when the evaluation asks for no animation.
  op->SetRelPos(Vector(7, 0, 0));
  doc->SetTime(Sec(0));
  // With the animation flag false the pass leaves the hand-set x of 7 in place.
  doc->ExecutePasses(nullptr, false, false, false);
  EXPECT_DOUBLE_EQ(op->GetRelPos().x, 7.0);
}

// Nodes without tracks of their own are no stop for the pass: the tags and
// children under them are played all the same.
TEST_F(Scene, AnimationPassReachesTagsAndChildrenOfUntrackedObjects) {
  BaseObject* child = BaseObject::Alloc(Onull);
  doc->InsertObject(child, op, nullptr);
  BaseTag* plain = op->MakeTag(Tpoint);
  BaseTag* tracked = op->MakeTag(Tpoint);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(tracked, nullptr);
  for (const Real t : {0.0, 1.0}) {
    tracked->GetDataInstance()->SetReal(1001, 10.0 * t);
    child->SetRelPos(Vector(0, 0, 4.0 * t));
    ASSERT_NE(WriteKey(doc, tracked, Sec(t), DescID(1001)), nullptr);
    ASSERT_NE(WriteKey(doc, child, Sec(t), Component(ID_BASEOBJECT_REL_POSITION, VECTOR_Z)), nullptr);
  }
  // op itself has no tracks, yet at 0.5 s the tracked tag reads 5 (halfway from 0 to 10) and the
  // child's z 2 (halfway from 0 to 4); the untracked tag never gets 1001 and stays DA_NIL.
  ASSERT_TRUE(op->Tracks().empty());
  PlayAt(0.5);
  EXPECT_NEAR(tracked->GetDataInstance()->GetReal(1001), 5.0, 1e-12);
  EXPECT_NEAR(child->GetRelPos().z, 2.0, 1e-12);
  EXPECT_EQ(plain->GetDataInstance()->GetType(1001), DA_NIL);
}

// User data made through the dynamic description: the string holds its earlier key until the next
// one, while the Real and the Vector blend, at 0.5 s to 5 and to (1, 2, 3).
TEST_F(Scene, UserDataTracksHoldTextsAndInterpolateNumbers) {
  DynamicDescription* dd = op->GetDynamicDescription();
  DescID text = dd->Alloc(GetCustomDataTypeDefault(DA_STRING));
  DescID speed = dd->Alloc(GetCustomDataTypeDefault(DA_REAL));
  DescID dir = dd->Alloc(GetCustomDataTypeDefault(DA_VECTOR));
  struct Frame {
    Real t;
    const char* text;
    Real speed;
    Vector dir;
  };
  for (const Frame& f : {Frame{0, "start", 0, Vector(0, 0, 0)}, Frame{1, "end", 10, Vector(2, 4, 6)}}) {
    ASSERT_TRUE(op->SetParameter(text, GeData(String(f.text))));
    ASSERT_TRUE(op->SetParameter(speed, GeData(f.speed)));
    ASSERT_TRUE(op->SetParameter(dir, GeData(f.dir)));
    for (const DescID& id : {text, speed, dir}) ASSERT_NE(WriteKey(doc, op, Sec(f.t), id), nullptr);
  }
  PlayAt(0.5);
  GeData v;
  ASSERT_TRUE(op->GetParameter(text, v));
  EXPECT_EQ(v.GetString(), "start");
  ASSERT_TRUE(op->GetParameter(speed, v));
  EXPECT_DOUBLE_EQ(v.GetReal(), 5.0);
  ASSERT_TRUE(op->GetParameter(dir, v));
  EXPECT_EQ(v.GetVector(), Vector(1, 2, 3));
  PlayAt(1);
  ASSERT_TRUE(op->GetParameter(text, v));
  EXPECT_EQ(v.GetString(), "end");
}

TEST_F(Scene, PointLevelTrackKeepsAllPointsInOneKey) {
  std::map<BaseList2D*, std::vector<Vector>> points;
  // The getter answers from the map and the setter writes into it, so the map stands in as the
  // point store for op during this test.
  hostanim::SetPointAccess({[&](BaseList2D* n, std::vector<Vector>& out) {
                              auto it = points.find(n);
                              if (it == points.end()) return false;
                              out = it->second;
                              return true;
                            },
                            [&](BaseList2D* n, const std::vector<Vector>& in) {
                              points[n] = in;
                              return true;
                            }});
  const DescID pla(DescLevel(ID_POINTLEVEL_TRACK, ID_POINTLEVEL_TRACK, 0));
  // No points: nothing to fill.
  EXPECT_EQ(WriteKey(doc, op, Sec(0), pla), nullptr);

  points[op] = {Vector(0, 0, 0), Vector(10, 0, 0)};
  ASSERT_NE(WriteKey(doc, op, Sec(0), pla), nullptr);
  points[op] = {Vector(0, 10, 0), Vector(10, 20, 0)};
  CKey* k = WriteKey(doc, op, Sec(1), pla);
  ASSERT_NE(k, nullptr);
  GeData d;
  ASSERT_TRUE(k->GetParameter(DescID(ID_CKEY_POINTLEVEL_DATA), d));
  auto* pts = static_cast<const PointLevelData*>(d.GetCustomDataType(CUSTOMDATATYPE_POINTLEVEL));
  ASSERT_NE(pts, nullptr);
  ASSERT_EQ(pts->GetPointCount(), 2);
  EXPECT_EQ(pts->GetPointR()[1], Vector(10, 20, 0));

  // Each point blends on its own: (0,0,0) to (0,10,0) gives (0,5,0), and (10,0,0) to (10,20,0)
  // gives (10,10,0).
  PlayAt(0.5);
  ASSERT_EQ(points[op].size(), 2u);
  EXPECT_EQ(points[op][0], Vector(0, 5, 0));
  EXPECT_EQ(points[op][1], Vector(10, 10, 0));

  // A key with another point count is held, not blended.
  points[op] = {Vector(1, 1, 1)};
  ASSERT_NE(WriteKey(doc, op, Sec(2), pla), nullptr);
  // Between a two-point key and a one-point key nothing is written, so the two points from before
  // stay until the key at 2 s replaces them.
  PlayAt(1.5);
  EXPECT_EQ(points[op].size(), 2u);
  PlayAt(2);
  EXPECT_EQ(points[op], std::vector<Vector>{Vector(1, 1, 1)});
}

// No hooks are set here, so the polygon's own points are keyed and played, while the null has none
// to key.
TEST_F(Scene, PointObjectsArePointLevelAnimatedByDefault) {
  auto* poly = dynamic_cast<PolygonObject*>(BaseObject::Alloc(Opolygon));
  ASSERT_NE(poly, nullptr);
  doc->InsertObject(poly, nullptr, nullptr);
  ASSERT_TRUE(poly->ResizeObject(3, 1));
  const DescID pla(DescLevel(ID_POINTLEVEL_TRACK, ID_POINTLEVEL_TRACK, 0));
  const Vector rest[3] = {Vector(0, 0, 0), Vector(10, 0, 0), Vector(0, 0, 10)};
  std::copy(rest, rest + 3, poly->GetPointW());
  ASSERT_NE(WriteKey(doc, poly, Sec(0), pla), nullptr);
  poly->GetPointW()[1] = Vector(10, 20, 0);
  ASSERT_NE(WriteKey(doc, poly, Sec(1), pla), nullptr);
  EXPECT_EQ(WriteKey(doc, op, Sec(0), pla), nullptr) << "a null is no point object";

  // At a quarter of the way point 1 rises from y 0 to 20 and reads 5; point 2, unchanged in both
  // keys, stays at (0,0,10).
  PlayAt(0.25);
  EXPECT_EQ(poly->GetPointR()[1], Vector(10, 5, 0));
  EXPECT_EQ(poly->GetPointR()[2], Vector(0, 0, 10));
}

TEST_F(Scene, TracksSurviveSaveAndLoad) {
  op->SetName("mover");
  op->SetRelPos(Vector(0, 0, 0));
  DescID note = op->GetDynamicDescription()->Alloc(GetCustomDataTypeDefault(DA_STRING));
  ASSERT_TRUE(op->SetParameter(note, GeData(String("a"))));
  // Three kinds of track, a vector component, a user-data string and the generator flag, keyed at
  // 0 s and again at 2 s with changed values.
  for (const DescID& id : {Component(ID_BASEOBJECT_REL_POSITION, VECTOR_Z), note, DescID(ID_BASEOBJECT_GENERATOR_FLAG)})
    ASSERT_NE(WriteKey(doc, op, Sec(0), id), nullptr);
  op->SetRelPos(Vector(0, 0, 40));
  op->SetDeformMode(false);
  ASSERT_TRUE(op->SetParameter(note, GeData(String("b"))));
  for (const DescID& id : {Component(ID_BASEOBJECT_REL_POSITION, VECTOR_Z), note, DescID(ID_BASEOBJECT_GENERATOR_FLAG)})
    ASSERT_NE(WriteKey(doc, op, Sec(2), id), nullptr);

  String error;
  BaseDocument* loaded = scenefile::LoadFromString(scenefile::SaveToString(doc), &error);
  ASSERT_NE(loaded, nullptr) << error;
  BaseObject* back = loaded->SearchObject("mover");
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->Tracks().size(), 3u);
  const CCurve* z = back->FindCTrack(Component(ID_BASEOBJECT_REL_POSITION, VECTOR_Z))->GetCurve();
  ASSERT_EQ(z->GetKeyCount(), 2);
  EXPECT_EQ(z->GetKey(1)->GetTime(), Sec(2));
  EXPECT_DOUBLE_EQ(z->GetKey(1)->GetValue(), 40.0);

  // At 1 s z blends to 20, halfway from 0 to 40, while the flag, which GetDeformMode reads, and
  // the string hold their values from the key at 0 s.
  loaded->SetTime(Sec(1));
  loaded->ExecutePasses(nullptr, true, false, false);
  EXPECT_DOUBLE_EQ(back->GetRelPos().z, 20.0);
  EXPECT_TRUE(back->GetDeformMode());
  GeData v;
  ASSERT_TRUE(back->GetParameter(note, v));
  EXPECT_EQ(v.GetString(), "a");
  loaded->SetTime(Sec(2));
  loaded->ExecutePasses(nullptr, true, false, false);
  EXPECT_FALSE(back->GetDeformMode());
  ASSERT_TRUE(back->GetParameter(note, v));
  EXPECT_EQ(v.GetString(), "b");
  BaseDocument::Free(loaded);
}

TEST_F(Scene, ClonesCarryTheirOwnTracks) {
  op->SetRelPos(Vector(3, 0, 0));
  ASSERT_NE(WriteKey(doc, op, Sec(0), Component(ID_BASEOBJECT_REL_POSITION, VECTOR_X)), nullptr);
  // The clone gets its own copy of the track, pointing at the clone, so freeing that copy leaves
  // op's track in place.
  auto* copy = static_cast<BaseObject*>(op->GetClone());
  ASSERT_NE(copy, nullptr);
  CTrack* ct = copy->FindCTrack(Component(ID_BASEOBJECT_REL_POSITION, VECTOR_X));
  ASSERT_NE(ct, nullptr);
  EXPECT_EQ(ct->GetObject(), copy);
  EXPECT_DOUBLE_EQ(ct->GetCurve()->GetKey(0)->GetValue(), 3.0);
  CTrack::Free(ct);
  EXPECT_NE(op->FindCTrack(Component(ID_BASEOBJECT_REL_POSITION, VECTOR_X)), nullptr);
  BaseObject::Free(copy);
}

}  // namespace
