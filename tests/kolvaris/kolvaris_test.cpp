// The collision-shape tag: start-up, the shape of cubes, cylinders and closed
// splines, and the tag's life in a document.
#include <gtest/gtest.h>

#include <cmath>

#include "plugin_in_process.h"
#include "host_description.h"
#include "host_draw.h"
#include "host_geometry.h"
#include "host_loader.h"
#include "host_services.h"
#include "carsim/link_message.h"
#include "tkolvaris.h"

extern "C" LONG c4d_main(LONG action, void* p1, void* p2, void* p3);

namespace {

// Compares each component within a tolerance. Values derived from matrix products or square roots
// would fail an exact comparison on rounding alone.
void ExpectVec(const Vector& got, const Vector& want, double tol = 1e-9) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

class KolvarisTest : public ::testing::Test {
 protected:
  // The order matters. The log is silenced and live blocks are counted before anything is
  // allocated. The module is handed its folder before PluginStart, so the tag can register. The
  // document and the standalone shape exist before any test body runs.
  void SetUp() override {
    hostlog::SetQuiet(true);
    // Counted first, so that every block the module, the document and the shape allocate must be
    // gone again when TearDown compares.
    blocksAtStart = hostmem::LiveBlocks();
    ASSERT_NO_FATAL_FAILURE(testsupport::HandOver(CARSIM_SOURCE_DIR "/kolvaris"));
    ASSERT_TRUE(PluginStart());
    doc = BaseDocument::Alloc();
    InitCollisionShape(shape);
  }
  // Undoes SetUp in reverse. Allocation failure is switched off first, in case a test ended with
  // it on, so the frees that follow run normally. The final count catches any block a test left
  // behind.
  void TearDown() override {
    hostmem::FailAllocation(0);
    FreeCollisionShapeCache(shape);
    BaseDocument::Free(doc);
    hostregistry::RemoveModule(String());
    EXPECT_EQ(hostmem::LiveBlocks(), blocksAtStart);
  }

  // Objects added here are never freed by the tests themselves; they leave with the document freed
  // in TearDown.
  BaseObject* Add(LONG type) {
    BaseObject* op = BaseObject::Alloc(type);
    EXPECT_NE(op, nullptr);
    doc->InsertObject(op, nullptr, nullptr);
    return op;
  }
  // Builds a linear spline whose four points go round a square of side 2*half in the y=0 plane.
  // With half 100 they are (-100,0,100), (100,0,100), (100,0,-100), (-100,0,-100).
  SplineObject* AddSquare(Real half, bool closed) {
    SplineObject* sp = SplineObject::Alloc(4, SPLINETYPE_LINEAR);
    doc->InsertObject(sp, nullptr, nullptr);
    sp->GetDataInstance()->SetBool(SPLINEOBJECT_CLOSED, closed);
    const Vector p[4] = {Vector(-half, 0, half), Vector(half, 0, half), Vector(half, 0, -half), Vector(-half, 0, -half)};
    for (int i = 0; i < 4; ++i) sp->GetPointW()[i] = p[i];
    return sp;
  }
  BaseTag* TagOn(BaseObject* op) {
    BaseTag* tag = op->MakeTag(ID_KOLVARIS);
    EXPECT_NE(tag, nullptr);
    return tag;
  }
  // The tag answers MSG_SIMLINK with SIMLINK_GET_RECORD by writing a pointer to its own record
  // into the payload. The pointer therefore lives only as long as the tag does.
  static CollisionShape* ShapeOf(BaseTag* tag) {
    SimLinkMessage msg{SIMLINK_GET_RECORD, nullptr};
    EXPECT_TRUE(tag->Message(MSG_SIMLINK, &msg));
    return static_cast<CollisionShape*>(msg.payload);
  }
  // Setting the time before the passes matters. The tag behaves differently at 0 s, where a lost
  // spline is rebuilt and no refresh happens, than at later times.
  void EvaluateAt(Real seconds, Bool animation = true) {
    doc->SetTime(BaseTime(seconds));
    doc->ExecutePasses(nullptr, animation, true, false);
  }

