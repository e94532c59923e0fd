#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "host_output.h"
#include "host_services.h"

namespace hostoutput {
namespace {
std::string Reason(int err) { return std::strerror(err); }

// Temporaries not yet renamed into place. A signal handler removes them, so
// the table is fixed and plain: a slot's path is written before the slot is
// marked used, and unmarked before it is written again.
struct Slot {
  std::atomic<bool> used{false};
  char path[4096];
};
Slot g_slots[64];

void Remember(const std::string& tmp) {
  if (tmp.size() >= sizeof g_slots[0].path) return;
  for (Slot& s : g_slots)
    if (!s.used.load()) {
      std::memcpy(s.path, tmp.c_str(), tmp.size() + 1);
      s.used.store(true);
      return;
    }
}

void Forget(const std::string& tmp) {
  for (Slot& s : g_slots)
    if (s.used.load() && tmp == s.path) {
      s.used.store(false);
      return;
    }
}

// The file system takes names of at most 255 bytes: a long destination name
// is cut for the temporary's name (at a character's start).
std::string TemporaryLeaf(const std::string& name) {
  const size_t room = 255 - std::string("..XXXXXX").size();
  size_t keep = name.size();
  if (keep > room) {
    keep = room;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string leaf;
  leaf.reserve(keep + 8);
  leaf.push_back('.');
  leaf.append(name, 0, keep);
  leaf.append(".XXXXXX");
  return leaf;
}
}  // namespace

namespace {
// A file the run reads or writes: its path as given, made absolute, and
// (once it exists) what it resolves to; an output is open until it is in
// place.
struct Noted {
  std::string path, what;
  bool open = false;
  std::string kind;  // an input's plug-in file kind
};
std::vector<Noted>& Inputs() {
  static std::vector<Noted> inputs;
  return inputs;
}
std::vector<Noted>& Outputs() {
  static std::vector<Noted> outputs;
  return outputs;
}
std::string g_open_scene;
int g_saving_open_scene = 0;

std::string Absolute(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(path, ec);
  if (ec) return std::string();
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(p, ec);
  return (ec ? p.lexically_normal() : resolved).string();
}

// The same file: one the links of both lead to, or one path for a file not
// made yet.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec) && !ec) return true;
  const std::string x = Absolute(a), y = Absolute(b);
  return !x.empty() && x == y;
}

Noted* Find(std::vector<Noted>& list, const std::string& path) {
  for (Noted& n : list)
    if (SameFile(path, n.path)) return &n;
  return nullptr;
}
}  // namespace

bool WritingTo(const std::string& path) {
  const Noted* out = Find(Outputs(), path);
  return out && out->open;
}

std::string NoteInput(const std::string& path, const std::string& what, const std::string& kind) {
  if (const Noted* out = Find(Outputs(), path); out && out->open)
    return "it is " + out->what + " this run writes, which would replace what is read";
  const std::string absolute = Absolute(path);
  if (!absolute.empty() && InputAt(absolute).empty()) Inputs().push_back({absolute, what, false, kind});
  return std::string();
}

std::string InputAt(const std::string& path) {
  const Noted* in = Find(Inputs(), path);
  return in ? in->what : std::string();
}

std::string OutputAt(const std::string& path) {
  const Noted* out = Find(Outputs(), path);
  return out ? out->what : std::string();
}

void SetOpenScene(const std::string& path) { g_open_scene = Absolute(path); }

namespace {
// Where a save of the open scene goes when its name is a link: the file the
// link leads to, as an editor saves through it; path itself otherwise.
std::string SaveTarget(const std::string& path) {
  if (g_saving_open_scene == 0 || g_open_scene.empty() || !SameFile(path, g_open_scene)) return path;
  std::error_code ec;
  if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
  const std::filesystem::path target = std::filesystem::canonical(path, ec);
  return ec ? path : target.string();
}

// The cause of a failed write to a stream, kept from the failing call on:
// the calls after it (a flush, a close) leave errno to chance.
struct WriteError {
  std::FILE* stream;
  int err;
};
std::vector<WriteError>& WriteErrors() {
  static std::vector<WriteError> errors;
  return errors;
}
int TakeWriteError(std::FILE* stream) {
  auto& list = WriteErrors();
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->stream == stream) {
      const int err = it->err;
      list.erase(it);
      return err;
    }
  return 0;
}
}  // namespace

void WriteFailed(std::FILE* stream, int err) {
  if (!stream || err == 0) return;
  for (const WriteError& e : WriteErrors())
    if (e.stream == stream) return;  // the first cause is the one
  WriteErrors().push_back({stream, err});
}

