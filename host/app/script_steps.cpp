#include "script_steps.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "host_description.h"
#include "host_file.h"
#include "host_geometry.h"
#include "host_loader.h"
#include "host_services.h"

namespace simhost {

namespace {

// A registration's ID written as a number.
bool ParseId(const std::string& text, LONG* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end || errno || v <= 0 || v > INT32_MAX) return false;
  *out = static_cast<LONG>(v);
  return true;
}

// The registration of that kind by its shown name or its ID.
const BasePlugin* FindRegistration(LONG kind, const std::string& name) {
  LONG id = 0;
  const bool by_id = ParseId(name, &id);
  for (const BasePlugin* p : hostregistry::All())
    if (p->type == kind && (by_id ? p->id == id : hostregistry::WithoutSortPrefix(p->name) == name)) return p;
  return nullptr;
}

}  // namespace

bool Redraw(BaseDocument* doc, size_t boxes, std::string* error) {
  EventAdd();
  BaseThread thread;
  doc->ExecutePasses(&thread, true, true, true);
  *error = NewBox(boxes);
  return error->empty();
}

std::string NewBox(size_t count) {
  const auto& dialogs = hostlog::Dialogs();
  const auto& questions = hostlog::Questions();
  auto question = questions.rbegin();
  for (size_t i = dialogs.size(); i-- > count;) {
    while (question != questions.rend() && question->index > i) ++question;
    const bool asked = question != questions.rend() && question->index == i;
    if (!asked) return std::string(dialogs[i]);
    if (!question->scripted) return "the question '" + std::string(dialogs[i]) + "' came up with no answer given";
  }
  return std::string();
}

std::string ShownName(const BaseList2D* node) { return hostdesc::ShownName(node); }

std::string NodePath(const BaseList2D* node) {
  if (const auto* tag = dynamic_cast<const BaseTag*>(node))
    return (tag->GetObject() ? NodePath(tag->GetObject()) + "/" : std::string()) + ShownName(tag);
  std::string path;
  for (const BaseObject* op = dynamic_cast<const BaseObject*>(node); op; op = op->GetUp())
    path = ShownName(op) + (path.empty() ? "" : "/" + path);
  return path;
}

namespace {
// The objects a name means, in tree order: those that show the name, else
// (for a name with a slash) those at that path.
std::vector<BaseObject*> ObjectsNamed(const BaseDocument* doc, const std::string& name) {
  std::vector<BaseObject*> found;
  doc->ForEachObject([&](BaseObject* op) {
    if (ShownName(op) == name) found.push_back(op);
  });
  if (found.empty() && name.find('/') != std::string::npos)
    doc->ForEachObject([&](BaseObject* op) {
      if (NodePath(op) == name) found.push_back(op);
    });
  return found;
}

// Scripts rely on a name taking the first of its objects; a line says so
// once for every set of objects a name meant.
void NoteSeveral(const std::string& name, const std::vector<BaseObject*>& objects) {
  static std::set<std::string> said;
  std::vector<std::string> paths;
  for (BaseObject* op : objects)
    if (std::string path = NodePath(op); std::find(paths.begin(), paths.end(), path) == paths.end())
      paths.push_back(path);
  std::string line = "'" + name + "' names " + std::to_string(objects.size()) + " objects";
  if (paths.size() == 1) {
    line += ", all at " + paths[0] + "; the first is taken ('" + name + "[2]' is the second)";
  } else {
    constexpr size_t kShown = 3;
    line += ", at ";
    for (size_t i = 0; i < paths.size() && i < kShown; ++i) line += (i == 0 ? "" : ", ") + paths[i];
    if (paths.size() > kShown) line += " and " + std::to_string(paths.size() - kShown) + " more paths";
    line += "; the first is taken (a path such as " + paths[1] + " names one)";
  }
  if (said.insert(line).second) GePrint(String(line));
}
}  // namespace