  long blocksAtStart = 0;
  BaseDocument* doc = nullptr;
  // A shape owned by the fixture for the Build and Refresh calls, separate from the record held
  // inside any tag.
  CollisionShape shape;
};

// ---------------------------------------------------------------- frame

TEST_F(KolvarisTest, RegistersTheTag) {
  const BasePlugin* p = FindPlugin(ID_KOLVARIS, PLUGINTYPE_TAG);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, GeLoadString(IDS_KOLVARIS));
  EXPECT_FALSE(p->name.empty());
  EXPECT_EQ(p->info, 9);
  EXPECT_EQ(p->description, "Tkolvaris");
  EXPECT_TRUE(PluginMessage(0, nullptr));
  EXPECT_FALSE(PluginMessage(1001188, nullptr));
  EXPECT_EQ(c4d_main(PLUGINACTION_VERSION, nullptr, nullptr, nullptr), 5);
}

TEST_F(KolvarisTest, DescriptionResourceLoads) {
  // The folder is cleared before the assertion, so a failed load cannot leave it registered for
  // the tests that follow.
  hostdesc::AddResourceFolder(Filename(CARSIM_SOURCE_DIR "/kolvaris/res/description"));
  Description desc;
  const Bool loaded = desc.LoadDescription(ID_KOLVARIS);
  hostdesc::ClearResourceFolders();
  ASSERT_TRUE(loaded) << desc.GetError();
  EXPECT_NE(desc.Find(DescID(KOLVARIS_IMPACT_SCALE)), nullptr);
  EXPECT_NE(desc.Find(DescID(KOLVARIS_IMPACT_VECTOR)), nullptr);
}

TEST_F(KolvarisTest, AnEmptyNameRegistersNothing) {
  // Removes the module handed over in SetUp, so the handover below starts from no module.
  hostregistry::RemoveModule(String());
  HostTable table = HostTables(13000, "/nonexistent");
  ASSERT_EQ(c4d_main(PLUGINACTION_HANDOVER, &table, nullptr, nullptr), 1);
  // The resource message fails for a folder that does not exist. The start still succeeds, but
  // without resources it registers no tag.
  EXPECT_FALSE(PluginMessage(PLUGINMSG_RESOURCES, nullptr));
  EXPECT_TRUE(PluginStart());
  EXPECT_EQ(FindPlugin(ID_KOLVARIS, PLUGINTYPE_TAG), nullptr);
}

// ---------------------------------------------------------------- shape

