// simhost: the headless stand-in host. Loads the plug-in modules of a plug-in
// folder through c4d_main, lists what they registered, and plays and saves
// scene files. This file holds the command line, the listing of the modules
// and the dispatch to the commands, which live in files of their own
// (scene_commands, bake_command, demo_command, script_runner).
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bake_command.h"
#include "console.h"
#include "demo_command.h"
#include "frame_run.h"
#include "host_file.h"
#include "host_loader.h"
#include "host_output.h"
#include "host_scenefile.h"
#include "host_services.h"
#include "interrupts.h"
#include "scene_commands.h"
#include "script_runner.h"

namespace {

using simhost::Bake;
using simhost::Demo;
using simhost::EvaluateOpened;
using simhost::Fail;
using simhost::g_scene;
using simhost::InScene;
using simhost::OnInterrupt;
using simhost::OnTerminate;
using simhost::Params;
using simhost::Play;
using simhost::Printed;
using simhost::Render;
using simhost::RunScript;

// Printed to stdout on --help, and appended to the failure message for an unknown option or
// command or a missing value or argument; with no command at all it goes to stderr and the exit
// status is 2. The commands it lists must match the ones Main accepts.
const char* kUsage =
    "usage: simhost [options] <command> [arguments]\n"
    "\n"
    "commands:\n"
    "  plugins                 list the loaded modules and their registrations in order;\n"
    "                          fails when an icon a registration names is missing\n"
    "  play SCENE [--from F] [--to F] [--csv OUT] [--object NAME]... [--param NAME:ID]...\n"
    "       [--matrix NAME]...\n"
    "                          evaluate the scene frame by frame (from its minimum to its\n"
    "                          maximum time unless given) and write a CSV of the named\n"
    "                          objects' global positions and the chosen container values\n"
    "                          (--param NAME:ID reads parameter ID of object NAME;\n"
    "                          --matrix NAME writes the object's whole global matrix)\n"
    "  save SCENE OUT          load a scene and save it again (normalised)\n"
    "  params SCENE OBJECT...  list what the attribute manager shows of each object or tag\n"
    "                          (OBJECT/TAG): ID, name, type, what set takes (its unit),\n"
    "                          limits, greyed now (and why), value\n"
    "  bake SCENE --out BAKED [--from F --to T]\n"
    "                          bake every simulation object of the scene over its bake\n"
    "                          range (or frames F to T, given together) into keys and\n"
    "                          write the baked scene: played, its cars follow their keys\n"
    "                          without the simulation; says which frames each simulation\n"
    "                          baked, and when its range starts after the run's start\n"
    "                          or ends before the scene\n"
    "  demo [--out DIR] [--seconds N] [--throttle T] [--steer S]\n"
    "                          build the default scene (a simulation and one car added\n"
    "                          with its button), drive the car with direct throttle T\n"
    "                          (0..1, default 1) and steering S (-1..1, default 0) for N\n"
    "                          seconds (default 10), and write DIR/demo_path.csv (the\n"
    "                          car's path and outputs, one row a frame) and\n"
    "                          DIR/demo_scene.json (default DIR: demo_out)\n"
    "  render SCENE --frame N --out PICTURE.png [--size WxH] [--look-at NAME [--margin M]]\n"
    "       [--camera NAME]\n"
    "                          evaluate the scene up to frame N and draw the view to a PNG:\n"
    "                          the whole scene, or the box of object NAME and the objects\n"
    "                          below it with a share M of the picture free on each side\n"
    "                          (default 0.1), or through the scene's camera object NAME\n"
    "  run SCRIPT              run a scripted session: one step a line, stopping at the\n"
    "                          first that fails (relative paths from the script's folder):\n"
    "                            load SCENE            load a scene\n"
    "                            frame N               jump to frame N and evaluate it\n"
    "                            play FIRST LAST       evaluate the frames in order\n"
    "                            set OBJECT ID VALUE   set a parameter (a number, three for\n"
    "                                                  a vector, a text, an object's name\n"
    "                                                  or none for a link, x y pairs for a\n"
    "                                                  curve's knots)\n"
    "                            press OBJECT ID       press a button\n"
    "                            answer file PATH | answer cancel | answer yes | answer no\n"
    "                                                  the next file selector's or question's\n"
    "                                                  answer\n"
    "                            save OUT              save the scene\n"
    "                            csv OUT COLUMN...     record on every later frame: NAME (its\n"
    "                                                  position) or NAME:ID (a parameter)\n"
    "                            select OBJECT... | select none\n"
    "                                                  make an object or tag the active one;\n"
    "                                                  several objects are selected together\n"
    "                            delete OBJECT         delete an object (or a tag)\n"
    "                            tag OBJECT TYPE       add a tag of a registered type\n"
    "                            command NAME          run a registered command (name or ID)\n"
    "                            layout NAME           restore the command's dialog into the layout\n"
    "                            message OBJECT 22     send the menu's new-object message\n"
    "                            handle OBJECT N X Y Z drag the object's handle N to (X, Y, Z)\n"
    "                            point OBJECT N X Y Z  move point N of a spline or polygon object\n"
    "                            copy OBJECT [NAME]    duplicate an object with its children and tags\n"
    "                            editable OBJECT       make a primitive a polygon (or spline) object\n"
    "                            params OBJECT         list the object's (or tag's) parameters\n"
    "                          a tag is OBJECT/TAG (its name or type), OBJECT/TAG[N] the N-th;\n"
    "                          an object is its name, NAME[N] the N-th of that name, or its\n"
    "                          path (Simulation/Car/Body)\n"
    "                          \"quotes\" keep blanks in a word; # starts a comment\n"
    "\n"
    "options:\n"
    "  --plugins DIR           plug-in folder (default: the 'plugins' folder beside bin/)\n"
    "  --lang us|de            interface language of the plug-ins (default us)\n"
    "  --host-version N        host version number handed to the modules (default 13000)\n"
    "  --answers FILE          answers for file selectors and questions, one a line:\n"
    "                          'file PATH', 'cancel', 'yes' or 'no'\n"
    "  --help                  this text\n"
    "\n"
    "Ctrl-C stops a run at the next frame (a bake writes nothing) with exit status 130;\n"
    "on a terminal long runs show a progress line (SIMHOST_PROGRESS_AFTER=SECONDS, default 2).\n";

// Resolves the running program through /proc/self/exe. If that fails, it makes argv0 absolute
// against the current folder instead. It then goes up two levels and adds "plugins": for
// /opt/sim/bin/simhost the result is /opt/sim/plugins.
std::string DefaultPluginFolder(const char* argv0) {
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) exe = std::filesystem::absolute(argv0);
  return (exe.parent_path().parent_path() / "plugins").string();
}

