// simhost: the headless stand-in host. Loads the plug-in modules of a plug-in
// folder through c4d_main, lists what they registered, and plays and saves
// scene files.
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host_animation.h"
#include "host_description.h"
#include "host_draw.h"
#include "host_file.h"
#include "host_geometry.h"
#include "host_loader.h"
#include "host_output.h"
#include "host_scenefile.h"
#include "host_services.h"
#include "edit_steps.h"
#include "param_list.h"
#include "script_steps.h"

namespace {

using simhost::FindObject;
using simhost::kCarType;
using simhost::kSimRunState;
using simhost::kSimStart;
using simhost::kSimStateBaked;
using simhost::kSimType;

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
    "                          limits, greyed now, value\n"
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

// Lines as simhost prints them: long words cut, and no byte a terminal would
// act on (a name or a file name may hold any); the breaks between the lines
// (a message and the usage after it) are kept.
std::string Printed(const std::string& lines) {
  const std::string text = hostlog::Shortened(lines);
  std::string out;
  for (size_t at = 0;;) {
    const size_t end = text.find('\n', at);
    out += hostlog::Printable(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return out;
    out += '\n';
    at = end + 1;
  }
}

// A signal that ends the program takes the output temporaries with it.
void OnTerminate(int sig) {
  hostoutput::RemoveTemporaries();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// While the last write of a bake or a picture runs, the line a Ctrl-C
// prints before it ends the program (its length; 0: no such write runs).
char g_write_stop_line[512];
volatile std::sig_atomic_t g_write_stop_length = 0;

// Ctrl-C stops the evaluation in order at the next frame (a bake as Escape
// would); a second one ends the program at once, and so does one during a
// last write that would only be thrown away.
volatile std::sig_atomic_t g_interrupts = 0;
void OnInterrupt(int sig) {
  const bool again = g_interrupts != 0;
  g_interrupts = 1;
  if (const int length = g_write_stop_length; length > 0) {
#ifdef _WIN32
    _write(2, g_write_stop_line, static_cast<unsigned>(length));
#else
    if (::write(2, g_write_stop_line, static_cast<size_t>(length)) < 0) {
      // Nothing to do about it: the program ends either way.
    }
#endif
    OnTerminate(sig);
  }
  if (again) OnTerminate(sig);
  BaseThread::RequestBreak(true);
}

bool Interrupted() { return BaseThread().TestBreak(); }

// While it lives, an output is put in place only when no stop was asked
// for: a bake or a picture that a Ctrl-C meets while it is written is not
// written at all. A Ctrl-C that comes meanwhile prints line and ends the
// program at once, its temporaries removed, rather than when the write is
// done (a large baked scene takes many seconds).
struct StopLeavesNothing {
  explicit StopLeavesNothing(const std::string& line) {
    const std::string shown = Printed(line).substr(0, sizeof g_write_stop_line - 1);
    std::memcpy(g_write_stop_line, shown.data(), shown.size());
    hostlog::FlushOutput();  // a pending count belongs before that line
    g_write_stop_length = static_cast<int>(shown.size());
    hostoutput::SetPlacementGuard([] { return !Interrupted(); });
  }
  ~StopLeavesNothing() {
    g_write_stop_length = 0;
    hostoutput::SetPlacementGuard(nullptr);
  }
  StopLeavesNothing(const StopLeavesNothing&) = delete;
  StopLeavesNothing& operator=(const StopLeavesNothing&) = delete;
};

int Fail(const std::string& msg) {
  hostlog::FlushOutput();  // a pending "repeated" count belongs before this line
  std::fprintf(stderr, "simhost: %s\n", Printed(msg).c_str());
  return 1;
}

// The scene file a command plays, named in what it says of the scene: runs
// side by side share one terminal.
std::string g_scene;
std::string InScene() { return g_scene.empty() ? std::string() : g_scene + ": "; }

std::string DefaultPluginFolder(const char* argv0) {
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec) exe = std::filesystem::absolute(argv0);
  return (exe.parent_path().parent_path() / "plugins").string();
}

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
  int status = 0;
  for (const auto& m : PluginHost::Get().Modules()) {
    std::printf("%s\n", Printed("module " + std::string(m.name) + " (" + std::string(m.file.GetString()) + ")").c_str());
    for (const BasePlugin* p : hostregistry::All()) {
      if (p->module != m.name) continue;
      // As the menus show it: without the sort prefix ("#$1 ") of the name.
      std::printf("  %-8s %8d  %s\n", KindName(p->type), p->id,
                  Printed(hostregistry::WithoutSortPrefix(p->name)).c_str());
      const std::string icon = p->icon.GetString();
      if (const std::string why = icon.empty() ? std::string() : hostfile::NotRegular(icon); !why.empty()) {
        std::fflush(stdout);
        status = Fail("module " + std::string(m.name) + ": " + KindName(p->type) + " " + std::to_string(p->id) +
                      " names the icon " + icon + (why == "it is missing" ? ", which is missing" : ": " + why));
      }
    }
  }
  return status;
}

using simhost::CsvEscape;
using simhost::FieldText;

// ---------------------------------------------------------------- frames

// The scene's first and last frame, refused when its time range or frame
// rate puts them beyond the frame numbers the host counts with.
bool SceneFrames(const BaseDocument* doc, LONG* from, LONG* to, std::string* error) {
  const Real fps = static_cast<Real>(doc->GetFps());
  const Real first = std::floor(doc->GetMinTime().Get() * fps + 1e-6);
  const Real last = std::floor(doc->GetMaxTime().Get() * fps + 1e-6);
  const auto fits = [](Real f) { return f >= -2147483647.0 && f <= 2147483647.0; };
  if (!fits(first) || !fits(last)) {
    *error = "the scene's time range (" + std::string(RealToString(doc->GetMinTime().Get())) + " s to " +
             std::string(RealToString(doc->GetMaxTime().Get())) + " s at " + std::to_string(doc->GetFps()) +
             " fps) lies beyond the frames that can be played";
    return false;
  }
  *from = static_cast<LONG>(first);
  *to = static_cast<LONG>(last);
  return true;
}

// A run's progress on a terminal: after a couple of seconds a line with the
// frame and the simulated seconds per second of wall time, written over in
// place and wiped at the end. Nothing at all when the error output is not a
// terminal.
class Progress {
 public:
  // rows: where a table of the run goes, if anywhere; when that is the
  // terminal the line would go to, no line shows between its rows.
  // total: the frames the run evaluates, the last of them numbered last.
  Progress(LONG total, LONG last, LONG fps, std::FILE* rows = nullptr)
      : total_(total), last_frame_(last), fps_(fps > 0 ? fps : 1), start_(std::chrono::steady_clock::now()),
        terminal_(IsTerminal() && !OnTheTerminal(rows)) {}
  ~Progress() { Done(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // done frames of total evaluated; frame is the last one's number.
  void Frame(LONG frame, LONG done) {
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    const double wall = std::chrono::duration<double>(now - start_).count();
    // The last frame shows whenever the line does: it ends on "N of N".
    const bool last = done >= total_;
    if (wall < QuietSeconds() || (now - last_ < std::chrono::milliseconds(200) && !last)) return;
    last_ = now;
    const double rate = static_cast<double>(done) / fps_ / wall;
    hostlog::FlushOutput();
    std::fprintf(stderr, "\rframe %d of %d (%lld%%), %.3g simulated s per s\033[K", frame, last_frame_,
                 total_ > 0 ? static_cast<long long>(100.0 * done / total_) : 0LL, rate);
    std::fflush(stderr);
    shown_ = true;
  }
  void Done() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  // Seconds before the line shows: 2, or SIMHOST_PROGRESS_AFTER.
  static double QuietSeconds() {
    static const double seconds = [] {
      const char* text = std::getenv("SIMHOST_PROGRESS_AFTER");
      char* end = nullptr;
      const double v = text ? std::strtod(text, &end) : 2.0;
      return text && *end == '\0' && v >= 0.0 ? v : 2.0;
    }();
    return seconds;
  }
  static bool IsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(::fileno(stderr)) != 0;
#endif
  }
  // Whether a stream writes to a terminal: the one the error output does,
  // however it is named (/dev/tty, /dev/pts/N, a link to either), or
  // another a line between the rows would spoil just the same.
  static bool OnTheTerminal(std::FILE* stream) {
    if (!stream) return false;
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return ::isatty(::fileno(stream)) != 0;
#endif
  }
  LONG total_, last_frame_, fps_;
  std::chrono::steady_clock::time_point start_, last_;
  bool terminal_, shown_ = false;
};

// One evaluation of the document at a frame, as the host's timeline does.
void Evaluate(BaseDocument* doc, BaseThread* thread, LONG frame) {
  doc->SetTime(BaseTime(static_cast<Real>(frame), static_cast<Real>(doc->GetFps())));
  doc->ExecutePasses(thread, true, true, true);
}

// The editor evaluates a scene it opens, at the time the scene was saved
// at, before anything else is done with it: a car lays out its rig there.
// A message box that comes up fails it (its text in error, with the frame).
bool EvaluateOpened(BaseDocument* doc, std::string* error) {
  BaseThread thread;
  const size_t boxes = hostlog::Dialogs().size();
  doc->ExecutePasses(&thread, true, true, true);
  if (std::string box = simhost::NewBox(boxes); !box.empty()) {
    *error = "frame " + std::to_string(doc->GetTime().GetFrame(static_cast<Real>(doc->GetFps()))) + ": " + box;
    return false;
  }
  return true;
}

// Frames from..to in order (64-bit, so that the last frame number ends the
// loop). Stops at a break (130) or at the first message box (1, its text in
// error); after is called for every frame evaluated.
int PlayFrames(BaseDocument* doc, LONG from, LONG to, const std::function<void(LONG)>& after, std::string* error,
               std::FILE* rows = nullptr) {
  BaseThread thread;
  // Said once the run has started: a run under way keeps what it learns
  // until its start frame resets it.
  const std::vector<simhost::RunStart> starts = simhost::RunStarts(doc, from, to);
  Progress progress(static_cast<LONG>(std::min<long long>(INT32_MAX, 1LL + to - from)), to, doc->GetFps(), rows);
  for (long long f = from; f <= to; ++f) {
    const LONG frame = static_cast<LONG>(f);
    if (thread.TestBreak()) {
      progress.Done();
      *error = "interrupted at frame " + std::to_string(frame);
      return 130;
    }
    const size_t boxes = hostlog::Dialogs().size();
    Evaluate(doc, &thread, frame);
    progress.Frame(frame, static_cast<LONG>(f - from + 1));
    for (const simhost::RunStart& s : starts)
      if (s.frame == frame) simhost::NoteLearnedSpeeds(s.sim);
    if (after) after(frame);
    if (std::string box = simhost::NewBox(boxes); !box.empty()) {
      progress.Done();
      *error = "frame " + std::to_string(frame) + ": " + box;
      return 1;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- CSV

// Columns of a CSV of a run: objects' global positions and matrices, and
// container values, one row for every frame evaluated.
class CsvTable {
 public:
  void AddObject(const std::string& name) { objects_.push_back(name); }
  void AddMatrix(const std::string& name) { matrices_.push_back(name); }
  void AddParam(const std::string& name, LONG id) { params_.push_back({name, id}); }
  // "NAME" is an object's position, "NAME:ID" a parameter of it.
  bool AddColumn(const std::string& column, std::string* error) {
    const size_t colon = column.rfind(':');
    if (colon == std::string::npos) {
      AddObject(column);
      return true;
    }
    const std::string id = column.substr(colon + 1);
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(id.c_str(), &end, 10);
    if (colon == 0 || id.empty() || *end || errno || v < INT32_MIN || v > INT32_MAX) {
      *error = "a column is NAME or NAME:ID, not '" + column + "'";
      return false;
    }
    AddParam(column.substr(0, colon), static_cast<LONG>(v));
    return true;
  }

  // Every named object must be in the scene; a parameter may be a tag's.
  bool Check(BaseDocument* doc, std::string* error) const {
    std::vector<std::string> names = objects_;
    names.insert(names.end(), matrices_.begin(), matrices_.end());
    for (const auto& name : names)
      if (!FindObject(doc, name)) {
        *error = "no object named '" + name + "' in the scene";
        return false;
      }
    for (const auto& p : params_)
      if (!simhost::FindNode(doc, p.object, error)) return false;
    return true;
  }

  // An empty path is standard output. The table never replaces a file the
  // run reads (the output refuses it).
  bool Open(const std::string& path, std::string* error) {
    if (path.empty()) {
      out_ = stdout;
    } else {
      if (!file_.Open(path, true, error, hostoutput::kTable)) return false;
      out_ = file_.Stream();
    }
#ifdef _WIN32
    terminal_ = _isatty(_fileno(out_)) != 0;
#else
    terminal_ = ::isatty(::fileno(out_)) != 0;
#endif
    std::fprintf(out_, "frame,time");
    for (const auto& name : objects_)
      std::fprintf(out_, ",%s,%s,%s", Shown(CsvEscape(name + ".x")).c_str(), Shown(CsvEscape(name + ".y")).c_str(),
                   Shown(CsvEscape(name + ".z")).c_str());
    for (const auto& name : matrices_)
      for (const char* part : {"off", "v1", "v2", "v3"})
        for (const char* axis : {"x", "y", "z"})
          std::fprintf(out_, ",%s", Shown(CsvEscape(name + "." + part + "." + axis)).c_str());
    for (const auto& p : params_)
      std::fprintf(out_, ",%s", Shown(CsvEscape(p.object + ":" + std::to_string(p.id))).c_str());
    std::fprintf(out_, "\n");
    return true;
  }
  bool IsOpen() const { return out_ != nullptr; }
  std::FILE* Stream() const { return out_; }

  // An object that is gone (renamed, deleted) leaves its fields empty.
  void Row(BaseDocument* doc, LONG frame) {
    std::fprintf(out_, "%d,%.9g", frame, doc->GetTime().Get());
    for (const auto& name : objects_) {
      BaseObject* op = FindObject(doc, name);
      if (!op) {
        std::fprintf(out_, ",,,");
        continue;
      }
      const Vector p = op->GetMg().off;
      std::fprintf(out_, ",%.9g,%.9g,%.9g", p.x, p.y, p.z);
    }
    for (const auto& name : matrices_) {
      BaseObject* op = FindObject(doc, name);
      if (!op) {
        std::fprintf(out_, ",,,,,,,,,,,,");
        continue;
      }
      const Matrix m = op->GetMg();
      for (const Vector& v : {m.off, m.v1, m.v2, m.v3}) std::fprintf(out_, ",%.9g,%.9g,%.9g", v.x, v.y, v.z);
    }
    for (const auto& p : params_) {
      std::string gone;
      BaseList2D* op = simhost::FindNode(doc, p.object, &gone);
      GeData d;
      // Asked as the attribute manager asks, so the host's own entries
      // (name, position, rotation, ...) read as a plug-in's do.
      if (op) op->GetParameter(DescID(DescLevel(p.id)), d, 0);
      std::fprintf(out_, ",%s", Shown(FieldText(d, doc)).c_str());
    }
    std::fprintf(out_, "\n");
  }

  // Checks every write and puts the file in place.
  bool Close(std::string* error) {
    std::FILE* out = out_;
    out_ = nullptr;
    if (out == stdout) {
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        *error = std::string("cannot write the table to standard output: ") + std::strerror(errno);
        return false;
      }
      return true;
    }
    return !out || file_.Commit(error);
  }

 private:
  struct ParamColumn {
    std::string object;
    LONG id;
  };
  std::vector<std::string> objects_, matrices_;
  std::vector<ParamColumn> params_;
  // A table a terminal shows is printed as a message is: a name's bytes
  // are never a terminal's controls. A file keeps them as they are.
  std::string Shown(const std::string& field) const { return terminal_ ? hostlog::Printable(field) : field; }

  hostoutput::OutputFile file_;
  std::FILE* out_ = nullptr;
  bool terminal_ = false;
};

// A whole number for a frame option or a script argument.
bool ParseLong(const std::string& text, LONG* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end || errno || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<LONG>(v);
  return true;
}

// ---------------------------------------------------------------- play

int Play(BaseDocument* doc, const std::vector<std::string>& args) {
  LONG from = 0, to = 0;
  std::string error;
  if (!SceneFrames(doc, &from, &to, &error)) return Fail("play: " + error);
  std::string csv_path;
  CsvTable table;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& opt = args[i];
    if (opt != "--from" && opt != "--to" && opt != "--csv" && opt != "--object" && opt != "--matrix" && opt != "--param")
      return Fail("play: unknown option '" + opt + "'");
    if (i + 1 >= args.size()) return Fail("play: " + opt + " needs a value");
    const std::string& v = args[++i];
    if (opt == "--from" || opt == "--to") {
      if (!ParseLong(v, opt == "--from" ? &from : &to)) return Fail("play: bad number in '" + opt + " " + v + "'");
    } else if (opt == "--csv") {
      csv_path = v;
    } else if (opt == "--object") {
      table.AddObject(v);
    } else if (opt == "--matrix") {
      table.AddMatrix(v);
    } else if (v.find(':') == std::string::npos || !table.AddColumn(v, &error)) {
      return Fail("play: --param wants NAME:ID, got '" + v + "'");
    }
  }
  if (from > to) return Fail("play: the first frame " + std::to_string(from) + " lies after the last " + std::to_string(to));
  if (!table.Check(doc, &error)) return Fail("play: " + InScene() + error);
  if (!table.Open(csv_path, &error)) {
    if (!Interrupted()) return Fail("play: " + error);
    // A named pipe's reader was waited for.
    Fail("play: interrupted before '" + csv_path + "' could be opened; nothing played");
    return 130;
  }

  std::string why;
  const int status = PlayFrames(doc, from, to, [&](LONG frame) { table.Row(doc, frame); }, &why, table.Stream());
  // The rows played so far are kept, also after a break or a failure.
  if (!table.Close(&error)) return Fail("play: " + error);
  if (status != 0) {
    Fail("play: " + (status == 130 ? std::string() : InScene()) + why);
    return status;
  }
  return 0;
}

int Render(BaseDocument* doc, const std::vector<std::string>& args) {
  LONG frame = -1;
  std::string out, look_at, camera;
  hostdraw::RenderOptions opts;
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return Fail("render: " + args[i] + " needs a value");
    const std::string& v = args[i + 1];
    if (args[i] == "--frame") {
      if (!ParseLong(v, &frame)) return Fail("render: bad number '" + v + "'");
    } else if (args[i] == "--out") {
      out = v;
    } else if (args[i] == "--size") {
      size_t x = v.find('x');
      if (x == std::string::npos || !ParseLong(v.substr(0, x), &opts.width) || !ParseLong(v.substr(x + 1), &opts.height))
        return Fail("render: --size wants WxH, got '" + v + "'");
    } else if (args[i] == "--look-at") {
      look_at = v;
    } else if (args[i] == "--camera") {
      camera = v;
    } else if (args[i] == "--margin") {
      char* end = nullptr;
      opts.margin = std::strtod(v.c_str(), &end);
      if (v.empty() || *end || !(opts.margin >= 0.0 && opts.margin <= 0.45))
        return Fail("render: --margin wants a share of the picture from 0 to 0.45, got '" + v + "'");
    } else {
      return Fail("render: unknown option '" + args[i] + "'");
    }
  }
  if (frame < 0 || out.empty()) return Fail("render needs --frame N and --out PICTURE.png");
  if (!look_at.empty() && !camera.empty()) return Fail("render: --look-at and --camera are two views: give one");
  std::string error;
  if (!camera.empty()) {
    opts.camera = simhost::FindObject(doc, camera);
    if (!opts.camera) return Fail("render: " + InScene() + "no object named '" + camera + "' in the scene");
    if (opts.camera->GetType() != Ocamera) return Fail("render: " + InScene() + "'" + camera + "' is no camera object");
  } else if (!look_at.empty()) {
    opts.frame = simhost::FindObject(doc, look_at);
    if (!opts.frame) return Fail("render: " + InScene() + "no object named '" + look_at + "' in the scene");
  }
  // Refused before the frames are played: also a folder, a missing folder
  // or one that cannot be written to.
  if (std::string why = hostoutput::OutputRefusal(out, hostoutput::kPicture);
      !why.empty() || !(why = hostoutput::DestinationFault(out, false)).empty())
    return Fail("render: cannot write '" + out + "': " + why);
  LONG first = 0, last = 0;
  if (!SceneFrames(doc, &first, &last, &error)) return Fail("render: " + error);
  if (frame < first || frame > last)
    return Fail("render: frame " + std::to_string(frame) + " lies outside the scene's frames " + std::to_string(first) +
                " to " + std::to_string(last));
  // Frames before the wanted one are evaluated in order, as playing would.
  if (frame > first) {
    const int status = PlayFrames(doc, first, frame - 1, nullptr, &error);
    if (status != 0) {
      Fail("render: " + (status == 130 ? std::string() : InScene()) + error);
      return status;
    }
  }
  String why;
  const StopLeavesNothing all_or_nothing("simhost: render: interrupted while writing " + out + "; nothing written\n");
  if (!hostdraw::RenderFrame(doc, frame, Filename(String(out)), opts, &why)) {
    if (Interrupted()) {
      Fail("render: interrupted while writing " + out + "; nothing written");
      return 130;
    }
    return Fail("render: " + why);
  }
  return 0;
}

// The attribute manager's entries of each named object or tag.
int Params(BaseDocument* doc, const std::vector<std::string>& names) {
  if (names.empty()) return Fail("params needs SCENE and an OBJECT (or OBJECT/TAG) to list");
  for (const std::string& name : names) {
    std::string error;
    BaseList2D* node = simhost::FindNode(doc, name, &error);
    if (!node) return Fail("params: " + InScene() + error);
    hostlog::FlushOutput();
    simhost::ListParameters(doc, node, stdout);
  }
  std::fflush(stdout);
  return 0;
}

// ---------------------------------------------------------------- demo

// The plug-in ids and parameters the demo drives. The host knows no plug-in,
// so they are spelled out here as a user would find them.
enum : LONG {
  kSimAddCar = 1020,     // the Sim's "add car" button
  kCarDirectBits = 9900, // direct input: 1 steering, 2 throttle
  kCarDirectSteer = 9901,
  kCarDirectThrottle = 9902,
  kCarWheelDiameterFront = 1020,
  kCarBodyLink = 5600,
  kCarHubLink = 5602,    // + wheel
  // The car's buttons that add parts to its rig.
  kCarSteeringWheel = 2032,
  kCarThrottlePedal = 2037,
  kCarBrakePedal = 2042,
  kCarHandBrake = 2047,
  kCarBrakeLight = 2052,
  kCarSprings = 2064,
  kCarSkidMarks = 2089,
  kCarOutputObject = 2001,
};

struct DemoOptions {
  std::string out = "demo_out";
  double seconds = 10.0;
  double throttle = 1.0;
  double steer = 0.0;
};

int Demo(const std::vector<std::string>& args) {
  DemoOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return Fail("demo: " + args[i] + " needs a value");
    const std::string& v = args[++i];
    try {
      if (args[i - 1] == "--out") o.out = v;
      else if (args[i - 1] == "--seconds") o.seconds = std::stod(v);
      else if (args[i - 1] == "--throttle") o.throttle = std::stod(v);
      else if (args[i - 1] == "--steer") o.steer = std::stod(v);
      else return Fail("demo: unknown option '" + args[i - 1] + "'");
    } catch (const std::logic_error&) {
      return Fail("demo: bad number '" + v + "'");
    }
  }
  if (!(o.seconds > 0.0 && o.seconds <= 3600.0)) return Fail("demo: --seconds wants a time in (0, 3600]");
  if (!(o.throttle >= 0.0 && o.throttle <= 1.0)) return Fail("demo: --throttle wants a value in [0, 1]");
  if (!(o.steer >= -1.0 && o.steer <= 1.0)) return Fail("demo: --steer wants a value in [-1, 1]");
  std::error_code ec;
  std::filesystem::create_directories(o.out, ec);
  if (ec) return Fail("demo: cannot make " + o.out + ": " + ec.message());