std::string DestinationFault(const std::string& path, bool allow_devices) {
  if (path.empty()) return "no file name";
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string target = SaveTarget(path);
  const fs::file_status link = fs::symlink_status(target, ec), st = fs::status(target, ec);
  // A folder is refused as the writer refuses it.
  if (fs::is_directory(st)) return "it exists and is not a regular file";
  if (fs::exists(link)) {
#ifndef _WIN32
    if (allow_devices && (path == "/dev/stdout" || path == "/dev/stderr")) return std::string();
#endif
    if (allow_devices && (fs::is_character_file(st) || fs::is_fifo(st) || fs::is_socket(st))) return std::string();
    if (!fs::is_regular_file(link)) return "it exists and is not a regular file";
  }
  // Whether a file can be made there: the folder exists, is a folder and
  // lets the user write.
  std::string tmp;
  int err = 0;
  std::FILE* file = OpenTemporary(target, &tmp, &err);
  if (!file) return Reason(err);
  std::fclose(file);
  DropTemporary(tmp);
  return std::string();
}

SavingOpenScene::SavingOpenScene() { ++g_saving_open_scene; }
SavingOpenScene::~SavingOpenScene() { --g_saving_open_scene; }

std::string OutputRefusal(const std::string& path, const std::string& what, const std::string& kind) {
  if (g_saving_open_scene > 0 && !g_open_scene.empty() && SameFile(path, g_open_scene)) return std::string();
  if (const Noted* in = Find(Inputs(), path); in && (kind.empty() || in->kind != kind)) return "it is " + in->what;
  const Noted* out = Find(Outputs(), path);
  if (!out) return std::string();
  // A scene saved again, or a plug-in's file written again, is the newer
  // state of the same thing, as in the editor; a table holds rows no later
  // output brings back, and one kind never replaces another.
  if (!out->open && out->what == what && what != kTable) return std::string();
  return "this run writes " + out->what + " there already";
}

void NoteOutput(const std::string& path, const std::string& what) {
  const std::string absolute = Absolute(path);
  if (absolute.empty()) return;
  if (Noted* out = Find(Outputs(), absolute)) {
    out->what = what;
    out->open = true;
    return;
  }
  Outputs().push_back({absolute, what, true, std::string()});
}

void OutputInPlace(const std::string& path) {
  if (Noted* out = Find(Outputs(), path)) out->open = false;
}

void ForgetOutput(const std::string& path) {
  auto& list = Outputs();
  for (auto it = list.begin(); it != list.end(); ++it)
    if (SameFile(path, it->path)) {
      list.erase(it);
      return;
    }
}

void RemoveTemporaries() {
  for (Slot& s : g_slots)
    if (s.used.load()) ::unlink(s.path);
}

#ifndef _WIN32
namespace {
// A named pipe opens for writing once a reader has opened it. Waited for
// in steps rather than in one open that nothing but a signal ends: a stop
// asked for meanwhile (BaseThread's break, a Ctrl-C) ends the wait, with
// EINTR.
std::FILE* OpenPipe(const std::string& path) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      std::FILE* file = nullptr;
      if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) file = ::fdopen(fd, "w");
      if (!file) ::close(fd);
      return file;
    }
    if (errno != ENXIO && errno != EINTR) return nullptr;
    if (BaseThread().TestBreak()) {
      errno = EINTR;
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
}  // namespace
#endif

std::FILE* OpenTemporary(const std::string& path, std::string* tmp, int* err) {
  std::filesystem::path p(path);
  const std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
  std::string pattern = (dir / TemporaryLeaf(p.filename().string())).string();
#ifdef _WIN32
  // Windows: binary, so the bytes are those of every other system; no file
  // modes to keep.
  if (_mktemp_s(pattern.data(), pattern.size() + 1) != 0) return *err = errno, nullptr;
  std::FILE* file = std::fopen(pattern.c_str(), "wb");
  if (!file) return *err = errno, nullptr;
  *tmp = pattern;
  Remember(*tmp);
  return file;
#else
  struct stat st {};
  mode_t mode = 0;
  if (::stat(path.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // A new file gets the permissions the user's umask gives.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return *err = errno, nullptr;
  *tmp = pattern;
  Remember(*tmp);
  std::FILE* file = nullptr;
  if (::fchmod(fd, mode) != 0 || !(file = ::fdopen(fd, "w"))) {
    *err = errno;
    ::close(fd);
    DropTemporary(*tmp);
    tmp->clear();
    return nullptr;
  }
  return file;
#endif
}

namespace {
bool (*g_keep)() = nullptr;
}  // namespace

void SetPlacementGuard(bool (*keep)()) { g_keep = keep; }
bool StopAsked() { return g_keep && !g_keep(); }

bool PutInPlace(const std::string& tmp, const std::string& path, int* err) {
  if (g_keep && !g_keep()) {
    *err = EINTR;
    DropTemporary(tmp);
    return false;
  }
#ifdef _WIN32
  // std::rename does not replace a file on Windows; the library's rename does.
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    *err = ec.value();
    DropTemporary(tmp);
    return false;
  }
#else
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    *err = errno;
    DropTemporary(tmp);
    return false;
  }
#endif
  Forget(tmp);
  return true;
}