// Gives the word for a registration's kind, used both in the listing and in the icon failure
// message; any plug-in type other than these three shows as "other".
const char* KindName(LONG type) {
  switch (type) {
    case PLUGINTYPE_OBJECT: return "object";
    case PLUGINTYPE_TAG: return "tag";
    case PLUGINTYPE_COMMAND: return "command";
    default: return "other";
  }
}

// Fails when a registration names an icon that its plug-in folder lacks.
int ListPlugins() {
  // Stays 0 unless an icon check fails. The loops go on after a failure, so every registration
  // with a bad icon is reported, not only the first.
  int status = 0;
  // Modules come in load order. For each one the whole registry is scanned and only the entries
  // whose module field equals the module's name are printed, so registrations appear grouped under
  // their module.
  for (const auto& m : PluginHost::Get().Modules()) {
    std::printf("%s\n", Printed("module " + std::string(m.name) + " (" + std::string(m.file.GetString()) + ")").c_str());
    for (const BasePlugin* p : hostregistry::All()) {
      if (p->module != m.name) continue;
      // As the menus show it: without the sort prefix ("#$1 ") of the name.
      std::printf("  %-8s %8d  %s\n", KindName(p->type), p->id,
                  Printed(hostregistry::WithoutSortPrefix(p->name)).c_str());
      // A registration without an icon path is not checked at all. Otherwise NotRegular gives a
      // reason, and an empty reason means the icon passes.
      const std::string icon = p->icon.GetString();
      if (const std::string why = icon.empty() ? std::string() : hostfile::NotRegular(icon); !why.empty()) {
        // Flushing stdout first makes the lines listed so far come out ahead of the failure
        // message, even when stdout is buffered and both streams go to the same place.
        std::fflush(stdout);
        // The reason "it is missing" is reworded, giving for example "module car: tag 1019402
        // names the icon res/car.tif, which is missing"; any other reason follows a colon.
        status = Fail("module " + std::string(m.name) + ": " + KindName(p->type) + " " + std::to_string(p->id) +
                      " names the icon " + icon + (why == "it is missing" ? ", which is missing" : ": " + why));
      }
    }
  }
  return status;
}

