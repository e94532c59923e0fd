// Where a car starts and how it settles, over generated grounds: planes of
// any grade up to 50 degrees, landscapes (polygon meshes and primitives) of
// several sizes and heights, decks with a hole or a bump under any wheel,
// bridges and tunnel roofs over them, at any heading, some meshes wound
// facing down. Whatever the ground, a car placed on it starts where it was
// placed, on the ground, pitched as the ground under its wheels, and is not
// thrown off it.
//   CARSIM_PROPERTY_CASES=200 ctest -R StartGroundProperty   (more by hand)
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "property.h"
#include "sim_fixture.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kRadius = simtest::kWheelRadius;

// A height field the car may stand on: heights of (x, z) on a grid of
// (nx + 1) x (nz + 1) points over [x0, x0 + nx * cell] x [z0, z0 + nz * cell],
// each cell one quadrangle whose plane, as the ground's, is that of its
// first three corners.
struct Field {
  double x0 = 0.0, z0 = 0.0, cell = 100.0;
  int nx = 1, nz = 1;
  std::vector<double> y;                   // row by row along x
  std::vector<std::vector<int>> polygons;  // corner indices as stored
  std::vector<bool> missing;               // cells left out (holes)

  Vector Point(int i) const { return Vector(x0 + (i % (nx + 1)) * cell, y[static_cast<size_t>(i)], z0 + (i / (nx + 1)) * cell); }
  bool Inside(double x, double z) const {
    return x >= x0 && z >= z0 && x <= x0 + nx * cell && z <= z0 + nz * cell;
  }
  int Cell(double x, double z) const {
    const int c = std::min(nx - 1, static_cast<int>((x - x0) / cell));
    const int r = std::min(nz - 1, static_cast<int>((z - z0) / cell));
    return r * nx + c;
  }
  // NaN off the field or over a hole.
  double Height(double x, double z) const {
    if (!Inside(x, z)) return std::nan("");
    const int k = Cell(x, z);
    if (missing[static_cast<size_t>(k)]) return std::nan("");
    const std::vector<int>& q = polygons[static_cast<size_t>(k)];
    const Vector a = Point(q[0]), b = Point(q[1]), c = Point(q[2]);
    const Vector n = Cross(b - a, c - a);
    return a.y - (n.x * (x - a.x) + n.z * (z - a.z)) / n.y;
  }
};

Field MakeField(double x0, double z0, double cell, int nx, int nz, const std::function<double(double, double)>& h) {
  Field f;
  f.x0 = x0, f.z0 = z0, f.cell = cell, f.nx = nx, f.nz = nz;
  for (int r = 0; r <= nz; ++r)
    for (int c = 0; c <= nx; ++c) f.y.push_back(h(x0 + c * cell, z0 + r * cell));
  for (int r = 0; r < nz; ++r)
    for (int c = 0; c < nx; ++c) {
      const int k = r * (nx + 1) + c;
      f.polygons.push_back({k, k + nx + 1, k + nx + 2, k + 1});  // facing up
    }
  f.missing.assign(f.polygons.size(), false);
  return f;
}

// One generated case: the grounds in the group (highest first where they
// lie over one another) and what the car must stand on.
struct Scene {
  std::string what;
  std::vector<Field> grounds;  // polygon objects
  bool primitive = false;      // grounds[0] is a landscape primitive's grid
  Vector primitiveSize;
  LONG primitiveSeed = 0;
  int road = 0;                // the field the car stands on
  double floor = 0.0;          // the default ground, under holes
  Vector start;
  double heading = 0.0;
};

// The ground the car stands on under (x, z): the road, or the default
// ground under a hole in it.
double Road(const Scene& s, double x, double z) {
  const double h = s.grounds[static_cast<size_t>(s.road)].Height(x, z);
  return std::isnan(h) ? s.floor : h;
}

class StartGroundProperty : public simtest::VantoTest {
 protected:
  static void AddMesh(BaseDocument* doc, BaseObject* group, const Field& f, const char* name) {
    std::vector<int> kept;
    for (size_t k = 0; k < f.polygons.size(); ++k)
      if (!f.missing[k]) kept.push_back(static_cast<int>(k));
    PolygonObject* op =
        PolygonObject::Alloc(static_cast<LONG>(f.y.size()), static_cast<LONG>(kept.size()));
    for (size_t i = 0; i < f.y.size(); ++i) op->GetPointW()[i] = f.Point(static_cast<int>(i));
    for (size_t j = 0; j < kept.size(); ++j) {
      const std::vector<int>& q = f.polygons[static_cast<size_t>(kept[j])];
      op->GetPolygonW()[j] = CPolygon(q[0], q[1], q[2], q[3]);
    }
    op->SetName(name);
    doc->InsertObject(op, group, group->GetDownLast());
  }