  BaseDocument* doc = BaseDocument::Alloc();
  if (!doc) return Fail("demo: no document");
  struct Closer {
    BaseDocument*& d;
    ~Closer() { BaseDocument::Free(d); }
  } closer{doc};
  SetActiveDocument(doc);
  const LONG fps = doc->GetFps();
  const LONG frames = static_cast<LONG>(std::lround(o.seconds * fps));
  doc->SetMaxTime(BaseTime(static_cast<Real>(frames), static_cast<Real>(fps)));
  doc->SetLoopMaxTime(doc->GetMaxTime());

  BaseObject* sim = BaseObject::Alloc(kSimType);
  if (!sim) return Fail("demo: the simulation object is not registered (is vanto loaded?)");
  doc->InsertObject(sim, nullptr, nullptr);
  DescID add_car(kSimAddCar);
  sim->Message(MSG_DESCRIPTION_COMMAND, &add_car);
  BaseObject* car = sim->GetDown();
  while (car && car->GetType() != kCarType) car = car->GetNext();
  if (!car) return Fail("demo: the simulation's add-car button made no car");
  // The car's own buttons: instruments, springs, skid marks and the output
  // object, so that the scene shows them moving.
  for (LONG button : {kCarSteeringWheel, kCarThrottlePedal, kCarBrakePedal, kCarHandBrake, kCarBrakeLight,
                      kCarSprings, kCarSkidMarks, kCarOutputObject}) {
    DescID press(button);
    car->Message(MSG_DESCRIPTION_COMMAND, &press);
  }
  doc->SetActiveObject(car);

