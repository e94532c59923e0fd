#include "bake_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "frame_run.h"
#include "host_animation.h"
#include "host_file.h"
#include "host_output.h"
#include "host_scenefile.h"
#include "host_services.h"
#include "interrupts.h"
#include "param_list.h"
#include "progress_line.h"
#include "script_steps.h"

namespace simhost {

std::string SimLabel(const BaseObject* sim) {
  const std::string name = sim->GetName();
  return name.empty() ? std::string("the simulation") : "'" + name + "'";
}

long long KeysUnder(const BaseObject* top) {
  long long keys = 0;
  const auto count = [&](const BaseList2D* node) {
    for (const CTrack* track : node->Tracks()) keys += track->GetCurve()->GetKeyCount();
  };
  const std::function<void(const BaseObject*)> walk = [&](const BaseObject* op) {
    count(op);
    for (const BaseTag* tag = op->GetFirstTag(); tag; tag = tag->GetNext()) count(tag);
    for (const BaseObject* child = op->GetDown(); child; child = child->GetNext()) walk(child);
  };
  walk(top);
  return keys;
}

void SayBaked(const std::string& who, LONG start, LONG record_from, LONG end, LONG last, long long keys) {
  if (record_from <= end)
    std::printf("bake: %s baked frames %d to %d (%d frames), %lld keys written\n", who.c_str(), record_from, end,
                end - record_from + 1, keys);
  else
    std::printf("bake: %s baked no frame: its bake range ends at frame %d, before its run starts at frame %d\n",
                who.c_str(), end, record_from);
  // Before its first key a track holds that key: a range that starts
  // after the run's start leaves the cars where its first frame has them,
  // outputs included (a car driving there shows its speed standing).
  if (record_from > start && record_from <= end)
    std::printf("bake: %s's bake range starts at frame %d, after its run's start at frame %d: before frame %d its "
                "cars hold their first keys, standing where frame %d has them, with its outputs (--from and --to, "
                "or the simulation's Bake Start, parameter %d, set the range)\n",
                who.c_str(), record_from, start, record_from, record_from, kSimBakeStart);
  if (end < last)
    std::printf("bake: %s's bake range ends at frame %d, the scene at frame %d: from frame %d on its cars hold "
                "their last keys (--from and --to, or the simulation's Bake End, parameter %d, set the range)\n",
                who.c_str(), end, last, end + 1, kSimBakeEnd);
}

int Bake(BaseDocument* doc, const std::vector<std::string>& args) {
  std::string out;
  LONG from = -1, to = -1;
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return Fail("bake: " + args[i] + " needs a value");
    const std::string& v = args[i + 1];
    if (args[i] == "--out") out = v;
    else if (args[i] != "--from" && args[i] != "--to") return Fail("bake: unknown option '" + args[i] + "'");
    else if (!ParseLong(v, args[i] == "--from" ? &from : &to)) return Fail("bake: bad number '" + v + "'");
  }
  if (out.empty()) return Fail("bake needs --out BAKED");
  // Refused before the bake runs: the scene it bakes, say, is no place for
  // the baked one.
  if (const std::string why = hostoutput::OutputRefusal(out, hostoutput::kScene); !why.empty())
    return Fail("bake: cannot write '" + out + "': " + why);
  // So is a destination the scene cannot be written to (a folder, a missing
  // folder), said as the write would say it.
  if (const std::string why = hostoutput::DestinationFault(out, false); !why.empty())
    return Fail("bake: cannot write scene file '" + out + "': " + why);
  if ((from >= 0) != (to >= 0) || (from >= 0 && (from < 1 || to < from)))
    return Fail("bake: --from F and --to T go together, with 1 <= F <= T");
  LONG first = 0, last = 0;
  std::string error;
  if (!SceneFrames(doc, &first, &last, &error)) return Fail("bake: " + error);
  if (from >= 0 && (from < first || to > last))
    return Fail("bake: frames " + std::to_string(from) + " to " + std::to_string(to) + " lie outside the scene's frames " +
                std::to_string(first) + " to " + std::to_string(last));

