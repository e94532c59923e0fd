/*
 * Answers a Car's questions about its surroundings. QueryCarStatus clears and rebuilds the add-on
 * flag bits, then reads the parent Sim's run state. BeforeSimStart and RunUnderWay judge timing
 * against the Sim, and CountPrecedingCars walks back through the siblings. The caption helpers
 * upper-case and fit UTF-8 text for the dashboard, and LoadHudLabels chains them for each row.
 */
#include "car/car_status.h"

#include "car/car_params.h"
#include "scene/carstate.h"
#include "host_plugin.h"
#include "car/add_ons.h"

namespace {

// An add-on tag counts only when it was made for a car.
bool HasCarTag(BaseObject* op, LONG type) {
  BaseTag* tag = op->GetTag(type);
  return tag && tag->GetDataInstance()->GetLong(ADDON_TAG_OWNER) == ID_CAR;
}

// UTF-8 continuation bytes have the form 10xxxxxx; FitToWidth keeps them with their lead byte, so
// each counted character is a whole sequence.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

BaseObject* QueryCarStatus(CarState& state, BaseObject* op, LONG& status) {
  state.flags = 0;
  status = 0;
  if (!op) return nullptr;
  if (HasCarTag(op, ID_KOLVARIS)) state.flags |= CARFLAG_CRUMPLE_TAG;
  if (HasCarTag(op, ID_ROTELIX)) state.flags |= CARFLAG_RIG_TAG;
  BaseObject* parent = op->GetUp();
  // The add-on bits are already set here, so they hold even for a car without a Sim parent.
  if (!parent || parent->GetType() != ID_SIM) return nullptr;
  const BaseContainer* sim = parent->GetDataInstance();
  status = sim->GetLong(SIM_RUN_STATE);
  if (!sim->GetBool(SIM_RUNNING)) return nullptr;
  if (sim->GetBool(SIM_DISPLAY)) status |= CARSTATUS_DISPLAY;
  return parent;
}

bool BeforeSimStart(const BaseObject* op, double t) {
  const BaseObject* parent = op ? op->GetUp() : nullptr;
  return parent && parent->GetType() == ID_SIM && t < parent->GetDataInstance()->GetTime(SIM_START).Get();
}

bool RunUnderWay(LONG run, const CarState& state) {
  if (run == SIMSTATE_RESET) return false;
  // A running Sim whose time has not passed its start time is not under way; any other state
  // except reset, e.g. BAKED or ERROR, is.
  return run != SIMSTATE_RUNNING || state.settings.simTime > state.settings.startTime;
}

LONG CountPrecedingCars(BaseObject* op) {
  LONG count = 0;
  if (!op) return 0;
  for (BaseObject* o = op->GetPred(); o; o = o->GetPred())
    if (o->GetType() == ID_CAR) ++count;
  return count;
}

String HudUpperCase(const String& text) {
  String out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - 'a' + 'A');
    } else if (c == 0xC3 && i + 1 < out.size()) {
      // U+00E0..U+00FE (a grave .. thorn, not the division sign) are 0x20
      // above their capitals.
      unsigned char d = static_cast<unsigned char>(out[i + 1]);
      if (d >= 0xA0 && d <= 0xBE && d != 0xB7) out[i + 1] = static_cast<char>(d - 0x20);
      // Steps over the second byte, changed or not, so it is never read as a lead byte.
      ++i;
    }
  }
  return out;
}

String FitToWidth(const String& text, LONG width) {
  String out;
  LONG chars = 0;
  size_t i = 0;
  // Counts characters, not bytes: a two-byte letter such as Ö counts once.
  while (i < text.size() && chars < width) {
    size_t end = i + 1;
    while (end < text.size() && IsContinuation(static_cast<unsigned char>(text[end]))) ++end;
    out.append(text, i, end - i);
    i = end;
    ++chars;
  }
  // Pads up to the width: "RPM" at width 22 gets 19 blanks.
  out.append(static_cast<size_t>(width - chars), ' ');
  return out;
}

void LoadHudLabels(HudLabels& labels) {
  static constexpr LONG kLabelStrings[kHudLabelCount] = {10042, 10044, 10045, 10046, 10047, 10049};
  for (LONG i = 0; i < kHudLabelCount; ++i)
    labels.row[i] = FitToWidth(HudUpperCase(GeLoadString(kLabelStrings[i])), kHudLabelWidth);
}
