// simhost behaves as the editor does: a scene it opens is evaluated before
// anything else, greyed entries stay greyed, and its reads and writes keep
// to what a user means.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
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

// A fresh folder for one case, holding the example drive.
fs::path CaseFolder(const std::string& name) { return simhostproc::FreshFolder("simhost_editor", name, {"drive.json"}); }

std::vector<csvcheck::Row> Rows(const fs::path& csv) {
  std::vector<csvcheck::Row> rows;
  EXPECT_TRUE(csvcheck::ReadCsv(csv.c_str(), rows)) << csv;
  return rows;
}

// ---------------------------------------------------------------- the first evaluation

// The example drive from frame 0: the car drives off at frame 1, where the
// simulation starts, and covers some 64 m. Played or stepped from frame 1,
// or baked right after the scene is opened, it must do the same: the car
// lays out its rig when the opened scene is evaluated at frame 0.
TEST(SimhostEditor, AnOpenedSceneIsEvaluatedBeforeAnythingElse) {
  const fs::path dir = CaseFolder("opened");
  Result r = Simhost(dir, "play drive.json --csv whole.csv --object Body");
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::vector<csvcheck::Row> whole = Rows(dir / "whole.csv");
  ASSERT_EQ(whole.size(), 181u);
  const csvcheck::Row& end = whole.back();
  EXPECT_GT(std::hypot(end.at("Body.x") - whole[0].at("Body.x"), end.at("Body.z") - whole[0].at("Body.z")), 6000.0);

  // The same scene, its first frame the simulation's start.
  json late = json::parse(Read(dir / "drive.json"));
  late["min_time"] = {{"num", 1}, {"den", 30}};
  Write(dir / "late.json", late.dump(1));
  struct Case {
    const char* name;
    std::string command;  // writes out.csv
  };
  const Case cases[] = {
      {"played from frame 1", "play drive.json --from 1 --csv out.csv --object Body"},
      {"a scene that starts at frame 1", "play late.json --csv out.csv --object Body"},
      {"a script that goes to frame 1 first", "run frame1.txt"},
  };
  Write(dir / "frame1.txt", "load drive.json\ncsv out.csv Body\nframe 1\nplay 2 180\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "out.csv");
    r = Simhost(dir, c.command);
    ASSERT_EQ(r.rc, 0) << r.err;
    const std::vector<csvcheck::Row> rows = Rows(dir / "out.csv");
    ASSERT_EQ(rows.size(), 180u);
    EXPECT_EQ(rows.back(), end);
  }

  // Baked as soon as the scene is open: the body's keys play the run back
  // up to the bake's end, here at 2 s, and hold there.
  Write(dir / "bake.txt", "load drive.json\nset Simulation 1202 2\npress Simulation 1200\nsave baked.json\n");
  r = Simhost(dir, "run bake.txt");
  ASSERT_EQ(r.rc, 0) << r.err;
  r = Simhost(dir, "play baked.json --csv baked.csv --object Body");
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::vector<csvcheck::Row> baked = Rows(dir / "baked.csv");
  ASSERT_EQ(baked.size(), 181u);
  EXPECT_EQ(baked[60], whole[60]);
  EXPECT_GT(baked[60].at("Body.z"), 1000.0);
  EXPECT_EQ(baked[180].at("Body.z"), baked[60].at("Body.z"));

  // A picture of frame 90 shows the car where it is at frame 90 of the run.
  r = Simhost(dir, "render drive.json --frame 90 --out whole.png");
  if (r.err.find("has no PNG output") != std::string::npos) return;
  ASSERT_EQ(r.rc, 0) << r.err;
  r = Simhost(dir, "render late.json --frame 90 --out late.png");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(Read(dir / "late.png") == Read(dir / "whole.png"));
}

// ---------------------------------------------------------------- stops