  std::vector<BaseObject*> sims;
  doc->ForEachObject([&](BaseObject* op) {
    if (op->GetType() == kSimType) sims.push_back(op);
  });
  if (sims.empty()) return Fail("bake: " + InScene() + "the scene has no simulation object");
  const LONG fps = doc->GetFps();
  for (BaseObject* sim : sims) {
    BaseContainer* bc = sim->GetDataInstance();
    if (bc->GetLong(kSimRunState) == kSimStateBaked)
      return Fail("bake: " + InScene() + SimLabel(sim) + " is already baked (rebuild its cars first)");
    if (from >= 0) {
      bc->SetTime(kSimBakeStart, BaseTime(static_cast<Real>(from), static_cast<Real>(fps)));
      bc->SetTime(kSimBakeEnd, BaseTime(static_cast<Real>(to), static_cast<Real>(fps)));
    }
    // The bake runs from the simulation's start to the end of its range: a
    // range the scene cannot play would run on without end.
    for (const auto& [id, what] : {std::pair<LONG, const char*>{kSimStart, "starts"}, {kSimBakeEnd, "ends"}}) {
      const Real frame = std::floor(bc->GetTime(id).Get() * fps + 1e-6);
      if (!(frame >= first && frame <= last)) {
        return Fail("bake: " + InScene() + SimLabel(sim) + " " + what + " its run at frame " +
                    std::string(RealToString(frame)) + " (parameter " +
                    std::to_string(id) + "), outside the scene's frames " + std::to_string(first) + " to " +
                    std::to_string(last) + " (--from and --to set its bake range)");
      }
    }
  }

  BaseThread thread;
  // A break ends the bake as Escape does, in order at the next frame; what
  // was baked until then is not written.
  const auto interrupted = [&](const std::string& where) {
    Fail("bake: interrupted " + where + "; nothing written");
    return 130;
  };
  for (BaseObject* sim : sims) {
    const std::string name = SimLabel(sim);
    if (Interrupted()) return interrupted("before " + name + " was baked");
    // As in the editor: the bake button is pressed at time 0, or at the
    // first frame of a scene that starts after it, with the scene evaluated
    // there.
    doc->SetTime(BaseTime(static_cast<Real>(std::max<LONG>(first, 0)), static_cast<Real>(fps)));
    doc->ExecutePasses(&thread, true, true, true);
    if (Interrupted()) return interrupted("before " + name + " was baked");
    const size_t boxes = hostlog::Dialogs().size();
    // The bake tells the host of every frame it has evaluated.
    BaseContainer* bc = sim->GetDataInstance();
    const LONG start = bc->GetTime(kSimStart).GetFrame(static_cast<Real>(fps));
    const LONG end = bc->GetTime(kSimBakeEnd).GetFrame(static_cast<Real>(fps));
    const LONG record_from = std::max(start, bc->GetTime(kSimBakeStart).GetFrame(static_cast<Real>(fps)));
    const long long keys_before = KeysUnder(sim);
    Progress progress(end - start + 1, end, fps);
    hostevents::WatchSyncMessages([&](LONG message) {
      if (message != EVMSG_TIMECHANGED) return;
      // The frame after the end, where the keys are thinned, counts as the
      // end's.
      const LONG frame = std::min(end, doc->GetTime().GetFrame(static_cast<Real>(fps)));
      progress.Frame(frame, frame - start + 1);
    });
    for (const simhost::RunStart& s : simhost::RunStarts(doc, start, end))
      if (s.sim == sim) simhost::NoteLearnedSpeeds(sim);
    DescID bake(kSimBakeButton);
    sim->Message(MSG_DESCRIPTION_COMMAND, &bake);
    hostevents::WatchSyncMessages(nullptr);
    progress.Done();
    if (BaseTime at; hostinput::BreakSeenAsEscape(&at))
      return interrupted("at frame " + std::to_string(at.GetFrame(static_cast<Real>(fps))) + " of " + name + "'s bake");
    if (Interrupted()) return interrupted("after " + name + " was baked");
    if (std::string box = simhost::NewBox(boxes); !box.empty()) return Fail("bake: " + InScene() + name + ": " + box);
    if (sim->GetDataInstance()->GetLong(kSimRunState) != kSimStateBaked)
      return Fail("bake: " + InScene() + name + " has nothing to bake");
    // What the keys cover: a range that ends before the scene leaves the
    // cars standing at their last keys for the rest of it.
    SayBaked(Printed(InScene() + name), start, record_from, end, last, KeysUnder(sim) - keys_before);
    std::fflush(stdout);  // shown as it happens, also through a pipe
  }
  String why;
  const StopLeavesNothing all_or_nothing("simhost: bake: interrupted while writing " + out + "; nothing written\n");
  if (!scenefile::Save(doc, Filename(String(out)), &why)) {
    if (Interrupted()) return interrupted("while writing " + out);
    return Fail("bake: " + std::string(why));
  }
  std::printf("%s\n", Printed("bake: wrote " + out).c_str());
  return 0;
}

}  // namespace simhost
