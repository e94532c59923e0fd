/*
 * Plays a document's frames the way a timeline does: each frame sets the document's time and runs
 * its passes, and a message box that comes up during a frame ends the work with its text and frame
 * number. SceneFrames turns the time range into the frame numbers PlayFrames walks, and PlayFrames
 * also reports progress and notes learned speeds at each run's start frame. EvaluateOpened
 * evaluates once, at the time the document already holds.
 */
#include "frame_run.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_services.h"
#include "param_list.h"
#include "progress_line.h"
#include "script_steps.h"

namespace simhost {

namespace {

// One evaluation of the document at a frame, as the host's timeline does.
void Evaluate(BaseDocument* doc, BaseThread* thread, LONG frame) {
  doc->SetTime(BaseTime(static_cast<Real>(frame), static_cast<Real>(doc->GetFps())));
  doc->ExecutePasses(thread, true, true, true);
}

}  // namespace

bool SceneFrames(const BaseDocument* doc, LONG* from, LONG* to, std::string* error) {
  const Real fps = static_cast<Real>(doc->GetFps());
  // The 1e-6 keeps a time a hair below a whole frame from losing it: 0.99999999 s at 30 fps is
  // 29.9999997, which floors to 30 only after the nudge.
  const Real first = std::floor(doc->GetMinTime().Get() * fps + 1e-6);
  const Real last = std::floor(doc->GetMaxTime().Get() * fps + 1e-6);
  // Symmetric bounds, so INT32_MIN itself is refused as well.
  const auto fits = [](Real f) { return f >= -2147483647.0 && f <= 2147483647.0; };
  if (!fits(first) || !fits(last)) {
    *error = "the scene's time range (" + std::string(RealToString(doc->GetMinTime().Get())) + " s to " +
             std::string(RealToString(doc->GetMaxTime().Get())) + " s at " + std::to_string(doc->GetFps()) +
             " fps) lies beyond the frames that can be played";
    return false;
  }
  *from = static_cast<LONG>(first);
  *to = static_cast<LONG>(last);
  return true;
}

bool EvaluateOpened(BaseDocument* doc, std::string* error) {
  BaseThread thread;
  const size_t boxes = hostlog::Dialogs().size();
  doc->ExecutePasses(&thread, true, true, true);
  // Only boxes beyond the count taken before the evaluation fail it.
  if (std::string box = simhost::NewBox(boxes); !box.empty()) {
    *error = "frame " + std::to_string(doc->GetTime().GetFrame(static_cast<Real>(doc->GetFps()))) + ": " + box;
    return false;
  }
  return true;
}

int PlayFrames(BaseDocument* doc, LONG from, LONG to, const std::function<void(LONG)>& after, std::string* error,
               std::FILE* rows) {
  BaseThread thread;
  // Said once the run has started: a run under way keeps what it learns
  // until its start frame resets it.
  const std::vector<simhost::RunStart> starts = simhost::RunStarts(doc, from, to);
  // The frame count is taken in 64 bits and capped: INT32_MIN to INT32_MAX is 2^32 frames.
  Progress progress(static_cast<LONG>(std::min<long long>(INT32_MAX, 1LL + to - from)), to, doc->GetFps(), rows);
  for (long long f = from; f <= to; ++f) {
    const LONG frame = static_cast<LONG>(f);
    if (thread.TestBreak()) {
      progress.Done();
      *error = "interrupted at frame " + std::to_string(frame);
      return 130;
    }
    const size_t boxes = hostlog::Dialogs().size();
    Evaluate(doc, &thread, frame);
    progress.Frame(frame, static_cast<LONG>(f - from + 1));
    // Learned speeds are noted only once a run's start frame has been evaluated.
    for (const simhost::RunStart& s : starts)
      if (s.frame == frame) simhost::NoteLearnedSpeeds(s.sim);
    if (after) after(frame);
    // Checked after the callback, so a box it raises also fails the frame.
    if (std::string box = simhost::NewBox(boxes); !box.empty()) {
      progress.Done();
      *error = "frame " + std::to_string(frame) + ": " + box;
      return 1;
    }
  }
  return 0;
}

bool ParseLong(const std::string& text, LONG* out) {
  // Refused up front: strtoll on empty text would leave *end at the terminator and read as 0.
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end || errno || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<LONG>(v);
  return true;
}

}  // namespace simhost
