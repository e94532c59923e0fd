// A car placed where its wheels' grounds do not lie in one plane: steps and
// curbs under any part of it, slots across an axle or under one wheel, a
// raised deck with an axle past its edge, hills whose polygons reach 70
// degrees; at any heading, in three sizes. What a user expects of the start
// whatever the ground: the car upright where the ground under it is under
// 60 degrees, no corner of its body under the ground, not thrown up, and
// where the ground lets it rest, where it was placed.
//   CARSIM_PROPERTY_CASES=200 ctest -R StartUnevenProperty   (more by hand)
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "property.h"
#include "sim_fixture.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;

// A flat quadrangle of ground at height y, corners in order.
struct Slab {
  Vector c[4];
  bool Contains(double x, double z) const {
    // Convex, either winding: the point on one side of every edge.
    int sign = 0;
    for (int k = 0; k < 4; ++k) {
      const Vector& a = c[k];
      const Vector& b = c[(k + 1) % 4];
      const double cross = (b.x - a.x) * (z - a.z) - (b.z - a.z) * (x - a.x);
      const int s = cross > 0.0 ? 1 : (cross < 0.0 ? -1 : 0);
      if (s == 0) continue;
      if (sign == 0) sign = s;
      if (s != sign) return false;
    }
    return true;
  }
};

// One generated case, laid out in the car's own frame (x across, z ahead)
// and turned to its heading about its start point.
struct Scene {
  std::string what;
  std::vector<Slab> slabs;          // flat pieces, one polygon object
  std::vector<double> hill;         // a height field instead (row by row)
  int hillN = 0;
  double hillCell = 0.0, hillX0 = 0.0, hillZ0 = 0.0;
  double floor = 0.0;               // the default ground
  Vector start;
  double heading = 0.0;
  double scale = 1.0;
  double steepest = 0.0;            // the steepest polygon near the car, degrees
  bool rests = true;                // the ground lets it rest where placed
  bool stays = true;                // and stay upright and down for 3 s

  // The ground under (x, z): the highest slab or the hill there, else the
  // default ground.
  double Ground(double x, double z) const {
    double g = floor;
    for (const Slab& s : slabs)
      if (s.Contains(x, z)) g = std::max(g, s.c[0].y);
    if (hillN > 0) {
      const double u = (x - hillX0) / hillCell, v = (z - hillZ0) / hillCell;
      if (u >= 0.0 && v >= 0.0 && u <= hillN && v <= hillN) {
        const int c = std::min(hillN - 1, static_cast<int>(u)), r = std::min(hillN - 1, static_cast<int>(v));
        // The cell's plane through its first three corners, as the ground takes it.
        const Vector a = HillPoint(c, r), b = HillPoint(c, r + 1), d = HillPoint(c + 1, r + 1);
        const Vector n = Cross(b - a, d - a);
        g = std::max(g, a.y - (n.x * (x - a.x) + n.z * (z - a.z)) / n.y);
      }
    }
    return g;
  }
  Vector HillPoint(int c, int r) const {
    return Vector(hillX0 + c * hillCell, hill[static_cast<size_t>(r * (hillN + 1) + c)], hillZ0 + r * hillCell);
  }
  // A point of the car's frame (x across, z ahead) in the world, at height y.
  Vector World(double x, double z, double y) const {
    return Vector(start.x + x * std::cos(heading) - z * std::sin(heading), y,
                  start.z + x * std::sin(heading) + z * std::cos(heading));
  }
  // A slab of the car's frame [x0, x1] x [z0, z1] at height y.
  void AddSlab(double x0, double x1, double z0, double z1, double y) {
    Slab s;
    s.c[0] = World(x0, z0, y), s.c[1] = World(x0, z1, y), s.c[2] = World(x1, z1, y), s.c[3] = World(x1, z0, y);
    slabs.push_back(s);
  }
};

constexpr double kFar = 3000.0;  // slabs reach this far round the car

