#include "sim/model_inputs.h"

#include <algorithm>
#include <cmath>

#include "car/car_params.h"
#include "engine/car_dynamics.h"
#include "host_description.h"
#include "host_geometry.h"
#include "scene/ramps.h"

namespace {

// Positions in scene units, wherever a car may stand, and the sizes of
// its parts.
constexpr double kReach = 1.0e7;
constexpr double kSize = 1.0e6;
// Angles in radians; seconds; forces in N; torques in N m.
constexpr double kAngle = 1.0e3;
constexpr double kSeconds = 1.0e6;
constexpr double kForce = 1.0e9;
constexpr double kTorque = 1.0e5;
constexpr double kRatio = 1.0e3;
// The suspension as the model steps it stably at 1000 steps per second
// (a default car takes 25000 N/m and 15000 N s/m).
constexpr double kSpring = 1.0e8;
constexpr double kDamper = 5.0e4;
constexpr double kStiffness = 1.0e9;

using K = InputKind;
constexpr InputRead kBuild = InputRead::kBuild, kAlways = InputRead::kAlways, kFrames = InputRead::kFrames;
constexpr ModelInput kRows[] = {
    {CAR_START_POSITION, K::kVector, -kReach, kReach, kBuild},
    {CAR_START_HEADING, K::kReal, -kAngle, kAngle, kBuild},
    {CAR_START_DELAY, K::kTime, -kSeconds, kSeconds, kBuild},
    {CAR_BODY_SIZE, K::kVector, 0.0, kSize, kBuild},
    {CAR_ENGINE_SIZE, K::kVector, 0.0, kSize, kBuild},
    {CAR_ROOF_SIZE, K::kVector, 0.0, kSize, kBuild},
    {CAR_ROOF_Z, K::kReal, -kReach, kReach, kBuild},
    {CAR_WHEEL_DIAMETER_FRONT, K::kReal, 0.0, kSize, kBuild},
    {CAR_WHEEL_DIAMETER_REAR, K::kReal, 0.0, kSize, kBuild},
    {CAR_WHEEL_WIDTH_FRONT, K::kReal, 0.0, kSize, kBuild},
    {CAR_WHEEL_WIDTH_REAR, K::kReal, 0.0, kSize, kBuild},
    {CAR_MASS_BODY, K::kReal, 0.0, kMaxModelMass, kBuild},
    {CAR_MASS_ENGINE, K::kReal, 0.0, kMaxModelMass, kBuild},
    {CAR_MASS_WHEEL_FRONT, K::kReal, 0.0, kMaxModelMass, kBuild},
    {CAR_MASS_WHEEL_REAR, K::kReal, 0.0, kMaxModelMass, kBuild},
    {CAR_DRAG, K::kReal, 0.0, 1.0e3, kBuild},
    // Below -1 the tyres' radial stiffness would turn negative.
    {CAR_DOWNFORCE_FRONT, K::kReal, -1.0, 100.0, kBuild},
    {CAR_DOWNFORCE_REAR, K::kReal, -1.0, 100.0, kBuild},
    {CAR_BRAKE_FRONT, K::kReal, 0.0, kTorque * 100.0, kBuild},
    {CAR_BRAKE_REAR, K::kReal, 0.0, kTorque * 100.0, kBuild},
    {CAR_HANDBRAKE, K::kReal, 0.0, kTorque * 100.0, kBuild},
    {CAR_CORNERING_FRONT, K::kReal, 0.0, kStiffness, kBuild},
    {CAR_CORNERING_REAR, K::kReal, 0.0, kStiffness, kBuild},
    {CAR_LONGITUDINAL_FRONT, K::kReal, 0.0, kStiffness, kBuild},
    {CAR_LONGITUDINAL_REAR, K::kReal, 0.0, kStiffness, kBuild},
    {CAR_DRIVE, K::kLong, 1.0, 3.0, kBuild},
    {CAR_MAX_RPM, K::kLong, 1.0, 1.0e5, kBuild},
    {CAR_TORQUE_CURVE, K::kCurve, -kTorque, kTorque, kBuild},
    {CAR_GEAR_COUNT, K::kLong, 0.0, kCarMaxForwardGears, kBuild},
    // The reverse gear, then the forward gears up to the car's count.
    {CAR_GEAR_REVERSE, K::kReal, 0.0, kRatio, kBuild},
    {CAR_GEAR_REVERSE + 1, K::kReal, 0.0, kRatio, kBuild, kGears},
    {CAR_GEAR_FINAL, K::kReal, 0.0, kRatio, kBuild},
    {CAR_CLUTCH, K::kReal, 0.0, kStiffness, kBuild},
    {CAR_SHIFT_DOWN, K::kLong, 0.0, 1.0e5, kBuild},
    {CAR_SHIFT_UP, K::kLong, 0.0, 1.0e5, kBuild},
    {CAR_TRACTION_THRESHOLD, K::kReal, 0.0, 1.0, kBuild},
    {CAR_ANTILOCK_THRESHOLD, K::kReal, 0.0, 1.0, kBuild},
    {CAR_SPRING_FRONT, K::kReal, 0.0, kSpring, kBuild},
    {CAR_SPRING_REAR, K::kReal, 0.0, kSpring, kBuild},
    {CAR_DAMPER_FRONT, K::kReal, 0.0, kDamper, kBuild},
    {CAR_DAMPER_REAR, K::kReal, 0.0, kDamper, kBuild},
    {CAR_ANTIROLL_FRONT, K::kReal, 0.0, kStiffness, kBuild},
    {CAR_ANTIROLL_REAR, K::kReal, 0.0, kStiffness, kBuild},
    {CAR_CAMBER_FRONT, K::kReal, -kAngle, kAngle, kBuild},
    {CAR_CAMBER_REAR, K::kReal, -kAngle, kAngle, kBuild},
    {CAR_STEERING_LOCK, K::kReal, -kAngle, kAngle, kBuild},
    {CAR_CASTER, K::kReal, -kAngle, kAngle, kBuild},
    {CAR_STEERING_RATE, K::kReal, -kAngle * 1.0e3, kAngle * 1.0e3, kBuild},
    {CAR_CRASH_FRONT_MODE + 1, K::kTime, -kSeconds, kSeconds, kBuild},
    {CAR_CRASH_FRONT_MODE + 2, K::kReal, 0.0, 1.0, kBuild},
    {CAR_CRASH_SIDE_MODE + 1, K::kTime, -kSeconds, kSeconds, kBuild},
    {CAR_CRASH_SIDE_MODE + 2, K::kReal, 0.0, 1.0, kBuild},
    {CAR_CRASH_REAR_MODE + 1, K::kTime, -kSeconds, kSeconds, kBuild},
    {CAR_CRASH_REAR_MODE + 2, K::kReal, 0.0, 1.0, kBuild},
    // The autopilot's settings and the default ground are read every frame.
    // The rig's rest pose, where the model build puts the body, the engine
    // and the wheels (a settings file's axle positions land here).
    {RIG_REST_BODY, K::kVector, -kReach, kReach, kBuild, 1, "Body Rest Position"},
    {RIG_REST_ENGINE, K::kVector, -kReach, kReach, kBuild, 1, "Engine Rest Position"},
    {RIG_REST_HUB, K::kVector, -kReach, kReach, kBuild, kAllWheels, "Wheel Rest Position"},
    // Each axle's word, which a scene or a script can set to any number.
    {RIG_AXLE_TYPE, K::kAxle, 0.0, 2147483647.0, kBuild, kAllAxles, "Axle Type"},
    {CAR_ANTICIPATION, K::kReal, 0.0, 1.0, kAlways},
    {CAR_GAP_DISTANCE, K::kReal, 0.0, kReach, kAlways},
    {CAR_LATERAL_OFFSET, K::kReal, -kReach, kReach, kAlways},
    {CAR_SPEED_SCALE, K::kReal, 0.0, 1.0e3, kAlways},
    {CAR_GAP_MARGIN, K::kReal, 0.0, 1.0, kAlways},
    {CAR_GAP_ANGLE, K::kReal, -kAngle, kAngle, kAlways},
    {CAR_GROUND_HEIGHT, K::kReal, -kReach, kReach, kAlways},
    {CAR_GROUND_GRIP, K::kReal, 0.0, 1.0e3, kAlways},
    // A queued force and the direct inputs: the start clears the force and
    // switches the direct inputs off, a frame reads them.
    {CAR_FORCE, K::kVector, -kForce, kForce, kFrames, 1, "External Force"},
    {CAR_FORCE_POINT, K::kVector, -kReach, kReach, kFrames, 1, "External Force Point"},
    {kParamDirectSteer, K::kReal, -1.0, 1.0, kFrames},
    {kParamDirectThrottle, K::kReal, 0.0, 1.0, kFrames},
    {kParamDirectBrake, K::kReal, 0.0, 1.0, kFrames},
    {kParamDirectHandbrake, K::kReal, 0.0, 1.0, kFrames},
    {kParamDirectSlip, K::kLong, 0.0, 3.0, kFrames},
};

// How many ids a row stands for at most.
LONG Slots(const ModelInput& row) {
  return row.count == kGears       ? kCarMaxForwardGears
         : row.count == kAllWheels ? kMaxWheels
         : row.count == kAllAxles  ? kMaxWheels / 2
                                   : row.count;
}

bool Outside(double v, double lo, double hi) { return !(v >= lo && v <= hi); }

InputFault Fault(LONG id, double lo, double hi, double v, LONG knot = -1) {
  InputFault f;
  f.id = id;
  f.lo = lo;
  f.hi = hi;
  f.finite = std::isfinite(v);
  f.knot = knot;
  return f;
}

InputFault CheckRow(const ModelInput& row, LONG id, const BaseContainer& bc, double lo, double hi) {
  switch (row.kind) {
    case K::kReal: {
      const double v = bc.GetReal(id);
      if (Outside(v, lo, hi)) return Fault(id, lo, hi, v);
      break;
    }
    case K::kLong: {
      // Read as the model reads it; a 64-bit number or a real beyond an int
      // reads as another value there, so it is taken whole here.
      const double v = bc.GetReal(id);
      if (Outside(v, lo, hi) || v != std::floor(v)) return Fault(id, lo, hi, v);
      break;
    }
    case K::kAxle: {
      // Read as the int the model reads; its low byte is the group, and only
      // the front's (0) and the rear's (1) have values of their own.
      const double v = bc.GetReal(id);
      if (Outside(v, lo, hi) || v != std::floor(v) || (static_cast<LONG>(v) & 0xFF) > 1) return Fault(id, lo, hi, v);
      break;
    }
    case K::kVector: {
      const Vector v = bc.GetVector(id);
      for (double c : {v.x, v.y, v.z})
        if (Outside(c, lo, hi)) return Fault(id, lo, hi, c);
      break;
    }
    case K::kTime: {
      const double v = bc.GetTime(id).Get();
      if (Outside(v, lo, hi)) return Fault(id, lo, hi, v);
      break;
    }
    case K::kCurve: {
      const auto* curve = static_cast<const SplineData*>(bc.GetCustomDataType(id, CUSTOMDATATYPE_SPLINE));
      if (!curve) break;
      for (LONG k = 0; k < curve->GetKnotCount(); ++k) {
        const SplineKnot* knot = curve->GetKnot(k);
        if (!knot) continue;
        const Vector p = knot->pos;
        if (!std::isfinite(p.x)) return Fault(id, lo, hi, p.x, k);
        if (Outside(p.y, lo, hi)) return Fault(id, lo, hi, p.y, k);
      }
      break;
    }
  }
  return InputFault();
}

}  // namespace

