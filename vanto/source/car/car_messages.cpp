/*
 * Brings stored car parameters up to the current layout and keeps them within range. MigrateCar
 * first moves old suspension links, then runs steps chosen by the version read from the stored
 * text, normalizes the curves, stamps the current version and recomputes the roof and rig pose.
 * The other functions are called as parameters change or as the scene is built: mirroring a front
 * or rear value to its partner, clamping sizes, gears, crumple lengths and the shift band,
 * building spring sweeps, and carrying out rig commands for extra axles.
 */
#include "car/car_messages.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "car/car_params.h"
#include "carsim/axle_word.h"
#include "host_plugin.h"
#include "host_services.h"
#include "scene_build/object_builders.h"
#include "car/rig.h"

namespace {

// Old parameter ids that only the migration reads.
enum : LONG {
  OLD_BODY_LENGTH = 1010,
  OLD_BODY_WIDTH = 1011,
  OLD_BODY_HEIGHT = 1012,
  OLD_ENGINE_LENGTH = 1015,
  OLD_ENGINE_WIDTH = 1016,
  OLD_ENGINE_HEIGHT = 1017,
  OLD_SUSPENSION_BOTTOM = 5612,
  OLD_SUSPENSION_TOP = 5632,
  OLD_REST_BOTTOM = 6612,
  OLD_REST_TOP = 6632,
  OLD_TRACTION_CONTROL = 1960,  // .. 1963, moved to 1760 .. 1763
};

// Spline knot interpolation the curves are brought to.
constexpr LONG kCurveInterpolation = 2;
// Most forward gears an old scene stored.
constexpr LONG kOldMaxGears = 8;

// Front/rear pairs: an entry at an even position pairs with the next one.
constexpr LONG kPairedParameters[] = {1020, 1021, 1022, 1023, 1102, 1103, 1114, 1115, 1120, 1121, 1150,
                                      1151, 1152, 1153, 1800, 1801, 1802, 1803, 1804, 1805, 1812, 1813};

void MoveOldSuspensionLinks(BaseDocument* doc, BaseContainer& bc) {
  // A car that already has a bottom mount linked has been moved before, so the old links are left
  // alone.
  if (LinkedObject(doc, bc, RIG_SUSPENSION_BOTTOM)) return;
  for (LONG i = 0; i < 4; ++i) {
    if (BaseObject* b = LinkedObject(doc, bc, OLD_SUSPENSION_BOTTOM + i)) {
      bc.SetLink(RIG_SUSPENSION_BOTTOM + i, b);
      bc.SetVector(RIG_REST_SUSPENSION_BOTTOM + i, bc.GetVector(OLD_REST_BOTTOM + i));
    }
    if (BaseObject* t = LinkedObject(doc, bc, OLD_SUSPENSION_TOP + i)) {
      bc.SetLink(RIG_SUSPENSION_TOP + i, t);
      bc.SetVector(RIG_REST_SUSPENSION_TOP + i, bc.GetVector(OLD_REST_TOP + i));
    }
  }
  // The first two axles get types 0 and 1.
  bc.SetLong(RIG_AXLE_TYPE, 0);
  bc.SetLong((RIG_AXLE_TYPE + 1), 1);
}

// Before wheel parents existed a wheel's own children spun with it: they
// move under a new spinner Null. False when the Null cannot be made.
Bool AddWheelSpinners(BaseDocument* doc, BaseContainer& bc) {
  // The loop stops at the first wheel without a hub. A Null that cannot be made returns false, and
  // the wheels before it keep their new spinners.
  for (LONG k = 0; k < kMaxWheels; ++k) {
    BaseObject* wheel = LinkedObject(doc, bc, RIG_HUB + k);
    if (!wheel) break;
    BaseObject* spinner =
        CreateNullObject(doc, wheel, nullptr, GeLoadString(10016), 0, 0, 0.0, 1.0, kNoColour, 0);
    if (!spinner) return false;
    const BaseObject* bottom = LinkedObject(doc, bc, RIG_SUSPENSION_BOTTOM + k);
    const BaseObject* old_spinner = LinkedObject(doc, bc, RIG_SPINNER + k);
    // The next sibling is taken before a child moves: moving it changes its
    // siblings.
    BaseObject* next = nullptr;
    for (BaseObject* c = wheel->GetDown(); c; c = next) {
      next = c->GetNext();
      // The new spinner, the suspension mount and any linked spinner stay on the wheel, and every
      // other child moves under the spinner.
      if (c == spinner || c == bottom || c == old_spinner) continue;
      c->Remove();
      c->InsertUnder(spinner);
    }
    bc.SetLink(RIG_SPINNER + k, spinner);
  }
  return true;
}

}  // namespace

