#include <algorithm>
#include <filesystem>

#include "host_description.h"
#include "host_file.h"
#include "host_loader.h"
#include "host_output.h"
#include "host_services.h"
#include "library.h"

PluginHost& PluginHost::Get() {
  static PluginHost host;
  return host;
}

static LONG CallMain(C4DMainFn* fn, LONG action, void* p1 = nullptr, void* p2 = nullptr) {
  return fn(action, p1, p2, nullptr);
}

namespace {
// The string table a module reads: the interface language's, else English.
Filename StringTable(const Filename& folder) {
  const Filename res = folder + Filename("res");
  Filename file = res + Filename(HostGetLanguageFolder()) + Filename("c4d_strings.str");
  if (!file.FileExists()) file = res + Filename("strings_us") + Filename("c4d_strings.str");
  return file;
}

const char* KindName(LONG type) {
  switch (type) {
    case PLUGINTYPE_OBJECT: return "object";
    case PLUGINTYPE_TAG: return "tag";
    case PLUGINTYPE_COMMAND: return "command";
    default: return "plug-in";
  }
}

// What a started module would otherwise only show later and elsewhere: an
// empty string table leaves its plug-ins unnamed and so unregistered, and a
// broken description resource leaves its parameters without types. Empty
// when all is well. A description a registration names that cannot be read
// (missing, a pipe, a device) is no fault of the module's start, which goes
// on without it, but its parameters go unchecked: notes says so.
String CheckResources(const String& module, const Filename& folder, const Filename& strings,
                      std::vector<String>* notes) {
  std::vector<std::pair<LONG, String>> table;
  if (GeResource::ParseFile(strings, table) && table.empty())
    return "its string table " + strings.GetString() + " holds no strings";
  for (const BasePlugin* p : hostregistry::All()) {
    if (p->module != module || p->description.empty()) continue;
    const Filename file = folder + Filename("res") + Filename("description") + Filename(p->description + ".json");
    std::string text, unreadable;
    if (!hostfile::ReadRegular(file.GetString(), &text, &unreadable)) {
      if (notes)
        notes->push_back("module " + module + ": " + KindName(p->type) + " " + LongToString(p->id) +
                         " names the description resource " + file.GetString() + ", which cannot be read (" +
                         String(unreadable) + "): its parameters are described by the plug-in alone");
      continue;
    }
    hostoutput::NoteInput(file.GetString(), "a description resource " + std::string(module) + " reads");
    // What it parses is kept for the plug-in's objects.
    String error;
    if (!hostdesc::CheckResourceFile(file, &error)) return "description resource " + file.GetString() + ": " + error;
  }
  return String();
}
}  // namespace

