// The Car driven as a user drives it, through scripted sessions of simhost:
// its settings file and buttons (a load keeps what the file does not give, a
// refusal names the line of the file, a file that holds no settings loads
// nothing, and a second press of the skid-mark button or a repeated
// new-object message builds no second set or rig) and its gearbox at full
// throttle, whatever shift points are typed.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "simhost_process.h"
#include "settings_lines.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

constexpr int kCarType = 1019402;

using simhostproc::Quote;
using simhostproc::Read;
using simhostproc::Result;
using simhostproc::Write;
using settingslines::ReplaceLine;

// A fresh folder holding the example scene the sessions start from.
fs::path CaseFolder(const std::string& name) { return simhostproc::FreshFolder("car_sessions", name, {"drive.json"}); }

// Writes the script into dir and runs it there.
Result RunScript(const fs::path& dir, const std::string& name, const std::string& script) {
  Write(dir / name, script);
  return simhostproc::Simhost(dir, "run " + Quote(name));
}

// The first object of the car's type in a saved scene, with its path.
const json* FindCar(const json& objects, std::vector<int>& path) {
  for (size_t i = 0; i < objects.size(); ++i) {
    path.push_back(static_cast<int>(i));
    if (objects[i]["type"] == kCarType) return &objects[i];
    if (const json* found = FindCar(objects[i]["children"], path)) return found;
    path.pop_back();
  }
  return nullptr;
}

json CarOf(const fs::path& scene) {
  const json saved = json::parse(Read(scene));
  std::vector<int> path;
  const json* car = FindCar(saved["objects"], path);
  return car ? *car : json();
}

// Equal values, numbers within what a trip through metres rounds away.
void ExpectSame(const json& before, const json& after, const std::string& where) {
  if (before.is_number() && after.is_number()) {
    const double a = before.get<double>(), b = after.get<double>();
    EXPECT_LE(std::fabs(a - b), 1e-9 * std::max(1.0, std::fabs(a))) << where << ": " << a << " became " << b;
    return;
  }
  ASSERT_EQ(before.type(), after.type()) << where;
  if (before.is_object()) {
    ASSERT_EQ(before.size(), after.size()) << where;
    for (auto it = before.begin(); it != before.end(); ++it) {
      ASSERT_TRUE(after.contains(it.key())) << where << "." << it.key();
      ExpectSame(it.value(), after[it.key()], where + "." + it.key());
    }
  } else if (before.is_array()) {
    ASSERT_EQ(before.size(), after.size()) << where;
    for (size_t i = 0; i < before.size(); ++i) ExpectSame(before[i], after[i], where + "[" + std::to_string(i) + "]");
  } else {
    EXPECT_EQ(before, after) << where;
  }
}

