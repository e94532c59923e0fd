// Scenes a user builds and plays through simhost, checked against what the
// geometry and symmetry of the scene demand: where a car starts on a road
// that is not flat, and how two equal cars come out of a head-on crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "csv_checks.h"
#include "property.h"
#include "simhost_process.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

using simhostproc::Read;
using simhostproc::Result;
using simhostproc::Simhost;
using simhostproc::Write;

constexpr double kDegree = std::numbers::pi / 180.0;

fs::path CaseFolder(const std::string& name) { return simhostproc::FreshFolder("sim_scenes", name); }

json Example(const char* name) { return json::parse(Read(fs::path(CARSIM_SOURCE_DIR) / "examples" / name)); }

json Key(double seconds, double value) {
  return {{"time", {{"num", seconds * 30.0}, {"den", 30.0}}},
          {"value", value},
          {"data", {{"type", "real"}, {"value", value}}}};
}

// The car's direct input `id` (a Real) keyed to `keys`; bits (9900) given
// as the only key of their track.
void DriveBy(json& car, int bits, int id, const json& keys) {
  json& tracks = car["tracks"];
  for (auto it = tracks.begin(); it != tracks.end();)
    it = (*it)["id"][0][0] == 9900 || (*it)["id"][0][0] == id ? tracks.erase(it) : it + 1;
  tracks.push_back({{"id", {{9900, 0, 0}}},
                    {"keys", {{{"time", {{"num", 0.0}, {"den", 30.0}}},
                               {"value", bits},
                               {"data", {{"type", "long"}, {"value", bits}}}}}}});
  tracks.push_back({{"id", {{id, 0, 0}}}, {"keys", keys}});
}

void SetValue(json& object, int id, const json& value) { object["container"][std::to_string(id)]["value"] = value; }

// Plays the scene for `frames` frames and reads the CSV of the bodies'
// matrices.
std::vector<csvcheck::Row> Play(const fs::path& dir, const json& scene, int frames, const std::string& columns) {
  Write(dir / "scene.json", scene.dump(1));
  const Result r = Simhost(dir, "play scene.json --to " + std::to_string(frames) + " --csv out.csv " + columns);
  EXPECT_EQ(r.rc, 0) << r.err;
  std::vector<csvcheck::Row> rows;
  EXPECT_TRUE(csvcheck::ReadCsv((dir / "out.csv").c_str(), rows));
  return rows;
}

// Heading (as the host turns it, +z toward -x) and pitch (nose up) of a
// body's matrix in a CSV row, in degrees.
double Heading(csvcheck::Row& row, const std::string& body) {
  return std::atan2(-row[body + ".v3.x"], row[body + ".v3.z"]) / kDegree;
}
double Pitch(csvcheck::Row& row, const std::string& body) {
  return std::atan2(row[body + ".v3.y"], std::hypot(row[body + ".v3.x"], row[body + ".v3.z"])) / kDegree;
}
// The difference of two headings, -180 to 180.
double Turn(double from, double to) { return std::remainder(to - from, 360.0); }

// ---------------------------------------------------------------- start pose

// A polygon ground object from points and quadrangles (points given in
// world coordinates, the object at the origin).
json Ground(const json& like, const std::string& name, const std::vector<std::vector<double>>& points,
            const std::vector<std::vector<int>>& polygons) {
  json o = like;
  o["name"] = name;
  o["matrix"] = {{"off", {0.0, 0.0, 0.0}}, {"v1", {1.0, 0.0, 0.0}}, {"v2", {0.0, 1.0, 0.0}}, {"v3", {0.0, 0.0, 1.0}}};
  o["rotation"] = {0.0, 0.0, 0.0};
  o["data"] = {{"points", points}, {"polygons", polygons}};
  return o;
}

// The ground example's car (its body 72 units over the ground, the front
// hubs 132 ahead of the start point and the rear ones 125 behind, 32 up)
// braking from the start. The ground group holds a road that rises by
// `slope` degrees along the car's heading through the start point (at
// height 0 there), 200 m square; with `bump` a block that high lies on it
// under the front wheels, with `bridge` a flat deck 8 m up over the start,
// with `below` a flat road 8 m under the start point.
struct StartScene {
  double slope = 0.0, heading = 0.0, bump = 0.0, startY = 0.0;
  bool bridge = false, below = false;
};