TEST_F(KolvarisTest, CubeShape) {
  BaseObject* cube = Add(Ocube);
  cube->GetDataInstance()->SetVector(PRIM_CUBE_LEN, Vector(200, 100, 400));
  ASSERT_TRUE(BuildCollisionShape(shape, doc, cube));
  EXPECT_EQ(shape.sourceObject, cube);
  EXPECT_EQ(shape.objectType, Ocube);
  // Half sizes are 100, 50 and 200, so the radius is sqrt(10000 + 2500 + 40000) = sqrt(52500),
  // about 229.1.
  EXPECT_NEAR(shape.radius, std::sqrt(100.0 * 100 + 50 * 50 + 200 * 200), 1e-9);
  const Vector rect[4] = {Vector(-100, 0, 200), Vector(100, 0, 200), Vector(100, 0, -200), Vector(-100, 0, -200)};
  // The middle rectangle holds the four corners of the cube's footprint at height 0.
  for (int i = 0; i < 4; ++i) ExpectVec(shape.middleRect[i], rect[i]);
  ASSERT_EQ(shape.pointCount, 8);
  // Top four (+y) first, round the top; then the bottom four the other way.
  const Vector corners[8] = {{-100, 50, 200},  {100, 50, 200},   {100, 50, -200},  {-100, 50, -200},
                             {-100, -50, 200}, {-100, -50, -200}, {100, -50, -200}, {100, -50, 200}};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    ExpectVec(shape.points[i], corners[i]);
  }
  // A fresh build starts with no impact recorded.
  EXPECT_EQ(shape.impactSum, Vector());

  // Moved and scaled: world corners, and a sphere that still holds them.
  cube->SetRelPos(Vector(10, 20, 30));
  cube->SetRelScale(Vector(2, 2, 2));
  shape.impactSum = Vector(5, 0, 0);
  ASSERT_TRUE(RefreshCollisionShape(shape, doc, cube));
  // Corner 0, (-100, 50, 200), is scaled by 2 and then moved by (10, 20, 30), giving (-190, 120,
  // 430).
  ExpectVec(shape.points[0], Vector(-190, 120, 430));
  ExpectVec(shape.centre, Vector(10, 20, 30));
  // The radius must grow with the scale, or the scaled corners would fall outside the sphere.
  for (int i = 0; i < 8; ++i) EXPECT_LE((shape.points[i] - shape.centre).GetLength(), shape.radius + 1e-9);
  EXPECT_EQ(shape.impactSum, Vector(5, 0, 0));  // a refresh keeps the impact
}

// Every corner in its place, for a box whose three half sizes differ, in box
// coordinates and through a turned and moved matrix; the middle rectangle
// writes only the first four, at height 0.
TEST_F(KolvarisTest, BoxCornersInTheirOrder) {
  // Full lengths 2, 4 and 6 give half sizes 1, 2 and 3, which is what the corner table below uses.
  const Vector size(2, 4, 6);
  const Vector box[8] = {{-1, 2, 3},  {1, 2, 3},   {1, 2, -3},  {-1, 2, -3},
                         {-1, -2, 3}, {-1, -2, -3}, {1, -2, -3}, {1, -2, 3}};
  const Matrix m = MatrixMove(Vector(5, 6, 7)) * HPBToMatrix(Vector(0.3, 0.2, 0.1));
  const Vector unset(99, 99, 99);
  Vector out[8];
  const LONG flagSets[] = {0, BOXCORNERS_TRANSFORM, BOXCORNERS_MIDDLE, BOXCORNERS_MIDDLE | BOXCORNERS_TRANSFORM};
  for (LONG flags : flagSets) {
    // Every slot is refilled with a sentinel before each call, so a corner the call should not
    // write shows up as changed.
    for (Vector& v : out) v = unset;
    BoxCorners(m, size, out, flags);
    const int written = flags & BOXCORNERS_MIDDLE ? 4 : 8;
    for (int i = 0; i < 8; ++i) {
      SCOPED_TRACE(testing::Message() << "flags " << flags << " corner " << i);
      if (i >= written) {
        EXPECT_EQ(out[i], unset);
        continue;
      }
      // With BOXCORNERS_MIDDLE the expected corner is flattened to y=0; its x and z stay the same.
      const Vector c(box[i].x, flags & BOXCORNERS_MIDDLE ? 0.0 : box[i].y, box[i].z);
      // With BOXCORNERS_TRANSFORM the expected corner is m.off + v1*x + v2*y + v3*z; otherwise it
      // is the box coordinate itself.
      ExpectVec(out[i], flags & BOXCORNERS_TRANSFORM ? m.off + m.v1 * c.x + m.v2 * c.y + m.v3 * c.z : c, 1e-12);
    }
  }
}

