/*
 * Provides a stdio-backed host file object, test hooks that make opens, reads and writes fail on
 * demand, and a queue of scripted answers for file selectors and yes/no questions. A write to an
 * ordinary file goes to a temporary, and Close moves it into place only if every write succeeded.
 * A read is limited to regular files and noted with hostoutput as an input. The failure counters,
 * the type-code table and the answer queue are process-wide, so they are shared by every BaseFile
 * and every FileSelect call until ResetFailures, ClearScript or ClearRecords clears them.
 */
#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "host_file.h"
#include "host_output.h"

// ---------------------------------------------------------------- injected failures

namespace {
// These labels describe the file to hostoutput in its refusal and note calls, one for files
// written and one for files read.
const char* const kPluginFile = "a file a plug-in writes";
const char* const kPluginRead = "a file a plug-in read";
// A plug-in file's kind, its type codes: the plug-in's Save of a kind over
// a file it read as that kind is its own file written again.
std::string KindOf(LONG type, LONG creator) { return "plug-in file " + std::to_string(type) + "/" + std::to_string(creator); }
// This is an open countdown, where 0 means off. For example, FailOpenAfter(3) lets two opens
// through and fails the third, after which the counter sits at 0 and every later open passes.
long g_fail_open = 0;
// A negative budget means unlimited. Otherwise it is the number of bytes left for all files
// together before reads or writes come up short.
LLONG g_read_budget = -1, g_write_budget = -1;
// This table maps each name, as given, to the type codes of its last Open in any mode other than
// read. It is built on first use.
std::map<std::string, hostfile::TypeCodes>& TypeTable() {
  static std::map<std::string, hostfile::TypeCodes> table;
  return table;
}
// How many of len bytes the file system still lets through.
LLONG Allow(LLONG& budget, LLONG len) {
  if (budget < 0) return len;
  const LLONG n = std::min(budget, len);
  budget -= n;
  return n;
}
}  // namespace

namespace hostfile {
// A name never opened for writing gets default-constructed codes.
TypeCodes TypeOf(const Filename& name) {
  auto it = TypeTable().find(name.GetString());
  return it == TypeTable().end() ? TypeCodes{} : it->second;
}
// Any n of 0 or less turns the open failure off.
void FailOpenAfter(long n) { g_fail_open = n > 0 ? n : 0; }
void FailReadAfterBytes(LLONG n) { g_read_budget = n; }
void FailWriteAfterBytes(LLONG n) { g_write_budget = n; }
void ResetFailures() {
  g_fail_open = 0;
  g_read_budget = g_write_budget = -1;
}
}  // namespace hostfile

// ---------------------------------------------------------------- BaseFile

BaseFile* BaseFile::Alloc() { return new BaseFile(); }

// Nulling the caller's pointer stops the same variable from being deleted twice, and a null file
// is simply deleted as nullptr.
void BaseFile::Free(BaseFile*& file) {
  delete file;
  file = nullptr;
}

// Closing here makes a pending temporary either get moved into place or get dropped, even when the
// caller never calls Close.
BaseFile::~BaseFile() { Close(); }

namespace {
// Where a write to name lands: the file a link names, the name itself
// otherwise; empty for a link that leads nowhere. A device or a pipe is
// written in place (in_place).
std::string WriteTarget(const std::string& name, bool* in_place) {
  // If the name has no status or does not exist, it is returned unchanged with in_place false, so
  // a new file is written through a temporary. canonical follows every link, and a link whose end
  // is missing makes it fail, giving the empty result.
  std::error_code ec;
  *in_place = false;
  const auto link = std::filesystem::symlink_status(name, ec);
  if (ec || !std::filesystem::exists(link)) return name;
  std::string target = name;
  if (std::filesystem::is_symlink(link)) {
    target = std::filesystem::canonical(name, ec).string();
    if (ec) return std::string();
  }
  const auto st = std::filesystem::status(target, ec);
  *in_place = !ec && (std::filesystem::is_character_file(st) || std::filesystem::is_fifo(st) ||
                      std::filesystem::is_socket(st));
  return target;
}

}  // namespace

