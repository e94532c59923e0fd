// Every way a value comes into a run, tried with generated bad values: a
// scene file's container, a whole-parameter key, a vector-component key, a
// script's set and handle, a settings file, the default vanto.ini, a tag's
// entries, an object's matrix and the run's times. Whatever comes in, it is
// refused or held with a line that names the object and the parameter, no
// NaN or infinity reaches a table, and no bare engine code reaches the user.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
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
      row.object = {"objects[0]", "'Simulation'"};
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


// ---------------------------------------------------------------- every described parameter

// A parameter as its plug-in's description file describes it: every one,
// hidden ones too, with the limits the gate holds values to.
struct Described {
  long node_type;
  std::string description;
  long id;
  std::string type;  // real, long, bool, vector or time
  std::optional<double> min, max;
  std::vector<long> cycle;
};

// The node type whose description each file is, as its registration names
// it; the parameters themselves come from the files.
const std::map<std::string, long> kDescriptionOf = {
    {"Osim", 1011582},           {"Ocar", 1019402},          {"TvantoRouteexp", 1019403},
    {"TvantoCommandsexp", 1019404}, {"TvantoGroundexp", 1019405}, {"Tkolvaris", 1025778},
    {"Trotelix", 1026470},
};

std::vector<Described> AllDescribed() {
  std::vector<Described> out;
  for (const auto& module : fs::directory_iterator(CARSIM_PLUGIN_ROOT)) {
    const fs::path folder = module.path() / "res" / "description";
    if (!fs::is_directory(folder)) continue;
    for (const auto& file : fs::directory_iterator(folder)) {
      const json d = json::parse(Read(file.path()));
      const std::string name = d.at("name");
      const auto type = kDescriptionOf.find(name);
      // A description the test does not know would go untried.
      EXPECT_NE(type, kDescriptionOf.end()) << "no node type for description " << name;
      if (type == kDescriptionOf.end()) continue;
      for (const json& e : d.at("entries")) {
        const std::string t = e.at("type");
        if (t != "real" && t != "long" && t != "bool" && t != "vector" && t != "time") continue;
        Described p{type->second, name, e.at("id").get<long>(), t, {}, {}, {}};
        if (e.contains("min")) p.min = e["min"].get<double>();
        if (e.contains("max")) p.max = e["max"].get<double>();
        if (e.contains("cycle"))
          for (const auto& [value, label] : e["cycle"].items()) p.cycle.push_back(std::stol(value));
        out.push_back(p);
      }
    }
  }
  return out;
}

// A value drawn for a parameter: a number spelled some way, or a 64-bit
// integer.
struct Drawn {
  double v = 0.0;
  bool wide = false;  // 2^63 - 1 as an integer, not a double
  int spelling = 0;   // 0 shortest, 1 exponent, 2 seventeen digits
  std::string Text() const {
    if (wide) return "9223372036854775807";
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[64];
    std::snprintf(buf, sizeof buf, spelling == 1 ? "%.17e" : spelling == 2 ? "%.17g" : "%.17g", v);
    if (spelling == 0)
      for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, v);
        if (std::strtod(buf, nullptr) == v) break;
      }
    return buf;
  }
  json Number() const {
    if (wide) return std::numeric_limits<long long>::max();
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return v;
  }
};

// From the whole range a user can reach, the ends first: no number at all,
// the largest and the least, each limit and the doubles beside it, the
// integers just past 32 and 64 bits, a fraction, zero of either sign.
Drawn DrawFor(property::Gen& g, const Described& p) {
  std::vector<double> pool = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e308, -1e308, 4.9406564584124654e-324,
                              -4.9406564584124654e-324, -0.0, 0.0, 2147483648.0, -2147483649.0, 9223372036854775808.0,
                              0.5, 1.5, 1.0, 1e4};
  for (const std::optional<double>& limit : {p.min, p.max})
    if (limit) {
      pool.push_back(*limit);
      pool.push_back(std::nextafter(*limit, -HUGE_VAL));
      pool.push_back(std::nextafter(*limit, HUGE_VAL));
    }
  for (long c : p.cycle) pool.push_back(static_cast<double>(c) + 1.0);
  Drawn d;
  d.v = pool[static_cast<size_t>(g.Int(0, static_cast<long long>(pool.size())))  % pool.size()];
  d.wide = g.Chance(0.05);
  d.spelling = static_cast<int>(g.Int(0, 2));
  return d;
}