TEST_F(KolvarisTest, CylinderStandsAlongItsYAxisBeforeItIsMeasured) {
  BaseObject* cyl = Add(Ocylinder);
  BaseContainer* bc = cyl->GetDataInstance();
  // The cylinder lies along +X. Building it sets PRIM_AXIS to +Y before it is measured.
  bc->SetLong(PRIM_AXIS, PRIM_AXIS_XP);
  bc->SetReal(PRIM_CYLINDER_RADIUS, 50);
  bc->SetReal(PRIM_CYLINDER_HEIGHT, 300);
  ASSERT_TRUE(BuildCollisionShape(shape, doc, cyl));
  EXPECT_EQ(bc->GetLong(PRIM_AXIS), PRIM_AXIS_YP);
  ASSERT_EQ(shape.pointCount, 1);
  // A cylinder keeps a single point: (radius, height, radius) = (50, 300, 50).
  EXPECT_EQ(shape.points[0], Vector(50, 300, 50));
  // The footprint is the standing cylinder's, not the lying one's.
  ExpectVec(shape.middleRect[1], Vector(50, 0, 50));
}

TEST_F(KolvarisTest, SplineMustBeClosedAndKeepItsPointCount) {
  SplineObject* sp = AddSquare(100, false);
  // An open spline is refused, and the shape is left emptied rather than half built.
  EXPECT_FALSE(BuildCollisionShape(shape, doc, sp));
  EXPECT_EQ(shape.sourceObject, nullptr);
  EXPECT_EQ(shape.objectType, 0);
  EXPECT_EQ(shape.points, nullptr);

  sp->GetDataInstance()->SetBool(SPLINEOBJECT_CLOSED, true);
  sp->SetRelPos(Vector(0, 0, 500));
  ASSERT_TRUE(BuildCollisionShape(shape, doc, sp));
  ASSERT_EQ(shape.pointCount, 4);
  // Point 1, (100, 0, 100), moved by (0, 0, 500), gives (100, 0, 600).
  ExpectVec(shape.points[1], Vector(100, 0, 600));

  // Five points no longer match the four the shape was built with. The refresh fails and clears
  // the source and type.
  sp->ResizeObject(5, 1);
  EXPECT_FALSE(RefreshCollisionShape(shape, doc, sp));
  EXPECT_EQ(shape.sourceObject, nullptr);
  EXPECT_EQ(shape.objectType, 0);
}

TEST_F(KolvarisTest, OnACarTheShapeOnlyRecordsIt) {
  // The Car lives in the other deliverable; an object plug-in of its id stands in.
  ASSERT_TRUE(RegisterObjectPlugin(ID_CAR, "Car", 0, [] { return static_cast<NodeData*>(new ObjectData); },
                                   "", nullptr, 0));
  BaseObject* car = Add(ID_CAR);
  car->SetRelPos(Vector(5, 0, 0));
  shape.impactSum = Vector(1, 2, 3);
  shape.impactPoint = Vector(4, 5, 6);
  // Building on a car keeps the impact fields already stored and holds no points.
  ASSERT_TRUE(BuildCollisionShape(shape, doc, car));
  EXPECT_EQ(shape.sourceObject, car);
  EXPECT_EQ(shape.objectType, ID_CAR);
  EXPECT_EQ(shape.points, nullptr);
  EXPECT_EQ(shape.pointCount, 0);
  EXPECT_EQ(shape.impactSum, Vector(1, 2, 3));
  EXPECT_EQ(shape.impactPoint, Vector(4, 5, 6));
  EXPECT_TRUE(RefreshCollisionShape(shape, doc, car));

  BaseObject* other = Add(Olandscape);
  // An unsupported object fails to build. Unlike the car, its build zeroes the impact sum.
  EXPECT_FALSE(BuildCollisionShape(shape, doc, other));  // unsupported
  EXPECT_EQ(shape.sourceObject, nullptr);
  EXPECT_EQ(shape.impactSum, Vector());  // zeroed all the same
}