json StartOnRoad(const StartScene& s) {
  json scene = Example("ground.json");
  json& sim = scene["objects"][0];
  json& car = sim["children"][0];
  json& group = sim["children"][1];
  const json like = group["children"][0];
  SetValue(car, 1008, s.heading * kDegree);
  SetValue(car, 1007, {0.0, s.startY, 0.0});
  DriveBy(car, 4, 9903, json::array({Key(0.0, 1.0)}));

  // The car's forward and right axes on the ground (heading turns +z
  // toward -x).
  const double fx = -std::sin(s.heading * kDegree), fz = std::cos(s.heading * kDegree);
  const double rx = fz, rz = -fx;
  const double rise = std::tan(s.slope * kDegree);
  // A grid over the road in the car's axes: along (a) and across (b), the
  // cells of a = 62..202, b = -150..150 raised by `bump` with a 10 unit
  // ramp round them.
  const double S = 10000.0;
  const std::vector<double> along = {-S, 62.0, 72.0, 192.0, 202.0, S}, across = {-S, -160.0, -150.0, 150.0, 160.0, S};
  std::vector<std::vector<double>> points;
  for (double a : along)
    for (double b : across) {
      const bool top = a >= 72.0 && a <= 192.0 && b >= -150.0 && b <= 150.0;
      points.push_back({a * fx + b * rx, a * rise + (top ? s.bump : 0.0), a * fz + b * rz});
    }
  // Quadrangles wound so that their normals point up.
  std::vector<std::vector<int>> quads;
  const int n = static_cast<int>(across.size());
  for (int i = 0; i + 1 < static_cast<int>(along.size()); ++i)
    for (int k = 0; k + 1 < n; ++k) {
      const int p = i * n + k;
      quads.push_back({p, p + n, p + n + 1, p + 1});
    }
  json grounds = json::array({Ground(like, "Road", points, quads)});
  auto slab = [&](const char* name, double y, double half) {
    return Ground(like, name, {{-half, y, -half}, {-half, y, half}, {half, y, half}, {half, y, -half}},
                  {{0, 1, 2, 3}});
  };
  if (s.bridge) grounds.push_back(slab("Bridge", 800.0, 600.0));
  if (s.below) grounds.push_back(slab("Below", -800.0, S));
  group["children"] = grounds;
  return scene;
}

// A car set level with its start point on a road that is not level there
// finds the road under each wheel, above the hub as well as below it: the
// start pose follows the road (pitched by the slope, and by a bump under
// the front wheels), the car stands on the road, not on a bridge 8 m over
// it or a road 8 m under it, and the settle launches nothing: over the
// first three seconds the body stays at its ride height over the road.
// Before, a wheel whose road rose above its hub (a slope steeper than
// 13.6 degrees, or a bump higher than the hub) was put on the highest
// ground over it: pitched 54 degrees onto the bridge the car was launched
// 124 m into the air.
TEST(SimScenes, ACarStartsOnTheRoadWhereverItRises) {
  struct Case {
    const char* name;
    StartScene scene;
    double pitch;       // degrees, what the road gives
    double levelY = 0;  // the height of the level the car stands on at the start point
  };
  const double bumpPitch = std::atan2(50.0, 132.0 + 125.0) / kDegree;
  const Case cases[] = {
      {"flat, under the bridge", {0, 0, 0, 0, true}, 0.0},
      {"10 uphill, under the bridge", {10, 0, 0, 0, true}, 10.0},
      {"15 uphill", {15, 0, 0, 0, false}, 15.0},
      {"15 uphill, under the bridge", {15, 0, 0, 0, true}, 15.0},
      {"15 downhill, under the bridge", {-15, 0, 0, 0, true}, -15.0},
      {"25 uphill, under the bridge", {25, 0, 0, 0, true}, 25.0},
      {"25 downhill, under the bridge", {-25, 0, 0, 0, true}, -25.0},
      {"35 uphill, under the bridge", {35, 0, 0, 0, true}, 35.0},
      {"35 downhill, under the bridge", {-35, 0, 0, 0, true}, -35.0},
      {"15 uphill, turned 37, under the bridge", {15, 37, 0, 0, true}, 15.0},
      {"25 downhill, turned -121, under the bridge", {-25, -121, 0, 0, true}, -25.0},
      {"a bump higher than the hub", {0, 0, 50, 0, false}, bumpPitch},
      {"a bump higher than the hub, under the bridge", {0, 0, 50, 0, true}, bumpPitch},
      {"a bump on 10 uphill, turned 200, under the bridge", {10, 200, 50, 0, true}, bumpPitch + 10.0},
      {"15 uphill over a road 8 m below", {15, 0, 0, 0, false, true}, 15.0},
      {"on the bridge over a 15 degree road", {15, 0, 0, 800, true}, 0.0, 800.0},
  };
  const fs::path dir = CaseFolder("start_on_road");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StartScene& s = c.scene;
    std::vector<csvcheck::Row> rows = Play(dir, StartOnRoad(s), 90, "--matrix Body");
    ASSERT_GT(rows.size(), 80u);
    // The ground the body stands over at its x and z.
    const double fx = -std::sin(s.heading * kDegree), fz = std::cos(s.heading * kDegree);
    const double rise = std::tan(s.slope * kDegree);
    auto road = [&](csvcheck::Row& row) {
      if (c.levelY != 0.0) return c.levelY;
      return rise * (row["Body.off.x"] * fx + row["Body.off.z"] * fz);
    };
    // Frame 1, the first simulated: the pose the start settled into. The
    // road's own grade, and up to a few degrees more that the springs give
    // it as the load moves onto the lower axle (2.5 at 35 degrees).
    csvcheck::Row& first = rows[1];
    EXPECT_NEAR(Pitch(first, "Body"), c.pitch, 4.0);
    EXPECT_NEAR(Turn(s.heading, Heading(first, "Body")), 0.0, 1.0);
    // The body's ride height, 72 over flat ground, measured upright: 92 on
    // the 35 degree grade, 96 with the front wheels on the bump. The launch
    // took it 124 m up.
    double lowest = HUGE_VAL, highest = -HUGE_VAL;
    for (csvcheck::Row& row : rows) {
      if (row["frame"] < 1) continue;
      const double height = row["Body.off.y"] - road(row);
      lowest = std::min(lowest, height);
      highest = std::max(highest, height);
    }
    EXPECT_GT(lowest, 40.0);
    EXPECT_LT(highest, 130.0);
  }
}

