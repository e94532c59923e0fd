#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "host_file.h"
#include "host_scene.h"
#include "host_services.h"

// ---------------------------------------------------------------- memory

namespace {
struct BlockInfo {
  std::size_t size;
  const char* file;
  int line;
};
std::unordered_map<void*, BlockInfo>& Blocks() {
  static std::unordered_map<void*, BlockInfo> blocks;
  return blocks;
}
long g_fail_countdown = 0;
}  // namespace

void* GeAllocImpl(std::size_t size, const char* file, int line) {
  if (g_fail_countdown > 0 && --g_fail_countdown == 0) return nullptr;
  void* p = std::calloc(1, size ? size : 1);
  if (!p) return nullptr;
  Blocks()[p] = BlockInfo{size, file, line};
  return p;
}

void GeFreeImpl(void* p) {
  if (!p) return;
  // Only blocks of this allocator are released; anything else is left alone
  // rather than corrupting the heap.
  auto it = Blocks().find(p);
  if (it == Blocks().end()) return;
  Blocks().erase(it);
  std::free(p);
}

namespace hostmem {
long LiveBlocks() { return static_cast<long>(Blocks().size()); }
void FailAllocation(long n) { g_fail_countdown = n > 0 ? n : 0; }
bool BlockSource(const void* p, const char** file, int* line) {
  const auto it = Blocks().find(const_cast<void*>(p));
  if (it == Blocks().end()) return false;
  if (file) *file = it->second.file;
  if (line) *line = it->second.line;
  return true;
}
}  // namespace hostmem

// ---------------------------------------------------------------- console and dialogs

namespace {
std::vector<String> g_console, g_dialogs;
std::vector<hostlog::Question> g_questions;
Bool g_quiet = false;
Bool g_question_answer = true;

// A line that repeats the one before is counted, not printed again: an
// error reported on every step of a run would fill the screen.
std::string g_last_line;
long g_repeats = 0;

void FlushRepeats() {
  if (g_repeats > 0) std::fprintf(stderr, "... repeated %ld more time%s\n", g_repeats, g_repeats == 1 ? "" : "s");
  g_repeats = 0;
}

void Emit(const std::string& text) {
  if (g_quiet) return;
  // Plug-ins quote what files hold (a settings file's line, an object's
  // name): a terminal is never handed the control codes in them.
  const std::string line = hostlog::Printable(hostlog::Shortened(text));
  static const bool flush_at_exit = (std::atexit(FlushRepeats), true);
  (void)flush_at_exit;
  if (line == g_last_line) {
    ++g_repeats;
    return;
  }
  FlushRepeats();
  g_last_line = line;
  std::fprintf(stderr, "%s\n", line.c_str());
}
}  // namespace

void GePrint(const String& text) {
  g_console.push_back(text);
  Emit(text);
}

void MessageDialog(const String& text) {
  g_dialogs.push_back(text);
  Emit("[message] " + std::string(text));
}

Bool QuestionDialog(const String& text) {
  Bool yes = false;
  const Bool scripted = hostdialog::NextQuestionAnswer(&yes);
  g_questions.push_back({g_dialogs.size(), scripted});
  g_dialogs.push_back(text);
  const Bool answer = scripted ? yes : g_question_answer;
  Emit("[question] " + std::string(text) + " -> " + (answer ? "yes" : "no"));
  return answer;
}

namespace hostlog {
std::string Printable(const std::string& text) {
  const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = at(i);
    // The length of the well-formed character at i, 0 for none: no
    // overlong form (C0, C1, E0 80..9F, F0 80..8F), no surrogate (ED A0..BF),
    // nothing beyond U+10FFFF (F4 90.., F5..FF), no cut or lone continuation.
    size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    const unsigned lo = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    if (i + len > text.size()) len = 0;
    for (size_t k = 1; k < len; ++k)
      if (at(i + k) < (k == 1 ? lo : 0x80) || at(i + k) > (k == 1 ? hi : 0xBF)) len = 0;
    // Controls: C0, DEL and C1 (U+0080..U+009F, which a terminal takes as
    // CSI, OSC and the like).
    const bool control = len == 1 ? (c < 0x20 || c == 0x7f) : len == 2 && c == 0xC2 && at(i + 1) < 0xA0;
    if (len == 0 || control) {
      for (size_t k = 0; k < std::max<size_t>(len, 1); ++k) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", at(i + k));
        out += buf;
      }
      i += std::max<size_t>(len, 1);
    } else {
      out.append(text, i, len);
      i += len;
    }
  }
  return out;
}

std::string CutWord(const std::string& word, std::size_t longest) {
  if (word.size() <= longest) return word;
  std::size_t cut = longest;
  while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) --cut;
  return word.substr(0, cut) + "... (" + std::to_string(word.size()) + " bytes)";
}