BaseObject* FindObject(const BaseDocument* doc, const std::string& name) {
  std::vector<BaseObject*> found = ObjectsNamed(doc, name);
  if (found.empty()) {
    // NAME[N]: the N-th object of that name or path.
    LONG nr = 0;
    if (const size_t open = name.rfind('['); open != std::string::npos && name.back() == ']' &&
                                              ParseId(name.substr(open + 1, name.size() - open - 2), &nr)) {
      found = ObjectsNamed(doc, name.substr(0, open));
      return nr <= static_cast<LONG>(found.size()) ? found[static_cast<size_t>(nr - 1)] : nullptr;
    }
    return nullptr;
  }
  if (found.size() > 1) NoteSeveral(name, found);
  return found.front();
}

BaseList2D* FindNode(const BaseDocument* doc, const std::string& address, std::string* error) {
  const size_t slash = address.rfind('/');
  BaseObject* op = slash == std::string::npos ? nullptr : FindObject(doc, address.substr(0, slash));
  // An object whose own name holds a slash is still found by that name.
  if (!op) {
    if (BaseObject* whole = FindObject(doc, address)) return whole;
    *error = "no object named '" + (slash == std::string::npos ? address : address.substr(0, slash)) + "' in the scene";
    return nullptr;
  }
  std::string tag = address.substr(slash + 1);
  LONG nr = 1;
  if (const size_t open = tag.rfind('['); open != std::string::npos && tag.back() == ']') {
    if (!ParseId(tag.substr(open + 1, tag.size() - open - 2), &nr)) {
      *error = "'" + address + "': a tag's number in [ ] counts from 1";
      return nullptr;
    }
    tag.erase(open);
  }
  LONG seen = 0;
  for (BaseTag* t = op->GetFirstTag(); t; t = t->GetNext())
    if (ShownName(t) == tag && ++seen == nr) return t;
  // Not a tag: an object's path, as a table's link column prints it.
  if (BaseObject* at = FindObject(doc, address)) return at;
  const std::string object = address.substr(0, slash);
  if (seen == 0) *error = "'" + object + "' has no tag '" + tag + "'";
  else *error = "'" + object + "' has only " + std::to_string(seen) + " tag" + (seen == 1 ? "" : "s") + " '" + tag + "'";
  return nullptr;
}

bool ParseCurve(BaseList2D* node, LONG id, const std::vector<std::string>& words, GeData* out, std::string* error) {
  if (words.empty() || words.size() % 2 != 0) return *error = "a curve takes its knots as x y pairs", false;
  std::vector<Real> v(words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    char* end = nullptr;
    errno = 0;
    v[i] = std::strtod(words[i].c_str(), &end);
    // A denormal (ERANGE) reads as itself.
    if (words[i].empty() || *end || !std::isfinite(v[i])) return *error = "'" + words[i] + "' is not a number", false;
  }
  GeData current;
  node->GetParameter(DescID(id), current);
  const auto* old = static_cast<const SplineData*>(current.GetCustomDataType(CUSTOMDATATYPE_SPLINE));
  SplineData curve = old ? *old : SplineData();
  const LONG pairs = static_cast<LONG>(v.size() / 2);
  while (curve.GetKnotCount() > pairs) curve.DeleteKnot(curve.GetKnotCount() - 1);
  // Knots are kept in x order: moved and added in the order given, the
  // i-th pair is the i-th knot when the pairs ascend in x.
  std::vector<SplineKnot> knots = curve.Knots();
  curve.DeleteAllKnots();
  for (LONG i = 0; i < pairs; ++i) {
    const LONG k = curve.InsertKnot(v[2 * i], v[2 * i + 1]);
    if (i < static_cast<LONG>(knots.size())) {
      SplineKnot moved = knots[i];
      moved.pos = Vector(v[2 * i], v[2 * i + 1], 0.0);
      curve.SetKnot(k, moved);
    }
  }
  *out = GeData(curve);
  return true;
}

namespace {

// Sets entries of a container for a question and puts them back after it.
class Probe {
 public:
  explicit Probe(BaseContainer* bc) : bc_(bc) {}
  ~Probe() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second.GetType() == DA_NIL) bc_->RemoveData(it->first);
      else bc_->SetData(it->first, it->second);
    }
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;
  void Set(LONG id, const GeData& value) {
    const GeData* was = bc_->GetDataPointer(id);
    saved_.emplace_back(id, was ? *was : GeData());
    bc_->SetData(id, value);
  }

 private:
  BaseContainer* bc_;
  std::vector<std::pair<LONG, GeData>> saved_;
};