// A Ctrl-C that comes once the frames are baked, while the baked scene is
// written, leaves nothing written and ends the program with 130, as one
// during the frames does. Here the program's output goes to a full pipe:
// its line that the simulation is baked waits there, just before the scene
// is written, until the Ctrl-C has come.
TEST(SimhostEditor, ACtrlCWhileTheBakeIsWrittenLeavesNothing) {
  if (!fs::exists("/proc/self/wchan")) GTEST_SKIP() << "no /proc to see the program wait";
  const fs::path dir = CaseFolder("bake_write");
  Write(dir / "baked.json", "old");
  const std::string script =
      "mkfifo pipe && exec 3<>pipe && head -c 65536 /dev/zero >&3 || exit 99\n" +
      std::string(SIMHOST_EMULATOR) + " " + simhostproc::Quote(SIMHOST_PROGRAM) + " --plugins " +
      simhostproc::Quote(CARSIM_PLUGIN_ROOT) + " bake drive.json --out baked.json >&3 2>err.txt &\n"
      "pid=$!; n=0\n"
      "until case $(cat /proc/$pid/wchan 2>/dev/null) in *pipe_write*) true;; *) [ $n -ge 6000 ];; esac\n"
      "do sleep 0.05; n=$((n+1)); done\n"
      "kill -INT $pid; head -c 65536 <&3 >/dev/null; wait $pid; echo $? >rc.txt\n";
  Write(dir / "stop.sh", script);
  ASSERT_EQ(std::system(("cd " + simhostproc::Quote(dir.string()) + " && sh stop.sh").c_str()), 0);
  EXPECT_EQ(Read(dir / "rc.txt"), "130\n");
  EXPECT_EQ(Read(dir / "err.txt"), "simhost: bake: interrupted while writing baked.json; nothing written\n");
  EXPECT_TRUE(Read(dir / "baked.json") == "old") << "an earlier file of that name stays";
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"drive.json", "baked.json", "pipe", "stop.sh", "err.txt", "rc.txt"}));
}

// A file-size limit (ulimit -f) makes a write fail as a full disk does: the
// command says so and fails, and the temporary goes, leaving an earlier
// file of that name as it was.
TEST(SimhostEditor, AFileSizeLimitFailsTheWrite) {
  const fs::path dir = CaseFolder("size_limit");
  for (const char* name : {"old.csv", "old.png", "old.ini", "old.json"}) Write(dir / name, "old");
  Write(dir / "settings.txt", "load drive.json\nanswer file old.ini\npress Car 1030\n");
  Write(dir / "csv.txt", "load drive.json\ncsv old.csv Body Car:2501\nplay 0 180\n");
  struct Case {
    const char* name;
    std::string command, error;
  };
  const Case cases[] = {
      {"a table", "play drive.json --csv old.csv --matrix Body", "simhost: play: cannot write 'old.csv': File too large\n"},
      {"a script's table", "run csv.txt", "simhost: csv.txt:3: end of script: cannot write '"},
      {"a picture", "render drive.json --frame 2 --out old.png", "simhost: render: "},
      {"a scene", "save drive.json old.json", "simhost: cannot write scene file 'old.json': File too large\n"},
      {"the car's settings", "run settings.txt",
       "simhost: settings.txt:3: press Car 1030: The car settings file could not be written"},
  };
  const std::set<std::string> files = {"drive.json", "old.csv", "old.png", "old.ini", "old.json", "settings.txt", "csv.txt"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 512-byte blocks: no file beyond 2 KiB.
    const Result r = Simhost(dir, c.command, CARSIM_PLUGIN_ROOT, "ulimit -f 4;");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, files);
    for (const char* name : {"old.csv", "old.png", "old.ini", "old.json"}) EXPECT_EQ(Read(dir / name), "old") << name;
  }
}

// ---------------------------------------------------------------- writes

