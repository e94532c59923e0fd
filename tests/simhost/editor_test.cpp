// simhost behaves as the editor does: a scene it opens is evaluated before
// anything else, greyed entries stay greyed, and its reads and writes keep
// to what a user means.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "csv_checks.h"
#include "printed_text.h"
#include "property.h"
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

// A run starts the same whatever the scene's first frame and saved time:
// every combination of first frame, saved time, frame played from and the
// simulation's start drives as the same scene made at frame 0 and stepped
// through it does, row for row; and baked (bake, or the Bake button right
// after the scene is opened) its keys play that same run.
TEST(SimhostEditor, ARunStartsTheSameWhateverTheSceneSavedTimeAndFirstFrame) {
  const fs::path dir = CaseFolder("start_table");
  constexpr int kLast = 40;
  const auto time = [](int frame) { return json{{"num", frame}, {"den", 30}}; };
  const auto scene = [&](const std::string& name, int first, int saved, int start) {
    json s = json::parse(Read(dir / "drive.json"));
    s["min_time"] = s["loop_min_time"] = time(first);
    s["time"] = time(saved);
    s["objects"][0]["container"]["1008"]["value"] = time(start);
    Write(dir / name, s.dump(1));
  };
  const auto rows_from = [](const std::string& table, int from) {
    std::string out;
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("frame", 0) == 0 || std::stoi(line) >= from) out += line + "\n";
    return out;
  };
  // A baked scene played from frame 1 to kLast.
  const auto keys = [&](const std::string& baked) {
    const Result r = Simhost(dir, "play " + baked + " --from 1 --to " + std::to_string(kLast) + " --csv keys.csv --object Body");
    EXPECT_EQ(r.rc, 0) << r.err;
    return Read(dir / "keys.csv");
  };
  // The car's place in a row, without its frame and time.
  const auto place = [](const std::string& row) { return row.substr(row.find(',', row.find(',') + 1)); };
  int compared = 0;
  for (const int start : {1, 10}) {
    scene("made.json", 0, 0, start);
    const Result made = Simhost(dir, "play made.json --to " + std::to_string(kLast) + " --csv made.csv --object Body");
    ASSERT_EQ(made.rc, 0) << made.err;
    const std::string reference = Read(dir / "made.csv");
    const std::string rows_made = reference.substr(reference.find('\n') + 1);
    const std::string at_rest = place(rows_made.substr(0, rows_made.find('\n') + 1));  // frame 0
    std::string reference_keys;
    if (start == 1) {
      ASSERT_EQ(Simhost(dir, "bake made.json --out made_baked.json").rc, 0);
      reference_keys = keys("made_baked.json");
    }
    for (const int first : {-30, 0, 1, 10}) {
      // Frame 0 first is the case made already with the later start.
      if (first > start || (first == 0 && start == 10)) continue;
      for (const int saved : {first, 30}) {
        for (const int from : first == start ? std::vector<int>{first} : std::vector<int>{first, start}) {
          SCOPED_TRACE(testing::Message() << "first frame " << first << ", saved at " << saved << ", played from "
                                          << from << ", the simulation starting at " << start);
          scene("case.json", first, saved, start);
          fs::remove(dir / "case.csv");
          const Result r = Simhost(dir, "play case.json --from " + std::to_string(from) + " --to " +
                                            std::to_string(kLast) + " --csv case.csv --object Body");
          ASSERT_EQ(r.rc, 0) << r.err;
          const std::string rows = Read(dir / "case.csv");
          EXPECT_EQ(rows_from(rows, 0), rows_from(reference, std::max(from, 0)));
          // Before frame 0 the car stands as at frame 0.
          std::istringstream before(rows);
          for (std::string line; std::getline(before, line);)
            if (line[0] == '-') {
              EXPECT_EQ(place(line + "\n"), at_rest) << line;
            }
          ++compared;
        }
        // Baked where the bake starts with the run (frame 1): by bake, and
        // by the Bake button right after the scene is opened (one saved
        // mid-run asks to go to the start frame first, as its message says).
        if (start != 1) continue;
        SCOPED_TRACE(testing::Message() << "baked: first frame " << first << ", saved at " << saved);
        scene("case.json", first, saved, start);
        ASSERT_EQ(Simhost(dir, "bake case.json --out baked.json").rc, 0);
        EXPECT_EQ(keys("baked.json"), reference_keys);
        if (saved > start) continue;
        Write(dir / "button.txt", "load case.json\npress Simulation 1200\nsave pressed.json\n");
        ASSERT_EQ(Simhost(dir, "run button.txt").rc, 0);
        EXPECT_EQ(keys("pressed.json"), reference_keys);
      }
    }
  }
  EXPECT_EQ(compared, 20);
}

