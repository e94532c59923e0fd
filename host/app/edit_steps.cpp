#include "edit_steps.h"

#include <cerrno>
#include <climits>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "host_description.h"
#include "host_draw.h"
#include "host_geometry.h"
#include "host_loader.h"
#include "host_plugin.h"
#include "host_services.h"
#include "script_steps.h"

namespace simhost {

namespace {

bool ParseIndex(const std::string& text, LONG* out) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end || errno || v < 0 || v > INT32_MAX) return false;
  *out = static_cast<LONG>(v);
  return true;
}

bool ParseVector(const std::vector<std::string>& words, Vector* out, std::string* error) {
  Real c[3];
  for (size_t i = 0; i < 3; ++i) {
    char* end = nullptr;
    errno = 0;
    c[i] = std::strtod(words[i].c_str(), &end);
    // A denormal (ERANGE) reads as itself.
    if (words[i].empty() || *end || !std::isfinite(c[i]))
      return *error = "'" + words[i] + "' is not a number", false;
  }
  *out = Vector(c[0], c[1], c[2]);
  return true;
}

// An object (not a tag) by its address.
BaseObject* FindObjectNode(BaseDocument* doc, const std::string& address, std::string* error) {
  BaseList2D* node = FindNode(doc, address, error);
  if (!node) return nullptr;
  auto* op = dynamic_cast<BaseObject*>(node);
  if (!op) *error = "'" + address + "' is a tag, not an object";
  return op;
}

// What the viewport draws of the scene; only what the plug-ins keep of a
// draw matters here.
void DrawView(BaseDocument* doc) {
  BaseDraw bd;
  hostdraw::FrameDocument(doc, &bd);
  hostdraw::DrawDocument(doc, &bd);
}

// The object, the number and the place a handle or point step names.
struct Target {
  BaseObject* op = nullptr;
  LONG index = 0;
  Vector to;
};
bool ParseTarget(BaseDocument* doc, const std::string& object, const std::string& index, const char* what,
                 const std::vector<std::string>& xyz, Target* out, std::string* error) {
  out->op = FindObjectNode(doc, object, error);
  if (!out->op) return false;
  if (!ParseIndex(index, &out->index)) return *error = "'" + index + "' is not a " + what + " number", false;
  return ParseVector(xyz, &out->to, error);
}

// Whether dragging handle i of op to `to` changes only parameters the
// attribute manager takes now; false with the greyed one's reason. The
// trial drag is undone: op's parameters and every object's place are put
// back as they were.
bool HandleTakesEnabledParameters(BaseDocument* doc, BaseObject* op, const std::string& address, LONG i,
                                  const Vector& to, const HandleInfo& info, std::string* error) {
  auto* data = op->GetNodeData<ObjectData>();
  const BaseContainer before = *op->GetDataInstance();
  std::vector<std::pair<BaseObject*, Matrix>> places;
  doc->ForEachObject([&](BaseObject* o) { places.emplace_back(o, o->GetMl()); });
  data->SetHandle(op, i, to, info);
  std::vector<LONG> changed;
  const auto& now = op->GetDataInstance()->Entries();
  const auto& was = before.Entries();
  for (const auto& [id, value] : now) {
    const auto it = was.find(id);
    if (it == was.end() || !(it->second == value)) changed.push_back(id);
  }
  for (const auto& [id, value] : was)
    if (!now.count(id)) changed.push_back(id);
  // An object the drag moved that op links is what op reads through that
  // link: the drag edits the link's entry.
  std::vector<std::pair<LONG, BaseObject*>> moved;
  for (const auto& [o, ml] : places) {
    if (o == op || o->GetMl() == ml) continue;
    for (const auto& [id, value] : was)
      if (value.GetType() == DA_ALIASLINK && value.GetLinkAtom(doc) == o) moved.emplace_back(id, o);
  }
  *op->GetDataInstance() = before;
  for (const auto& [o, ml] : places) o->SetMl(ml);
  // What the object keeps of its handles follows its parameters again.
  for (LONG k = 0, n = data->GetHandleCount(op); k < n; ++k) {
    HandleInfo again;
    data->GetHandle(op, k, again);
  }
  for (LONG id : changed) {
    GeData current;
    op->GetParameter(DescID(id), current);
    if (!Ungreyed(doc, op, address, id, current.GetType(), error)) {
      *error = "handle " + std::to_string(i) + " edits " + *error;
      return false;
    }
  }
  for (const auto& [id, o] : moved)
    if (const std::string why = GreyedWhy(doc, op, id, DA_ALIASLINK, false); !why.empty()) {
      *error = "handle " + std::to_string(i) + " moves '" + NodePath(o) + "', which '" + address + "' links at " +
               std::to_string(id) + ", and that link is greyed out: " + why;
      return false;
    }
  return true;
}

