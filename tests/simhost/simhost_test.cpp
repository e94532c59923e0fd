// simhost from the command line: inputs that must fail with a message and
// leave nothing half-written, the scripted sessions of examples/, and the
// crash example played at several step rates.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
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

// A fresh folder for one case.
fs::path CaseFolder(const std::string& name) { return simhostproc::FreshFolder("simhost_e2e", name); }

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

json StandingCar() {
  return json::parse(Read(CARSIM_SOURCE_DIR "/tests/vanto/sim/data/standing_car.json"));
}

// ---------------------------------------------------------------- bad scenes

TEST(SimhostInput, BadScenesFailEveryCommandWithTheirPlace) {
  struct Case {
    const char* name;
    std::string scene;  // text of scene.json
    std::string error;
  };
  const std::string standing = StandingCar().dump(1);
  auto edit = [&](auto change) {
    json j = StandingCar();
    change(j);
    return j.dump(1);
  };
  std::string deep_data = std::string(100000, '[') + std::string(100000, ']');
  const Case cases[] = {
      {"number beyond a double", "{\"format\": \"simhost scene\",\n\"version\": 1e400}",
       "line 2, column 12: the number 1e400 is outside the range of a double"},
      {"deep node data",
       [&] {
         std::string text = standing;
         const std::string at = "\"tracks\": [],";
         text.insert(text.find(at), "\"data\": " + deep_data + ",");
         return text;
       }(),
       "values nested deeper than 4000 levels"},
      {"gravity as text",
       edit([](json& j) { j["objects"][0]["container"]["1002"] = {{"type", "string"}, {"value", "9.81"}}; }),
       "objects[0].container[\"1002\"]: parameter 1002 (Gravity) takes a real, not a string"},
      {"a key holding a link",
       edit([](json& j) {
         j["objects"][0]["children"][0]["tracks"] = json::parse(R"([{"id": [[2036, 19, 0]], "keys": [
             {"time": {"num": 0, "den": 1}, "value": 0, "data": {"type": "link", "value": {"object": [0]}}}]}])");
       }),
       "objects[0].children[0].tracks[0].keys[0].data: parameter 2036 (Throttle Needle Angle) takes a real, not a link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = CaseFolder("bad_scene");
    Write(dir / "scene.json", c.scene);
    for (const char* command :
         {"save scene.json out.json", "play scene.json --csv out.csv", "bake scene.json --out out.json",
          "render scene.json --frame 1 --out out.png", "run script.txt"}) {
      SCOPED_TRACE(command);
      Write(dir / "script.txt", "load scene.json\nsave out.json\n");
      const Result r = Simhost(dir, command);
      EXPECT_EQ(r.rc, 1);
      EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err.substr(0, 300);
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err.substr(0, 300);
      EXPECT_EQ(Listing(dir), (std::set<std::string>{"scene.json", "script.txt"}));
    }
  }
}

TEST(SimhostInput, UnreadableScenesReportTheReadError) {
  const fs::path dir = CaseFolder("unreadable");
  fs::create_directory(dir / "folder.json");
  Result r = Simhost(dir, "play folder.json");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "simhost: cannot read scene file 'folder.json': it is a folder\n");
  r = Simhost(dir, "save missing.json out.json");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "simhost: cannot read scene file 'missing.json': No such file or directory\n");
}

// ---------------------------------------------------------------- frames

TEST(SimhostInput, FrameRangesThatCannotBePlayedAreRefused) {
  const fs::path dir = CaseFolder("frames");
  json scene = StandingCar();
  Write(dir / "scene.json", scene.dump(1));
  // The last frame number ends the loop: one row, no overflow.
  Result r = Simhost(dir, "play scene.json --from 2147483647 --to 2147483647 --csv last.csv --object Body");
  EXPECT_EQ(r.rc, 0) << r.err;
  std::vector<csvcheck::Row> rows;
  ASSERT_TRUE(csvcheck::ReadCsv((dir / "last.csv").c_str(), rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["frame"], 2147483647.0);

  struct Case {
    const char* name;
    std::string args;
    std::function<void(json&)> change;
    std::string error;
  };
  const std::string beyond = "the scene's time range";
  const Case cases[] = {
      {"huge frame rate", "play scene.json --csv out.csv", [](json& j) { j["fps"] = 2147483647; },
       "fps: expected a frame rate of at most 1000"},
      {"a scene's range beyond the frames", "play scene.json --csv out.csv",
       [](json& j) { j["fps"] = 1000; j["max_time"] = {{"num", 3e6}, {"den", 1}}; }, beyond},
      {"endless scene", "play scene.json --csv out.csv", [](json& j) { j["max_time"] = {{"num", "inf"}, {"den", 1}}; },
       "max_time: expected a finite number, not {inf, 1}"},
      {"scene from -1e300 s", "play scene.json --csv out.csv",
       [](json& j) { j["min_time"] = {{"num", -1e300}, {"den", 1}}; }, beyond},
      {"first after last", "play scene.json --from 10 --to 9 --csv out.csv", nullptr,
       "play: the first frame 10 lies after the last 9"},
      {"frame beyond the integers", "play scene.json --from 2147483648", nullptr, "play: bad number in '--from 2147483648'"},
      {"render far past the scene", "render scene.json --frame 2000000000 --out out.png", nullptr,
       "render: frame 2000000000 lies outside the scene's frames 0 to 150"},
      {"render an endless scene", "render scene.json --frame 3 --out out.png",
       [](json& j) { j["max_time"] = {{"num", "inf"}, {"den", 1}}; }, "max_time: expected a finite number, not {inf, 1}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json j = StandingCar();
    if (c.change) c.change(j);
    Write(dir / "scene.json", j.dump(1));
    fs::remove(dir / "last.csv");
    r = Simhost(dir, c.args);
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(Listing(dir), (std::set<std::string>{"scene.json"}));
  }
}

// ---------------------------------------------------------------- output

TEST(SimhostOutput, WritesThatFailAreReportedAndLeaveNothingBehind) {
  const fs::path dir = CaseFolder("writes");
  Write(dir / "scene.json", StandingCar().dump(1));
  Write(dir / "old.csv", "old");

  Result r = Simhost(dir, "play scene.json --csv /dev/full --object Body");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "simhost: play: cannot write '/dev/full': No space left on device\n");

  // A file system that takes no more than 4 KiB per file (the signal that
  // would kill the program is ignored, so every write reports the error).
  const std::string small = "trap '' XFSZ; ulimit -f 8;";
  r = Simhost(dir, "play scene.json --csv old.csv --object Body", CARSIM_PLUGIN_ROOT, small);
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err, "simhost: play: cannot write 'old.csv': File too large\n");
  EXPECT_EQ(Read(dir / "old.csv"), "old");
  r = Simhost(dir, "demo --out demo --seconds 5", CARSIM_PLUGIN_ROOT, small);
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("demo: cannot write 'demo/demo_path.csv': File too large"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(dir / "demo"));
  fs::remove(dir / "demo");
  EXPECT_EQ(Listing(dir), (std::set<std::string>{"scene.json", "old.csv"}));
}

TEST(SimhostOutput, SaveAndBakeReplaceOnlyRegularFiles) {
  const fs::path dir = CaseFolder("outputs");
  Write(dir / "scene.json", StandingCar().dump(1));
  Write(dir / "out.json.tmp", "mine");
  Write(dir / "target.json", "target");
  fs::create_symlink("target.json", dir / "link.json");
  fs::create_directory(dir / "folder.json");
  const std::set<std::string> before = Listing(dir);
  for (const std::string& out : std::vector<std::string>{"link.json", "/dev/null", "folder.json"}) {
    for (const std::string& command : {"save scene.json " + out, "bake scene.json --out " + out}) {
      SCOPED_TRACE(command);
      const Result r = Simhost(dir, command);
      EXPECT_EQ(r.rc, 1);
      EXPECT_NE(r.err.find("cannot write scene file '" + out + "': it exists and is not a regular file"), std::string::npos)
          << r.err;
      EXPECT_EQ(Listing(dir), before);
    }
  }
  EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
  EXPECT_EQ(Read(dir / "target.json"), "target");

  // A plain save goes beside the user's own OUT.tmp and leaves it alone.
  const Result r = Simhost(dir, "save scene.json out.json");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Read(dir / "out.json.tmp"), "mine");
  EXPECT_TRUE(fs::is_regular_file(dir / "out.json"));
}

// ---------------------------------------------------------------- stopping

// The example drive, made long: a run that a signal meets half-way. An hour
// of simulated time, so that even an optimised build is still running when the
// signal comes.
json LongDrive() {
  json j = json::parse(Read(CARSIM_SOURCE_DIR "/examples/drive.json"));
  j["max_time"] = j["loop_max_time"] = {{"num", 3600}, {"den", 1}};
  j["objects"][0]["container"]["1202"] = {{"type", "time"}, {"value", {{"num", 3600}, {"den", 1}}}};
  return j;
}