// A scene saved past the simulation's start opens there without a run
// having advanced: a change made before playing is the scene's, and the
// run that plays next drives with it, as with the change made in the scene
// saved at frame 0.
TEST(SimhostEditor, AChangeMadeInASceneOpenedPastTheStartIsTakenByTheNextRun) {
  const fs::path dir = CaseFolder("past_start");
  json s = json::parse(Read(dir / "drive.json"));
  s["time"] = {{"num", 30}, {"den", 30}};
  Write(dir / "past.json", s.dump(1));
  for (const char* from : {"0", "1", "30"}) {
    SCOPED_TRACE(std::string("played from frame ") + from);
    const auto play = [&](const std::string& scene, const std::string& change, const std::string& csv) {
      Write(dir / "s.txt", "load " + scene + "\n" + change + "csv " + csv + " Body Car:2501\nplay " + from + " 60\n");
      const Result r = Simhost(dir, "run s.txt");
      EXPECT_EQ(r.rc, 0) << r.err;
      return Read(dir / csv);
    };
    const std::string want = play("drive.json", "set Car 1020 90\n", "want.csv");
    EXPECT_EQ(play("past.json", "set Car 1020 90\n", "got.csv"), want);
    // Without the change it drives otherwise: the wheel matters.
    EXPECT_NE(play("past.json", "", "other.csv"), want);
  }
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

// A destination that cannot be written is refused before the work: a bake
// or a picture to a folder, or into a folder that does not exist, says so
// at once, nothing baked or played. A write that fails names its cause, also
// for a scene large enough to go out in pieces.
TEST(SimhostEditor, DestinationsAreJudgedBeforeTheWork) {
  const fs::path dir = CaseFolder("destinations");
  fs::create_directory(dir / "folder.json");
  fs::create_directory(dir / "folder.png");
  struct Case {
    const char* name;
    std::string command, error;
  };
  const Case cases[] = {
      {"a bake to a folder", "bake drive.json --out folder.json",
       "simhost: bake: cannot write scene file 'folder.json': it exists and is not a regular file\n"},
      {"a bake into a missing folder", "bake drive.json --out none/baked.json",
       "simhost: bake: cannot write scene file 'none/baked.json': No such file or directory\n"},
      {"a bake into a file as if a folder", "bake drive.json --out drive.json/baked.json",
       "simhost: bake: cannot write scene file 'drive.json/baked.json': Not a directory\n"},
      {"a picture to a folder", "render drive.json --frame 90 --out folder.png",
       "simhost: render: cannot write 'folder.png': it exists and is not a regular file\n"},
      {"a picture into a missing folder", "render drive.json --frame 90 --out none/p.png",
       "simhost: render: cannot write 'none/p.png': No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing played: no line of a bake, no progress.
    const Result r = Simhost(dir, c.command);
    if (r.err.find("has no PNG output") != std::string::npos) continue;
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(r.out, "");
  }
#ifndef _WIN32
  // A scene of several pieces (a long name holds 3 MB) past the size limit:
  // the cause is the limit.
  json big = json::parse(Read(dir / "drive.json"));
  big["objects"][0]["children"][0]["name"] = std::string(3 << 20, 'x');
  Write(dir / "big.json", big.dump());
  const Result r = Simhost(dir, "save big.json out.json", CARSIM_PLUGIN_ROOT, "ulimit -f 4;");
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("cannot write scene file 'out.json': File too large\n"), std::string::npos) << r.err.substr(0, 300);
  EXPECT_FALSE(fs::exists(dir / "out.json"));
#endif
}

// A scene opened through a link is saved through it, as editors save: the
// file the link leads to takes the scene, and the link stays a link.
#ifndef _WIN32
TEST(SimhostEditor, ASceneOpenedThroughALinkIsSavedThroughIt) {
  const fs::path dir = CaseFolder("through_link");
  fs::create_directory(dir / "scenes");
  fs::rename(dir / "drive.json", dir / "scenes" / "drive.json");
  fs::create_symlink("scenes/drive.json", dir / "link.json");
  const std::string before = Read(dir / "scenes" / "drive.json");
  Write(dir / "script.txt", "load link.json\nset Car 1020 80\nsave link.json\n");
  Result r = Simhost(dir, "run script.txt");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
  EXPECT_NE(Read(dir / "scenes" / "drive.json"), before);
  r = Simhost(dir, "save link.json link.json");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / "link.json"));
  // A link to another file is still refused.
  fs::copy_file(dir / "scenes" / "drive.json", dir / "scenes" / "other.json");
  fs::create_symlink("scenes/other.json", dir / "other.json");
  r = Simhost(dir, "save link.json other.json");
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("'other.json': it exists and is not a regular file\n"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir / "other.json"));
}
#endif