  // The driver, keyed as a user would: the run clears the direct inputs when
  // it starts, and the animation pass sets them again on every later frame,
  // so the saved scene drives the same way when it is played.
  const std::pair<LONG, GeData> inputs[] = {
      {kCarDirectBits, GeData(1 | 2)}, {kCarDirectSteer, GeData(o.steer)}, {kCarDirectThrottle, GeData(o.throttle)}};
  for (const auto& [id, value] : inputs) {
    CTrack* track = CTrack::Alloc(car, DescID(id));
    if (!track || !car->InsertTrackSorted(track)) {
      CTrack::Free(track);
      return Fail("demo: cannot key the car's inputs");
    }
    track->GetCurve()->AddKey(BaseTime(0.0))->SetGeData(value);
  }

  const std::string csv_path = (std::filesystem::path(o.out) / "demo_path.csv").string();
  hostoutput::OutputFile csv_file;
  std::string error;
  if (!csv_file.Open(csv_path, false, &error, hostoutput::kTable)) return Fail("demo: " + error);
  std::FILE* csv = csv_file.Stream();
  std::fprintf(csv,
               "frame,time,x,y,z,heading_deg,speed_kmh,speed_ms,rpm,gear,throttle,steer,"
               "spin_fl,spin_fr,spin_rl,spin_rr,wheel_radius_m,wheel_fl_x,wheel_fl_y,wheel_fl_z\n");