// The 1-based line of the file on which the line starting with key stands.
int LineOf(const std::string& text, const std::string& key) {
  const size_t at = text.find("\r\n" + key);
  EXPECT_NE(at, std::string::npos) << key;
  return 2 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

const char* const kAllSections = "set Car 1036 true\nset Car 1038 true\nset Car 1040 true\nset Car 1042 true\n"
                                 "set Car 1044 true\n";

// The example car's own settings saved to own.ini (false when the save
// failed), the steps that load a spoiled copy of it (spoiled.ini) with every
// section on, and how the load names a line it refuses.
bool SaveOwnSettings(const fs::path& dir, std::string& own) {
  const Result r = RunScript(dir, "save.txt", "load drive.json\nanswer file own.ini\npress Car 1030\n");
  if (r.rc != 0) return false;
  own = Read(dir / "own.ini");
  return true;
}
std::string LoadSpoiled() {
  return std::string("load drive.json\n") + kAllSections + "answer file spoiled.ini\npress Car 1035\n";
}
std::string Where(const std::string& spoiled, const std::string& line) {
  return "Car settings, line " + std::to_string(LineOf(spoiled, line)) + " \"" + line + "\"";
}

// A user saves the car's settings, spoils lines of each kind in the file (a
// typo, a value out of range, a line gone, notes added above) and loads it
// back: every parameter of the car is as it was, each refusal names its line
// of the file, and the car saves the same file again.
TEST(CarSession, ALoadKeepsWhatTheFileDoesNotGive) {
  const fs::path dir = CaseFolder("keep");
  Result r = RunScript(dir, "save.txt",
                 "load drive.json\n"
                 "set Car 1020 80\n"
                 "answer file own.ini\n"
                 "press Car 1030\n"
                 "save saved.json\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::string own = Read(dir / "own.ini");
  ASSERT_NE(own.find("Wheel Radius{4}=0.4000,0.4000"), std::string::npos);

  struct Spoil {
    const char* key;
    const char* with;  // null: the line is dropped
  } const spoils[] = {
      {"Wheel Radius{4}=", "Wheel Radius{4}=0.4O00,0.4000"},
      {"Body Size{0}=", nullptr},
      {"Lengths of crumple zone [m]{32}=", "Lengths of crumple zone [m]{32}=0.65,-0.65,0.3"},
      {"Max. Counterforces [kN]{31}=", "Max. Counterforces [kN]{31}=1000,1000,-1"},
      {"Deformation{34}=", "Deformation{34}=0,100,3500,4500"},
      {"Body [kg]{1100}=", "Body [kg]{1100}=1.5t"},
  };
  std::string spoiled = own;
  for (const Spoil& s : spoils) spoiled = ReplaceLine(spoiled, s.key, s.with);
  // The user's own notes on top: the lines below move down.
  spoiled = "# tried on the gravel track\r\n\r\n# --\r\n" + spoiled;
  Write(dir / "spoiled.ini", spoiled);

  r = RunScript(dir, "load.txt",
          std::string("load saved.json\n") + kAllSections +
              "save before.json\n"
              "answer file spoiled.ini\n"
              "press Car 1035\n"
              "save after.json\n"
              "answer file again.ini\n"
              "press Car 1030\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  const json before = CarOf(dir / "before.json"), after = CarOf(dir / "after.json");
  ASSERT_FALSE(before.is_null());
  ASSERT_FALSE(after.is_null());
  ExpectSame(before["container"], after["container"], "car");
  EXPECT_EQ(after["name"], before["name"]);
  EXPECT_EQ(Read(dir / "again.ini"), own);
  for (const Spoil& s : spoils) {
    if (!s.with) continue;
    const std::string where = Where(spoiled, s.with);
    EXPECT_NE(r.err.find(where), std::string::npos) << where << "\n" << r.err;
  }
}

// A tyre of negative width in a file is refused with its line, naming the
// car, and the car keeps the widths it had (28 of the example's 64 wheels)
// through the load and the run after it.
TEST(CarSession, ANegativeTyreWidthIsRefusedAndTheCarKeepsItsWidth) {
  const fs::path dir = CaseFolder("tyre_width");
  std::string own;
  ASSERT_TRUE(SaveOwnSettings(dir, own));
  const std::string load = LoadSpoiled();
  Result r;
  for (const char* line : {"Wheel Width{5}=-0.2800,0.2800", "Wheel Width{5}=0.2800,-1e-300"}) {
    SCOPED_TRACE(line);
    const std::string spoiled = ReplaceLine(own, "Wheel Width{5}=", line);
    Write(dir / "spoiled.ini", spoiled);
    r = RunScript(dir, "load.txt", load + "csv widths.csv Car:1022 Car:1023 Car:2501\nplay 0 30\n");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find(Where(spoiled, line)), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the car 'Car' keeps its own value"), std::string::npos) << r.err;
    const std::string csv = Read(dir / "widths.csv");
    EXPECT_NE(csv.find("\n0,0,28,28,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\n30,1,28,28,"), std::string::npos) << csv;
  }
}

// A wheel of no size or below in a file (a typo, a line cut short after its
// comma) is refused with its line: the car keeps its wheels, and the run
// that follows moves it, where the model used to refuse the car. Extra axles
// the car has no wheel-rig tag for are said to be left out, not dropped
// without a word; with the tag they are taken.
TEST(CarSession, AWheelOfNoSizeIsRefusedAndAxlesLeftOutAreSaid) {
  const fs::path dir = CaseFolder("wheels");
  std::string own;
  ASSERT_TRUE(SaveOwnSettings(dir, own));
  const std::string load = LoadSpoiled();
  Result r;
  for (const char* line : {"Wheel Radius{4}=0.3200,0", "Wheel Radius{4}=0,0.3200", "Wheel Radius{4}=-0.3200",
                           "Wheel Radius{4}=0.3200,-1e-300"}) {
    SCOPED_TRACE(line);
    const std::string spoiled = ReplaceLine(own, "Wheel Radius{4}=", line);
    Write(dir / "spoiled.ini", spoiled);
    r = RunScript(dir, "load.txt", load + "csv wheels.csv Car:1020 Car:1021 Car:2501\nplay 0 30\n");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find(Where(spoiled, line)), std::string::npos) << r.err;
    const std::string csv = Read(dir / "wheels.csv");
    EXPECT_NE(csv.find("\n30,1,64,64,"), std::string::npos) << csv;
    EXPECT_EQ(csv.find(",0\n", csv.find("\n30,")), std::string::npos) << "the car moves: " << csv;
  }

  // A second front axle 1.2 m behind the first.
  Write(dir / "spoiled.ini", ReplaceLine(own, "Front Axis Position{14}=", "Front Axis Position{14}=1.3200,0.1200"));
  r = RunScript(dir, "load.txt", load + "save untagged.json\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.err.find("Car settings: the file lists 1 extra axle; the car 'Car' has no wheel-rig tag to carry "
                       "extra axles: only the main axles are loaded."),
            std::string::npos)
      << r.err;
  r = RunScript(dir, "tagged.txt",
                std::string("load drive.json\ntag Car Rotelix\n") + kAllSections +
                    "answer file spoiled.ini\npress Car 1035\ncsv tagged.csv Car/Rotelix:2000\nframe 0\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.err.find("extra axle"), std::string::npos) << r.err;
  EXPECT_EQ(Read(dir / "tagged.csv"), "frame,time,Car/Rotelix:2000\n0,0,1\n");
}

// A scene or any other file that holds no car settings loads nothing: the
// message box says so, which stops the session at that step.
TEST(CarSession, AFileWithoutSettingsIsSaidToHoldNone) {
  const fs::path dir = CaseFolder("none");
  std::string noise;
  for (int i = 0; i < 3000; ++i) noise += static_cast<char>((i * 7919 + 13) % 251);
  Write(dir / "noise.bin", noise);
  for (const char* file : {"drive.json", "noise.bin"}) {
    SCOPED_TRACE(file);
    const Result r = RunScript(dir, "load.txt",
                         std::string("load drive.json\n") + kAllSections + "answer file " + file +
                             "\npress Car 1035\nsave never.json\n");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(":8: press Car 1035"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("The file holds no car settings"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "never.json"));
  }
}

// The skid-mark button pressed twice keeps its one set of four sweeps, each
// linked from the car.
TEST(CarSession, SkidMarksPressedTwiceKeepOneSet) {
  const fs::path dir = CaseFolder("skids");
  const Result r = RunScript(dir, "skids.txt",
                       "load drive.json\n"
                       "press Car 2089\n"
                       "press Car 2089\n"
                       "save skids.json\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  const json saved = json::parse(Read(dir / "skids.json"));
  std::vector<int> car_path;
  const json* car = FindCar(saved["objects"], car_path);
  ASSERT_NE(car, nullptr);
  int groups = 0, group_index = -1;
  for (size_t i = 0; i < (*car)["children"].size(); ++i)
    if ((*car)["children"][i]["name"] == "Skid Marks") {
      ++groups;
      group_index = static_cast<int>(i);
    }
  ASSERT_EQ(groups, 1);
  EXPECT_EQ((*car)["children"][static_cast<size_t>(group_index)]["children"].size(), 4u);
  std::vector<int> group_path = car_path;
  group_path.push_back(group_index);
  std::vector<int> linked;
  for (int i = 0; i < 4; ++i) {
    const json& link = (*car)["container"][std::to_string(2080 + i)];
    ASSERT_EQ(link["type"], "link") << i;
    std::vector<int> path = link["value"]["object"].get<std::vector<int>>();
    ASSERT_EQ(path.size(), group_path.size() + 1) << i;
    EXPECT_TRUE(std::equal(group_path.begin(), group_path.end(), path.begin())) << i;
    linked.push_back(path.back());
  }
  std::sort(linked.begin(), linked.end());
  EXPECT_EQ(linked, (std::vector<int>{0, 1, 2, 3}));  // each sweep once
}

// The new-object message sent again, twice, to a car that has its rig
// leaves the car and its rig as they were: no second rig, nothing moved.
TEST(CarSession, ARepeatedNewObjectMessageKeepsTheRig) {
  const fs::path dir = CaseFolder("menu");
  const Result r = RunScript(dir, "menu.txt",
                       "load drive.json\n"
                       "frame 0\n"
                       "save before.json\n"
                       "message Car 22\n"
                       "message Car 22\n"
                       "save after.json\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  const json before = CarOf(dir / "before.json"), after = CarOf(dir / "after.json");
  ASSERT_FALSE(before.is_null());
  ExpectSame(before, after, "car");

  // Other messages carry data a step has none of.
  const Result other = RunScript(dir, "other.txt", "load drive.json\nmessage Car 18\n");
  EXPECT_EQ(other.rc, 1);
  EXPECT_NE(other.err.find(":2: message Car 18: a step sends message 22 only"), std::string::npos) << other.err;
}

// A box of polygons with its centre at centre: the size the fitting measures
// is plain to see.
json Box(const std::string& name, const std::vector<double>& centre, const std::vector<double>& half) {
  json points = json::array();
  for (int k = 0; k < 8; ++k)
    points.push_back({k & 1 ? half[0] : -half[0], k & 2 ? half[1] : -half[1], k & 4 ? half[2] : -half[2]});
  return {{"type", 5100},
          {"name", name},
          {"matrix", {{"off", centre}, {"v1", {1, 0, 0}}, {"v2", {0, 1, 0}}, {"v3", {0, 0, 1}}}},
          {"container", json::object()},
          {"tracks", json::array()},
          {"data",
           {{"points", points},
            {"polygons", {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}}}}},
          {"tags", json::array()},
          {"children", json::array()}};
}

// A model of five boxes, a body and four wheels, selected together: the
// fitting button hangs each wheel under the spinner of its corner and the
// body under the rig's body, and measures the car from them. A wheel's
// diameter is twice the height of its centre, its width the box's; the
// body is as wide as the hubs' track plus a wheel, two thirds of the model
// high and as long as the model. Four objects are too few, and the message
// box that says so stops the session.
TEST(CarSession, FitsItsRigToTheSelectedModel) {
  const fs::path dir = CaseFolder("fit");
  json scene = json::parse(Read(dir / "drive.json"));
  scene["objects"].push_back(Box("Shell", {0, 60, 0}, {90, 40, 220}));
  scene["objects"].push_back(Box("FL", {-80, 35, 120}, {10, 35, 35}));
  scene["objects"].push_back(Box("FR", {80, 35, 120}, {10, 35, 35}));
  scene["objects"].push_back(Box("RL", {-80, 30, -120}, {10, 30, 30}));
  scene["objects"].push_back(Box("RR", {80, 30, -120}, {10, 30, 30}));
  Write(dir / "model.json", scene.dump(1));

  Result r = RunScript(dir, "few.txt", "load model.json\nselect FL FR RL RR\npress Car 1050\nsave never.json\n");
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("few.txt:3: press Car 1050: Select the body and the four wheels"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "never.json"));

  r = RunScript(dir, "fit.txt", "load model.json\nselect Shell FL FR RL RR\npress Car 1050\nsave fitted.json\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  const json car = CarOf(dir / "fitted.json");
  const json& bc = car["container"];
  EXPECT_EQ(bc["1020"]["value"], 70.0);
  EXPECT_EQ(bc["1021"]["value"], 60.0);
  EXPECT_EQ(bc["1022"]["value"], 20.0);
  EXPECT_EQ(bc["1023"]["value"], 20.0);
  const std::vector<double> body = bc["1013"]["value"].get<std::vector<double>>();
  ASSERT_EQ(body.size(), 3u);
  EXPECT_EQ(body[0], 2 * 80.0 + 20.0);
  EXPECT_NEAR(body[1], 0.66 * 80.0, 1e-9);
  EXPECT_EQ(body[2], 440.0);
  // Where each part of the model went: the path of names down to it.
  std::map<std::string, std::string> place;
  std::function<void(const json&, const std::string&)> walk = [&](const json& objects, const std::string& up) {
    for (const json& o : objects) {
      const std::string path = up + "/" + o["name"].get<std::string>();
      place[o["name"].get<std::string>()] = path;
      walk(o["children"], path);
    }
  };
  walk(json::parse(Read(dir / "fitted.json"))["objects"], "");
  EXPECT_EQ(place["Shell"], "//Car/Body/Shell");
  for (const std::string wheel : {"FL", "FR", "RL", "RR"})
    EXPECT_EQ(place[wheel], "//Car/Body/Wheel " + wheel + "/Wheel Spin/" + wheel);
}

// The question the learned-speeds button asks takes the script's answer:
// no keeps the speeds, yes clears them, and a question left without an
// answer stops the session.
TEST(CarSession, ClearingLearnedSpeedsTakesTheScriptsAnswer) {
  const fs::path dir = CaseFolder("learned");
  json scene = json::parse(Read(dir / "drive.json"));
  std::vector<int> path;
  json* car = const_cast<json*>(FindCar(scene["objects"], path));
  ASSERT_NE(car, nullptr);
  (*car)["container"]["20000"] = {{"type", "long"}, {"value", 3}};
  Write(dir / "learned.json", scene.dump(1));
  for (const auto& [answer, left] : {std::pair<std::string, int>{"no", 3}, {"yes", 0}}) {
    SCOPED_TRACE(answer);
    const Result r = RunScript(dir, "clear.txt", "load learned.json\nanswer " + answer + "\npress Car 1905\nsave cleared.json\n");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(CarOf(dir / "cleared.json")["container"]["20000"]["value"], left);
  }
  const Result r = RunScript(dir, "ask.txt", "load learned.json\npress Car 1905\nsave never.json\n");
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("ask.txt:2: press Car 1905: the question 'Clear the learned speeds of Car?' came up with no answer"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(dir / "never.json"));
}

// Full throttle on the flat for 30 s, the shift points typed in the editor
// as a table gives them (the editor holds an up point at the engine's
// limit, and a down point 500 rpm below it), or written into the scene: the
// box goes up one gear at a time, never down, through every gear (the car's
// own top gear lies beyond its power: up to fifth) and is not left at the
// limit with a gear to spare for more than a second. The scene plays a
// frame a step, so that a shift undone a step later shows. An up point at
// the limit once kept the car in second for good, at 126 km/h; with a scene's
// down point just under the limit (5999/6000) it still did for 21.5 s.
struct ShiftBand {
  const char* name;
  const char* typed;  // script lines before the run
  int gears;          // short forward gears in the scene; 0: the car's own six
  int reach;          // the gear the car must reach
  int scene_down, scene_up;  // shift points the scene itself holds; 0: as typed
  int limit;                 // the engine's limit, rpm
};

void PrintTo(const ShiftBand& band, std::ostream* os) { *os << band.name; }

class Gearbox : public ::testing::TestWithParam<ShiftBand> {};

// The example drive as a 30 s run at 1000 frames a second, the car straight
// on at full throttle: the steering and throttle keys go, the direct inputs
// stay on. Returns the car's container.
json& FullThrottleDrive(json& scene) {
  scene["fps"] = 1000;
  scene["max_time"] = {{"num", 30000.0}, {"den", 1000.0}};
  scene["loop_max_time"] = scene["max_time"];
  std::vector<int> path;
  json& car = *const_cast<json*>(FindCar(scene["objects"], path));
  json tracks = json::array();
  for (const json& t : car["tracks"])
    if (t["id"][0][0] == 9900) tracks.push_back(t);
  car["tracks"] = tracks;
  json& c = car["container"];
  c["9901"] = {{"type", "real"}, {"value", 0.0}};
  c["9902"] = {{"type", "real"}, {"value", 1.0}};
  return c;
}

TEST_P(Gearbox, FullThrottleGoesUpThroughEveryGear) {
  const ShiftBand& band = GetParam();
  const fs::path dir = CaseFolder(std::string("gearbox_") + band.name);
  json scene = json::parse(Read(dir / "drive.json"));
  json& c = FullThrottleDrive(scene);
  // Short gears, so that the top gear comes within the run: from 4.38 down
  // to 2, evenly.
  const int gears = band.gears ? band.gears : 6;
  if (band.gears) {
    c["1690"] = {{"type", "long"}, {"value", band.gears}};
    for (int g = 0; g < band.gears; ++g) {
      const double ratio = 4.38 - (4.38 - 2.0) * g / (band.gears - 1);
      c[std::to_string(1701 + g)] = {{"type", "real"}, {"value", ratio}};
    }
  }
  if (band.scene_up) {
    c["1750"] = {{"type", "long"}, {"value", band.scene_down}};
    c["1751"] = {{"type", "long"}, {"value", band.scene_up}};
  }
  Write(dir / "gearbox.json", scene.dump(1));

  const Result r = RunScript(dir, "gearbox.txt",
                             std::string("load gearbox.json\n") + band.typed +
                                 "csv gearbox.csv Car:2503 Car:2502 Car:1750 Car:1751\nplay 0 30000\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  std::istringstream rows(Read(dir / "gearbox.csv"));
  std::string line;
  std::getline(rows, line);
  int frames = 0, gear = 0, atLimit = 0, longest = 0, up = 0, down = 0, wrong = 0;
  while (std::getline(rows, line)) {
    // frame, time, gear, engine rpm, down point, up point
    std::vector<std::string> f;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) f.push_back(cell);
    ASSERT_EQ(f.size(), 6u) << line;
    const int g = std::stoi(f[2]), rpm = std::stoi(f[3]);
    down = std::stoi(f[4]);
    up = std::stoi(f[5]);
    if (frames > 0 && g != gear && g != gear + 1 && !wrong++)
      ADD_FAILURE() << "from gear " << gear << " to " << g << " at frame " << f[0];
    gear = g;
    atLimit = rpm >= band.limit && g < gears ? atLimit + 1 : 0;
    longest = std::max(longest, atLimit);
    ++frames;
  }
  EXPECT_EQ(frames, 30001);
  EXPECT_EQ(wrong, 0) << "shifts down or by more than one gear";
  EXPECT_EQ(gear, band.reach) << "the gear reached in 30 s";
  EXPECT_LE(longest, 1000) << "frames at the limit with a gear to spare";
  if (!band.scene_up) {
    EXPECT_LE(up, band.limit) << "the editor holds the up point at the limit";
    EXPECT_LE(down, up - 500);
  }
}

// A torque curve that fades to nothing at 5850 rpm under an up point of
// 5900: the engine never reaches the up point, and the box goes up when the
// next gear pulls at least as hard at the road speed. It once stayed in
// third at 183 km/h for the last 20 s of the 30; the same car with the up
// point at 6000 reached fifth.
TEST(CarSession, ATorqueCurveFadingUnderTheUpPointLetsTheBoxGoUp) {
  const fs::path dir = CaseFolder("gearbox_fading");
  json scene = json::parse(Read(dir / "drive.json"));
  json& c = FullThrottleDrive(scene);
  c["1750"] = {{"type", "long"}, {"value", 3000}};
  c["1751"] = {{"type", "long"}, {"value", 5900}};
  json& knots = c["1600"]["value"]["knots"];
  const json first = knots[0];
  knots = json::array();
  const double points[][2] = {{0, 420}, {3500, 530}, {4500, 540}, {5550, 400}, {5850, 0}, {6000, 0}};
  for (size_t i = 0; i < 6; ++i) {
    json k = first;
    k["x"] = points[i][0];
    k["y"] = points[i][1];
    k["flags"] = i == 0 || i == 5 ? 32 : 0;
    k["interpolation"] = 1;
    knots.push_back(k);
  }
  Write(dir / "gearbox.json", scene.dump(1));

  const Result r = RunScript(dir, "gearbox.txt", "load gearbox.json\ncsv gearbox.csv Car:2503 Car:2500\nplay 0 30000\n");
  ASSERT_EQ(r.rc, 0) << r.err;
  std::istringstream rows(Read(dir / "gearbox.csv"));
  std::string line;
  std::getline(rows, line);
  int gear = 0, downs = 0;
  double kmh = 0.0;
  while (std::getline(rows, line)) {
    // frame, time, gear, speed
    std::vector<std::string> f;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) f.push_back(cell);
    ASSERT_EQ(f.size(), 4u) << line;
    const int g = std::stoi(f[2]);
    downs += g < gear;
    gear = g;
    kmh = std::stod(f[3]);
  }
  EXPECT_EQ(downs, 0);
  EXPECT_GE(gear, 4);
  EXPECT_GT(kmh, 200.0);
}

INSTANTIATE_TEST_SUITE_P(
    Bands, Gearbox,
    ::testing::Values(
        ShiftBand{"default", "", 6, 6, 0, 0, 6000},
        ShiftBand{"narrow", "set Car 1751 4500\nset Car 1750 4000\n", 6, 6, 0, 0, 6000},
        ShiftBand{"at_the_limit", "set Car 1751 6000\nset Car 1750 5500\n", 6, 6, 0, 0, 6000},
        ShiftBand{"own_gears_at_the_limit", "set Car 1751 6000\nset Car 1750 5500\n", 0, 5, 0, 0, 6000},
        ShiftBand{"typed_beyond", "set Car 1751 6500\nset Car 1750 5500\n", 6, 6, 0, 0, 6000},
        ShiftBand{"just_below", "set Car 1751 5900\nset Car 1750 5400\n", 6, 6, 0, 0, 6000},
        ShiftBand{"scene_beyond", "", 0, 5, 5500, 6500, 6000},
        ShiftBand{"scene_down_at_the_limit", "", 0, 5, 5999, 6000, 6000},
        ShiftBand{"scene_down_close_under_the_limit", "", 0, 5, 5900, 6000, 6000},
        ShiftBand{"nineteen_gears", "set Car 1751 6000\nset Car 1750 5500\n", 19, 19, 0, 0, 6000},
        ShiftBand{"faster_engine", "set Car 1510 8000\nset Car 1751 8000\nset Car 1750 7500\n", 6, 6, 0, 0, 8000}),
    [](const ::testing::TestParamInfo<ShiftBand>& info) { return std::string(info.param.name); });

}  // namespace
