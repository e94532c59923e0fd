// A test module. It records the order in which the host calls it; the
// refusing build registers one plug-in and then fails its start; the roomy
// one holds a large zero-filled array.
#include <cstddef>

#ifdef PROBE_SPAWNS
#include <dlfcn.h>
#include <pthread.h>
#endif

#include "host_plugin.h"

namespace {
bool g_resources_ready = false;

#ifdef PROBE_ROOMY
// 64 MiB of zeros: a section the loader maps, and the file does not hold.
char g_room[64 << 20];
int Room() {
  int sum = 0;
  for (size_t i = 0; i < sizeof g_room; i += 4096) sum += g_room[i];
  return sum;
}
#endif

#ifdef PROBE_SPAWNS
// A thread started through a creation call found by name, as no source
// check sees it: a guard on the running program must.
void* Nothing(void*) { return nullptr; }
bool Spawn() {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  using Join = int (*)(pthread_t, void**);
  const auto create = reinterpret_cast<Create>(dlsym(RTLD_DEFAULT, "pthread_create"));
  const auto join = reinterpret_cast<Join>(dlsym(RTLD_DEFAULT, "pthread_join"));
  pthread_t thread;
  if (!create || !join || create(&thread, nullptr, Nothing, nullptr) != 0) return false;
  return join(thread, nullptr) == 0;
}
#endif

class ProbeTag : public TagData {
 public:
  static NodeData* Alloc() { return new ProbeTag; }
};
}  // namespace

Bool PluginStart() {
  // The host must have sent the resource message before the start.
  if (!g_resources_ready) return false;
#if defined(PROBE_SPAWNS)
  return Spawn() && RegisterTagPlugin(990004, GeLoadString(10000), TAG_VISIBLE, ProbeTag::Alloc, String("Tprobe"),
                                      nullptr, 0);
#elif defined(PROBE_ROOMY)
  return RegisterTagPlugin(990003, GeLoadString(10000), TAG_VISIBLE, ProbeTag::Alloc, String("Tprobe"), nullptr,
                           0) &&
         Room() == 0;
#elif defined(PROBE_REFUSES)
  RegisterTagPlugin(990002, GeLoadString(10000), TAG_VISIBLE, ProbeTag::Alloc, String("Tprobe"), nullptr, 0);
  return false;
#else
  return RegisterTagPlugin(990001, GeLoadString(10000), TAG_VISIBLE | TAG_EXPRESSION, ProbeTag::Alloc,
                           String("Tprobe"), nullptr, 0);
#endif
}

// A message whose answer needs a host function: whether the host writes 42
// as "42".
constexpr LONG kProbeAskHost = 990100;

Bool PluginMessage(LONG id, void*) {
  if (id == kProbeAskHost) return String::LongToString(42) == "42";
  if (id == PLUGINMSG_RESOURCES) {
    g_resources_ready = GetPluginResource().Init(GeGetPluginPath());
    return g_resources_ready;
  }
  return false;
}

void PluginEnd() {}