TEST_F(KolvarisTest, StandUprightKeepsPositionAndHeading) {
  const Matrix tilted = MatrixMove(Vector(5, 6, 7)) * HPBToMatrix(Vector(0.5, 0.3, 0.2)) * MatrixScale(Vector(2, 3, 4));
  // StandUpright keeps the position and the heading. It drops pitch, bank and the 2, 3, 4 scale,
  // which is why v1 and v3 match an unscaled heading-only matrix.
  const Matrix up = StandUpright(tilted);
  ExpectVec(up.off, tilted.off);
  ExpectVec(up.v2, Vector(0, 1, 0));
  ExpectVec(up.v3, HPBToMatrix(Vector(0.5, 0, 0)).v3);
  ExpectVec(up.v1, HPBToMatrix(Vector(0.5, 0, 0)).v1);
  // Z pointing straight up: the frame comes from X, it does not collapse.
  const Matrix pitched = HPBToMatrix(Vector(0.4, -pi / 2, 0));
  const Matrix fixed = StandUpright(pitched);
  EXPECT_NEAR(fixed.v1.GetLength(), 1.0, 1e-12);
  EXPECT_NEAR(fixed.v3.GetLength(), 1.0, 1e-12);
  EXPECT_NEAR(fixed.Determinant(), 1.0, 1e-12);
  // A NaN component never compares equal, so a matrix holding one never matches.
  EXPECT_FALSE(MatrixEqual(Matrix(), Matrix(Vector(std::nan(""), 0, 0), Vector(1, 0, 0), Vector(0, 1, 0),
                                            Vector(0, 0, 1))));
  EXPECT_TRUE(MatrixEqual(tilted, tilted));
}

// ---------------------------------------------------------------- tag

TEST_F(KolvarisTest, TagDefaultsMessagesAndEnabling) {
  BaseObject* cube = Add(Ocube);
  BaseTag* tag = TagOn(cube);
  const BaseContainer* bc = tag->GetDataInstance();
  EXPECT_EQ(bc->GetLong(ADDON_TAG_OWNER), ID_CAR);
  EXPECT_EQ(bc->GetReal(KOLVARIS_IMPACT_SCALE), 0.01);
  EXPECT_EQ(bc->GetString(ADDON_TAG_VERSION), "KOLVARIS 1.00.5");
  // Overwriting the version and then sending the import message shows that import writes the
  // current version string back.
  tag->GetDataInstance()->SetString(ADDON_TAG_VERSION, "old");
  EXPECT_TRUE(tag->Message(MSG_MULTI_DOCUMENTIMPORTED));
  EXPECT_EQ(bc->GetString(ADDON_TAG_VERSION), "KOLVARIS 1.00.5");

  auto* data = tag->GetNodeData<Kolvaris>();
  CollisionShape* s = ShapeOf(tag);
  EXPECT_EQ(s, &data->Shape());
  // The link message without its record, or with another command, hands
  // nothing out.
  EXPECT_TRUE(tag->Message(MSG_SIMLINK, nullptr));
  int record = 0;
  SimLinkMessage foreign{SIMLINK_GET_RECORD + 1, &record};
  EXPECT_TRUE(tag->Message(MSG_SIMLINK, &foreign));
  // Another command leaves the payload as it was; the tag hands out its record only for
  // SIMLINK_GET_RECORD.
  EXPECT_EQ(foreign.payload, &record);
  EXPECT_EQ(s->sourceObject, nullptr);
  // Before any build the record has no source object, so the scale field is disabled.
  EXPECT_FALSE(data->GetDEnabling(tag, DescID(KOLVARIS_IMPACT_SCALE), GeData(), 0, nullptr));

  // MSG_MENUPREPARE builds the shape on the object that carries the tag.
  EXPECT_TRUE(tag->Message(MSG_MENUPREPARE));
  EXPECT_EQ(s->sourceObject, cube);
  EXPECT_TRUE(data->GetDEnabling(tag, DescID(KOLVARIS_IMPACT_SCALE), GeData(), 0, nullptr));
  // The impact point field stays disabled even once the shape is built.
  EXPECT_FALSE(data->GetDEnabling(tag, DescID(KOLVARIS_IMPACT_POINT), GeData(), 0, nullptr));
  // Moved to another object: nothing enabled until it is rebuilt there.
  BaseObject* other = Add(Ocube);
  tag->Remove();
  other->InsertTag(tag);
  // The record's source is still the first cube, not the tag's new object, so nothing is enabled.
  EXPECT_FALSE(data->GetDEnabling(tag, DescID(KOLVARIS_IMPACT_SCALE), GeData(), 0, nullptr));
  // A tag on an object outside any document builds in the host's active
  // document; with none it cannot build.
  BaseObject* loose = BaseObject::Alloc(Ocube);
  tag->Remove();
  loose->InsertTag(tag);
  // The object is in no document, and no active document is set, so the build has nowhere to run.
  EXPECT_FALSE(tag->Message(MSG_MENUPREPARE));
  SetActiveDocument(doc);
  EXPECT_TRUE(tag->Message(MSG_MENUPREPARE));
  EXPECT_EQ(s->sourceObject, loose);
  SetActiveDocument(nullptr);
  tag->Remove();
  // A tag with no object cannot build at all.
  EXPECT_FALSE(tag->Message(MSG_MENUPREPARE));
  // The tag and the loose object belong to no document, so the test must free them or TearDown's
  // block count fails.
  BaseTag::Free(tag);
  BaseObject::Free(loose);
}