// What the plug-in may do with the value: refuse it (no number it can
// read), hold it (a number beyond the described limits), or take it.
enum class Verdict { kRefuse, kHold, kTake };
Verdict Expected(const Described& p, const Drawn& d) {
  const double v = d.wide ? 9223372036854775807.0 : d.v;
  if (!std::isfinite(v)) return Verdict::kRefuse;
  const bool integer = p.type == "long" || p.type == "bool";
  if (integer && v != std::floor(v)) return Verdict::kRefuse;
  if (p.type == "bool" && v != 0.0 && v != 1.0) return Verdict::kRefuse;
  // A cycle offers its values alone.
  if (!p.cycle.empty() &&
      std::none_of(p.cycle.begin(), p.cycle.end(), [&](long c) { return static_cast<double>(c) == v; }))
    return Verdict::kRefuse;
  if ((p.min && v < *p.min) || (p.max && v > *p.max)) return Verdict::kHold;
  if (integer && !(v >= -2147483648.0 && v <= 2147483647.0)) return Verdict::kRefuse;
  return Verdict::kTake;
}

// Where a node of each type first stands in the example scenes: the scene,
// its JSON pointer and its address for a script.
struct Place {
  std::string scene;
  json::json_pointer pointer;
  std::string address;
};

std::map<long, std::string> ShownTypeNames(const fs::path& dir) {
  std::map<long, std::string> names;
  std::istringstream lines(Simhost(dir, "plugins").out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind, name;
    long type = 0;
    if (!(words >> kind >> type) || (kind != "object" && kind != "tag")) continue;
    std::getline(words >> std::ws, name);
    names[type] = name;
  }
  return names;
}

std::optional<Place> FindNode(const std::string& scene, const json& j, long type,
                              const std::map<long, std::string>& shown) {
  const std::function<std::optional<Place>(const json&, const json::json_pointer&, const std::string&)> walk =
      [&](const json& o, const json::json_pointer& at, const std::string& above) -> std::optional<Place> {
    const std::string own = o["name"].get<std::string>();
    const auto typeName = shown.find(o["type"].get<long>());
    const std::string path =
        above + (above.empty() ? "" : "/") + (own.empty() && typeName != shown.end() ? typeName->second : own);
    if (o["type"] == type) return Place{scene, at, path};
    if (o.contains("tags"))
      for (size_t t = 0; t < o["tags"].size(); ++t)
        if (o["tags"][t]["type"] == type) {
          const std::string tagName = o["tags"][t]["name"].get<std::string>();
          return Place{scene, at / "tags" / t, path + "/" + (tagName.empty() ? shown.at(type) : tagName)};
        }
    if (o.contains("children"))
      for (size_t c = 0; c < o["children"].size(); ++c)
        if (auto p = walk(o["children"][c], at / "children" / c, path)) return p;
    return std::nullopt;
  };
  for (size_t i = 0; i < j["objects"].size(); ++i)
    if (auto p = walk(j["objects"][i], json::json_pointer("/objects") / i, "")) return p;
  return std::nullopt;
}

json TypedValue(const Described& p, const Drawn& d, int component) {
  if (d.wide) return {{"type", "llong"}, {"value", std::numeric_limits<long long>::max()}};
  if (p.type == "vector") {
    json v = json::array({1.0, 1.0, 1.0});
    v[component] = d.Number();
    return {{"type", "vector"}, {"value", v}};
  }
  if (p.type == "time") return {{"type", "time"}, {"value", {{"num", d.Number()}, {"den", 1.0}}}};
  if ((p.type == "long" || p.type == "bool") && d.v == std::floor(d.v) && std::fabs(d.v) < 2e9)
    return {{"type", "long"}, {"value", static_cast<long>(d.v)}};
  return {{"type", "real"}, {"value", d.Number()}};
}

enum class Way { kContainer, kKey, kSet, kSettingsFile, kDefaultFile };
const char* WayName(Way w) {
  const char* names[] = {"scene value", "key", "set", "settings file", "vanto.ini"};
  return names[static_cast<int>(w)];
}

// Whether a saved scene holds a number that is no finite number: the
// reader's spellings of NaN and the infinities, and NaN bit patterns.
bool HoldsNonFinite(const std::string& text) {
  return text.find("\"inf\"") != std::string::npos || text.find("\"-inf\"") != std::string::npos ||
         text.find("\"nan\"") != std::string::npos || text.find("\"0x7ff") != std::string::npos ||
         text.find("\"0xfff") != std::string::npos;
}

