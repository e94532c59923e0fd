/*
 * Builds parameter descriptions for nodes: a Description is a list of entries, each a DescID with
 * a settings container. Entries come from JSON resource files, from plug-in code through
 * SetParameter, or from a node's user data. Resource files are looked up by name in the plug-in
 * module's res/description folder and then in added folders. They are parsed once and cached by
 * path, size and write time, and each Description gets its own copy of the entries. User data
 * lives in the node's container under ID_USERDATA, with settings and values in two subcontainers
 * under one index, and DynamicDescription edits and browses it.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host_description.h"
#include "host_loader.h"
#include "host_plugin.h"

// ---------------------------------------------------------------- defaults

static GeData ZeroOf(LONG type) {
  // Gives the zero value of each stored kind: bool is kept as integer 0, and unlisted kinds give
  // nil. Used for new user data without a default and for reads before any value was set.
  switch (type) {
    case DA_LONG:
    case DTYPE_BOOL: return GeData(0);
    case DA_LLONG: return GeData(static_cast<LLONG>(0));
    case DA_REAL: return GeData(0.0);
    case DA_TIME: return GeData(BaseTime());
    case DA_VECTOR: return GeData(Vector());
    case DA_MATRIX: return GeData(Matrix());
    case DA_STRING: return GeData(String());
    case DA_FILENAME: return GeData(Filename());
    case DA_ALIASLINK: return GeData(BaseLink{});
    default: return GeData();
  }
}

// The settings every entry starts from: its type, empty names, animation on and the type's own
// GUI, plus a step of 1 with a matching unit for reals and longs.
BaseContainer GetCustomDataTypeDefault(LONG type) {
  BaseContainer bc(type);
  bc.SetLong(DESC_DATATYPE, type);
  bc.SetString(DESC_NAME, String());
  bc.SetString(DESC_SHORT_NAME, String());
  bc.SetLong(DESC_ANIMATE, DESC_ANIMATE_ON);
  bc.SetLong(DESC_CUSTOMGUI, type);
  if (type == DA_REAL) {
    bc.SetReal(DESC_STEP, 1.0);
    bc.SetLong(DESC_UNIT, DESC_UNIT_REAL);
  } else if (type == DA_LONG) {
    bc.SetLong(DESC_STEP, 1);
    bc.SetLong(DESC_UNIT, DESC_UNIT_LONG);
  }
  return bc;
}

// ---------------------------------------------------------------- Description

namespace {
// The countdown set by FailSetParameterAfter. With n, the n-th following SetParameter call fails
// once; the countdown then stays at 0, which means off.
long g_fail_set_countdown = 0;
std::vector<Filename>& ExtraFolders() {
  static std::vector<Filename> folders;
  return folders;
}
}  // namespace

namespace hostdesc {
void AddResourceFolder(const Filename& folder) { ExtraFolders().push_back(folder); }
void ClearResourceFolders() { ExtraFolders().clear(); }
// Negative values switch the countdown off, like 0.
void FailSetParameterAfter(long n) { g_fail_set_countdown = n > 0 ? n : 0; }
}  // namespace hostdesc

void Description::Clear() {
  entries_.clear();
  // After Clear the description counts as not loaded, so GetNodeDescription may load a resource
  // into it.
  loaded_ = false;
  name_.clear();
  error_.clear();
}

Bool Description::SetParameter(const DescID& id, const BaseContainer& settings, const DescID& parent) {
  // Counts down on every call, before any other check.
  if (g_fail_set_countdown > 0 && --g_fail_set_countdown == 0) return false;
  if (id.GetDepth() < 1) return false;
  DescEntry e;
  e.id = id;
  // The entry's type comes from the ID's last level, or from the settings when that level carries
  // 0; it is written back so the settings and the entry agree.
  e.dtype = id[id.GetDepth() - 1].dtype;
  if (e.dtype == 0) e.dtype = settings.GetLong(DESC_DATATYPE);
  e.settings = settings;
  e.settings.SetLong(DESC_DATATYPE, e.dtype);
  e.parent = parent;
  // The parent group's first-level id is mirrored into the settings.
  if (parent.GetDepth() > 0) e.settings.SetLong(DESC_PARENTGROUP, parent[0].id);
  // A one-level ID 0 is a spacer, and any number of spacers may exist, so they are always
  // appended. Any other ID replaces its earlier entry in place and keeps its position in the list.
  const bool spacer = id.GetDepth() == 1 && id[0].id == 0;
  if (!spacer)
    for (DescEntry& old : entries_)
      if (old.id == id) {
        old = std::move(e);
        return true;
      }
  entries_.push_back(std::move(e));
  return true;
}

const DescEntry* Description::Find(const DescID& id) const {
  // A linear search returning the first match; for spacers, that is the first spacer.
  for (const DescEntry& e : entries_)
    if (e.id == id) return &e;
  return nullptr;
}

BaseContainer* Description::GetParameterI(const DescID& id, AtomArray*) {
  for (DescEntry& e : entries_)
    if (e.id == id) return &e.settings;
  return nullptr;
}

const BaseContainer* Description::GetParameter(const DescID& id) const {
  const DescEntry* e = Find(id);
  return e ? &e->settings : nullptr;
}

Bool Description::IsHidden(const DescID& id) const {
  const BaseContainer* bc = GetParameter(id);
  // An ID with no entry counts as not hidden.
  return bc && bc->GetBool(DESC_HIDE);
}

namespace {
using nlohmann::json;

struct TypeName {
  const char* name;
  LONG dtype;
};
// Both "separator" and "static" map to static text.
constexpr TypeName kTypes[] = {
    {"group", DTYPE_GROUP},     {"button", DTYPE_BUTTON},  {"separator", DTYPE_STATICTEXT},
    {"static", DTYPE_STATICTEXT}, {"bool", DTYPE_BOOL},    {"long", DA_LONG},
    {"real", DA_REAL},          {"time", DA_TIME},         {"vector", DA_VECTOR},
    {"matrix", DA_MATRIX},      {"string", DA_STRING},     {"filename", DA_FILENAME},
    {"link", DA_ALIASLINK},
};
struct UnitName {
  const char* name;
  LONG code;
};
constexpr UnitName kUnits[] = {{"real", DESC_UNIT_REAL},   {"percent", DESC_UNIT_PERCENT},
                               {"degree", DESC_UNIT_DEGREE}, {"meter", DESC_UNIT_METER},
                               {"long", DESC_UNIT_LONG},   {"time", DESC_UNIT_TIME}};

// Whether a number read for a long parameter fits one (fractions are cut).
bool FitsLong(const json& v) {
  // The bounds sit one past each end so fractions still truncate into range: 2147483647.9 fits and
  // becomes 2147483647, while 2147483648.0 does not fit.
  const double d = v.get<double>();
  return d > static_cast<double>(INT32_MIN) - 1.0 && d < static_cast<double>(INT32_MAX) + 1.0;
}

bool ParseDefault(const json& v, LONG dtype, GeData& out, std::string& why) {
  if (v.is_boolean()) {
    // A boolean default is stored as integer 0 or 1, whatever the entry's type.
    out = GeData(v.get<bool>() ? 1 : 0);
  } else if (v.is_number()) {
    // Reals and times take the number as it is; longs and bools are range-checked and then
    // truncated, so a default of 2.9 becomes 2.
    if (dtype == DA_REAL || dtype == DA_TIME)
      out = dtype == DA_TIME ? GeData(BaseTime(v.get<double>())) : GeData(v.get<double>());
    else if (dtype == DA_LONG || dtype == DTYPE_BOOL) {
      if (!FitsLong(v)) return why = "the default is beyond the integer range", false;
      out = GeData(static_cast<int>(v.get<double>()));
    }
    else
      return why = "a number does not fit this type", false;
  } else if (v.is_array() && v.size() == 3 && dtype == DA_VECTOR) {
    // A vector needs exactly three numbers; arrays of other sizes fall through to the failure
    // below.
    for (const auto& c : v)
      if (!c.is_number()) return why = "a vector needs three numbers", false;
    out = GeData(Vector(v[0].get<double>(), v[1].get<double>(), v[2].get<double>()));
  } else if (v.is_string() && dtype == DA_STRING) {
    out = GeData(String(v.get<std::string>()));
  } else {
    // Anything else, such as text for a real or a number for a vector, fails.
    return why = "the default does not fit the type", false;
  }
  return true;
}

bool ParseEntry(const json& j, DescEntry& e, std::string& why) {
  if (!j.is_object()) return why = "an entry is not an object", false;
  if (!j.contains("id") || !j["id"].is_number_integer()) return why = "an entry has no integer \"id\"", false;
  const LONG id = j["id"].get<LONG>();
  if (!j.contains("type") || !j["type"].is_string()) return why = "entry " + std::to_string(id) + " has no \"type\"", false;
  const std::string type = j["type"].get<std::string>();
  const std::string where = "entry " + std::to_string(id) + ": ";
  LONG dtype = 0;
  // Type names map through kTypes, while the type "dtype" lets a file give a raw type number
  // instead.
  for (const auto& t : kTypes)
    if (type == t.name) dtype = t.dtype;
  if (type == "dtype") {
    if (!j.contains("dtype") || !j["dtype"].is_number_integer()) return why = where + "type \"dtype\" needs \"dtype\"", false;
    dtype = j["dtype"].get<LONG>();
  }
  if (dtype == 0) return why = where + "unknown type \"" + type + "\"", false;
  // Only static text may use id 0, which SetParameter and LoadFromText treat as a spacer that may
  // repeat.
  if (id == 0 && dtype != DTYPE_STATICTEXT) return why = "id 0 is only for separators and static text", false;

  e.id = DescID(DescLevel(id, dtype, 0));
  e.dtype = dtype;
  // Settings start from the type's defaults, and the file's keys then override them.
  e.settings = GetCustomDataTypeDefault(dtype);
  BaseContainer& bc = e.settings;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    const json& v = it.value();
    // Writes the key and what it needed into why when a check fails; every failure rejects the
    // whole entry.
    auto need = [&](bool ok, const char* what) {
      if (!ok) why = where + "\"" + k + "\" must be " + what;
      return ok;
    };
    if (k == "id" || k == "type" || k == "dtype") continue;
    if (k == "parent") {
      if (!need(v.is_number_integer(), "an integer")) return false;
      // The parent is taken as a one-level ID, and its id is mirrored into the settings.
      e.parent = DescID(v.get<LONG>());
      bc.SetLong(DESC_PARENTGROUP, v.get<LONG>());
    } else if (k == "name" || k == "short") {
      if (!need(v.is_string(), "a text")) return false;
      bc.SetString(k == "name" ? DESC_NAME : DESC_SHORT_NAME, String(v.get<std::string>()));
    } else if (k == "min" || k == "max" || k == "step") {
      if (!need(v.is_number(), "a number")) return false;
      const LONG key = k == "min" ? DESC_MIN : k == "max" ? DESC_MAX : DESC_STEP;
      // Limits of a long entry are range-checked and stored truncated as longs; other types store
      // them as reals.
      if (dtype == DA_LONG && !FitsLong(v)) return why = where + "\"" + k + "\" is beyond the integer range", false;
      if (dtype == DA_LONG)
        bc.SetLong(key, static_cast<LONG>(v.get<double>()));
      else
        bc.SetReal(key, v.get<double>());
    } else if (k == "unit") {
      // A unit must be one of the kUnits names; anything else, including a value that is not text,
      // leaves code 0 and fails.
      LONG code = 0;
      if (v.is_string())
        for (const auto& u : kUnits)
          if (v.get<std::string>() == u.name) code = u.code;
      if (!need(code != 0, "a known unit")) return false;
      bc.SetLong(DESC_UNIT, code);
    } else if (k == "default") {
      GeData d;
      // The reason from ParseDefault gets the entry prefix added in front.
      if (!ParseDefault(v, dtype, d, why)) return why = where + why, false;
      bc.SetData(DESC_DEFAULT, d);
    } else if (k == "hide" || k == "animate" || k == "open" || k == "scaleh") {
      if (!need(v.is_boolean(), "true or false")) return false;
      const LONG key = k == "hide" ? DESC_HIDE : k == "animate" ? DESC_ANIMATE : k == "open" ? DESC_GUIOPEN : DESC_SCALEH;
      // Flags are stored as integers 0 and 1.
      bc.SetLong(key, v.get<bool>() ? 1 : 0);
    } else if (k == "columns" || k == "gui") {
      if (!need(v.is_number_integer(), "an integer")) return false;
      bc.SetLong(k == "columns" ? DESC_COLUMNS : DESC_CUSTOMGUI, v.get<LONG>());
    } else if (k == "cycle") {
      if (!need(v.is_object(), "an object of value: label")) return false;
      BaseContainer cycle;
      for (auto c = v.begin(); c != v.end(); ++c) {
        Bool ok = false;
        // The cycle's keys are the numeric values written as text: {"0": "Off", "1": "On"} gives
        // entries 0 and 1, and a key that is not a number fails.
        LONG value = String(c.key()).ToLong(&ok);
        if (!need(ok && c.value().is_string(), "an object of value: label")) return false;
        cycle.SetString(value, String(c.value().get<std::string>()));
      }
      bc.SetContainer(DESC_CYCLE, cycle);
    } else if (k == "accept") {
      if (!need(v.is_array(), "an array of type numbers")) return false;
      BaseContainer accept;
      for (const auto& a : v) {
        if (!need(a.is_number_integer(), "an array of type numbers")) return false;
        // Each accepted type number becomes a key with value 1.
        accept.SetLong(a.get<LONG>(), 1);
      }
      bc.SetContainer(DESC_ACCEPT, accept);
    } else {
      // Any key not handled above rejects the entry, so misspelled keys do not pass silently.
      why = where + "unknown key \"" + k + "\"";
      return false;
    }
  }
  // Crossed limits would hold every value above the greatest one.
  if (bc.GetType(DESC_MIN) != DA_NIL && bc.GetType(DESC_MAX) != DA_NIL && bc.GetReal(DESC_MIN) > bc.GetReal(DESC_MAX))
    return why = where + "\"min\" " + std::string(RealToString(bc.GetReal(DESC_MIN))) + " is above \"max\" " +
                 std::string(RealToString(bc.GetReal(DESC_MAX))),
           false;
  // A missing short name takes the long name.
  if (bc.GetString(DESC_SHORT_NAME).empty()) bc.SetString(DESC_SHORT_NAME, bc.GetString(DESC_NAME));
  return true;
}
}  // namespace

Bool Description::LoadFromText(const std::string& text, String* error) {
  std::string why;
  std::vector<DescEntry> parsed;
  String name;
  // Parsing runs without exceptions; bad JSON yields a discarded value instead.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    why = "not valid JSON";
  } else if (!doc.is_object() || !doc.contains("entries") || !doc["entries"].is_array()) {
    why = "no \"entries\" array";
  } else {
    if (doc.contains("name") && doc["name"].is_string()) name = doc["name"].get<std::string>();
    for (const auto& j : doc["entries"]) {
      DescEntry e;
      // The first bad entry stops the load, and why holds its reason.
      if (!ParseEntry(j, e, why)) break;
      const bool spacer = e.id[0].id == 0;
      // Spacers may repeat, but any other ID given twice fails.
      if (!spacer && std::any_of(parsed.begin(), parsed.end(), [&](const DescEntry& o) { return o.id == e.id; })) {
        why = "entry " + std::to_string(e.id[0].id) + " appears twice";
        break;
      }
      parsed.push_back(std::move(e));
    }
  }
  // All or nothing: on any failure the current entries, name and loaded state stay as they were,
  // and only the error is recorded.
  if (!why.empty()) {
    if (error) *error = why;
    error_ = why;
    return false;
  }
  entries_ = std::move(parsed);
  name_ = name;
  loaded_ = true;
  error_.clear();
  return true;
}

namespace {
// A resource file as parsed, with the size and time it had then. Every
// object asks for its type's description whenever the host shows or checks
// it (twice per object when a scene loads): reading and parsing the file
// each time made start-up grow with the number of objects.
struct ParsedResource {
  // Size and write time identify the version that was parsed; a change in either forces a reread.
  std::uintmax_t size = 0;
  std::filesystem::file_time_type time;
  std::vector<DescEntry> entries;
  String name;
};
// Shared by all threads behind lock: files maps each path text to its last good parse, and reads
// counts actual file reads.
struct ResourceCache {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<const ParsedResource>> files;
  long reads = 0;
};
ResourceCache& Resources() {
  static ResourceCache cache;
  return cache;
}

enum class Lookup { kMissing, kParsed, kBroken };
// Plug-ins add a few dozen entries at most (a gear or an axle each).
constexpr size_t kRoomForAddedEntries = 64;

// The parsed resource of a file, read only when it is new or changed on
// disk. kMissing when there is no readable file; kBroken with the reason
// in why when it does not parse.
Lookup FindResource(const Filename& file, std::shared_ptr<const ParsedResource>& out, String& why) {
  // The path text is the cache key, so two spellings of one file are cached apart.
  const std::string key = file.GetString();
  std::error_code ec;
  const std::filesystem::directory_entry entry(std::filesystem::path(key), ec);
  // The trailing ec check catches an error reported by is_regular_file itself.
  if (ec || !entry.is_regular_file(ec) || ec) return Lookup::kMissing;
  const std::uintmax_t size = entry.file_size(ec);
  if (ec) return Lookup::kMissing;
  const std::filesystem::file_time_type time = entry.last_write_time(ec);
  if (ec) return Lookup::kMissing;
  ResourceCache& cache = Resources();
  {
    std::lock_guard<std::mutex> hold(cache.lock);
    auto it = cache.files.find(key);
    // A hit needs both size and write time unchanged; the shared entry is then handed out with no
    // file read.
    if (it != cache.files.end() && it->second->size == size && it->second->time == time) {
      out = it->second;
      return Lookup::kParsed;
    }
  }
  // Reading and parsing run outside the lock, so callers that miss at the same time may each parse
  // the file; the later store replaces the earlier one.
  std::ifstream in(key, std::ios::binary);
  if (!in) return Lookup::kMissing;
  std::stringstream text;
  text << in.rdbuf();
  Description d;
  {
    std::lock_guard<std::mutex> hold(cache.lock);
    ++cache.reads;
  }
  // A broken file is not cached, so it is read and parsed again on every lookup.
  if (!d.LoadFromText(text.str(), &why)) return Lookup::kBroken;
  auto parsed = std::make_shared<ParsedResource>();
  parsed->size = size;
  parsed->time = time;
  // The entries are copied out of the temporary Description into the immutable shared parse.
  parsed->entries = d.Entries();
  parsed->name = d.GetResourceName();
  std::lock_guard<std::mutex> hold(cache.lock);
  cache.files[key] = parsed;
  out = std::move(parsed);
  return Lookup::kParsed;
}
}  // namespace

Bool Description::LoadFromFolders(const String& name, const std::vector<Filename>& folders) {
  if (name.empty()) {
    error_ = "no description resource name";
    return false;
  }
  for (const Filename& folder : folders) {
    // The resource name gets ".json" appended and is looked for in each folder in turn.
    const Filename file = folder + Filename(name + ".json");
    std::shared_ptr<const ParsedResource> parsed;
    String why;
    switch (FindResource(file, parsed, why)) {
      // A missing file moves on to the next folder. A broken file stops the search with its path
      // and reason, and later folders are not tried. The first folder holding the file therefore
      // decides.
      case Lookup::kMissing: continue;
      case Lookup::kBroken: error_ = file.GetString() + ": " + why; return false;
      case Lookup::kParsed: break;
    }
    // A copy of its own: plug-ins hide and add entries in what they get.
    // Room for what they add, since growing the vector copies every entry's
    // settings.
    entries_.clear();
    entries_.reserve(parsed->entries.size() + kRoomForAddedEntries);
    // The copy is taken from the cache, so the shared parse is never changed by plug-ins.
    entries_.insert(entries_.end(), parsed->entries.begin(), parsed->entries.end());
    name_ = parsed->name;
    loaded_ = true;
    error_.clear();
    return true;
  }
  // Reached only when no folder held the file.
  error_ = "description resource " + name + " not found";
  return false;
}

Bool Description::LoadDescriptionByName(const String& name) { return LoadFromFolders(name, ExtraFolders()); }

Bool Description::LoadDescription(LONG plugin_id) {
  BasePlugin* p = FindPlugin(plugin_id, PLUGINTYPE_ANY);
  if (!p) {
    error_ = "no plug-in " + LongToString(plugin_id);
    return false;
  }
  std::vector<Filename> folders;
  for (const LoadedModule& m : PluginHost::Get().Modules())
    if (m.name == p->module) folders.push_back(m.folder + Filename("res") + Filename("description"));
  for (const Filename& f : ExtraFolders()) folders.push_back(f);
  return LoadFromFolders(p->description, folders);
}

namespace hostdesc {
long DescriptionFileReads() {
  std::lock_guard<std::mutex> hold(Resources().lock);
  return Resources().reads;
}

Bool CheckResourceFile(const Filename& file, String* error) {
  std::shared_ptr<const ParsedResource> parsed;
  String why;
  // Only a file that exists but does not parse counts as bad; a missing file passes. A good file
  // is cached as a side effect.
  if (FindResource(file, parsed, why) != Lookup::kBroken) return true;
  if (error) *error = why;
  return false;
}
}  // namespace hostdesc

// ---------------------------------------------------------------- user data

namespace {
// Subcontainer ids inside ID_USERDATA: one user data entry keeps its settings and its value under
// the same index in both.
enum : LONG { kUserSettings = 1, kUserValues = 2 };

// With create set, makes the ID_USERDATA container and both subcontainers as needed, so callers
// may rely on all three. Without it, returns null when the node has no user data yet.
BaseContainer* UserRoot(BaseList2D* node, bool create) {
  BaseContainer* data = node->GetDataInstance();
  if (data->GetType(ID_USERDATA) != DA_CONTAINER) {
    if (!create) return nullptr;
    data->SetContainer(ID_USERDATA, BaseContainer(ID_USERDATA));
  }
  BaseContainer* root = data->GetContainerInstance(ID_USERDATA);
  if (create) {
    if (root->GetType(kUserSettings) != DA_CONTAINER) root->SetContainer(kUserSettings, BaseContainer());
    if (root->GetType(kUserValues) != DA_CONTAINER) root->SetContainer(kUserValues, BaseContainer());
  }
  return root;
}

// Read-only lookup that never creates anything; it returns null when any level is missing.
const BaseContainer* UserSettings(const BaseList2D* node) {
  const GeData* d = node->GetDataInstance()->GetDataPointer(ID_USERDATA);
  if (!d || !d->GetContainer()) return nullptr;
  const GeData* s = d->GetContainer()->GetDataPointer(kUserSettings);
  return s ? s->GetContainer() : nullptr;
}

// Index 0 is never handed out, so it does not name user data.
bool IsUserId(const DescID& id) { return id.GetDepth() >= 2 && id[0].id == ID_USERDATA && id[1].id > 0; }

// A snapshot of the settings copied at BrowseInit, so edits made during a browse do not disturb
// it; next is the cursor.
struct Browse {
  std::vector<std::pair<LONG, BaseContainer>> entries;
  size_t next = 0;
};
}  // namespace

DescID DynamicDescription::Alloc(const BaseContainer& settings) {
  const LONG dtype = settings.GetLong(DESC_DATATYPE);
  // Without an owner, or with settings that carry no type, the result is an empty ID.
  if (!owner_ || dtype == 0) return DescID();
  BaseContainer* root = UserRoot(owner_, true);
  BaseContainer* all = root->GetContainerInstance(kUserSettings);
  LONG index = 1;
  // Entries are walked in key order, so rbegin is the highest index: with indices 1, 2 and 5 the
  // next is 6. Removed indices below the highest are not reused.
  if (!all->Entries().empty()) index = std::max<LONG>(1, all->Entries().rbegin()->first + 1);
  all->SetContainer(index, settings);
  const GeData* def = settings.GetDataPointer(DESC_DEFAULT);
  // The value starts at DESC_DEFAULT when the settings have one, else at the type's zero.
  root->GetContainerInstance(kUserValues)->SetData(index, def ? *def : ZeroOf(dtype));
  return DescID(DescLevel(ID_USERDATA, DTYPE_SUBCONTAINER, 0), DescLevel(index, dtype, 0));
}

const BaseContainer* DynamicDescription::Find(const DescID& id) const {
  if (!owner_ || !IsUserId(id)) return nullptr;
  const BaseContainer* all = UserSettings(owner_);
  if (!all) return nullptr;
  const GeData* d = all->GetDataPointer(id[1].id);
  return d ? d->GetContainer() : nullptr;
}

Bool DynamicDescription::Set(const DescID& id, const BaseContainer& settings, BaseList2D*) {
  if (!Find(id)) return false;
  BaseContainer* all = UserRoot(owner_, true)->GetContainerInstance(kUserSettings);
  BaseContainer merged = settings;
  // Settings without a type keep the entry's current type; the stored value is left untouched.
  if (merged.GetLong(DESC_DATATYPE) == 0) merged.SetLong(DESC_DATATYPE, all->GetContainer(id[1].id).GetLong(DESC_DATATYPE));
  all->SetContainer(id[1].id, merged);
  return true;
}

Bool DynamicDescription::Remove(const DescID& id) {
  if (!Find(id)) return false;
  BaseContainer* root = UserRoot(owner_, true);
  // Settings and value are removed together, so the index leaves no stray value behind.
  root->GetContainerInstance(kUserSettings)->RemoveData(id[1].id);
  root->GetContainerInstance(kUserValues)->RemoveData(id[1].id);
  return true;
}

LONG DynamicDescription::GetCount() const {
  const BaseContainer* all = owner_ ? UserSettings(owner_) : nullptr;
  return all ? all->GetEntryCount() : 0;
}

void* DynamicDescription::BrowseInit() {
  auto* b = new Browse;
  if (const BaseContainer* all = owner_ ? UserSettings(owner_) : nullptr)
    for (const auto& [index, d] : all->Entries())
      if (const BaseContainer* bc = d.GetContainer()) b->entries.emplace_back(index, *bc);
  // The caller owns the handle and must hand it to BrowseFree.
  return b;
}

Bool DynamicDescription::BrowseGetNext(void* handle, DescID* id, const BaseContainer** settings) {
  auto* b = static_cast<Browse*>(handle);
  if (!b || b->next >= b->entries.size()) return false;
  const auto& [index, bc] = b->entries[b->next++];
  if (id) *id = DescID(DescLevel(ID_USERDATA, DTYPE_SUBCONTAINER, 0), DescLevel(index, bc.GetLong(DESC_DATATYPE), 0));
  // The settings pointer points into the snapshot and stays valid until BrowseFree.
  if (settings) *settings = &bc;
  return true;
}

void DynamicDescription::BrowseFree(void*& handle) {
  delete static_cast<Browse*>(handle);
  handle = nullptr;
}

DynamicDescription* BaseList2D::GetDynamicDescription() {
  // Made on first request and kept in dynamic_ from then on.
  if (!dynamic_) dynamic_ = new DynamicDescription(this);
  return dynamic_;
}

namespace hostdesc {

Bool GetUserData(BaseList2D* node, const DescID& id, GeData& out) {
  if (!node || !IsUserId(id)) return false;
  const BaseContainer* settings = node->GetDynamicDescription()->Find(id);
  if (!settings) return false;
  // Find succeeded, so the user data already exists and UserRoot creates nothing here.
  const GeData* v = UserRoot(node, true)->GetContainerInstance(kUserValues)->GetDataPointer(id[1].id);
  // An entry with no value yet reads as its type's zero.
  GeData value = v ? *v : ZeroOf(settings->GetLong(DESC_DATATYPE));
  // A third level picks one component of a vector entry, returned as a real; for other entries it
  // fails.
  if (id.GetDepth() >= 3) {
    if (value.GetType() != DA_VECTOR) return false;
    const Vector vec = value.GetVector();
    switch (id[2].id) {
      case VECTOR_X: out = GeData(vec.x); return true;
      case VECTOR_Y: out = GeData(vec.y); return true;
      case VECTOR_Z: out = GeData(vec.z); return true;
      default: return false;
    }
  }
  out = value;
  return true;
}

Bool SetUserData(BaseList2D* node, const DescID& id, const GeData& value) {
  if (!node || !IsUserId(id)) return false;
  const BaseContainer* settings = node->GetDynamicDescription()->Find(id);
  if (!settings) return false;
  const LONG dtype = settings->GetLong(DESC_DATATYPE);
  BaseContainer* values = UserRoot(node, true)->GetContainerInstance(kUserValues);
  const LONG t = value.GetType();
  const bool numeric = t == DA_LONG || t == DA_REAL || t == DA_LLONG;
  if (id.GetDepth() >= 3) {
    // Component writes need a vector entry and a numeric value; the other two components keep
    // their values.
    if (dtype != DA_VECTOR || !numeric) return false;
    Vector v = values->GetVector(id[1].id);
    switch (id[2].id) {
      case VECTOR_X: v.x = value.GetReal(); break;
      case VECTOR_Y: v.y = value.GetReal(); break;
      case VECTOR_Z: v.z = value.GetReal(); break;
      default: return false;
    }
    values->SetVector(id[1].id, v);
    return true;
  }
  GeData stored;
  switch (dtype) {
    case DA_REAL:
      if (!numeric) return false;
      stored = GeData(value.GetReal());
      break;
    case DA_LONG:
    case DTYPE_BOOL:
      if (!numeric) return false;
      // Bools store 1 for any nonzero number, so 0.4 gives 1. Longs truncate through GetLong, so
      // 2.7 gives 2 and out-of-range reals give 0.
      stored = GeData(dtype == DTYPE_BOOL ? (value.GetReal() != 0.0 ? 1 : 0) : value.GetLong());
      break;
    default:
      // Other types accept a value whose type matches the entry's type or the type its zero value
      // is stored as.
      if (t != dtype && ZeroOf(dtype).GetType() != t) return false;
      stored = value;
      break;
  }
  values->SetData(id[1].id, stored);
  return true;
}

Bool GetNodeDescription(BaseList2D* node, Description* out) {
  if (!node || !out) return false;
  out->Clear();
  LONG flags = DESCFLAGS_DESC_NONE;
  // The node's data may fill out and set DESCFLAGS_DESC_LOADED.
  if (NodeData* data = node->GetNodeData()) data->GetDDescription(node, out, flags);
  // The node type's resource is loaded only when the node data neither flagged, loaded nor added
  // anything.
  if (!(flags & DESCFLAGS_DESC_LOADED) && !out->IsLoaded() && out->GetCount() == 0) out->LoadDescription(node->GetType());
  DynamicDescription* dyn = node->GetDynamicDescription();
  if (dyn->GetCount() > 0) {
    BaseContainer group = GetCustomDataTypeDefault(DTYPE_GROUP);
    group.SetString(DESC_NAME, "User Data");
    group.SetString(DESC_SHORT_NAME, "User Data");
    // User data gets its own group, and each entry is added under it as parent.
    out->SetParameter(DescID(DescLevel(ID_USERDATA, DTYPE_GROUP, 0)), group, DescID());
    void* h = dyn->BrowseInit();
    DescID id;
    const BaseContainer* bc = nullptr;
    while (dyn->BrowseGetNext(h, &id, &bc)) out->SetParameter(id, *bc, DescID(ID_USERDATA));
    dyn->BrowseFree(h);
  }
  // True only when something was described, whether from node data, a resource or user data.
  return out->GetCount() > 0;
}

Bool IsEnabled(BaseList2D* node, const DescID& id, const Description* desc) {
  if (!node) return false;
  NodeData* data = node->GetNodeData();
  // Nodes without node data are always enabled.
  if (!data) return true;
  GeData value;
  node->GetParameter(id, value, 0);
  const BaseContainer* item = desc ? desc->GetParameter(id) : nullptr;
  // The current value and the description item, null when no description is given, go to the node
  // data, which decides.
  return data->GetDEnabling(node, id, value, 0, item);
}

}  // namespace hostdesc
