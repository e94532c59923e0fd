// Every way a value comes into a run, tried with generated bad values: a
// scene file's container, a whole-parameter key, a vector-component key, a
// script's set and handle, a settings file, the default vanto.ini, a tag's
// entries, an object's matrix and the run's times. Whatever comes in, it is
// refused or held with a line that names the object and the parameter, no
// NaN or infinity reaches a table, and no bare engine code reaches the user.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "property.h"
#include "simhost_process.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using simhostproc::Read;
using simhostproc::Result;
using simhostproc::Simhost;
using simhostproc::Write;

enum class Kind { kReal, kLong, kCycle, kVector, kTime };

// A parameter of the Car and the range a run takes it in (the description's
// limits, else the vehicle model's own).
struct Parameter {
  long id;
  Kind kind;
  double lo, hi;
};
const Parameter kParameters[] = {
    {1100, Kind::kReal, 0.1, 1e6},       // Body Mass: least value 0.1
    {1720, Kind::kReal, 0.1, 10.0},      // Final Ratio: both limits, a fractional least
    {1761, Kind::kReal, 0.0, 1.0},       // Traction Control Threshold
    {1008, Kind::kReal, -1e3, 1e3},      // Start Heading: no limits described
    {1114, Kind::kReal, -1.0, 100.0},    // Downforce Front: no limits described
    {1942, Kind::kReal, -1e7, 1e7},      // Default Ground Height, read every frame
    {1802, Kind::kReal, 0.0, 5e4},       // Damper Front: a least value only
    {1007, Kind::kVector, -1e7, 1e7},    // Start Position
    {1013, Kind::kVector, 0.0, 1e6},     // Body Size
    {1510, Kind::kLong, 1000, 30000},    // Max. Engine Speed
    {1690, Kind::kLong, 0, 19},          // Forward Gears
    {1750, Kind::kLong, 0, 1e5},         // Shift Down: a least value only
    {1500, Kind::kCycle, 1, 3},          // Drive
    {1009, Kind::kTime, -1e6, 1e6},      // Start Delay
};

// A bad value: a number (NaN and infinities included), a 64-bit integer, a
// text, or for a time its numerator and denominator.
struct Bad {
  enum { kNumber, kWide, kText } form = kNumber;
  double v = 0.0;
  long long wide = 0;
  double den = 1.0;
  std::string Text() const {
    if (form == kText) return "full";
    if (form == kWide) return std::to_string(wide);
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
  }
  json Number() const {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return v;
  }
};

Bad Draw(property::Gen& g, const Parameter& p) {
  Bad b;
  const double step = std::max(std::fabs(p.hi), 1.0) * 1e-6;
  switch (p.kind) {
    case Kind::kCycle: b.v = g.Pick<double>({0.0, 4.0, 9.0, -1.0, 4294970297.0}); break;
    case Kind::kTime:
      // Beyond the start delays a run takes, or no time at all.
      b.v = g.Pick<double>({std::nan(""), HUGE_VAL, -HUGE_VAL, 2e6, -2e6, 1e300, 1.0});
      if (b.v == 1.0) b.den = 0.0;
      break;
    default: {
      const int pick = static_cast<int>(g.Int(0, 8));
      const double values[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e308, -1e308, p.lo - step, p.hi + step};
      if (pick < 7) b.v = values[pick];
      if (pick == 7) {
        b.form = Bad::kText;
      } else if (pick == 8) {
        // Beyond the 32-bit integers and every range here: read as an int it
        // would wrap to 3000.
        b.form = Bad::kWide;
        b.wide = 4294970296LL;
      } else if (p.kind == Kind::kLong && g.Chance(0.3)) {
        b.v = g.Pick<double>({2.5, 1e300, p.hi + 0.5});  // reals for an integer
      }
    }
  }
  return b;
}

