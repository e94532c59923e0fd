#include "param_list.h"

#include <algorithm>
#include <cmath>

#include "host_description.h"
#include "host_geometry.h"
#include "host_services.h"
#include "script_steps.h"

namespace simhost {

namespace {

// The plug-ins' types and parameters the next-run line knows besides the
// simulation's (script_steps.h), as a user finds them in their
// descriptions: the host knows no plug-in.
enum : LONG {
  kRouteTagType = 1019403,
  kSimStateRunning = 1,  // of kSimRunState: a run goes on
  kSimBaked = 2,
  kCarSpeedScale = 1908,
  kCarLearnedSpeeds = 20000,  // the count of speeds an earlier run learned
  kRouteEntries = 2000,  // the speed table: its count, then speed and position
  kRouteFirstCell = 1210,  // of each entry from here on
  kRouteLastCell = 1210 + 2 * 100 - 1,
};

// The host's own parameters of an object, as its attribute manager's first tab shows them.
struct HostParam {
  LONG id;
  const char* name;
};
constexpr HostParam kHostParams[] = {
    {ID_BASELIST_NAME, "Name"},
    {ID_BASEOBJECT_VISIBILITY_EDITOR, "Visible in Editor"},
    {ID_BASEOBJECT_VISIBILITY_RENDER, "Visible in Renderer"},
    {ID_BASEOBJECT_REL_POSITION, "Position"},
    {ID_BASEOBJECT_REL_ROTATION, "Rotation"},
    {ID_BASEOBJECT_REL_SCALE, "Scale"},
    {ID_BASEOBJECT_GENERATOR_FLAG, "Enabled"},
};

const char* TypeWord(LONG dtype) {
  switch (dtype) {
    case DA_LONG: return "integer";
    case DTYPE_BOOL: return "bool";
    case DA_REAL: return "real";
    case DA_TIME: return "time";
    case DA_VECTOR: return "vector";
    case DA_MATRIX: return "matrix";
    case DA_STRING: return "text";
    case DA_FILENAME: return "file";
    case DA_ALIASLINK: return "link";
    case DTYPE_BUTTON: return "button";
    case CUSTOMDATATYPE_SPLINE: return "curve";
    default: return "other";
  }
}

// What a set step takes for a parameter: the value as the plug-in keeps
// it, which is not what the attribute manager shows for a length, a share
// or an angle.
std::string Takes(LONG id, LONG dtype, const BaseContainer* entry, bool object) {
  const LONG unit = entry ? entry->GetLong(DESC_UNIT) : 0;
  const char* number = unit == DESC_UNIT_METER     ? "scene units (cm)"
                       : unit == DESC_UNIT_PERCENT ? "a fraction (0.5 = 50 %)"
                       : unit == DESC_UNIT_DEGREE  ? "radians"
                                                   : nullptr;
  // The host's own: positions in scene units, rotations in radians.
  if (object && !entry) {
    if (id == ID_BASEOBJECT_REL_POSITION) number = "scene units (cm)";
    if (id == ID_BASEOBJECT_REL_ROTATION) number = "radians (heading pitch bank)";
    if (id == ID_BASEOBJECT_VISIBILITY_EDITOR || id == ID_BASEOBJECT_VISIBILITY_RENDER) return "0 on, 1 off, 2 as the parent";
  }
  switch (dtype) {
    case DA_LONG: {
      if (!entry || entry->GetType(DESC_CYCLE) != DA_CONTAINER) return "a whole number";
      std::string choices;
      const BaseContainer cycle = entry->GetContainer(DESC_CYCLE);
      for (const auto& [value, label] : cycle.Entries())
        choices += (choices.empty() ? "" : ", ") + std::to_string(value) + " " + std::string(label.GetString());
      return choices;
    }
    case DTYPE_BOOL: return "true or false";
    case DA_REAL: return number ? number : "a number";
    case DA_TIME: return "seconds";
    case DA_VECTOR: return std::string("three numbers") + (number ? std::string(", ") + number : std::string());
    case DA_STRING: return "a text";
    case DA_FILENAME: return "a path";
    case DA_ALIASLINK: return "an object's name, or none";
    case DTYPE_BUTTON: return "press it";
    case CUSTOMDATATYPE_SPLINE: return "x y pairs";
    default: return "-";
  }
}

// As the gate's lines show a limit: two different limits never look alike.
std::string Number(Real v) { return std::string(RealToString(v)); }

std::string Limits(const BaseContainer* entry) {
  if (!entry) return "";
  const bool lo = entry->GetType(DESC_MIN) != DA_NIL, hi = entry->GetType(DESC_MAX) != DA_NIL;
  if (!lo && !hi) return "";
  return (lo ? Number(entry->GetReal(DESC_MIN)) : std::string()) + ".." + (hi ? Number(entry->GetReal(DESC_MAX)) : std::string());
}

// A row of the listing: what a set step takes last, as it may be long.
void Row(std::FILE* out, const std::string& id, const std::string& name, const std::string& type,
         const std::string& limits, const std::string& greyed, const std::string& value, const std::string& takes) {
  std::fprintf(out, "  %-7s %-38s %-8s %-14s %-6s %-20s %s\n", id.c_str(), hostlog::Printable(name).c_str(),
               type.c_str(), limits.c_str(), greyed.c_str(), hostlog::Printable(hostlog::Shortened(value)).c_str(),
               hostlog::Printable(takes).c_str());
}

std::string ValueOf(BaseDocument* doc, BaseList2D* node, LONG id, LONG dtype) {
  if (dtype == DTYPE_BUTTON) return "";
  GeData d;
  node->GetParameter(DescID(DescLevel(id)), d, 0);
  if (dtype == DTYPE_BOOL && d.GetType() == DA_LONG) return d.GetLong() ? "true" : "false";
  if (d.GetType() == DA_STRING) return std::string(d.GetString());
  return FieldText(d, doc);
}

// The Sim whose run a node's change would reach: the car's own, or for a
// route any running one.
bool RunGoesOn(BaseDocument* doc, BaseList2D* node, BaseObject** sim) {
  const auto running = [&](BaseObject* s) {
    const BaseContainer* bc = s->GetDataInstance();
    return bc->GetLong(kSimRunState) == kSimStateRunning &&
           doc->GetTime().Get() >= bc->GetTime(kSimStart).Get();
  };
  if (auto* op = dynamic_cast<BaseObject*>(node); op && op->GetType() == kCarType) {
    BaseObject* up = op->GetUp();
    if (!up || up->GetType() != kSimType || !running(up)) return false;
    *sim = up;
    return true;
  }
  bool any = false;
  doc->ForEachObject([&](BaseObject* s) {
    if (!any && s->GetType() == kSimType && running(s)) {
      any = true;
      *sim = s;
    }
  });
  return any;
}

// Whether the attribute manager shows an entry: neither it nor a group it
// sits in is hidden (the Car hides its crumple-zone groups without the tag,
// and with a group all it holds).
bool Shown(const Description& desc, const DescEntry& e) {
  if (e.settings.GetBool(DESC_HIDE) || desc.IsHidden(e.id)) return false;
  DescID up = e.parent;
  // A description's groups nest a few deep; the bound keeps a group given
  // as its own parent from looping.
  for (int depth = 0; up.GetDepth() > 0 && depth < 64; ++depth) {
    const DescEntry* group = desc.Find(up);
    if (!group) return true;
    if (group->settings.GetBool(DESC_HIDE)) return false;
    up = group->parent;
  }
  return true;
}

}  // namespace

std::string CsvEscape(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string FieldText(const GeData& d, const BaseDocument* doc) {
  char buf[128];
  switch (d.GetType()) {
    case DA_LONG: return std::to_string(d.GetLong());
    case DA_LLONG: return std::to_string(d.GetLLong());
    case DA_REAL: std::snprintf(buf, sizeof buf, "%.9g", d.GetReal()); return buf;
    case DA_TIME: std::snprintf(buf, sizeof buf, "%.9g", d.GetTime().Get()); return buf;
    case DA_ALIASLINK: {
      const BaseList2D* node = doc ? d.GetLinkAtom(doc) : nullptr;
      return node ? CsvEscape(NodePath(node)) : std::string();
    }
    case DA_FILENAME: return CsvEscape(d.GetFilename().GetString());
    case DA_VECTOR: {
      Vector v = d.GetVector();
      std::snprintf(buf, sizeof buf, "%.9g %.9g %.9g", v.x, v.y, v.z);
      return buf;
    }
    case DA_STRING: return CsvEscape(d.GetString());
    case DA_NIL: return "";
    default:
      if (const auto* curve = static_cast<const SplineData*>(d.GetCustomDataType(CUSTOMDATATYPE_SPLINE)))
        return std::to_string(curve->GetKnotCount());
      return "?";
  }
}

LONG ParamType(BaseList2D* node, LONG id) {
  Description desc;
  if (hostdesc::GetNodeDescription(node, &desc))
    if (const BaseContainer* bc = desc.GetParameter(DescID(id))) return bc->GetLong(DESC_DATATYPE);
  // Of the host's own parameters a tag has only the name.
  switch (id == ID_BASELIST_NAME || dynamic_cast<BaseObject*>(node) ? id : 0) {
    case ID_BASELIST_NAME: return DA_STRING;
    case ID_BASEOBJECT_VISIBILITY_EDITOR:
    case ID_BASEOBJECT_VISIBILITY_RENDER: return DA_LONG;
    case ID_BASEOBJECT_REL_POSITION:
    case ID_BASEOBJECT_REL_ROTATION:
    case ID_BASEOBJECT_REL_SCALE: return DA_VECTOR;
    case ID_BASEOBJECT_GENERATOR_FLAG: return DTYPE_BOOL;
    default: break;
  }
  GeData current;
  return node->GetParameter(DescID(id), current) ? current.GetType() : DA_NIL;
}

void ListParameters(BaseDocument* doc, BaseList2D* node, std::FILE* out) {
  const bool object = dynamic_cast<BaseObject*>(node) != nullptr;
  std::fprintf(out, "%s\n", hostlog::Printable(hostlog::Shortened(NodePath(node))).c_str());
  Row(out, "ID", "name", "type", "limits", "greyed", "value", "set takes");
  for (const HostParam& p : kHostParams) {
    if (!object && p.id != ID_BASELIST_NAME) continue;
    const LONG dtype = ParamType(node, p.id);
    Row(out, std::to_string(p.id), p.name, TypeWord(dtype), "", "no", ValueOf(doc, node, p.id, dtype),
        Takes(p.id, dtype, nullptr, object));
  }
  Description desc;
  if (!hostdesc::GetNodeDescription(node, &desc)) return;
  for (const DescEntry& e : desc.Entries()) {
    const BaseContainer& s = e.settings;
    if (!Shown(desc, e)) continue;
    const std::string name = s.GetString(DESC_NAME);
    const LONG id = e.id[e.id.GetDepth() - 1].id;
    if (e.dtype == DTYPE_GROUP) {
      if (!name.empty()) std::fprintf(out, " %s\n", hostlog::Printable(name).c_str());
      continue;
    }
    if (e.dtype == DTYPE_STATICTEXT || id == 0 || e.id.GetDepth() != 1) continue;
    const bool greyed = !hostdesc::IsEnabled(node, e.id, &desc);
    Row(out, std::to_string(id), name, TypeWord(e.dtype), Limits(&s), greyed ? "yes" : "no",
        ValueOf(doc, node, id, e.dtype), Takes(id, e.dtype, &s, object));
    // Why, in the words a set step that it refuses gives.
    if (const std::string why = greyed ? GreyedWhy(doc, node, id, e.dtype) : std::string(); !why.empty())
      std::fprintf(out, "            greyed: %s\n", hostlog::Printable(why).c_str());
  }
}

void NoteNextRun(BaseDocument* doc, BaseList2D* node, const std::string& address, LONG id) {
  const LONG type = node->GetType();
  const bool at_start = (type == kCarType && id == kCarSpeedScale) ||
                        (type == kRouteTagType && (id == kRouteEntries || (id >= kRouteFirstCell && id <= kRouteLastCell)));
  BaseObject* sim = nullptr;
  if (!at_start || !RunGoesOn(doc, node, &sim)) return;
  Description desc;
  const BaseContainer* entry = hostdesc::GetNodeDescription(node, &desc) ? desc.GetParameter(DescID(id)) : nullptr;
  const std::string name = entry ? std::string(entry->GetString(DESC_NAME)) : std::string();
  GePrint(String("'" + address + "': parameter " + std::to_string(id) + (name.empty() ? "" : " (" + name + ")") +
                 " takes effect at the next run: " + NodePath(sim) +
                 " reads it when a run starts (and a car as it enters the next piece of its route)"));
}

std::vector<RunStart> RunStarts(BaseDocument* doc, LONG from, LONG to) {
  const Real fps = static_cast<Real>(doc->GetFps());
  std::vector<RunStart> starts;
  doc->ForEachObject([&](BaseObject* sim) {
    if (sim->GetType() != kSimType) return;
    const LONG state = sim->GetDataInstance()->GetLong(kSimRunState);
    const LONG start = sim->GetDataInstance()->GetTime(kSimStart).GetFrame(fps);
    if (state == kSimBaked || to < start || (state == kSimStateRunning && from > start)) return;
    starts.push_back({sim, std::max(from, start)});
  });
  return starts;
}

void NoteLearnedSpeeds(BaseObject* sim) {
  for (BaseObject* car = sim->GetDown(); car; car = car->GetNext()) {
    const LONG learned = car->GetType() == kCarType ? car->GetDataInstance()->GetLong(kCarLearnedSpeeds) : 0;
    if (learned <= 0) continue;
    GePrint(String(std::string("'") + NodePath(car) + "': the run starts from " + std::to_string(learned) +
                   " speeds learned along its route by an earlier run (parameter 1904, Speed Learning, keeps "
                   "them; button 1905, Clear Learned Speeds, forgets them)"));
  }
}

}  // namespace simhost