TEST(SimhostStop, SignalsStopInOrderAndLeaveNoTemporaries) {
  struct Case {
    const char* name;
    std::string args;
    std::string signal;
    int rc;
    std::string error;  // in the last line of the error output
    std::set<std::string> files;
  };
  const std::set<std::string> inputs = {"long.json", "script.txt"};
  const Case cases[] = {
      // The bake stops as Escape stops it, and writes nothing.
      {"Ctrl-C in a bake", "bake long.json --out baked.json", "INT", 130, "simhost: bake: interrupted at frame ", inputs},
      // A script's table keeps the rows recorded until the break.
      {"Ctrl-C in a script", "run script.txt", "INT", 130, "simhost: script.txt:3: play 0 108000: interrupted at frame ",
       {"long.json", "script.txt", "rows.csv"}},
      // The rows played until the break are kept.
      {"Ctrl-C in play", "play long.json --csv out.csv --object Body", "INT", 130, "simhost: play: interrupted at frame ",
       {"long.json", "script.txt", "out.csv"}},
      {"Ctrl-C in the demo", "demo --out demo --seconds 3600", "INT", 130, "simhost: demo: interrupted at frame ",
       {"long.json", "script.txt", "demo"}},
      // Ended by a signal: the temporary goes with the program.
      {"SIGTERM in play", "play long.json --csv out.csv --object Body", "TERM", 143, "", inputs},
      {"SIGHUP in play", "play long.json --csv out.csv --object Body", "HUP", 129, "", inputs},
      {"SIGTERM in a bake", "bake long.json --out baked.json", "TERM", 143, "", inputs},
      // A reader that went away (a pipe to head) ends the run as SIGTERM does.
      {"SIGPIPE in play", "play long.json --csv out.csv --object Body", "PIPE", 141, "", inputs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = CaseFolder("signals");
    Write(dir / "long.json", LongDrive().dump(1));
    Write(dir / "script.txt", "load long.json\ncsv rows.csv Body\nplay 0 108000\n");
    // The shell's process becomes simhost; the signal comes once it has run
    // for 2 s of processor time (fields 14 and 15 of its stat, in ticks of
    // 1/100 s), well past its start-up, however busy the machine is.
    const std::string busy = "awk '{print $14 + $15}' /proc/$$/stat 2>/dev/null || echo 1000000";
    const Result r = Simhost(dir, c.args, CARSIM_PLUGIN_ROOT,
                             ":; (while [ \"$(" + busy + ")\" -lt 200 ]; do sleep 0.1; done; kill -" + c.signal + " $$) &");
    EXPECT_EQ(r.rc, c.rc) << r.err;
    const size_t last = r.err.rfind('\n', r.err.size() - 2);
    const std::string last_line = r.err.substr(last == std::string::npos ? 0 : last + 1);
    EXPECT_EQ(last_line.rfind(c.error, 0), 0u) << r.err;
    EXPECT_EQ(Listing(dir), c.files);
    if (c.files.count("demo")) {
      // The summary says how far the car was driven, not the time asked.
      EXPECT_EQ(r.out.find("demo: 3600.00 s"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.rfind("demo: ", 0), 0u) << r.out;
      EXPECT_TRUE(fs::exists(dir / "demo" / "demo_path.csv"));
    }
  }
}

// A stop asked for while a large scene, table or picture is written ends
// the write at once rather than after it: the program ends with the signal
// and leaves neither the output nor its temporary. The signal comes as
// soon as the temporary shows in the folder; the scene holds a polygon
// object of 150000 points (some 6 MB to write, in pieces of 1 MB).
TEST(SimhostStop, ASigtermDuringALargeFinalWriteEndsItAndLeavesNothing) {
  const fs::path dir = CaseFolder("signal_in_write");
  json scene = json::parse(Read(CARSIM_SOURCE_DIR "/examples/drive.json"));
  json points = json::array();
  for (int i = 0; i < 150000; ++i) points.push_back({i * 0.001, 1.0 / (i + 1), -i * 0.5});
  scene["objects"].push_back({{"type", 5100}, {"name", "Heap"},
                              {"matrix", {{"off", {0, 0, 0}}, {"v1", {1, 0, 0}}, {"v2", {0, 1, 0}}, {"v3", {0, 0, 1}}}},
                              {"rotation", {0, 0, 0}}, {"scale", {1, 1, 1}}, {"editor_mode", 2}, {"render_mode", 2},
                              {"deform_mode", true}, {"container", json::object()}, {"tracks", json::array()},
                              {"data", {{"points", points}, {"polygons", json::array()}}},
                              {"tags", json::array()}, {"children", json::array()}});
  Write(dir / "heap.json", scene.dump());
  struct Case {
    const char* name;
    std::string args;
    std::string out;  // the output whose temporary is awaited
  };
  const Case cases[] = {
      {"a scene saved by a script", "run save.txt", "saved.json"},
      {"a scene saved", "save heap.json again.json", "again.json"},
      {"a baked scene", "bake heap.json --out baked.json --from 1 --to 2", "baked.json"},
      {"a picture", "render heap.json --frame 1 --out big.png --size 6000x6000", "big.png"},
  };
  Write(dir / "save.txt", "load heap.json\nsave saved.json\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Looked for every 10 ms while the program runs, 3000 times at most.
    const std::string watch = ":; (n=0; while [ $n -lt 3000 ] && kill -0 $$ && ! ls -a | grep -q '^\\." + c.out +
                              "\\.'; do sleep 0.01; n=$((n+1)); done; kill -TERM $$) 2>/dev/null &";
    const Result r = Simhost(dir, c.args, CARSIM_PLUGIN_ROOT, watch);
    if (r.err.find("has no PNG output") != std::string::npos) continue;  // a build without pictures
    EXPECT_EQ(r.rc, 143) << r.err;
    EXPECT_EQ(Listing(dir), (std::set<std::string>{"heap.json", "save.txt"}));
  }
}

// Long runs show their progress on a terminal only: under a terminal (the
// script program gives one) the line is written over in place and wiped at
// the end; the tests above see the plain error output stay empty.
TEST(SimhostStop, LongRunsShowProgressOnATerminal) {
  if (std::system("script --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script program for a terminal";
  const fs::path dir = CaseFolder("progress");
  json scene = LongDrive();
  scene["max_time"] = scene["loop_max_time"] = {{"num", 4}, {"den", 1}};
  scene["objects"][0]["container"]["1202"]["value"] = {{"num", 4}, {"den", 1}};
  Write(dir / "long.json", scene.dump(1));
  // Frames 0 to 120 played; a bake records from the simulation's start,
  // frame 1, to its end (the frame after it, where the keys are thinned,
  // counts as the end's). The line ends on the last frame.
  struct Case {
    std::string command;
    std::string last;  // the line's last text; empty: no line at all
  };
  const Case cases[] = {
      {"play long.json --csv out.csv --object Body", "frame 120 of 120 (100%), "},
      {"bake long.json --out baked.json", "frame 120 of 120 (100%), "},
      // The table goes to the same terminal: no line mixes with its rows.
      {"play long.json --object Body", ""},
      // Also when it is named by another name for it.
      {"play long.json --csv /dev/tty --object Body", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    // The line shows at once rather than after two seconds.
    const std::string inner = "SIMHOST_PROGRESS_AFTER=0 " + std::string(SIMHOST_EMULATOR) + " " + Quote(SIMHOST_PROGRAM) + " --plugins " +
                              Quote(CARSIM_PLUGIN_ROOT) + " " + c.command;
    const std::string cmd = "cd " + Quote(dir.string()) + " && script -qec " + Quote(inner) + " /dev/null </dev/null >tty.txt 2>&1";
    Result r;
    const int status = std::system(("sh -c " + Quote(cmd)).c_str());
    r.out = Read(dir / "tty.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << r.out.substr(0, 300);
    const size_t line = r.out.find("\rframe ");
    if (c.last.empty()) {
      EXPECT_EQ(line, std::string::npos) << r.out.substr(line, 200);
      EXPECT_NE(r.out.find("\n120,4,"), std::string::npos) << r.out.substr(0, 300);
      continue;
    }
    ASSERT_NE(line, std::string::npos) << r.out.substr(0, 300);
    EXPECT_NE(r.out.find(" simulated s per s\x1b[K", line), std::string::npos) << r.out.substr(line, 200);
    const size_t last = r.out.rfind("\rframe ");
    EXPECT_EQ(r.out.compare(last + 1, c.last.size(), c.last), 0) << r.out.substr(last, 200);
    // Wiped before the program ends.
    EXPECT_NE(r.out.find("\r\x1b[K", last), std::string::npos);
  }
  EXPECT_TRUE(fs::exists(dir / "out.csv"));
  EXPECT_TRUE(fs::exists(dir / "baked.json"));
  // Into a file: nothing but what the command prints anyway.
  for (const std::string command : {"play long.json --csv out.csv --object Body", "bake long.json --out baked.json"}) {
    const Result r = Simhost(dir, command, CARSIM_PLUGIN_ROOT, "export SIMHOST_PROGRESS_AFTER=0;");
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
  }
}

// ---------------------------------------------------------------- runaway runs

TEST(SimhostInput, BakesOfFramesTheSceneCannotPlayAreRefused) {
  const fs::path dir = CaseFolder("bake_frames");
  struct Case {
    const char* name;
    std::string args;
    std::function<void(json&)> change;
    std::string error;
  };
  const Case cases[] = {
      {"to the last integer", "bake scene.json --out out.json --from 1 --to 2147483647", nullptr,
       "bake: frames 1 to 2147483647 lie outside the scene's frames 0 to 180"},
      {"the simulation's own range", "bake scene.json --out out.json",
       [](json& j) { j["objects"][0]["container"]["1202"]["value"] = {{"num", 1e9}, {"den", 1}}; },
       "bake: scene.json: the simulation ends its run at frame 3e+10 (parameter 1202), outside the scene's frames 0 to 180"},
      {"a frame rate of 2^31 - 1", "bake scene.json --out out.json", [](json& j) { j["fps"] = 2147483647; },
       "fps: expected a frame rate of at most 1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json j = json::parse(Read(CARSIM_SOURCE_DIR "/examples/drive.json"));
    if (c.change) c.change(j);
    Write(dir / "scene.json", j.dump(1));
    const Result r = Simhost(dir, c.args);
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(Listing(dir), (std::set<std::string>{"scene.json"}));
  }
}

// ---------------------------------------------------------------- files

TEST(SimhostOutput, PicturesAndTablesGoWhereTheUserMeansThem) {
  const fs::path dir = CaseFolder("pictures");
  Write(dir / "scene.json", StandingCar().dump(1));
  Write(dir / "mine.png", "mine");
  Write(dir / "old.png", "old");
  fs::create_symlink("mine.png", dir / "link.png");
  fs::create_symlink("nowhere.png", dir / "dangling.png");
  const std::set<std::string> before = Listing(dir);
  struct Case {
    const char* name;
    std::string args, setup;
  };
  const Case refused[] = {
      {"through a link", "render scene.json --frame 1 --out link.png", ""},
      {"through a link to nothing", "render scene.json --frame 1 --out dangling.png", ""},
      {"over the scene", "render scene.json --frame 1 --out scene.json", ""},
      {"a full disk", "render scene.json --frame 1 --out old.png", "trap '' XFSZ; ulimit -f 1;"},
      {"a table over the scene", "play scene.json --to 2 --csv scene.json --object Body", ""},
  };
  const std::string scene = Read(dir / "scene.json");
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    const Result r = Simhost(dir, c.args, CARSIM_PLUGIN_ROOT, c.setup);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(Listing(dir), before);
    EXPECT_EQ(Read(dir / "mine.png"), "mine");
    EXPECT_EQ(Read(dir / "old.png"), "old");
    EXPECT_EQ(Read(dir / "scene.json"), scene);
  }

  // Names of 250 bytes and of 255, the longest a file may have: the
  // temporary beside them needs a shorter one.
  Result r;
  for (const size_t length : {250, 255}) {
    const std::string long_name = std::string(length - 4, 'n') + ".csv";
    r = Simhost(dir, "play scene.json --to 2 --csv " + long_name + " --object Body");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir / long_name));
  }
  // A link to a device is followed: the rows go to the device, the link stays.
  fs::create_symlink("/dev/null", dir / "null.csv");
  r = Simhost(dir, "play scene.json --to 2 --csv null.csv --object Body");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / "null.csv"));
  // Standard output, named as a device, is written in place.
  r = Simhost(dir, "play scene.json --to 2 --csv /dev/stdout --object Body");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out.rfind("frame,time,Body.x,Body.y,Body.z\n0,", 0), 0u) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4);
}

