// A first shot made from the README, as a new user makes it: a bake that
// says what it covers, names that mean several objects, a baked replay of a
// track rig, the listing of what a parameter takes, changes a run takes only
// at its next start, and pictures framed on an object or seen through a
// camera of the scene.
#include <gtest/gtest.h>

#if CARSIM_HAS_PNG
#include <cairo.h>
#endif

#include <cmath>
#include <cstring>
#include <tuple>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "csv_checks.h"
#include "simhost_process.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using simhostproc::Quote;
using simhostproc::Read;
using simhostproc::Result;
using simhostproc::Simhost;
using simhostproc::Write;

fs::path CaseFolder(const std::string& name, std::initializer_list<const char*> examples = {}) {
  return simhostproc::FreshFolder("first_shot", name, examples);
}

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every key of every track in a scene file.
long long KeysIn(const json& node) {
  long long keys = 0;
  if (node.contains("tracks"))
    for (const json& track : node["tracks"]) keys += static_cast<long long>(track["keys"].size());
  for (const char* below : {"objects", "children", "tags"})
    if (node.contains(below) && node[below].is_array())
      for (const json& child : node[below]) keys += KeysIn(child);
  return keys;
}

double Seconds(const json& time) { return time["num"].get<double>() / time["den"].get<double>(); }

std::vector<csvcheck::Row> Rows(const fs::path& csv) {
  std::vector<csvcheck::Row> rows;
  EXPECT_TRUE(csvcheck::ReadCsv(csv.c_str(), rows)) << csv;
  return rows;
}

// ---------------------------------------------------------------- bake

TEST(FirstShot, ABakeSaysWhichFramesItCoversAndWhenItEndsBeforeTheScene) {
  // Every example's bake range covers its scene: a bake of it keys it whole.
  for (const char* name : {"drive", "route", "crash", "markers", "tracks", "ground"}) {
    const json scene = json::parse(Read(fs::path(CARSIM_SOURCE_DIR) / "examples" / (std::string(name) + ".json")));
    EXPECT_EQ(Seconds(scene["objects"][0]["container"]["1202"]["value"]), Seconds(scene["max_time"])) << name;
  }

  const fs::path dir = CaseFolder("bake", {"drive.json"});
  const long long keys_before = KeysIn(json::parse(Read(dir / "drive.json")));
  struct Case {
    const char* args;
    const char* covers;
    const char* ends_early;  // the line of a range that ends before the scene, or none
    const char* starts_late;  // the line of a range that starts after the run's start, or none
  };
  const char* const late30 =
      "drive.json: the simulation's bake range starts at frame 30, after its run's start at frame 1: before frame 30 "
      "its cars hold their first keys, standing where frame 30 has them, with its outputs";
  for (const Case& c :
       {Case{"", "baked frames 1 to 180 \\(180 frames\\), ", nullptr, nullptr},
        Case{"--from 1 --to 60", "baked frames 1 to 60 \\(60 frames\\), ",
             "drive.json: the simulation's bake range ends at frame 60, the scene at frame 180: from frame 61 on its "
             "cars hold their last keys",
             nullptr},
        // A range that ends one frame before the scene still says so.
        Case{"--from 1 --to 179", "baked frames 1 to 179 \\(179 frames\\), ",
             "the scene at frame 180: from frame 180 on its cars hold their last keys", nullptr},
        // From a Bake Start after the run's start the frames are counted from it.
        Case{"--from 30 --to 120", "baked frames 30 to 120 \\(91 frames\\), ",
             "the scene at frame 180: from frame 121 on its cars hold their last keys", late30}}) {
    SCOPED_TRACE(c.args);
    const Result r = Simhost(dir, std::string("bake drive.json --out baked.json ") + c.args);
    ASSERT_EQ(r.rc, 0) << r.err;
    // The keys it says it wrote are the keys the baked scene holds beyond
    // the scene's own.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex(std::string(c.covers) + "([0-9]+) keys written")))
        << r.out;
    EXPECT_EQ(std::stoll(m[1]), KeysIn(json::parse(Read(dir / "baked.json"))) - keys_before);
    EXPECT_GT(std::stoll(m[1]), 60);
    EXPECT_EQ(Holds(r.out, "hold their last keys"), c.ends_early != nullptr) << r.out;
    if (c.ends_early) {
      EXPECT_TRUE(Holds(r.out, c.ends_early)) << r.out;
    }
    EXPECT_EQ(Holds(r.out, "hold their first keys"), c.starts_late != nullptr) << r.out;
    if (c.starts_late) {
      EXPECT_TRUE(Holds(r.out, c.starts_late)) << r.out;
    }
    if (!c.starts_late) continue;
    // What the line says: played, every frame before the range shows the
    // body where frame 30 has it and the car's speed output of frame 30,
    // though the run there had driven from frame 1.
    ASSERT_EQ(Simhost(dir, "play baked.json --csv baked.csv --object Body --param Car:2500").rc, 0);
    const auto rows = Rows(dir / "baked.csv");
    ASSERT_GT(rows.size(), 31u);
    for (size_t f = 0; f < 30; ++f)
      for (const char* column : {"Body.x", "Body.y", "Body.z", "Car:2500"})
        EXPECT_EQ(rows[f].at(column), rows[30].at(column)) << f << " " << column;
    EXPECT_GT(rows[30].at("Car:2500"), 10.0);  // driving at frame 30, so held "standing" before it
    EXPECT_NE(rows[31].at("Body.z"), rows[30].at("Body.z"));
  }
}