LONG CarVersionNumber(const String& text) {
  // The padding with "000" lets a shorter string still reach the read positions.
  const String padded = text + "000";
  LONG v = 0;
  // Digits at positions 7, 9, 10 and 12 build the number, and reading stops at the first
  // non-digit. For example, '1', '5', '1', '4' there give 1514.
  for (LONG pos : {7, 9, 10, 12}) {
    if (pos >= padded.GetLength()) break;
    const char c = padded[static_cast<std::size_t>(pos)];
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    v = v * 10 + (c - '0');
  }
  return v;
}

void MigrateCar(BaseDocument* doc, BaseObject* op, CarState& state) {
  if (!op) return;
  BaseContainer& bc = *op->GetDataInstance();
  MoveOldSuspensionLinks(doc, bc);
  // A clutch below 10 is raised to 10 whatever the version.
  if (bc.GetReal(CAR_CLUTCH) < 10.0) bc.SetReal(CAR_CLUTCH, 10.0);

  const LONG v = CarVersionNumber(bc.GetString(CAR_VERSION));
  // Old width, height and length reals become the x, y and z of the size vectors.
  if (v >= 1000 && v < 1500) {
    const Vector body(bc.GetReal(OLD_BODY_WIDTH), bc.GetReal(OLD_BODY_HEIGHT), bc.GetReal(OLD_BODY_LENGTH));
    bc.SetVector(CAR_BODY_SIZE, body);
    state.bodySize = body;
    bc.SetVector(CAR_ENGINE_SIZE,
                 Vector(bc.GetReal(OLD_ENGINE_WIDTH), bc.GetReal(OLD_ENGINE_HEIGHT), bc.GetReal(OLD_ENGINE_LENGTH)));
    bc.SetLong(CAR_START_MODE, 1);
  }
  // The gear count is also recounted at any version when the stored count is below 1.
  if ((v >= 1000 && v <= 1514) || bc.GetLong(CAR_GEAR_COUNT) < 1) {
    LONG gears = 0;
    while (gears < kOldMaxGears && bc.GetReal(CAR_GEAR_REVERSE + 1 + gears) > 0.0) ++gears;
    // The count is the run of positive ratios after reverse, at most 8. For example, ratios 3.5,
    // 2.1, 0 give 2.
    bc.SetLong(CAR_GEAR_COUNT, gears);
  }
  if (v >= 1000 && v <= 1599) {
    // Without a spinner the wheels stay as they are; the values below are
    // plain moves and go on regardless.
    AddWheelSpinners(doc, bc);
    bc.SetReal(CAR_GAP_MARGIN, 0.25);
    bc.SetReal(CAR_SPEED_SCALE, 1.0);
    bc.SetLong(CAR_COMMAND_LEVEL, 6);
    bc.SetVector(RIG_SAG_RESET_MARK, Vector(-1.0, -1.0, -1.0));
    // The four old traction and antilock values at 1960..1963 are copied in order to their new
    // ids.
    bc.SetBool(CAR_TRACTION_CONTROL, bc.GetBool(OLD_TRACTION_CONTROL));
    bc.SetReal(CAR_TRACTION_THRESHOLD, bc.GetReal(OLD_TRACTION_CONTROL + 1));
    bc.SetBool(CAR_ANTILOCK, bc.GetBool(OLD_TRACTION_CONTROL + 2));
    bc.SetReal(CAR_ANTILOCK_THRESHOLD, bc.GetReal(OLD_TRACTION_CONTROL + 3));
  }
  // The torque curve's axes follow the car's maximum rpm and maximum torque.
  NormalizeSplineCurve(&bc, CAR_TORQUE_CURVE, 0.0, bc.GetLong(CAR_MAX_RPM), 100.0, 0.0, bc.GetLong(CAR_MAX_TORQUE),
                       10.0, kCurveInterpolation);
  NormalizeSplineCurve(&bc, CAR_FORCE_CURVE, 0.0, 100.0, 1.0, 0.0, 100.0, 1.0, kCurveInterpolation);

  bc.SetString(CAR_VERSION, String(kCarVersionText));
  state.bodySize = bc.GetVector(CAR_BODY_SIZE);
  ComputeRoofCorners(bc, state);
  // The rig pose is reset after the roof corners are recomputed, and extra axles are placed last.
  ResetRigPose(doc, op);
  PlaceExtraAxles(doc, op, state);
}

