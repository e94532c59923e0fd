#include "script_steps.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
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
std::string EntryName(const Description& desc, LONG id, const char* kind) {
  std::string name = std::string(kind) + " " + std::to_string(id);
  if (const BaseContainer* item = desc.GetParameter(DescID(id)); item && !item->GetString(DESC_NAME).empty())
    name += " (" + std::string(item->GetString(DESC_NAME)) + ")";
  return name;
}
std::string EntryName(BaseList2D* node, LONG id, const char* kind) {
  Description desc;
  hostdesc::GetNodeDescription(node, &desc);
  return EntryName(desc, id, kind);
}

std::string FrameText(LONG frame) { return "frame " + std::to_string(frame); }

}  // namespace

namespace {

// What a trial changes to ask the enabling again: values of the node, of
// the deciding simulation, and the document's time; all put back after it.
class Trial {
 public:
  Trial(BaseDocument* doc, BaseList2D* node, BaseObject* sim) : doc_(doc), node_(node->GetDataInstance()) {
    if (sim) sim_ = std::make_unique<Probe>(sim->GetDataInstance());
  }
  Probe& Node() { return node_; }
  Probe* Sim() { return sim_.get(); }
  void At(const BaseTime& t) {
    if (!time_) time_ = std::make_unique<AtTime>(doc_, t);
    else doc_->SetTime(t);
  }

 private:
  BaseDocument* doc_;
  Probe node_;
  std::unique_ptr<Probe> sim_;
  std::unique_ptr<AtTime> time_;
};

// One change a user can make, as a trial makes it, with the words that
// tell the user to make it.
struct Fix {
  std::function<void(Trial&)> make;
  std::string why;
  LONG entry = 0;   // the node's entry it changes (0: none of them)
  int variant = 0;  // which of the changes of that entry (a cycle's choice, a count's way)
};
// A link filled with another object than the first that would do: tried
// alone, not in the search for several changes together.
constexpr int kAnotherObject = -1;

// Whether op is node or holds it (an object, or the object a tag is on).
bool Above(const BaseObject* op, const BaseList2D* node) {
  if (op == node) return true;
  const auto* tag = dynamic_cast<const BaseTag*>(node);
  const auto* object = dynamic_cast<const BaseObject*>(node);
  for (const BaseObject* o = tag ? tag->GetObject() : object ? object->GetUp() : nullptr; o; o = o->GetUp())
    if (o == op) return true;
  return false;
}

// An object of a type the host itself makes, put in the scene for a
// question about a link and taken out again after it.
class Stand {
 public:
  Stand(BaseDocument* doc, LONG type) : op_(BaseObject::Alloc(type)) {
    if (op_) doc->InsertObject(op_, nullptr, nullptr);
  }
  ~Stand() {
    if (op_) {
      op_->Remove();
      BaseObject::Free(op_);
    }
  }
  Stand(const Stand&) = delete;
  Stand& operator=(const Stand&) = delete;
  BaseObject* Get() const { return op_; }