// The Bake button pressed in a session says what `bake` says: which frames
// it baked and how many keys, the same as the command for the same scene;
// after a preview, that the run starts from the speeds the preview learned
// and how to forget them.
TEST(SimhostEditor, TheBakeButtonSaysWhatItDid) {
  const fs::path dir = simhostproc::FreshFolder("simhost_editor", "bake_button", {"route.json"});
  const Result command = Simhost(dir, "bake route.json --out baked.json");
  ASSERT_EQ(command.rc, 0) << command.err;
  const std::string said = "bake: route.json: the simulation baked frames ";
  ASSERT_EQ(command.out.rfind(said, 0), 0u) << command.out;
  const std::string covered = command.out.substr(said.size(), command.out.find('\n') - said.size());
  const std::string learned = "'Simulation/Car': the run starts from ";
  const std::string forget = "button 1905, Clear Learned Speeds, forgets them";
  Write(dir / "fresh.txt", "load route.json\npress Simulation 1200\n");
  Result r = Simhost(dir, "run fresh.txt");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "bake: the simulation baked frames " + covered + "\n");
  EXPECT_EQ(r.err.find(learned), std::string::npos) << r.err;
  Write(dir / "preview.txt", "load route.json\nplay 0 60\nframe 0\npress Simulation 1200\n");
  r = Simhost(dir, "run preview.txt");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out.rfind("bake: the simulation baked frames 1 to ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(" keys written\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(learned), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(forget), std::string::npos) << r.err;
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
      // Refused before the bake runs: nothing is baked.
      {"a bake over the scene", "", "bake drive.json --out drive.json",
       "simhost: bake: cannot write 'drive.json': it is the scene file\n"},
      {"a bake over the answers", "", "--answers answers.txt bake drive.json --out answers.txt",
       "simhost: bake: cannot write 'answers.txt': it is the answers\n"},
  };
  const std::string scene = Read(dir / "drive.json");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(dir / c.file, c.script);
    const Result r = Simhost(dir, c.command);
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("baked"), std::string::npos) << r.out;
    EXPECT_EQ(Read(dir / c.file), c.script);
    EXPECT_EQ(Read(dir / "answers.txt"), "file car.ini\n");
    EXPECT_TRUE(Read(dir / "drive.json") == scene && Read(dir / "other.json") == scene);
    EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
  }
}