TEST_F(KolvarisTest, EvaluationBuildsStandsUprightRefreshesAndPublishes) {
  BaseObject* cyl = Add(Ocylinder);
  cyl->SetRelPos(Vector(100, 50, 300));
  cyl->SetRelRot(Vector(0.7, 0.4, 0.1));
  cyl->SetRelScale(Vector(2, 2, 2));
  BaseTag* tag = TagOn(cyl);
  CollisionShape* s = ShapeOf(tag);

  EvaluateAt(0.0);
  ASSERT_EQ(s->sourceObject, cyl);
  const Matrix m = cyl->GetMg();
  ExpectVec(m.off, Vector(100, 50, 300));
  // Evaluating at 0 s stands the cylinder upright. Y becomes world up, the scale of 2 is removed
  // from v1, and only the heading of 0.7 survives in v3.
  ExpectVec(m.v2, Vector(0, 1, 0));
  EXPECT_NEAR(m.v1.GetLength(), 1.0, 1e-12);
  ExpectVec(m.v3, HPBToMatrix(Vector(0.7, 0, 0)).v3);
  // The record was built from the tilted matrix. Since 0 s does not refresh it, it still differs
  // from the upright one.
  EXPECT_FALSE(MatrixEqual(s->matrix, m));  // built before it stood up; not refreshed at 0 s

  EvaluateAt(0.1);
  EXPECT_TRUE(MatrixEqual(s->matrix, cyl->GetMg()));

  // The run writes the impact; the animation pass publishes it scaled.
  s->impactSum = Vector(100, 0, -50);
  s->impactPoint = Vector(1, 2, 3);
  // A pass without animation leaves the published impact vector at zero.
  EvaluateAt(0.2, false);  // outside the animation pass nothing is published
  EXPECT_EQ(tag->GetDataInstance()->GetVector(KOLVARIS_IMPACT_VECTOR), Vector());
  EvaluateAt(0.3);
  // The impact sum (100, 0, -50) times the default scale of 0.01 gives (1, 0, -0.5).
  ExpectVec(tag->GetDataInstance()->GetVector(KOLVARIS_IMPACT_VECTOR), Vector(1, 0, -0.5), 1e-12);
  EXPECT_EQ(tag->GetDataInstance()->GetVector(KOLVARIS_IMPACT_POINT), Vector(1, 2, 3));

  cyl->SetRelPos(Vector(0, 50, 0));
  EvaluateAt(0.4);
  // The centre follows the object: its global matrix applied to its GetMp point.
  ExpectVec(s->centre, cyl->GetMg() * cyl->GetMp());
}