// What the run reads (its scene files, its script, its answers) is never
// one of its outputs, also through a link: a table, a picture, a saved or
// baked scene or the Car's settings refuse it, and it stays as it was.
TEST(SimhostEditor, NoInputOfARunIsAnOutput) {
  const fs::path dir = CaseFolder("inputs");
  fs::copy_file(dir / "drive.json", dir / "other.json");
  Write(dir / "answers.txt", "file car.ini\n");
  fs::create_symlink("script.txt", dir / "link.csv");
  struct Case {
    const char* name;
    std::string script;  // the script the command runs
    std::string command, error;
    std::string file = "script.txt";  // the script's name
  };
  const Case cases[] = {
      {"a script's table over the script", "load drive.json\ncsv script.txt Body\nframe 1\n", "run script.txt",
       "script.txt:2: csv script.txt Body: cannot write '"},
      {"a script's table through a link to it", "load drive.json\ncsv link.csv Body\nframe 1\n", "run script.txt",
       "/link.csv': it is the script\n"},
      {"a save over the script", "load drive.json\nsave script.txt\n", "run script.txt", "/script.txt': it is the script\n"},
      {"a save over a scene loaded before", "load other.json\nload drive.json\nsave other.json\n", "run script.txt",
       "/other.json': it is the scene file\n"},
      // The settings file's selector asks for a name ending in .ini.
      {"the car's settings over the script", "load drive.json\nanswer file car.ini\npress Car 1030\n", "run car.ini",
       "car.ini:3: press Car 1030: The car settings file could not be written", "car.ini"},
      {"a table over the answers", "", "--answers answers.txt play drive.json --to 1 --csv answers.txt --object Body",
       "simhost: play: cannot write 'answers.txt': it is the answers\n"},
      {"a picture over the answers", "", "--answers answers.txt render drive.json --frame 1 --out answers.txt",
       "simhost: render: cannot write 'answers.txt': it is the answers\n"},
      {"a save over the scene", "", "save drive.json drive.json", "cannot write scene file 'drive.json': it is the scene file\n"},
      {"a bake over the scene", "", "bake drive.json --out drive.json", "cannot write scene file 'drive.json': it is the scene file\n"},
  };
  const std::string scene = Read(dir / "drive.json");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(dir / c.file, c.script);
    const Result r = Simhost(dir, c.command);
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(Read(dir / c.file), c.script);
    EXPECT_EQ(Read(dir / "answers.txt"), "file car.ini\n");
    EXPECT_TRUE(Read(dir / "drive.json") == scene && Read(dir / "other.json") == scene);
    EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
  }
}

// ---------------------------------------------------------------- messages

