/*
 * Steps the document frame by frame from the Sim's start time through its bake range, telling the
 * cars before each frame which bake phase it belongs to, then marks the Sim baked. Each frame
 * stores the phase in the run view, sends it to the run's cars by a link message, then evaluates
 * the document at that time. RebuildCars asks the Sim's car children to rebuild and resets the
 * Sim's run state.
 */
#include "bake/sim_bake.h"

#include <cstdint>

#include "car/car_status.h"
#include "host_file.h"
#include "host_services.h"
#include "car/add_ons.h"
#include "sim/sim_params.h"
#include "sim/sim_run.h"
#include "carsim/link_message.h"

namespace {

void SendBakePhase(const SimRunView& run) {
  std::int32_t phase = run.GetBakePhase();
  // Read afresh each time: an evaluation may have collected the cars again.
  for (LONG i = 0; i < run.CarCount(); ++i) {
    BaseObject* car = run.Cars()[i].object;
    if (!car) continue;
    SimLinkMessage msg{SIMLINK_BAKE_PHASE, &phase};
    car->Message(MSG_SIMLINK, &msg);
  }
}

bool EscapePressed() {
  BaseContainer state;
  return GetInputState(BFM_INPUT_KEYBOARD, KEY_ESC, state) && state.GetLong(BFM_INPUT_VALUE) != 0;
}

// Expects t quantized to fps, so its numerator counts frames: 24/24 becomes 25/24.
BaseTime NextFrame(const BaseTime& t, LONG fps) { return BaseTime(t.GetNumerator() + 1.0, static_cast<Real>(fps)); }

}  // namespace

void BakeSimulation(BaseDocument* doc, BaseObject* sim, SimRunView& run) {
  if (!doc || !sim || sim->GetType() != ID_SIM) return;
  BaseContainer* bc = sim->GetDataInstance();
  // Stepping a disabled Sim would run nothing and record nothing over the
  // keys the cars already carry.
  if (bc->GetLong(SIM_RUN_STATE) == SIMSTATE_BAKED) {
    MessageDialog(GeLoadString(IDS_SIM_ALREADY_BAKED));
    return;
  }

  const LONG fps = doc->GetFps();
  const BaseTime start = QuantizeToFrames(bc->GetTime(SIM_BAKE_START), fps);
  BaseTime end = QuantizeToFrames(bc->GetTime(SIM_BAKE_END), fps);
  BaseTime t = QuantizeToFrames(bc->GetTime(SIM_START), fps);

  GeShowMouse(MOUSE_BUSY);
  doc->SetTime(t);
  // One frame past the bake end: with start 0, end 10 at 1 fps, frames 0 to 10 run as first or
  // inside and frame 11 runs as last, then the loop stops at 12.
  end = NextFrame(end, fps);
  for (;;) {
    // Escape makes this frame the last one, and the loop exits after it.
    if (EscapePressed()) end = t;
    // Frames before the bake start keep the phase already stored.
    LONG phase = run.GetBakePhase();
    if (t == start) phase = BAKEPHASE_FIRST;
    if (t > start) phase = BAKEPHASE_INSIDE;
    if (!(t < end)) phase = BAKEPHASE_LAST;
    run.SetBakePhase(phase);
    SendBakePhase(run);

    t = QuantizeToFrames(t, fps);
    doc->SetTime(t);
    doc->ExecutePasses(nullptr, true, true, false, 2);
    GeSyncMessage(EVMSG_TIMECHANGED);
    EventAdd(EVENT_ANIMATE);

    t = NextFrame(t, fps);
    if (t > end) break;
  }
  run.SetBakePhase(BAKEPHASE_NONE);
  SendBakePhase(run);

  bc->SetBool(SIM_RUNNING, false);
  bc->SetLong(SIM_RUN_STATE, SIMSTATE_BAKED);
  // Back at time 0, or at the first frame of a scene that starts after it:
  // a time the scene holds.
  const BaseTime zero(0.0, static_cast<Real>(fps));
  doc->SetTime(doc->GetMinTime() > zero ? doc->GetMinTime() : zero);
  GeShowMouse(MOUSE_NORMAL);
  EventAdd(EVENT_FORCEREDRAW);
}

void RebuildCars(BaseDocument*, BaseObject* sim) {
  if (!sim) return;
  for (BaseObject* c = sim->GetDown(); c; c = c->GetNext()) {
    if (c->GetType() != ID_CAR) continue;
    SimLinkMessage msg{SIMLINK_REBUILD, nullptr};
    c->Message(MSG_SIMLINK, &msg);
  }
  sim->GetDataInstance()->SetLong(SIM_RUN_STATE, SIMSTATE_RESET);
}