LONG PairedParameter(LONG id) {
  constexpr LONG n = sizeof kPairedParameters / sizeof kPairedParameters[0];
  // XOR with 1 gives the other index of a pair. For example, 1102 at index 4 pairs with index 5,
  // which is 1103.
  for (LONG k = 0; k < n; ++k)
    if (kPairedParameters[k] == id) return kPairedParameters[k ^ 1];
  return 0;
}

Bool CopyPairedParameter(BaseContainer& bc, LONG id) {
  // A change to maximum rpm or torque rescales the torque curve and copies nothing.
  if (id == CAR_MAX_RPM || id == CAR_MAX_TORQUE) {
    RescaleTorqueCurve(bc);
    return false;
  }
  Bool copy = bc.GetBool(CAR_LINK_PAIRS);
  BaseContainer input;
  // Holding Ctrl while editing reverses the link-pairs setting for that one edit.
  if (GetInputState(BFM_INPUT_MOUSE, BFM_INPUT_QUALIFIER, input) && input.GetLong(BFM_INPUT_QUALIFIER) == QUALIFIER_CTRL)
    copy = !copy;
  const LONG partner = PairedParameter(id);
  // An id with no partner returns 0 and copies nothing.
  if (!copy || !partner) return false;
  bc.SetReal(partner, bc.GetReal(id));
  return true;
}

Real ClampLowerWins(Real value, Real lo, Real hi) {
  if (value < lo) return lo;
  // When the bounds cross, the lower bound wins. For example, value 20 with lo 10 and hi 3 gives
  // 10, and value 5 gives 10 too.
  if (value > hi) return hi < lo ? lo : hi;
  return value;
}

ShiftBand CorrectShiftBand(LONG limit, LONG up, LONG down, String& note) {
  note = String();
  ShiftBand band;
  // Example: with a limit of 7000, up 7500 and down 7200, the band becomes up 7000 and down 6500.
  band.up = std::max<LONG>(0, std::min(up, limit));
  // The run refuses a Shift Down below 0: a band narrower than 500 rpm
  // keeps it at 0.
  band.down = std::max<LONG>(0, std::min<LONG>(down, band.up - 500));
  // A note is written only for a value that was changed.
  if (band.up != up)
    note = String("Shift Up ") + LongToString(up) + " rpm is not between 0 and the engine's limit: " +
           LongToString(band.up);
  if (band.down != down) {
    if (note.GetLength()) note += "; ";
    note += String("Shift Down ") + LongToString(down) + " rpm is not 0 or more and 500 below Shift Up: " +
            LongToString(band.down);
  }
  return band;
}

void CorrectShiftBand(BaseContainer& bc, const String& carName) {
  String note;
  const ShiftBand band =
      CorrectShiftBand(bc.GetLong(CAR_MAX_RPM), bc.GetLong(CAR_SHIFT_UP), bc.GetLong(CAR_SHIFT_DOWN), note);
  // An empty note means both values were already in range, so nothing is written or printed.
  if (!note.GetLength()) return;
  bc.SetLong(CAR_SHIFT_UP, band.up);
  bc.SetLong(CAR_SHIFT_DOWN, band.down);
  GePrint(String("Car '") + carName + "': " + note + ".");
}

LONG HoldCrumpleLengths(BaseContainer& bc, const String& car, String* lines) {
  const Vector body = bc.GetVector(CAR_BODY_SIZE);
  struct Zone {
    LONG id;
    const char* name;
    Real room;
  } const zones[] = {{CAR_CRUMPLE_SIDE, "Crumple Length Side", 0.5 * body.x - 10.0},
                     {CAR_CRUMPLE_FRONT, "Crumple Length Front", 0.5 * body.z - 10.0},
                     {CAR_CRUMPLE_REAR, "Crumple Length Rear", 0.5 * body.z - 10.0}};
  LONG held = 0;
  for (const Zone& z : zones) {
    // A NaN passes both comparisons and comes back unchanged, which is why it counts as neither
    // changed nor held.
    const Real was = bc.GetReal(z.id), now = ClampLowerWins(was, 1.0, z.room);
    // A set keeps each length as a real, as it always did; a NaN is left to
    // the checks that refuse it.
    if (!lines) bc.SetReal(z.id, now);
    if (now == was || std::isnan(was)) continue;
    bc.SetReal(z.id, now);
    ++held;
    // For example, a body width of 200 leaves a side room of 90, so a side length of 120 is
    // reported as held at 90.
    if (lines)
      *lines += (lines->empty() ? "" : "\n") + car + ": parameter " + LongToString(z.id) + " (" + z.name + ") " +
                RealToString(was) + " is held at " + RealToString(now) +
                (now == 1.0 ? ", its least length" : ", within the body");
  }
  return held;
}