// The ground example with its ground group holding `grounds`, the car
// left without input (it stands where the run puts it) and placed at
// `start`.
json StandingOn(const json& grounds, const std::vector<double>& start) {
  json scene = Example("ground.json");
  json& sim = scene["objects"][0];
  json& car = sim["children"][0];
  car["tracks"] = json::array();
  SetValue(car, 1007, start);
  sim["children"][1]["children"] = grounds;
  return scene;
}

// A flat slab over [-half, half] on x and z at height y.
json Slab(const json& like, const char* name, double y, double half) {
  return Ground(like, name, {{-half, y, -half}, {-half, y, half}, {half, y, half}, {half, y, -half}},
                {{0, 1, 2, 3}});
}

// A flat grid 20 m square round the origin at height y, of n x n cells
// wound facing up, less those whose lower corner (x, z) `leaveOut` names.
json FlatGrid(const json& like, const char* name, int n, double y,
              const std::function<bool(double, double)>& leaveOut = nullptr) {
  const double cell = 2000.0 / n;
  std::vector<std::vector<double>> points;
  std::vector<std::vector<int>> cells;
  for (int r = 0; r <= n; ++r)
    for (int c = 0; c <= n; ++c) points.push_back({-1000.0 + cell * c, y, -1000.0 + cell * r});
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      if (leaveOut && leaveOut(-1000.0 + cell * c, -1000.0 + cell * r)) continue;
      const int k = r * (n + 1) + c;
      cells.push_back({k, k + n + 1, k + n + 2, k + 1});
    }
  return Ground(like, name, points, cells);
}