// A message that echoes a long word, or quotes a long part of one, cuts it:
// an address of a megabyte whose object part is not found, a link path of
// 100,000 entries, a car named by 100,000 letters in the message box the
// run shows and in the failure after it.
TEST(SimhostEditor, MessagesCutTheLongWordsTheyQuote) {
  const fs::path dir = CaseFolder("long_words");
  std::string address;
  for (int i = 0; i < 300000; ++i) address += "Car/";
  Write(dir / "script.txt", "load drive.json\nset " + address + "Kolvaris 1950 0.1\n");
  json deep = json::parse(Read(dir / "drive.json"));
  json path = json::array();
  for (int i = 0; i < 100000; ++i) path.push_back(i);
  deep["objects"][0]["children"][0]["container"]["5600"] = {{"type", "link"}, {"value", {{"object", path}}}};
  Write(dir / "deep.json", deep.dump());
  json named = json::parse(Read(dir / "drive.json"));
  named["objects"][0]["children"][0]["name"] = std::string(100000, 'N');
  named["objects"][0]["children"][0]["container"]["5600"] = {{"type", "link"}, {"value", {{"object", {0, 0}}}}};
  Write(dir / "named.json", named.dump());
  const std::string n64(64, 'N');
  struct Case {
    const char* name;
    std::string command;
    std::vector<std::string> parts;  // in the error output, in order
  };
  const Case cases[] = {
      {"part of an address", "run script.txt",
       {"simhost: script.txt:2: set Car/Car/", "... (1200008 bytes) 1950 ...: no object named 'Car/Car/",
        "... (1199999 bytes)' in the scene\n"}},
      {"a link path", "play deep.json", {"link to nothing: no object at [0,1,2,", "... (588891 bytes)\n"}},
      {"a name in a message box", "play named.json --to 3",
       {"[message] The simulation cannot start: the car '" + n64 + "... (100000 bytes)' has '" + n64 +
            "... (100000 bytes)' as its body",
        "simhost: play: named.json: frame 1: The simulation cannot start: the car '" + n64 + "... (100000 bytes)' has '"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Simhost(dir, c.command);
    EXPECT_EQ(r.rc, 1);
    EXPECT_LT(r.err.size(), 700u) << r.err.substr(0, 700);
    size_t at = 0;
    for (const std::string& part : c.parts) {
      at = r.err.find(part, at);
      ASSERT_NE(at, std::string::npos) << part << "\n" << r.err.substr(0, 700);
    }
  }
}

// ---------------------------------------------------------------- tables

// A table's column of a time holds its seconds, of a link the path of the
// object it names (empty for none; quoted where the names hold a comma), of
// a curve its count of knots.
TEST(SimhostEditor, TablesWriteTimesLinksAndCurves) {
  const fs::path dir = CaseFolder("table_values");
  Write(dir / "table.txt",
        "load drive.json\n"
        "csv out.csv Car:5600 Car:2115 Simulation:1008 Car:1891 Car:1600 Car:900 Simulation:901\n"
        "frame 0\n"
        "set Body 900 \"Body, red\"\n"
        "set Car 1891 0.5\n"
        "set Car 1600 0 400 3000 500 6000 200\n"
        "set Simulation 901 1\n"
        "frame 0\n");
  const Result r = Simhost(dir, "run table.txt");
  ASSERT_EQ(r.rc, 0) << r.err;
  // The host's own entries (the name 900, the editor visibility 901) read as
  // the plug-ins' do.
  EXPECT_EQ(Read(dir / "out.csv"),
            "frame,time,Car:5600,Car:2115,Simulation:1008,Car:1891,Car:1600,Car:900,Simulation:901\n"
            "0,0,Simulation/Car/Body,,0.0333333333,2,4,Car,2\n"
            "0,0,\"Simulation/Car/Body, red\",,0.0333333333,0.5,3,Car,1\n");
}

// ---------------------------------------------------------------- reads

// The plug-ins read their files through the host, which takes a regular
// file only: "Load Settings..." of an endless device, of a named pipe
// nobody writes to, or of a folder fails at once (the watchdog ends a
// program that would read or wait without end), and a link to a settings
// file still loads it.
TEST(SimhostEditor, PluginsReadRegularFilesOnly) {
  const fs::path dir = CaseFolder("plugin_reads");
  ASSERT_EQ(std::system(("mkfifo " + simhostproc::Quote((dir / "pipe.ini").string())).c_str()), 0);
  fs::create_directory(dir / "folder.ini");
  const std::string watchdog =
      ":; (n=0; while kill -0 $$; do [ $n -lt 600 ] || kill $$; sleep 0.1; n=$((n+1)); done) 2>/dev/null & ";
  for (const std::string source : {"/dev/zero", "pipe.ini", "folder.ini"}) {
    SCOPED_TRACE(source);
    Write(dir / "load.txt", "load drive.json\nset Car 1036 true\nanswer file " + source + "\npress Car 1035\n");
    const Result r = Simhost(dir, "run load.txt", CARSIM_PLUGIN_ROOT, watchdog);
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("load.txt:4: press Car 1035: The car settings file could not be loaded."), std::string::npos)
        << r.err;
  }
  fs::create_symlink("own.ini", dir / "link.ini");
  Write(dir / "load.txt",
        "load drive.json\nset Car 1020 80\nanswer file own.ini\npress Car 1030\nset Car 1020 64\n"
        "set Car 1036 true\nanswer file link.ini\npress Car 1035\ncsv out.csv Car:1020\nframe 0\n");
  const Result r = Simhost(dir, "run load.txt", CARSIM_PLUGIN_ROOT, watchdog);
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Read(dir / "out.csv"), "frame,time,Car:1020\n0,0,80\n");
}

