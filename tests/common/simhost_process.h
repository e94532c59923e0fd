// Running the simhost program from a test, as a user runs it from a shell:
// in a folder of its own, with its output and errors kept for the checks.
// The test target defines SIMHOST_PROGRAM, SIMHOST_EMULATOR (empty unless a
// cross build runs through an emulator) and CARSIM_PLUGIN_ROOT.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

namespace simhostproc {

namespace fs = std::filesystem;

struct Result {
  int rc = -1;
  std::string out, err;
};

inline std::string Read(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A fresh folder for one case of a suite, under the process's temporary
// folder, holding copies of the named example scenes.
inline fs::path FreshFolder(const std::string& suite, const std::string& name,
                            std::initializer_list<const char*> examples = {}) {
  const fs::path dir = fs::temp_directory_path() / suite / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* scene : examples) fs::copy_file(fs::path(CARSIM_SOURCE_DIR) / "examples" / scene, dir / scene);
  return dir;
}

// One shell word, whatever the text holds.
inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs simhost in dir with the given arguments (already quoted where need
// be); setup is shell text run first (limits, signals). A death by a signal
// reads as 128 + the signal, as a shell reports it.
inline Result Simhost(const fs::path& dir, const std::string& args, const std::string& plugins = CARSIM_PLUGIN_ROOT,
                      const std::string& setup = "") {
  const std::string out = (dir / ".stdout").string(), err = (dir / ".stderr").string();
  const std::string cmd = "cd " + Quote(dir.string()) + " && " + setup + " exec " + std::string(SIMHOST_EMULATOR) +
                          " " + Quote(SIMHOST_PROGRAM) + " --plugins " + Quote(plugins) + " " + args + " >" +
                          Quote(out) + " 2>" + Quote(err);
  Result r;
  const int status = std::system(("sh -c " + Quote(cmd)).c_str());
  r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = Read(out);
  r.err = Read(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

}  // namespace simhostproc
