// The progress line of a long run on a terminal.
#pragma once

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "host_services.h"

namespace simhost {

// A run's progress on a terminal: after a couple of seconds a line with the
// frame and the simulated seconds per second of wall time, written over in
// place and wiped at the end. Nothing at all when the error output is not a
// terminal.
class Progress {
 public:
  // rows: where a table of the run goes, if anywhere; when that is the
  // terminal the line would go to, no line shows between its rows.
  // total: the frames the run evaluates, the last of them numbered last.
  Progress(LONG total, LONG last, LONG fps, std::FILE* rows = nullptr)
      : total_(total), last_frame_(last), fps_(fps > 0 ? fps : 1), start_(std::chrono::steady_clock::now()),
        terminal_(IsTerminal() && !OnTheTerminal(rows)) {}
  ~Progress() { Done(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // done frames of total evaluated; frame is the last one's number.
  void Frame(LONG frame, LONG done) {
    if (!terminal_) return;
    const auto now = std::chrono::steady_clock::now();
    const double wall = std::chrono::duration<double>(now - start_).count();
    // The last frame shows whenever the line does: it ends on "N of N".
    const bool last = done >= total_;
    if (wall < QuietSeconds() || (now - last_ < std::chrono::milliseconds(200) && !last)) return;
    last_ = now;
    const double rate = static_cast<double>(done) / fps_ / wall;
    hostlog::FlushOutput();
    std::fprintf(stderr, "\rframe %d of %d (%lld%%), %.3g simulated s per s\033[K", frame, last_frame_,
                 total_ > 0 ? static_cast<long long>(100.0 * done / total_) : 0LL, rate);
    std::fflush(stderr);
    shown_ = true;
  }
  void Done() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  // Seconds before the line shows: 2, or SIMHOST_PROGRESS_AFTER.
  static double QuietSeconds() {
    static const double seconds = [] {
      const char* text = std::getenv("SIMHOST_PROGRESS_AFTER");
      char* end = nullptr;
      const double v = text ? std::strtod(text, &end) : 2.0;
      return text && *end == '\0' && v >= 0.0 ? v : 2.0;
    }();
    return seconds;
  }
  static bool IsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return ::isatty(::fileno(stderr)) != 0;
#endif
  }
  // Whether a stream writes to a terminal: the one the error output does,
  // however it is named (/dev/tty, /dev/pts/N, a link to either), or
  // another a line between the rows would spoil just the same.
  static bool OnTheTerminal(std::FILE* stream) {
    if (!stream) return false;
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return ::isatty(::fileno(stream)) != 0;
#endif
  }
  LONG total_, last_frame_, fps_;
  std::chrono::steady_clock::time_point start_, last_;
  bool terminal_, shown_ = false;
};

}  // namespace simhost
