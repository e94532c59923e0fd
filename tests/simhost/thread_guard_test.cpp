// The plug-ins run on the host's thread alone: played, baked and rendered
// under a guard that ends the program at its first call that would start a
// thread or a process, the examples and a script run through. The guard is
// the kernel's (a seccomp filter), so no spelling of the call escapes it:
// its own check is a module that starts a thread through a call looked up
// by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "simhost_process.h"

namespace {

namespace fs = std::filesystem;
using simhostproc::Quote;
using simhostproc::Read;
using simhostproc::Result;

// simhost under the guard, in dir; 77 when the system takes no guard. The
// leak check at the end starts a thread of its own: off here, the other
// suites keep it.
Result Guarded(const fs::path& dir, const std::string& args, const std::string& plugins = CARSIM_PLUGIN_ROOT) {
  const std::string out = (dir / ".stdout").string(), err = (dir / ".stderr").string();
  const std::string cmd = "cd " + Quote(dir.string()) + " && ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" exec " +
                          Quote(THREAD_GUARD) + " " + Quote(SIMHOST_PROGRAM) + " --plugins " + Quote(plugins) + " " +
                          args + " >" + Quote(out) + " 2>" + Quote(err);
  Result r;
  const int status = std::system(("sh -c " + Quote(cmd)).c_str());
  r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = Read(out);
  r.err = Read(err);
  return r;
}

bool Unguarded(const fs::path& dir) {
  // An emulator (qemu-user) runs threads of its own and takes no filter.
  if (!std::string(SIMHOST_EMULATOR).empty()) return true;
  return Guarded(dir, "--help").rc == 77;
}

constexpr int kKilledByTheGuard = 128 + 31;  // SIGSYS

TEST(ThreadGuard, AModuleThatStartsAThreadIsStopped) {
  const fs::path dir = simhostproc::FreshFolder("thread_guard", "spawner");
  if (Unguarded(dir)) GTEST_SKIP() << "no guard on this system";
  // Unguarded the module starts and is listed: the thread was made.
  Result r = simhostproc::Simhost(dir, "plugins", CARSIM_SPAWN_ROOT);
  ASSERT_EQ(r.rc, 0) << r.err;
  ASSERT_NE(r.out.find("module spawner "), std::string::npos) << r.out;
  r = Guarded(dir, "plugins", CARSIM_SPAWN_ROOT);
  EXPECT_EQ(r.rc, kKilledByTheGuard) << r.out << r.err;
  // The plug-ins we ship, guarded the same, list themselves.
  r = Guarded(dir, "plugins");
  EXPECT_EQ(r.rc, 0) << r.err;
}

TEST(ThreadGuard, TheExamplesPlayBakeAndRenderOnOneThread) {
  const fs::path dir = simhostproc::FreshFolder("thread_guard", "examples",
                                                {"drive.json", "crash.json", "ground.json", "markers.json", "route.json",
                                                 "tracks.json"});
  if (Unguarded(dir)) GTEST_SKIP() << "no guard on this system";
  // Short runs: a thread a plug-in starts, it starts at once.
  for (const char* scene : {"drive.json", "crash.json", "ground.json", "markers.json", "route.json", "tracks.json"}) {
    SCOPED_TRACE(scene);
    const std::string s = scene;
    std::vector<std::string> commands = {"play " + s + " --to 20", "bake " + s + " --from 1 --to 20 --out baked.json"};
    if (s == "drive.json" || s == "tracks.json") commands.push_back("render " + s + " --frame 10 --out picture.png");
    for (const std::string& command : commands) {
      SCOPED_TRACE(command);
      const Result r = Guarded(dir, command);
      if (r.err.find("has no PNG output") != std::string::npos) continue;
      EXPECT_EQ(r.rc, 0) << r.err;
    }
  }
  // A script: an obstacle made and hit.
  for (const char* script : {"obstacle.txt"}) {
    SCOPED_TRACE(script);
    fs::copy_file(fs::path(CARSIM_SOURCE_DIR) / "examples" / script, dir / script, fs::copy_options::overwrite_existing);
    const Result r = Guarded(dir, std::string("run ") + script);
    EXPECT_EQ(r.rc, 0) << r.err;
  }
}

}  // namespace