// A car parked on a landscape, or over a hole in a deck under a bridge,
// starts where it was put, on the ground, and stays standing. Before, the
// settle rolled the car down the landscape's slope on planes that no longer
// matched it (at frame 1 the body 55 cm too low, then pitched up to 85
// degrees 3.7 m into the air), and a wheel over the hole was put on the
// bridge 8 m up, which launched the car 123 m.
TEST(SimScenes, AParkedCarStaysWhereItWasPut) {
  const json example = Example("ground.json");
  const json like = example["objects"][0]["children"][1]["children"][0];
  // The landscape primitive 20 x 4 x 20 m at the origin (20 x 20 cells),
  // with its ground tag; at the centre its ground lies 29 cm up, rising
  // 15.5 degrees along +z.
  json landscape = Ground(like, "Hills", {}, {});
  landscape.erase("data");
  landscape["type"] = 5169;
  landscape["container"] = {{"1240", {{"type", "vector"}, {"value", {2000.0, 400.0, 2000.0}}}},
                            {"1241", {{"type", "long"}, {"value", 20}}},
                            {"1242", {{"type", "long"}, {"value", 20}}},
                            {"1243", {{"type", "long"}, {"value", 0}}}};
  landscape["tags"] = json::array({like["tags"][0]});
  // A deck 50 cm up of 40 cm cells with the cell under the front left
  // wheel (76 left of the start, 132 ahead) left out, and a bridge 8 m up.
  const json deck = FlatGrid(like, "Deck", 50, 50.0, [](double x, double z) {
    return x <= -76.0 && -76.0 < x + 40.0 && z <= 132.0 && 132.0 < z + 40.0;
  });
  struct Case {
    const char* name;
    json grounds;
    double pitch;  // degrees, the ground's under the wheels
    double ride;   // the body's height over the ground at the start point, about
  };
  const Case cases[] = {
      {"a landscape", json::array({landscape}), 15.5, 29.0 + 72.0},
      // The front left wheel hangs into the hole, down to the ground 50 cm
      // under the deck: the front axle's ground lies 25 lower than the rear's.
      {"a hole in a deck under a bridge",
       json::array({deck, Slab(like, "Bridge", 800, 1000)}),
       std::atan2(-25.0, 132.0 + 125.0) / kDegree, 50.0 + 72.0},
  };
  const fs::path dir = CaseFolder("parked");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<csvcheck::Row> rows = Play(dir, StandingOn(c.grounds, {0.0, 0.0, 0.0}), 60, "--matrix Body");
    ASSERT_GT(rows.size(), 50u);
    csvcheck::Row& first = rows[1];
    EXPECT_LT(std::hypot(first["Body.off.x"], first["Body.off.z"]), 3.0) << "where it was put";
    EXPECT_NEAR(first["Body.off.y"], c.ride, 25.0);
    EXPECT_NEAR(Pitch(first, "Body"), c.pitch, 4.0);
    double highest = -HUGE_VAL;
    for (csvcheck::Row& row : rows)
      if (row["frame"] >= 1) highest = std::max(highest, row["Body.off.y"]);
    EXPECT_LT(highest, first["Body.off.y"] + 5.0) << "thrown up";
  }
}