// A table to a named pipe waits for the pipe's reader; a Ctrl-C meanwhile
// ends the wait and the program (130), where it waited on. The Ctrl-C comes
// once the program has slept for a second (it waits); one that has not
// ended a minute later is killed.
TEST(SimhostEditor, ACtrlCEndsTheWaitForAPipesReader) {
  if (!fs::exists("/proc/self/status")) GTEST_SKIP() << "no /proc to see the program wait";
  const fs::path dir = CaseFolder("pipe_wait");
  ASSERT_EQ(std::system(("mkfifo " + simhostproc::Quote((dir / "pipe.csv").string())).c_str()), 0);
  Write(dir / "script.txt", "load drive.json\ncsv pipe.csv Body\nplay 0 10\n");
  const std::string program = std::string(SIMHOST_EMULATOR) + " " + simhostproc::Quote(SIMHOST_PROGRAM) +
                              " --plugins " + simhostproc::Quote(CARSIM_PLUGIN_ROOT) + " ";
  const auto run = [&](const std::string& args, const std::string& reader) {
    Write(dir / "stop.sh",
          reader + program + args + " 2>err.txt &\n"
          "pid=$!; n=0; s=0\n"
          "while [ $s -lt 10 ] && [ $n -lt 3000 ] && kill -0 $pid 2>/dev/null; do\n"
          "  case $(sed -n 's/^State:.\\(.\\).*/\\1/p' /proc/$pid/status 2>/dev/null) in S) s=$((s+1));; *) s=0;; esac\n"
          "  sleep 0.1; n=$((n+1))\n"
          "done\n"
          "kill -INT $pid 2>/dev/null; n=0\n"
          "while kill -0 $pid 2>/dev/null && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done\n"
          "kill -KILL $pid 2>/dev/null; wait $pid; echo $? >rc.txt; wait\n");
    EXPECT_EQ(std::system(("cd " + simhostproc::Quote(dir.string()) + " && sh stop.sh").c_str()), 0);
  };
  struct Case {
    const char* name;
    std::string args, error;
  };
  const Case cases[] = {
      {"play", "play drive.json --csv pipe.csv --object Body",
       "simhost: play: interrupted before 'pipe.csv' could be opened; nothing played\n"},
      {"a script's table", "run script.txt", "simhost: script.txt:2: csv pipe.csv Body: cannot write '"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(c.args, "");
    EXPECT_EQ(Read(dir / "rc.txt"), "130\n");
    EXPECT_EQ(Read(dir / "err.txt").rfind(c.error, 0), 0u) << Read(dir / "err.txt");
    EXPECT_TRUE(fs::is_fifo(dir / "pipe.csv"));
  }
  // With a reader the rows go through the pipe, and the program ends by
  // itself before any Ctrl-C.
  run("play drive.json --to 2 --csv pipe.csv --object Body", "cat pipe.csv >rows.csv &\n");
  EXPECT_EQ(Read(dir / "rc.txt"), "0\n");
  EXPECT_EQ(Read(dir / "rows.csv").rfind("frame,time,Body.x,Body.y,Body.z\n0,0,", 0), 0u) << Read(dir / "rows.csv");
}

// ---------------------------------------------------------------- modules

// A module's library cut short (a copy broken off) is checked against what
// its headers describe before it is loaded: the program names the file and
// loads the other modules, where loading it ended the program by SIGBUS.
TEST(SimhostEditor, ADamagedModuleIsNamedAndTheOthersLoad) {
  const fs::path dir = CaseFolder("damaged_module");
  const fs::path plugins = dir / "plugins";
  fs::copy(CARSIM_PLUGIN_ROOT, plugins, fs::copy_options::recursive);
  const std::string suffix = fs::exists(plugins / "vanto" / "vanto.so") ? ".so" : ".dll";
  struct Case {
    const char* module;
    double kept;  // of the library's bytes
  };
  const Case cases[] = {{"vanto", 0.0}, {"vanto", 0.5}, {"vanto", 1.0}, {"kolvaris", 0.25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.module << " " << c.kept);
    const fs::path library = plugins / c.module / (c.module + suffix);
    fs::copy_file(fs::path(CARSIM_PLUGIN_ROOT) / c.module / (c.module + suffix), library,
                  fs::copy_options::overwrite_existing);
    const auto size = fs::file_size(library);
    // Nothing but the file's first header, half the file, all but its last byte.
    const auto kept = c.kept == 0.0 ? 40 : c.kept == 1.0 ? size - 1 : static_cast<std::uintmax_t>(size * c.kept);
    fs::resize_file(library, kept);
    const Result r = Simhost(dir, "plugins", plugins.string());
    EXPECT_EQ(r.rc, 0);
    const std::string named = "simhost: module " + std::string(c.module) + ": its library " + library.string() +
                              " is damaged: its headers describe ";
    EXPECT_EQ(r.err.rfind(named, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(" bytes, the file holds " + std::to_string(kept) + "\n"), std::string::npos) << r.err;
    if (c.kept == 1.0) {
      EXPECT_NE(r.err.find("describe " + std::to_string(size) + " bytes"), std::string::npos) << r.err;
    }
    for (const char* module : {"vanto", "rotelix", "kolvaris"})
      EXPECT_EQ(r.out.find("module " + std::string(module) + " ") == std::string::npos, module == std::string(c.module))
          << module;
    fs::copy_file(fs::path(CARSIM_PLUGIN_ROOT) / c.module / (c.module + suffix), library,
                  fs::copy_options::overwrite_existing);
  }
}

// ---------------------------------------------------------------- greyed entries

// The attribute manager greys what an object does not take in the scene's
// present state: such a field cannot be typed into nor such a button
// pressed. A script is refused the same, with a message that says which
// entry is greyed and, where the time alone greys it, at which frame it is
// not; the step after it never runs.
TEST(SimhostEditor, GreyedEntriesCannotBeSetOrPressed) {
  const fs::path dir = CaseFolder("greyed");
  struct Case {
    const char* name;
    std::string steps;  // the last one is refused
    std::string error;
  };
  const Case cases[] = {
      // Baking from frame 50 would key frames 0 to 30 with the frame-50 pose.
      {"the bake button after playing", "play 0 50\npress Simulation 1200\n",
       "g.txt:3: press Simulation 1200: button 1200 (Bake) of 'Simulation' is greyed out: "
       "its object takes it at frame 0, not at frame 50\n"},
      {"a simulation's step rate while it runs", "play 0 5\nset Simulation 1000 500\n",
       "g.txt:3: set Simulation 1000 ...: parameter 1000 (Steps per Second) of 'Simulation' is greyed out: "
       "its object does not take it in the scene's present state (frame 5)\n"},
      {"the rig tag's buttons after frame 0", "tag Car Rotelix\nset Car/Rotelix 1090 true\nframe 1\npress Car/Rotelix 1505\n",
       "g.txt:5: press Car/Rotelix 1505: button 1505 (Create Front Wheels) of 'Car/Rotelix' is greyed out: "
       "its object takes it at frame 0, not at frame 1\n"},
      {"a car's wheel once baked", "press Simulation 1200\nset Car 1020 70\n",
       "g.txt:3: set Car 1020 ...: parameter 1020 (Wheel Diameter Front) of 'Car' is greyed out: "
       "its object does not take it in the scene's present state (frame 0)\n"},
      {"an output", "set Car/Kolvaris 2000 1 2 3\n", "is greyed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(dir / "g.txt", "load drive.json\n" + c.steps + "save never.json\n");
    const Result r = Simhost(dir, "run g.txt");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "never.json"));
  }
  // Where the editor takes them they are taken: back at frame 0 the
  // simulation is reset, and the rig tag's buttons work.
  Write(dir / "g.txt",
        "load drive.json\ntag Car Rotelix\nset Car/Rotelix 1090 true\nplay 0 5\nframe 0\nset Simulation 1000 500\n"
        "press Car/Rotelix 1505\npress Simulation 1200\nsave baked.json\n");
  const Result r = Simhost(dir, "run g.txt");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "baked.json"));
}

}  // namespace