 private:
  BaseObject* op_;
};

std::string ChoiceText(const BaseContainer& cycle, LONG choice) {
  const std::string label = cycle.GetString(choice);
  return std::to_string(choice) + (label.empty() ? std::string() : " (" + label + ")");
}

// The changes of the node's own entries that may switch an entry on: a
// switch that is off turned on, another choice of a cycle, a link emptied
// or filled with an object of the scene, a count one up or down. Each is
// asked of the node's enabling, so a reason comes from the rule that greys.
std::vector<Fix> EntryFixes(BaseDocument* doc, BaseList2D* node, const Description& desc, LONG id) {
  std::vector<Fix> fixes;
  const BaseContainer& bc = *node->GetDataInstance();
  std::vector<LONG> described;
  for (const DescEntry& e : desc.Entries()) {
    const LONG other = e.id[0].id;
    described.push_back(other);
    if (other == id || e.id.GetDepth() != 1) continue;
    const bool hidden = e.settings.GetBool(DESC_HIDE);
    // An entry the node has not stored yet reads as its type's zero: off,
    // the first choice, an empty link.
    GeData value;
    node->GetParameter(DescID(other), value);
    if (e.dtype == DTYPE_BOOL && !hidden) {
      if (value.GetLong() != 0) continue;
      fixes.push_back({[other](Trial& t) { t.Node().Set(other, GeData(static_cast<LONG>(1))); },
                       "it takes effect only while its " + EntryName(desc, other, "switch") + " is on, and it is off",
                       other});
    } else if (e.dtype == DA_LONG && !hidden && e.settings.GetType(DESC_CYCLE) == DA_CONTAINER) {
      const LONG current = value.GetLong();
      const BaseContainer cycle = e.settings.GetContainer(DESC_CYCLE);
      int variant = 0;
      for (const auto& entry : cycle.Entries()) {
        const LONG choice = entry.first;
        if (choice == current) continue;
        fixes.push_back({[other, choice](Trial& t) { t.Node().Set(other, GeData(choice)); },
                         "it takes effect only while its " + EntryName(desc, other, "parameter") + " is " +
                             ChoiceText(cycle, choice) + ", and it is " + ChoiceText(cycle, current),
                         other, variant++});
      }
    } else if (e.dtype == DA_ALIASLINK && !hidden) {
      const std::string name = EntryName(desc, other, "link");
      if (const BaseList2D* linked = value.GetLinkAtom(doc)) {
        fixes.push_back({[other](Trial& t) { t.Node().Set(other, GeData(static_cast<const BaseList2D*>(nullptr))); },
                         "it takes effect only while its " + name + " is empty, and it links '" + NodePath(linked) + "'",
                         other});
      } else {
        // The first object of the scene it could link, in the object
        // manager's order (a link that wants a certain kind is asked with
        // one of each kind later).
        int variant = 0;
        doc->ForEachObject([&](BaseObject* op) {
          if (Above(op, node) || variant > 0) return;
          fixes.push_back({[other, op](Trial& t) { t.Node().Set(other, GeData(op)); },
                           "it takes effect only while its " + name + " links an object, and it is empty ('" +
                               NodePath(op) + "', of type " + std::string(hostregistry::TypeName(op->GetType())) +
                               ", would do)",
                           other, variant++ == 0 ? 0 : kAnotherObject});
        });
      }
    } else if (e.dtype == DA_LONG && e.settings.GetType(DESC_CYCLE) != DA_CONTAINER) {
      const LONG current = value.GetLong();
      const std::string name = EntryName(desc, other, "parameter");
      for (const LONG step : {1, -1})
        fixes.push_back({[other, current, step](Trial& t) { t.Node().Set(other, GeData(current + step)); },
                         "it takes effect only while its " + name + (step > 0 ? " is above " : " is below ") +
                             std::to_string(current) + ", and it is " + std::to_string(current),
                         other, step > 0 ? 0 : 1});
    }
  }
  // Counts the object keeps for itself, outside its description: the
  // speeds a run learned along a car's route.
  std::vector<LONG> kept;
  for (const auto& entry : bc.Entries())
    if (entry.second.GetType() == DA_LONG) kept.push_back(entry.first);
  if (node->GetType() == kCarType && !bc.GetDataPointer(kCarLearnedSpeedsCount)) kept.push_back(kCarLearnedSpeedsCount);
  for (const LONG other : kept) {
    if (other == id || std::find(described.begin(), described.end(), other) != described.end()) continue;
    const LONG current = bc.GetLong(other);
    const bool learned = node->GetType() == kCarType && other == kCarLearnedSpeedsCount;
    for (const LONG step : {1, -1}) {
      if (learned && step < 0) continue;
      fixes.push_back(
          {[other, current, step](Trial& t) { t.Node().Set(other, GeData(current + step)); },
           learned ? "it takes effect once the car has learned speeds along its route (a run with its " +
                         EntryName(desc, kCarSpeedLearning, "parameter") + " on learns them), and it has learned none"
                   : "it takes effect only while what its object keeps at " + std::to_string(other) +
                         (step > 0 ? " is above " : " is below ") + std::to_string(current) +
                         " (the object sets it itself as it is used), and it is " + std::to_string(current),
           other, step > 0 ? 0 : 1});
    }
  }
  return fixes;
}

}  // namespace