TEST_F(KolvarisTest, ASplineThatChangesItsPointsIsLostUntilTheTimelineRestarts) {
  SplineObject* sp = AddSquare(100, true);
  BaseTag* tag = TagOn(sp);
  CollisionShape* s = ShapeOf(tag);
  EvaluateAt(0.0);
  ASSERT_EQ(s->sourceObject, sp);
  // Growing the spline to six points breaks the count the record was built with.
  sp->ResizeObject(6, 1);
  sp->GetPointW()[4] = Vector(0, 0, -300);
  sp->GetPointW()[5] = Vector(0, 0, -400);
  sp->SetRelPos(Vector(0, 0, 10));
  EvaluateAt(0.5);
  // The refresh at 0.5 s drops the shape.
  EXPECT_EQ(s->sourceObject, nullptr);
  EvaluateAt(0.6);
  // Later times do not rebuild it.
  EXPECT_EQ(s->sourceObject, nullptr);
  EvaluateAt(0.0);
  // Returning to 0 s rebuilds the shape with the new point count.
  EXPECT_EQ(s->sourceObject, sp);
  EXPECT_EQ(s->pointCount, 6);
}

// Out of memory the allocator answers null, as the host expects.
TEST_F(KolvarisTest, AllocAnswersNullWhenMemoryFails) {
  // The next allocation is made to fail. Alloc must return null rather than an object, and failure
  // is switched off again straight after.
  hostmem::FailAllocation(1);
  EXPECT_EQ(Kolvaris::Alloc(), nullptr);
  hostmem::FailAllocation(0);
}

// The tag with a count of its runs.
class CountingKolvaris : public Kolvaris {
 public:
  // Records the priority and then delegates, so counting does not change what the tag does.
  EXECUTIONRESULT Execute(BaseTag* tag, BaseDocument* doc, BaseObject* op, BaseThread* bt, LONG priority,
                          LONG flags) override {
    priorities.push_back(priority);
    return Kolvaris::Execute(tag, doc, op, bt, priority, flags);
  }
  // Static, so every instance the registration lambda creates writes to the same list. It persists
  // across tests, which is why it is cleared before use.
  static inline std::vector<LONG> priorities;
};

// The tag puts itself into the host's list at priority 3000; the host must
// not add it a second time as an ordinary expression: each evaluation runs
// it exactly once.
TEST_F(KolvarisTest, RunsOncePerEvaluation) {
  constexpr LONG kCountingTag = 1999778;
  // Registered with TAG_EXPRESSION as well. The test shows the host still runs it once per pass,
  // at priority 3000 only.
  ASSERT_TRUE(RegisterTagPlugin(kCountingTag, "Counting", TAG_VISIBLE | TAG_EXPRESSION,
                                [] { return static_cast<NodeData*>(new CountingKolvaris); }, "", nullptr, 0));
  BaseObject* cube = Add(Ocube);
  ASSERT_NE(cube->MakeTag(kCountingTag), nullptr);
  CountingKolvaris::priorities.clear();
  doc->ExecutePasses(nullptr, true, true, false);
  EXPECT_EQ(CountingKolvaris::priorities, std::vector<LONG>{3000});
  // A new time, so the second pass is a separate evaluation that must add exactly one run.
  doc->SetTime(BaseTime(1.0, 30.0));
  doc->ExecutePasses(nullptr, true, true, false);
  EXPECT_EQ(CountingKolvaris::priorities, (std::vector<LONG>{3000, 3000}));
}