TEST(SimhostScript, ARecordedObjectThatIsGoneLeavesItsFieldsEmpty) {
  const fs::path dir = CaseFolder("gone");
  fs::copy_file(fs::path(CARSIM_SOURCE_DIR) / "examples" / "drive.json", dir / "drive.json");
  Write(dir / "script.txt", "load drive.json\ncsv out.csv Body Car:1020\nframe 1\nset Body 900 Hull\nframe 2\n");
  const Result r = Simhost(dir, "run script.txt");
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::string csv = Read(dir / "out.csv");
  const size_t row2 = csv.rfind("\n2,");
  ASSERT_NE(row2, std::string::npos) << csv;
  EXPECT_NE(csv.find("\n1,0.0333333333,0,"), std::string::npos) << csv;
  EXPECT_EQ(csv.substr(row2), "\n2,0.0666666667,,,,64\n");
}

TEST(SimhostScript, AFailedSettingsSaveKeepsTheOldFile) {
  const fs::path dir = CaseFolder("settings_save");
  fs::copy_file(fs::path(CARSIM_SOURCE_DIR) / "examples" / "drive.json", dir / "drive.json");
  const std::string old = "# my settings\r\n" + std::string(2000, '#') + "\r\n";
  Write(dir / "car.ini", old);
  Write(dir / "script.txt", "load drive.json\nanswer file car.ini\npress Car 1030\n");
  // A file system that takes no more than 512 bytes a file.
  Result r = Simhost(dir, "run script.txt", CARSIM_PLUGIN_ROOT, "trap '' XFSZ; ulimit -f 1;");
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("script.txt:3: press Car 1030: "), std::string::npos) << r.err;
  EXPECT_EQ(Read(dir / "car.ini"), old);
  EXPECT_EQ(Listing(dir), (std::set<std::string>{"drive.json", "car.ini", "script.txt"}));
  // Saved through a link, the file it names takes the settings.
  fs::rename(dir / "car.ini", dir / "real.ini");
  fs::create_symlink("real.ini", dir / "car.ini");
  r = Simhost(dir, "run script.txt");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / "car.ini"));
  EXPECT_NE(Read(dir / "real.ini").find("Wheel Radius{4}="), std::string::npos);
}

TEST(SimhostInput, FilesThatAreNotFilesAndBinaryScriptsAreRefused) {
  const fs::path dir = CaseFolder("not_files");
  fs::copy_file(fs::path(CARSIM_SOURCE_DIR) / "examples" / "drive.json", dir / "drive.json");
  ASSERT_EQ(std::system(("mkfifo " + Quote((dir / "pipe").string())).c_str()), 0);
  fs::create_directory(dir / "folder");
  const std::string big(1 << 20, 'w');
  struct Case {
    const char* name;
    std::string args, script, error;
  };
  const Case cases[] = {
      {"endless device", "play /dev/zero", "", "simhost: cannot read scene file '/dev/zero': it is not a regular file\n"},
      {"named pipe", "save pipe out.json", "", "simhost: cannot read scene file 'pipe': it is not a regular file\n"},
      {"endless script", "run /dev/zero", "", "simhost: cannot read script '/dev/zero': it is not a regular file\n"},
      {"answers in a folder", "--answers folder play drive.json --to 1", "",
       "simhost: cannot read the answers 'folder': it is a folder\n"},
      {"NUL inside a word", "run script.txt", std::string("load drive.json\nframe 1\0" "2\n", 24),
       "simhost: script.txt:2: the line holds a NUL byte\n"},
      {"binary step", "run script.txt", "load drive.json\n\x01\xff\x1b[2J 3\n",
       "simhost: script.txt:2: \\x01\\xFF\\x1B[2J 3: unknown step '\\x01\\xFF\\x1B[2J'"},
      {"a word of 1 MiB", "run script.txt", "load drive.json\nset " + big + " 1020 3\n",
       "simhost: script.txt:2: set " + big.substr(0, 64) + "... (1048576 bytes) 1020 ...: no object named '" +
           big.substr(0, 64) + "... (1048576 bytes)' in the scene\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(dir / "script.txt", c.script + "save never.json\n");
    const Result r = Simhost(dir, c.args);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err.substr(0, c.error.size()), c.error) << r.err.substr(0, 300);
    EXPECT_LT(r.err.size(), 400u);
    EXPECT_FALSE(fs::exists(dir / "never.json"));
  }
}

// ---------------------------------------------------------------- values

TEST(SimhostInput, ValuesTheEditorWouldRefuseAreHeldOrRefused) {
  const fs::path dir = CaseFolder("limits");
  json scene = json::parse(Read(CARSIM_SOURCE_DIR "/examples/drive.json"));
  // Beyond the description's limits in the file: held at them on load, as
  // on a set (time scale 0 to 100, spring rates from 0).
  scene["objects"][0]["container"]["1009"]["value"] = 1e9;
  scene["objects"][0]["children"][0]["container"]["1800"] = {{"type", "real"}, {"value", -5.0}};
  Write(dir / "drive.json", scene.dump(1));
  Write(dir / "set.txt", "load drive.json\nset Simulation 1009 -3\nset Car 1801 -7\ncsv set.csv Simulation:1009 Car:1801\nframe 0\n");
  Result r = Simhost(dir, "play drive.json --to 0 --csv load.csv --param Simulation:1009 --param Car:1800");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Read(dir / "load.csv"), "frame,time,Simulation:1009,Car:1800\n0,0,100,0\n");
  r = Simhost(dir, "run set.txt");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Read(dir / "set.csv"), "frame,time,Simulation:1009,Car:1801\n0,0,0,0\n");

}

