#include <algorithm>
#include <sstream>
#include <map>
#include <unordered_map>

#include "geometry_internal.h"
#include "host_description.h"
#include "host_file.h"
#include "host_geometry.h"
#include "host_loader.h"
#include "host_output.h"
#include "host_plugin.h"
#include "host_services.h"
#include "node_factory.h"

// ---------------------------------------------------------------- plug-in base classes

void* NodeData::operator new(std::size_t size) noexcept { return GeAllocImpl(size, "plug-in node", 0); }
// Pairs with GeAllocImpl in operator new; that operator is noexcept, so a failed allocation yields
// null, which Create checks.
void NodeData::operator delete(void* p) { GeFreeImpl(p); }
namespace {
LONG g_default_descriptions = 0;
}  // namespace
// The default description is the host's: it counts the calls.
Bool NodeData::GetDDescription(GeListNode*, Description*, LONG&) {
  // Read back through DefaultDescriptionCalls.
  ++g_default_descriptions;
  return false;
}
LONG hostdesc::DefaultDescriptionCalls() { return g_default_descriptions; }

// Only tests that the file exists, not that it decodes.
Bool BaseBitmap::IsLoaded() const { return file_.FileExists(); }

// ---------------------------------------------------------------- registry

namespace {
void EnsureNativeTypes();
struct Native {
  LONG plugin_type;
  String name;
  hostregistry::NativeFactory factory;
};
// Owns each BasePlugin; RemoveModule deletes them.
std::vector<BasePlugin*>& Plugins() {
  static std::vector<BasePlugin*> list;
  return list;
}
// The same registrations by ID: the frame asks for the registration of
// every object and tag it lists, every frame.
std::unordered_map<LONG, BasePlugin*>& PluginsById() {
  // Mirrors Plugins(): Register and RemoveModule update both, so neither may change alone.
  static std::unordered_map<LONG, BasePlugin*> map;
  return map;
}
std::map<LONG, Native>& Natives() {
  static std::map<LONG, Native> map;
  return map;
}
ULONG& RegistryGeneration() {
  // Starts at 1; a caller can compare Generation() with a value it saved to see that the registry
  // changed.
  static ULONG generation = 1;
  return generation;
}

// Stamped on each registration; the loader sets it around a module's start and clears it
// afterwards.
String& CurrentModule() {
  static String name;
  return name;
}

Bool Register(LONG id, LONG type, const String& name, LONG info, DataAllocator* alloc, const String& description,
              BaseBitmap* icon, LONG disklevel, const String& help, CommandData* command) {
  // Refuses zero or negative IDs, native IDs and repeats: an object and then a tag both registered
  // as 1000 leave the second call false.
  if (id <= 0 || hostregistry::IsNative(id)) return false;
  if (PluginsById().count(id)) return false;  // IDs are unique across all plug-in kinds
  // Create calls alloc for objects and tags, so they cannot register without one.
  if ((type == PLUGINTYPE_OBJECT || type == PLUGINTYPE_TAG) && !alloc) return false;
  if (type == PLUGINTYPE_COMMAND && !command) return false;
  auto* p = new BasePlugin;
  p->id = id;
  p->type = type;
  p->name = name;
  p->info = info;
  p->alloc = alloc;
  p->description = description;
  // Only the icon's file name is kept, not the bitmap.
  if (icon) p->icon = icon->GetFile();
  p->disklevel = disklevel;
  p->help = help;
  p->command = command;
  p->module = CurrentModule();
  Plugins().push_back(p);
  PluginsById()[id] = p;
  ++RegistryGeneration();
  return true;
}
}  // namespace

Bool RegisterObjectPlugin(LONG id, const String& name, LONG info, DataAllocator* alloc, const String& description,
                          BaseBitmap* icon, LONG disklevel) {
  return Register(id, PLUGINTYPE_OBJECT, name, info, alloc, description, icon, disklevel, String(), nullptr);
}
Bool RegisterTagPlugin(LONG id, const String& name, LONG info, DataAllocator* alloc, const String& description,
                       BaseBitmap* icon, LONG disklevel) {
  return Register(id, PLUGINTYPE_TAG, name, info, alloc, description, icon, disklevel, String(), nullptr);
}
Bool RegisterCommandPlugin(LONG id, const String& name, LONG info, BaseBitmap* icon, const String& help,
                           CommandData* dat) {
  // A command gets no allocator, no description and disk level 0.
  return Register(id, PLUGINTYPE_COMMAND, name, info, nullptr, String(), icon, 0, help, dat);
}

