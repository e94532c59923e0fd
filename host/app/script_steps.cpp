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
    if (*end || errno || !std::isfinite(v[i])) return *error = "'" + words[i] + "' is not a number", false;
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

bool Ungreyed(BaseDocument* doc, BaseList2D* node, const std::string& address, LONG id, LONG dtype, std::string* error) {
  Description desc;
  const Description* described = hostdesc::GetNodeDescription(node, &desc) ? &desc : nullptr;
  const DescID did(DescLevel(id, dtype, 0));
  // Only what the attribute manager shows can be greyed: an entry the
  // description hides, or does not list, is set as before (the run's
  // inputs that other plug-ins and keys write).
  const BaseContainer* item = described ? desc.GetParameter(did) : nullptr;
  if (!item || item->GetBool(DESC_HIDE)) return true;
  if (hostdesc::IsEnabled(node, did, described)) return true;
  std::string entry = (dtype == DTYPE_BUTTON ? "button " : "parameter ") + std::to_string(id);
  if (!item->GetString(DESC_NAME).empty()) entry += " (" + std::string(item->GetString(DESC_NAME)) + ")";
  // What the host can tell of why: an entry its object enables at the first
  // frame only depends on the time. Asked without an evaluation, the scene
  // stays as it is.
  const BaseTime now = doc->GetTime();
  const LONG fps = doc->GetFps();
  const LONG frame = now.GetFrame(static_cast<Real>(fps));
  doc->SetTime(BaseTime(0.0, static_cast<Real>(fps)));
  const bool at_start = frame != 0 && hostdesc::IsEnabled(node, did, described);
  doc->SetTime(now);
  *error = entry + " of '" + address + "' is greyed out: " +
           (at_start ? "its object takes it at frame 0, not at frame " + std::to_string(frame)
                     : "its object does not take it in the scene's present state (frame " + std::to_string(frame) + ")");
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

bool RunCommand(BaseDocument* doc, const std::string& command, std::string* error) {
  const BasePlugin* plugin = FindRegistration(PLUGINTYPE_COMMAND, command);
  if (!plugin || !plugin->command) return *error = "no command '" + command + "' is registered", false;
  // The menu runs a command on the document the user works in.
  SetActiveDocument(doc);
  const size_t boxes = hostlog::Dialogs().size();
  const size_t dialogs = hostdialog::OpenedDialogs().size();
  if (!plugin->command->Execute(doc)) return *error = "the command failed", false;
  const auto& opened = hostdialog::OpenedDialogs();
  for (size_t i = dialogs; i < opened.size(); ++i)
    for (const String& page : opened[i].pages) {
      const std::string address = page;
      std::printf("%s: dialog %d shows %s\n", command.c_str(), opened[i].pluginid, address.c_str());
      // The page a viewer shows is a file, with the topic as its query.
      const std::string file = address.substr(0, address.find('?'));
      std::error_code ec;
      if (!std::filesystem::is_regular_file(file, ec)) return *error = "the dialog's page " + file + " is missing", false;
    }
  std::fflush(stdout);
  return Redraw(doc, boxes, error);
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