void ValidateCarParameters(BaseContainer& bc, CarState& state, const String& carName) {
  const Vector body = bc.GetVector(CAR_BODY_SIZE);
  state.bodySize = body;
  const Real w = body.x, h = body.y, l = body.z;
  const Real u = state.settings.unitsPerMetre;
  const Real f = 0.10000000149011612;

  Vector roof = bc.GetVector(CAR_ROOF_SIZE);
  roof.x = ClampLowerWins(roof.x, f * w, w);
  roof.y = ClampLowerWins(roof.y, f * u, 2.0 * h);
  roof.z = ClampLowerWins(roof.z, f * w, l);
  bc.SetVector(CAR_ROOF_SIZE, roof);
  // The roof can slide along z by half the length it leaves free. For example, a length of 400 and
  // roof length of 200 allow plus or minus 100.
  const Real roof_room = (l - roof.z) / 2.0;
  bc.SetReal(CAR_ROOF_Z, ClampLowerWins(bc.GetReal(CAR_ROOF_Z), -roof_room, roof_room));

  Vector engine = bc.GetVector(CAR_ENGINE_SIZE);
  engine.x = ClampLowerWins(engine.x, 0.1 * u, 0.9 * w);
  engine.y = ClampLowerWins(engine.y, 0.1 * u, 0.9 * w);
  engine.z = ClampLowerWins(engine.z, 0.1 * u, 0.9 * w);
  bc.SetVector(CAR_ENGINE_SIZE, engine);

  HoldCrumpleLengths(bc, String(), nullptr);

  CorrectShiftBand(bc, carName);

  // The warning appears once per car, because the stored flag stops it from appearing again.
  if (!bc.GetBool(CAR_CLUTCH_WARNED) && bc.GetReal(CAR_GEAR_REVERSE + 1) * bc.GetReal(CAR_GEAR_FINAL) > 11.0 &&
      bc.GetReal(CAR_CLUTCH) >= 40.0) {
    MessageDialog(GeLoadString(IDS_CLUTCH_WARNING));
    bc.SetBool(CAR_CLUTCH_WARNED, true);
  }

  // Each gear lower than the one before; the gearbox ends at 19, so a larger
  // stored count never reaches the final ratio's id.
  const LONG gears = bc.GetLong(CAR_GEAR_COUNT) < kCarMaxForwardGears ? bc.GetLong(CAR_GEAR_COUNT) : kCarMaxForwardGears;
  // Each gear is clamped between 0.1 and 0.1 below the gear before it. For example, 3.5 then 3.6
  // becomes 3.5 then 3.4.
  for (LONG i = 2; i <= gears; ++i) {
    const Real upper = bc.GetReal(CAR_GEAR_REVERSE + i - 1) - 0.1;
    bc.SetReal(CAR_GEAR_REVERSE + i, ClampLowerWins(bc.GetReal(CAR_GEAR_REVERSE + i), 0.1, upper));
  }

  state.autopilot.wrapRoute = bc.GetBool(CAR_ROUTE_WRAP) ? 1 : 0;
  // The ground offset is divided by units per metre and is left unchanged when the units are not
  // positive.
  if (u > 0.0) state.defaultGround.planeOffset = -bc.GetReal(CAR_GROUND_HEIGHT) / u;
  state.defaultGround.friction = bc.GetReal(CAR_GROUND_GRIP);
  state.defaultGround.gripFactor = bc.GetReal(CAR_GROUND_GRIP);
}