// The same for the document's time, asked without an evaluation.
class AtTime {
 public:
  AtTime(BaseDocument* doc, const BaseTime& t) : doc_(doc), was_(doc->GetTime()) { doc->SetTime(t); }
  ~AtTime() { doc_->SetTime(was_); }
  AtTime(const AtTime&) = delete;
  AtTime& operator=(const AtTime&) = delete;

 private:
  BaseDocument* doc_;
  BaseTime was_;
};

// The simulation whose run decides about node: itself, or the parent of a
// car (of any object) under it.
BaseObject* DecidingSim(BaseList2D* node) {
  auto* op = dynamic_cast<BaseObject*>(node);
  if (!op) return nullptr;
  if (op->GetType() == kSimType) return op;
  BaseObject* up = op->GetUp();
  return up && up->GetType() == kSimType ? up : nullptr;
}

// A described entry as messages name it: "button 1204 (Rebuild)".
std::string EntryName(BaseList2D* node, LONG id, const char* kind) {
  std::string name = std::string(kind) + " " + std::to_string(id);
  Description desc;
  if (hostdesc::GetNodeDescription(node, &desc))
    if (const BaseContainer* item = desc.GetParameter(DescID(id)); item && !item->GetString(DESC_NAME).empty())
      name += " (" + std::string(item->GetString(DESC_NAME)) + ")";
  return name;
}

std::string FrameText(LONG frame) { return "frame " + std::to_string(frame); }

}  // namespace

std::string GreyedWhy(BaseDocument* doc, BaseList2D* node, LONG id, LONG dtype) {
  Description desc;
  const Description* described = hostdesc::GetNodeDescription(node, &desc) ? &desc : nullptr;
  const DescID did(DescLevel(id, dtype, 0));
  // Only what the attribute manager shows can be greyed: an entry the
  // description hides, or does not list, is set as before (the run's
  // inputs that other plug-ins and keys write).
  const BaseContainer* item = described ? desc.GetParameter(did) : nullptr;
  if (!item || item->GetBool(DESC_HIDE)) return std::string();
  const auto enabled = [&] { return hostdesc::IsEnabled(node, did, described); };
  if (enabled()) return std::string();
  const LONG fps = doc->GetFps();
  const LONG now = doc->GetTime().GetFrame(static_cast<Real>(fps));

  // The simulation's run: baked, stopped on an error, or under way. Asked
  // with the simulation at rest, at this time and at its start frame (where
  // a run starts again).
  if (BaseObject* sim = DecidingSim(node)) {
    BaseContainer* bc = sim->GetDataInstance();
    const LONG state = bc->GetLong(kSimRunState);
    const std::string who = "'" + ShownName(sim) + "'";
    const BaseTime start = bc->GetTime(kSimStart);
    const LONG start_frame = start.GetFrame(static_cast<Real>(fps));
    bool at_rest = false, at_start = false;
    {
      Probe rest(bc);
      rest.Set(kSimRunState, GeData(static_cast<LONG>(kSimStateReset)));
      rest.Set(kSimRunning, GeData(static_cast<LONG>(0)));
      at_rest = enabled();
      if (!at_rest) {
        const AtTime there(doc, start);
        at_start = enabled();
      }
    }
    if (state == kSimStateBaked && (at_rest || at_start))
      return who + " is baked and its cars play their keys: clear the bake with its " +
             EntryName(sim, kSimRebuild, "button");
    if ((state & kSimStateError) && (at_rest || at_start))
      return "the run of " + who + " stopped on an error: its " + EntryName(sim, kSimRebuild, "button") +
             " resets it, and so does a frame before its start (" + FrameText(start_frame) + ")";
    if (bc->GetBool(kSimRunning) && (at_rest || at_start))
      return "a run of " + who + " is under way (" + FrameText(now) + "): go to its start frame, " +
             FrameText(start_frame) + ", where it starts again";
  }

  // A switch of the same node that is off.
  if (described)
    for (const DescEntry& e : desc.Entries()) {
      const LONG other = e.id[0].id;
      if (e.dtype != DTYPE_BOOL || other == id || e.settings.GetBool(DESC_HIDE)) continue;
      GeData value;
      if (!node->GetParameter(DescID(other), value) || value.GetLong() != 0) continue;
      bool on = false;
      {
        Probe flip(node->GetDataInstance());
        flip.Set(other, GeData(static_cast<LONG>(1)));
        on = enabled();
      }
      if (on) return "it takes effect only while its " + EntryName(node, other, "switch") + " is on, and it is off";
    }

  // A cycle of the same node whose choice switches it: the first choice that
  // does, and the one it shows now.
  if (described)
    for (const DescEntry& e : desc.Entries()) {
      const LONG other = e.id[0].id;
      if (e.dtype != DA_LONG || other == id || e.settings.GetBool(DESC_HIDE) ||
          e.settings.GetType(DESC_CYCLE) != DA_CONTAINER)
        continue;
      GeData value;
      if (!node->GetParameter(DescID(other), value)) continue;
      const LONG current = value.GetLong();
      const BaseContainer cycle = e.settings.GetContainer(DESC_CYCLE);
      const auto choice_text = [&](LONG choice) {
        const std::string label = cycle.GetString(choice);
        return std::to_string(choice) + (label.empty() ? std::string() : " (" + label + ")");
      };
      for (const auto& [choice, label] : cycle.Entries()) {
        if (choice == current) continue;
        bool on = false;
        {
          Probe flip(node->GetDataInstance());
          flip.Set(other, GeData(static_cast<LONG>(choice)));
          on = enabled();
        }
        if (on)
          return "it takes effect only while its " + EntryName(node, other, "parameter") + " is " + choice_text(choice) +
                 ", and it is " + choice_text(current);
      }
    }

  // The time alone: an entry its object takes at frame 0 only.
  if (now != 0) {
    const AtTime zero(doc, BaseTime(0.0, static_cast<Real>(fps)));
    if (enabled()) return "its object takes it at frame 0, not at " + FrameText(now);
  }
  return "its object does not take it in the scene's present state (" + FrameText(now) + ")";
}