  // Plays the start of one case and checks it.
  void Check(const Scene& s, const std::string& where) {
    SCOPED_TRACE(where + ": " + s.what);
    BaseObject* sim = AddSim();
    BaseObject* car = AddCar(sim);
    BaseContainer* bc = car->GetDataInstance();
    bc->SetVector(CAR_START_POSITION, s.start);
    bc->SetReal(CAR_START_HEADING, s.heading);
    BaseObject* group = Null(doc, nullptr, "grounds", Vector());
    for (size_t k = 0; k < s.grounds.size(); ++k) {
      if (k == 0 && s.primitive) {
        BaseObject* land = BaseObject::Alloc(Olandscape);
        land->GetDataInstance()->SetVector(PRIM_LANDSCAPE_SIZE, s.primitiveSize);
        land->GetDataInstance()->SetLong(PRIM_LANDSCAPE_SUBX, s.grounds[0].nx);
        land->GetDataInstance()->SetLong(PRIM_LANDSCAPE_SUBZ, s.grounds[0].nz);
        land->GetDataInstance()->SetLong(PRIM_LANDSCAPE_SEED, s.primitiveSeed);
        land->MakeTag(ID_VANTOGROUND);
        doc->InsertObject(land, group, group->GetDownLast());
      } else {
        AddMesh(doc, group, s.grounds[k], "ground");
      }
    }
    bc->SetLink(CAR_GROUND_GROUP, group);
    bc->SetReal(CAR_GROUND_HEIGHT, s.floor);

    Frame(1);
    const CarState& st = State(car);
    ASSERT_EQ(sim->GetDataInstance()->GetLong(SIM_RUN_STATE), SIMSTATE_RUNNING);
    const Matrix body = st.bodyMatrix;
    // Where it was placed: the body's rest place lies over the start point.
    EXPECT_LT(std::hypot(body.off.x - s.start.x, body.off.z - s.start.z), 5.0) << "placed there";
    // On the ground: every hub above the ground under it by most of a
    // wheel's radius (a wheel may hang into a hole it spans: the lowest
    // ground within its radius then), the body well above it.
    double ground[4];
    Vector at[4];
    for (int w = 0; w < 4; ++w) {
      at[w] = st.wheelMatrices[w].off;
      double lowest = Road(s, at[w].x, at[w].z);
      for (int k = 0; k < 8; ++k)
        lowest = std::min(lowest, Road(s, at[w].x + kRadius * std::cos(k * std::numbers::pi / 4.0),
                                       at[w].z + kRadius * std::sin(k * std::numbers::pi / 4.0)));
      EXPECT_GT(at[w].y - lowest, 0.6 * kRadius) << "wheel " << w;
      ground[w] = Road(s, at[w].x, at[w].z);
      if (at[w].y < ground[w] + 0.5 * kRadius) ground[w] = lowest;
    }
    EXPECT_GT(body.off.y - Road(s, body.off.x, body.off.z), 20.0) << "body";
    // Pitched as the ground under its wheels: the slope from the rear
    // axle's ground to the front axle's, within what the springs add as the
    // load moves onto the lower axle. Where the four grounds do not lie in
    // one plane (a twisted or curved ground, a hole) the car rests on three
    // wheels or between: its pitch lies among those of the planes through
    // three of them.
    const Vector frontAt = (at[0] + at[1]) * 0.5, rearAt = (at[2] + at[3]) * 0.5;
    const double base = std::hypot(frontAt.x - rearAt.x, frontAt.z - rearAt.z);
    static constexpr int kOthers[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 3, 1}, {1, 2, 0}};  // g = a + b - c
    double lowPitch = HUGE_VAL, highPitch = -HUGE_VAL;
    for (int w = 0; w < 4; ++w) {
      double g[4] = {ground[0], ground[1], ground[2], ground[3]};
      const int* o = kOthers[w];
      g[w] = g[o[0]] + g[o[1]] - g[o[2]];
      const double p = std::atan2((g[0] + g[1]) * 0.5 - (g[2] + g[3]) * 0.5, base);
      lowPitch = std::min(lowPitch, p);
      highPitch = std::max(highPitch, p);
    }
    const Vector ahead = body.v3;
    const double pitch = std::atan2(ahead.y, std::hypot(ahead.x, ahead.z));
    EXPECT_GT(pitch / kDegree, lowPitch / kDegree - 4.0) << "pitch";
    EXPECT_LT(pitch / kDegree, highPitch / kDegree + 4.0) << "pitch";
    // Its heading as placed, but for what settling into a steep or uneven
    // ground turns the nose's projection by.
    EXPECT_NEAR(std::remainder(std::atan2(-ahead.x, ahead.z) - s.heading, 2.0 * std::numbers::pi) / kDegree, 0.0,
                5.0)
        << "heading";
    // Not thrown: a car released on its ground rises no higher, and rolls
    // no faster than free rolling down 50 degrees would make it.
    const double startY = body.off.y;
    for (LONG f = 2; f <= 10; ++f) {
      Frame(f);
      EXPECT_LT(st.bodyMatrix.off.y, startY + 5.0) << "frame " << f;
    }
    EXPECT_LT(st.speed, 9.81 * std::sin(50.0 * kDegree) * 10.0 / 30.0 + 0.5) << "speed";
    BaseObject::Free(sim);
    BaseObject::Free(group);
  }
};