// Every way a value comes in passes one gate, and a run that cannot use a
// value says which car and parameter, never an engine code alone: a value of
// the wrong type or a NaN is refused naming its field, a time needs a
// positive denominator, a number beyond the description's limits is held at
// them with a line naming the object, the parameter, the value and the limit
// (keys as the parameter they drive), and at the run's start a car the model
// cannot step is named with the parameter and, where the description gives
// none, the model's own limit.
TEST(SimhostInput, EveryWayAValueComesInPassesOneGate) {
  const fs::path dir = CaseFolder("gate");
  const json drive = json::parse(Read(CARSIM_SOURCE_DIR "/examples/drive.json"));
  Write(dir / "drive.json", drive.dump(1));
  // The car's throttle track, and a key of the parameter given.
  const auto throttle = [](json& j) -> json& {
    for (json& t : j["objects"][0]["children"][0]["tracks"])
      if (t["id"][0][0] == 9902) return t;
    return j;
  };
  const auto key = [](double v) {
    return json{{"time", {{"num", 0}, {"den", 1}}}, {"value", v}, {"data", {{"type", "real"}, {"value", v}}}};
  };
  // A track of the parameter at 0 up to frame 14 and v from frame 15.
  const auto step = [](long id, double v) {
    const auto at = [](double frame, double value) {
      return json{{"time", {{"num", frame}, {"den", 30}}}, {"value", value}, {"data", {{"type", "real"}, {"value", value}}}};
    };
    return json{{"id", {{id, 0, 0}}}, {"keys", {at(14, 0.0), at(15, v)}}};
  };
  const auto ini = [](const std::string& line) { return "# one line\r\n{SECT128}\r\n" + line + "\r\nEOF\r\n"; };
  const std::string start = "frame 1: The simulation cannot start: the car 'Car' has ";
  const std::string model = ", which the vehicle model cannot step: ";
  struct Case {
    const char* name;
    std::function<void(json&)> scene;  // played with --to 30 when set
    std::string steps;                 // else a script after loading drive.json, then play 0 30
    std::string ini;                   // settings.ini for the script
    int rc;
    std::string message;
  };
  const Case cases[] = {
      {"throttle keys all text",
       [&](json& j) {
         for (json& k : throttle(j)["keys"]) k["data"] = {{"type", "string"}, {"value", "full"}};
       },
       "", "", 1, "objects[0].children[0].tracks[2].keys[0].data: parameter 9902 (Direct Throttle) takes a real, not a string"},
      {"a spring below its least value",
       [](json& j) { j["objects"][0]["children"][0]["container"]["1800"]["value"] = -25000.0; }, "", "", 0,
       "scene.json: objects[0].children[0].container[\"1800\"]: 'Car': parameter 1800 (Spring Front [N/m]) -25000 is "
       "held at its least value 0\n"},
      {"time scale NaN", [](json& j) { j["objects"][0]["container"]["1009"]["value"] = "nan"; }, "", "", 1,
       "objects[0].container[\"1009\"]: parameter 1009 (Time Scale) takes a number, not NaN"},
      {"time scale infinite", [](json& j) { j["objects"][0]["container"]["1009"]["value"] = "inf"; }, "", "", 1,
       "objects[0].container[\"1009\"]: parameter 1009 (Time Scale) takes a finite number, not inf"},
      {"throttle key NaN", [&](json& j) { throttle(j)["keys"][1]["data"]["value"] = "nan"; }, "", "", 1,
       "objects[0].children[0].tracks[2].keys[1].data: parameter 9902 (Direct Throttle) takes a number, not NaN"},
      {"throttle key without data NaN",
       [&](json& j) {
         throttle(j)["keys"][1].erase("data");
         throttle(j)["keys"][1]["value"] = "nan";
       },
       "", "", 1, "tracks[2].keys[1].value: parameter 9902 (Direct Throttle) takes a number, not NaN"},
      {"throttle key above full", [&](json& j) { throttle(j)["keys"][1]["data"]["value"] = 3.0; }, "", "", 0,
       "tracks[2].keys[1].data: 'Car': parameter 9902 (Direct Throttle) 3 is held at its greatest value 1\n"},
      {"wheel diameter key below its least value",
       [&](json& j) {
         j["objects"][0]["children"][0]["tracks"].push_back({{"id", {{1020, 0, 0}}}, {"keys", {key(-50.0)}}});
       },
       "", "", 1,
       "tracks[3].keys[0].data: 'Car': parameter 1020 (Wheel Diameter Front) -50 is held at its least value 0\n"},
      {"wheel diameter key: the run", [&](json& j) {
         j["objects"][0]["children"][0]["tracks"].push_back({{"id", {{1020, 0, 0}}}, {"keys", {key(-50.0)}}});
       },
       "", "", 1, start + "Wheel Diameter Front 0 (parameter 1020)" + model + "a wheel needs a size above 0.\n"},
      {"a time of denominator 0", [](json& j) { j["max_time"]["den"] = 0; }, "", "", 1,
       "max_time: expected a time with a positive denominator, not {180, 0}"},
      {"a start of negative denominator", [](json& j) { j["objects"][0]["container"]["1008"]["value"] = {{"num", 1}, {"den", -30}}; },
       "", "", 1,
       "objects[0].container[\"1008\"]: parameter 1008 (Start Time) takes a time with a positive denominator, not {1, -30}"},
      {"a torque curve without knots",
       [](json& j) { j["objects"][0]["children"][0]["container"]["1600"]["value"]["knots"] = json::array(); }, "", "",
       1, start + "Torque Curve (parameter 1600)" + model + "a curve without knots gives the engine no torque.\n"},
      {"no body", nullptr, "set Car 5600 none\n", "", 1, start + "no body object (parameter 5600).\n"},
      {"a wheel of no size", nullptr, "set Car 1020 0\n", "", 1,
       start + "Wheel Diameter Front 0 (parameter 1020)" + model + "a wheel needs a size above 0.\n"},
      {"a tyre wider than its wheel", nullptr, "set Car 1022 65\n", "", 1,
       start + "Wheel Width Front 65 (parameter 1022)" + model + "a tyre is at most as wide as its wheel's diameter 64.\n"},
      {"a steering lock beyond the model's", nullptr, "set Car 1820 1.5\n", "", 1,
       start + "Steering Lock 1.5 (parameter 1820)" + model +
           "the model steps a steering lock below 1.28327089161991 for this car's axles, where the inner wheel would turn across.\n"},
      {"a body mass beyond the model's", nullptr, "set Car 1100 1e300\n", "", 1,
       start + "Body Mass [kg] 1e+300 (parameter 1100)" + model + "it takes values from 0.1 to 1e+06.\n"},
      {"a wheel mass beyond the model's", nullptr, "set Car 1102 2e6\n", "", 1,
       start + "Front Wheel Mass [kg] 2e+06 (parameter 1102)" + model + "it takes values from 0.1 to 1e+06.\n"},
      {"no forward gear", nullptr, "set Car 1690 0\n", "", 1,
       start + "Forward Gears 0 (parameter 1690)" + model + "the gearbox needs 1 to 19 forward gears.\n"},
      {"no front tyre stiffness", nullptr, "set Car 1150 0\n", "", 1,
       start + "Cornering Stiffness Front [N/rad] 0 (parameter 1150)" + model + "the front tyres need a stiffness above 0.\n"},
      {"two cars driving one body", nullptr,
       "set Car 900 First\nset Body 900 OldBody\npress Simulation 1020\nset Car 5600 OldBody\n", "", 1,
       "frame 1: The simulation cannot start: the car 'First' has 'OldBody' as its body (parameter 5600), which the "
       "car 'Car' drives already.\n"},
      {"the car as its own body", nullptr, "set Car 5600 Car\n", "", 1, start + "'Car' as its body (parameter 5600).\n"},
      {"the simulation as the body", nullptr, "set Car 5600 Simulation\n", "", 1,
       start + "Simulation as its body (parameter 5600).\n"},
      {"a spring beyond the model's", nullptr, "set Car 1800 1e12\n", "", 1,
       start + "Spring Front [N/m] 1e+12 (parameter 1800)" + model + "it takes values from 0 to 1e+08.\n"},
      // Values inside the model's ranges that together still blow up: the car
      // and the frame are named, never an engine code.
      // A wheel as light as its description allows, held by a stiff damper
      // and the brakes, is stepped finely enough to run.
      {"a light wheel under a stiff damper", nullptr, "set Car 1802 5e4\nset Car 1102 0.5\n", "", 0, ""},
      {"a state that blows up while playing", nullptr, "play 0 10\nset Car 2600 0 1e9 0\nset Car 2601 0 0 1e7\n", "",
       1,
       "frame 12: The simulation stopped: the vehicle engine failed on the car 'Car' at frame 12: its motion is no "
       "longer a finite number; a value may be too stiff or too large for the simulation's steps per second.\n"},
      {"a force beyond the model's while playing", nullptr, "play 0 10\nset Car 2600 0 1e300 0\n", "", 1,
       "frame 11: The simulation stopped at frame 11: the car 'Car' has External Force (0, 1e+300, 0) (parameter "
       "2600), which the vehicle model cannot step: it takes values from -1e+09 to 1e+09.\n"},
      // A key takes an input every frame reads out of the model's range:
      // the run stops at that frame, the parameter named.
      {"a ground height key beyond the model's",
       [&](json& j) { j["objects"][0]["children"][0]["tracks"].push_back(step(1942, 1e8)); }, "", "", 1,
       "frame 15: The simulation stopped at frame 15: the car 'Car' has Default Ground Height 1e+08 (parameter 1942)" +
           model + "it takes values from -1e+07 to 1e+07.\n"},
      {"an autopilot key beyond the model's",
       [&](json& j) { j["objects"][0]["children"][0]["tracks"].push_back(step(1907, -2e7)); }, "", "", 1,
       "frame 15: The simulation stopped at frame 15: the car 'Car' has Lateral Offset -2e+07 (parameter 1907)" + model +
           "it takes values from -1e+07 to 1e+07.\n"},
      // A wheel beyond the fourth, which no description shows, is named by
      // its own number.
      {"a fifth wheel's rest beyond the model's",
       [](json& j) {
         j["objects"][0]["children"][0]["container"]["6606"] = {{"type", "vector"}, {"value", {0.0, 0.0, 1e8}}};
       },
       "", "", 1,
       start + "Wheel Rest Position 5 (0, 0, 1e+08) (parameter 6606)" + model + "it takes values from -1e+07 to 1e+07.\n"},
      // An axis whose length overflows would be saved as an infinite scale.
      {"a body axis of 1e308",
       [](json& j) { j["objects"][0]["children"][0]["children"][0]["matrix"]["v1"] = {1e308, 0.0, 0.0}; }, "", "", 1,
       "objects[0].children[0].children[0].matrix: expected a matrix whose axes have finite lengths"},
      // An axle's word of a group the model has no values for.
      {"the rear axle's word out of its groups",
       [](json& j) { j["objects"][0]["children"][0]["container"]["6623"] = {{"type", "long"}, {"value", 6}}; }, "", "",
       1, start + "Axle Type 2 6 (parameter 6623)" + model +
              "an axle takes 0 (the front group) or 1 (the rear group), 256 added where it does not steer.\n"},
      // The Car holds its crumple lengths within its body (450 long, 180
      // wide) whichever way they come in, as it does a set, with a line.
      {"a crumple length from the scene beyond the body",
       [](json& j) { j["objects"][0]["children"][0]["container"]["1865"] = {{"type", "real"}, {"value", 1e6}}; }, "",
       "", 0, "'Car': parameter 1865 (Crumple Length Front) 1e+06 is held at 215, within the body\n"},
      {"a crumple length key beyond the body",
       [&](json& j) { j["objects"][0]["children"][0]["tracks"].push_back({{"id", {{1869, 0, 0}}}, {"keys", {key(1e6)}}}); },
       "", "", 0, "'Car': parameter 1869 (Crumple Length Side) 1e+06 is held at 80, within the body\n"},
      {"a set below the least value", nullptr, "set Car 1800 -25000\n", "", 0,
       "'Car': parameter 1800 (Spring Front [N/m]) -25000 is held at its least value 0\n"},
      {"a settings line below the least value", nullptr, "set Car 1036 false\nset Car 1042 true\nanswer file settings.ini\npress Car 1035\n",
       ini("Spring Const. F [N/m]{1800}=-5"), 0,
       "Car settings, line 3 \"Spring Const. F [N/m]{1800}=-5\": 'Car': parameter 1800 (Spring Front [N/m]) -5 is held "
       "at its least value 0.\n"},
      {"a settings line with terminal codes", nullptr,
       "set Car 1036 false\nset Car 1042 true\nanswer file settings.ini\npress Car 1035\n",
       ini("Spring Const. F [N/m]{1800}=\x1b]0;owned\x07\x1b[2J"), 0,
       "Car settings, line 3 \"Spring Const. F [N/m]{1800}=\\x1B]0;owned\\x07\\x1B[2J\": the value "
       "\"\\x1B]0;owned\\x07\\x1B[2J\" is not usable; the car 'Car' keeps its own value.\n"},
      // A number is read as the plug-in reads it, whatever its spelling:
      // 1e4 is the whole number 10000, 1.5e0 no whole number at all.
      {"an integer in an exponent's spelling", nullptr, "set Car 1510 1e4\nset Car 1510 1.5e0\n", "", 1,
       "set Car 1510 ...: parameter 1510 (Max. Engine Speed [rpm]) takes a whole number, not 1.5\n"},
      {"a bool of 2 from a set", nullptr, "set Car 1762 2\n", "", 1,
       "parameter 1762 (Anti-Lock Brakes) takes a bool (0 or 1), not 2\n"},
      {"a bool of 2 from a settings file", nullptr,
       "set Car 1036 false\nset Car 1040 true\nanswer file settings.ini\npress Car 1035\n",
       "# one line\r\n{SECT32}\r\nAntilock Braking System{1762}=2\r\nEOF\r\n", 0,
       "Car settings, line 3 \"Antilock Braking System{1762}=2\": parameter 1762 (Anti-Lock Brakes) takes a bool (0 or "
       "1), not 2; the car 'Car' keeps its own value.\n"},
      // A denormal is a number like any other: held at the least value.
      {"a denormal from a settings file", nullptr,
       "set Car 1036 false\nset Car 1042 true\nanswer file settings.ini\npress Car 1035\n",
       ini("Spring Const. F [N/m]{1800}=-5e-324"), 0,
       "'Car': parameter 1800 (Spring Front [N/m]) -4.94066e-324 is held at its least value 0.\n"},
      // A scale is an axis's length: never infinite, or the scene would be
      // saved so again.
      {"an infinite scale", [](json& j) { j["objects"][0]["children"][0]["children"][0]["scale"][1] = "inf"; }, "", "",
       1, "objects[0].children[0].children[0].scale: expected a finite number, not (1, inf, 1)"},
      // A time in a message reads back as the time it is.
      {"a time range beyond the frames",
       [](json& j) { j["max_time"] = {{"num", 123456789012.5}, {"den", 1}}; }, "", "", 1,
       "the scene's time range (0 s to 123456789012.5 s at 30 fps) lies beyond the frames that can be played"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r;
    if (c.scene) {
      json scene = drive;
      c.scene(scene);
      Write(dir / "scene.json", scene.dump(1));
      r = Simhost(dir, "play scene.json --to 30 --csv out.csv --object Body");
    } else {
      Write(dir / "settings.ini", c.ini);
      // The last play goes on from where the steps left the scene.
      Write(dir / "script.txt", "load drive.json\n" + c.steps + (c.steps.find("play") == 0 ? "play 11 30\n" : "play 0 30\n"));
      r = Simhost(dir, "run script.txt");
    }
    EXPECT_EQ(r.rc, c.rc) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("engine failed ("), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "a terminal code reached the terminal";
  }
}

// ---------------------------------------------------------------- direct inputs

// A script takes the car's pedals directly while the run plays: full
// throttle from frame 11 speeds the standing car up, full brake from frame
// 61 stops it, neither faster than its tyres' grip allows (about 1 g), and
// a pedal pushed past its travel is held there with a line.
TEST(SimhostRun, AScriptSetsTheDirectInputsWhileARunPlays) {
  const fs::path dir = CaseFolder("direct_inputs");
  Write(dir / "scene.json", StandingCar().dump(1));
  Write(dir / "script.txt",
        "load scene.json\ncsv out.csv Car:2501 Car:2504 Car:2505\nplay 0 10\n"
        "set Car 9900 6\nset Car 9902 1\nplay 11 60\n"
        "set Car 9902 0\nset Car 9903 3\nplay 61 150\n");
  const Result r = Simhost(dir, "run script.txt");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.err.find("'Car': parameter 9903 (Direct Brake) 3 is held at its greatest value 1\n"), std::string::npos)
      << r.err;
  std::vector<csvcheck::Row> rows;
  ASSERT_TRUE(csvcheck::ReadCsv((dir / "out.csv").c_str(), rows));
  ASSERT_EQ(rows.size(), 151u);
  const auto speed = [&](int f) { return rows[f]["Car:2501"]; };
  const double frame = 1.0 / 30.0, g = 9.81;
  EXPECT_EQ(speed(10), 0.0);
  for (int f = 12; f <= 60; ++f) {
    EXPECT_EQ(rows[f]["Car:2504"], 1.0) << f;
    EXPECT_GT(speed(f), speed(f - 1)) << f;
    EXPECT_LT(speed(f) - speed(f - 1), 1.2 * g * frame) << f;
  }
  int stopped = 0;
  for (int f = 62; f <= 150 && !stopped; ++f) {
    EXPECT_EQ(rows[f]["Car:2505"], 1.0) << f;
    EXPECT_LT(speed(f), speed(f - 1)) << f;
    EXPECT_LT(speed(f - 1) - speed(f), 1.2 * g * frame) << f;
    if (speed(f) == 0.0) stopped = f;
  }
  ASSERT_GT(stopped, 0) << "full brake stops the car";
  // A braking car loses its speed at no less than a third of its grip.
  EXPECT_LT((stopped - 61) * frame, speed(61) / (0.3 * g));
}