void DropTemporary(const std::string& tmp) {
  ::unlink(tmp.c_str());
  Forget(tmp);
}

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(const std::string& path, bool allow_devices, std::string* error, const std::string& what) {
  Abandon();
  auto fail = [&](const std::string& why) {
    if (error) *error = "cannot write '" + path + "': " + why;
    return false;
  };
  if (path.empty()) return fail("no file name");
  // A file the run reads is refused before anything else, also through a
  // link to it (the open scene while it is saved excepted).
  if (const std::string why = OutputRefusal(path, what); !why.empty() && !InputAt(path).empty()) return fail(why);
  shown_ = path;
  path_ = SaveTarget(path);
#ifdef _WIN32
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    if (!allow_devices) return fail("it exists and is not a regular file");
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return fail(Reason(errno));
    in_place_ = true;
    return true;
  }
#else
  // The program's own output streams, wherever the shell sent them.
  if (allow_devices && (path == "/dev/stdout" || path == "/dev/stderr")) {
    const int fd = ::dup(path == "/dev/stdout" ? 1 : 2);
    if (fd < 0 || !(file_ = ::fdopen(fd, "w"))) {
      const int err = errno;
      if (fd >= 0) ::close(fd);
      return fail(Reason(err));
    }
    in_place_ = true;
    return true;
  }
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0) {
    // A device or a pipe is written in place, also through a link to it.
    struct stat target {};
    const bool device = allow_devices && ::stat(path_.c_str(), &target) == 0 &&
                        (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode) || S_ISSOCK(target.st_mode));
    if (device) {
      file_ = S_ISFIFO(target.st_mode) ? OpenPipe(path_) : std::fopen(path_.c_str(), "w");
      if (!file_) return fail(Reason(errno));
      in_place_ = true;
      return true;
    }
    if (!S_ISREG(st.st_mode)) return fail("it exists and is not a regular file");
  } else if (errno != ENOENT) {
    return fail(Reason(errno));
  }
#endif
  // Devices and pipes above take any number of outputs; a file takes one.
  if (const std::string why = OutputRefusal(path, what); !why.empty()) return fail(why);
  int err = 0;
  file_ = OpenTemporary(path_, &tmp_, &err);
  if (!file_) return fail(Reason(err));
  NoteOutput(path_, what);
  noted_ = true;
  return true;
}

bool OutputFile::Commit(std::string* error) {
  if (!file_) {
    if (error) *error = "cannot write '" + shown_ + "': not open";
    return false;
  }
  const bool written = std::fflush(file_) == 0 && !std::ferror(file_);
  int err = errno;
  if (const int kept = TakeWriteError(file_)) err = kept;
  const bool closed = std::fclose(file_) == 0;
  if (written && !closed) err = errno;
  file_ = nullptr;
  bool ok = written && closed;
  if (ok && !in_place_) {
    ok = PutInPlace(tmp_, path_, &err);
    if (ok) tmp_.clear();
  }
  if (ok && noted_) OutputInPlace(path_);
  if (ok) noted_ = false;
  if (!ok) {
    if (error) *error = "cannot write '" + shown_ + "': " + Reason(err ? err : EIO);
    Abandon();
    return false;
  }
  in_place_ = false;
  return true;
}

void OutputFile::Abandon() {
  if (file_) {
    TakeWriteError(file_);
    std::fclose(file_);
  }
  file_ = nullptr;
  if (!tmp_.empty()) DropTemporary(tmp_);
  tmp_.clear();
  in_place_ = false;
  // Not written after all: the name is free for another output.
  if (noted_) ForgetOutput(path_);
  noted_ = false;
}

bool WriteWhole(const std::string& path, const std::string& text, std::string* error, const std::string& what) {
  OutputFile out;
  if (!out.Open(path, false, error, what)) return false;
  // In pieces, each a short write: a stop asked for meanwhile is seen
  // between them rather than after one long write of the whole.
  constexpr size_t kPiece = size_t{1} << 22;
  for (size_t at = 0; at < text.size(); at += kPiece) {
    if (g_keep && !g_keep()) {
      out.Abandon();
      if (error) *error = "cannot write '" + path + "': " + Reason(EINTR);
      return false;
    }
    const size_t n = std::min(kPiece, text.size() - at);
    if (std::fwrite(text.data() + at, 1, n, out.Stream()) != n) {
      WriteFailed(out.Stream(), errno);
      break;
    }
  }
  return out.Commit(error);
}

}  // namespace hostoutput
