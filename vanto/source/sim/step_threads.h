// Worker threads for the cars of one pass: a pass hands a range of cars
// whose steps touch nothing but their own records, and each car is stepped
// by exactly one thread, so the results are those of one thread.
#pragma once

#include <type_traits>

// Threads a pass may use, the calling one included: the environment's
// CARSIM_STEP_THREADS when it holds a number from 1 to 64 (1: every car on
// the calling thread), else the processor count, at most 8.
int StepThreadCount();
// Sets the count (tests, benchmarks); below 1 goes back to the default.
void SetStepThreadCount(int count);

// Calls step(ctx, i) once for every i in [begin, end), on up to
// StepThreadCount() threads, and returns when every call has returned. The
// calls must not throw.
void StepSideBySide(int begin, int end, void (*step)(void* ctx, int i), void* ctx);

template <class F>
void StepSideBySide(int begin, int end, F&& f) {
  using Fn = std::remove_reference_t<F>;
  StepSideBySide(begin, end, [](void* ctx, int i) { (*static_cast<Fn*>(ctx))(i); }, &f);
}

// Ends the worker threads (the module's end: they must not outlive its code).
// The next pass that needs them starts them again.
void StopStepThreads();