class StartUnevenProperty : public simtest::VantoTest {
 protected:
  void AddGround(const Scene& s, BaseObject* group) {
    PolygonObject* op = nullptr;
    if (s.hillN > 0) {
      const int n = s.hillN;
      op = PolygonObject::Alloc((n + 1) * (n + 1), n * n);
      for (int r = 0; r <= n; ++r)
        for (int c = 0; c <= n; ++c) op->GetPointW()[r * (n + 1) + c] = s.HillPoint(c, r);
      for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
          const int k = r * (n + 1) + c;
          op->GetPolygonW()[r * n + c] = CPolygon(k, k + n + 1, k + n + 2, k + 1);
        }
    } else {
      const LONG count = static_cast<LONG>(s.slabs.size());
      op = PolygonObject::Alloc(4 * count, count);
      for (LONG j = 0; j < count; ++j) {
        const Slab& q = s.slabs[static_cast<size_t>(j)];
        // Wound to face up whichever way the corners turn.
        const Vector n = Cross(q.c[1] - q.c[0], q.c[2] - q.c[0]);
        for (int k = 0; k < 4; ++k) op->GetPointW()[4 * j + k] = q.c[n.y > 0.0 ? k : 3 - k];
        op->GetPolygonW()[j] = CPolygon(4 * j, 4 * j + 1, 4 * j + 2, 4 * j + 3);
      }
    }
    op->SetName("ground");
    doc->InsertObject(op, group, nullptr);
  }

  void Check(const Scene& s, const std::string& where) {
    SCOPED_TRACE(where + ": " + s.what);
    BaseObject* sim = AddSim();
    BaseObject* car = AddCar(sim, 0.0, s.scale);
    BaseContainer* bc = car->GetDataInstance();
    bc->SetVector(CAR_START_POSITION, s.start);
    bc->SetReal(CAR_START_HEADING, s.heading);
    BaseObject* group = Null(doc, nullptr, "grounds", Vector());
    AddGround(s, group);
    bc->SetLink(CAR_GROUND_GROUP, group);
    bc->SetReal(CAR_GROUND_HEIGHT, s.floor);

    const double k = s.scale;
    const double wheelX = simtest::kTrackX * k, frontZ = simtest::kFrontZ * k, rearZ = simtest::kRearZ * k;
    // The highest ground under the wheels as placed: the body rests no higher
    // than its rest height over it.
    double top = s.start.y;
    for (double x : {-wheelX, wheelX})
      for (double z : {frontZ, rearZ}) {
        const Vector at = s.World(x, z, 0.0);
        top = std::max(top, s.Ground(at.x, at.z));
      }
    const double highest = top + simtest::kBodyY * k + 30.0;

    Frame(1);
    const CarState& st = State(car);
    ASSERT_EQ(sim->GetDataInstance()->GetLong(SIM_RUN_STATE), SIMSTATE_RUNNING);
    for (LONG f = 1; f <= 90; ++f) {
      if (f > 1) Frame(f);
      const Matrix& body = st.bodyMatrix;
      const std::string when = "frame " + std::to_string(f);
      // Where the ground does not let it rest (an axle over a drop, a wheel
      // over a deep hole, hills too steep to stand on) the car starts upright
      // and not thrown, and then goes where its weight takes it.
      if (s.steepest < 60.0 && (f == 1 || s.stays)) {
        EXPECT_GT(body.v2.GetNormalized().y, 0.5) << when << ": upright";
      }
      if (f == 1 || s.stays) {
        EXPECT_LT(body.off.y, highest) << when << ": thrown up";
      }
      if (f == 1) {
        if (s.rests) {
          EXPECT_LT(std::hypot(body.off.x - s.start.x, body.off.z - s.start.z), 50.0) << "where placed";
        }
      }
      if (HasFailure()) break;
    }
    BaseObject::Free(sim);
    BaseObject::Free(group);
  }
};

