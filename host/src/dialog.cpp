/*
 * Host-side dialogs that build their gadgets, record every open request, and keep a global list of
 * what each successful open showed. Open and RestoreLayout each log a request, rebuild the layout
 * through CreateLayout, and pass the outcome to Shown. Shown copies the URL of every HTML viewer
 * gadget into that list. A separate set of counters tallies EventAdd, GeSyncMessage and recorded
 * ShowMouse calls until hostevents::Reset.
 */
#include <functional>
#include <map>

#include "host_file.h"
#include "host_plugin.h"

// ---------------------------------------------------------------- dialogs

GeDialog::~GeDialog() { ClearGadgets(); }

// The dialog owns its gadgets. Build and the destructor free them here, so pointers returned by
// AddCustomGui become invalid at the next build.
void GeDialog::ClearGadgets() {
  for (DialogGadget* g : gadgets_) delete g;
  gadgets_.clear();
}

Bool GeDialog::Build() {
  ClearGadgets();
  open_ = CreateLayout();
  return open_;
}

namespace {
// Created on first use and returned by OpenedDialogs. It gains one record per successful open and
// is not cleared anywhere here.
std::vector<hostdialog::OpenedDialog>& Opened() {
  static std::vector<hostdialog::OpenedDialog> list;
  return list;
}
// What a user would see of a dialog that opened: the pages of its viewers.
Bool Shown(Bool built, LONG pluginid, const std::vector<DialogGadget*>& gadgets) {
  // A failed build records nothing and reports false.
  if (!built) return false;
  hostdialog::OpenedDialog record{pluginid, {}};
  for (const DialogGadget* g : gadgets)
    if (const auto* viewer = dynamic_cast<const HtmlViewerCustomGui*>(g)) record.pages.push_back(viewer->GetUrl());
  Opened().push_back(record);
  return true;
}
}  // namespace

const std::vector<hostdialog::OpenedDialog>& hostdialog::OpenedDialogs() { return Opened(); }

Bool GeDialog::Open(LONG dlgtype, LONG pluginid, LONG xpos, LONG ypos, LONG defaultw, LONG defaulth, LONG subid) {
  opens_.push_back({dlgtype, pluginid, xpos, ypos, defaultw, defaulth, subid, false});
  return Shown(Build(), pluginid, gadgets_);
}

Bool GeDialog::RestoreLayout(LONG pluginid, LONG subid, void*) {
  // Logged as an async type with position -1,-1, zero size and the last flag true, which tells a
  // restore apart from Open.
  opens_.push_back({DLG_TYPE_ASYNC, pluginid, -1, -1, 0, 0, subid, true});
  return Shown(Build(), pluginid, gadgets_);
}

Bool GeDialog::Close() {
  open_ = false;
  return true;
}

namespace {
Bool g_html_viewer = true;
}  // namespace

void hostdialog::SetHtmlViewerAvailable(Bool available) { g_html_viewer = available; }

DialogGadget* GeDialog::AddCustomGui(LONG id, LONG pluginid, const String& name, LONG flags, LONG minw, LONG minh,
                                  const BaseContainer&) {
  // While SetHtmlViewerAvailable(false) is in effect, asking for a viewer returns nullptr and adds
  // no gadget.
  if (pluginid == CUSTOMGUI_HTMLVIEWER && !g_html_viewer) return nullptr;
  DialogGadget* g = pluginid == CUSTOMGUI_HTMLVIEWER ? new HtmlViewerCustomGui : new DialogGadget;
  g->id = id;
  g->gui = pluginid;
  g->name = name;
  g->flags = flags;
  g->minw = minw;
  g->minh = minh;
  gadgets_.push_back(g);
  return g;
}

// ---------------------------------------------------------------- counted services

namespace {
LONG g_events = 0, g_last_event = 0, g_mouse = 0, g_last_mouse = -1;
std::map<LONG, LONG>& SyncCounts() {
  static std::map<LONG, LONG> counts;
  return counts;
}
}  // namespace

void EventAdd(LONG flags) {
  ++g_events;
  g_last_event = flags;
}

namespace {
std::function<void(LONG)>& SyncWatcher() {
  static std::function<void(LONG)> watcher;
  return watcher;
}
}  // namespace

Bool GeSyncMessage(LONG message, LONG) {
  // The count rises before the watcher runs, so a watcher calling SyncMessageCount sees this
  // message included.
  ++SyncCounts()[message];
  if (SyncWatcher()) SyncWatcher()(message);
  return true;
}

namespace hostevents {
void WatchSyncMessages(std::function<void(LONG)> watcher) { SyncWatcher() = std::move(watcher); }
LONG EventAddCount() { return g_events; }
LONG LastEventFlags() { return g_last_event; }
LONG SyncMessageCount(LONG message) {
  // Uses find so that a message never sent reads as 0 without adding a map entry.
  auto it = SyncCounts().find(message);
  return it == SyncCounts().end() ? 0 : it->second;
}
LONG ShowMouseCount() { return g_mouse; }
LONG LastMouseMode() { return g_last_mouse; }
void RecordShowMouse(LONG mode) {
  ++g_mouse;
  g_last_mouse = mode;
}
void Reset() {
  g_events = g_last_event = g_mouse = 0;
  // -1 means no ShowMouse was recorded since the reset. The sync watcher is left in place.
  g_last_mouse = -1;
  SyncCounts().clear();
}
}  // namespace hostevents
