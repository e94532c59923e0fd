// The editor's tools that reach the plug-ins only through the host, driven
// through scripted sessions of simhost: dragging the Car's geometry handles,
// moving the last point of a route's spline, duplicating a Car or a Sim, and
// making primitives editable to fit the Car's rig to them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "simhost_process.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

using simhostproc::Quote;
using simhostproc::Read;
using simhostproc::Result;
using simhostproc::Write;

fs::path CaseFolder(const std::string& name) { return simhostproc::FreshFolder("edit_steps", name, {"drive.json", "route.json"}); }

Result RunScript(const fs::path& dir, const std::string& script) {
  Write(dir / "script.txt", script);
  return simhostproc::Simhost(dir, "run script.txt");
}

// The first object of that name in tree order, or null.
json* Named(json& objects, const std::string& name) {
  for (json& o : objects) {
    if (o["name"] == name) return &o;
    if (json* found = Named(o["children"], name)) return found;
  }
  return nullptr;
}

double Real(const json& object, const char* id) { return object["container"][id]["value"].get<double>(); }
double Axis(const json& object, const char* id, int axis) { return object["container"][id]["value"][axis].get<double>(); }
double Offset(const json& object, int axis) { return object["matrix"]["off"][axis].get<double>(); }

// The rows of a CSV table, each split at its commas.
std::vector<std::vector<std::string>> Rows(const fs::path& csv) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(Read(csv));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// drive.json's car: body reference point (0, 72, 0), body (180, 80, 450),
// both wheel sizes 64 across and 28 wide with the sizes linked (Bool 1001),
// wheel 1 at (76, -40, 132) and wheel 3 at (76, -40, -125) in the body's frame.
struct HandleCase {
  const char* name;
  const char* steps;  // after load drive.json
  // What the saved car holds: a container value or a rig object's offset.
  struct Expect {
    const char* object;  // null: the car's container
    const char* id;      // container id, or null for the object's offset
    int axis;            // -1: a Real
    double value;
  };
  std::vector<Expect> expect;
};

// Each drag writes what the handle stands for, held at its limit.
TEST(EditSteps, ADraggedHandleWritesTheCarWithinItsLimits) {
  const HandleCase cases[] = {
      {"body width", "handle Car 0 100 72 0\n", {{nullptr, "1013", 0, 200.0}}},
      {"body width below its least", "handle Car 0 0.3 72 0\n", {{nullptr, "1013", 0, 1.0}}},
      {"body length", "handle Car 2 0 72 300\n", {{nullptr, "1013", 2, 600.0}}},
      // The body object is moved so that its bottom is at y (never below 0).
      {"body bottom", "handle Car 3 0 10 0\n", {{"Body", nullptr, 1, 50.0}}},
      {"body bottom below the ground", "handle Car 3 0 -50 0\n", {{"Body", nullptr, 1, 40.0}}},
      // Linked sizes: both diameters follow; unlinked, only the one dragged.
      {"second diameter, sizes linked", "handle Car 10 90 70 -125\n",
       {{nullptr, "1020", -1, 70.0}, {nullptr, "1021", -1, 70.0}}},
      {"second diameter alone", "set Car 1001 false\nhandle Car 10 90 70 -125\n",
       {{nullptr, "1020", -1, 64.0}, {nullptr, "1021", -1, 70.0}}},
      {"first width alone", "set Car 1001 false\nhandle Car 7 100 32 132\n",
       {{nullptr, "1022", -1, 48.0}, {nullptr, "1023", -1, 28.0}}},
      // The track moves the wheel's hub across; past the middle the car's
      // layout holds it half a wheel's width out.
      {"axle 0 track", "handle Car 11 90 32 132\n", {{"Wheel FR", nullptr, 0, 90.0}}},
      {"axle 1 track past the middle", "handle Car 13 -30 32 -125\n", {{"Wheel RR", nullptr, 0, 14.0}}},
      // Axle 1 stays behind z = 0, axle 0 in front of the first diameter.
      {"axle 1 forward of 0", "handle Car 14 76 0 50\n", {{"Wheel RR", nullptr, 2, 0.0}}},
      {"axle 1 back", "handle Car 14 76 0 -150\n", {{"Wheel RR", nullptr, 2, -150.0}}},
      {"axle 0 behind the diameter", "handle Car 12 76 0 10\n", {{"Wheel FR", nullptr, 2, 64.0}}},
  };
  for (const HandleCase& c : cases) {
    const fs::path dir = CaseFolder("handle");
    const Result r = RunScript(dir, std::string("load drive.json\n") + c.steps + "save out.json\n");
    ASSERT_EQ(r.rc, 0) << c.name << ": " << r.err;
    json saved = json::parse(Read(dir / "out.json"));
    json* car = Named(saved["objects"], "Car");
    ASSERT_TRUE(car) << c.name;
    for (const auto& e : c.expect) {
      const json* object = e.object ? Named(saved["objects"], e.object) : car;
      ASSERT_TRUE(object) << c.name << ": " << e.object;
      const double got = !e.id ? Offset(*object, e.axis) : e.axis < 0 ? Real(*object, e.id) : Axis(*object, e.id, e.axis);
      EXPECT_NEAR(got, e.value, 1e-9) << c.name << ": " << (e.object ? e.object : "Car") << " " << (e.id ? e.id : "offset")
                                      << "[" << e.axis << "]";
    }
  }
}