BasePlugin* FindPlugin(LONG id, LONG type) {
  const auto& map = PluginsById();
  const auto it = map.find(id);
  if (it == map.end()) return nullptr;
  // A found ID of another kind still gives null, unless PLUGINTYPE_ANY is asked for.
  return type == PLUGINTYPE_ANY || it->second->type == type ? it->second : nullptr;
}

namespace hostregistry {
const std::vector<BasePlugin*>& All() { return Plugins(); }
void SetCurrentModule(const String& name) { CurrentModule() = name; }
ULONG Generation() { return RegistryGeneration(); }
void RemoveModule(const String& name) {
  // Bumped even when no entry belongs to the module.
  ++RegistryGeneration();
  auto& list = Plugins();
  for (auto it = list.begin(); it != list.end();) {
    if ((*it)->module == name) {
      PluginsById().erase((*it)->id);
      // The registry owns the command object as well as the registration.
      delete (*it)->command;
      delete *it;
      it = list.erase(it);
    } else {
      ++it;
    }
  }
}
void RegisterNative(LONG id, LONG plugin_type, const String& name, NativeFactory factory) {
  // Overwrites an existing entry of the same ID.
  Natives()[id] = Native{plugin_type, name, factory};
}
Bool IsNative(LONG id) { return Natives().count(id) != 0; }
std::vector<LONG> NativeIds(LONG plugin_type) {
  // Makes sure the built-in types are in the table before it is listed.
  EnsureNativeTypes();
  std::vector<LONG> ids;
  // std::map, so the IDs come out in ascending order.
  for (const auto& [id, native] : Natives())
    if (native.plugin_type == plugin_type) ids.push_back(id);
  return ids;
}
String TypeName(LONG id) {
  auto it = Natives().find(id);
  // A native name takes precedence; an unknown ID gives an empty string.
  if (it != Natives().end()) return it->second.name;
  const BasePlugin* p = FindPlugin(id, PLUGINTYPE_ANY);
  return p ? p->name : String();
}
std::string WithoutSortPrefix(std::string name) {
  // "#$05 Cube" becomes "Cube"; a prefix with no blank after it leaves an empty name; "#$" alone
  // stays as it is.
  if (name.size() > 2 && name[0] == '#' && name[1] == '$') {
    const size_t blank = name.find(' ');
    name = blank == std::string::npos ? std::string() : name.substr(blank + 1);
  }
  return name;
}
}  // namespace hostregistry

// ---------------------------------------------------------------- node factory

namespace {
// The host's own object and tag types that have no class of their own.
struct NativeTypes {
  NativeTypes() {
    // Runs first, and the IsNative tests below keep whatever it registered, factories included,
    // rather than replacing it with a plain entry.
    hostgeo::RegisterTypes();
    using namespace hostregistry;
    const std::pair<LONG, const char*> objects[] = {
        {Onull, "Null"},     {Opolygon, "Polygon"},   {Ospline, "Spline"},     {Ocube, "Cube"},
        {Ocylinder, "Cylinder"}, {Osweep, "Sweep"},   {Ohelix, "Helix"},       {Offd, "FFD"},
        {Olandscape, "Landscape"}, {Orelief, "Relief"}, {Oinstance, "Instance"},
    };
    for (auto& [id, name] : objects)
      if (!IsNative(id)) RegisterNative(id, PLUGINTYPE_OBJECT, name, nullptr);
    const std::pair<LONG, const char*> tags[] = {
        {Tpoint, "Point"}, {Tpolygon, "Polygon"}, {Ttangent, "Tangent"}, {Tsegment, "Segment"},
        {Tvertexmap, "Vertex Map"},
    };
    for (auto& [id, name] : tags)
      if (!IsNative(id)) RegisterNative(id, PLUGINTYPE_TAG, name, nullptr);
  }
};
// A function-local static, so the constructor runs once, on first use.
void EnsureNativeTypes() { static NativeTypes once; }
}  // namespace

BaseList2D* HostNodeFactory::Create(LONG type, bool tag) {
  EnsureNativeTypes();
  auto nit = Natives().find(type);
  if (nit != Natives().end()) {
    const Native& n = nit->second;
    // The wrong kind gives null: Create(Tpoint, false) returns nothing.
    if ((n.plugin_type == PLUGINTYPE_TAG) != tag) return nullptr;
    if (n.factory) return n.factory(type);
    if (tag) return NewPlainTag(type);
    return NewPlainObject(type);
  }
  BasePlugin* p = FindPlugin(type, tag ? PLUGINTYPE_TAG : PLUGINTYPE_OBJECT);
  if (!p || !p->alloc) return nullptr;
  // A plug-in node is a plain node of its ID carrying the plug-in's data.
  BaseList2D* node = tag ? static_cast<BaseList2D*>(NewPlainTag(type)) : NewPlainObject(type);
  node->data_ = p->alloc();
  // On a failed allocation or Init, Destroy frees the node; with data_ null, it skips Free.
  if (!node->data_ || !node->data_->Init(node)) {
    Destroy(node);
    return nullptr;
  }
  return node;
}

