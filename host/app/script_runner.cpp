#include "script_runner.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bake_command.h"
#include "console.h"
#include "csv_table.h"
#include "edit_steps.h"
#include "frame_run.h"
#include "host_description.h"
#include "host_file.h"
#include "host_geometry.h"
#include "host_output.h"
#include "host_scenefile.h"
#include "host_services.h"
#include "interrupts.h"
#include "param_list.h"
#include "script_steps.h"

namespace simhost {

namespace {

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

}  // namespace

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

}  // namespace simhost