// Every parameter every plug-in describes, through every door a value takes
// into it, with values from all of a number's range: whatever comes in is
// refused or held with a line naming the object and the parameter when the
// plug-in cannot read it as it came, nothing that is no finite number
// reaches a table or a saved scene, and a run that stops names what stopped
// it, never an engine code alone.
TEST(GateDoors, EveryDescribedParameterThroughEveryDoor) {
  const fs::path dir = simhostproc::FreshFolder("gate_doors", "described");
  const std::vector<Described> all = AllDescribed();
  ASSERT_GT(all.size(), 150u);
  const std::map<long, std::string> shown = ShownTypeNames(dir);
  std::map<long, Place> places;
  std::map<std::string, json> scenes;
  for (const char* scene : {"drive.json", "route.json", "markers.json", "ground.json", "crash.json", "tracks.json"})
    scenes[scene] = json::parse(Read(fs::path(CARSIM_SOURCE_DIR) / "examples" / scene));
  for (const auto& [description, type] : kDescriptionOf)
    for (const auto& [scene, j] : scenes)
      if (!places.count(type))
        if (auto p = FindNode(scene, j, type, shown)) places[type] = *p;
  ASSERT_EQ(places.size(), kDescriptionOf.size());
  // The car's values a settings file carries: those a saved file lists.
  Write(dir / "save.txt", "load drive.json\nanswer file saved.ini\npress Car 1030\n");
  fs::copy_file(fs::path(CARSIM_SOURCE_DIR) / "examples" / "drive.json", dir / "drive.json");
  ASSERT_EQ(Simhost(dir, "run save.txt").rc, 0);
  std::vector<long> carried;
  {
    const std::string saved = Read(dir / "saved.ini");
    const std::regex item(R"(\{([0-9]+)\}=)");
    for (auto m = std::sregex_iterator(saved.begin(), saved.end(), item); m != std::sregex_iterator(); ++m)
      if (std::stol((*m)[1]) >= 1000 && std::stol((*m)[1]) < 10000) carried.push_back(std::stol((*m)[1]));
  }
  ASSERT_GT(carried.size(), 30u);

  const std::regex bareCode(R"(\((-?[0-9]+)\)\.?\s*$)");
  const Way ways[] = {Way::kContainer, Way::kKey, Way::kSet, Way::kSettingsFile, Way::kDefaultFile};
  property::ForEachCase(51, 60, [&](property::Gen& g, const std::string& where) {
    const Way way = ways[g.Int(0, 4)];
    const bool file = way == Way::kSettingsFile || way == Way::kDefaultFile;
    const Described* p = &all[static_cast<size_t>(g.Int(0, static_cast<long long>(all.size()) - 1))];
    while (file && (p->node_type != 1019402 || std::find(carried.begin(), carried.end(), p->id) == carried.end()))
      p = &all[static_cast<size_t>(g.Int(0, static_cast<long long>(all.size()) - 1))];
    const Drawn d = DrawFor(g, *p);
    const int component = static_cast<int>(g.Int(0, 2));
    const Place& place = places.at(p->node_type);
    const std::string id = std::to_string(p->id);
    const std::string words = p->type == "vector" ? std::string(component == 0 ? d.Text() : "1") + " " +
                                                        (component == 1 ? d.Text() : "1") + " " +
                                                        (component == 2 ? d.Text() : "1")
                                                  : d.Text();
    json scene = scenes.at(place.scene);
    json& node = scene[place.pointer];
    std::string steps = "load scene.json\n";
    Result r;
    std::string table, saved;
    fs::remove(dir / "out.csv");
    fs::remove(dir / "saved.json");
    fs::remove_all(dir / "demo");
    const std::string record = "save saved.json\ncsv out.csv \"Simulation/Car:2501\" \"Simulation/Car:1007\"\nplay 0 3\n";
    switch (way) {
      case Way::kContainer: node["container"][id] = TypedValue(*p, d, component); break;
      case Way::kKey:
        node["tracks"].push_back({{"id", {{p->id, 0, 0}}},
                                  {"keys", {{{"time", {{"num", 0}, {"den", 1}}}, {"value", 0.0},
                                             {"data", TypedValue(*p, d, component)}}}}});
        break;
      case Way::kSet: steps += "set \"" + place.address + "\" " + id + " " + words + "\n"; break;
      case Way::kSettingsFile:
        Write(dir / "settings.ini", Ini("Value{" + id + "}=" + (p->type == "vector" ? std::regex_replace(words, std::regex(" "), ",") : words)));
        steps += "set Car 1036 false\nset Car 1038 true\nset Car 1040 true\nset Car 1042 true\n"
                 "answer file settings.ini\npress Car 1035\n";
        break;
      case Way::kDefaultFile: break;
    }
    if (way == Way::kDefaultFile) {
      const fs::path plugins = PluginsWithDefaultFile(dir, Ini("Value{" + id + "}=" + words));
      Write(dir / "scene.json", scene.dump(1));
      r = Simhost(dir, "demo --out demo --seconds 0.1", plugins.string());
      table = fs::exists(dir / "demo" / "demo_path.csv") ? Read(dir / "demo" / "demo_path.csv") : "";
      saved = fs::exists(dir / "demo" / "demo_scene.json") ? Read(dir / "demo" / "demo_scene.json") : "";
    } else {
      Write(dir / "scene.json", scene.dump(1));
      Write(dir / "script.txt", steps + record);
      r = Simhost(dir, "run script.txt");
      table = fs::exists(dir / "out.csv") ? Read(dir / "out.csv") : "";
      saved = fs::exists(dir / "saved.json") ? Read(dir / "saved.json") : "";
    }
    const std::string said = r.out + r.err;
    const Verdict verdict = Expected(*p, d);
    SCOPED_TRACE(where + ": " + WayName(way) + ", " + p->description + " parameter " + id + " (" + p->type +
                 ") = " + d.Text() + "\n" + said);
    EXPECT_LT(r.rc, 2);
    // Named: by its id, in the line a refusal or a hold gives.
    const bool named = said.find("parameter " + id) != std::string::npos ||
                       said.find("{" + id + "}") != std::string::npos || said.find(" " + id + " ") != std::string::npos;
    const bool kept = said.find("keeps its own value") != std::string::npos;
    if (verdict == Verdict::kRefuse) {
      EXPECT_TRUE((r.rc != 0 || kept) && named);
    }
    if (verdict == Verdict::kHold) {
      EXPECT_TRUE((r.rc != 0 || kept || said.find("is held at") != std::string::npos) && named);
    }
    // A run stopped by a value it took names a parameter.
    if (r.rc != 0) {
      EXPECT_NE(said.find("parameter"), std::string::npos);
    }
    EXPECT_EQ(said.find("Simulation Error"), std::string::npos);
    EXPECT_EQ(said.find("cannot hold"), std::string::npos);
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      EXPECT_FALSE(std::regex_search(line, m, bareCode) && line.find("parameter") == std::string::npos) << line;
    }
    EXPECT_EQ(table.find("nan"), std::string::npos);
    EXPECT_EQ(table.find("inf"), std::string::npos);
    EXPECT_FALSE(HoldsNonFinite(saved));
  });
}