// The local matrices of an object and everything under it, to put back a
// drag the gate refuses.
void KeepMatrices(BaseObject* op, std::vector<std::pair<BaseObject*, Matrix>>& out) {
  for (; op; op = op->GetNext()) {
    out.emplace_back(op, op->GetMl());
    KeepMatrices(op->GetDown(), out);
  }
}

bool FiniteMatrix(const Matrix& m) {
  for (const Vector& v : {m.off, m.v1, m.v2, m.v3})
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
  return true;
}

// What a handle wrote passes the gate of every value, as a set does: a
// number beyond a limit is held at it with a line, a value the object could
// not use (a size or place that is no finite number) undoes the drag and
// fails the step. Empty when the drag stands.
std::string GateDrag(BaseObject* op, const BaseContainer& before,
                     const std::vector<std::pair<BaseObject*, Matrix>>& placed) {
  BaseContainer& bc = *op->GetDataInstance();
  std::string refused;
  for (const auto& entry : bc.Entries()) {
    const LONG id = entry.first;
    const GeData* was = before.GetDataPointer(id);
    if (was && *was == entry.second) continue;
    GeData value = entry.second;
    String note;
    const LONG verdict = hostdesc::GateParameter(op, id, &value, &note);
    if (verdict == hostdesc::GATE_REFUSED) {
      refused = std::string("'") + std::string(hostdesc::ShownName(op)) + "': the drag is undone: " + std::string(note);
      break;
    }
    if (verdict == hostdesc::GATE_HELD) {
      GePrint(note);
      *bc.GetDataPointer(id) = value;
    }
  }
  if (refused.empty())
    for (const auto& [object, ml] : placed)
      if (!FiniteMatrix(object->GetMl())) {
        refused = std::string("'") + std::string(hostdesc::ShownName(op)) + "': the drag would place '" +
                  std::string(hostdesc::ShownName(object)) + "' where no finite number stands";
        break;
      }
  if (refused.empty()) return refused;
  bc = before;
  for (const auto& [object, ml] : placed) object->SetMl(ml);
  return refused;
}

}  // namespace

bool IsEditStep(const std::string& verb) {
  return verb == "handle" || verb == "point" || verb == "copy" || verb == "editable";
}

bool EditStep(BaseDocument* doc, const std::vector<std::string>& w, std::string* error) {
  const std::string& verb = w[0];
  const size_t n = w.size() - 1;
  auto usage = [&](const char* form) {
    *error = std::string("usage: ") + form;
    return false;
  };
  if (verb == "handle")
    return n == 5 ? DragHandle(doc, w[1], w[2], {w.begin() + 3, w.end()}, error) : usage("handle OBJECT N X Y Z");
  if (verb == "point")
    return n == 5 ? MovePoint(doc, w[1], w[2], {w.begin() + 3, w.end()}, error) : usage("point OBJECT N X Y Z");
  if (verb == "copy")
    return n == 1 || n == 2 ? CopyObject(doc, w[1], n == 2 ? &w[2] : nullptr, error) : usage("copy OBJECT [NAME]");
  if (verb == "editable") return n == 1 ? MakeEditable(doc, w[1], error) : usage("editable OBJECT");
  return *error = "unknown step '" + verb + "'", false;
}