// Ground wound facing down drives as the same ground facing up: the ramp of
// the ground example with its polygons the other way round (touched at a
// point or by the tyre's profile), and a plateau
// with every seventh polygon so, give the rows of the ground as built.
// Before, the car drove through the ramp, and sagged through the plateau to
// end up stuck under it. A closed solid among the grounds is named at the
// run start: a wheel that gets inside it stands on its underside.
TEST(SimScenes, GroundWoundTheOtherWayDrivesTheSame) {
  const fs::path dir = CaseFolder("wound");
  auto reversed = [](json polygons, int every) {
    for (size_t k = 0; k < polygons.size(); k += static_cast<size_t>(every)) {
      json& q = polygons[k];
      q = {q[0], q[3], q[2], q[1]};
    }
    return polygons;
  };
  auto rows = [&](const json& scene) {
    Write(dir / "scene.json", scene.dump(1));
    const Result r = Simhost(dir, "play scene.json --csv out.csv --matrix Body --param Car:2501");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return Read(dir / "out.csv");
  };
  // In either contact mode of its ground tag: a point, or the tyre's profile.
  for (int mode : {1, 2}) {
    json ramp = Example("ground.json");
    json& object = ramp["objects"][0]["children"][1]["children"][0];
    object["tags"][0]["container"]["1002"]["value"] = mode;
    const std::string asBuilt = rows(ramp);
    object["data"]["polygons"] = reversed(object["data"]["polygons"], 1);
    EXPECT_EQ(rows(ramp), asBuilt) << "the ramp facing down, contact mode " << mode;
  }

  // A plateau 1 m up, 20 m square in cells of 80 cm, the car on it at full
  // throttle.
  json plateau = Example("ground.json");
  json& group = plateau["objects"][0]["children"][1];
  SetValue(plateau["objects"][0]["children"][0], 1007, {0.0, 100.0, 0.0});
  group["children"] = json::array({FlatGrid(group["children"][0], "Plateau", 25, 100.0)});
  const std::string plateauRows = rows(plateau);
  json& cells = group["children"][0]["data"]["polygons"];
  cells = reversed(cells, 7);
  EXPECT_EQ(rows(plateau), plateauRows) << "every seventh polygon facing down";

  // A closed box 2 m on a side beside the road.
  json box = Ground(group["children"][0], "Block",
                    {{500, 0, 500}, {500, 200, 500}, {700, 200, 500}, {700, 0, 500},
                     {500, 0, 700}, {500, 200, 700}, {700, 200, 700}, {700, 0, 700}},
                    {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {3, 2, 6, 7}, {1, 5, 6, 2}, {0, 3, 7, 4}});
  json withBox = Example("ground.json");
  withBox["objects"][0]["children"][1]["children"].push_back(box);
  Write(dir / "scene.json", withBox.dump(1));
  const Result r = Simhost(dir, "play scene.json --to 2 --csv out.csv --matrix Body");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.err.find("\"Block\" is a closed solid"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Ramp"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------- head-on

// Two copies of the crash example's car on one line, `gap` units apart
// nose to nose round the origin (the second facing the first), each
// `offset` / 2 to its own right of the line; the line is turned `heading`
// degrees. Each drives at full throttle for `drive` seconds, then coasts
// (a `drive` of 0 leaves that car standing). With `swapped` the second car
// comes first in the Sim.
struct HeadOn {
  int rate = 1000;
  double driveA = 2.0, driveB = 2.0, heading = 0.0, offset = 0.0;
  bool swapped = false;
  double originX = 0.0, originZ = 0.0;  // where the line's middle lies
  double bodyMassB = 0.0;               // the second car's body mass, kg; 0: as the first
  double slipFrom = -1.0;               // seconds: from then on the ground has next to no grip
};

json HeadOnScene(const HeadOn& h) {
  json scene = Example("crash.json");
  json& sim = scene["objects"][0];
  SetValue(sim, 1000, h.rate);  // steps per second
  json a;
  for (const json& child : sim["children"])
    if (child["type"] == 1019402) a = child;
  json b = a;
  b["name"] = "Car2";
  for (json& part : b["children"])
    if (part["name"] == "Body") part["name"] = "Body2";
  const double gap = 1500.0;
  const double t = h.heading * kDegree;
  const double fx = -std::sin(t), fz = std::cos(t);  // along the line
  const double rx = fz, rz = -fx;                    // to A's right
  auto place = [&](json& car, double along, double right, double heading, double drive) {
    SetValue(car, 1007, {h.originX + along * fx + right * rx, 0.0, h.originZ + along * fz + right * rz});
    SetValue(car, 1008, heading);
    DriveBy(car, 3, 9902,
            drive > 0.0 ? json::array({Key(0.0, 1.0), Key(drive, 1.0), Key(drive + 1.0 / 30.0, 0.0)})
                        : json::array({Key(0.0, 0.0)}));
  };
  place(a, -gap / 2.0, h.offset / 2.0, t, h.driveA);
  place(b, gap / 2.0, -h.offset / 2.0, t + std::numbers::pi, h.driveB);
  if (h.bodyMassB > 0.0) SetValue(b, 1100, h.bodyMassB);
  // The default ground's grip, keyed down to a near-frictionless patch.
  if (h.slipFrom >= 0.0)
    for (json* car : {&a, &b})
      (*car)["tracks"].push_back(
          {{"id", {{1943, 0, 0}}}, {"keys", {Key(0.0, 0.98), Key(h.slipFrom, 0.98), Key(h.slipFrom + 0.1, 0.001)}}});
  // Links inside a car name their objects by path from the scene's root:
  // the car's own place among the Sim's children.
  auto relink = [](json& car, int at) {
    std::function<void(json&)> walk = [&](json& o) {
      for (auto& [id, value] : o["container"].items())
        if (value.is_object() && value["type"] == "link" && value["value"].contains("object"))
          value["value"]["object"][1] = at;
      for (json& child : o["children"]) walk(child);
    };
    walk(car);
  };
  sim["children"] = h.swapped ? json::array({b, a}) : json::array({a, b});
  relink(sim["children"][0], 0);
  relink(sim["children"][1], 1);
  return scene;
}

struct HeadOnResult {
  double turnA, turnB;        // heading change over the run, degrees
  double driftA, driftB;      // sideways off the line at the end, units (to each car's own right)
  double gapEnd, fastest;     // between the bodies at the end; the fastest closing speed, units a frame
};

HeadOnResult PlayHeadOn(const fs::path& dir, const HeadOn& h) {
  std::vector<csvcheck::Row> rows = Play(dir, HeadOnScene(h), 120, "--matrix Body --matrix Body2");
  HeadOnResult r{};
  if (rows.size() < 3) return r;
  csvcheck::Row& first = rows[1];
  csvcheck::Row& end = rows.back();
  r.turnA = Turn(Heading(first, "Body"), Heading(end, "Body"));
  r.turnB = Turn(Heading(first, "Body2"), Heading(end, "Body2"));
  const double t = h.heading * kDegree;
  const double rx = std::cos(t), rz = std::sin(t);  // A's right on the ground
  r.driftA = (end["Body.off.x"] - h.originX) * rx + (end["Body.off.z"] - h.originZ) * rz - h.offset / 2.0;
  r.driftB = -((end["Body2.off.x"] - h.originX) * rx + (end["Body2.off.z"] - h.originZ) * rz) - h.offset / 2.0;
  r.gapEnd = std::hypot(end["Body2.off.x"] - end["Body.off.x"], end["Body2.off.z"] - end["Body.off.z"]);
  for (size_t k = 2; k < rows.size(); ++k) {
    auto gap = [](csvcheck::Row& row) {
      return std::hypot(row["Body2.off.x"] - row["Body.off.x"], row["Body2.off.z"] - row["Body.off.z"]);
    };
    r.fastest = std::max(r.fastest, gap(rows[k - 1]) - gap(rows[k]));
  }
  return r;
}

// Rounding alone turns the cars by less than 1e-7 degrees; a thousandth of
// a degree moves a nose 2.25 m ahead of the centre by 0.04 mm, and the
// fault turned them by 2 to 12 degrees.
constexpr double kNoTurn = 1e-3;
constexpr double kNoDrift = 0.01;  // units: 0.1 mm

// Two equal cars meeting nose to nose on one line are each other's mirror
// image about the line: neither may turn nor move off it, at any step rate
// and speed. The corners of each lie on the other's sides, where inside or
// outside is a tie that rounding decided: one corner counted as pressed in
// and its mirror not, and both cars turned the same way, by up to 2.8
// degrees in these four seconds (2.2 to 12.2 in longer runs).
TEST(SimScenes, EqualCarsMeetingHeadOnDoNotTurn) {
  const fs::path dir = CaseFolder("head_on_rates");
  for (const int rate : {300, 1000, 2000, 5000})
    for (const double drive : {1.0, 2.5}) {
      SCOPED_TRACE(testing::Message() << rate << " steps/s, " << drive << " s of throttle");
      HeadOn h;
      h.rate = rate;
      h.driveA = h.driveB = drive;
      const HeadOnResult r = PlayHeadOn(dir, h);
      // 30 frames a second: 10 units a frame is 3 m/s, for each car half.
      EXPECT_GT(r.fastest, 20.0) << "they closed at speed";
      EXPECT_LT(r.gapEnd, 460.0) << "and met";
      EXPECT_NEAR(r.turnA, 0.0, kNoTurn);
      EXPECT_NEAR(r.turnB, 0.0, kNoTurn);
      EXPECT_NEAR(r.driftA, 0.0, kNoDrift);
      EXPECT_NEAR(r.driftB, 0.0, kNoDrift);
    }
}

// One step away: the line turned 30 degrees, the cars in the other order in
// the Sim, and one car standing while the other runs into it. An offset
// of 60 cm to either side turns the cars, by mirror amounts.
TEST(SimScenes, HeadOnCrashesOneStepAwayKeepTheirSymmetry) {
  const fs::path dir = CaseFolder("head_on_step_away");
  struct Case {
    const char* name;
    HeadOn h;
  };
  const Case level[] = {
      {"the line turned 30 degrees", {1000, 2.0, 2.0, 30.0}},
      {"the line turned 30 degrees, 300 steps/s", {300, 2.0, 2.0, 30.0}},
      {"the second car first in the Sim", {1000, 2.0, 2.0, 0.0, 0.0, true}},
      {"into a standing car", {1000, 2.5, 0.0}},
      {"into a standing car on a turned line, 2000 steps/s", {2000, 2.5, 0.0, -75.0}},
  };
  for (const Case& c : level) {
    SCOPED_TRACE(c.name);
    const HeadOnResult r = PlayHeadOn(dir, c.h);
    EXPECT_LT(r.gapEnd, 460.0) << "they met";
    EXPECT_NEAR(r.turnA, 0.0, kNoTurn);
    EXPECT_NEAR(r.turnB, 0.0, kNoTurn);
    EXPECT_NEAR(r.driftA, 0.0, kNoDrift);
    EXPECT_NEAR(r.driftB, 0.0, kNoDrift);
  }
  // The order of the cars in the Sim changes nothing.
  HeadOn turned{1000, 2.0, 2.0, 30.0};
  const HeadOnResult first = PlayHeadOn(dir, turned);
  turned.swapped = true;
  const HeadOnResult second = PlayHeadOn(dir, turned);
  EXPECT_NEAR(first.turnA, second.turnA, 1e-9);
  EXPECT_NEAR(first.turnB, second.turnB, 1e-9);
  EXPECT_NEAR(first.gapEnd, second.gapEnd, 1e-9);

  HeadOn left{1000, 2.0, 2.0, 0.0, 60.0}, right{1000, 2.0, 2.0, 0.0, -60.0};
  const HeadOnResult l = PlayHeadOn(dir, left), r = PlayHeadOn(dir, right);
  EXPECT_GT(std::fabs(l.turnA), 1.0) << "an offset hit turns the cars";
  EXPECT_NEAR(l.turnA, -r.turnA, 1e-6);
  EXPECT_NEAR(l.turnB, -r.turnB, 1e-6);
  EXPECT_NEAR(l.driftA, -r.driftA, 1e-4);
}

// Far from the origin (1e5 units, a kilometre, on both axes) two cars that
// meet are pushed apart as near it: what counts as a point on the other
// car's edge grows with the distance from the origin only as far as the
// rounding of world coordinates does, so they neither pass into each other
// nor stop short, and keep their line.
TEST(SimScenes, CarsMeetingFarFromTheOriginArePushedApartAsNearIt) {
  const fs::path dir = CaseFolder("head_on_far");
  HeadOn near{1000, 2.0, 2.0, 30.0};
  HeadOn far = near;
  far.originX = 1e5;
  far.originZ = -1e5;
  const HeadOnResult a = PlayHeadOn(dir, near), b = PlayHeadOn(dir, far);
  EXPECT_GT(b.fastest, 20.0) << "they closed at speed";
  EXPECT_LT(b.gapEnd, 460.0) << "and met";
  // Rounding at 1e5 units is about 1e-11 of it: a millimetre's difference
  // is a hundred thousand times more.
  EXPECT_NEAR(b.gapEnd, a.gapEnd, 0.1);
  EXPECT_NEAR(b.turnA, a.turnA, kNoTurn);
  EXPECT_NEAR(b.turnB, a.turnB, kNoTurn);
  EXPECT_NEAR(b.driftA, a.driftA, kNoDrift);
  EXPECT_NEAR(b.driftB, a.driftB, kNoDrift);
}

// Two cars of 1700 and 3200 kg on their wheels (body and engine; the
// wheels' own masses only turn them) meet head-on on a near-frictionless
// patch: the collision pushes each with the other's force, so the momentum
// they bring, m1 v1 + m2 v2, is what they leave with, within what the air
// and the patch take. Equal cars would keep it by symmetry alone.
TEST(SimScenes, UnequalCarsMeetingHeadOnKeepTheirMomentum) {
  const fs::path dir = CaseFolder("head_on_momentum");
  HeadOn h{1000, 1.0, 1.0};
  h.bodyMassB = 3000.0;
  h.slipFrom = 1.1;
  std::vector<csvcheck::Row> rows = Play(dir, HeadOnScene(h), 150, "--matrix Body --matrix Body2");
  ASSERT_GT(rows.size(), 140u);
  const double massA = 1500.0 + 200.0, massB = 3000.0 + 200.0;
  // Velocities along the line (+z) over 3 frames (0.1 s, 100 whole steps).
  auto momentum = [&](size_t k, double& brought) {
    const double va = (rows[k]["Body.off.z"] - rows[k - 3]["Body.off.z"]) / 100.0 / 0.1;
    const double vb = (rows[k]["Body2.off.z"] - rows[k - 3]["Body2.off.z"]) / 100.0 / 0.1;
    brought = massA * std::fabs(va) + massB * std::fabs(vb);
    return massA * va + massB * vb;
  };
  auto gap = [&](size_t k) { return rows[k]["Body2.off.z"] - rows[k]["Body.off.z"]; };
  // Before: the first frames on the patch; after: once they have met.
  double brought = 0.0, unused = 0.0;
  const double before = momentum(42, brought);
  ASSERT_GT(gap(42), 600.0) << "not met yet";
  ASSERT_GT(brought, 10000.0) << "both under way";
  EXPECT_LT(gap(rows.size() - 1), 460.0) << "they met";
  const double after = momentum(rows.size() - 1, unused);
  EXPECT_NEAR(after, before, 0.02 * brought) << "before " << before << " N s, after " << after << " N s";
}

// A scene whose frames start after frame 0, played or scrubbed only from
// there: the wall's collision shape is built all the same, and the car
// that drives into it stops in front of its near face (z = 2000 - 25).
TEST(SimScenes, AWallStopsACarInASceneWhoseFramesNeverReachFrameZero) {
  const fs::path dir = CaseFolder("late_wall");
  const json crash = json::parse(Read(fs::path(CARSIM_SOURCE_DIR) / "examples/crash.json"));
  for (const int first : {0, 1, 5, 30}) {
    for (const bool tagged : {true, false}) {
      SCOPED_TRACE(testing::Message() << "first frame " << first << (tagged ? ", the wall tagged" : ", no tag"));
      json scene = crash;
      scene["min_time"] = scene["loop_min_time"] = scene["time"] = {{"num", first}, {"den", 30}};
      SetValue(scene["objects"][0], 1008, {{"num", std::max(first, 1)}, {"den", 30}});  // the run's start
      if (!tagged) scene["objects"][0]["children"][0]["tags"] = json::array();
      std::vector<csvcheck::Row> rows = Play(dir, scene, 180, "--object Body --param Car:2501");
      ASSERT_FALSE(rows.empty());
      EXPECT_EQ(rows.front()["frame"], first);
      double furthest = -1e9;
      for (csvcheck::Row& row : rows) furthest = std::max(furthest, row["Body.z"]);
      if (tagged) {
        EXPECT_LT(furthest, 1975.0);
        EXPECT_LT(std::fabs(rows.back()["Car:2501"]), 0.5);  // m/s: it stands
      } else {
        EXPECT_GT(furthest, 2500.0);  // nothing in the way
      }
    }
  }
}

// A car running into the back corner of one standing ahead of it and
// beside its line, both heading along the line: a glancing contact that
// turns both. The whole scene is moved by (shiftX, shiftZ).
json SideSwipeScene(double heading, double beside, double shiftX, double shiftZ) {
  HeadOn h{1000, 2.5, 0.0, heading, beside};
  h.originX = shiftX;
  h.originZ = shiftZ;
  json scene = HeadOnScene(h);
  json& b = scene["objects"][0]["children"][1];
  const double t = heading * kDegree;
  const double rx = std::cos(t), rz = std::sin(t);  // to A's right
  SetValue(b, 1007, {shiftX - beside / 2.0 * rx, 0.0, shiftZ - beside / 2.0 * rz});
  SetValue(b, 1008, t);
  return scene;
}

// Far from the origin a glancing contact ends as it does at the origin:
// what counts as a point on the other car's edge grew with the distance,
// so a million units out points pressed in by up to 10 micrometres were
// not counted, the contact started a step late and the cars ended up to
// 10 cm and a quarter of a degree away from the same run at the origin.
TEST(SimScenes, GlancingContactEndsAlikeWhereverTheSceneStands) {
  const fs::path dir = CaseFolder("glancing_far");
  int drawn = 0;
  property::ForEachCase(50, 4, [&](property::Gen& g, const std::string& where) {
    SCOPED_TRACE(where);
    const double heading = g.Real(-180.0, 180.0), beside = g.Real(130.0, 165.0);
    // The farthest a scene is taken first, then anywhere out to it.
    const double reach = drawn++ < 2 ? 1e6 : std::pow(10.0, g.Real(0.0, 6.0));
    const double dir_angle = g.Real(0.0, 2.0 * std::numbers::pi);
    const double sx = reach * std::cos(dir_angle), sz = reach * std::sin(dir_angle);
    SCOPED_TRACE(testing::Message() << "heading " << heading << ", " << beside << " beside, moved by (" << sx << ", "
                                    << sz << ")");
    std::vector<csvcheck::Row> at = Play(dir, SideSwipeScene(heading, beside, 0.0, 0.0), 120,
                                         "--matrix Body --matrix Body2");
    std::vector<csvcheck::Row> moved = Play(dir, SideSwipeScene(heading, beside, sx, sz), 120,
                                            "--matrix Body --matrix Body2");
    ASSERT_GT(at.size(), 100u);
    ASSERT_EQ(moved.size(), at.size());
    csvcheck::Row& first = at[1];
    csvcheck::Row& end = at.back();
    csvcheck::Row& endMoved = moved.back();
    EXPECT_GT(std::fabs(Turn(Heading(first, "Body2"), Heading(end, "Body2"))), 0.5) << "the contact turned the car hit";
    for (const char* body : {"Body", "Body2"}) {
      SCOPED_TRACE(body);
      const std::string b = body;
      // The table holds nine digits: a hundredth of a unit at a million.
      EXPECT_NEAR(endMoved[b + ".off.x"] - sx, end[b + ".off.x"], 0.1);
      EXPECT_NEAR(endMoved[b + ".off.z"] - sz, end[b + ".off.z"], 0.1);
      EXPECT_NEAR(Turn(Heading(end, body), Heading(endMoved, body)), 0.0, 0.1);
    }
  });
}

}  // namespace
