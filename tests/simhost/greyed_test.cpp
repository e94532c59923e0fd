// What the attribute manager greys, as simhost tells it: every greyed entry
// of the plug-ins' objects and tags says why in words a user can act on, a
// set or press is refused with the same words, doing what they say makes
// the entry editable, and a handle drag is held to the same enabling.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "simhost_process.h"

namespace {

namespace fs = std::filesystem;

using simhostproc::Read;
using simhostproc::Result;
using simhostproc::Simhost;
using simhostproc::Write;

fs::path CaseFolder(const std::string& name) {
  return simhostproc::FreshFolder("simhost_greyed", name,
                                  {"drive.json", "route.json", "markers.json", "ground.json", "crash.json"});
}

// One row of a listing: the entry, its type word, whether it is greyed
// and the reason printed under it.
struct Row {
  std::string node;  // the node's path, as the listing heads it
  long id = 0;
  std::string type;
  bool greyed = false;
  std::string why;  // empty: no reason line
};

std::vector<Row> Listed(const std::string& out) {
  static const std::regex row(
      "^  (\\d+) +.*? (integer|bool|real|time|vector|matrix|text|file|link|button|curve|other) +(\\S+ +)?(yes|no)( |$)");
  static const std::string reason = "            greyed: ";
  std::vector<Row> rows;
  std::string node;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!line.empty() && line[0] != ' ') {
      node = line;
    } else if (line.rfind(reason, 0) == 0) {
      if (!rows.empty()) rows.back().why = line.substr(reason.size());
    } else if (std::regex_search(line, m, row)) {
      rows.push_back({node, std::stol(m[1]), m[2], m[4] == "yes", ""});
    }
  }
  return rows;
}

// What a user does to follow one reason, as script steps; empty when some
// part of it asks for more than a step (an output, a run that learns).
std::string Follow(const std::string& address, const std::string& why) {
  std::string steps, rest = why;
  std::smatch m;
  // What holds it back besides the node's own entries comes first: the
  // frame or the bake, then the node's entries in the order named.
  if (std::regex_search(rest, m, std::regex("go to its start frame, frame (\\d+)"))) steps += "frame " + m[1].str() + "\n";
  if (std::regex_search(rest, m, std::regex("'([^']+)' is baked and its cars play their keys: clear the bake with its button (\\d+)")))
    steps += "press \"" + m[1].str() + "\" " + m[2].str() + "\n";
  if (rest.find("takes it at frame 0, not at") != std::string::npos) steps += "frame 0\n";
  if (const size_t besides = rest.find("; besides, "); besides != std::string::npos) rest.erase(besides);
  else if (!steps.empty()) return steps;
  size_t at = 0;
  while (at < rest.size()) {
    const std::regex part("^(?:it takes effect only while its |; and only while its )"
                          "(?:(switch) (\\d+) \\([^)]*\\) is on, and it is off"
                          "|(parameter) (\\d+) \\([^)]*\\) is (-?\\d+)(?: \\([^)]*\\))?, and it is -?\\d+(?: \\([^)]*\\))?"
                          "|(link) (\\d+) \\([^)]*\\) is empty, and it links '[^']*'"
                          "|(link) (\\d+) \\([^)]*\\) links an object, and it is empty \\('([^']+)', of type [^,]+, would do\\))");
    const std::string tail = rest.substr(at);
    if (!std::regex_search(tail, m, part)) return "";
    if (m[1].matched) steps += "set " + address + " " + m[2].str() + " true\n";
    else if (m[3].matched) steps += "set " + address + " " + m[4].str() + " " + m[5].str() + "\n";
    else if (m[6].matched) steps += "set " + address + " " + m[7].str() + " none\n";
    else steps += "set " + address + " " + m[9].str() + " \"" + m[10].str() + "\"\n";
    at += static_cast<size_t>(m.length(0));
  }
  return steps;
}

// A value of the type for a set step that is refused before it is read.
std::string AnyValue(const std::string& type) {
  if (type == "vector") return "1 2 3";
  if (type == "link") return "none";
  if (type == "curve") return "0 0 1 1";
  if (type == "bool") return "true";
  return "1";
}

