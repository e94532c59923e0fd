// The kept index of a ground group against the search of every child: the
// same records, bit for bit, over tiles turned, stretched, tilted, raised,
// switched off and mixed with a landscape; and the index given up whenever
// a child moves, gets other points or loses its point tag, comes, goes,
// leaves the group or is switched off, or the group itself moves.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ground_fixture.h"
#include "scene/ground_index.h"

namespace groundtest {
namespace {

class GroundIndexTest : public GroundTest {
 protected:
  void SetUp() override {
    GroundTest::SetUp();
    group = NewGroundGroup(bc, 0.9);
  }
  void TearDown() override {
    groundcontact::SetSearchGrid(true);
    GroundTest::TearDown();
  }

  // A tile of 2 x 2 quads, 100 units across at height y in its own frame,
  // placed at `at`, at the end of the group.
  PolygonObject* Tile(const Vector& at, double y = 0.0) {
    PolygonObject* t = NewGrid(group, 2, 2, 50.0, y);
    t->SetRelPos(at);
    return t;
  }
  // A rows x rows field of tiles over x, z in [-rows * 50, rows * 50].
  std::vector<PolygonObject*> Field(int rows) {
    std::vector<PolygonObject*> tiles;
    for (int i = 0; i < rows; ++i)
      for (int k = 0; k < rows; ++k) tiles.push_back(Tile(Vector((i - rows * 0.5 + 0.5) * 100.0, 0.0, (k - rows * 0.5 + 0.5) * 100.0)));
    return tiles;
  }

  // The point query as the body points ask it.
  SceneGroundHit Point(const Vector& p) {
    SceneGroundHit hit = car->defaultGround;
    QueryGroundPoint(doc, bc, p, hit, *car);
    return hit;
  }
  // The same query through the index kept so far and through every child
  // (switching drops the kept indexes).
  SceneGroundHit PointBothWays(const Vector& p) {
    const SceneGroundHit kept = Point(p);
    groundcontact::SetSearchGrid(false);
    const SceneGroundHit plain = Point(p);
    groundcontact::SetSearchGrid(true);
    ExpectSameHit(plain, kept, "point");
    return kept;
  }

  void NewCar() {
    car = MakeCar(0.3);
    groundcontact::PrepareGround(doc, bc, *car, 0);
    groundcontact::ReadWheelGroundTags(*car, bc);
  }