// Where the car goes: a start point near the middle of the field, a
// heading, and a height within a hand's width of the road there.
void PlaceCar(property::Gen& g, Scene& s, double reach) {
  s.heading = g.Real(-std::numbers::pi, std::numbers::pi);
  const Field& f = s.grounds[static_cast<size_t>(s.road)];
  const double cx = f.x0 + f.nx * f.cell * 0.5, cz = f.z0 + f.nz * f.cell * 0.5;
  s.start.x = cx + g.Real(-reach, reach);
  s.start.z = cz + g.Real(-reach, reach);
  s.start.y = Road(s, s.start.x, s.start.z) + g.Real(-10.0, 25.0);
}

// Some polygons of the road wound facing down: all, or every k-th.
void Flip(property::Gen& g, Field& f, std::string& what) {
  if (!g.Chance(0.4)) return;
  const int every = static_cast<int>(g.Pick({1, 2, 7}));
  for (size_t k = 0; k < f.polygons.size(); k += static_cast<size_t>(every)) {
    std::vector<int>& q = f.polygons[k];
    q = {q[0], q[3], q[2], q[1]};
  }
  what += ", every " + std::to_string(every) + " polygon facing down";
}

// A bridge over the car's place, or the road again as a tunnel's roof.
void Cover(property::Gen& g, Scene& s) {
  const Field& road = s.grounds[static_cast<size_t>(s.road)];
  const double u = g.Unit();
  if (u < 0.35) {
    // The highest road under the car's reach, and well over that.
    double top = -1e9;
    for (double dx = -400.0; dx <= 400.0; dx += 50.0)
      for (double dz = -400.0; dz <= 400.0; dz += 50.0) top = std::max(top, Road(s, s.start.x + dx, s.start.z + dz));
    const double y = top + g.Real(160.0, 1000.0);
    Field bridge = MakeField(s.start.x - 500.0, s.start.z - 500.0, 1000.0, 1, 1, [&](double, double) { return y; });
    // Listed before or after the road.
    if (g.Chance(0.5) && !s.primitive) {
      s.grounds.insert(s.grounds.begin(), bridge);
      ++s.road;
    } else {
      s.grounds.push_back(bridge);
    }
    s.what += ", a bridge " + std::to_string(static_cast<int>(y - top)) + " over it";
  } else if (u < 0.6 && !s.primitive) {
    const double rise = g.Real(150.0, 400.0);
    Field roof = road;
    for (double& y : roof.y) y += rise;
    s.grounds.push_back(roof);
    s.what += ", a tunnel " + std::to_string(static_cast<int>(rise)) + " high";
  }
}

Scene PlaneScene(property::Gen& g) {
  Scene s;
  const double grade = g.Real(0.0, 50.0) * kDegree, fall = g.Real(-std::numbers::pi, std::numbers::pi);
  const double y0 = g.Real(-300.0, 300.0);
  const double gx = std::tan(grade) * std::cos(fall), gz = std::tan(grade) * std::sin(fall);
  // Cells of 5 to 20 m, so that some starts lie over an edge.
  const double cell = g.Real(500.0, 2000.0);
  s.grounds.push_back(MakeField(-2.0 * cell, -2.0 * cell, cell, 4, 4, [&](double x, double z) {
    return y0 + gx * x + gz * z;
  }));
  s.what = "a plane of " + std::to_string(static_cast<int>(grade / kDegree)) + " degrees";
  Flip(g, s.grounds[0], s.what);
  PlaceCar(g, s, 300.0);
  s.floor = std::min(0.0, y0 - 5000.0);
  Cover(g, s);
  return s;
}