  BaseThread thread;
  int status = 0;
  std::string stopped;  // why the run ended early
  double reached = 0.0;  // the time of the last frame driven
  for (LONG frame = 0; frame <= frames; ++frame) {
    if (thread.TestBreak()) {
      stopped = "interrupted at frame " + std::to_string(frame);
      status = 130;
      break;
    }
    BaseContainer* bc = car->GetDataInstance();
    const size_t boxes = hostlog::Dialogs().size();
    doc->SetTime(BaseTime(static_cast<Real>(frame), static_cast<Real>(fps)));
    doc->ExecutePasses(&thread, true, true, true);
    reached = doc->GetTime().Get();

    BaseObject* body = bc->GetObjectLink(kCarBodyLink, doc);
    BaseObject* hub = bc->GetObjectLink(kCarHubLink, doc);
    const Matrix m = body ? body->GetMg() : Matrix();
    const Vector w = hub ? hub->GetMg().off : Vector();
    const double heading = std::atan2(m.v3.x, m.v3.z) * 180.0 / pi;
    const double radius = bc->GetReal(kCarWheelDiameterFront) / 2.0 / 100.0;
    std::fprintf(csv, "%d,%.9g,%.9g,%.9g,%.9g,%.9g", frame, doc->GetTime().Get(), m.off.x, m.off.y, m.off.z, heading);
    for (LONG id : {2500, 2501, 2502, 2503, 2504, 2507, 2510, 2511, 2512, 2513})
      std::fprintf(csv, ",%s", FieldText(bc->GetData(id)).c_str());
    std::fprintf(csv, ",%.9g,%.9g,%.9g,%.9g\n", radius, w.x, w.y, w.z);
    // An engine failure shows a message box: the run stops there, as play
    // does, and the rows until then are kept.
    if (std::string box = simhost::NewBox(boxes); !box.empty()) {
      stopped = "frame " + std::to_string(frame) + ": " + box;
      status = 1;
      break;
    }
  }
  if (!csv_file.Commit(&error)) return Fail("demo: " + error);

  const std::string scene_path = (std::filesystem::path(o.out) / "demo_scene.json").string();
  String why;
  if (!scenefile::Save(doc, Filename(String(scene_path)), &why)) return Fail("demo: " + std::string(why));