// A command marker whose pedal curve is switched on but has no knots would
// leave the car standing without a word: the run's start names the car,
// the marker and the curve.
TEST(SimhostRun, AMarkersCurveWithoutKnotsStopsTheStart) {
  const fs::path dir = CaseFolder("marker_curve");
  json scene = json::parse(Read(CARSIM_SOURCE_DIR "/examples/markers.json"));
  scene["objects"][0]["children"][1]["children"][1]["tags"][0]["container"]["1030"]["value"]["knots"] = json::array();
  Write(dir / "scene.json", scene.dump(1));
  const Result r = Simhost(dir, "play scene.json --to 5 --csv out.csv --object Body");
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("frame 1: The simulation cannot start: the car 'Car' meets the command marker 'Brake and turn', "
                       "whose Pedal Curve (%) (parameter 1030) has no knots"),
            std::string::npos)
      << r.err;
}

// ---------------------------------------------------------------- engine failures

TEST(SimhostRun, AnEngineFailureFailsPlay) {
  const fs::path dir = CaseFolder("engine_failure");
  // A car without a body cannot be simulated: the run's start fails.
  json scene = StandingCar();
  scene["objects"][0]["children"][0]["container"]["5600"]["value"] = nullptr;
  Write(dir / "scene.json", scene.dump(1));
  const Result r = Simhost(dir, "play scene.json --csv out.csv --param Sim:5002");
  EXPECT_EQ(r.rc, 1);
  // The box as the host shows it, then the failure with its frame.
  EXPECT_NE(r.err.find("[message] "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("simhost: play: scene.json: frame 1: "), std::string::npos) << r.err;
  // The rows up to the failing frame are kept.
  std::vector<csvcheck::Row> rows;
  ASSERT_TRUE(csvcheck::ReadCsv((dir / "out.csv").c_str(), rows));
  EXPECT_EQ(rows.back()["frame"], 1.0);
  EXPECT_EQ(rows.back()["Sim:5002"], 4096.0);  // 0x1000: stopped on an error
}

TEST(SimhostRun, AnEngineFailureFailsTheDemo) {
  const fs::path dir = CaseFolder("demo_failure");
  const fs::path plugins = dir / "plugins";
  fs::create_directories(plugins);
  fs::copy(fs::path(CARSIM_PLUGIN_ROOT) / "vanto", plugins / "vanto", fs::copy_options::recursive);
  // Every new car takes the plug-in's default settings: here a mass the
  // model cannot step.
  Write(plugins / "vanto" / "vanto.ini", "# defaults\r\n{SECT8}\r\nBody [kg]{1100}=1e300\r\nEOF\r\n");
  const Result r = Simhost(dir, "demo --out out --seconds 1", plugins.string());
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("simhost: demo: frame 1: The simulation cannot start: "), std::string::npos) << r.err;
  // The rows up to the failing frame, and the scene, are written.
  std::vector<csvcheck::Row> rows;
  ASSERT_TRUE(csvcheck::ReadCsv((dir / "out" / "demo_path.csv").c_str(), rows));
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_TRUE(fs::exists(dir / "out" / "demo_scene.json"));
  EXPECT_NE(r.out.find("demo: 0.03 s,"), std::string::npos) << r.out;
}