std::string GreyedWhy(BaseDocument* doc, BaseList2D* node, LONG id, LONG dtype, bool shown_only) {
  Description desc;
  const Description* described = hostdesc::GetNodeDescription(node, &desc) ? &desc : nullptr;
  const DescID did(DescLevel(id, dtype, 0));
  // Only what the attribute manager shows can be greyed: an entry the
  // description hides, or does not list, is set as before (the run's
  // inputs that other plug-ins and keys write).
  const BaseContainer* item = described ? desc.GetParameter(did) : nullptr;
  if (shown_only && (!item || item->GetBool(DESC_HIDE))) return std::string();
  const auto enabled = [&] { return hostdesc::IsEnabled(node, did, described); };
  if (enabled()) return std::string();
  const LONG fps = doc->GetFps();
  const LONG now = doc->GetTime().GetFrame(static_cast<Real>(fps));
  const BaseTime zero(0.0, static_cast<Real>(fps));
  BaseObject* sim = DecidingSim(node);

  // The changes that do not touch the node's own entries: the
  // simulation's run (baked, stopped on an error, under way: asked with the
  // simulation at rest and at its start frame, where a run starts again),
  // and the time (an entry its object takes at frame 0 only).
  std::vector<Fix> bases;
  if (sim) {
    const BaseContainer* bc = sim->GetDataInstance();
    const LONG state = bc->GetLong(kSimRunState);
    const std::string who = "'" + ShownName(sim) + "'";
    const BaseTime start = bc->GetTime(kSimStart);
    const LONG start_frame = start.GetFrame(static_cast<Real>(fps));
    std::string why;
    if (state == kSimStateBaked)
      why = who + " is baked and its cars play their keys: clear the bake with its " +
            EntryName(sim, kSimRebuild, "button");
    else if (state & kSimStateError)
      why = "the run of " + who + " stopped on an error: its " + EntryName(sim, kSimRebuild, "button") +
            " resets it, and so does a frame before its start (" + FrameText(start_frame) + ")";
    else if (bc->GetBool(kSimRunning))
      why = "a run of " + who + " is under way (" + FrameText(now) + "): go to its start frame, " +
            FrameText(start_frame) + ", where it starts again";
    if (!why.empty()) {
      const auto rest = [](Trial& t) {
        t.Sim()->Set(kSimRunState, GeData(static_cast<LONG>(kSimStateReset)));
        t.Sim()->Set(kSimRunning, GeData(static_cast<LONG>(0)));
      };
      bases.push_back({rest, why});
      bases.push_back({[rest, start](Trial& t) {
                         rest(t);
                         t.At(start);
                       },
                       why});
    }
  }
  if (now != 0)
    bases.push_back({[zero](Trial& t) { t.At(zero); }, "its object takes it at frame 0, not at " + FrameText(now)});
  // Whether the entry is taken after the changes, each made only where
  // the attribute manager lets the user make it then (an entry of the node
  // it changes is not greyed itself).
  const auto changeable = [&](LONG entry) {
    return !entry || !described || !desc.GetParameter(DescID(entry)) || hostdesc::IsEnabled(node, DescID(entry), described);
  };
  const auto enabled_set = [&](const std::vector<const Fix*>& set, const Fix* base) {
    Trial trial(doc, node, sim);
    if (base) base->make(trial);
    for (const Fix* f : set) {
      if (!changeable(f->entry)) return false;
      f->make(trial);
    }
    return enabled();
  };
  for (const Fix& base : bases)
    if (enabled_set({}, &base)) return base.why;
  const std::vector<Fix> fixes = described ? EntryFixes(doc, node, desc, id) : std::vector<Fix>();
  for (const Fix& fix : fixes)
    if (enabled_set({&fix}, nullptr)) return fix.why;
  // Greyed for two reasons at once: a change of the node's entries that
  // the run or the time holds back as well.
  for (const Fix& base : bases)
    for (const Fix& fix : fixes)
      if (enabled_set({&fix}, &base)) return fix.why + "; besides, " + base.why;
  // Several changes of the node's entries together (a switch and the
  // links it needs): every entry changed at once, its first change, or
  // the other choice of one of them; then those it needs kept.
  std::vector<const Fix*> firsts;
  for (const Fix& fix : fixes)
    if (fix.variant == 0) firsts.push_back(&fix);
  std::vector<std::vector<const Fix*>> sets{firsts};
  for (const Fix& fix : fixes)
    if (fix.variant > 0) {
      std::vector<const Fix*> set;
      for (const Fix* f : firsts)
        if (f->entry != fix.entry) set.push_back(f);
      set.push_back(&fix);
      sets.push_back(set);
    }
  std::vector<const Fix*> base_sets{nullptr};
  for (const Fix& base : bases) base_sets.push_back(&base);
  for (const Fix* base : base_sets)
    for (const std::vector<const Fix*>& all : sets) {
      if (all.size() < 2 || !enabled_set(all, base)) continue;
      std::vector<const Fix*> needed = all;
      for (size_t i = needed.size(); i-- > 0;) {
        std::vector<const Fix*> fewer = needed;
        fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
        if (enabled_set(fewer, base)) needed = fewer;
      }
      std::string why;
      for (const Fix* f : needed) {
        const std::string& w = f->why;
        const std::string lead = "it takes effect ";
        why += why.empty() ? w : "; and " + (w.rfind(lead, 0) == 0 ? w.substr(lead.size()) : w);
      }
      return why + (base ? "; besides, " + base->why : std::string());
    }

  // A link that wants an object of a kind the scene does not hold: asked
  // with one of each kind the host makes.
  std::vector<LONG> empty_links;
  if (described)
    for (const DescEntry& e : desc.Entries()) {
      GeData value;
      if (e.dtype != DA_ALIASLINK || e.id.GetDepth() != 1 || e.id[0].id == id || e.settings.GetBool(DESC_HIDE)) continue;
      const LONG link = e.id[0].id;
      node->GetParameter(DescID(link), value);
      if (value.GetLinkAtom(doc)) continue;
      empty_links.push_back(link);
    }
  if (!empty_links.empty())
    for (const LONG type : hostregistry::NativeIds(PLUGINTYPE_OBJECT)) {
      const Stand stand(doc, type);
      if (!stand.Get()) continue;
      for (const LONG link : empty_links)
        for (const Fix* base : base_sets) {
          Trial trial(doc, node, sim);
          if (base) base->make(trial);
          if (!changeable(link)) continue;
          trial.Node().Set(link, GeData(stand.Get()));
          if (enabled())
            return "it takes effect only while its " + EntryName(desc, link, "link") + " links an object of type " +
                   std::string(hostregistry::TypeName(type)) + ", and it is empty (the scene holds none that would do)" +
                   (base ? "; besides, " + base->why : std::string());
        }
    }

  // Greyed in every state a user can bring about, while other entries of
  // its node are taken at rest: the node writes it (an output).
  bool others = false;
  if (described) {
    Trial trial(doc, node, sim);
    for (const Fix& base : bases) base.make(trial);
    for (const DescEntry& e : desc.Entries())
      if (e.id[0].id != id && !e.settings.GetBool(DESC_HIDE) && e.dtype != DTYPE_GROUP &&
          e.dtype != DTYPE_STATICTEXT && hostdesc::IsEnabled(node, e.id, described)) {
        others = true;
        break;
      }
  }
  auto* tag = dynamic_cast<BaseTag*>(node);
  BaseObject* holder = tag ? tag->GetObject() : dynamic_cast<BaseObject*>(node);
  BaseObject* runs = holder ? DecidingSim(holder) : nullptr;
  // A button is pressed, never written: a tag that greys one whatever is
  // changed of it takes it only on another kind of object.
  if (tag && holder && (dtype == DTYPE_BUTTON || !others))
    return "'" + ShownName(node) + "' does not take it on '" + NodePath(holder) + "', an object of type " +
           std::string(hostregistry::TypeName(holder->GetType())) + ": it takes it only on another kind of object";
  if (others && dtype != DTYPE_BUTTON)
    return "it is an output, which " +
           (runs ? "the run of '" + ShownName(runs) + "'" : "'" + NodePath(node) + "'") +
           " writes and no one sets: a table reads it (csv column " + NodePath(node) + ":" + std::to_string(id) + ")";
  return "its object takes none of its parameters in the scene's present state (" + FrameText(now) + ")";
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