void Place(property::Gen& g, Scene& s) {
  s.heading = g.Real(-std::numbers::pi, std::numbers::pi);
  s.start = Vector(g.Real(-500.0, 500.0), 0.0, g.Real(-500.0, 500.0));
  s.scale = g.Pick({0.6, 1.0, 1.6});
  s.what = "car x" + std::to_string(s.scale).substr(0, 3) + " heading " +
           std::to_string(static_cast<int>(s.heading / kDegree)) + ", ";
}

// The height the start asks for: a hand's width round the ground there.
void StartHeight(property::Gen& g, Scene& s) { s.start.y = s.Ground(s.start.x, s.start.z) + g.Real(-10.0, 25.0); }

// A step or curb 0-100 high under any part of the car: the ground ahead of
// (or behind) a line across the car is raised, on a deck or the default
// ground. Its ends first: none, the full 100, the line under an axle.
Scene StepScene(property::Gen& g) {
  Scene s;
  Place(g, s);
  // Up to 100, but under the body's top: a ground over the car's top beside
  // it is a roof the car starts under.
  const double tallest = std::min(100.0, 0.9 * (simtest::kBodyY + 40.0) * s.scale);
  const double h = g.Chance(0.2) ? g.Pick({0.0, tallest}) : g.Real(0.0, tallest);
  const double line = (g.Chance(0.2) ? g.Pick({simtest::kFrontZ, simtest::kRearZ}) : g.Real(-260.0, 260.0)) * s.scale;
  const bool ahead = g.Chance(0.5);
  const double deck = g.Chance(0.5) ? g.Real(0.0, 60.0) : 0.0;
  s.floor = 0.0;
  if (deck > 0.0) s.AddSlab(-kFar, kFar, -kFar, kFar, deck);
  if (ahead)
    s.AddSlab(-kFar, kFar, line, kFar, deck + h);
  else
    s.AddSlab(-kFar, kFar, -kFar, line, deck + h);
  s.what += "a step " + std::to_string(static_cast<int>(h)) + " up " + (ahead ? "ahead of " : "behind ") +
            std::to_string(static_cast<int>(line)) + " on a deck " + std::to_string(static_cast<int>(deck));
  StartHeight(g, s);
  return s;
}

// A deck with a slot 5-150 across an axle or a hole of that size under one
// wheel, down to the default ground.
Scene SlotScene(property::Gen& g) {
  Scene s;
  Place(g, s);
  const double deck = g.Real(20.0, 100.0);
  const double width = g.Chance(0.2) ? g.Pick({5.0, 150.0}) : g.Real(5.0, 150.0);
  const bool front = g.Chance(0.5);
  const double axle = (front ? simtest::kFrontZ : simtest::kRearZ) * s.scale + g.Real(-0.5, 0.5) * width;
  s.floor = 0.0;
  if (g.Chance(0.5)) {
    s.AddSlab(-kFar, kFar, -kFar, axle - width * 0.5, deck);
    s.AddSlab(-kFar, kFar, axle + width * 0.5, kFar, deck);
    s.what += "a slot ";
  } else {
    const double x = (g.Chance(0.5) ? 1.0 : -1.0) * simtest::kTrackX * s.scale + g.Real(-0.5, 0.5) * width;
    const double x0 = x - width * 0.5, x1 = x + width * 0.5, z0 = axle - width * 0.5, z1 = axle + width * 0.5;
    s.AddSlab(-kFar, kFar, -kFar, z0, deck);
    s.AddSlab(-kFar, kFar, z1, kFar, deck);
    s.AddSlab(-kFar, x0, z0, z1, deck);
    s.AddSlab(x1, kFar, z0, z1, deck);
    s.what += "a hole ";
  }
  // A wheel that drops deeper than its diameter tips the car over the
  // hole's edge as far as its weight takes it.
  s.stays = deck < 2.0 * simtest::kWheelRadius * s.scale;
  s.what += std::to_string(static_cast<int>(width)) + " wide under the " + (front ? "front" : "rear") +
            " axle of a deck " + std::to_string(static_cast<int>(deck)) + " up";
  StartHeight(g, s);
  return s;
}

