// Loading plug-in modules from a plug-in folder (the host side of c4d_main).
#pragma once

#include <functional>
#include <vector>

#include "host_tables.h"

struct LoadedModule {
  String name;        // the module's folder name
  Filename folder;    // its plug-in folder
  Filename file;      // the shared library
  void* handle = nullptr;
  C4DMainFn* main = nullptr;
};

class PluginHost {
 public:
  static PluginHost& Get();

  // Version number handed to the modules at action 1 (13000 by default).
  void SetHostVersion(LONG v) { version_ = v; }
  LONG GetHostVersion() const { return version_; }
  // Lets a test change the table handed over at action 1 (a null entry, a
  // missing path); an empty function hands over the host's own.
  void SetTableEditor(std::function<void(HostTable&)> editor) { table_editor_ = std::move(editor); }

  // Loads every module under root: each sub-folder <name> holding <name>.so.
  // Returns how many started; refusals, errors and notes go to errors.
  LONG LoadFolder(const Filename& root, std::vector<String>* errors);
  // Loads one module (the .so inside a plug-in folder). On refusal the module
  // is unloaded again and every registration it made is withdrawn. Files the
  // host reads for it (library, string table, descriptions) are regular
  // files only, never a pipe or a device waited on. notes takes what a
  // loaded module lacks: a description it names that cannot be read.
  Bool LoadModule(const Filename& folder, String* error, std::vector<String>* notes = nullptr);
  // Action 3 and dlclose for every module, last loaded first. Free every
  // document holding plug-in nodes before this.
  void UnloadAll();

  const std::vector<LoadedModule>& Modules() const { return modules_; }

 private:
  LONG version_ = 13000;
  std::function<void(HostTable&)> table_editor_;
  std::vector<LoadedModule> modules_;
};

namespace hostregistry {
// All registrations in order.
const std::vector<BasePlugin*>& All();
// The module that registrations are attributed to while it starts.
void SetCurrentModule(const String& name);
// Withdraws every registration of that module (and frees its commands).
void RemoveModule(const String& name);
// Counts the registrations made and withdrawn: what a document keeps of
// its nodes' plug-ins holds while it stays.
ULONG Generation();
// Host-native types: object and tag types the host itself provides.
using NativeFactory = BaseList2D* (*)(LONG type);
void RegisterNative(LONG id, LONG plugin_type, const String& name, NativeFactory factory);
Bool IsNative(LONG id);
// The IDs of the host's own types of that kind (PLUGINTYPE_OBJECT or _TAG).
std::vector<LONG> NativeIds(LONG plugin_type);
String TypeName(LONG id);
// A registration's name as menus and messages show it: without the menu's
// sort prefix ("#$1 ").
std::string WithoutSortPrefix(std::string name);
}  // namespace hostregistry