bool Ungreyed(BaseDocument* doc, BaseList2D* node, const std::string& address, LONG id, LONG dtype, std::string* error) {
  const std::string why = GreyedWhy(doc, node, id, dtype);
  if (why.empty()) return true;
  *error = EntryName(node, id, dtype == DTYPE_BUTTON ? "button" : "parameter") + " of '" + address +
           "' is greyed out: " + why;
  return false;
}

bool Select(BaseDocument* doc, const std::vector<std::string>& addresses, std::string* error) {
  if (addresses.size() == 1 && addresses[0] == "none") {
    doc->SetActiveObject(nullptr);
    doc->SetActiveTag(nullptr);
    EventAdd();
    return true;
  }
  // Everything is found before the selection changes: a step that fails
  // leaves it as it was.
  std::vector<BaseList2D*> nodes;
  for (const std::string& address : addresses) {
    BaseList2D* node = FindNode(doc, address, error);
    if (!node) return false;
    if (addresses.size() > 1 && dynamic_cast<BaseTag*>(node))
      return *error = "'" + address + "' is a tag: only objects are selected together", false;
    nodes.push_back(node);
  }
  if (auto* tag = dynamic_cast<BaseTag*>(nodes[0])) {
    doc->SetActiveObject(tag->GetObject());
    doc->SetActiveTag(tag);
  } else {
    for (size_t i = 0; i < nodes.size(); ++i)
      doc->SetActiveObject(static_cast<BaseObject*>(nodes[i]), i == 0 ? SELECTION_NEW : SELECTION_ADD);
    doc->SetActiveTag(nullptr);
  }
  EventAdd();
  return true;
}

bool Delete(BaseDocument* doc, const std::string& address, std::string* error) {
  BaseList2D* node = FindNode(doc, address, error);
  if (!node) return false;
  const size_t boxes = hostlog::Dialogs().size();
  doc->StartUndo();
  doc->AddUndo(UNDOTYPE_DELETE, node);
  doc->EndUndo();
  if (auto* tag = dynamic_cast<BaseTag*>(node)) {
    BaseTag::Free(tag);
  } else {
    auto* op = static_cast<BaseObject*>(node);
    BaseObject::Free(op);
  }
  return Redraw(doc, boxes, error);
}