Bool PluginHost::LoadModule(const Filename& folder, String* error, std::vector<String>* notes) {
  String name = folder.GetFile().GetString();
  Filename file = folder + Filename(name + hostlib::kModuleSuffix);
  auto fail = [&](const String& why) {
    if (error) *error = "module " + name + ": " + why;
    return false;
  };
  for (const auto& m : modules_)
    if (m.name == name) return fail("already loaded");
  if (!file.FileExists()) return fail("no library " + file.GetString());
  // A named pipe or a device is never opened: the open would wait.
  if (const std::string why = hostfile::NotRegular(file.GetString()); !why.empty())
    return fail("its library " + file.GetString() + " cannot be loaded: " + String(why));
  // Read by the run: no output replaces a module's library.
  hostoutput::NoteInput(file.GetString(), "the library of module " + std::string(name));
  if (std::string damage; !hostlib::CheckFile(file.GetString(), &damage)) return fail(String(damage));
  std::string open_error;
  void* handle = hostlib::Open(file.GetString(), &open_error);
  if (!handle) return fail("cannot be opened: " + String(open_error));
  auto* fn = reinterpret_cast<C4DMainFn*>(hostlib::Symbol(handle, "c4d_main"));
  if (!fn) {
    hostlib::Close(handle);
    return fail("exports no c4d_main");
  }
  hostregistry::SetCurrentModule(name);
  std::string path = std::filesystem::absolute(folder.GetString().c_str()).lexically_normal().string();
  HostTable table = HostTables(version_, path.c_str());
  if (table_editor_) table_editor_(table);
  String why;
  const Filename strings = StringTable(folder);
  if (!CallMain(fn, PLUGINACTION_HANDOVER, &table)) {
    why = "refused the host (version " + LongToString(version_) + ")";
  } else if (!CallMain(fn, PLUGINACTION_MESSAGE, reinterpret_cast<void*>(static_cast<std::intptr_t>(PLUGINMSG_RESOURCES)))) {
    why = "its string resources cannot be read (" + strings.GetString() + ")";
    if (const std::string not_regular = hostfile::NotRegular(strings.GetString()); !not_regular.empty())
      why = "its string table " + strings.GetString() + " cannot be read: " + String(not_regular);
  } else if (!CallMain(fn, PLUGINACTION_START)) {
    why = "failed to start";
  } else {
    why = CheckResources(name, folder, strings, notes);
  }
  if (!why.empty()) {
    // Nothing of a refused module may stay behind: its allocators would
    // point into unloaded code.
    hostregistry::RemoveModule(name);
    hostregistry::SetCurrentModule(String());
    hostlib::Close(handle);
    return fail(why);
  }
  CallMain(fn, PLUGINACTION_VERSION);
  hostregistry::SetCurrentModule(String());
  modules_.push_back(LoadedModule{name, folder, file, handle, fn});
  return true;
}

LONG PluginHost::LoadFolder(const Filename& root, std::vector<String>* errors) {
  // Every fault of the file system is a line naming the folder; the other
  // modules load regardless. Nothing here throws.
  const auto note = [&](const String& line) {
    if (errors) errors->push_back(line);
  };
  namespace fs = std::filesystem;
  std::vector<fs::path> folders;
  std::error_code ec;
  fs::directory_iterator it(root.GetString().c_str(), ec);
  if (ec) note("plug-in folder " + root.GetString() + " cannot be read: " + String(ec.message()));
  for (const fs::directory_iterator end; !ec && it != end;) {
    const fs::path path = it->path();
    std::error_code dir_ec;
    const bool dir = it->is_directory(dir_ec);
    if (dir_ec)
      note("plug-in folder " + String(path.string()) + " cannot be searched: " + String(dir_ec.message()) +
           "; left out");
    else if (dir)
      folders.push_back(path);
    it.increment(ec);
    if (ec) note("plug-in folder " + root.GetString() + " cannot be read to its end: " + String(ec.message()));
  }
  // A stable order: the same registry on every run.
  std::sort(folders.begin(), folders.end());
  LONG loaded = 0;
  for (const auto& f : folders) {
    const fs::path library = f / (f.filename().string() + hostlib::kModuleSuffix);
    std::error_code lib_ec;
    const bool found = fs::exists(library, lib_ec);
    if (lib_ec) {
      note("plug-in folder " + String(f.string()) + " cannot be searched for " + String(library.filename().string()) +
           ": " + String(lib_ec.message()) + "; left out");
      continue;
    }
    if (!found) {
      note("plug-in folder " + String(f.string()) + " holds no library " + String(library.filename().string()) +
           "; left out");
      continue;
    }
    String err;
    if (LoadModule(Filename(String(f.string())), &err, errors))
      ++loaded;
    else
      note(err);
  }
  return loaded;
}

void PluginHost::UnloadAll() {
  while (!modules_.empty()) {
    LoadedModule m = modules_.back();
    modules_.pop_back();
    CallMain(m.main, PLUGINACTION_END);
    hostregistry::RemoveModule(m.name);
    hostlib::Close(m.handle);
  }
}