// A scene's typed value of the bad value for a parameter of that kind; for a
// vector the bad value stands in one component.
json Typed(const Parameter& p, const Bad& b, int component) {
  if (b.form == Bad::kText) return {{"type", "string"}, {"value", "full"}};
  if (b.form == Bad::kWide) return {{"type", "llong"}, {"value", b.wide}};
  switch (p.kind) {
    case Kind::kVector: {
      json v = json::array({100.0, 100.0, 100.0});
      v[component] = b.Number();
      return {{"type", "vector"}, {"value", v}};
    }
    case Kind::kTime:
      return {{"type", "time"},
              {"value", {{"num", std::isfinite(b.v) ? json(b.v * 30.0) : b.Number()}, {"den", 30.0 * b.den}}}};
    case Kind::kLong:
    case Kind::kCycle:
      if (b.v == std::floor(b.v) && std::fabs(b.v) < 2e9) return {{"type", "long"}, {"value", static_cast<long>(b.v)}};
      return {{"type", "real"}, {"value", b.Number()}};
    default: return {{"type", "real"}, {"value", b.Number()}};
  }
}

json Key(const json& data) {
  return {{"time", {{"num", 0}, {"den", 1}}}, {"value", 0.0}, {"data", data}};
}

// The words of a set or a settings line.
std::string Words(const Parameter& p, const Bad& b, int component, const char* between) {
  if (p.kind != Kind::kVector) return b.Text();
  std::string out;
  for (int c = 0; c < 3; ++c) out += (c ? between : "") + (c == component ? b.Text() : std::string("100"));
  return out;
}

enum class Door {
  kContainer, kKey, kComponentKey, kSet, kHandle, kSettingsFile, kDefaultFile, kRouteEntry, kMatrix, kSimTime,
};
const Door kDoors[] = {Door::kContainer, Door::kKey,         Door::kComponentKey, Door::kSet,
                       Door::kHandle,    Door::kSettingsFile, Door::kDefaultFile, Door::kRouteEntry,
                       Door::kMatrix,    Door::kSimTime};
const char* Name(Door d) {
  const char* names[] = {"container", "key", "component key", "set", "handle", "settings file", "vanto.ini",
                         "route entry", "matrix", "simulation time"};
  return names[static_cast<int>(d)];
}

// One row run: the command's result and the words that must name the
// object and the parameter in what it says.
struct Row {
  Result r;
  std::vector<std::string> object, parameter;
  std::string table;  // the table written, if any
};

// The plug-in folders with the vanto.ini given: links to the built ones.
fs::path PluginsWithDefaultFile(const fs::path& dir, const std::string& ini) {
  const fs::path root = dir / "plugins";
  fs::remove_all(root);
  for (const auto& module : fs::directory_iterator(CARSIM_PLUGIN_ROOT)) {
    const fs::path to = root / module.path().filename();
    fs::create_directories(to);
    for (const auto& f : fs::directory_iterator(module.path()))
      if (f.path().filename() != "vanto.ini") fs::create_symlink(f.path(), to / f.path().filename());
  }
  Write(root / "vanto" / "vanto.ini", ini);
  return root;
}

std::string Ini(const std::string& line) { return "# one line\r\n{SECT255}\r\n" + line + "\r\nEOF\r\n"; }