// ---------------------------------------------------------------- names

TEST(FirstShot, ANameOfSeveralObjectsTakesTheFirstAndSaysSo) {
  const fs::path dir = CaseFolder("names", {"drive.json"});
  Write(dir / "names.txt",
        "load drive.json\n"
        "press Simulation 1020\n"      // New Car: a second "Car", first in the tree
        "set Car 1020 80\n"            // the new one
        "set Car[2] 1020 70\n"         // the car of the scene
        "copy Car[2] Follower\n"
        "csv names.csv Car:1020 Car[2]:1020 Simulation/Follower:1020 Body:901 Simulation/Follower/Body:901\n"
        "set Simulation/Follower/Body 901 1\n"  // hidden in the editor
        "frame 0\n");
  const Result r = Simhost(dir, "run names.txt");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(Holds(r.err, "'Car' names 2 objects, all at Simulation/Car; the first is taken ('Car[2]' is the second)"))
      << r.err;
  EXPECT_TRUE(Holds(r.err, "'Body' names 3 objects, at Simulation/Car/Body, Simulation/Follower/Body; the first is "
                           "taken (a path such as Simulation/Follower/Body names one)"))
      << r.err;
  EXPECT_FALSE(Holds(r.err, "'Follower' names")) << r.err;
  EXPECT_FALSE(Holds(r.err, "'Simulation/Follower/Body' names")) << r.err;
  const auto rows = Rows(dir / "names.csv");
  ASSERT_FALSE(rows.empty());
  const csvcheck::Row& last = rows.back();
  EXPECT_EQ(last.at("Car:1020"), 80.0);
  EXPECT_EQ(last.at("Car[2]:1020"), 70.0);
  EXPECT_EQ(last.at("Simulation/Follower:1020"), 70.0);
  // The path picks the follower's body for the step and the column.
  EXPECT_EQ(last.at("Simulation/Follower/Body:901"), 1.0);
  EXPECT_EQ(last.at("Body:901"), 2.0);

  // The line comes once for what a name means, however many steps and
  // frames (a table's column) name it; once more when it comes to mean more.
  Write(dir / "once.txt",
        "load drive.json\n"
        "press Simulation 1020\n"
        "set Car 1020 80\n"
        "set Car 1020 75\n"
        "csv once.csv Car:1020 Body\n"
        "play 0 3\n"
        "frame 0\n"
        "press Simulation 1020\n"  // a third "Car"
        "set Car 1020 70\n"
        "set Car 1020 71\n"
        "frame 4\n");
  const Result once = Simhost(dir, "run once.txt");
  ASSERT_EQ(once.rc, 0) << once.err;
  const auto count = [&](const std::string& line) {
    size_t n = 0;
    for (size_t at = once.err.find(line); at != std::string::npos; at = once.err.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("'Car' names 2 objects"), 1u) << once.err;
  EXPECT_EQ(count("'Body' names 2 objects"), 1u) << once.err;
  EXPECT_EQ(count("'Car' names 3 objects"), 1u) << once.err;
  EXPECT_EQ(count("'Body' names 3 objects"), 1u) << once.err;
  EXPECT_EQ(count(" names "), 4u) << once.err;

  // A name that is neither an object nor a tag says so, as before.
  Write(dir / "none.txt", "load drive.json\nset Simulation/Nobody 900 x\n");
  const Result none = Simhost(dir, "run none.txt");
  EXPECT_EQ(none.rc, 1);
  EXPECT_TRUE(Holds(none.err, "'Simulation' has no tag 'Nobody'")) << none.err;
}

// ---------------------------------------------------------------- track rig

// A car placed at its start away from where its object stands, turned: the
// run puts it there on its first frame. Played live and baked, the tread
// links run alike on every frame of the run (the keys are thinned within a
// tolerance of a fraction of a millimetre, so the links follow within it).
TEST(FirstShot, TreadLinksOfABakedReplayRunAsTheLiveRunDid) {
  const fs::path dir = CaseFolder("treads", {"tracks.json"});
  Write(dir / "moved.txt",
        "load tracks.json\n"
        "set Car 1007 300 0 500\n"  // Start Position
        "set Car 1008 0.6\n"        // Start Heading
        "save moved.json\n");
  ASSERT_EQ(Simhost(dir, "run moved.txt").rc, 0);
  const std::string columns = "--object Body --object TreadLeft --object TreadRight --object " + Quote("Tread Link[20]");
  const Result live = Simhost(dir, "play moved.json --csv live.csv " + columns);
  ASSERT_EQ(live.rc, 0) << live.err;
  const Result bake = Simhost(dir, "bake moved.json --out baked.json");
  ASSERT_EQ(bake.rc, 0) << bake.err;
  const Result replay = Simhost(dir, "play baked.json --csv replay.csv " + columns);
  ASSERT_EQ(replay.rc, 0) << replay.err;
  const auto a = Rows(dir / "live.csv"), b = Rows(dir / "replay.csv");
  ASSERT_EQ(a.size(), b.size());
  ASSERT_GT(a.size(), 100u);
  // The car drove a good way: the links ran round their tracks.
  EXPECT_GT(std::hypot(a.back().at("Body.x") - a[1].at("Body.x"), a.back().at("Body.z") - a[1].at("Body.z")), 1000.0);
  for (size_t f = 1; f < a.size(); ++f)
    for (const char* link : {"TreadLeft", "TreadRight", "Tread Link[20]"})
      for (const char* axis : {".x", ".y", ".z"}) {
        const std::string column = std::string(link) + axis;
        ASSERT_NEAR(a[f].at(column), b[f].at(column), 0.5) << column << " at frame " << f;
      }
}

// ---------------------------------------------------------------- listing

// The row of parameter id in a listing (the first after the node's line).
std::string ListedRow(const std::string& listing, const std::string& node, long id) {
  const size_t at = listing.find(node + "\n");
  if (at == std::string::npos) return "";
  const std::regex row("\n  " + std::to_string(id) + " +[^\n]*");
  std::smatch m;
  const std::string rest = listing.substr(at);
  return std::regex_search(rest, m, row) ? m.str().substr(1) : "";
}

TEST(FirstShot, TheListingShowsWhatSetTakesAsTheDescriptionHoldsIt) {
  const fs::path dir = CaseFolder("listing", {"route.json"});
  const Result r = Simhost(dir, "params route.json Car \"S-bend/Vanto Route\" Simulation");
  ASSERT_EQ(r.rc, 0) << r.err;
  // Units against the descriptions: what set takes is what the plug-in
  // keeps, not what the attribute manager shows.
  const std::pair<const char*, const char*> lists[] = {{"Ocar", "Simulation/Car"},
                                                       {"Osim", "Simulation"},
                                                       {"TvantoRouteexp", "Simulation/Route/S-bend/Vanto Route"}};
  int units = 0;
  for (const auto& [description, node] : lists) {
    const json desc =
        json::parse(Read(fs::path(CARSIM_SOURCE_DIR) / "vanto/res/description" / (std::string(description) + ".json")));
    for (const json& e : desc["entries"]) {
      if (e.value("hide", false) || e["type"] == "group") continue;
      const std::string row = ListedRow(r.out, node, e["id"].get<long>());
      if (row.empty()) continue;  // shown only in some states
      SCOPED_TRACE(row);
      const std::string unit = e.value("unit", "");
      const std::string takes = unit == "meter"     ? "scene units (cm)"
                                : unit == "percent" ? "a fraction (0.5 = 50 %)"
                                : unit == "degree"  ? "radians"
                                : e["type"] == "real" ? "a number"
                                                      : "";
      EXPECT_TRUE(Holds(row, takes)) << takes;
      units += !unit.empty();
      if (e.contains("min") && e.contains("max") && e["type"] != "vector") {
        char limits[64];
        std::snprintf(limits, sizeof limits, " %.9g..%.9g ", e["min"].get<double>(), e["max"].get<double>());
        EXPECT_TRUE(Holds(row, limits)) << limits;
      }
    }
  }
  EXPECT_GT(units, 20);
  // Greyed now: the start position while the car starts on its route, and
  // the button that clears learned speeds while there are none.
  EXPECT_TRUE(std::regex_search(ListedRow(r.out, "Simulation/Car", 1007), std::regex(" yes +0 0 0 ")));
  EXPECT_TRUE(std::regex_search(ListedRow(r.out, "Simulation/Car", 1905), std::regex(" yes ")));
  EXPECT_TRUE(std::regex_search(ListedRow(r.out, "Simulation/Car", 1908), std::regex(" no +1 +a fraction")));
  // The host's own, and the route's speed table, which only the scene held.
  EXPECT_TRUE(Holds(ListedRow(r.out, "Simulation/Car", 903), "three numbers, scene units (cm)"));
  EXPECT_TRUE(std::regex_search(ListedRow(r.out, "Simulation/Route/S-bend/Vanto Route", 1212),
                                std::regex("Speed \\(km/h\\) +real +0\\.\\.1000 +no +25 ")));

  // The same as a script step; a name that is none fails.
  Write(dir / "list.txt", "load route.json\nparams Simulation\nparams Nobody\n");
  const Result step = Simhost(dir, "run list.txt");
  EXPECT_EQ(step.rc, 1);
  EXPECT_TRUE(Holds(step.out, "  1202    Bake End")) << step.out;
  EXPECT_TRUE(Holds(step.err, "list.txt:3: params Nobody: no object named 'Nobody' in the scene")) << step.err;
}

TEST(FirstShot, TheListingLeavesOutTheGroupsTheCarHides) {
  // Without a crumple-zone tag the Car hides its crumple-zone and deformation
  // groups, and with them every entry they hold; with the tag it shows them.
  const fs::path dir = CaseFolder("listing_hidden", {"drive.json"});
  Write(dir / "list.txt", "load drive.json\nparams Car\ndelete Car/Kolvaris\nparams Car\n");
  const Result r = Simhost(dir, "run list.txt");
  ASSERT_EQ(r.rc, 0) << r.err;
  const size_t second = r.out.find("Simulation/Car\n", r.out.find("Simulation/Car\n") + 1);
  ASSERT_NE(second, std::string::npos) << r.out;
  const std::string with_tag = r.out.substr(0, second), without = r.out.substr(second);
  const json desc = json::parse(Read(fs::path(CARSIM_SOURCE_DIR) / "vanto/res/description/Ocar.json"));
  int held = 0, others = 0;
  for (const json& e : desc["entries"]) {
    if (e.value("hide", false) || e["type"] == "group" || !e.contains("parent")) continue;
    const long id = e["id"].get<long>(), group = e["parent"].get<long>();
    const bool hidden_group = group == 10006 || group == 10055;  // Crumple Zone, Deformation
    const bool switch_of_tag = id == 1005 || id == 1044;  // Show Collision Outline, Load Crumple Zone
    SCOPED_TRACE(id);
    if (ListedRow(with_tag, "Simulation/Car", id).empty()) continue;  // shown only in some states
    EXPECT_EQ(ListedRow(without, "Simulation/Car", id).empty(), hidden_group || switch_of_tag);
    held += hidden_group;
    others += !hidden_group && !switch_of_tag;
  }
  EXPECT_EQ(held, 33);
  EXPECT_GT(others, 100);
  for (const char* group : {"\n Crumple Zone\n", "\n Deformation\n"}) {
    EXPECT_TRUE(Holds(with_tag, group)) << group;
    EXPECT_FALSE(Holds(without, group)) << group;
  }
}

// ---------------------------------------------------------------- runs

TEST(FirstShot, AChangeARunTakesOnlyAtItsNextStartAndLearnedSpeedsSaySo) {
  const fs::path dir = CaseFolder("next_run", {"route.json"});
  // Before a run, a change is simply taken at its start.
  Write(dir / "before.txt", "load route.json\nset Car 1908 0.8\nset \"S-bend/Vanto Route\" 1212 40\nframe 1\n");
  const Result before = Simhost(dir, "run before.txt");
  ASSERT_EQ(before.rc, 0) << before.err;
  EXPECT_EQ(before.err, "");

  Write(dir / "change.txt",
        "load route.json\n"
        "play 0 90\n"
        "set Car 1908 0.5\n"                    // Speed Scale
        "set \"S-bend/Vanto Route\" 1212 40\n"  // the second entry's speed
        "set Car 1906 500\n"                    // Gap Distance: taken at once
        "frame 0\n"
        "play 0 10\n");
  const Result r = Simhost(dir, "run change.txt");
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::string scale = "'Car': parameter 1908 (Speed Scale) takes effect at the next run";
  const std::string route = "'S-bend/Vanto Route': parameter 1212 (Speed (km/h)) takes effect at the next run";
  const std::regex learned("'Simulation/Car': the run starts from [1-9][0-9]* speeds learned along its route by an "
                           "earlier run");
  EXPECT_TRUE(Holds(r.err, scale)) << r.err;
  EXPECT_TRUE(Holds(r.err, route)) << r.err;
  EXPECT_FALSE(Holds(r.err, "parameter 1906")) << r.err;
  // The first run learned; the second starts from what it learned.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, learned)) << r.err;
  EXPECT_GT(static_cast<size_t>(m.position(0)), r.err.find(route));
}

TEST(FirstShot, APlayFromTheStartOfARunUnderWaySaysItStartsFromLearnedSpeeds) {
  // The simulation of route.json starts at frame 1. Played from there while
  // the first run is still marked under way, the run starts again from what
  // that run learned, as one after a reset does, and says so; a play that
  // goes on with the run (from a later frame) starts nothing and says nothing.
  const fs::path dir = CaseFolder("learned_restart", {"route.json"});
  struct Case {
    const char* name;
    const char* between;  // the steps between the first run and the second play
    const char* from;
    bool says;
  };
  const Case cases[] = {{"reset", "frame 0\n", "1", true},
                        {"restart", "", "1", true},
                        {"goes_on", "", "2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(dir / (std::string(c.name) + ".txt"), std::string("load route.json\nplay 0 90\n") + c.between + "csv " +
                                                      c.name + ".csv Body Car:2500\nplay " + c.from + " 60\n");
    const Result r = Simhost(dir, std::string("run ") + c.name + ".txt");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(std::regex_search(r.err, std::regex("'Simulation/Car': the run starts from [1-9][0-9]* speeds learned "
                                                  "along its route by an earlier run")),
              c.says)
        << r.err;
  }
  // The run from the start frame drives as the one after a reset, frame for frame.
  EXPECT_EQ(Read(dir / "restart.csv"), Read(dir / "reset.csv"));
}

TEST(FirstShot, ACrowdOnARouteLinesUpInTheSimulationsOrderAndLeavesByDelay) {
  // The README's crowd: copies made one from the other keep the order they
  // are made in; delays rising in that order let the front car leave first.
  const fs::path dir = CaseFolder("crowd", {"route.json"});
  const char* const cars[] = {"Car", "C2", "C3", "C4"};
  Write(dir / "crowd.txt",
        "load route.json\ncopy Car C2\ncopy C2 C3\ncopy C3 C4\n"
        "set Car 1009 1\nset C2 1009 2\nset C3 1009 3\nset C4 1009 4\n"
        "csv crowd.csv Simulation/Car/Body Simulation/C2/Body Simulation/C3/Body Simulation/C4/Body "
        "Car:2500 C2:2500 C3:2500 C4:2500\n"
        "play 0 240\n");
  const Result r = Simhost(dir, "run crowd.txt");
  ASSERT_EQ(r.rc, 0) << r.err;
  const auto rows = Rows(dir / "crowd.csv");
  ASSERT_EQ(rows.size(), 241u);
  // At the start each stands behind the one before it on the route (which
  // runs along +z from the origin), clear of it: more than a body's length.
  for (int k = 1; k < 4; ++k)
    EXPECT_LT(rows[1].at(std::string("Simulation/") + cars[k] + "/Body.z"),
              rows[1].at(std::string("Simulation/") + cars[k - 1] + "/Body.z") - 450.0)
        << cars[k];
  // None leaves before its delay (1 s a step from the start at frame 1),
  // and none before the one ahead of it.
  long previous = 0;
  for (int k = 0; k < 4; ++k) {
    long leaves = -1;
    for (size_t f = 0; f < rows.size() && leaves < 0; ++f)
      if (rows[f].at(std::string(cars[k]) + ":2500") > 0.0) leaves = static_cast<long>(f);
    SCOPED_TRACE(cars[k]);
    if (k < 2) {
      ASSERT_GE(leaves, 0);  // the first two are under way within 8 s
    }
    if (leaves < 0) continue;
    EXPECT_GE(leaves, 1 + 30 * (k + 1));
    EXPECT_GT(leaves, previous);
    previous = leaves;
  }
}

TEST(FirstShot, MessagesOfACommandNameItsScene) {
  const fs::path dir = CaseFolder("which_scene", {"drive.json", "route.json"});
  const Result play = Simhost(dir, "play route.json --object Nobody");
  EXPECT_EQ(play.err, "simhost: play: route.json: no object named 'Nobody' in the scene\n");
  const Result render = Simhost(dir, "render drive.json --frame 1 --out x.png --look-at Nobody");
  EXPECT_EQ(render.err, "simhost: render: drive.json: no object named 'Nobody' in the scene\n");
  const Result camera = Simhost(dir, "render drive.json --frame 1 --out x.png --camera Body");
  EXPECT_EQ(camera.err, "simhost: render: drive.json: 'Body' is no camera object\n");
}

// ---------------------------------------------------------------- pictures

#if CARSIM_HAS_PNG
// The picture's pixels that are not the background, as a box: left, top,
// right, bottom (all -1 when there are none).
struct Box {
  int left = -1, top = -1, right = -1, bottom = -1;
};

Box Drawn(const fs::path& png, int* width, int* height) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  Box box;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    *width = cairo_image_surface_get_width(s);
    *height = cairo_image_surface_get_height(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    std::uint32_t background = 0;
    std::memcpy(&background, data, 4);
    for (int y = 0; y < *height; ++y)
      for (int x = 0; x < *width; ++x) {
        std::uint32_t px = 0;
        std::memcpy(&px, data + y * stride + x * 4, 4);
        if ((px & 0xffffff) == (background & 0xffffff)) continue;
        if (box.left < 0) box = {x, y, x, y};
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
      }
  }
  cairo_surface_destroy(s);
  return box;
}