// Every node of the plug-ins in the examples, at frame 0, while a run goes
// on and once baked: the list of greyed entries comes from the listing,
// which walks each node's description.
TEST(SimhostGreyed, EveryGreyedEntrySaysWhyAndDoingSoMakesItEditable) {
  struct Scene {
    const char* file;
    std::string setup;
    std::map<std::string, std::string> nodes;  // the address a script uses, by the listing's heading
  };
  const Scene scenes[] = {
      {"drive.json", "tag Car Rotelix\n",
       {{"Simulation/Car", "Car"}, {"Simulation", "Simulation"}, {"Simulation/Car/Kolvaris", "Car/Kolvaris"},
        {"Simulation/Car/Rotelix", "Car/Rotelix"}}},
      {"route.json", "", {{"Simulation/Route/S-bend/Vanto Route", "\"S-bend/Vanto Route\""}}},
      {"markers.json", "", {{"Simulation/Commands/Go/Vanto Commands", "\"Go/Vanto Commands\""}}},
      {"ground.json", "", {{"Simulation/Ground/Ramp/Vanto Ground", "\"Ramp/Vanto Ground\""}}},
      {"crash.json", "", {{"Simulation/Wall/Kolvaris", "Wall/Kolvaris"}}},
  };
  const std::pair<const char*, const char*> states[] = {
      {"at frame 0", ""}, {"while a run goes on", "play 0 20\n"}, {"once baked", "press Simulation 1200\n"}};
  const fs::path dir = CaseFolder("reasons");
  int greyed = 0, followed = 0;
  std::map<std::string, int> kinds;
  for (const Scene& scene : scenes)
    for (const auto& [state, steps] : states) {
      SCOPED_TRACE(std::string(scene.file) + " " + state);
      const std::string start = std::string("load ") + scene.file + "\n" + scene.setup + steps;
      std::string list = start;
      for (const auto& [heading, address] : scene.nodes) list += "params " + address + "\n";
      Write(dir / "list.txt", list);
      const Result r = Simhost(dir, "run list.txt");
      ASSERT_EQ(r.rc, 0) << r.err;
      std::map<std::string, const Row*> first_of;  // by node and reason
      const std::vector<Row> rows = Listed(r.out);
      for (const auto& [heading, address] : scene.nodes)
        EXPECT_NE(r.out.find(heading + "\n"), std::string::npos) << heading;
      for (const Row& row : rows) {
        SCOPED_TRACE(row.node + " " + std::to_string(row.id));
        EXPECT_EQ(row.greyed, !row.why.empty()) << row.why;
        if (!row.greyed) continue;
        ++greyed;
        EXPECT_EQ(row.why.find("in the scene's present state"), std::string::npos) << row.why;
        if (!scene.nodes.count(row.node)) continue;
        // One of each kind of reason: those of a kind differ only in the
        // entries and values they name.
        first_of.emplace(row.node + "|" + std::regex_replace(row.why, std::regex("\\d+|\\([^)]*\\)|'[^']*'"), "_"), &row);
      }
      for (const auto& [key, row] : first_of) {
        const std::string& address = scene.nodes.at(row->node);
        const std::string entry = address + " " + std::to_string(row->id);
        SCOPED_TRACE(entry + ": " + row->why);
        // Set or pressed, it is refused with the same words.
        Write(dir / "step.txt", start + (row->type == "button" ? "press " + entry : "set " + entry + " " + AnyValue(row->type)) +
                                    "\n");
        const Result refused = Simhost(dir, "run step.txt");
        EXPECT_EQ(refused.rc, 1);
        EXPECT_NE(refused.err.find("is greyed out: " + row->why), std::string::npos) << refused.err;
        // Doing what it says, the entry is taken.
        const std::string follow = Follow(address, row->why);
        ++kinds[follow.empty() ? row->why : "followed"];
        if (follow.empty()) continue;
        ++followed;
        Write(dir / "step.txt", start + follow + "params " + address + "\n");
        const Result after = Simhost(dir, "run step.txt");
        ASSERT_EQ(after.rc, 0) << follow << after.err;
        bool seen = false;
        for (const Row& again : Listed(after.out))
          if (again.node == row->node && again.id == row->id) {
            seen = true;
            EXPECT_FALSE(again.greyed) << follow << again.why;
          }
        EXPECT_TRUE(seen) << follow;
      }
    }
  // The outputs, the learned speeds, an FFD the scene lacks, a count of the
  // rig tag's and a button of a route on a plain spline are not one step
  // away; everything else is.
  EXPECT_GT(greyed, 300);
  EXPECT_GT(followed, 15);
  for (const auto& [kind, count] : kinds) {
    if (kind == "followed") continue;
    EXPECT_TRUE(kind.rfind("it is an output", 0) == 0 || kind.find("learned speeds") != std::string::npos ||
                  kind.find("of type FFD") != std::string::npos || kind.find(" is above ") != std::string::npos ||
                kind.find("does not take it on") != std::string::npos)
        << kind;
  }
}

// A handle edits what the attribute manager would: a drag that moves an
// object of the car's rig is held to the enabling of the link that names
// it, as a drag of a greyed parameter is; at rest the drag moves the rig
// and says nothing unless the rig held it short.
TEST(SimhostGreyed, HandlesObeyTheEnablingAndSayHeldOnlyWhenHeld) {
  const fs::path dir = CaseFolder("handles");
  // Every handle of the car, while a run goes on.
  for (int handle = 0; handle < 15; ++handle) {
    SCOPED_TRACE(handle);
    Write(dir / "h.txt", "load drive.json\nplay 0 5\nhandle Car " + std::to_string(handle) + " 1 2 3\nsave never.json\n");
    const Result r = Simhost(dir, "run h.txt");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("is greyed out: a run of 'Simulation' is under way (frame 5): go to its start frame"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir / "never.json"));
  }
  // At rest: the front axle dragged back along z stays where it went, so no
  // line; dragged into the front wheel's own diameter it is held there.
  struct Case {
    std::string drag;
    std::string object;  // the rig object it moves
    double z;            // where it goes along z (scene units)
    bool held;           // short of it, at the wheel's diameter
  };
  const Case cases[] = {
      {"12 0 0 150", "Wheel FR", 150, false},
      {"14 0 0 -150", "Wheel RR", -150, false},
      {"12 0 0 1", "Wheel FR", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drag);
    Write(dir / "h.txt", "load drive.json\nhandle Car " + c.drag + "\nparams \"" + c.object + "\"\n");
    const Result r = Simhost(dir, "run h.txt");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err.find("'Car': handle 12 is held at ") != std::string::npos, c.held) << r.err;
    EXPECT_EQ(r.err.find(" is held at ") != std::string::npos, c.held) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("\n  903 +[^\n]*vector +no +(\\S+) (\\S+) (\\S+) "))) << r.out;
    if (c.held) EXPECT_GT(std::stod(m[3]), c.z + 10);
    else EXPECT_EQ(std::stod(m[3]), c.z);
  }
}

}  // namespace