BaseObject* BuildSpringSweep(BaseDocument* doc, BaseObject* bottom, const BaseContainer& bc, Real diameter,
                             BaseObject** helix) {
  // The helix output is cleared first, so a failed sweep leaves it null.
  if (helix) *helix = nullptr;
  BaseObject* sweep = CreateSweepObject(doc, bottom, nullptr, GeLoadString(IDS_RIG_SPRING), 0);
  if (!sweep) return nullptr;
  // The sweep stands 0.375 of the wheel diameter above the mount.
  sweep->SetRelPos(Vector(0.0, 0.375 * diameter, 0.0));
  BaseObject* path =
      CreateHelixSpline(doc, sweep, nullptr, "Helix", bc.GetReal(CAR_SPRING_COIL_RADIUS), 0.5 * diameter, 12.0 * pi);
  if (helix) *helix = path;
  CreateCircleSpline(doc, sweep, "Circle", 5.0, PRIM_PLANE_XY);
  return sweep;
}

void HandleRigCommand(BaseDocument* doc, BaseObject* op, CarState& state, RigCommand& cmd) {
  // A command with an axle index out of range does nothing, whatever its kind.
  if (!op || cmd.index < 0 || cmd.index >= kRigCommandAxles) return;
  BaseContainer& bc = *op->GetDataInstance();
  const LONG a = cmd.index;
  switch (cmd.kind) {
    case RIGCOMMAND_ADD_AXLE:
      // The kind field is overwritten with the result, 1 for built and 0 for not.
      cmd.kind = BuildAndPlaceExtraAxle(doc, op, a, cmd.value, state.settings.unitsPerMetre) ? 1 : 0;
      break;
    case RIGCOMMAND_SET_AXLE_TYPE:
      // Extra axle types start after the first two, which MoveOldSuspensionLinks sets.
      bc.SetLong(RIG_AXLE_TYPE + 2 + a, cmd.value);
      break;
    case RIGCOMMAND_REMOVE_AXLE:
      RemoveExtraAxle(doc, op, a);
      break;
    case RIGCOMMAND_SKID_MARKS: {
      BaseObject* parent = FindOrCreateChild(doc, op, IDS_RIG_SKIDS_GROUP);
      if (!parent) break;
      parent->SetRelPos(Vector(0.0, 0.0, 0.0));
      // The axle word's group picks the wheel size; whether it steers does not.
      const bool rear = DecodeAxleWord(cmd.value).Rear();
      const Real width = bc.GetReal(rear ? CAR_WHEEL_WIDTH_REAR : CAR_WHEEL_WIDTH_FRONT);
      const Bool two_rails = bc.GetBool(CAR_SKID_TWO_RAILS);
      // Extra wheels are numbered after the four main ones, so axle a has wheels 2a+4 and 2a+5.
      BaseObject* left = BuildSkidMarkSweep(doc, parent, 2 * a + 4, width, two_rails);
      BaseObject* right = BuildSkidMarkSweep(doc, parent, 2 * a + 5, width, two_rails);
      if (left) cmd.result0 = left;
      if (right) cmd.result1 = right;
      // An undo step is recorded only when both rails were made.
      if (left && right && doc) {
        doc->StartUndo();
        doc->AddUndo(UNDOTYPE_NEW, left);
        doc->AddUndo(UNDOTYPE_NEW, right);
        doc->EndUndo();
      }
      break;
    }
    case RIGCOMMAND_SPRINGS: {
      const bool rear = DecodeAxleWord(cmd.value).Rear();
      const Real r = bc.GetReal(rear ? CAR_WHEEL_DIAMETER_REAR : CAR_WHEEL_DIAMETER_FRONT);
      for (LONG s = 0; s < 2; ++s) {
        // The bottom mounts for extra axles start after the four main wheels.
        BaseObject* bottom = LinkedObject(doc, bc, RIG_SUSPENSION_BOTTOM + 4 + 2 * a + s);
        if (!bottom) continue;
        BaseObject* helix = nullptr;
        BaseObject* sweep = BuildSpringSweep(doc, bottom, bc, r, &helix);
        if (!sweep) break;
        // Spring s = 0 fills result0 and spring s = 1 fills result1, and only when its helix
        // exists.
        if (helix) (s == 0 ? cmd.result0 : cmd.result1) = helix;
        if (doc) {
          doc->StartUndo();
          doc->AddUndo(UNDOTYPE_NEW, sweep);
          doc->EndUndo();
        }
      }
      break;
    }
    default:
      break;
  }
}
