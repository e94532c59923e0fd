// Host services: memory, console, message boxes, threads, keyboard, sorting.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "host_container.h"

// Zero-filled memory from the host. Every block remembers the source file and
// line that asked for it. Returns null when an injected failure hits.
void* GeAllocImpl(std::size_t size, const char* file, int line);
void GeFreeImpl(void* p);
#define GeAlloc(size) GeAllocImpl((size), __FILE__, __LINE__)
// Frees and nulls the pointer.
#define GeFree(p) (GeFreeImpl(p), (p) = nullptr)

namespace hostmem {
// Blocks handed out and not yet freed.
long LiveBlocks();
// Make the n-th allocation from now fail (1 = the next one); 0 switches off.
void FailAllocation(long n);
// The source name and line a live block was asked for with; false for a
// pointer that is not the start of a live block.
bool BlockSource(const void* p, const char** file, int* line);
}  // namespace hostmem

// Console output (the host's log). Lines also go to stderr unless quiet; a
// line equal to the one before is counted instead ("... repeated N more
// times" once another line comes, at hostlog::FlushOutput or at exit).
void GePrint(const String& text);
// A message box: recorded and printed to stderr.
void MessageDialog(const String& text);
Bool QuestionDialog(const String& text);

namespace hostlog {
// Text as the host prints it: valid UTF-8 without a control character. The
// bytes of a control (C0, DEL, C1) and of every malformed UTF-8 form
// (overlong, surrogate, beyond U+10FFFF, cut short, a lone continuation
// byte) show as \xNN. Every console line and message box goes out so.
std::string Printable(const std::string& text);
const std::vector<String>& Console();
// Every message box and question box, in order.
const std::vector<String>& Dialogs();
// The question boxes among Dialogs(): each one's index there, and whether
// the answer script (hostdialog) gave its answer rather than the default.
struct Question {
  std::size_t index;
  Bool scripted;
};
const std::vector<Question>& Questions();
void Clear();
void SetQuiet(Bool quiet);
// Prints the count of a pending repeat and forgets the last line.
void FlushOutput();
// Answer for the next QuestionDialog calls.
void SetQuestionAnswer(Bool yes);
// A word cut to its first `longest` bytes (whole characters) when it is
// longer, saying how long it was: "NNN... (100000 bytes)".
std::string CutWord(const std::string& word, std::size_t longest);
// A text as a line of the log prints it: each word, and each text it
// quotes ('...'), longer than 256 bytes is cut to 64 (CutWord). What a
// message echoes may be huge: a name a scene gives an object, a link path.
std::string Shortened(const std::string& text);
}  // namespace hostlog

// The evaluation thread. TestBreak is true once a break was requested (Ctrl-C
// in simhost, or a test); while it is, Escape reads as held down too.
class BaseThread {
 public:
  Bool TestBreak() const;
  static void RequestBreak(Bool on);
};

// Keyboard state as GetInputState reports it. The host's own codes.
enum : LONG { BFM_INPUT_KEYBOARD = 0x6b657962, BFM_INPUT_MOUSE = 0x6d6f7573, BFM_INPUT_CHANNEL = 3 };  // 'keyb', 'mous'
enum : LONG { BFM_INPUT_VALUE = 0x69707661, BFM_INPUT_QUALIFIER = 0x69707161 };                          // 'ipva', 'ipqa'
enum : LONG { KEY_ESC = 0xF11B };
// Modifier keys as BFM_INPUT_QUALIFIER reports them.
enum : LONG { QUALIFIER_NONE = 0, QUALIFIER_SHIFT = 1, QUALIFIER_CTRL = 2 };
// Fills res with BFM_INPUT_VALUE (key down) for the asked channel; for the
// mouse also BFM_INPUT_QUALIFIER (the modifier keys held).
Bool GetInputState(LONG device, LONG channel, BaseContainer& res);
namespace hostinput {
// Escape reads as pressed on the n-th query from now (1 = the next); 0 never.
void PressEscapeAfter(long n);
// The modifier keys the mouse reports from now on.
void SetQualifier(LONG qualifier);
// Whether Escape was reported held because of a break, and the active
// document's time when it first was.
Bool BreakSeenAsEscape(BaseTime* at);
}

// Mouse cursor state while the host is busy (recorded only).
enum : LONG { MOUSE_HIDE = 0, MOUSE_SHOW = 1, MOUSE_NORMAL = 2, MOUSE_BUSY = 3 };
void GeShowMouse(LONG mode);

// Sorting with a comparator object. Never reads or writes outside the array,
// whatever the comparator answers (even for keys that do not compare, NaN).
class GeSortAndSearch {
 public:
  virtual ~GeSortAndSearch();
  void Sort(void* data, LONG count, LONG size);
  virtual LONG Compare(void* a, void* b) = 0;
};