  const BaseContainer* bc = car->GetDataInstance();
  BaseObject* body = bc->GetObjectLink(kCarBodyLink, doc);
  const Vector p = body ? body->GetMg().off : Vector();
  std::printf("demo: %.2f s, car at (%.1f, %.1f, %.1f), %.1f km/h in gear %d, %d rpm\n", reached, p.x, p.y, p.z,
              bc->GetReal(2500), bc->GetLong(2503), bc->GetLong(2502));
  std::printf("%s\n", Printed("demo: wrote " + csv_path + " and " + scene_path).c_str());
  std::fflush(stdout);
  if (!stopped.empty()) Fail("demo: " + stopped);
  return status;
}

// ---------------------------------------------------------------- bake

// The Sim's parameters the bake command sets and reads.
enum : LONG {
  kSimBakeButton = 1200,
  kSimBakeStart = 1201,  // Time
  kSimBakeEnd = 1202,    // Time
};

std::string SimLabel(const BaseObject* sim) {
  const std::string name = sim->GetName();
  return name.empty() ? std::string("the simulation") : "'" + name + "'";
}

// The keys of the tracks of a node, its tags and every node below it.
long long KeysUnder(const BaseObject* top) {
  long long keys = 0;
  const auto count = [&](const BaseList2D* node) {
    for (const CTrack* track : node->Tracks()) keys += track->GetCurve()->GetKeyCount();
  };
  const std::function<void(const BaseObject*)> walk = [&](const BaseObject* op) {
    count(op);
    for (const BaseTag* tag = op->GetFirstTag(); tag; tag = tag->GetNext()) count(tag);
    for (const BaseObject* child = op->GetDown(); child; child = child->GetNext()) walk(child);
  };
  walk(top);
  return keys;
}

// What a bake covered: the frames baked and the keys written, and a line
// when its range ends before the scene's last frame.
void SayBaked(const std::string& who, LONG start, LONG record_from, LONG end, LONG last, long long keys) {
  if (record_from <= end)
    std::printf("bake: %s baked frames %d to %d (%d frames), %lld keys written\n", who.c_str(), record_from, end,
                end - record_from + 1, keys);
  else
    std::printf("bake: %s baked no frame: its bake range ends at frame %d, before its run starts at frame %d\n",
                who.c_str(), end, record_from);
  // Before its first key a track holds that key: a range that starts
  // after the run's start leaves the cars where its first frame has them,
  // outputs included (a car driving there shows its speed standing).
  if (record_from > start && record_from <= end)
    std::printf("bake: %s's bake range starts at frame %d, after its run's start at frame %d: before frame %d its "
                "cars hold their first keys, standing where frame %d has them, with its outputs (--from and --to, "
                "or the simulation's Bake Start, parameter %d, set the range)\n",
                who.c_str(), record_from, start, record_from, record_from, kSimBakeStart);
  if (end < last)
    std::printf("bake: %s's bake range ends at frame %d, the scene at frame %d: from frame %d on its cars hold "
                "their last keys (--from and --to, or the simulation's Bake End, parameter %d, set the range)\n",
                who.c_str(), end, last, end + 1, kSimBakeEnd);
}

int Bake(BaseDocument* doc, const std::vector<std::string>& args) {
  std::string out;
  LONG from = -1, to = -1;
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return Fail("bake: " + args[i] + " needs a value");
    const std::string& v = args[i + 1];
    if (args[i] == "--out") out = v;
    else if (args[i] != "--from" && args[i] != "--to") return Fail("bake: unknown option '" + args[i] + "'");
    else if (!ParseLong(v, args[i] == "--from" ? &from : &to)) return Fail("bake: bad number '" + v + "'");
  }
  if (out.empty()) return Fail("bake needs --out BAKED");
  // Refused before the bake runs: the scene it bakes, say, is no place for
  // the baked one.
  if (const std::string why = hostoutput::OutputRefusal(out, hostoutput::kScene); !why.empty())
    return Fail("bake: cannot write '" + out + "': " + why);
  // So is a destination the scene cannot be written to (a folder, a missing
  // folder), said as the write would say it.
  if (const std::string why = hostoutput::DestinationFault(out, false); !why.empty())
    return Fail("bake: cannot write scene file '" + out + "': " + why);
  if ((from >= 0) != (to >= 0) || (from >= 0 && (from < 1 || to < from)))
    return Fail("bake: --from F and --to T go together, with 1 <= F <= T");
  LONG first = 0, last = 0;
  std::string error;
  if (!SceneFrames(doc, &first, &last, &error)) return Fail("bake: " + error);
  if (from >= 0 && (from < first || to > last))
    return Fail("bake: frames " + std::to_string(from) + " to " + std::to_string(to) + " lie outside the scene's frames " +
                std::to_string(first) + " to " + std::to_string(last));

  std::vector<BaseObject*> sims;
  doc->ForEachObject([&](BaseObject* op) {
    if (op->GetType() == kSimType) sims.push_back(op);
  });
  if (sims.empty()) return Fail("bake: " + InScene() + "the scene has no simulation object");
  const LONG fps = doc->GetFps();
  for (BaseObject* sim : sims) {
    BaseContainer* bc = sim->GetDataInstance();
    if (bc->GetLong(kSimRunState) == kSimStateBaked)
      return Fail("bake: " + InScene() + SimLabel(sim) + " is already baked (rebuild its cars first)");
    if (from >= 0) {
      bc->SetTime(kSimBakeStart, BaseTime(static_cast<Real>(from), static_cast<Real>(fps)));
      bc->SetTime(kSimBakeEnd, BaseTime(static_cast<Real>(to), static_cast<Real>(fps)));
    }
    // The bake runs from the simulation's start to the end of its range: a
    // range the scene cannot play would run on without end.
    for (const auto& [id, what] : {std::pair<LONG, const char*>{kSimStart, "starts"}, {kSimBakeEnd, "ends"}}) {
      const Real frame = std::floor(bc->GetTime(id).Get() * fps + 1e-6);
      if (!(frame >= first && frame <= last)) {
        return Fail("bake: " + InScene() + SimLabel(sim) + " " + what + " its run at frame " +
                    std::string(RealToString(frame)) + " (parameter " +
                    std::to_string(id) + "), outside the scene's frames " + std::to_string(first) + " to " +
                    std::to_string(last) + " (--from and --to set its bake range)");
      }
    }
  }

  BaseThread thread;
  // A break ends the bake as Escape does, in order at the next frame; what
  // was baked until then is not written.
  const auto interrupted = [&](const std::string& where) {
    Fail("bake: interrupted " + where + "; nothing written");
    return 130;
  };
  for (BaseObject* sim : sims) {
    const std::string name = SimLabel(sim);
    if (Interrupted()) return interrupted("before " + name + " was baked");
    // As in the editor: the bake button is pressed at time 0, or at the
    // first frame of a scene that starts after it, with the scene evaluated
    // there.
    doc->SetTime(BaseTime(static_cast<Real>(std::max<LONG>(first, 0)), static_cast<Real>(fps)));
    doc->ExecutePasses(&thread, true, true, true);
    if (Interrupted()) return interrupted("before " + name + " was baked");
    const size_t boxes = hostlog::Dialogs().size();
    // The bake tells the host of every frame it has evaluated.
    BaseContainer* bc = sim->GetDataInstance();
    const LONG start = bc->GetTime(kSimStart).GetFrame(static_cast<Real>(fps));
    const LONG end = bc->GetTime(kSimBakeEnd).GetFrame(static_cast<Real>(fps));
    const LONG record_from = std::max(start, bc->GetTime(kSimBakeStart).GetFrame(static_cast<Real>(fps)));
    const long long keys_before = KeysUnder(sim);
    Progress progress(end - start + 1, end, fps);
    hostevents::WatchSyncMessages([&](LONG message) {
      if (message != EVMSG_TIMECHANGED) return;
      // The frame after the end, where the keys are thinned, counts as the
      // end's.
      const LONG frame = std::min(end, doc->GetTime().GetFrame(static_cast<Real>(fps)));
      progress.Frame(frame, frame - start + 1);
    });
    for (const simhost::RunStart& s : simhost::RunStarts(doc, start, end))
      if (s.sim == sim) simhost::NoteLearnedSpeeds(sim);
    DescID bake(kSimBakeButton);
    sim->Message(MSG_DESCRIPTION_COMMAND, &bake);
    hostevents::WatchSyncMessages(nullptr);
    progress.Done();
    if (BaseTime at; hostinput::BreakSeenAsEscape(&at))
      return interrupted("at frame " + std::to_string(at.GetFrame(static_cast<Real>(fps))) + " of " + name + "'s bake");
    if (Interrupted()) return interrupted("after " + name + " was baked");
    if (std::string box = simhost::NewBox(boxes); !box.empty()) return Fail("bake: " + InScene() + name + ": " + box);
    if (sim->GetDataInstance()->GetLong(kSimRunState) != kSimStateBaked)
      return Fail("bake: " + InScene() + name + " has nothing to bake");
    // What the keys cover: a range that ends before the scene leaves the
    // cars standing at their last keys for the rest of it.
    SayBaked(Printed(InScene() + name), start, record_from, end, last, KeysUnder(sim) - keys_before);
    std::fflush(stdout);  // shown as it happens, also through a pipe
  }
  String why;
  const StopLeavesNothing all_or_nothing("simhost: bake: interrupted while writing " + out + "; nothing written\n");
  if (!scenefile::Save(doc, Filename(String(out)), &why)) {
    if (Interrupted()) return interrupted("while writing " + out);
    return Fail("bake: " + std::string(why));
  }
  std::printf("%s\n", Printed("bake: wrote " + out).c_str());
  return 0;
}