Row RunRow(const fs::path& dir, Door door, const Parameter& p, const Bad& b, int component) {
  const json drive = json::parse(Read(CARSIM_SOURCE_DIR "/examples/drive.json"));
  const std::string id = std::to_string(p.id);
  const std::string play = "play scene.json --to 3 --csv out.csv --object Body --param Car:2501";
  Row row;
  row.object = {"'Car'", "objects[0].children[0]"};
  row.parameter = {"parameter " + id, "{" + id + "}", "Car " + id};
  fs::remove(dir / "out.csv");
  json scene = drive;
  json& car = scene["objects"][0]["children"][0];
  switch (door) {
    case Door::kContainer:
      car["container"][id] = Typed(p, b, component);
      break;
    case Door::kKey:
      car["tracks"].push_back({{"id", {{p.id, 0, 0}}}, {"keys", {Key(Typed(p, b, component))}}});
      break;
    case Door::kComponentKey: {
      // A vector's component keyed alone; other kinds key themselves whole.
      json value = Typed(p, b, component);
      if (p.kind == Kind::kVector && value["type"] == "vector") value = {{"type", "real"}, {"value", value["value"][component]}};
      const json level = p.kind == Kind::kVector ? json{{p.id, 23, 0}, {1000 + component, 19, 0}} : json{{p.id, 0, 0}};
      car["tracks"].push_back({{"id", level}, {"keys", {Key(value)}}});
      break;
    }
    case Door::kSet:
    case Door::kHandle:
    case Door::kSettingsFile: {
      std::string steps = "load scene.json\n";
      if (door == Door::kSet) steps += "set Car " + id + " " + Words(p, b, component, " ") + "\n";
      if (door == Door::kHandle) {
        // Handle 1 is the body's height, dragged to the value.
        steps += "handle Car 1 0 " + b.Text() + " 0\n";
        row.parameter = {"parameter 1013", "handle 1"};
      }
      if (door == Door::kSettingsFile) {
        Write(dir / "settings.ini", Ini("Value{" + id + "}=" + Words(p, b, component, ",")));
        steps += "set Car 1036 false\nset Car 1038 true\nset Car 1040 true\nset Car 1042 true\n"
                 "answer file settings.ini\npress Car 1035\n";
      }
      steps += "csv out.csv Body Car:2501\nplay 0 3\n";
      Write(dir / "script.txt", steps);
      Write(dir / "scene.json", scene.dump(1));
      row.r = Simhost(dir, "run script.txt");
      row.table = fs::exists(dir / "out.csv") ? Read(dir / "out.csv") : "";
      return row;
    }
    case Door::kDefaultFile: {
      // A new car reads the default file of the plug-in folder.
      const fs::path plugins =
          PluginsWithDefaultFile(dir, Ini("Value{" + id + "}=" + Words(p, b, component, ",")));
      row.r = Simhost(dir, "demo --out demo --seconds 0.1", plugins.string());
      row.table = fs::exists(dir / "demo" / "demo_path.csv") ? Read(dir / "demo" / "demo_path.csv") : "";
      return row;
    }
    case Door::kRouteEntry: {
      scene = json::parse(Read(CARSIM_SOURCE_DIR "/examples/route.json"));
      json& tag = scene["objects"][0]["children"][1]["children"][0]["tags"][0];
      // The speed of the second entry, or the count of entries.
      const std::string at = std::to_string(p.id);
      tag["container"][at] = Typed(p, b, 0);
      row.object = {"'Vanto Route'", "tags[0]"};
      row.parameter = {"parameter " + at, "[\"" + at + "\"]"};
      break;
    }
    case Door::kMatrix: {
      json& body = car["children"][0];
      body["matrix"]["off"][component] = b.Number();
      row.object = {"'Car'", "children[0].children[0]"};
      row.parameter = {"matrix", "parameter 5600"};
      break;
    }
    case Door::kSimTime: {
      scene["objects"][0]["container"]["1008"] = Typed({1008, Kind::kTime, 0, 0}, b, 0);
      row.object = {"objects[0]"};
      row.parameter = {"parameter 1008"};
      break;
    }
  }
  Write(dir / "scene.json", scene.dump(1));
  row.r = Simhost(dir, play);
  row.table = fs::exists(dir / "out.csv") ? Read(dir / "out.csv") : "";
  return row;
}

// The car's values a settings file carries (those a saved file lists).
bool Carried(long id) {
  for (long carried : {1100, 1720, 1761, 1114, 1802, 1750, 1500})
    if (id == carried) return true;
  return false;
}

bool Names(const std::string& text, const std::vector<std::string>& any) {
  for (const std::string& w : any)
    if (text.find(w) != std::string::npos) return true;
  return false;
}