// The crash example drives its car square into the middle of a wall: car and
// wall are symmetric about its path, so at any step rate it must stop facing
// the wall where it hit it. A press-in that spread past one end of the hit
// only turned it by up to 16 degrees (38 cm sideways) at 600 steps/s and by
// 1.5 to 5 degrees at most other rates.
TEST(SimhostRun, AHeadOnCrashKeepsItsHeadingAtEveryStepRate) {
  const fs::path dir = CaseFolder("head_on");
  for (const int rate : {300, 500, 600, 700, 900, 1200, 2000}) {
    SCOPED_TRACE(testing::Message() << rate << " steps/s");
    json scene = json::parse(Read(CARSIM_SOURCE_DIR "/examples/crash.json"));
    scene["objects"][0]["container"]["1000"]["value"] = rate;  // the Sim's steps per second
    Write(dir / "crash.json", scene.dump(1));
    const Result r = Simhost(dir, "play crash.json --csv out.csv --matrix Body --param Car:2501");
    ASSERT_EQ(r.rc, 0) << r.err;
    std::vector<csvcheck::Row> rows;
    ASSERT_TRUE(csvcheck::ReadCsv((dir / "out.csv").c_str(), rows));
    csvcheck::Row& end = rows.back();
    double fastest = 0.0;
    for (csvcheck::Row& row : rows) fastest = std::max(fastest, row["Car:2501"]);
    EXPECT_GT(fastest, 12.0) << "it hit the wall at speed";
    EXPECT_EQ(end["Car:2501"], 0.0) << "and stands";
    EXPECT_NEAR(std::atan2(end["Body.v3.x"], end["Body.v3.z"]) * 180.0 / std::numbers::pi, 0.0, 1.0);
    EXPECT_NEAR(end["Body.off.x"], 0.0, 2.0);
  }
}

// ---------------------------------------------------------------- plug-in resources

TEST(SimhostInput, BrokenPluginResourcesNameModuleAndFile) {
  struct Case {
    const char* name;
    std::string file;  // under the copied vanto folder
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"empty string table", "res/strings_us/c4d_strings.str", "",
       "module vanto: its string table %/vanto/res/strings_us/c4d_strings.str holds no strings"},
      {"broken description", "res/description/Osim.json", "{\"entries\": [",
       "module vanto: description resource %/vanto/res/description/Osim.json: not valid JSON"},
      {"integer limit beyond range", "res/description/Osim.json",
       R"({"entries": [{"id": 1000, "type": "long", "max": 1e300}]})",
       "module vanto: description resource %/vanto/res/description/Osim.json: entry 1000: \"max\" is beyond the integer range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = CaseFolder("resources");
    const fs::path plugins = dir / "plugins";
    fs::create_directories(plugins);
    fs::copy(fs::path(CARSIM_PLUGIN_ROOT) / "vanto", plugins / "vanto", fs::copy_options::recursive);
    Write(plugins / "vanto" / c.file, c.text);
    Write(dir / "scene.json", StandingCar().dump(1));
    const Result r = Simhost(dir, "play scene.json", plugins.string());
    EXPECT_EQ(r.rc, 1);
    std::string expected = c.error;
    expected.replace(expected.find('%'), 1, fs::absolute(plugins).lexically_normal().string());
    EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
  }
}

// ---------------------------------------------------------------- icons