void HostNodeFactory::Destroy(GeListNode* node) {
  if (!node) return;
  // Each recursive Destroy takes its child out of the list, so children_.first advances until the
  // list is empty.
  node->Remove();
  while (node->children_.first) Destroy(node->children_.first);
  if (auto* op = HostNodeFactory::AsObject(node))
    while (op->tags_.first) Destroy(op->tags_.first);
  // Free runs after the children and tags are gone but before the node itself is deleted.
  if (node->data_) {
    node->data_->Free(node);
    delete node->data_;
    node->data_ = nullptr;
  }
  // Keeps the count of live FFD objects in step; only nodes that really are FfdObject count.
  if (node->GetType() == Offd && dynamic_cast<FfdObject*>(node)) --geo::LiveFfds();
  delete node;
}

// ---------------------------------------------------------------- string resources

static String DecodeEscapes(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 5 < text.size() + 0 && text.compare(i, 2, "\\u") == 0 && i + 6 <= text.size()) {
      unsigned code = 0;
      bool ok = true;
      for (size_t k = i + 2; k < i + 6; ++k) {
        char c = text[k];
        unsigned d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                   : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 99;
        // Any non-hex digit leaves the backslash to be copied as is, and the loop goes on with the
        // next character.
        if (d > 15) { ok = false; break; }
        code = code * 16 + d;
      }
      if (ok) {
        // Written as UTF-8.
        if (code < 0x80) {
          out += static_cast<char>(code);
        } else if (code < 0x800) {
          out += static_cast<char>(0xC0 | (code >> 6));
          out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          out += static_cast<char>(0xE0 | (code >> 12));
          out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (code & 0x3F));
        }
        // Together with the loop's ++i, this skips all six characters of the escape.
        i += 5;
        continue;
      }
    }
    out += text[i];
  }
  return String(out);
}

Bool GeResource::ParseFile(const Filename& file, std::vector<std::pair<LONG, String>>& out) {
  // A regular file only: a named pipe or a device would be waited on or
  // read without end.
  std::string text, why;
  // An unreadable file gives false, which the loader tells apart from a table that is read but
  // empty.
  if (!hostfile::ReadRegular(file.GetString(), &text, &why)) return false;
  hostoutput::NoteInput(file.GetString(), "a string table");
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    // Blank lines and lines starting with # are skipped.
    if (start == std::string::npos || line[start] == '#') continue;
    size_t ids = line.find("IDS_");
    size_t q1 = line.find('"');
    // The text runs from the first quote to the last, so quotes inside it are kept; a line with
    // only one quote is skipped.
    size_t q2 = line.rfind('"');
    if (ids == std::string::npos || q1 == std::string::npos || q2 == q1) continue;
    // The number follows the identifier.
    size_t p = line.find_first_of(" \t", ids);
    // The identifier must end before the opening quote; the text between is the number, and a line
    // whose number does not parse is skipped.
    if (p == std::string::npos || p > q1) continue;
    String num(line.substr(p, q1 - p));
    Bool ok = false;
    LONG id = num.ToLong(&ok);
    if (!ok) continue;
    // Repeated IDs are all kept, in file order; LoadString returns the first.
    out.emplace_back(id, DecodeEscapes(line.substr(q1 + 1, q2 - q1 - 1)));
  }
  return true;
}

Bool GeResource::Init(const Filename& plugin_folder) { return Init(plugin_folder, HostGetLanguageFolder()); }

Bool GeResource::Init(const Filename& plugin_folder, const String& language_folder) {
  // Cleared first, so a failed Init leaves an empty table that is marked as not initialised.
  table_.clear();
  initialised_ = false;
  Filename res = plugin_folder + Filename("res");
  Filename file = res + Filename(language_folder) + Filename("c4d_strings.str");
  // Falls back to the English table when the language has none.
  if (!file.FileExists()) file = res + Filename("strings_us") + Filename("c4d_strings.str");
  if (!ParseFile(file, table_)) return false;
  initialised_ = true;
  return true;
}

String GeResource::LoadString(LONG id) const {
  // A linear scan; a missing ID returns the same empty string as an empty entry.
  for (const auto& [k, v] : table_)
    if (k == id) return v;
  return String();
}

static String& LanguageFolder() {
  // The language until HostSetLanguageFolder changes it.
  static String folder("strings_us");
  return folder;
}
String HostGetLanguageFolder() { return LanguageFolder(); }
void HostSetLanguageFolder(const String& folder) { LanguageFolder() = folder; }