TEST(GateDoors, EveryBadValueIsRefusedOrHeldWithANamedLine) {
  const fs::path dir = simhostproc::FreshFolder("gate_doors", "rows");
  const std::uint64_t seed = property::Seed(44);
  // A line ending in a bare code: "... (-1000)." or "... failed (2000)".
  const std::regex bareCode(R"(\((-?[0-9]+)\)\.?\s*$)");
  for (int i = 0; i < property::Cases(36); ++i) {
    property::Gen g = property::ForCase(seed, i);
    // Every door in turn, a drawn parameter and value.
    const Door door = kDoors[static_cast<size_t>(i) % (sizeof kDoors / sizeof kDoors[0])];
    // The handle drags the body's height, the simulation's time is its start.
    const Parameter bodySize{1013, Kind::kVector, 0.0, 1e6}, simStart{1008, Kind::kTime, -1e6, 1e6};
    // A settings file carries the car's values up to 1900 that a saved file
    // lists; a route its speeds and its count of entries.
    const Parameter routeSpeed{1212, Kind::kReal, 0.0, 1000.0}, routeCount{2000, Kind::kLong, 0, 395};
    const bool file = door == Door::kSettingsFile || door == Door::kDefaultFile;
    const Parameter* drawn = &kParameters[g.Int(0, sizeof kParameters / sizeof kParameters[0] - 1)];
    while (file && !Carried(drawn->id)) drawn = &kParameters[g.Int(0, sizeof kParameters / sizeof kParameters[0] - 1)];
    const Parameter& p = door == Door::kHandle      ? bodySize
                         : door == Door::kSimTime   ? simStart
                         : door == Door::kRouteEntry ? (g.Chance(0.5) ? routeSpeed : routeCount)
                                                     : *drawn;
    Bad b = Draw(g, p);
    // A handle takes numbers a drag can reach, a matrix numbers.
    if (door == Door::kHandle) b = Bad{Bad::kNumber, g.Pick<double>({1e308, -1e308, 1e300, -1e300, 6e5}), 0, 1.0};
    // A simulation may start at any time it can hold: none is refused but
    // one that is no time.
    if (door == Door::kSimTime && std::isfinite(b.v) && b.den != 0.0) b = Bad{Bad::kNumber, HUGE_VAL, 0, 1.0};
    if (door == Door::kMatrix) b = Bad{Bad::kNumber, g.Pick<double>({std::nan(""), HUGE_VAL, -HUGE_VAL}), 0, 1.0};
    const int component = static_cast<int>(g.Int(0, 2));
    // Times come in by the scene and set; the settings files hold no time.
    if (p.kind == Kind::kTime && (door == Door::kSettingsFile || door == Door::kDefaultFile)) continue;
    const Row row = RunRow(dir, door, p, b, component);
    const std::string said = row.r.out + row.r.err;
    SCOPED_TRACE(property::Where(seed, i) + ": " + Name(door) + ", parameter " + std::to_string(p.id) + " = " +
                 b.Text() + "\n" + said);
    // Nothing is taken silently: a run that went on said what it held or
    // refused; one that stopped said why.
    const bool held = said.find("is held at") != std::string::npos;
    const bool refusedLine = said.find("keeps its own value") != std::string::npos;
    EXPECT_TRUE(row.r.rc != 0 || held || refusedLine);
    EXPECT_TRUE(Names(said, row.parameter));
    EXPECT_TRUE(Names(said, row.object) || said.find("simhost: script.txt") != std::string::npos);
    // No engine code alone, no stray consistency line.
    EXPECT_EQ(said.find("Simulation Error"), std::string::npos);
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      EXPECT_FALSE(std::regex_search(line, m, bareCode) && line.find("parameter") == std::string::npos) << line;
    }
    // What was played is finite.
    EXPECT_EQ(row.table.find("nan"), std::string::npos);
    EXPECT_EQ(row.table.find("inf"), std::string::npos);
    EXPECT_LT(row.r.rc, 2);  // a message, never a crash
  }
}

}  // namespace