bool DragHandle(BaseDocument* doc, const std::string& object, const std::string& index,
                const std::vector<std::string>& xyz, std::string* error) {
  Target target;
  if (!ParseTarget(doc, object, index, "handle", xyz, &target, error)) return false;
  BaseObject* op = target.op;
  const LONG i = target.index;
  auto* data = FindPlugin(op->GetType(), PLUGINTYPE_OBJECT) ? op->GetNodeData<ObjectData>() : nullptr;
  const LONG count = data ? data->GetHandleCount(op) : 0;
  if (count <= 0) return *error = "'" + object + "' has no handles", false;
  if (i >= count)
    return *error = "'" + object + "' has " + std::to_string(count) + " handles (0 to " + std::to_string(count - 1) + ")",
           false;
  // Handles show on the active object of the document the user works in.
  SetActiveDocument(doc);
  doc->SetActiveObject(op);
  doc->SetActiveTag(nullptr);
  const size_t boxes = hostlog::Dialogs().size();
  HandleInfo info;
  data->GetHandle(op, i, info);
  // A handle edits parameters as the attribute manager does, and so is held
  // to their enabling: the drag is tried, what it changed is put back, and
  // it is made again only when no parameter it changed is greyed.
  if (!HandleTakesEnabledParameters(doc, op, object, i, target.to, info, error)) return false;
  doc->StartUndo();
  doc->AddUndo(UNDOTYPE_CHANGE, op);
  doc->EndUndo();
  const BaseContainer before = *op->GetDataInstance();
  std::vector<std::pair<BaseObject*, Matrix>> placed{{op, op->GetMl()}};
  KeepMatrices(op->GetDown(), placed);
  data->SetHandle(op, i, target.to, info);
  *error = GateDrag(op, before, placed);
  if (!error->empty()) return false;
  op->Message(MSG_UPDATE);
  if (!Redraw(doc, boxes, error)) return false;
  // A drag the object held short of where it went says so, as a value held
  // at its limit does: asked once the scene has taken the drag (an object
  // the drag moved is read back as the object lays it out).
  HandleInfo after;
  data->GetHandle(op, i, after);
  if (info.type == HANDLECONSTRAINTTYPE_LINEAR) {
    Vector along = info.direction;
    const Real length = along.GetLength();
    if (length > 0.0) {
      along = along * (1.0 / length);
      const Real asked = Dot(target.to - info.position, along), got = Dot(after.position - info.position, along);
      if (std::fabs(asked - got) > 1e-6 * std::max<Real>(1.0, std::fabs(asked)))
        GePrint("'" + hostdesc::ShownName(op) + "': handle " + LongToString(i) + " is held at " +
                RealToString(got) + " along its line, short of the drag to " + RealToString(asked));
    }
  }
  return true;
}

bool MovePoint(BaseDocument* doc, const std::string& object, const std::string& index,
               const std::vector<std::string>& xyz, std::string* error) {
  Target target;
  if (!ParseTarget(doc, object, index, "point", xyz, &target, error)) return false;
  BaseObject* op = target.op;
  const LONG i = target.index;
  auto* points = dynamic_cast<PointObject*>(op);
  if (!points) return *error = "'" + object + "' has no points of its own (a primitive: 'editable' makes it a point object)", false;
  const LONG count = points->GetPointCount();
  if (i >= count)
    return *error = "'" + object + "' has " + std::to_string(count) + " points" +
                    (count > 0 ? " (0 to " + std::to_string(count - 1) + ")" : ""),
           false;
  SetActiveDocument(doc);
  const size_t boxes = hostlog::Dialogs().size();
  DrawView(doc);
  doc->StartUndo();
  doc->AddUndo(UNDOTYPE_CHANGE, op);
  doc->EndUndo();
  points->GetPointW()[i] = target.to;
  // The object and its tags follow the change of its points.
  op->Message(MSG_POINTS_CHANGED);
  for (BaseTag* t = op->GetFirstTag(); t; t = t->GetNext()) t->Message(MSG_POINTS_CHANGED);
  op->Message(MSG_UPDATE);
  if (!Redraw(doc, boxes, error)) return false;
  DrawView(doc);
  *error = NewBox(boxes);
  return error->empty();
}

bool CopyObject(BaseDocument* doc, const std::string& object, const std::string* name, std::string* error) {
  BaseObject* op = FindObjectNode(doc, object, error);
  if (!op) return false;
  const size_t boxes = hostlog::Dialogs().size();
  BaseObject* copy = hostscene::Duplicate(op);
  if (!copy) return *error = "'" + object + "' could not be copied", false;
  copy->InsertAfter(op);
  if (name) copy->SetName(String(*name));
  doc->SetActiveObject(copy);
  doc->SetActiveTag(nullptr);
  doc->StartUndo();
  doc->AddUndo(UNDOTYPE_NEW, copy);
  doc->EndUndo();
  return Redraw(doc, boxes, error);
}

bool MakeEditable(BaseDocument* doc, const std::string& object, std::string* error) {
  BaseObject* op = FindObjectNode(doc, object, error);
  if (!op) return false;
  if (dynamic_cast<PointObject*>(op)) return *error = "'" + object + "' is editable already", false;
  const size_t boxes = hostlog::Dialogs().size();
  doc->StartUndo();
  doc->AddUndo(UNDOTYPE_DELETE, op);
  BaseObject* made = hostscene::MakeEditable(op);
  if (!made) {
    doc->EndUndo();
    return *error = "'" + object + "' has no geometry to make editable", false;
  }
  doc->AddUndo(UNDOTYPE_NEW, made);
  doc->EndUndo();
  doc->SetActiveObject(made);
  doc->SetActiveTag(nullptr);
  return Redraw(doc, boxes, error);
}

}  // namespace simhost