namespace hostfile {
// Returns an empty string for a regular file and otherwise a phrase that error messages append.
// status follows links, so a link to a regular file counts as regular.
std::string NotRegular(const std::string& path) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) return "it is missing";
  if (std::filesystem::is_regular_file(st)) return std::string();
  if (std::filesystem::is_fifo(st)) return "it is a named pipe";
  if (std::filesystem::is_character_file(st) || std::filesystem::is_block_file(st)) return "it is a device";
  if (std::filesystem::is_directory(st)) return "it is a folder";
  return "it is not a regular file";
}

// The file must already exist, because how only chooses between read-only and read-write. Neither
// platform branch creates or truncates the file. A file that exists but is not regular fails with
// errno set to EINVAL.
std::FILE* OpenRegular(const std::string& path, const char* how) {
#ifdef _WIN32
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    errno = std::filesystem::exists(path, ec) ? EINVAL : ENOENT;
    return nullptr;
  }
  return std::fopen(path.c_str(), how);
#else
  // Opened without waiting (a named pipe's open would wait for a writer),
  // then looked at before a byte is read.
  const int fd = ::open(path.c_str(), (std::strchr(how, '+') ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  std::FILE* file = nullptr;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) file = ::fdopen(fd, how);
  // errno is captured before close can change it. For a regular file whose fcntl or fdopen failed,
  // the error from that call is kept.
  const int err = regular ? errno : EINVAL;
  if (!file) {
    ::close(fd);
    errno = err;
  }
  return file;
#endif
}

// why is set only on failure. When NotRegular finds nothing wrong, for instance because the file
// changed between the two checks, the strerror text is used instead.
bool ReadRegular(const std::string& path, std::string* text, std::string* why) {
  std::FILE* file = OpenRegular(path, "rb");
  if (!file) {
    const int err = errno;
    *why = err == EINVAL || err == ENOENT ? NotRegular(path) : std::string(std::strerror(err));
    if (why->empty()) *why = std::strerror(err);
    return false;
  }
  text->clear();
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text->append(buf, n);
  const bool failed = std::ferror(file) != 0;
  const int err = errno;
  std::fclose(file);
  // fread can set the stream error without setting errno, so EIO stands in for the missing code.
  if (failed) *why = std::strerror(err ? err : EIO);
  return !failed;
}
}  // namespace hostfile

// Any earlier file is closed first, so a reused object commits or drops its previous temporary.
// The open countdown only counts calls with a valid mode, and it is checked before the name is
// examined.
Bool BaseFile::Open(const Filename& name, LONG mode, LONG, LONG, LONG type, LONG creator) {
  Close();
  error_ = FILEERROR_NONE;
  mode_ = mode;
  const char* how = nullptr;
  switch (mode) {
    case FILEOPEN_READ: how = "rb"; break;
    case FILEOPEN_WRITE: how = "wb"; break;
    case FILEOPEN_APPEND: how = "ab"; break;
    case FILEOPEN_READWRITE: how = name.FileExists() ? "r+b" : "w+b"; break;
    default: error_ = FILEERROR_INVALID; return false;
  }
  if ((g_fail_open > 0 && --g_fail_open == 0) || !name.Content()) {
    error_ = FILEERROR_OPEN;
    return false;
  }
  // The write is refused when the name is a dangling link, a folder, or a target hostoutput
  // declines. Devices and pipes are opened directly. Everything else goes to a temporary, whose
  // dest_ tells Close where it belongs.
  if (mode == FILEOPEN_WRITE) {
    bool in_place = false;
    const std::string target = WriteTarget(name.GetString(), &in_place);
    std::error_code ec;
    // A file the run reads (its scene, its script), or one another output
    // of the run goes to, is no file to write.
    if (target.empty() || std::filesystem::is_directory(target, ec) ||
        (!in_place && !hostoutput::OutputRefusal(target, kPluginFile, KindOf(type, creator)).empty())) {
      error_ = FILEERROR_OPEN;
      return false;
    }
    if (in_place) {
      file_ = std::fopen(target.c_str(), how);
    } else {
      int err = 0;
      file_ = hostoutput::OpenTemporary(target, &tmp_, &err);
      if (file_) {
        dest_ = target;
        hostoutput::NoteOutput(target, kPluginFile);
      }
    }
  } else if (mode == FILEOPEN_READ || (mode == FILEOPEN_READWRITE && how[0] == 'r')) {
    // Not a file an output of the run is being written to: that output
    // would replace what is read.
    if (hostoutput::WritingTo(name.GetString())) {
      error_ = FILEERROR_OPEN;
      return false;
    }
    file_ = hostfile::OpenRegular(name.GetString(), how);
    // What a plug-in read is an input of the run: no table, picture or
    // scene replaces it.
    if (file_) hostoutput::NoteInput(name.GetString(), kPluginRead, KindOf(type, creator));
  } else {
    // Append, and read-write on a file that does not exist yet, open the name directly, with no
    // temporary and no refusal check.
    file_ = std::fopen(name.GetString().c_str(), how);
  }
  if (!file_) {
    error_ = FILEERROR_OPEN;
    return false;
  }
  write_failed_ = false;
  // Codes are stored under the name as given, not under the target of a link.
  if (mode != FILEOPEN_READ) TypeTable()[name.GetString()] = hostfile::TypeCodes{type, creator};
  return true;
}

