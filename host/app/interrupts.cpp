#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "interrupts.h"

#include <csignal>
#include <cstring>
#include <string>

#include "console.h"
#include "host_output.h"
#include "host_services.h"

namespace simhost {

namespace {

// While the last write of a bake or a picture runs, the line a Ctrl-C
// prints before it ends the program (its length; 0: no such write runs).
char g_write_stop_line[512];
volatile std::sig_atomic_t g_write_stop_length = 0;

// Whether a Ctrl-C came already.
volatile std::sig_atomic_t g_interrupts = 0;

}  // namespace

void OnTerminate(int sig) {
  hostoutput::RemoveTemporaries();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void OnInterrupt(int sig) {
  const bool again = g_interrupts != 0;
  g_interrupts = 1;
  if (const int length = g_write_stop_length; length > 0) {
#ifdef _WIN32
    _write(2, g_write_stop_line, static_cast<unsigned>(length));
#else
    if (::write(2, g_write_stop_line, static_cast<size_t>(length)) < 0) {
      // Nothing to do about it: the program ends either way.
    }
#endif
    OnTerminate(sig);
  }
  if (again) OnTerminate(sig);
  BaseThread::RequestBreak(true);
}

bool Interrupted() { return BaseThread().TestBreak(); }

StopLeavesNothing::StopLeavesNothing(const std::string& line) {
  const std::string shown = Printed(line).substr(0, sizeof g_write_stop_line - 1);
  std::memcpy(g_write_stop_line, shown.data(), shown.size());
  hostlog::FlushOutput();  // a pending count belongs before that line
  g_write_stop_length = static_cast<int>(shown.size());
  hostoutput::SetPlacementGuard([] { return !Interrupted(); });
}

StopLeavesNothing::~StopLeavesNothing() {
  g_write_stop_length = 0;
  hostoutput::SetPlacementGuard(nullptr);
}

}  // namespace simhost