// Outputs as the editor treats them: a save over the scene the session has
// open is the editor's Save; one output never replaces another of the run
// (a table's rows would be lost), and no output is a file the run reads,
// also one it reads after the output was opened. A refused step names the
// output there, and no file changes.
TEST(SimhostEditor, OneOutputAFileAndSaveOverTheOpenScene) {
  const fs::path dir = CaseFolder("outputs");
  fs::copy_file(dir / "drive.json", dir / "other.json");
  const std::string scene = Read(dir / "drive.json");
  struct Case {
    const char* name;
    std::string script, error;  // error empty: the script runs through
  };
  const Case cases[] = {
      {"a save over the open scene", "load drive.json\nframe 1\nsave drive.json\n", ""},
      {"a save over the scene saved last, twice", "load drive.json\nsave s.json\nframe 1\nsave s.json\n", ""},
      {"a save over the table", "load drive.json\ncsv t.csv Body\nsave t.csv\n",
       "script.txt:3: save t.csv: cannot write scene file '"},
      {"a second table to the first one's file", "load drive.json\ncsv t.csv Body\nplay 0 2\ncsv t.csv Body\n",
       "script.txt:4: csv t.csv Body: cannot write '"},
      {"a table over a saved scene", "load drive.json\nsave s.json\ncsv s.json Body\n",
       "script.txt:3: csv s.json Body: cannot write '"},
      // t.json holds a scene before the table is put there.
      {"a scene loaded from the open table", "load drive.json\ncsv t.json Body\nload t.json\n",
       "script.txt:3: load t.json: cannot read scene file '"},
  };
  const std::map<std::string, std::string> why = {
      {"a save over the table", "t.csv': this run writes the table there already\n"},
      {"a second table to the first one's file", "t.csv': this run writes the table there already\n"},
      {"a table over a saved scene", "s.json': this run writes a scene there already\n"},
      {"a scene loaded from the open table",
       "t.json': it is the table this run writes, which would replace what is read\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* made : {"t.csv", "s.json"}) fs::remove(dir / made);
    Write(dir / "t.json", scene);
    Write(dir / "drive.json", scene);
    Write(dir / "script.txt", c.script);
    const Result r = Simhost(dir, "run script.txt");
    EXPECT_EQ(Read(dir / "other.json"), scene);
    if (c.error.empty()) {
      EXPECT_EQ(r.rc, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err.rfind("simhost: " + c.error, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(why.at(c.name)), std::string::npos) << r.err;
    EXPECT_EQ(Read(dir / "drive.json"), scene);
  }
  // Saved over itself, the scene is the one the editor saves: it plays as
  // the original does. From the command line too.
  Write(dir / "drive.json", scene);
  Write(dir / "script.txt", "load drive.json\nsave drive.json\n");
  ASSERT_EQ(Simhost(dir, "run script.txt").rc, 0);
  ASSERT_EQ(Simhost(dir, "save drive.json drive.json").rc, 0);
  ASSERT_EQ(Simhost(dir, "play drive.json --to 30 --csv saved.csv --object Body").rc, 0);
  ASSERT_EQ(Simhost(dir, "play other.json --to 30 --csv original.csv --object Body").rc, 0);
  EXPECT_EQ(Read(dir / "saved.csv"), Read(dir / "original.csv"));
}

// What a plug-in or the loader reads in a session is an input as the
// scene is: the settings a Car loaded ("Load Settings..."), the default
// vanto.ini, a description resource and a module's library take no table,
// picture or scene, refused before anything is written; the Car's Save
// Settings over settings it read (a file it loaded, vanto.ini) is its own
// Save, as Save over the open scene is, and stays allowed.
TEST(SimhostEditor, WhatThePluginsAndTheLoaderReadIsAnInput) {
  const fs::path dir = CaseFolder("plugin_inputs");
  const fs::path plugins = dir / "plugins";
  fs::copy(CARSIM_PLUGIN_ROOT, plugins, fs::copy_options::recursive);
  const std::string suffix = fs::exists(plugins / "vanto" / "vanto.so") ? ".so" : ".dll";
  const std::string settings = Read(plugins / "vanto" / "vanto.ini");
  struct Read_ {
    const char* how;
    std::string steps;  // script steps that read it, after the scene is loaded
    std::string file, what;
  };
  const std::string load = "set Car 1036 true\nanswer file own.ini\npress Car 1035\n";
  const Read_ reads[] = {
      {"Load Settings", load, "own.ini", "it is a file a plug-in read"},
      {"vanto.ini", "", "plugins/vanto/vanto.ini", "it is a file a plug-in read"},
      {"a description", "", "plugins/vanto/res/description/Ocar.json", "it is a description resource vanto reads"},
      {"a module", "", "plugins/vanto/vanto" + suffix, "it is the library of module vanto"},
  };
  struct Output {
    const char* which;
    std::function<std::string(const std::string&)> script, command;  // one of them, of the file
  };
  const Output outputs[] = {
      {"a script's table", [](const std::string& f) { return "csv " + f + " Body\nframe 1\n"; }, nullptr},
      {"a script's save", [](const std::string& f) { return "save " + f + "\n"; }, nullptr},
      {"a table", nullptr, [](const std::string& f) { return "play drive.json --to 2 --csv " + f + " --object Body"; }},
      {"a picture", nullptr, [](const std::string& f) { return "render drive.json --frame 1 --out " + f; }},
      {"a bake", nullptr, [](const std::string& f) { return "bake drive.json --out " + f; }},
  };
  for (const Read_& in : reads)
    for (const Output& out : outputs) {
      // A command loads no settings; what every session reads is tried
      // against the commands' outputs.
      if (in.steps.empty() == static_cast<bool>(out.script)) continue;
      SCOPED_TRACE(testing::Message() << in.how << " x " << out.which);
      Write(dir / "own.ini", settings);
      const std::string before = Read(dir / in.file);
      Write(dir / "script.txt", "load drive.json\n" + in.steps + (out.script ? out.script(in.file) : ""));
      const Result r = Simhost(dir, out.script ? "run script.txt" : out.command(in.file), plugins.string());
      if (r.err.find("has no PNG output") != std::string::npos) continue;
      EXPECT_EQ(r.rc, 1);
      EXPECT_NE(r.err.find(in.file + "': " + in.what + "\n"), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find("baked"), std::string::npos) << r.out;
      EXPECT_TRUE(Read(dir / in.file) == before);
    }
  // Save Settings over what the Car read: its own file written again.
  for (const std::string file : {"own.ini", "plugins/vanto/vanto.ini"}) {
    SCOPED_TRACE(file);
    Write(dir / "own.ini", settings);
    Write(dir / "script.txt", "load drive.json\n" + load + "set Car 1020 80\nanswer file " + file + "\npress Car 1030\n");
    const Result r = Simhost(dir, "run script.txt", plugins.string());
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(Read(dir / file), settings);
  }
}

// A plug-in's file and a table never share a file in one run, whichever
// comes first, and a plug-in never reads an output the run is writing; a
// scene the script saved loads again later in the same script.
TEST(SimhostEditor, APluginsFileAndATableShareNoFile) {
  const fs::path dir = CaseFolder("plugin_and_table");
  const std::string settings = Read(fs::path(CARSIM_PLUGIN_ROOT) / "vanto" / "vanto.ini");
  struct Case {
    const char* name;
    std::string script, error;
  };
  const Case cases[] = {
      {"the car's settings over the open table", "load drive.json\ncsv t.ini Body\nanswer file t.ini\npress Car 1030\n",
       "script.txt:4: press Car 1030: The car settings file could not be written"},
      {"a table over the car's saved settings", "load drive.json\nanswer file t.ini\npress Car 1030\ncsv t.ini Body\n",
       "script.txt:4: csv t.ini Body: cannot write '"},
      {"the car's settings loaded from the open table",
       "load drive.json\ncsv t.ini Body\nset Car 1036 true\nanswer file t.ini\npress Car 1035\n",
       "script.txt:5: press Car 1035: The car settings file could not be loaded."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(dir / "t.ini", settings);
    Write(dir / "script.txt", c.script);
    const Result r = Simhost(dir, "run script.txt");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
  Write(dir / "script.txt", "load drive.json\nset Car 1020 80\nsave s.json\nload drive.json\nload s.json\ncsv out.csv Car:1020\nframe 0\n");
  const Result r = Simhost(dir, "run script.txt");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Read(dir / "out.csv"), "frame,time,Car:1020\n0,0,80\n");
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

// Every line simhost prints shows the bytes a terminal would act on
// escaped: a name in a scene that fails, in the last error line of play,
// bake and render, and a file name from the command line; a DEL byte and a
// broken UTF-8 sequence before an ESC too.
TEST(SimhostEditor, EveryPrintedLineEscapesControlBytes) {
  const fs::path dir = CaseFolder("printing");
  // A scene holds UTF-8 only: its name has a DEL before an ESC; a file
  // name may hold any byte, a broken UTF-8 sequence before an ESC too.
  const std::string odd = "\x7f\xc3\x1b]0;owned\x07\xe2\x82\x1b[2J";
  const std::string shown = "\\x7F\\xC3\\x1B]0;owned\\x07\\xE2\\x82\\x1B[2J";
  const std::string shown_name = "Car\\x7F\\x1B]0;owned\\x07\\x1B[2J";
  json named = json::parse(Read(dir / "drive.json"));
  named["objects"][0]["children"][0]["name"] = "Car@odd@";
  // The car as its own body: the run cannot start.
  named["objects"][0]["children"][0]["container"]["5600"] = {{"type", "link"}, {"value", {{"object", {0, 0}}}}};
  // The bytes as a file may hold them: the control bytes as JSON writes
  // them, the rest raw (a library would refuse to write broken UTF-8).
  std::string text = named.dump();
  text.replace(text.find("@odd@"), 5, "\x7f\\u001b]0;owned\\u0007\\u001b[2J");
  Write(dir / "named.json", text);
  const std::string file = "scene" + odd + ".json";
  const std::pair<std::string, std::string> commands[] = {
      {"play named.json --to 3", shown_name},
      {"bake named.json --out baked.json", shown_name},
      {"render named.json --frame 3 --out picture.png", shown_name},
      {"play " + simhostproc::Quote(file), shown},
      {"bake drive.json --out " + simhostproc::Quote("no folder" + odd + "/baked.json"), shown},
  };
  for (const auto& [command, seen] : commands) {
    SCOPED_TRACE(command);
    const Result r = Simhost(dir, command);
    EXPECT_EQ(r.rc, 1);
    if (r.err.find("has no PNG output") != std::string::npos) continue;
    const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_NE(last.find(seen), std::string::npos) << last;
    for (const std::string& printed : {r.out, r.err}) EXPECT_EQ(printedtext::Fault(printed), "") << printed;
  }
}

// Names of any bytes, drawn from the ends of what a UTF-8 decoder judges
// (C1 controls such as CSI U+009B and OSC U+009D, overlong forms,
// surrogates, beyond U+10FFFF, cut and lone bytes): every line simhost
// prints of them, a file name, an object a script or an option names, an
// object's name in a scene, is valid UTF-8 without a control character.
TEST(SimhostEditor, NamesOfAnyBytesPrintAsValidText) {
  const fs::path dir = CaseFolder("printing_any");
  const std::uint64_t seed = property::Seed(5201);
  const unsigned char edges[] = {0x01, 0x07, 0x09, 0x1b, 0x7f, 0x80, 0x9b, 0x9d, 0x9f, 0xa0, 0xbf, 0xc0,
                                 0xc1, 0xc2, 0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff, '[', ';'};
  for (int k = 0; k < property::Cases(6); ++k) {
    property::Gen g = property::ForCase(seed, k);
    std::string name;
    for (long long i = g.Int(1, 12); i > 0; --i) {
      const auto b = static_cast<unsigned char>(g.Chance(0.8) ? edges[g.Int(0, sizeof edges - 1)] : g.Int(1, 255));
      // A word of a script and a file name: no line end, quote, comment,
      // blank or folder separator.
      if (b != '\n' && b != '\r' && b != '"' && b != '#' && b != ' ' && b != '/' && b != '\\') name += static_cast<char>(b);
    }
    if (name.empty()) name = "\xc2\x9b";
    SCOPED_TRACE(property::Where(seed, k));
    // In a scene a name is UTF-8: the C1 controls and the DEL stay.
    json named = json::parse(Read(dir / "drive.json"));
    named["objects"][0]["children"][0]["name"] = "Car\xc2\x9b" "2J\xc2\x9d" "0;x\x07\x7f";
    named["objects"][0]["children"][0]["container"]["5600"] = {{"type", "link"}, {"value", {{"object", {0, 0}}}}};
    Write(dir / "named.json", named.dump());
    Write(dir / "script.txt", "load drive.json\nselect " + name + "\n");
    const std::string commands[] = {
        "play " + simhostproc::Quote(name),
        "play drive.json --to 1 --object " + simhostproc::Quote(name),
        "render drive.json --frame 1 --look-at " + simhostproc::Quote(name) + " --out p.png",
        "run script.txt",
        "play named.json --to 3",
    };
    for (const std::string& command : commands) {
      SCOPED_TRACE(command);
      const Result r = Simhost(dir, command);
      EXPECT_EQ(r.rc, 1);
      EXPECT_FALSE(r.err.empty());
      for (const std::string& printed : {r.out, r.err}) EXPECT_EQ(printedtext::Fault(printed), "") << printed;
    }
  }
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
    // A listing with a module left out is no listing of all.
    EXPECT_EQ(r.rc, 1);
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

// A fault of the file system in the plug-in folder (a link loop, a folder
// that cannot be searched, a folder without its library) is named in a line
// with the folder, the other modules load, every command runs, and the
// listing, which then lists not all, fails.
#ifndef _WIN32
TEST(SimhostEditor, FaultsOfPluginFoldersAreNamedAndTheOthersLoad) {
  const fs::path dir = CaseFolder("plugin_folders");
  const fs::path plugins = dir / "plugins";
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::string error;
    bool as_root = true;  // seen when run by root, who may search any folder
  };
  const Case cases[] = {
      {"a link loop", [&] { fs::create_symlink("loop", plugins / "loop"); },
       "simhost: plug-in folder " + (plugins / "loop").string() + " cannot be searched: "},
      {"a folder whose library is a link loop",
       [&] {
         fs::create_directory(plugins / "ring");
         fs::create_symlink("ring.so", plugins / "ring" / "ring.so");
       },
       "simhost: plug-in folder " + (plugins / "ring").string() + " cannot be searched for ring.so: "},
      {"a folder without its library", [&] { fs::create_directories(plugins / "bare" / "res"); },
       "simhost: plug-in folder " + (plugins / "bare").string() + " holds no library bare.so; left out\n"},
      {"a folder that cannot be searched",
       [&] {
         fs::create_directory(plugins / "shut");
         fs::permissions(plugins / "shut", fs::perms::none);
       },
       "simhost: plug-in folder " + (plugins / "shut").string() + " cannot be searched for shut.so: ", false},
  };
  const bool root = ::geteuid() == 0;
  for (const Case& c : cases) {
    if (root && !c.as_root) continue;
    SCOPED_TRACE(c.name);
    if (fs::exists(plugins / "shut")) fs::permissions(plugins / "shut", fs::perms::owner_all);
    fs::remove_all(plugins);
    fs::create_directory(plugins);
    for (const char* module : {"vanto", "rotelix", "kolvaris"})
      fs::create_directory_symlink(fs::path(CARSIM_PLUGIN_ROOT) / module, plugins / module);
    c.spoil();
    Result r = Simhost(dir, "plugins", plugins.string());
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    for (const char* module : {"vanto", "rotelix", "kolvaris"})
      EXPECT_NE(r.out.find("module " + std::string(module) + " "), std::string::npos) << module;
    // Every other command runs as before, the fault named.
    r = Simhost(dir, "play drive.json --to 2 --csv out.csv --object Body", plugins.string());
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
  }
  if (fs::exists(plugins / "shut")) fs::permissions(plugins / "shut", fs::perms::owner_all);
}
#endif

// What a module's file holds is read from its headers alone: a sound module
// with a large zero-filled section (no byte of the file) loads, and a module
// cut short whose section headers were stripped is still named as damaged by
// its program headers, never loaded.
TEST(SimhostEditor, AModuleIsJudgedByWhatItsFileHolds) {
  const fs::path dir = CaseFolder("module_sizes");
  Result r = Simhost(dir, "plugins", CARSIM_ROOMY_ROOT);
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("module roomy "), std::string::npos) << r.out;

  const fs::path plugins = dir / "plugins";
  fs::copy(CARSIM_PLUGIN_ROOT, plugins, fs::copy_options::recursive);
  const fs::path library = plugins / "kolvaris" / "kolvaris.so";
  if (!fs::exists(library)) GTEST_SKIP() << "not an ELF module";
  std::string bytes = Read(library);
  // No section headers: their place, count and names' index all 0.
  const bool wide = bytes[4] == 2;
  for (size_t at = wide ? 40 : 32, end = at + (wide ? 8 : 4); at < end; ++at) bytes[at] = 0;
  for (size_t at = wide ? 60 : 48; at < (wide ? 64u : 52u); ++at) bytes[at] = 0;
  const size_t kept = bytes.size() / 2;
  Write(library, bytes.substr(0, kept));
  r = Simhost(dir, "plugins", plugins.string());
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err.rfind("simhost: module kolvaris: its library " + library.string() + " is damaged: its headers describe ", 0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find(" bytes, the file holds " + std::to_string(kept) + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("module kolvaris "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("module vanto "), std::string::npos) << r.out;
}

// The host's own reads take regular files only: a string table or a module
// that is a named pipe or a device is named and its module left out, never
// waited on; a description a registration names that cannot be read is
// named. A listing with a module left out, or lacking what it names, fails.
#ifndef _WIN32
TEST(SimhostEditor, TheHostReadsRegularFilesOnly) {
  if (!fs::exists(fs::path(CARSIM_PLUGIN_ROOT) / "kolvaris" / "kolvaris.so")) GTEST_SKIP() << "no named pipes";
  const fs::path dir = CaseFolder("host_reads");
  const fs::path plugins = dir / "plugins", kolvaris = plugins / "kolvaris";
  const fs::path strings = kolvaris / "res" / "strings_us" / "c4d_strings.str";
  const fs::path library = kolvaris / "kolvaris.so", description = kolvaris / "res" / "description" / "Tkolvaris.json";
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::string error;
    bool left_out = true;  // the module is not listed
  };
  const auto fifo = [](const fs::path& p) {
    fs::remove(p);
    ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
  };
  const Case cases[] = {
      {"a string table that is a named pipe", [&] { fifo(strings); },
       "simhost: module kolvaris: its string table " + strings.string() + " cannot be read: it is a named pipe\n"},
      {"a string table that is a link to an endless device",
       [&] {
         fs::remove(strings);
         fs::create_symlink("/dev/zero", strings);
       },
       "simhost: module kolvaris: its string table " + strings.string() + " cannot be read: it is a device\n"},
      {"a module that is a named pipe", [&] { fifo(library); },
       "simhost: module kolvaris: its library " + library.string() + " cannot be loaded: it is a named pipe\n"},
      {"a missing description", [&] { fs::remove(description); },
       "simhost: module kolvaris: tag 1025778 names the description resource " + description.string() +
           ", which cannot be read (it is missing): its parameters are described by the plug-in alone\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(plugins);
    fs::copy(CARSIM_PLUGIN_ROOT, plugins, fs::copy_options::recursive);
    c.spoil();
    // A read that waits is ended after a minute, and fails the case.
    const Result r = Simhost(dir, "plugins", plugins.string(), "(sleep 60; kill -9 $$) 2>/dev/null &");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("module kolvaris ") == std::string::npos, c.left_out) << r.out;
    EXPECT_NE(r.out.find("module vanto "), std::string::npos) << r.out;
  }
}
#endif

// ---------------------------------------------------------------- greyed entries

// The attribute manager greys what an object does not take in the scene's
// present state: such a field cannot be typed into nor such a button
// pressed, nor dragged by a handle. A script is refused the same, with a
// message that says which entry is greyed and why, in words a user can act
// on: a run under way (go to the simulation's start frame), a bake (clear
// it), a switch that is off (named), the time; the step after it never runs.
TEST(SimhostEditor, GreyedEntriesCannotBeSetOrPressed) {
  const fs::path dir = CaseFolder("greyed");
  struct Case {
    const char* name;
    std::string steps;  // the last one is refused
    std::string error;
  };
  const std::string run_under_way = "is greyed out: a run of 'Simulation' is under way (frame ";
  const Case cases[] = {
      // Baking from frame 50 would key frames 0 to 30 with the frame-50 pose.
      {"the bake button after playing", "play 0 50\npress Simulation 1200\n",
       "g.txt:3: press Simulation 1200: button 1200 (Bake) of 'Simulation' " + run_under_way +
           "50): go to its start frame, frame 1, where it starts again\n"},
      {"a simulation's step rate while it runs", "play 0 5\nset Simulation 1000 500\n",
       "g.txt:3: set Simulation 1000 ...: parameter 1000 (Steps per Second) of 'Simulation' " + run_under_way + "5)"},
      {"a car's wheel while it runs", "play 0 5\nset Car 1020 70\n",
       "g.txt:3: set Car 1020 ...: parameter 1020 (Wheel Diameter Front) of 'Car' " + run_under_way + "5)"},
      {"a car's wheel dragged by its handle while it runs", "play 0 5\nhandle Car 8 0 70 0\n",
       "g.txt:3: handle Car 8 ...: handle 8 edits parameter 1020 (Wheel Diameter Front) of 'Car' " + run_under_way +
           "5)"},
      {"the rig tag's buttons after frame 0", "tag Car Rotelix\nset Car/Rotelix 1090 true\nframe 1\npress Car/Rotelix 1505\n",
       "g.txt:5: press Car/Rotelix 1505: button 1505 (Create Front Wheels) of 'Car/Rotelix' is greyed out: "
       "its object takes it at frame 0, not at frame 1\n"},
      {"the rig tag's buttons while it is off", "tag Car Rotelix\npress Car/Rotelix 1505\n",
       "g.txt:3: press Car/Rotelix 1505: button 1505 (Create Front Wheels) of 'Car/Rotelix' is greyed out: "
       "it takes effect only while its switch 1090 (Track Rig On) is on, and it is off\n"},
      {"a car's wheel once baked", "press Simulation 1200\nset Car 1020 70\n",
       "g.txt:3: set Car 1020 ...: parameter 1020 (Wheel Diameter Front) of 'Car' is greyed out: "
       "'Simulation' is baked and its cars play their keys: clear the bake with its button 1204 (Rebuild Cars)\n"},
      {"an output", "set Car/Kolvaris 2000 1 2 3\n", "is greyed out"},
      // A cycle's choice switches it: which choice, and the one shown now.
      {"a brake strength its crash reaction leaves unused", "set Car 1895 0.5\n",
       "g.txt:2: set Car 1895 ...: parameter 1895 (Brake Strength Sides) of 'Car' is greyed out: it takes effect only "
       "while its parameter 1893 (Crash Reaction Sides) is 2 (Brake), and it is 1 (Release Throttle)\n"},
      {"a hold time its crash reaction leaves unused", "set Car 1897 1\n",
       "g.txt:2: set Car 1897 ...: parameter 1897 (Hold Time Rear) of 'Car' is greyed out: it takes effect only "
       "while its parameter 1896 (Crash Reaction Rear) is 1 (Release Throttle), and it is 0 (None)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(dir / "g.txt", "load drive.json\n" + c.steps + "save never.json\n");
    const Result r = Simhost(dir, "run g.txt");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "never.json"));
  }
  // Where the reason says they are taken they are: at the simulation's
  // start frame the run starts again and its car takes a new wheel (it
  // stands on it: the run's start lays the rig out with it); back at frame
  // 0 the rig tag's buttons work.
  // The car drives as one given the wheel at frame 0.
  Write(dir / "g.txt", "load drive.json\nplay 0 5\nframe 1\nset Car 1020 80\ncsv again.csv Body Car:2501\nplay 1 20\n");
  const Result started = Simhost(dir, "run g.txt");
  EXPECT_EQ(started.rc, 0) << started.err;
  Write(dir / "g.txt", "load drive.json\nset Car 1020 80\ncsv first.csv Body Car:2501\nplay 1 20\n");
  EXPECT_EQ(Simhost(dir, "run g.txt").rc, 0);
  EXPECT_EQ(Read(dir / "again.csv"), Read(dir / "first.csv"));
  // With the choice the reason names, the entry is taken.
  Write(dir / "g.txt", "load drive.json\nset Car 1893 2\nset Car 1895 0.5\nset Car 1896 1\nset Car 1897 1\n");
  EXPECT_EQ(Simhost(dir, "run g.txt").rc, 0);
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
