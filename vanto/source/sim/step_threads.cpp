#include "sim/step_threads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kMostThreads = 64;
constexpr unsigned kMostByDefault = 8;
// A worker idle this long sleeps until the next pass wakes it; between the
// passes of a frame it spins, since a wake-up costs about as much as a pass.
constexpr auto kSpinTime = std::chrono::microseconds(200);

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

int DefaultCount() {
  if (const char* env = std::getenv("CARSIM_STEP_THREADS")) {
    char* end = nullptr;
    const long v = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && v >= 1 && v <= kMostThreads) return static_cast<int>(v);
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : static_cast<int>(std::min(hw, kMostByDefault));
}

class Pool {
 public:
  ~Pool() { Stop(); }

  int Count() {
    if (count_ == 0) count_ = DefaultCount();
    return count_;
  }
  void SetCount(int count) {
    const int wanted = count >= 1 ? std::min(count, kMostThreads) : 0;
    if (wanted == count_) return;
    Stop();
    count_ = wanted;
  }

  void Run(int begin, int end, void (*step)(void*, int), void* ctx) {
    const int threads = std::min(Count(), end - begin);
    if (threads <= 1) {
      for (int i = begin; i < end; ++i) step(ctx, i);
      return;
    }
    Start(Count());
    const uint32_t job = generation_.load(std::memory_order_relaxed) + 1;
    step_.store(step, std::memory_order_relaxed);
    ctx_.store(ctx, std::memory_order_relaxed);
    done_.store(0, std::memory_order_relaxed);
    // Thread k starts on the k-th slice of the cars, the same slice every
    // pass, so that a car's records stay in the caches of the processor that
    // stepped it last; a thread done with its slice helps with the others.
    const int n = end - begin;
    for (int k = 0; k < slices_; ++k) {
      Slice& s = slice_[k];
      s.end.store(begin + static_cast<int>(static_cast<int64_t>(n) * (k + 1) / slices_), std::memory_order_relaxed);
      s.cursor.store(Cursor(job, begin + static_cast<int>(static_cast<int64_t>(n) * k / slices_)),
                     std::memory_order_release);
    }
    generation_.store(job, std::memory_order_release);
    Wake();
    Work(job, 0);
    // Only the cars are waited for: a worker that wakes late finds nothing
    // left of this pass and sleeps again.
    for (unsigned spins = 0; done_.load(std::memory_order_acquire) != n; ++spins) {
      if (spins < 4096) Pause();
      else std::this_thread::yield();
    }
  }

  void Stop() {
    if (!workers_.empty()) {
      stop_.store(true, std::memory_order_relaxed);
      generation_.fetch_add(1, std::memory_order_release);
      Wake();
      for (std::thread& t : workers_) t.join();
      workers_.clear();
    }
    // The workers read the slices until they end.
    slices_ = 0;
    stop_.store(false, std::memory_order_relaxed);
  }

 private:
  // Cars a thread takes at a time: few, so that the last of a pass end together.
  static constexpr int kChunk = 4;

  struct alignas(64) Slice {
    // The job (high half) and its next car (low half): a thread still
    // looking at an earlier job takes nothing of a later one.
    std::atomic<uint64_t> cursor{0};
    std::atomic<int> end{0};
  };

  static uint64_t Cursor(uint32_t job, int next) {
    return (static_cast<uint64_t>(job) << 32) | static_cast<uint32_t>(next);
  }

  void Start(int threads) {
    if (slices_ == threads) return;
    Stop();
    slices_ = threads;
    slice_ = std::make_unique<Slice[]>(static_cast<size_t>(threads));
    const uint32_t now = generation_.load(std::memory_order_relaxed);
    for (int k = 1; k < threads; ++k) workers_.emplace_back([this, now, k] { Loop(now, k); });
  }

  // Steps the cars of slice `first`, then of the others, until none is left.
  void Work(uint32_t job, int first) {
    void (*const step)(void*, int) = step_.load(std::memory_order_relaxed);
    void* const ctx = ctx_.load(std::memory_order_relaxed);
    for (int k = 0; k < slices_; ++k) {
      Slice& s = slice_[(first + k) % slices_];
      for (;;) {
        uint64_t c = s.cursor.load(std::memory_order_acquire);
        if (static_cast<uint32_t>(c >> 32) != job) return;  // the job is over
        const int i = static_cast<int>(static_cast<uint32_t>(c));
        const int end = s.end.load(std::memory_order_relaxed);
        if (i >= end) break;
        const int last = std::min(i + kChunk, end);
        if (!s.cursor.compare_exchange_weak(c, Cursor(job, last), std::memory_order_acq_rel)) continue;
        for (int j = i; j < last; ++j) step(ctx, j);
        done_.fetch_add(last - i, std::memory_order_release);
      }
    }
  }

  // A sleeper tests the generation under the lock and a waker takes the
  // lock after changing it, so no wake-up falls between the test and the
  // sleep. (The standard atomic wait of some runtimes loses that one: its
  // notify takes no lock, and a worker slept through the pool's end.)
  void Sleep(uint32_t seen) {
    std::unique_lock<std::mutex> lock(sleep_);
    ++sleepers_;
    wake_.wait(lock, [&] { return generation_.load(std::memory_order_acquire) != seen; });
    --sleepers_;
  }
  void Wake() {
    std::lock_guard<std::mutex> lock(sleep_);
    if (sleepers_ > 0) wake_.notify_all();
  }

  void Loop(uint32_t seen, int slice) {
    for (;;) {
      uint32_t g = generation_.load(std::memory_order_acquire);
      const auto until = std::chrono::steady_clock::now() + kSpinTime;
      for (unsigned spins = 1; g == seen; ++spins) {
        Pause();
        if (spins % 256 == 0 && std::chrono::steady_clock::now() > until) Sleep(seen);
        g = generation_.load(std::memory_order_acquire);
      }
      seen = g;
      if (stop_.load(std::memory_order_relaxed)) return;
      Work(g, slice);
    }
  }

  int count_ = 0;  // 0: not yet read
  int slices_ = 0;
  std::unique_ptr<Slice[]> slice_;
  std::vector<std::thread> workers_;
  std::atomic<uint32_t> generation_{0};
  std::atomic<bool> stop_{false};
  std::atomic<int> done_{0};
  std::mutex sleep_;
  std::condition_variable wake_;
  int sleepers_ = 0;  // under sleep_
  // The job's step, written before its cursors.
  std::atomic<void (*)(void*, int)> step_{nullptr};
  std::atomic<void*> ctx_{nullptr};
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

int StepThreadCount() { return ThePool().Count(); }
void SetStepThreadCount(int count) { ThePool().SetCount(count); }
void StepSideBySide(int begin, int end, void (*step)(void*, int), void* ctx) { ThePool().Run(begin, end, step, ctx); }
void StopStepThreads() { ThePool().Stop(); }