// Every registration's icon lies in its plug-in folder's res/ as a TIFF
// picture; the listing reports one that is missing and fails.
TEST(SimhostInput, PluginsReportsARegisteredIconThatIsMissing) {
  const fs::path dir = CaseFolder("icons");
  Result r = Simhost(dir, "plugins");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.err, "");
  for (const char* icon : {"vanto/res/vanto.tif", "vanto/res/car.tif", "vanto/res/vantoRoute.tif",
                           "vanto/res/vantoCommands.tif", "vanto/res/vantoGround.tif", "vanto/res/help.tif",
                           "rotelix/res/rotelix.tif", "kolvaris/res/kolvaris.tif"}) {
    const std::string bytes = Read(fs::path(CARSIM_PLUGIN_ROOT) / icon);
    EXPECT_EQ(bytes.substr(0, 4), std::string("II*\0", 4)) << icon;
  }

  const fs::path plugins = dir / "plugins";
  fs::copy(CARSIM_PLUGIN_ROOT, plugins, fs::copy_options::recursive);
  fs::remove(plugins / "rotelix" / "res" / "rotelix.tif");
  fs::remove(plugins / "vanto" / "res" / "help.tif");
  r = Simhost(dir, "plugins", plugins.string());
  EXPECT_EQ(r.rc, 1);
  const std::string folder = fs::absolute(plugins).lexically_normal().string();
  EXPECT_EQ(r.err, "simhost: module rotelix: tag 1026470 names the icon " + folder +
                       "/rotelix/res/rotelix.tif, which is missing\n"
                       "simhost: module vanto: command 1034669 names the icon " + folder +
                       "/vanto/res/help.tif, which is missing\n");
  // The listing itself is whole.
  EXPECT_NE(r.out.find("1026470  Rotelix"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("1034669  Vanto Help"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------- scripted sessions

// Copies an example script and the scenes it loads into a fresh folder and
// runs it there.
Result RunExample(const std::string& script, const fs::path& dir) {
  fs::copy_file(fs::path(CARSIM_SOURCE_DIR) / "examples" / script, dir / script);
  fs::copy_file(fs::path(CARSIM_SOURCE_DIR) / "examples" / "drive.json", dir / "drive.json");
  return Simhost(dir, "run " + script);
}

TEST(SimhostScript, SavesACarsSettingsAndLoadsThemIntoANewCar) {
  const fs::path dir = CaseFolder("script_settings");
  const Result r = RunExample("save_car_settings.txt", dir);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // A front wheel diameter of 80 cm is a radius of 0.4 m in the file, for
  // the rear wheel too (front and rear are linked).
  EXPECT_NE(Read(dir / "car_settings.ini").find("Wheel Radius{4}=0.4000,0.4000"), std::string::npos);
  std::vector<csvcheck::Row> rows;
  ASSERT_TRUE(csvcheck::ReadCsv((dir / "car_settings.csv").c_str(), rows));
  ASSERT_EQ(rows.size(), 1u);
  // The new car started at the default 64 cm and took the file's 80 cm.
  for (const char* column : {"Source:1020", "Car:1020", "Source:1021", "Car:1021"})
    EXPECT_EQ(rows[0][column], 80.0) << column;
  // The saved scene holds both cars under the simulation.
  const json saved = json::parse(Read(dir / "two_cars.json"));
  std::vector<std::string> names;
  for (const json& child : saved["objects"][0]["children"]) names.push_back(child["name"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"Car", "Source"}));  // a new car goes first
}

TEST(SimhostScript, ScrubbingBackToTheStartResetsTheCar) {
  const fs::path dir = CaseFolder("script_scrub");
  const Result r = RunExample("scrub_back.txt", dir);
  ASSERT_EQ(r.rc, 0) << r.err;
  std::vector<csvcheck::Row> rows;
  ASSERT_TRUE(csvcheck::ReadCsv((dir / "scrub_back.csv").c_str(), rows));
  ASSERT_EQ(rows.size(), 103u);  // frames 0 to 100, then 50 and 0
  csvcheck::Row &start = rows[0], &at100 = rows[100], &at50 = rows[101], &again = rows[102];
  EXPECT_EQ(at100["frame"], 100.0);
  EXPECT_EQ(at50["frame"], 50.0);
  EXPECT_EQ(again["frame"], 0.0);
  // Driven for 100 frames the car has gone well over 20 m.
  EXPECT_GT(at100["Body.z"] - start["Body.z"], 2000.0);
  // The simulation never steps backwards: at 50 the car stays where it was.
  for (const char* axis : {"Body.x", "Body.y", "Body.z"}) EXPECT_EQ(at50[axis], at100[axis]) << axis;
  // Back before the start the car stands where it started.
  for (const char* axis : {"Body.x", "Body.y", "Body.z"}) EXPECT_EQ(again[axis], start[axis]) << axis;
  // And reads as standing: the speed output is that of the reset car, not of
  // the run it left.
  EXPECT_GT(at100["Car:2500"], 50.0);
  EXPECT_EQ(again["Car:2500"], 0.0);

  // The same session with every output of the car in the table: back at
  // frame 0 each reads as it did before the run, the speed in m/s as well.
  std::string script = "load drive.json\ncsv outputs.csv";
  for (int id = 2500; id <= 2537; ++id) script += " Car:" + std::to_string(id);
  script += "\nplay 0 100\nframe 0\n";
  Write(dir / "outputs.txt", script);
  const Result all = Simhost(dir, "run outputs.txt");
  ASSERT_EQ(all.rc, 0) << all.err;
  rows.clear();
  ASSERT_TRUE(csvcheck::ReadCsv((dir / "outputs.csv").c_str(), rows));
  ASSERT_EQ(rows.size(), 102u);  // frames 0 to 100, then 0
  EXPECT_GT(rows[100]["Car:2501"], 15.0);
  int moved = 0;
  for (int id = 2500; id <= 2537; ++id) {
    const std::string column = "Car:" + std::to_string(id);
    if (rows[100][column] != rows[0][column]) ++moved;
    EXPECT_EQ(rows[101][column], rows[0][column]) << column;
  }
  EXPECT_GT(moved, 25) << "the run moved most outputs away from their start";
}

TEST(SimhostScript, AFailingStepStopsTheScriptWithItsLine) {
  const fs::path dir = CaseFolder("script_errors");
  fs::copy_file(fs::path(CARSIM_SOURCE_DIR) / "examples" / "drive.json", dir / "drive.json");
  struct Case {
    const char* name;
    std::string script;
    std::string error;
  };
  const Case cases[] = {
      {"no scene", "frame 1\n", "script.txt:1: frame 1: no scene loaded (start with 'load SCENE')"},
      {"unknown step", "load drive.json\n\n# a comment\nfly away\n", "script.txt:4: fly away: unknown step 'fly'"},
      {"missing scene", "load nothing.json\n", "script.txt:1: load nothing.json: cannot read scene file '"},
      {"unknown object", "load drive.json\npress Truck 1030\n", "script.txt:2: press Truck 1030: no object named 'Truck'"},
      {"not a button", "load drive.json\npress Car 1020\n", "script.txt:2: press Car 1020: 'Car' has no button 1020"},
      {"button as parameter", "load drive.json\nset Car 1030 1\n", "parameter 1030 of 'Car' is a button: press it"},
      {"wrong value", "load drive.json\nset Car 1020 big\n", "script.txt:2: set Car 1020 ...: 'big' is not a number"},
      {"vector needs three", "load drive.json\nset Car 903 1 2\n", "a vector takes three numbers"},
      {"unanswered selector", "load drive.json\npress Car 1030\n", "script.txt:2: press Car 1030: a file selector came up with no answer"},
      {"frame outside", "load drive.json\nframe 500\n", "frame 500 lies outside the scene's frames 0 to 180"},
      {"open quote", "load \"drive.json\n", "script.txt:1: a quote is not closed"},
      {"answer never used", "load drive.json\nanswer file x.ini\nframe 1\n",
       "script.txt:4: end of script: 1 answer was never asked for"},
      {"failed load settings", "load drive.json\nset Car 1036 true\nanswer file missing.ini\npress Car 1035\n",
       "script.txt:4: press Car 1035: "},
      {"engine failure", "load drive.json\nset Car 5600 none\nplay 0 5\n", "script.txt:3: play 0 5: frame 1: "},
      {"no such tag", "load drive.json\npress Car/Rotelix 1505\n", "press Car/Rotelix 1505: 'Car' has no tag 'Rotelix'"},
      {"tag number beyond", "load drive.json\nset Car/Kolvaris[2] 1950 1\n", "'Car' has only 1 tag 'Kolvaris'"},
      {"tag number zero", "load drive.json\nset Car/Kolvaris[0] 1950 1\n", "a tag's number in [ ] counts from 1"},
      {"object place on a tag", "load drive.json\nset Car/Kolvaris 903 1 2 3\n", "'Car/Kolvaris' has no parameter 903"},
      {"tag refuses its object", "load drive.json\ntag Body Rotelix\n", "tag Body Rotelix: the tag 'Rotelix' does not go on 'Body'"},
      {"unknown tag type", "load drive.json\ntag Car Wheels\n", "no tag type 'Wheels' is registered"},
      {"tag on a tag", "load drive.json\ntag Car/Kolvaris Rotelix\n", "'Car/Kolvaris' is a tag: tags go on objects"},
      {"unknown command", "load drive.json\ncommand Fly\n", "script.txt:2: command Fly: no command 'Fly' is registered"},
      {"delete nothing", "load drive.json\ndelete Truck\n", "script.txt:2: delete Truck: no object named 'Truck'"},
      {"deleted before", "load drive.json\ndelete Car\npress Car 1030\n", "script.txt:3: press Car 1030: no object named 'Car'"},
      {"select nothing", "load drive.json\nselect Car/Route\n", "'Car' has no tag 'Route'"},
      {"tag selected with objects", "load drive.json\nselect Body Car/Kolvaris\n",
       "select Body Car/Kolvaris: 'Car/Kolvaris' is a tag: only objects are selected together"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(dir / "script.txt", c.script + "save never.json\n");
    const Result r = Simhost(dir, "run script.txt");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    // Nothing after the failing step runs (unused answers show at the end).
    EXPECT_EQ(fs::exists(dir / "never.json"), c.error.find("end of script") != std::string::npos);
    fs::remove(dir / "never.json");
  }
}

// A script reaches the tags: set sends a tag the messages the attribute
// manager sends (the Rotelix tag keeps exactly one tensioner), and a table
// reads a tag's parameters.
TEST(SimhostScript, SetsAndReadsATagsParameters) {
  const fs::path dir = CaseFolder("script_tags");
  fs::copy_file(fs::path(CARSIM_SOURCE_DIR) / "examples" / "drive.json", dir / "drive.json");
  Write(dir / "script.txt",
        "load drive.json\n"
        "tag Car Rotelix\n"
        "set Car/Rotelix 1090 true\n"  // Track Rig On: the pairs' settings are greyed without it
        "csv tags.csv Car/Rotelix:1504 Car/Rotelix:1514 Car/Rotelix:2000 Car/Kolvaris:1950\n"
        "frame 0\n"
        "set Car/Rotelix 1514 true\n"   // the rear pair is the tensioner: the front one no more
        "frame 0\n"
        "set Car/Rotelix 1504 true\n"
        "press Car/Rotelix 1050\n"      // an extra axle, made by the car on the tag's request
        "set Car/Kolvaris[1] 1950 0.5\n"
        "frame 0\n");
  const Result r = Simhost(dir, "run script.txt");
  ASSERT_EQ(r.rc, 0) << r.err;
  std::vector<csvcheck::Row> rows;
  ASSERT_TRUE(csvcheck::ReadCsv((dir / "tags.csv").c_str(), rows));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["Car/Rotelix:1504"], 1.0);  // a new tag: the front pair
  EXPECT_EQ(rows[0]["Car/Rotelix:1514"], 0.0);
  EXPECT_EQ(rows[1]["Car/Rotelix:1504"], 0.0);
  EXPECT_EQ(rows[1]["Car/Rotelix:1514"], 1.0);
  EXPECT_EQ(rows[2]["Car/Rotelix:1504"], 1.0);
  EXPECT_EQ(rows[2]["Car/Rotelix:1514"], 0.0);
  EXPECT_EQ(rows[2]["Car/Rotelix:2000"], 1.0);
  EXPECT_EQ(rows[0]["Car/Kolvaris:1950"], 0.01);
  EXPECT_EQ(rows[2]["Car/Kolvaris:1950"], 0.5);
}

// Every parameter and button the attribute manager shows for the plug-ins'
// objects and tags is in a script's reach: the entries of their description
// files and those they add as they are used (gears, route speeds, extra
// axles, roller pairs). A script sets each parameter to a value of its type
// and presses each button, in the order they are listed; none may be
// refused. An entry the editor greys where the script comes to it gets the
// steps that make it editable first; the outputs, greyed always, are read
// in a table instead; an entry greyed in every state a script reaches is
// refused as greyed. (The fitting button needs a model selected: the Car's
// sessions test it.)
TEST(SimhostScript, ReachesEveryParameterAndButtonOfThePlugins) {
  struct Node {
    const char* scene;
    const char* setup;        // steps that make the node
    std::string address;      // the node as a script names it
    const char* description;  // under the source tree
    std::string more;         // steps for the entries the node adds as it is used
    std::map<int, std::string> before = {};  // steps that make an entry editable
    int outputs = 0;                         // the first of the outputs, to the end
    std::set<int> greyed = {};               // entries greyed wherever a script comes
  };
  const std::string route = "\"S-bend/Vanto Route\"";
  const Node nodes[] = {
      {"drive.json", "", "Car", "vanto/res/description/Ocar.json",
       "set Car 1700 3.5\nset Car 1701 3\nset Car 1705 0.9\n",  // reverse, first and fifth gear
       {{1856, "set Car 1855 none\n"},                          // a built outline is linked
        {1891, "set Car 1890 2\n"}, {1894, "set Car 1893 2\n"}, {1897, "set Car 1896 2\n"},  // crash reactions
        {1942, "set Car 1940 none\n"},                          // the default ground: no ground group
        {2102, "set Car 2100 none\n"}, {2103, "set Car 2100 none\n"},  // a deformer is built when none is linked
        {2116, "set Car 2115 none\n"}},
       2500, {1905}},  // nothing learned to clear
      {"drive.json", "", "Simulation", "vanto/res/description/Osim.json", ""},
      {"markers.json", "", "\"Go/Vanto Commands\"", "vanto/res/description/TvantoCommandsexp.json", ""},
      {"ground.json", "", "\"Ramp/Vanto Ground\"", "vanto/res/description/TvantoGroundexp.json", ""},
      {"route.json", "", route, "vanto/res/description/TvantoRouteexp.json",
       "press " + route + " 1201\nset " + route + " 1212 40\nset " + route + " 1213 0.25\n",  // a second speed
       {}, 0, {1000}},  // a route on a spline, not a sweep
      {"crash.json", "", "Wall/Kolvaris", "kolvaris/res/description/Tkolvaris.json", "", {}, 2000},
      {"drive.json", "tag Car Rotelix\n", "Car/Rotelix", "rotelix/res/description/Trotelix.json",
       "press Car/Rotelix 1050\npress Car/Rotelix 1530\n"  // an extra axle and a roller pair
       "set Car/Rotelix 1140 1\nset Car/Rotelix 1160 true\nset Car/Rotelix 1452 true\n"
       "set Car/Rotelix 1200 Body\nset Car/Rotelix 1251 Body\nset Car/Rotelix 1400 Body\n"
       "press Car/Rotelix 1300\npress Car/Rotelix 1320\npress Car/Rotelix 1380\n",
       {{1513, "set Car/Rotelix 1514 true\n"}}},  // the rear pair is the tensioner
  };
  // What a button's press asks for first.
  const std::map<int, std::string> answers = {{1030, "answer file probe.ini\n"}, {1035, "answer file probe.ini\n"}};
  const fs::path dir = CaseFolder("script_reach");
  for (const Node& node : nodes) {
    SCOPED_TRACE(node.address);
    if (!fs::exists(dir / node.scene))
      fs::copy_file(fs::path(CARSIM_SOURCE_DIR) / "examples" / node.scene, dir / node.scene);
    const std::string load = std::string("load ") + node.scene + "\n" + node.setup;
    std::string script = load, outputs;
    int steps = 0;
    const json description = json::parse(Read(fs::path(CARSIM_SOURCE_DIR) / node.description));
    for (const json& e : description["entries"]) {
      const std::string type = e["type"];
      if (type == "group" || type == "static" || e.value("hide", false)) continue;
      const int id = e["id"];
      if (node.address == "Car" && id == 1050) continue;
      const std::string entry = node.address + " " + std::to_string(id);
      if (node.outputs && id >= node.outputs) {
        outputs += " " + node.address + ":" + std::to_string(id);
        ++steps;
        continue;
      }
      if (node.greyed.count(id)) {
        SCOPED_TRACE(entry);
        Write(dir / "greyed.txt", load + (type == "button" ? "press " : "set ") + entry + (type == "button" ? "" : " 1") + "\n");
        const Result r = Simhost(dir, "run greyed.txt");
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.err.find(std::to_string(id) + " (" + e["name"].get<std::string>() + ") of '"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("' is greyed out: "), std::string::npos) << r.err;
        continue;
      }
      if (node.before.count(id)) script += node.before.at(id);
      std::string value;
      if (type == "button") {
        if (node.address == "Car" && answers.count(id)) script += answers.at(id);
        script += "press " + entry + "\n";
        ++steps;
        continue;
      }
      if (type == "bool") value = "true";
      else if (type == "long" && e.contains("cycle")) value = e["cycle"].items().begin().key();
      else if (type == "long" || type == "real") value = e.contains("min") ? e["min"].dump() : "1";
      else if (type == "vector") value = "120 80 300";
      else if (type == "time") value = "0.5";
      else if (type == "string") value = "Probe";
      else if (type == "link") value = "Body";
      else if (type == "dtype") value = "0 0 0.5 0.7 1 1";  // a curve's knots
      else ADD_FAILURE() << "a parameter of type " << type << " (" << id << ")";
      script += "set " + entry + " " + value + "\n";
      ++steps;
    }
    EXPECT_GE(steps, 3);
    if (!outputs.empty()) script += "csv outputs.csv" + outputs + "\nframe 0\n";
    Write(dir / "script.txt", script + node.more + "save reached.json\n");
    fs::remove(dir / "reached.json");
    const Result r = Simhost(dir, "run script.txt");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "reached.json"));
  }
}