// Reads the options, then the command word. It installs the signal handlers, loads the plug-in
// folder, runs one command and unloads the modules. Its return value is the process exit status.
int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string plugin_dir = DefaultPluginFolder(argv[0]);
  std::string command;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Once the command word is seen, every later word goes to the command, even one starting with
    // "--". So in "simhost play s.json --from 5", Play receives --from rather than Main rejecting
    // it as unknown.
    if (!command.empty()) {
      rest.push_back(a);
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--plugins" || a == "--lang" || a == "--host-version" || a == "--answers") {
      // Each of these four options takes the next word as its value and skips past it. A value
      // missing at the end of the line is a failure, not an empty value.
      if (i + 1 >= args.size()) return Fail(a + " needs a value\n" + kUsage);
      std::string v = args[++i];
      if (a == "--plugins") {
        plugin_dir = v;
      } else if (a == "--answers") {
        String error;
        // The answers file is read right away, so an unreadable one fails before any plug-in is
        // loaded.
        if (!hostdialog::LoadScript(Filename(String(v)), &error)) return Fail(error);
        hostoutput::NoteInput(v, "the answers");
      } else if (a == "--lang") {
        // Only two languages are accepted. The choice becomes the folder name strings_us or
        // strings_de, and it is set before LoadFolder runs further down.
        if (v != "us" && v != "de") return Fail("--lang takes 'us' or 'de', not '" + v + "'");
        HostSetLanguageFolder(String("strings_" + v));
      } else {
        // std::stoi throws std::invalid_argument for "abc" and std::out_of_range for a number
        // beyond int; both derive from std::logic_error, so one catch covers them. A leading
        // number is still taken: "13000x" reads as 13000.
        try {
          PluginHost::Get().SetHostVersion(std::stoi(v));
        } catch (const std::logic_error&) {
          return Fail("--host-version takes a number, not '" + v + "'");
        }
      }
    } else if (a.rfind("--", 0) == 0) {
      return Fail("unknown option '" + a + "'\n" + kUsage);
    } else {
      command = a;
    }
  }
  if (command.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The command is checked before the signal handlers are installed and before any module is
  // loaded, so a misspelt command fails at once.
  if (command != "plugins" && command != "play" && command != "save" && command != "render" && command != "demo" &&
      command != "bake" && command != "run" && command != "params")
    return Fail("unknown command '" + command + "'\n" + kUsage);

  // Ctrl-C goes to OnInterrupt, which the usage text describes as stopping a run at the next frame
  // with status 130; SIGTERM goes to OnTerminate.
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnTerminate);
#ifdef SIGXFSZ
  // A file beyond the size limit is a write that fails, reported as any
  // other: the signal would end the program with the temporary left behind.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifdef SIGHUP
  // A closed terminal (SIGHUP) and SIGQUIT are handled like SIGTERM.
  std::signal(SIGHUP, OnTerminate);
  std::signal(SIGQUIT, OnTerminate);
#endif
#ifdef SIGPIPE
  // A reader that went away (a pipe to head) ends the run as SIGTERM does,
  // its temporaries removed.
  std::signal(SIGPIPE, OnTerminate);
#endif

  std::vector<String> errors;
  // Modules that fail add a message to errors. These are printed, but the run carries on as long
  // as at least one module loaded; only a count of 0 stops it.
  LONG loaded = PluginHost::Get().LoadFolder(Filename(String(plugin_dir)), &errors);
  for (const auto& e : errors) std::fprintf(stderr, "simhost: %s\n", Printed(e).c_str());
  if (loaded == 0) return Fail("no plug-in could be loaded from " + plugin_dir);

  int status = 0;
  if (command == "plugins") {
    // A listing with no bad icon still fails when any module reported an error while loading.
    status = ListPlugins();
    // A module left out (or lacking what it names) is no listing of all.
    if (!errors.empty()) status = 1;
  } else if (command == "demo") {
    status = Demo(rest);
  } else if (command == "run") {
    status = RunScript(rest);
  } else {
    // Every remaining command takes the scene file as its first word; the rest of the words go to
    // the command itself.
    if (rest.empty()) return Fail(command + " needs a scene file\n" + kUsage);
    String error;
    g_scene = rest[0];
    hostoutput::NoteInput(rest[0], "the scene file");
    hostoutput::SetOpenScene(rest[0]);
    BaseDocument* doc = scenefile::Load(Filename(String(rest[0])), &error);
    // The loaded document is made active before the checks below, even when Load failed.
    SetActiveDocument(doc);
    std::string first;
    if (!doc) {
      status = Fail(error);
    } else if (command != "save" && !EvaluateOpened(doc, &first)) {
      status = Fail(command + ": " + InScene() + first);
    } else if (command == "play") {
      status = Play(doc, std::vector<std::string>(rest.begin() + 1, rest.end()));
    } else if (command == "render") {
      status = Render(doc, std::vector<std::string>(rest.begin() + 1, rest.end()));
    } else if (command == "bake") {
      status = Bake(doc, std::vector<std::string>(rest.begin() + 1, rest.end()));
    } else if (command == "params") {
      status = Params(doc, std::vector<std::string>(rest.begin() + 1, rest.end()));
    } else {
      // save takes exactly SCENE and OUT; one more or one fewer word is a failure.
      if (rest.size() != 2) {
        status = Fail("save needs SCENE and OUT\n" + std::string(kUsage));
      } else {
        // OUT may be SCENE itself: the editor's Save.
        const hostoutput::SavingOpenScene over_open_scene;
        if (!scenefile::Save(doc, Filename(String(rest[1])), &error)) status = Fail(error);
      }
    }
    // The document is freed before UnloadAll below, so the scene's nodes go while the modules that
    // registered their types are still loaded.
    BaseDocument::Free(doc);
  }
  PluginHost::Get().UnloadAll();
  return status;
}

}  // namespace

// Only std::bad_alloc is caught. It removes temporary output files first, then reports the failure
// through Fail.
int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    // Output not yet in place goes with the program.
    hostoutput::RemoveTemporaries();
    return Fail("not enough memory");
  }
}