// ---------------------------------------------------------------- scripted session

// Splits a script line into words: blanks separate them, "double quotes" keep
// blanks inside one (\" and \\ stand for themselves), and # outside quotes
// starts a comment.
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error) {
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    std::string word;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) word += line[i++];
        else word += c;
      }
      if (!closed) {
        *error = "a quote is not closed";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') word += line[i++];
    }
    words->push_back(word);
  }
  return true;
}

// What the host hands over with message 19: the set parameter's ID first.
struct PostSetParameter {
  const DescID* descid;
};

// One scene driven step by step as a user would in the editor. Relative
// paths are taken from the script's folder.
class Session {
 public:
  explicit Session(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~Session() { Unload(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool Step(const std::vector<std::string>& w, std::string* error) {
    const std::string& verb = w[0];
    const size_t n = w.size() - 1;
    auto usage = [&](const char* form) {
      *error = std::string("usage: ") + form;
      return false;
    };
    if (verb == "load") return n == 1 ? Load(w[1], error) : usage("load SCENE");
    if (verb == "answer") {
      if (n == 2 && w[1] == "file") hostdialog::PushFileAnswer(Filename(String(Path(w[2]))));
      else if (n == 1 && w[1] == "cancel") hostdialog::PushCancel();
      else if (n == 1 && (w[1] == "yes" || w[1] == "no")) hostdialog::PushQuestionAnswer(w[1] == "yes");
      else return usage("answer file PATH | answer cancel | answer yes | answer no");
      return true;
    }
    if (!doc_) {
      *error = "no scene loaded (start with 'load SCENE')";
      return false;
    }
    if (verb == "frame") return n == 1 ? Frame(w[1], error) : usage("frame N");
    if (verb == "play") return n == 2 ? PlayRange(w[1], w[2], error) : usage("play FIRST LAST");
    if (verb == "set") return n >= 3 ? Set(w, error) : usage("set OBJECT ID VALUE");
    if (verb == "press") return n == 2 ? Press(w[1], w[2], error) : usage("press OBJECT ID");
    if (verb == "save") return n == 1 ? Save(w[1], error) : usage("save OUT");
    if (verb == "csv") return n >= 2 ? Csv(w, error) : usage("csv OUT COLUMN...");
    if (verb == "select")
      return n >= 1 ? simhost::Select(doc_, {w.begin() + 1, w.end()}, error) : usage("select OBJECT... | select none");
    if (verb == "delete") return n == 1 ? simhost::Delete(doc_, w[1], error) : usage("delete OBJECT");
    if (verb == "tag") return n == 2 ? simhost::AddTag(doc_, w[1], w[2], error) : usage("tag OBJECT TYPE");
    if (verb == "command") return n == 1 ? simhost::RunCommand(doc_, w[1], error) : usage("command NAME");
    if (verb == "layout") return n == 1 ? simhost::RestoreLayout(doc_, w[1], error) : usage("layout COMMAND");
    if (verb == "message")
      return n == 2 ? simhost::SendMenuMessage(doc_, w[1], w[2], error) : usage("message OBJECT 22");
    if (verb == "params") return n == 1 ? Params(w[1], error) : usage("params OBJECT");
    if (simhost::IsEditStep(verb)) return simhost::EditStep(doc_, w, error);
    *error = "unknown step '" + verb +
             "' (load, frame, play, set, press, answer, save, csv, select, delete, tag, command, layout, message, "
             "params, handle, point, copy or editable)";
    return false;
  }

  // The end of the script: the table is put in place, and answers nobody
  // asked for are a mistake in the script.
  bool Finish(std::string* error) {
    if (!CloseCsv(error)) return false;
    if (const LONG left = hostdialog::PendingAnswers(); left > 0) {
      hostdialog::ClearScript();
      *error = std::to_string(left) + (left == 1 ? " answer was" : " answers were") + " never asked for";
      return false;
    }
    return true;
  }

 private:
  std::string Path(const std::string& p) const {
    const std::filesystem::path path(p);
    return path.is_absolute() ? p : (folder_ / path).lexically_normal().string();
  }

  void Unload() {
    std::string ignored;
    CloseCsv(&ignored);
    BaseDocument::Free(doc_);
    doc_ = nullptr;
  }

  bool CloseCsv(std::string* error) {
    if (!csv_) return true;
    const bool ok = csv_->Close(error);
    csv_.reset();
    return ok;
  }

  bool Load(const std::string& scene, std::string* error) {
    String why;
    const std::string path = Path(scene);
    // Asked before the open table is put in place: it may be that file.
    if (const std::string refused = hostoutput::NoteInput(path, "the scene file"); !refused.empty())
      return *error = "cannot read scene file '" + path + "': " + refused, false;
    Unload();
    doc_ = scenefile::Load(Filename(String(path)), &why);
    if (!doc_) return *error = why, false;
    hostoutput::SetOpenScene(path);
    return EvaluateOpened(doc_, error);
  }

  // An object, or a tag as OBJECT/TAG.
  BaseList2D* Find(const std::string& name, std::string* error) const { return simhost::FindNode(doc_, name, error); }

  bool FrameInScene(const std::string& text, LONG* frame, std::string* error) const {
    LONG first = 0, last = 0;
    if (!ParseLong(text, frame)) {
      *error = "'" + text + "' is not a frame number";
      return false;
    }
    if (!SceneFrames(doc_, &first, &last, error)) return false;
    if (*frame < first || *frame > last) {
      *error = "frame " + text + " lies outside the scene's frames " + std::to_string(first) + " to " + std::to_string(last);
      return false;
    }
    return true;
  }

  // A jump of the timeline to one frame.
  bool Frame(const std::string& text, std::string* error) {
    LONG frame = 0;
    if (!FrameInScene(text, &frame, error)) return false;
    if (PlayFrom(frame, frame, error)) return true;
    // The step names the frame already.
    const std::string prefix = "frame " + std::to_string(frame) + ": ";
    if (error->rfind(prefix, 0) == 0) error->erase(0, prefix.size());
    return false;
  }

  bool PlayRange(const std::string& a, const std::string& b, std::string* error) {
    LONG from = 0, to = 0;
    if (!FrameInScene(a, &from, error) || !FrameInScene(b, &to, error)) return false;
    if (from > to) {
      *error = "the first frame " + a + " lies after the last " + b;
      return false;
    }
    return PlayFrom(from, to, error);
  }

  bool PlayFrom(LONG from, LONG to, std::string* error) {
    return PlayFrames(doc_, from, to, [&](LONG frame) { if (csv_) csv_->Row(doc_, frame); }, error,
                      csv_ ? csv_->Stream() : nullptr) == 0;
  }

  // The editor draws the scene again after a change: one evaluation at the
  // current time, recorded nowhere.
  bool Redraw(size_t boxes, std::string* error) {
    BaseThread thread;
    doc_->ExecutePasses(&thread, true, true, true);
    *error = simhost::NewBox(boxes);
    return error->empty();
  }

  bool ParseReal(const std::string& text, Real* out, std::string* error) const {
    char* end = nullptr;
    errno = 0;
    *out = std::strtod(text.c_str(), &end);
    // A NaN, an infinity or an overflow is a number the gate refuses, naming
    // the parameter; a denormal (ERANGE too) is taken as it reads.
    if (text.empty() || *end) {
      *error = "'" + text + "' is not a number";
      return false;
    }
    return true;
  }

  // The words of a value for a parameter of type dtype.
  bool ParseValue(LONG dtype, const std::vector<std::string>& words, GeData* out, std::string* error) const {
    const auto one = [&]() {
      if (words.size() == 1) return true;
      *error = "expected one value, got " + std::to_string(words.size());
      return false;
    };
    switch (dtype) {
      case DA_LONG:
      case DTYPE_BOOL: {
        if (!one()) return false;
        // The number as written ("1e4" is 10000): the gate takes a whole one
        // that fits, and for a bool 0 or 1 alone.
        if (dtype == DTYPE_BOOL && (words[0] == "true" || words[0] == "false")) *out = GeData(words[0] == "true");
        else if (!hostdesc::ReadNumberText(words[0], out)) return *error = "'" + words[0] + "' is not a number", false;
        return true;
      }
      case DA_REAL:
      case DA_TIME: {
        Real v = 0.0;
        if (!one() || !ParseReal(words[0], &v, error)) return false;
        // A time a document cannot hold would be kept as 0 without a word.
        if (dtype == DA_TIME && !(std::fabs(BaseTime(v).Get() - v) <= 1.0))
          return *error = "'" + words[0] + "' seconds is beyond the times a document holds", false;
        *out = dtype == DA_TIME ? GeData(BaseTime(v)) : GeData(v);
        return true;
      }
      case DA_VECTOR: {
        Vector v;
        if (words.size() != 3) return *error = "a vector takes three numbers", false;
        if (!ParseReal(words[0], &v.x, error) || !ParseReal(words[1], &v.y, error) || !ParseReal(words[2], &v.z, error))
          return false;
        *out = GeData(v);
        return true;
      }
      case DA_STRING:
        if (!one()) return false;
        *out = GeData(String(words[0]));
        return true;
      case DA_FILENAME:
        if (!one()) return false;
        *out = GeData(Filename(String(Path(words[0]))));
        return true;
      case DA_ALIASLINK: {
        if (!one()) return false;
        if (words[0] == "none") {
          *out = GeData(BaseLink{});
          return true;
        }
        BaseList2D* target = Find(words[0], error);
        if (!target) return false;
        *out = GeData(static_cast<const BaseList2D*>(target));
        return true;
      }
      default:
        *error = "parameters of this type cannot be set from a script";
        return false;
    }
  }

  // As the attribute manager does: the value, then messages 19, 17 and 20,
  // then the scene is drawn again.
  bool Set(const std::vector<std::string>& w, std::string* error) {
    BaseList2D* op = Find(w[1], error);
    LONG id = 0;
    if (!op) return false;
    if (!ParseLong(w[2], &id)) return *error = "'" + w[2] + "' is not a parameter ID", false;
    const LONG dtype = simhost::ParamType(op, id);
    if (dtype == DA_NIL) return *error = "'" + w[1] + "' has no parameter " + w[2], false;
    if (dtype == DTYPE_BUTTON) return *error = "parameter " + w[2] + " of '" + w[1] + "' is a button: press it", false;
    if (!simhost::Ungreyed(doc_, op, w[1], id, dtype, error)) return false;
    GeData value;
    const std::vector<std::string> words(w.begin() + 3, w.end());
    if (dtype == CUSTOMDATATYPE_SPLINE ? !simhost::ParseCurve(op, id, words, &value, error)
                                       : !ParseValue(dtype, words, &value, error))
      return false;
    // As the attribute manager does: a number beyond the parameter's limits
    // is held at them, and the line says so.
    String note;
    const LONG verdict = hostdesc::GateParameter(op, id, &value, &note);
    if (verdict == hostdesc::GATE_REFUSED) return *error = std::string(note), false;
    if (verdict == hostdesc::GATE_HELD) GePrint(note);
    const size_t boxes = hostlog::Dialogs().size();
    const DescID did(DescLevel(id, dtype, 0));
    if (!op->SetParameter(did, value, 0)) return *error = "'" + w[1] + "' refused parameter " + w[2], false;
    PostSetParameter post{&did};
    op->Message(MSG_DESCRIPTION_POSTSETPARAMETER, &post);
    DescriptionCheckUpdate update;
    update.doc = doc_;
    update.descid = &did;
    op->Message(MSG_DESCRIPTION_CHECKUPDATE, &update);
    op->Message(MSG_DESCRIPTION_VALIDATE, nullptr);
    EventAdd();
    if (!Redraw(boxes, error)) return false;
    simhost::NoteNextRun(doc_, op, w[1], id);
    return true;
  }

  bool Press(const std::string& name, const std::string& id_text, std::string* error) {
    BaseList2D* op = Find(name, error);
    LONG id = 0;
    if (!op) return false;
    if (!ParseLong(id_text, &id)) return *error = "'" + id_text + "' is not a button ID", false;
    if (simhost::ParamType(op, id) != DTYPE_BUTTON) return *error = "'" + name + "' has no button " + id_text, false;
    if (!simhost::Ungreyed(doc_, op, name, id, DTYPE_BUTTON, error)) return false;
    const size_t boxes = hostlog::Dialogs().size();
    const size_t selectors = hostdialog::SelectorCalls().size();
    const LONG answers = hostdialog::PendingAnswers();
    // The Bake button says what `bake` says: that the run starts from
    // learned speeds, and what it baked.
    auto* sim = dynamic_cast<BaseObject*>(op);
    const bool baking = sim && sim->GetType() == kSimType && id == kSimBakeButton;
    const Real fps = static_cast<Real>(doc_->GetFps());
    LONG start = 0, end = 0, record_from = 0;
    long long keys_before = 0;
    if (baking) {
      const BaseContainer* bc = sim->GetDataInstance();
      start = bc->GetTime(kSimStart).GetFrame(fps);
      end = bc->GetTime(kSimBakeEnd).GetFrame(fps);
      record_from = std::max(start, bc->GetTime(kSimBakeStart).GetFrame(fps));
      keys_before = KeysUnder(sim);
      if (bc->GetLong(kSimRunState) != kSimStateBaked)
        for (const simhost::RunStart& s : simhost::RunStarts(doc_, start, end))
          if (s.sim == sim) simhost::NoteLearnedSpeeds(sim);
    }
    DescID did(DescLevel(id, DTYPE_BUTTON, 0));
    op->Message(MSG_DESCRIPTION_COMMAND, &did);
    if (baking && sim->GetDataInstance()->GetLong(kSimRunState) == kSimStateBaked && !simhost::NewBox(boxes).size()) {
      LONG first = 0, last = 0;
      std::string ignored;
      if (!SceneFrames(doc_, &first, &last, &ignored)) last = end;
      hostlog::FlushOutput();
      SayBaked(Printed(SimLabel(sim)), start, record_from, end, last, KeysUnder(sim) - keys_before);
      std::fflush(stdout);
    }
    // A selector that found no answer queued was cancelled: in a script
    // that is a missing answer, not a choice.
    const size_t asked = hostdialog::SelectorCalls().size() - selectors;
    const size_t given = static_cast<size_t>(answers - hostdialog::PendingAnswers());
    if (asked > given) {
      *error = "a file selector came up with no answer given (an 'answer file PATH' step before this one gives it)";
      return false;
    }
    EventAdd();
    return Redraw(boxes, error);
  }

  // The attribute manager's entries of an object or tag, on standard output.
  bool Params(const std::string& name, std::string* error) {
    BaseList2D* node = Find(name, error);
    if (!node) return false;
    hostlog::FlushOutput();
    simhost::ListParameters(doc_, node, stdout);
    std::fflush(stdout);
    return true;
  }

  // As the editor's Save: also over the scene the session has open, which
  // the saved one becomes.
  bool Save(const std::string& out, std::string* error) {
    String why;
    const std::string path = Path(out);
    const hostoutput::SavingOpenScene over_open_scene;
    if (!scenefile::Save(doc_, Filename(String(path)), &why)) return *error = why, false;
    hostoutput::SetOpenScene(path);
    return true;
  }

  bool Csv(const std::vector<std::string>& w, std::string* error) {
    if (!CloseCsv(error)) return false;
    auto table = std::make_unique<CsvTable>();
    for (size_t i = 2; i < w.size(); ++i)
      if (!table->AddColumn(w[i], error)) return false;
    if (!table->Check(doc_, error) || !table->Open(Path(w[1]), error)) return false;
    csv_ = std::move(table);
    return true;
  }

  std::filesystem::path folder_;
  BaseDocument* doc_ = nullptr;
  std::unique_ptr<CsvTable> csv_;
};

using hostlog::Printable;

// A word of a script as a message echoes it: a long one is cut.
std::string Shown(const std::string& word) { return hostlog::CutWord(word, 64); }

int RunScript(const std::vector<std::string>& args) {
  if (args.size() != 1) return Fail("run needs one SCRIPT");
  const std::string& path = args[0];
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return Fail("cannot read script '" + path + "': it is a folder");
  // A device or a pipe could be read without end.
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec))
    return Fail("cannot read script '" + path + "': it is not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot read script '" + path + "': " + std::strerror(errno));
  hostoutput::NoteInput(path, "the script");
  Session session(std::filesystem::absolute(path).parent_path());
  std::string line, error;
  std::vector<std::string> words;
  int number = 0;
  const auto failed = [&](const std::string& step) {
    // The step's words in the message are cut where they are long.
    std::string why = error;
    for (const std::string& w : words) {
      if (Shown(w) == w) continue;
      for (size_t at = why.find(w); at != std::string::npos; at = why.find(w, at + 1)) why.replace(at, w.size(), Shown(w));
    }
    return Fail(Printable(path + ":" + std::to_string(number) + ": " + (step.empty() ? "" : step + ": ") + why));
  };
  const auto interrupted = [&]() {
    Fail(path + ":" + std::to_string(number) + ": interrupted");
    return 130;
  };
  while (std::getline(in, line)) {
    ++number;
    words.clear();
    if (Interrupted()) return interrupted();
    if (line.find('\0') != std::string::npos) {
      error = "the line holds a NUL byte";
      return failed("");
    }
    if (!SplitWords(line, &words, &error)) return failed("");
    if (words.empty()) continue;
    if (!session.Step(words, &error)) {
      std::string step;
      for (size_t i = 0; i < words.size() && i < 3; ++i) step += (i ? " " : "") + Shown(words[i]);
      if (words.size() > 3) step += " ...";
      const int status = failed(step);
      return Interrupted() ? 130 : status;
    }
  }
  if (in.bad()) return Fail("cannot read script '" + path + "'");
  words.clear();
  if (Interrupted()) return interrupted();
  if (!session.Finish(&error)) return failed("end of script");
  return 0;
}

int Main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string plugin_dir = DefaultPluginFolder(argv[0]);
  std::string command;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!command.empty()) {
      rest.push_back(a);
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--plugins" || a == "--lang" || a == "--host-version" || a == "--answers") {
      if (i + 1 >= args.size()) return Fail(a + " needs a value\n" + kUsage);
      std::string v = args[++i];
      if (a == "--plugins") {
        plugin_dir = v;
      } else if (a == "--answers") {
        String error;
        if (!hostdialog::LoadScript(Filename(String(v)), &error)) return Fail(error);
        hostoutput::NoteInput(v, "the answers");
      } else if (a == "--lang") {
        if (v != "us" && v != "de") return Fail("--lang takes 'us' or 'de', not '" + v + "'");
        HostSetLanguageFolder(String("strings_" + v));
      } else {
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
  if (command != "plugins" && command != "play" && command != "save" && command != "render" && command != "demo" &&
      command != "bake" && command != "run" && command != "params")
    return Fail("unknown command '" + command + "'\n" + kUsage);

  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnTerminate);
#ifdef SIGXFSZ
  // A file beyond the size limit is a write that fails, reported as any
  // other: the signal would end the program with the temporary left behind.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
#ifdef SIGHUP
  std::signal(SIGHUP, OnTerminate);
  std::signal(SIGQUIT, OnTerminate);
#endif
#ifdef SIGPIPE
  // A reader that went away (a pipe to head) ends the run as SIGTERM does,
  // its temporaries removed.
  std::signal(SIGPIPE, OnTerminate);
#endif

  std::vector<String> errors;
  LONG loaded = PluginHost::Get().LoadFolder(Filename(String(plugin_dir)), &errors);
  for (const auto& e : errors) std::fprintf(stderr, "simhost: %s\n", Printed(e).c_str());
  if (loaded == 0) return Fail("no plug-in could be loaded from " + plugin_dir);

  int status = 0;
  if (command == "plugins") {
    status = ListPlugins();
    // A module left out (or lacking what it names) is no listing of all.
    if (!errors.empty()) status = 1;
  } else if (command == "demo") {
    status = Demo(rest);
  } else if (command == "run") {
    status = RunScript(rest);
  } else {
    if (rest.empty()) return Fail(command + " needs a scene file\n" + kUsage);
    String error;
    g_scene = rest[0];
    hostoutput::NoteInput(rest[0], "the scene file");
    hostoutput::SetOpenScene(rest[0]);
    BaseDocument* doc = scenefile::Load(Filename(String(rest[0])), &error);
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
      if (rest.size() != 2) {
        status = Fail("save needs SCENE and OUT\n" + std::string(kUsage));
      } else {
        // OUT may be SCENE itself: the editor's Save.
        const hostoutput::SavingOpenScene over_open_scene;
        if (!scenefile::Save(doc, Filename(String(rest[1])), &error)) status = Fail(error);
      }
    }
    BaseDocument::Free(doc);
  }
  PluginHost::Get().UnloadAll();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::bad_alloc&) {
    // Output not yet in place goes with the program.
    hostoutput::RemoveTemporaries();
    return Fail("not enough memory");
  }
}