std::string Shortened(const std::string& text) {
  constexpr std::size_t kLongest = 256, kKept = 64;
  if (text.size() <= kLongest) return text;
  const auto blank = [](char c) { return c == ' ' || c == '\n'; };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (blank(text[i])) {
      out += text[i++];
      continue;
    }
    // A quote at a word's start closes at a quote that ends a word.
    std::size_t close = std::string::npos;
    if (text[i] == '\'') {
      for (std::size_t j = text.find('\'', i + 1); j != std::string::npos; j = text.find('\'', j + 1))
        if (j + 1 == text.size() || blank(text[j + 1]) || std::strchr(",.:;)", text[j + 1])) {
          close = j;
          break;
        }
    }
    const bool quoted = close != std::string::npos;
    const std::size_t from = quoted ? i + 1 : i;
    const std::size_t to = quoted ? close : std::min(text.size(), text.find_first_of(" \n", i));
    std::string word = text.substr(from, to - from);
    if (word.size() > kLongest) word = CutWord(word, kKept);
    out += quoted ? "'" + word + "'" : word;
    i = quoted ? close + 1 : to;
  }
  return out;
}

const std::vector<String>& Console() { return g_console; }
const std::vector<String>& Dialogs() { return g_dialogs; }
const std::vector<Question>& Questions() { return g_questions; }
void Clear() {
  g_console.clear();
  g_dialogs.clear();
  g_questions.clear();
}
void SetQuiet(Bool quiet) { g_quiet = quiet; }
void FlushOutput() {
  FlushRepeats();
  g_last_line.clear();
  std::fflush(stderr);
}
void SetQuestionAnswer(Bool yes) { g_question_answer = yes; }
}  // namespace hostlog

// ---------------------------------------------------------------- thread, keyboard, mouse

namespace {
std::atomic<bool> g_break{false};
long g_escape_countdown = 0;
LONG g_qualifier = QUALIFIER_NONE;
bool g_break_seen = false;
BaseTime g_break_seen_at;
}  // namespace

Bool BaseThread::TestBreak() const { return g_break.load(); }
void BaseThread::RequestBreak(Bool on) {
  g_break.store(on);
  if (!on) g_break_seen = false;
}

Bool GetInputState(LONG device, LONG channel, BaseContainer& res) {
  res.SetLong(BFM_INPUT_VALUE, 0);
  if (device == BFM_INPUT_MOUSE) res.SetLong(BFM_INPUT_QUALIFIER, g_qualifier);
  if (device != BFM_INPUT_KEYBOARD) return true;
  if (channel == KEY_ESC && g_escape_countdown > 0 && --g_escape_countdown == 0) res.SetLong(BFM_INPUT_VALUE, 1);
  // A break (Ctrl-C in simhost) stops what only Escape stops, a bake.
  if (channel == KEY_ESC && g_break.load()) {
    res.SetLong(BFM_INPUT_VALUE, 1);
    if (!g_break_seen) {
      const BaseDocument* doc = GetActiveDocument();
      g_break_seen_at = doc ? doc->GetTime() : BaseTime();
      g_break_seen = true;
    }
  }
  return true;
}

namespace hostinput {
void PressEscapeAfter(long n) { g_escape_countdown = n > 0 ? n : 0; }
void SetQualifier(LONG qualifier) { g_qualifier = qualifier; }
Bool BreakSeenAsEscape(BaseTime* at) {
  if (g_break_seen && at) *at = g_break_seen_at;
  return g_break_seen;
}
}  // namespace hostinput

void GeShowMouse(LONG mode) { hostevents::RecordShowMouse(mode); }

// ---------------------------------------------------------------- sorting


void GeSortAndSearch::Sort(void* data, LONG count, LONG size) {
  if (!data || count < 2 || size <= 0) return;
  // A bottom-up merge sort: stable, and every index it touches is computed
  // from the run bounds alone, so a comparator that is not a strict order
  // (NaN keys) can only change the order, never reach outside the array.
  auto* base = static_cast<unsigned char*>(data);
  const std::size_t n = static_cast<std::size_t>(count), sz = static_cast<std::size_t>(size);
  std::vector<unsigned char> tmp(n * sz);
  unsigned char* src = base;
  unsigned char* dst = tmp.data();
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      std::size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        // Take from the right run only when it is strictly smaller.
        if (Compare(src + j * sz, src + i * sz) < 0)
          std::memcpy(dst + (k++) * sz, src + (j++) * sz, sz);
        else
          std::memcpy(dst + (k++) * sz, src + (i++) * sz, sz);
      }
      while (i < mid) std::memcpy(dst + (k++) * sz, src + (i++) * sz, sz);
      while (j < hi) std::memcpy(dst + (k++) * sz, src + (j++) * sz, sz);
    }
    std::swap(src, dst);
  }
  if (src != base) std::memcpy(base, src, n * sz);
}