TEST_F(KolvarisTest, DrawsOneTickPerEdgeOfTheOutline) {
  SplineObject* sp = AddSquare(100, true);
  BaseTag* tag = TagOn(sp);
  ASSERT_TRUE(tag->Message(MSG_MENUPREPARE));
  BaseDraw bd;
  auto* data = tag->GetNodeData<Kolvaris>();
  EXPECT_TRUE(data->Draw(tag, sp, &bd, nullptr));
  ASSERT_EQ(bd.CountCalls(DrawCall::kLine), 4);
  std::vector<DrawCall> lines;
  for (const DrawCall& c : bd.Calls())
    if (c.kind == DrawCall::kLine) lines.push_back(c);
  // First edge (-100, 0, 100) -> (100, 0, 100): a tick from its middle, 50 long.
  ExpectVec(lines[0].points[0], Vector(0, 0, 100));
  // The tick runs 50 from that middle toward -z, ending at (0, 0, 50).
  ExpectVec(lines[0].points[1], Vector(0, 0, 50));
  // Hidden or switched off: nothing.
  bd.ClearCalls();
  // Switched off in the editor, the outline draws no ticks.
  sp->SetEditorMode(MODE_OFF);
  data->Draw(tag, sp, &bd, nullptr);
  EXPECT_EQ(bd.CountCalls(DrawCall::kLine), 0);
}

// The ticks take the outline's display colour while it uses one, else the
// view's spline colour (view colour 50), whatever colour is stored.
TEST_F(KolvarisTest, TicksTakeTheOutlinesColour) {
  const Vector red(1, 0, 0);
  for (LONG use : {ID_BASEOBJECT_USECOLOR_OFF, ID_BASEOBJECT_USECOLOR_ALWAYS}) {
    SplineObject* sp = AddSquare(100, true);
    ObjectColorProperties props;
    props.usecolor = use;
    props.color = red;
    SetColorProperties(sp, props);
    BaseTag* tag = TagOn(sp);
    ASSERT_TRUE(tag->Message(MSG_MENUPREPARE));
    BaseDraw bd;
    // The pen is set to a grey that neither expected colour equals, so a line left in the pen's
    // colour fails.
    bd.SetPen(Vector(0.3, 0.3, 0.3));
    tag->GetNodeData<Kolvaris>()->Draw(tag, sp, &bd, nullptr);
    // With the object colour off, the ticks use view colour 50; with it always on, they use the
    // stored red.
    const Vector want = use == ID_BASEOBJECT_USECOLOR_OFF ? GetViewColor(50) : red;
    ASSERT_NE(want, Vector(0.3, 0.3, 0.3));
    ASSERT_EQ(bd.CountCalls(DrawCall::kLine), 4);
    for (const DrawCall& c : bd.Calls()) {
      if (c.kind != DrawCall::kLine) continue;
      EXPECT_EQ(c.color, want) << use;
    }
  }
}

// An outline of one point is one edge from the point to itself: one tick of
// length 0 there.
TEST_F(KolvarisTest, ASinglePointOutlineDrawsOneTickOfLengthZero) {
  SplineObject* sp = SplineObject::Alloc(1, SPLINETYPE_LINEAR);
  doc->InsertObject(sp, nullptr, nullptr);
  sp->GetDataInstance()->SetBool(SPLINEOBJECT_CLOSED, true);
  sp->GetPointW()[0] = Vector(30, 0, -40);
  sp->SetRelPos(Vector(1, 0, 2));
  BaseTag* tag = TagOn(sp);
  ASSERT_TRUE(tag->Message(MSG_MENUPREPARE));
  ASSERT_EQ(ShapeOf(tag)->pointCount, 1);
  BaseDraw bd;
  tag->GetNodeData<Kolvaris>()->Draw(tag, sp, &bd, nullptr);
  ASSERT_EQ(bd.CountCalls(DrawCall::kLine), 1);
  for (const DrawCall& c : bd.Calls()) {
    if (c.kind != DrawCall::kLine) continue;
    // The point (30, 0, -40) moved by (1, 0, 2) gives (31, 0, -38). The one edge runs from that
    // point to itself, so both ends of the tick are there.
    EXPECT_EQ(c.points[0], Vector(31, 0, -38));
    EXPECT_EQ(c.points[1], Vector(31, 0, -38));
  }
}

}  // namespace