const ModelInput* ModelInputs(LONG* count) {
  if (count) *count = static_cast<LONG>(sizeof kRows / sizeof kRows[0]);
  return kRows;
}

void InputLimits::Resolve(Description* desc) {
  first_.clear();
  lo_.clear();
  hi_.clear();
  for (const ModelInput& row : kRows) {
    first_.push_back(static_cast<LONG>(lo_.size()));
    for (LONG k = 0; k < Slots(row); ++k) {
      double lo = row.lo, hi = row.hi;
      // A curve's range is its knots' heights, which no limit describes.
      const BaseContainer* entry = desc && row.kind != K::kCurve ? desc->GetParameterI(DescID(row.id + k)) : nullptr;
      if (entry && entry->GetType(DESC_MIN) != DA_NIL) lo = entry->GetReal(DESC_MIN);
      if (entry && entry->GetType(DESC_MAX) != DA_NIL) hi = entry->GetReal(DESC_MAX);
      lo_.push_back(lo);
      hi_.push_back(hi);
    }
  }
}

InputFault CheckModelInputs(const BaseContainer& bc, Description* desc, bool atFrame) {
  InputLimits limits;
  limits.Resolve(desc);
  return CheckModelInputs(bc, limits, atFrame);
}

InputFault CheckModelInputs(const BaseContainer& bc, const InputLimits& limits, bool atFrame) {
  for (LONG r = 0; r < static_cast<LONG>(sizeof kRows / sizeof kRows[0]); ++r) {
    const ModelInput& row = kRows[r];
    if (row.read != InputRead::kAlways && (row.read == InputRead::kFrames) != atFrame) continue;
    const LONG count = row.count == kGears ? std::clamp<LONG>(bc.GetLong(CAR_GEAR_COUNT), 0, kCarMaxForwardGears)
                                           : Slots(row);
    for (LONG k = 0; k < count; ++k) {
      // An axle the car has not (no wheel linked) is not read.
      if (row.count == kAllAxles && bc.GetType(RIG_HUB + 2 * k) == DA_NIL) continue;
      InputFault f = CheckRow(row, row.id + k, bc, limits.Lo(r, k), limits.Hi(r, k));
      if (f.id == 0) continue;
      f.kind = row.kind;
      f.name = row.name;
      f.slot = count > 1 || row.count != 1 ? k + 1 : 0;
      return f;
    }
  }
  return InputFault();
}
