// How a Ctrl-C or a signal ends simhost's work: a stop in order at the next
// frame, the program's end with its output temporaries removed, and the
// last write of a bake or a picture that a stop leaves undone.
#pragma once

#include <string>

namespace simhost {

// A signal that ends the program takes the output temporaries with it.
void OnTerminate(int sig);

// Ctrl-C stops the evaluation in order at the next frame (a bake as Escape
// would); a second one ends the program at once, and so does one during a
// last write that would only be thrown away.
void OnInterrupt(int sig);

// Whether a stop was asked for.
bool Interrupted();

// While it lives, an output is put in place only when no stop was asked
// for: a bake or a picture that a Ctrl-C meets while it is written is not
// written at all. A Ctrl-C that comes meanwhile prints line and ends the
// program at once, its temporaries removed, rather than when the write is
// done (a large baked scene takes many seconds).
struct StopLeavesNothing {
  explicit StopLeavesNothing(const std::string& line);
  ~StopLeavesNothing();
  StopLeavesNothing(const StopLeavesNothing&) = delete;
  StopLeavesNothing& operator=(const StopLeavesNothing&) = delete;
};

}  // namespace simhost