bool AddTag(BaseDocument* doc, const std::string& object, const std::string& type, std::string* error) {
  BaseList2D* node = FindNode(doc, object, error);
  if (!node) return false;
  auto* op = dynamic_cast<BaseObject*>(node);
  if (!op) return *error = "'" + object + "' is a tag: tags go on objects", false;
  const BasePlugin* plugin = FindRegistration(PLUGINTYPE_TAG, type);
  if (!plugin) return *error = "no tag type '" + type + "' is registered", false;
  const size_t boxes = hostlog::Dialogs().size();
  BaseTag* tag = BaseTag::Alloc(plugin->id);
  if (!tag) return *error = "the tag '" + type + "' could not be made", false;
  BaseTag* last = op->GetFirstTag();
  while (last && last->GetNext()) last = last->GetNext();
  op->InsertTag(tag, last);
  // As from the menu: the new tag is asked whether it takes the object.
  if (!tag->Message(MSG_MENUPREPARE, nullptr)) {
    BaseTag::Free(tag);
    *error = "the tag '" + type + "' does not go on '" + object + "'";
    return false;
  }
  doc->SetActiveObject(op);
  doc->SetActiveTag(tag);
  doc->StartUndo();
  doc->AddUndo(UNDOTYPE_NEW, tag);
  doc->EndUndo();
  return Redraw(doc, boxes, error);
}

namespace {
// The pages the dialogs opened since `dialogs` show, printed; false when a
// page is missing.
bool ShowOpenedPages(const std::string& command, size_t dialogs, std::string* error) {
  const auto& opened = hostdialog::OpenedDialogs();
  for (size_t i = dialogs; i < opened.size(); ++i)
    for (const String& page : opened[i].pages) {
      const std::string address = page;
      std::printf("%s\n", hostlog::Printable(command + ": dialog " + std::to_string(opened[i].pluginid) + " shows " +
                                             address).c_str());
      // The page a viewer shows is a file, with the topic as its query.
      const std::string file = address.substr(0, address.find('?'));
      if (!hostfile::NotRegular(file).empty()) return *error = "the dialog's page " + file + " is missing", false;
    }
  std::fflush(stdout);
  return true;
}
}  // namespace

namespace {
// A registered command run as its menu entry does, or its dialog restored
// into the layout; then the pages of the dialogs it opened are printed.
bool CommandStep(BaseDocument* doc, const std::string& command, bool restore, std::string* error) {
  const BasePlugin* plugin = FindRegistration(PLUGINTYPE_COMMAND, command);
  if (!plugin || !plugin->command) return *error = "no command '" + command + "' is registered", false;
  // The menu, and a layout the editor opens, find the document the user
  // works in active.
  SetActiveDocument(doc);
  const size_t boxes = hostlog::Dialogs().size();
  const size_t dialogs = hostdialog::OpenedDialogs().size();
  if (!restore && !plugin->command->Execute(doc)) return *error = "the command failed", false;
  if (restore) {
    if (!plugin->command->RestoreLayout(nullptr)) return *error = "the command's dialog was not restored", false;
    if (hostdialog::OpenedDialogs().size() == dialogs)
      return *error = "the command has no dialog to restore into the layout", false;
  }
  if (!ShowOpenedPages(command, dialogs, error)) return false;
  return Redraw(doc, boxes, error);
}
}  // namespace

bool RunCommand(BaseDocument* doc, const std::string& command, std::string* error) {
  return CommandStep(doc, command, false, error);
}

bool RestoreLayout(BaseDocument* doc, const std::string& command, std::string* error) {
  return CommandStep(doc, command, true, error);
}

bool SendMenuMessage(BaseDocument* doc, const std::string& address, const std::string& id,
                     std::string* error) {
  if (id != std::to_string(MSG_MENUPREPARE))
    return *error = "a step sends message " + std::to_string(MSG_MENUPREPARE) + " only", false;
  BaseList2D* node = FindNode(doc, address, error);
  if (!node) return false;
  const size_t boxes = hostlog::Dialogs().size();
  node->Message(MSG_MENUPREPARE, nullptr);
  return Redraw(doc, boxes, error);
}

}  // namespace simhost