json Primitive(long type, const std::string& name, const std::vector<double>& off,
               const std::vector<std::vector<double>>& axes, const json& container) {
  return {{"type", type},           {"name", name},      {"matrix", {{"off", off}, {"v1", axes[0]}, {"v2", axes[1]}, {"v3", axes[2]}}},
          {"rotation", {0, 0, 0}},  {"scale", {1, 1, 1}}, {"editor_mode", 2},
          {"render_mode", 2},       {"deform_mode", true}, {"container", container},
          {"tracks", json::array()}, {"tags", json::array()}, {"children", json::array()}};
}

// Two boxes far apart, and two cameras: the first looks at the near box,
// the second away from both.
json BoxesScene() {
  const std::vector<std::vector<double>> ahead = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, back = {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
  json scene = json::parse(Read(fs::path(CARSIM_SOURCE_DIR) / "examples/drive.json"));
  scene["objects"] = json::array();
  scene["active_object"] = nullptr;
  for (const auto& [name, x, size] : {std::tuple{"Near", 0.0, std::vector<double>{200, 100, 400}},
                                      std::tuple{"Far", 50000.0, std::vector<double>{800, 800, 800}}})
    scene["objects"].push_back(Primitive(5159, name, {x, 0, 0}, ahead, {{"1100", {{"type", "vector"}, {"value", size}}}}));
  scene["objects"].push_back(Primitive(5103, "Ahead", {0, 0, -2000}, ahead, json::object()));
  scene["objects"].push_back(Primitive(5103, "Away", {0, 0, -2000}, back, json::object()));
  return scene;
}

// Framed on an object, the picture holds its box and leaves the margin
// free: on the side it fills most, its box reaches the margin.
TEST(FirstShot, APictureFramesAnObjectWithItsMarginOrLooksThroughACamera) {
  const fs::path dir = CaseFolder("pictures");
  Write(dir / "boxes.json", BoxesScene().dump(1));
  for (const auto& [object, margin, size] : {std::tuple{"Near", 0.1, "400x300"}, std::tuple{"Near", 0.25, "300x500"},
                                             std::tuple{"Far", 0.0, "640x360"}, std::tuple{"Far", 0.4, "200x200"}}) {
    SCOPED_TRACE(std::string(object) + " " + std::to_string(margin) + " " + size);
    const Result r = Simhost(dir, std::string("render boxes.json --frame 0 --out framed.png --size ") + size +
                                      " --look-at " + object + " --margin " + std::to_string(margin));
    ASSERT_EQ(r.rc, 0) << r.err;
    int w = 0, h = 0;
    const Box b = Drawn(dir / "framed.png", &w, &h);
    ASSERT_GE(b.left, 0);
    const double mx = margin * w, my = margin * h;
    EXPECT_GE(b.left, mx - 1.5);
    EXPECT_LE(b.right, w - mx + 0.5);
    EXPECT_GE(b.top, my - 1.5);
    EXPECT_LE(b.bottom, h - my + 0.5);
    const double slack = std::min({b.left - mx, w - 1 - mx - b.right, b.top - my, h - 1 - my - b.bottom});
    EXPECT_LE(slack, 2.0);
  }
  // A null far from the box it holds, as a car generator stays where it was
  // placed while its body drives on: framed, the picture is the box's.
  json held = BoxesScene();
  json holder = Primitive(5140, "Holder", {-30000, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, json::object());
  holder["children"].push_back(held["objects"][0]);
  holder["children"][0]["matrix"]["off"] = {30000, 0, 0};  // the box where it stood, the null far off
  held["objects"][0] = holder;
  Write(dir / "held.json", held.dump(1));
  int w = 0, h = 0;
  ASSERT_EQ(Simhost(dir, "render held.json --frame 0 --out holder.png --size 400x300 --look-at Holder").rc, 0);
  ASSERT_EQ(Simhost(dir, "render held.json --frame 0 --out near.png --size 400x300 --look-at Near").rc, 0);
  const Box by_holder = Drawn(dir / "holder.png", &w, &h), by_box = Drawn(dir / "near.png", &w, &h);
  EXPECT_EQ(std::tie(by_holder.left, by_holder.top, by_holder.right, by_holder.bottom),
            std::tie(by_box.left, by_box.top, by_box.right, by_box.bottom));
  // Through the scene's cameras: the first is the default; one that looks
  // away from everything sees nothing.
  ASSERT_EQ(Simhost(dir, "render boxes.json --frame 0 --out ahead.png").rc, 0);
  EXPECT_GE(Drawn(dir / "ahead.png", &w, &h).left, 0);
  const Result away = Simhost(dir, "render boxes.json --frame 0 --out away.png --camera Away");
  ASSERT_EQ(away.rc, 0) << away.err;
  EXPECT_LT(Drawn(dir / "away.png", &w, &h).left, 0);
  EXPECT_EQ(Simhost(dir, "render boxes.json --frame 0 --out x.png --camera Away --look-at Near").rc, 1);
  EXPECT_EQ(Simhost(dir, "render boxes.json --frame 0 --out x.png --look-at Near --margin 0.5").rc, 1);
}
// Through a camera of the scene the picture is a pinhole projection from
// the camera's place in the world with its focal length: x = w/2 + f x'/z',
// y = h/2 - f y'/z' for a point at (x', y', z') from the camera, f the focal
// length over the 36 mm film times the picture's width. The camera here
// sits under a null turned half round and moved, itself turned back, so
// that it stands at (100, 0, -1000) looking along +z; its 72 mm make f
// twice the default. A 100 cube at (200, 0, 0) then spans x' 50..150 and
// z' 950..1050: its outline runs from the far left edge to the near right
// one, and from the near top edge to the near bottom one.
TEST(FirstShot, ACameraDrawsFromItsPlaceInTheWorldWithItsFocalLength) {
  const fs::path dir = CaseFolder("camera");
  const std::vector<std::vector<double>> ahead = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, turned = {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
  json scene = json::parse(Read(fs::path(CARSIM_SOURCE_DIR) / "examples/drive.json"));
  scene["objects"] = json::array();
  scene["active_object"] = nullptr;
  scene["objects"].push_back(Primitive(5159, "Cube", {200, 0, 0}, ahead, {{"1100", {{"type", "vector"}, {"value", {100, 100, 100}}}}}));
  json holder = Primitive(5140, "Crane", {100, 0, -3000}, turned, json::object());
  holder["children"].push_back(Primitive(5103, "Lens", {0, 0, -2000}, turned, {{"500", {{"type", "real"}, {"value", 72.0}}}}));
  scene["objects"].push_back(holder);
  Write(dir / "camera.json", scene.dump(1));
  const Result r = Simhost(dir, "render camera.json --frame 0 --out lens.png --size 400x300 --camera Lens");
  ASSERT_EQ(r.rc, 0) << r.err;
  int w = 0, h = 0;
  const Box b = Drawn(dir / "lens.png", &w, &h);
  ASSERT_EQ(w, 400);
  ASSERT_EQ(h, 300);
  const double f = 72.0 / 36.0 * w;
  EXPECT_NEAR(b.left, w / 2.0 + f * 50.0 / 1050.0, 1.5);
  EXPECT_NEAR(b.right, w / 2.0 + f * 150.0 / 950.0, 1.5);
  EXPECT_NEAR(b.top, h / 2.0 - f * 50.0 / 950.0, 1.5);
  EXPECT_NEAR(b.bottom, h / 2.0 + f * 50.0 / 950.0, 1.5);
}
#endif

}  // namespace