// A closed object reports success. The temporary is moved into place only when flush, stream state
// and fclose all succeeded and no write came up short. Otherwise it is dropped and hostoutput
// forgets the destination. error_ keeps any earlier error, and if there was none it becomes WRITE
// after a short write or CLOSE otherwise.
Bool BaseFile::Close() {
  if (!file_) return true;
  bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (!tmp_.empty()) {
    // A write that failed leaves the old file as it was.
    int err = 0;
    if (ok && !write_failed_) {
      ok = hostoutput::PutInPlace(tmp_, dest_, &err);
    } else {
      hostoutput::DropTemporary(tmp_);
      ok = false;
    }
    if (ok) hostoutput::OutputInPlace(dest_);
    else hostoutput::ForgetOutput(dest_);
    tmp_.clear();
    dest_.clear();
  }
  if (!ok && error_ == FILEERROR_NONE) error_ = write_failed_ ? FILEERROR_WRITE : FILEERROR_CLOSE;
  return ok;
}

// Returns the byte count actually read, which can fall short at end of file or when the budget
// runs out. For example, with a budget of 100 and len 256 it returns 100 and, unless just_try is
// set, records a read error.
LLONG BaseFile::ReadBytes(void* data, LLONG len, Bool just_try) {
  if (!file_ || !data || len < 0 || mode_ == FILEOPEN_WRITE || mode_ == FILEOPEN_APPEND) {
    if (!just_try) error_ = FILEERROR_READ;
    return 0;
  }
  const LLONG allowed = Allow(g_read_budget, len);
  const LLONG got = static_cast<LLONG>(std::fread(data, 1, static_cast<size_t>(allowed), file_));
  if (got < len && !just_try) error_ = FILEERROR_READ;
  return got;
}

// A zero-length write with null data succeeds. A short write sets write_failed_ so that Close
// drops the temporary and leaves the old file as it was.
Bool BaseFile::WriteBytes(const void* data, LLONG len) {
  if (!file_ || (!data && len > 0) || len < 0 || mode_ == FILEOPEN_READ) {
    error_ = FILEERROR_WRITE;
    return false;
  }
  const LLONG allowed = Allow(g_write_budget, len);
  const LLONG put = allowed > 0 ? static_cast<LLONG>(std::fwrite(data, 1, static_cast<size_t>(allowed), file_)) : 0;
  if (put < len) {
    error_ = FILEERROR_WRITE;
    write_failed_ = true;
    return false;
  }
  return true;
}

// mode 1 seeks from the current position, mode 2 from the end, and any other value from the start.
Bool BaseFile::Seek(LLONG pos, LONG mode) {
  const int whence = mode == 1 ? SEEK_CUR : mode == 2 ? SEEK_END : SEEK_SET;
  if (!file_ || std::fseek(file_, static_cast<long>(pos), whence) != 0) {
    error_ = FILEERROR_SEEK;
    return false;
  }
  return true;
}

LLONG BaseFile::GetPosition() const { return file_ ? static_cast<LLONG>(std::ftell(file_)) : 0; }

// The length is the end offset. The read position is restored afterwards, so callers see no move.
LLONG BaseFile::GetLength() const {
  if (!file_) return 0;
  const long here = std::ftell(file_);
  std::fseek(file_, 0, SEEK_END);
  const long end = std::ftell(file_);
  std::fseek(file_, here, SEEK_SET);
  return end;
}