  BaseObject* group = nullptr;
  BaseContainer bc;
  std::unique_ptr<CarState> car = MakeCar(0.3);
};

TEST_F(GroundIndexTest, SameRecordsAsTheSearchOfEveryChild) {
  std::vector<PolygonObject*> tiles = Field(8);
  // Turned about the vertical, stretched and sheared on XZ: boxes that are
  // parallelograms in the world.
  for (size_t i = 0; i < tiles.size(); i += 5) tiles[i]->SetRelRot(Vector(0.3 + 0.1 * i, 0.0, 0.0));
  Matrix sheared = tiles[9]->GetMl();
  sheared.v1 = Vector(1.7, 0.0, 0.4);
  sheared.v3 = Vector(-0.2, 0.0, 0.6);
  tiles[9]->SetMl(sheared);
  // A raised tile after the field (found when it is nearer the point), one
  // before it (the search goes on past a plane far below), a tilted one
  // (its box test reads the point's height), a switched-off one and a
  // landscape answering through its tag.
  Tile(Vector(30.0, 0.0, 40.0), 25.0);
  PolygonObject* first = NewGrid(nullptr, 2, 2, 50.0, -60.0);
  first->InsertUnder(group);
  first->SetRelPos(Vector(-120.0, 0.0, -80.0));
  PolygonObject* tilted = Tile(Vector(-200.0, -5.0, 300.0));
  tilted->SetRelRot(Vector(0.0, 0.4, 0.2));
  Tile(Vector(100.0, 0.0, -100.0), 50.0)->SetEditorMode(MODE_OFF);
  BaseObject* land = NewLandscape(group, Vector(300, 30, 300), 12, 12);
  land->SetRelPos(Vector(250.0, -20.0, -250.0));
  AddGroundTag(land, 0.7, 1);
  AddGroundTag(tiles[20], 0.6, 1);

  const GroundIndex& index = GroundIndex::For(group);
  EXPECT_TRUE(index.HasGrid());
  EXPECT_EQ(index.ChildCount(), tiles.size() + 4);  // the switched-off tile is left out
  EXPECT_EQ(index.EverywhereCount(), 2u);           // the tilted tile and the landscape

  // Points at and just inside the corners of every boxed child, where
  // rounding decides the box test: each one the test accepts is offered.
  int inside = 0;
  for (const GroundIndex::Child& c : index.Children()) {
    if (!c.boxed) continue;
    const Vector centre = c.mg * c.mp;
    for (int corner = 0; corner < 4; ++corner) {
      const Vector w = c.mg * Vector(c.mp.x + ((corner & 1) ? c.rad.x : -c.rad.x), 0.0,
                                     c.mp.z + ((corner & 2) ? c.rad.z : -c.rad.z));
      for (double t : {0.0, 1e-16, 1e-15, 1e-14, 1e-12, 1e-9, 1e-6}) {
        Vector p = w + (centre - w) * t;
        for (int step = 0; step < 3; ++step) {
          const Vector local = c.inverse * p;
          const bool accepted =
              std::fabs(local.x - c.mp.x) < c.rad.x && std::fabs(local.z - c.mp.z) < c.rad.z;
          bool offered = false;
          index.ForEachCandidate(p, [&](const GroundIndex::Child& o) {
            offered = offered || o.op == c.op;
            return true;
          });
          inside += accepted;
          EXPECT_TRUE(offered || !accepted) << corner << " " << t << " " << step;
          p.x = std::nextafter(p.x, centre.x);
          p.z = std::nextafter(p.z, centre.z);
        }
      }
    }
  }
  EXPECT_GT(inside, 1000);

  // A wheel and body points along a path that crosses tile edges, corners
  // and the gaps that turning leaves, and leaves the field.
  auto drive = [&](bool kept) {
    groundcontact::SetSearchGrid(kept);
    NewCar();
    HitTrace t;
    for (int i = 0; i <= 2400; ++i) {
      const double s = i * 0.25;
      // Every 50 units exactly on an edge of the tiles' quads.
      const Vector p(-450.0 + s * 1.5, 40.0 + 10.0 * std::sin(s * 0.05), 300.0 * std::sin(s * 0.011) + (i % 7) * 12.5);
      QueryGround(doc, bc, p, 0, *car);
      t.wheel.push_back(car->wheelGroundRecords[0]);
      t.point.push_back(Point(p + Vector(0.0, -15.0, 0.0)));
    }
    return t;
  };
  const HitTrace plain = drive(false), gridded = drive(true);
  int objects = 0, switches = 0;
  for (size_t i = 0; i < plain.wheel.size(); ++i) {
    ExpectSameHit(plain.wheel[i], gridded.wheel[i], "wheel " + std::to_string(i));
    ExpectSameHit(plain.point[i], gridded.point[i], "point " + std::to_string(i));
    if (HasFailure()) return;
    objects += plain.point[i].groundObject != nullptr;
    if (i > 0) switches += plain.point[i].groundObject != plain.point[i - 1].groundObject;
  }
  // The path does cross many objects and the default ground.
  EXPECT_GT(objects, 1000);
  EXPECT_LT(objects, 2401);
  EXPECT_GT(switches, 50);
}

// Each edit between two queries: the second query sees it at once, and
// finds what the search of every child finds.
TEST_F(GroundIndexTest, GivenUpWhenTheGroundChanges) {
  struct Case {
    const char* name;
    // Edits the field (6 x 6 tiles over one wide quad at height -1; the
    // point stands over tiles[14]); returns the object that must then hold
    // the point, and the plane's height.
    std::function<BaseObject*(std::vector<PolygonObject*>&, BaseObject* group, BaseObject* below)> edit;
    double height;
    bool startsOff = false;  // tiles[14] switched off before the first query
  };
  const Vector p(-40.0, 30.0, -40.0);
  const std::vector<Case> cases = {
      {"a tile moved away and another moved under the point",
       [](auto& t, BaseObject*, BaseObject*) {
         t[14]->SetRelPos(t[14]->GetMl().off + Vector(0.0, 0.0, 2000.0));
         t[35]->SetRelPos(Vector(-50.0, 5.0, -50.0));
         return t[35];
       },
       5.0},
      {"points raised",
       [](auto& t, BaseObject*, BaseObject*) {
         Vector* q = t[14]->GetPointW();
         for (LONG i = 0; i < t[14]->GetPointCount(); ++i) q[i].y = 10.0;
         return t[14];
       },
       10.0},
      {"points moved off the point",
       [](auto& t, BaseObject*, BaseObject* below) {
         Vector* q = t[14]->GetPointW();
         for (LONG i = 0; i < t[14]->GetPointCount(); ++i) q[i].x += 1000.0;
         return below;
       },
       -1.0},
      {"a child added above",
       [](auto&, BaseObject* g, BaseObject*) {
         PolygonObject* t = PolygonObject::Alloc(4, 1);
         Vector* q = t->GetPointW();
         q[0] = Vector(-100, 20, -100);
         q[1] = Vector(-100, 20, 0);
         q[2] = Vector(0, 20, 0);
         q[3] = Vector(0, 20, -100);
         t->GetPolygonW()[0] = CPolygon(0, 1, 2, 3);
         t->InsertUnder(g);
         return t;
       },
       20.0},
      {"the tile deleted",
       [](auto& t, BaseObject*, BaseObject* below) {
         BaseObject* gone = t[14];
         BaseObject::Free(gone);
         return below;
       },
       -1.0},
      {"the tile moved out of the group",
       [](auto& t, BaseObject*, BaseObject* below) {
         t[14]->InsertUnder(t[0]);  // a ground object's children are not ground
         return below;
       },
       -1.0},
      {"the tile switched off",
       [](auto& t, BaseObject*, BaseObject* below) {
         t[14]->SetEditorMode(MODE_OFF);
         return below;
       },
       -1.0},
      {"the tile switched on through its parameter, as a track or a script does",
       [](auto& t, BaseObject*, BaseObject*) {
         t[14]->SetParameter(DescID(ID_BASEOBJECT_VISIBILITY_EDITOR), GeData(LONG(MODE_ON)));
         return t[14];
       },
       0.0, true},
      {"the tile's point tag taken away",
       [](auto& t, BaseObject*, BaseObject* below) {
         t[14]->KillTag(Tpoint);
         return below;
       },
       -1.0},
      {"the group moved",
       [](auto& t, BaseObject* g, BaseObject*) {
         g->SetRelPos(Vector(0.0, 7.0, 100.0));
         return t[13];
       },
       7.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BaseObject* old = group;
    group = NewGroundGroup(bc, 0.9);
    BaseObject::Free(old);
    std::vector<PolygonObject*> tiles = Field(6);
    BaseObject* below = NewGrid(group, 1, 1, 2000.0, -1.0);
    NewCar();
    if (c.startsOff) tiles[14]->SetEditorMode(MODE_OFF);
    ASSERT_EQ(PointBothWays(p).groundObject, c.startsOff ? below : tiles[14]);
    // The index the next query starts from.
    ASSERT_TRUE(GroundIndex::For(group).HasGrid());
    BaseObject* expected = c.edit(tiles, group, below);
    const SceneGroundHit after = PointBothWays(p);
    EXPECT_EQ(after.groundObject, expected);
    EXPECT_EQ(after.height, c.height);
  }
}

// A wheel on a tile that is moved follows the tile's new place at the next
// query: off it when it moved away, onto it again when it came back.
TEST_F(GroundIndexTest, AWheelSeesItsTileMoved) {
  std::vector<PolygonObject*> tiles = Field(6);
  const Vector p(-40.0, 30.0, -40.0);
  QueryGround(doc, bc, p, 0, *car);
  ASSERT_EQ(car->wheelGroundRecords[0].groundObject, tiles[14]);
  const Vector home = tiles[14]->GetMl().off;
  tiles[14]->SetRelPos(home + Vector(0.0, 0.0, 1000.0));
  QueryGround(doc, bc, p, 0, *car);
  EXPECT_EQ(car->wheelGroundRecords[0].groundObject, nullptr);
  tiles[14]->SetRelPos(home + Vector(0.0, 4.0, 0.0));
  QueryGround(doc, bc, p, 0, *car);
  EXPECT_EQ(car->wheelGroundRecords[0].groundObject, tiles[14]);
  EXPECT_EQ(car->wheelGroundRecords[0].height, 4.0);
}

}  // namespace
}  // namespace groundtest