// The landscape primitive's heights (as the host makes them) on its grid.
Field LandscapeField(const Vector& size, LONG n, LONG seed) {
  BaseContainer bc;
  bc.SetVector(PRIM_LANDSCAPE_SIZE, size);
  bc.SetLong(PRIM_LANDSCAPE_SUBX, n);
  bc.SetLong(PRIM_LANDSCAPE_SUBZ, n);
  bc.SetLong(PRIM_LANDSCAPE_SEED, seed);
  Field f = MakeField(-size.x * 0.5, -size.z * 0.5, size.x / static_cast<double>(n), static_cast<int>(n),
                      static_cast<int>(n), [](double, double) { return 0.0; });
  for (int r = 0; r <= n; ++r)
    for (int c = 0; c <= n; ++c) f.y[static_cast<size_t>(r * (n + 1) + c)] = LandscapeHeight(Olandscape, bc, c, r);
  return f;
}

Scene LandscapeScene(property::Gen& g) {
  Scene s;
  const double side = g.Real(1200.0, 4000.0), height = g.Real(50.0, 400.0);
  const LONG n = static_cast<LONG>(std::floor(side / 100.0));  // cells of about a metre
  const LONG seed = static_cast<LONG>(g.Int(0, 9));
  s.primitive = g.Chance(0.5);
  s.primitiveSize = Vector(side, height, side);
  s.primitiveSeed = seed;
  s.grounds.push_back(LandscapeField(s.primitiveSize, n, seed));
  s.what = std::string(s.primitive ? "a landscape primitive " : "a landscape mesh ") +
           std::to_string(static_cast<int>(side)) + " wide, " + std::to_string(static_cast<int>(height)) + " high";
  if (!s.primitive) Flip(g, s.grounds[0], s.what);
  PlaceCar(g, s, side * 0.5 - 400.0);
  s.floor = 0.0;
  Cover(g, s);
  return s;
}

Scene DeckScene(property::Gen& g) {
  Scene s;
  const double deck = g.Real(0.0, 80.0);
  s.floor = 0.0;
  s.grounds.push_back(MakeField(-1000.0, -1000.0, 40.0, 50, 50, [&](double, double) { return deck; }));
  s.what = "a deck " + std::to_string(static_cast<int>(deck)) + " up";
  PlaceCar(g, s, 100.0);
  s.start.y = deck + g.Real(-10.0, 25.0);
  // The place of a wheel as the start puts it (the car level).
  const int wheel = static_cast<int>(g.Int(0, 3));
  const double side = (wheel & 1) ? simtest::kTrackX : -simtest::kTrackX;
  const double ahead = wheel < 2 ? simtest::kFrontZ : simtest::kRearZ;
  const double wx = s.start.x + side * std::cos(s.heading) - ahead * std::sin(s.heading);
  const double wz = s.start.z + side * std::sin(s.heading) + ahead * std::cos(s.heading);
  Field& f = s.grounds[0];
  const int k = f.Cell(wx, wz);
  if (deck > 20.0 && g.Chance(0.5)) {
    f.missing[static_cast<size_t>(k)] = true;
    s.what += ", a hole under wheel " + std::to_string(wheel);
  } else {
    const double bump = g.Real(3.0, 60.0);
    for (int corner : f.polygons[static_cast<size_t>(k)]) f.y[static_cast<size_t>(corner)] += bump;
    s.what += ", a bump of " + std::to_string(static_cast<int>(bump)) + " under wheel " + std::to_string(wheel);
  }
  Flip(g, f, s.what);
  Cover(g, s);
  return s;
}

}  // namespace

TEST_F(StartGroundProperty, OnPlanesOfAnyGrade) {
  property::ForEachCase(4301, 16,
                       [&](property::Gen& g, const std::string& where) { Check(PlaneScene(g), where); });
}

TEST_F(StartGroundProperty, OnLandscapes) {
  property::ForEachCase(4302, 16,
                       [&](property::Gen& g, const std::string& where) { Check(LandscapeScene(g), where); });
}

TEST_F(StartGroundProperty, OnDecksWithAHoleOrABump) {
  property::ForEachCase(4303, 16,
                       [&](property::Gen& g, const std::string& where) { Check(DeckScene(g), where); });
}