// ---------------------------------------------------------------- the answer script

namespace {
// file is only meaningful when kind is kFile.
struct Answer {
  enum Kind { kFile, kCancel, kYes, kNo } kind;
  Filename file;
};
// This FIFO is consumed front first by both FileSelect and NextQuestionAnswer, so the order of
// answers must match the order of calls.
std::deque<Answer>& Script() {
  static std::deque<Answer> q;
  return q;
}
// One entry is logged for every FileSelect call, whether or not it was answered.
std::vector<hostdialog::SelectorCall>& Selectors() {
  static std::vector<hostdialog::SelectorCall> calls;
  return calls;
}
}  // namespace

namespace hostdialog {
void PushFileAnswer(const Filename& file) { Script().push_back({Answer::kFile, file}); }
void PushCancel() { Script().push_back({Answer::kCancel, Filename()}); }
void PushQuestionAnswer(Bool yes) { Script().push_back({yes ? Answer::kYes : Answer::kNo, Filename()}); }
void ClearScript() { Script().clear(); }
LONG PendingAnswers() { return static_cast<LONG>(Script().size()); }
const std::vector<SelectorCall>& SelectorCalls() { return Selectors(); }
void ClearRecords() { Selectors().clear(); }

// Each line holds one answer: cancel, yes, no, or file followed by a path. Leading spaces and
// tabs, blank lines and # lines are skipped, but trailing spaces are not, so "yes " is rejected.
// Answers are gathered locally and appended only after the whole file parses, so a bad line leaves
// the queue untouched. n counts skipped lines too.
Bool LoadScript(const Filename& script, String* error) {
  const std::string path = script.GetString();
  const auto fail = [&](const std::string& why) {
    if (error) *error = String("cannot read the answers '" + path + "': " + why);
    return false;
  };
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return fail("it is a folder");
  // A device or a pipe could be read without end.
  if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec))
    return fail("it is not a regular file");
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::strerror(errno ? errno : ENOENT));
  std::deque<Answer> parsed;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    // Line ends of any system: a file written in text mode on Windows can end
    // a line the script wrote with \r\n as \r\r\n.
    while (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    line = line.substr(start);
    if (line == "cancel") {
      parsed.push_back({Answer::kCancel, Filename()});
    } else if (line == "yes" || line == "no") {
      parsed.push_back({line == "yes" ? Answer::kYes : Answer::kNo, Filename()});
    } else if (line.rfind("file ", 0) == 0 && line.size() > 5) {
      parsed.push_back({Answer::kFile, Filename(String(line.substr(5)))});
    } else {
      if (error) {
        std::string where = script.GetString();
        where += ':';
        where += std::to_string(n);
        where += ": not an answer: ";
        where += line;
        *error = String(where);
      }
      return false;
    }
  }
  if (in.bad()) return fail("a read failed");
  for (auto& a : parsed) Script().push_back(a);
  return true;
}

// Consumes the front answer only if it is yes or no. A file or cancel answer is left in place for
// a selector. yes may be null to just discard the answer.
Bool NextQuestionAnswer(Bool* yes) {
  if (Script().empty() || (Script().front().kind != Answer::kYes && Script().front().kind != Answer::kNo))
    return false;
  if (yes) *yes = Script().front().kind == Answer::kYes;
  Script().pop_front();
  return true;
}
}  // namespace hostdialog

// Only a file or cancel answer at the front is consumed. A file answer replaces this name, with
// force_suffix applied, and returns true. Every call is logged with its answered flag.
Bool Filename::FileSelect(LONG type, LONG flags, const String& title, const String& force_suffix) {
  hostdialog::SelectorCall call{title, type, flags, force_suffix, false};
  auto& q = Script();
  // A question answer at the front is not meant for a selector: cancel.
  if (!q.empty() && (q.front().kind == Answer::kFile || q.front().kind == Answer::kCancel)) {
    const Answer a = q.front();
    q.pop_front();
    if (a.kind == Answer::kFile) {
      *this = a.file;
      if (!force_suffix.empty()) SetSuffix(force_suffix);
      call.answered = true;
    }
  }
  Selectors().push_back(call);
  return call.answered;
}
