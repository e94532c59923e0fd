#include <algorithm>
#include <filesystem>

#include "host_description.h"
#include "host_loader.h"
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

// What a started module would otherwise only show later and elsewhere: an
// empty string table leaves its plug-ins unnamed and so unregistered, and a
// broken description resource leaves its parameters without types. Empty
// when all is well.
String CheckResources(const String& module, const Filename& folder, const Filename& strings) {
  std::vector<std::pair<LONG, String>> table;
  if (GeResource::ParseFile(strings, table) && table.empty())
    return "its string table " + strings.GetString() + " holds no strings";
  for (const BasePlugin* p : hostregistry::All()) {
    if (p->module != module || p->description.empty()) continue;
    const Filename file = folder + Filename("res") + Filename("description") + Filename(p->description + ".json");
    // What it parses is kept for the plug-in's objects (none: the plug-in
    // describes itself).
    String error;
    if (!hostdesc::CheckResourceFile(file, &error)) return "description resource " + file.GetString() + ": " + error;
  }
  return String();
}
}  // namespace

Bool PluginHost::LoadModule(const Filename& folder, String* error) {
  String name = folder.GetFile().GetString();
  Filename file = folder + Filename(name + hostlib::kModuleSuffix);
  auto fail = [&](const String& why) {
    if (error) *error = "module " + name + ": " + why;
    return false;
  };
  for (const auto& m : modules_)
    if (m.name == name) return fail("already loaded");
  if (!file.FileExists()) return fail("no library " + file.GetString());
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
  } else if (!CallMain(fn, PLUGINACTION_START)) {
    why = "failed to start";
  } else {
    why = CheckResources(name, folder, strings);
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
  std::error_code ec;
  std::vector<std::filesystem::path> folders;
  for (const auto& e : std::filesystem::directory_iterator(root.GetString().c_str(), ec))
    if (e.is_directory()) folders.push_back(e.path());
  if (ec && errors) errors->push_back("plug-in folder " + root.GetString() + " cannot be read: " + String(ec.message()));
  // A stable order: the same registry on every run.
  std::sort(folders.begin(), folders.end());
  LONG loaded = 0;
  for (const auto& f : folders) {
    if (!std::filesystem::exists(f / (f.filename().string() + hostlib::kModuleSuffix))) continue;
    String err;
    if (LoadModule(Filename(String(f.string())), &err))
      ++loaded;
    else if (errors)
      errors->push_back(err);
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