// A curve is set as its knots' x y pairs: the knots there move, keeping
// their settings, further pairs add knots. The marker's pedal curve then
// drives the car.
TEST(SimhostScript, SetsACurveKnotByKnot) {
  const fs::path dir = CaseFolder("script_curve");
  fs::copy_file(fs::path(CARSIM_SOURCE_DIR) / "examples" / "markers.json", dir / "markers.json");
  Write(dir / "script.txt",
        "load markers.json\n"
        "set \"Go/Vanto Commands\" 1030 0 40 10 40 20 40\n"  // Pedal Curve (%): 80 % made 40 %
        "csv out.csv Car:2504\n"
        "play 0 60\n"
        "save out.json\n");
  Result r = Simhost(dir, "run script.txt");
  ASSERT_EQ(r.rc, 0) << r.err;
  std::vector<csvcheck::Row> rows;
  ASSERT_TRUE(csvcheck::ReadCsv((dir / "out.csv").c_str(), rows));
  EXPECT_EQ(rows.back()["Car:2504"], 0.4);
  const json saved = json::parse(Read(dir / "out.json"));
  const json* curve = nullptr;
  std::function<void(const json&)> walk = [&](const json& o) {
    if (o.value("name", "") == "Go") curve = &o["tags"][0]["container"]["1030"]["value"];
    for (const json& c : o["children"]) walk(c);
  };
  for (const json& o : saved["objects"]) walk(o);
  ASSERT_NE(curve, nullptr);
  const json& knots = (*curve)["knots"];
  ASSERT_EQ(knots.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(knots[i]["x"], 10.0 * i);
    EXPECT_EQ(knots[i]["y"], 40.0);
  }
  // The two knots that were there keep their settings; the range stays.
  EXPECT_EQ(knots[0]["flags"], 32);
  EXPECT_EQ(knots[1]["flags"], 32);
  EXPECT_EQ(knots[2]["flags"], 0);
  EXPECT_EQ((*curve)["range"][1], 20.0);

  Write(dir / "script.txt", "load markers.json\nset \"Go/Vanto Commands\" 1030 0 40 10\n");
  r = Simhost(dir, "run script.txt");
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("script.txt:2: set Go/Vanto Commands 1030 ...: a curve takes its knots as x y pairs"),
            std::string::npos)
      << r.err;
}

// Objects deleted between two frames while the scene plays are gone from
// the run at once: the car no longer meets them.
TEST(SimhostScript, DeletingAnObjectWhilePlayingTakesItOutOfTheRun) {
  struct Case {
    const char* name;
    std::string scene;
    std::string setup;   // steps before playing
    std::string object;  // deleted at frame 20
    std::string columns;
    std::function<void(const csvcheck::Row& last)> check;
  };
  const Case cases[] = {
      {"marker", "markers.json", "", "\"Brake and turn\"", "Body Car:2505",
       [](const csvcheck::Row& last) {
         EXPECT_EQ(last.at("Car:2505"), 0.0);    // the brake marker is gone: no brake
         EXPECT_GT(last.at("Body.z"), 3000.0);   // the car drives on past it
       }},
      {"ground", "ground.json", "", "Ramp", "Body",
       [](const csvcheck::Row& last) { EXPECT_LT(std::fabs(last.at("Body.y") - 72.0), 2.0); }},  // no ramp to climb
      {"obstacle", "drive.json",
       "set Simulation 1032 100 200 100\npress Simulation 1022\nset \"Crash Cylinder\" 903 0 100 1200\n",
       "\"Crash Cylinder\"", "Body Car:2501",
       [](const csvcheck::Row& last) {
         EXPECT_GT(last.at("Car:2501"), 10.0);  // nothing stopped the car
       }},
      {"route piece", "route.json", "", "S-bend", "Body",
       [](const csvcheck::Row& last) { EXPECT_LT(std::fabs(last.at("Body.x")), 1.0); }},  // no bend to follow
      {"obstacle's tag", "crash.json", "", "Wall/Kolvaris", "Body Car:2501",
       [](const csvcheck::Row& last) { EXPECT_GT(last.at("Body.z"), 2500.0); }},  // the wall is no obstacle any more
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = CaseFolder("script_delete");
    fs::copy_file(fs::path(CARSIM_SOURCE_DIR) / "examples" / c.scene, dir / c.scene);
    Write(dir / "script.txt", "load " + c.scene + "\n" + c.setup + "csv out.csv " + c.columns +
                                  "\nplay 0 20\ndelete " + c.object + "\nplay 21 150\nsave out.json\n");
    const Result r = Simhost(dir, "run script.txt");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<csvcheck::Row> rows;
    ASSERT_TRUE(csvcheck::ReadCsv((dir / "out.csv").c_str(), rows));
    ASSERT_EQ(rows.size(), 151u);
    c.check(rows.back());
    // The saved scene has no object of that name any more.
    const std::string saved = Read(dir / "out.json");
    std::string name = c.object;
    name.erase(std::remove(name.begin(), name.end(), '"'), name.end());
    if (name.find('/') == std::string::npos) {
      EXPECT_EQ(saved.find("\"name\": \"" + name + "\""), std::string::npos) << name;
    }
  }
}

// The help command shows the page of the interface language, and a page
// that is not there fails the step.
TEST(SimhostScript, TheHelpCommandShowsThePageOfTheLanguage) {
  const fs::path dir = CaseFolder("script_help");
  fs::copy_file(fs::path(CARSIM_SOURCE_DIR) / "examples" / "drive.json", dir / "drive.json");
  Write(dir / "script.txt", "load drive.json\nselect Simulation\ncommand \"Vanto Hilfe\"\ncommand 1034669\n");
  Result r = Simhost(dir, "--lang de run script.txt");
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::string line = "dialog 1034669 shows " + (fs::absolute(CARSIM_PLUGIN_ROOT) / "vanto" / "manual" / "pages").lexically_normal().string() +
                           "/index_de.html?c=sim\n";
  EXPECT_EQ(r.out, "Vanto Hilfe: " + line + "1034669: " + line);
  // Restored into the layout (the dialog's Restore Layout) from a script, it
  // shows its page again.
  Write(dir / "layout.txt", "load drive.json\nlayout 1034669\n");
  r = Simhost(dir, "--lang de run layout.txt");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out.rfind("1034669: dialog 1034669 shows " +
                            (fs::absolute(CARSIM_PLUGIN_ROOT) / "vanto" / "manual" / "pages").lexically_normal().string() +
                            "/index_de.html",
                        0),
            0u)
      << r.out;
  // Once: the page the layout shows, not the command run as well.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;

  const fs::path plugins = dir / "plugins";
  fs::copy(CARSIM_PLUGIN_ROOT, plugins, fs::copy_options::recursive);
  fs::remove(plugins / "vanto" / "manual" / "pages" / "index_de.html");
  r = Simhost(dir, "--lang de run script.txt", plugins.string());
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("script.txt:3: command Vanto Hilfe: the dialog's page "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("index_de.html is missing"), std::string::npos) << r.err;
}

}  // namespace