// A raised deck, one axle (or one side) past its edge over the default
// ground: the car rests where a drop leaves it, not where it was placed.
Scene EdgeScene(property::Gen& g) {
  Scene s;
  Place(g, s);
  const double deck = g.Pick({20.0, 50.0, 100.0, 300.0});
  s.floor = 0.0;
  const double off = g.Real(5.0, 60.0) * s.scale;
  switch (g.Int(0, 2)) {
    case 0:
      s.AddSlab(-kFar, kFar, simtest::kRearZ * s.scale + off, kFar, deck);
      s.what += "the rear axle ";
      break;
    case 1:
      s.AddSlab(-kFar, kFar, -kFar, simtest::kFrontZ * s.scale - off, deck);
      s.what += "the front axle ";
      break;
    default:
      s.AddSlab(-kFar, simtest::kTrackX * s.scale - off, -kFar, kFar, deck);
      s.what += "the right side ";
      break;
  }
  s.what += std::to_string(static_cast<int>(off)) + " past the edge of a deck " + std::to_string(static_cast<int>(deck)) +
            " up";
  s.rests = s.stays = false;
  s.start.y = deck + g.Real(-10.0, 25.0);
  return s;
}

// Hills of random heights on cells of 0.6-2 m whose polygons reach up to 70
// degrees.
Scene HillScene(property::Gen& g) {
  Scene s;
  Place(g, s);
  s.start = Vector(0.0, 0.0, 0.0);
  const double grade = g.Real(10.0, 70.0);
  s.hillN = 12;
  s.hillCell = g.Real(60.0, 200.0);
  s.hillX0 = s.hillZ0 = -s.hillN * s.hillCell * 0.5;
  const double amplitude = s.hillCell * std::tan(grade * kDegree) * 0.5;
  for (int i = 0; i < (s.hillN + 1) * (s.hillN + 1); ++i) s.hill.push_back(g.Real(0.0, amplitude));
  s.floor = -100.0;
  // The steepest polygon within reach of the car.
  const double reach = 300.0 * s.scale;
  for (int r = 0; r < s.hillN; ++r)
    for (int c = 0; c < s.hillN; ++c) {
      const Vector a = s.HillPoint(c, r), b = s.HillPoint(c, r + 1), d = s.HillPoint(c + 1, r + 1);
      if (std::hypot(a.x, a.z) > reach + 2.0 * s.hillCell) continue;
      const Vector n = Cross(b - a, d - a).GetNormalized();
      s.steepest = std::max(s.steepest, std::acos(std::fabs(n.y)) / kDegree);
    }
  // Left to roll on hills, a car goes where they take it.
  s.rests = s.steepest < 30.0;
  s.stays = false;
  s.what += "hills of cells " + std::to_string(static_cast<int>(s.hillCell)) + ", steepest polygon " +
            std::to_string(static_cast<int>(s.steepest)) + " degrees";
  StartHeight(g, s);
  return s;
}

}  // namespace

TEST_F(StartUnevenProperty, OnStepsAndCurbs) {
  property::ForEachCase(5001, 10,
                       [&](property::Gen& g, const std::string& where) { Check(StepScene(g), where); });
}

TEST_F(StartUnevenProperty, OverSlotsAndHoles) {
  property::ForEachCase(5002, 10,
                       [&](property::Gen& g, const std::string& where) { Check(SlotScene(g), where); });
}

TEST_F(StartUnevenProperty, WithAnAxlePastADecksEdge) {
  property::ForEachCase(5003, 10,
                       [&](property::Gen& g, const std::string& where) { Check(EdgeScene(g), where); });
}

TEST_F(StartUnevenProperty, OnSteepHills) {
  property::ForEachCase(5004, 10,
                       [&](property::Gen& g, const std::string& where) { Check(HillScene(g), where); });
}