// The roof's front edge moves the roof's height, length and place together;
// its rear edge stays where it was.
TEST(EditSteps, TheRoofFrontEdgeKeepsTheRearEdge) {
  const fs::path dir = CaseFolder("roof");
  // Roof (144, 40, 180) centred at z -56.25 on a body 80 high: its top at
  // 72 + 40 + 40 = 152, its front edge at z 33.75, its rear edge at -146.25.
  const Result r = RunScript(dir, "load drive.json\nhandle Car 5 0 162 60\nsave out.json\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  json saved = json::parse(Read(dir / "out.json"));
  const json& car = *Named(saved["objects"], "Car");
  EXPECT_NEAR(Axis(car, "1018", 1), 162.0 - 72.0 - 40.0, 1e-9);         // height
  EXPECT_NEAR(Axis(car, "1018", 2), 60.0 + 146.25, 1e-9);               // length
  EXPECT_NEAR(Real(car, "1019") - Axis(car, "1018", 2) / 2, -146.25, 1e-9);  // the rear edge
  EXPECT_NEAR(Axis(car, "1018", 0), 144.0, 1e-9);
}

TEST(EditSteps, AHandleStepNamesWhatItCannotDrag) {
  const fs::path dir = CaseFolder("handle_refused");
  const struct {
    const char* step;
    const char* says;
  } cases[] = {
      {"handle Car 15 0 0 0", "'Car' has 15 handles (0 to 14)"},
      {"handle Body 0 0 0 0", "'Body' has no handles"},
      {"handle Car/Kolvaris 0 0 0 0", "is a tag, not an object"},
      {"handle Car -1 0 0 0", "is not a handle number"},
      {"handle Car 0 x 0 0", "'x' is not a number"},
      {"handle Car 0 0 0", "usage: handle OBJECT N X Y Z"},
      // A drag whose value would be no finite number is undone, the
      // parameter named: twice 1e308 across.
      {"handle Car 0 1e308 72 0", "'Car': the drag is undone: parameter 1013 (Body Size) takes a finite number"},
      {"handle Car 7 1e308 32 132", "the drag is undone: parameter 1022 (Wheel Width Front) takes a finite number"},
  };
  for (const auto& c : cases) {
    const Result r = RunScript(dir, std::string("load drive.json\n") + c.step + "\n");
    EXPECT_EQ(r.rc, 1) << c.step;
    EXPECT_NE(r.err.find("script.txt:2:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.step << ": " << r.err;
  }
}

// A route's straight spline, 1000 long, whose tag holds two entries (at 0.3
// and 0.6 of its length) and a third beyond its count.
void StraightRoute(const fs::path& dir) {
  json scene = json::parse(Read(dir / "route.json"));
  json& spline = *Named(scene["objects"], "S-bend");
  spline["data"] = json{{"points", json::array({json::array({0.0, 0.0, 0.0}), json::array({0.0, 0.0, 1000.0})})},
                        {"segments", json::array({json::array({2, false})})}};
  json& table = spline["tags"][0]["container"];
  ASSERT_EQ(spline["tags"][0]["type"], 1019403);
  table["1211"]["value"] = 0.3;
  table["1213"]["value"] = 0.6;
  table["1215"]["value"] = 0.9;
  table["2000"]["value"] = 2;
  Write(dir / "line.json", scene.dump());
}

std::vector<double> Positions(const fs::path& scene) {
  json saved = json::parse(Read(scene));
  const json& tag = (*Named(saved["objects"], "S-bend"))["tags"][0];
  return {Real(tag, "1211"), Real(tag, "1213"), Real(tag, "1215")};
}

// The entries keep their distance along the spline in scene units when its
// length changes, held at its end; what lies beyond the count is not read.
TEST(EditSteps, ARouteKeepsItsPositionsWhenItsSplineChangesLength) {
  const fs::path dir = CaseFolder("route");
  StraightRoute(dir);
  const struct {
    const char* steps;
    std::vector<double> positions;
  } cases[] = {
      {"point S-bend 1 0 0 2000\n", {0.15, 0.3, 0.9}},  // twice as long: halved
      {"point S-bend 1 0 0 500\n", {0.6, 1.0, 0.9}},    // half as long: doubled, held at the end
      // Two changes in a row: each against the length before it.
      {"point S-bend 1 0 0 2000\npoint S-bend 1 0 0 1500\n", {0.2, 0.4, 0.9}},
      // The first point moved sideways: the length grows to 1000 * sqrt(2).
      {"point S-bend 0 1000 0 0\n", {0.3 / std::sqrt(2.0), 0.6 / std::sqrt(2.0), 0.9}},
  };
  for (const auto& c : cases) {
    const Result r = RunScript(dir, std::string("load line.json\n") + c.steps + "save out.json\n");
    ASSERT_EQ(r.rc, 0) << c.steps << r.err;
    const std::vector<double> got = Positions(dir / "out.json");
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.positions[i], 1e-12) << c.steps << " entry " << i;
  }
  // A point step names what it cannot move.
  const Result r = RunScript(dir, "load line.json\npoint S-bend 2 0 0 0\n");
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("'S-bend' has 2 points (0 to 1)"), std::string::npos) << r.err;
}

// drive.json's car driven alone, frames 0 to 60: its body and its speed.
std::vector<std::vector<std::string>> DrivenAlone(const fs::path& dir) {
  const Result r = RunScript(dir, "load drive.json\ncsv alone.csv Body Car:2500\nplay 0 60\n");
  EXPECT_EQ(r.rc, 0) << r.err;
  return Rows(dir / "alone.csv");
}

// A duplicated Sim runs its own copy of the car on its own rig, as the
// original does, and the original plays as it did without it.
TEST(EditSteps, ACopiedSimDrivesItsOwnCar) {
  const fs::path dir = CaseFolder("copy_sim");
  const auto alone = DrivenAlone(dir);
  // The copy comes right after the original: its body is the second "Body"
  // until the original's is renamed.
  const Result r = RunScript(dir,
                             "load drive.json\n"
                             "copy Simulation Twin\n"
                             "set Body 900 Original\n"
                             "csv copied.csv Original Car:2500 Body Twin:1001\n"
                             "play 0 60\n"
                             "save copied.json\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  const auto copied = Rows(dir / "copied.csv");
  ASSERT_EQ(alone.size(), 62u);
  ASSERT_EQ(copied.size(), alone.size());
  // Columns: frame, time, the original's body, the copy's, the speed.
  for (size_t i = 1; i < alone.size(); ++i) {
    // The original's body and speed as without the copy, and the copy's
    // body along the same path: to the bit.
    for (size_t k = 0; k < 5; ++k) EXPECT_EQ(copied[i][k], alone[i][k]) << "row " << i << " column " << k;
    EXPECT_EQ(copied[i][8], alone[i][5]) << "row " << i;
    for (size_t k = 2; k < 5; ++k) EXPECT_EQ(copied[i][k + 3], alone[i][k]) << "row " << i << " column " << k;
  }
  EXPECT_NE(alone.back()[4], alone[1][4]) << "the car drove";
  json saved = json::parse(Read(dir / "copied.json"));
  ASSERT_EQ(saved["objects"].size(), 2u);
  EXPECT_EQ(saved["objects"][1]["name"], "Twin");
  // The copy's car links its own rig.
  EXPECT_EQ(saved["objects"][1]["children"][0]["container"]["5600"]["value"]["object"], json::array({1, 0, 0}));
}

// A car copied in the middle of a run carries the record it was copied
// from (its speed stands in its outputs) but is no part of the run until
// the run starts again; then it starts behind the original, clear of it,
// and drives as it does. The original's run goes on undisturbed.
TEST(EditSteps, ACarCopiedInARunJoinsTheNextRun) {
  const fs::path dir = CaseFolder("copy_car");
  const auto alone = DrivenAlone(dir);
  const Result r = RunScript(dir,
                             "load drive.json\n"
                             "play 0 45\n"
                             "copy Car Twin\n"
                             "set Body 900 Original\n"
                             "csv copied.csv Original Car:2500 Body Twin:2500\n"
                             "play 46 60\n"
                             "frame 0\n"
                             "play 1 60\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  const auto copied = Rows(dir / "copied.csv");
  ASSERT_EQ(copied.size(), 1u + 15u + 61u);
  // Columns: frame, time, the original's body, the copy's, their speeds.
  for (size_t i = 1; i <= 15; ++i) {
    const auto& before = alone[46 + i];
    for (size_t k = 0; k < 5; ++k) EXPECT_EQ(copied[i][k], before[k]) << "frame " << copied[i][0] << " column " << k;
    EXPECT_EQ(copied[i][8], before[5]) << "frame " << copied[i][0];
    // The copy stands where the original was at frame 45, at its speed then.
    EXPECT_EQ(copied[i][7], alone[46][4]) << "frame " << copied[i][0];
    EXPECT_EQ(copied[i][9], alone[46][5]) << "frame " << copied[i][0];
  }
  EXPECT_NE(alone[46][5], "0") << "the car was moving when it was copied";
  for (size_t i = 17; i < copied.size(); ++i) {
    EXPECT_EQ(copied[i][8], copied[i][9]) << "the same speed at frame " << copied[i][0];
    EXPECT_EQ(copied[i][2], copied[i][5]) << "the same x at frame " << copied[i][0];
    EXPECT_LT(std::stod(copied[i][7]), std::stod(copied[i][4]) - 450.0) << "behind, clear, at frame " << copied[i][0];
  }
}

// A primitive made editable keeps the links that named it: the car's ground
// names the cube, made editable, in the table and in the saved scene.
TEST(EditSteps, MakingAPrimitiveEditableKeepsItsLinks) {
  const fs::path dir = CaseFolder("editable_links");
  const Result r = RunScript(dir,
                             "load drive.json\npress Simulation 1021\nset \"Crash Cube\" 900 Deck\nset Car 1940 Deck\n"
                             "editable Deck\ncsv links.csv Car:1940\nframe 0\nsave made.json\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Read(dir / "links.csv"), "frame,time,Car:1940\n0,0,Simulation/Deck\n");
  json saved = json::parse(Read(dir / "made.json"));
  const json& deck = *Named(saved["objects"], "Deck");
  EXPECT_EQ(deck["type"], 5100);
  EXPECT_FALSE((*Named(saved["objects"], "Car"))["container"]["1940"]["value"].is_null());
}

// Primitives fit nothing: the fitting button says so. Made editable, the
// same five cubes fit the rig: each wheel's diameter is twice its centre's
// height, its width its extent across; the body is as wide as the hubs'
// track plus a wheel's width and 0.66 of the model's height.
TEST(EditSteps, FitRigToSelectionTakesPolygonObjects) {
  const fs::path dir = CaseFolder("fit");
  std::string cubes = "load drive.json\nset Simulation 1031 30 60 60\n";
  for (int i = 1; i <= 5; ++i) cubes += "press Simulation 1021\nset \"Crash Cube\" 900 C" + std::to_string(i) + "\n";
  const std::string fit = "select C1 C2 C3 C4 C5\npress Car 1050\n";
  Result r = RunScript(dir, cubes + fit);
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("hold no polygon object and were not fitted: 'C5', 'C4', 'C3', 'C2', 'C1'"), std::string::npos)
      << r.err;

  std::string editable;
  for (int i = 1; i <= 5; ++i) editable += "editable C" + std::to_string(i) + "\n";
  r = RunScript(dir, cubes + editable +
                         "set C1 903 -80 30 120\nset C2 903 80 30 120\nset C3 903 -80 30 -120\n"
                         "set C4 903 80 30 -120\nset C5 903 0 30 0\n" +
                         fit + "save fitted.json\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  json saved = json::parse(Read(dir / "fitted.json"));
  const json& car = *Named(saved["objects"], "Car");
  // Made editable, each cube kept its crash-zone tag.
  for (const char* name : {"C1", "C5"}) {
    const json& cube = *Named(saved["objects"], name);
    EXPECT_EQ(cube["type"], 5100) << name;
    ASSERT_FALSE(cube["tags"].empty()) << name;
    EXPECT_EQ(cube["tags"].back()["type"], 1025778) << name;
  }
  for (const char* id : {"1020", "1021"}) EXPECT_NEAR(Real(car, id), 60.0, 1e-9) << id;
  for (const char* id : {"1022", "1023"}) EXPECT_NEAR(Real(car, id), 30.0, 1e-9) << id;
  EXPECT_NEAR(Axis(car, "1013", 0), 2 * 80.0 + 30.0, 1e-9);
  EXPECT_NEAR(Axis(car, "1013", 1), 0.66 * 60.0, 1e-9);
  EXPECT_NEAR(Axis(car, "1013", 2), 60.0, 1e-9);

  r = RunScript(dir, "load drive.json\neditable Body\n");
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("'Body' has no geometry to make editable"), std::string::npos) << r.err;
}

}  // namespace