// A track rig's pair rest positions at the largest numbers were taken
// silently and laid out ten thousand tread links at every frame: they are
// held within the rig's reach with a line.
TEST(GateDoors, ATrackRigsRestPositionIsHeldWithinReach) {
  const fs::path dir = simhostproc::FreshFolder("gate_doors", "track_rest");
  json scene = json::parse(Read(CARSIM_SOURCE_DIR "/examples/tracks.json"));
  json& rig = scene["objects"][0]["children"][0]["tags"][1];
  ASSERT_EQ(rig["type"], 1026470);
  rig["container"]["2001"] = {{"type", "vector"}, {"value", {0.0, 0.0, 1e308}}};
  rig["container"]["2002"] = {{"type", "vector"}, {"value", {-1e308, 0.0, 0.0}}};
  Write(dir / "scene.json", scene.dump(1));
  const Result r = Simhost(dir, "play scene.json --to 2 --csv out.csv --object Body");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.err.find("parameter 2001 (Front Pair Rest Position) (0, 0, 1e+308) is held at its greatest value 100000"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("parameter 2002 (Rear Pair Rest Position) (-1e+308, 0, 0) is held at its least value -100000"),
            std::string::npos)
      << r.err;
}

// The first node of a type in a scene, an object or a tag.
json* FirstOfType(json& scene, long type) {
  const std::function<json*(json&)> walk = [&](json& o) -> json* {
    if (o["type"] == type) return &o;
    if (o.contains("tags"))
      for (json& t : o["tags"])
        if (t["type"] == type) return &t;
    if (o.contains("children"))
      for (json& c : o["children"])
        if (json* found = walk(c)) return found;
    return nullptr;
  };
  for (json& o : scene["objects"])
    if (json* found = walk(o)) return found;
  return nullptr;
}

