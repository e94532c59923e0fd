// Scenes a user builds and plays through simhost, checked against what the
// geometry of the scene demands: where a car starts on a road that is not
// flat.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "csv_checks.h"
#include "simhost_process.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

using simhostproc::Read;
using simhostproc::Result;
using simhostproc::Simhost;
using simhostproc::Write;

constexpr double kDegree = std::numbers::pi / 180.0;

fs::path CaseFolder(const std::string& name) {
  const fs::path dir = fs::path(::testing::TempDir()) / "sim_scenes" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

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

}  // namespace