// The far ends of values that have no limit a user sees: a start of the
// simulation no run can step from, a crash prop larger than the world a car
// drives in, a command marker's distances and bounds. A run stops with a
// line naming the object and the parameter, or the value is held with one;
// it never runs on silently with nothing moving.
TEST(GateDoors, FarValuesWithoutAShownLimitAreNamed) {
  const fs::path dir = simhostproc::FreshFolder("gate_doors", "far_values");
  struct Case {
    const char* scene;
    long type;  // the node the value goes to
    const char* id;
    json value;
    bool stops;         // the run stops (else the value is held and it runs)
    const char* words;  // what the line says
  };
  const json far = json{{"num", 1e300}, {"den", 1.0}}, farBack = json{{"num", -1e300}, {"den", 1.0}},
             past = json{{"num", 1000001.0}, {"den", 1.0}};
  const Case cases[] = {
      {"drive.json", 1011582, "1008", {{"type", "time"}, {"value", far}}, true,
       "'Simulation' cannot start: its Start Time 1e+300 s (parameter 1008)"},
      {"drive.json", 1011582, "1008", {{"type", "time"}, {"value", farBack}}, true,
       "'Simulation' cannot start: its Start Time -1e+300 s (parameter 1008)"},
      {"drive.json", 1011582, "1008", {{"type", "time"}, {"value", past}}, true,
       "Start Time 1000001 s (parameter 1008)"},
      {"crash.json", 5159, "1100", {{"type", "vector"}, {"value", {1e308, 150.0, 50.0}}}, true,
       "the crash prop 'Wall' reaches"},
      {"crash.json", 5159, "1100", {{"type", "vector"}, {"value", {800.0, 2.1e7, 50.0}}}, true,
       "'Wall' reaches"},
      {"markers.json", 1019404, "1340", {{"type", "real"}, {"value", 1e308}}, false,
       "parameter 1340 (Stop Distance) 1e+308 is held at its greatest value 1e+07"},
      {"markers.json", 1019404, "1350", {{"type", "real"}, {"value", 1e308}}, false,
       "parameter 1350 (Coast Distance) 1e+308 is held at its greatest value 1.000001e+07"},
      {"markers.json", 1019404, "1425", {{"type", "real"}, {"value", -1e308}}, false,
       "parameter 1425 (Lowest Value) -1e+308 is held at its least value -1e+09"},
      {"markers.json", 1019404, "1426", {{"type", "real"}, {"value", 1e308}}, false,
       "parameter 1426 (Highest Value) 1e+308 is held at its greatest value 1e+09"},
      {"markers.json", 1019404, "4031", {{"type", "real"}, {"value", 1e308}}, false,
       "parameter 4031 (Pedal Peak) 1e+308 is held at its greatest value 1"},
      {"markers.json", 1019404, "4130", {{"type", "real"}, {"value", -1e308}}, false,
       "parameter 4130 (Steering Low) -1e+308 is held at its least value -1"},
  };
  for (const Case& c : cases) {
    json scene = json::parse(Read(fs::path(CARSIM_SOURCE_DIR) / "examples" / c.scene));
    json* node = FirstOfType(scene, c.type);
    ASSERT_NE(node, nullptr) << c.scene;
    (*node)["container"][c.id] = c.value;
    Write(dir / "scene.json", scene.dump(1));
    fs::remove(dir / "out.csv");
    const Result r = Simhost(dir, "play scene.json --to 3 --csv out.csv --object Body");
    const std::string said = r.out + r.err;
    SCOPED_TRACE(std::string(c.scene) + " parameter " + c.id + " = " + c.value.dump() + "\n" + said);
    EXPECT_EQ(r.rc, c.stops ? 1 : 0);
    EXPECT_NE(said.find(c.words), std::string::npos);
    EXPECT_EQ(said.find("could not run its cars"), std::string::npos);
  }
}

// A front wheel as light as its description allows, on the default car the
// demo drives and brakes to settle, failed the run with an engine error no
// parameter named: the model steps the brakes' hold on it finely enough.
TEST(GateDoors, ALightFrontWheelFromTheDefaultFileRuns) {
  const fs::path dir = simhostproc::FreshFolder("gate_doors", "light_wheel");
  const fs::path plugins = PluginsWithDefaultFile(dir, Ini("Value{1102}=0.5"));
  const Result r = Simhost(dir, "demo --out demo --seconds 0.1", plugins.string());
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.err.find("engine failed"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("in gear 1"), std::string::npos) << r.out;
}

}  // namespace
