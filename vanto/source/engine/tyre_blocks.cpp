// The tyre blocks of a car's force pass: up to four wheels on the ground
// side by side through the tyre model (built once for four-wide registers
// and once without), the plan that keeps what a block's full gather finds,
// and one wheel's contact frame and tyre load by the same formulas.
#include "engine/tyre_blocks.h"

#include <cstdint>
#include <cstring>

#include "engine/car_dynamics.h"
#include "engine/elementary.h"
#include "engine/engine_globals.h"
#include "engine/tyre.h"

namespace {

// A vector of wheel quantities: T is double for one wheel, Double4 for four
// side by side.
template <class T>
struct Triple {
  T x, y, z;
};

template <class T>
VANTO_LANE_INLINE Triple<T> Rotate(const Mat3& M, const Triple<T>& v) {
  const double* R = M.m;
  return {R[0] * v.x + R[1] * v.y + R[2] * v.z, R[3] * v.x + R[4] * v.y + R[5] * v.z,
          R[6] * v.x + R[7] * v.y + R[8] * v.z};
}

template <class T>
VANTO_LANE_INLINE Triple<T> RotateBack(const Mat3& M, const Triple<T>& v) {
  const double* R = M.m;
  return {R[0] * v.x + R[3] * v.y + R[6] * v.z, R[1] * v.x + R[4] * v.y + R[7] * v.z,
          R[2] * v.x + R[5] * v.y + R[8] * v.z};
}

template <class T>
VANTO_LANE_INLINE Triple<T> Cross(const Triple<T>& a, const Triple<T>& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

template <class T>
VANTO_LANE_INLINE T Dot(const Triple<T>& a, const Triple<T>& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}

// One wheel's mounting, in body axes from the centre of mass.
template <class T>
struct WheelMount {
  Triple<T> hub;          // at the current compression
  Triple<T> suspension;   // direction of travel
  T compressionRate;
  Triple<T> axle;         // axle direction
};

inline WheelMount<double> MountOf(const WheelState& w) {
  const Vec3 &m = w.mountPoint, &s = w.suspensionDirection, &a = w.axleDirection;
  const double c = w.compression;
  return {{m.x + c * s.x, m.y + c * s.y, m.z + c * s.z}, {s.x, s.y, s.z}, w.compressionRate, {a.x, a.y, a.z}};
}

// World hub position, hub velocity and axle direction.
template <class T>
VANTO_LANE_INLINE void ContactFrame(const RigidBody& b, const WheelMount<T>& w, Triple<T>& hub, Triple<T>& hubVelocity,
                                    Triple<T>& axle) {
  const Vec3& o = b.angularVelocity;
  const Triple<T>& l = w.hub;
  const T c = w.compressionRate;
  const Triple<T> rel{o.y * l.z - o.z * l.y + c * w.suspension.x, o.z * l.x - o.x * l.z + c * w.suspension.y,
                      o.x * l.y - o.y * l.x + c * w.suspension.z};
  const Triple<T> v = Rotate(b.rotation, rel);
  hubVelocity = {v.x + b.velocity.x, v.y + b.velocity.y, v.z + b.velocity.z};
  const Triple<T> h = Rotate(b.rotation, l);
  hub = {h.x + b.position.x, h.y + b.position.y, h.z + b.position.z};
  axle = Rotate(b.rotation, w.axle);
}

// What a tyre force (world) at a contact point (world) does: its moment
// about the hub along the axle turns the wheel, its part along the
// suspension loads the spring, and the whole force acts on the body at the
// contact point (the moment in body axes about the centre of mass).
template <class T>
struct TyreLoad {
  T axleTorque, suspensionForce;
  Triple<T> bodyTorque;
};

template <class T>
VANTO_LANE_INLINE TyreLoad<T> LoadOfTyreForce(const RigidBody& b, const WheelMount<T>& w, const Triple<T>& contactPoint,
                                              const Triple<T>& force) {
  const Triple<T> cp = RotateBack(b.rotation, Triple<T>{contactPoint.x - b.position.x, contactPoint.y - b.position.y,
                                                        contactPoint.z - b.position.z});
  const Triple<T> F = RotateBack(b.rotation, force);
  const Triple<T> lever{cp.x - w.hub.x, cp.y - w.hub.y, cp.z - w.hub.z};
  return {Dot(Cross(lever, F), w.axle), Dot(F, w.suspension), Cross(cp, F)};
}

// Adds one wheel's tyre load to the wheel and the body. The world force is
// added to the body's force as it is: turning it into body axes and back
// would only add rounding.
inline void AddTyreLoad(Vec3& bodyTorque, Vec3& bodyForce, WheelState& w, const TyreLoad<double>& load,
                        const Vec3& force) {
  w.axleTorque += load.axleTorque;
  w.suspensionForce += load.suspensionForce;
  bodyTorque.x += load.bodyTorque.x;
  bodyTorque.y += load.bodyTorque.y;
  bodyTorque.z += load.bodyTorque.z;
  AddToVec3(bodyForce, force);
}

// The four wheels' values go straight into vectors, built in registers: a
// wide read of values just stored one by one would wait for all of them.
#define VANTO_WHEELS(value) Double4{b.w[0]->value, b.w[1]->value, b.w[2]->value, b.w[3]->value}

VANTO_LANE_INLINE void PrepareTyreBlock(CarDynamics& d, TyreBlockLanes& b) {
  using vanto::Double4;
  using vanto::Store4;
  constexpr int32 kLanes = TyreLanes::kWidth;
  TyreLanes& t = b.t;
  t.count = b.count;
  const TyreBlock* tb[kLanes];
  for (int32 l = 0; l < kLanes; ++l) {
    const int32 i = b.wheel[l < b.count ? l : b.count - 1];
    b.at[l] = i;
    b.w[l] = &d.wheels[i];
    tb[l] = &d.tyreBlock[i];
    for (int32 k = 0; k < 3; ++k) {
      t.profiles[k][l] = &d.tyreProfiles[k][tb[l]->profileGroup];
      t.curveTable[k][l] = d.tyreCurveTables[tb[l]->profileGroup][k];
    }
    t.ground[l] = d.wheelGround[i];
    t.output[l] = &d.tyreOutput[i];
  }
  const int32(&at)[kLanes] = b.at;
#define VANTO_TYRES(value) Double4{tb[0]->value, tb[1]->value, tb[2]->value, tb[3]->value}
  Store4(b.radius, VANTO_TYRES(radius));
  Store4(t.stiffness, VANTO_TYRES(radialStiffness));
#undef VANTO_TYRES
  Store4(t.staticLoad, Double4{d.staticWheelLoad[at[0] / 2], d.staticWheelLoad[at[1] / 2],
                               d.staticWheelLoad[at[2] / 2], d.staticWheelLoad[at[3] / 2]});
  Store4(b.mountPoint[0], VANTO_WHEELS(mountPoint.x));
  Store4(b.mountPoint[1], VANTO_WHEELS(mountPoint.y));
  Store4(b.mountPoint[2], VANTO_WHEELS(mountPoint.z));
  Store4(b.suspension[0], VANTO_WHEELS(suspensionDirection.x));
  Store4(b.suspension[1], VANTO_WHEELS(suspensionDirection.y));
  Store4(b.suspension[2], VANTO_WHEELS(suspensionDirection.z));
  Store4(b.axle[0], VANTO_WHEELS(axleDirection.x));
  Store4(b.axle[1], VANTO_WHEELS(axleDirection.y));
  Store4(b.axle[2], VANTO_WHEELS(axleDirection.z));
  PrepareTyreLanes(t, true);
}

// Step 4 of the force pass for a prepared block: the wheels' contact
// frames, the tyre model and the forces onto the body, the wheels side by
// side. Returns whether any of them touches the ground.
VANTO_LANE_INLINE bool RunTyreBlock(CarDynamics& d, TyreBlockLanes& b) {
  using vanto::Double4;
  using vanto::Load4;
  using vanto::Store4;
  RigidBody& body = d.body;
  TyreLanes& t = b.t;
  const int32(&at)[TyreLanes::kWidth] = b.at;
#define VANTO_AT(array) Double4{array[at[0]], array[at[1]], array[at[2]], array[at[3]]}
  const Double4 rolling = VANTO_WHEELS(spinRate) * Load4(b.radius);
  const Double4 lateralSlip = VANTO_AT(d.lateralSlip.working), wheelSlip = VANTO_AT(d.wheelSlip.working);
#undef VANTO_AT
  const Double4 compression = VANTO_WHEELS(compression);
  const Triple<Double4> suspension{Load4(b.suspension[0]), Load4(b.suspension[1]), Load4(b.suspension[2])};
  const WheelMount<Double4> m{{Load4(b.mountPoint[0]) + compression * suspension.x,
                               Load4(b.mountPoint[1]) + compression * suspension.y,
                               Load4(b.mountPoint[2]) + compression * suspension.z},
                              suspension,
                              VANTO_WHEELS(compressionRate),
                              {Load4(b.axle[0]), Load4(b.axle[1]), Load4(b.axle[2])}};
  Triple<Double4> hub, velocity, axle;
  ContactFrame(body, m, hub, velocity, axle);

  // The model takes the wheels' values straight from the registers.
  const TyreModelInputs in{{hub.x, hub.y, hub.z},
                           {velocity.x, velocity.y, velocity.z},
                           {axle.x, axle.y, axle.z},
                           rolling,
                           lateralSlip,
                           wheelSlip};
  TyreModelResults out;
  RunTyreModel(t, in, out, &d.tyreConstants[kTyreCa], &d.tyreConstants[kTyreLk]);

  const Triple<Double4> force{out.force[0], out.force[1], out.force[2]};
  bool anyContact = false;
  for (int32 l = 0; l < b.count; ++l) {
    const int32 i = b.wheel[l];
    d.lateralSlip.rate[i] = t.lateralRate[l];
    d.wheelSlip.rate[i] = t.wheelRate[l];
    anyContact = anyContact || t.contact[l];
  }
  // A block in the air puts no load on the wheels or the body.
  if (!anyContact) return false;
  const TyreLoad<Double4> load =
      LoadOfTyreForce(body, m, {out.contactPoint[0], out.contactPoint[1], out.contactPoint[2]}, force);
  // The body's sums are kept in registers over the block, added to in
  // wheel order as one wheel after the other would.
  Vec3 torque = body.torque, bodyForce = body.force;
  for (int32 l = 0; l < b.count; ++l) {
    if (!t.contact[l]) continue;
    const int32 i = b.wheel[l];
    const TyreLoad<double> one{load.axleTorque[l], load.suspensionForce[l],
                               {load.bodyTorque.x[l], load.bodyTorque.y[l], load.bodyTorque.z[l]}};
    AddTyreLoad(torque, bodyForce, d.wheels[i], one, Vec3(force.x[l], force.y[l], force.z[l]));
  }
  body.torque = torque;
  body.force = bodyForce;
  return true;
}

// A block's part of the plan from the block gathered in full.
void KeepTyreBlockPlan(const CarDynamics& d, const TyreBlockLanes& b, TyreBlockPlan::Block& p) {
  constexpr int32 kLanes = TyreLanes::kWidth;
  static_assert(TyreBlockPlan::kWidth == kLanes);
  const TyreLanes& t = b.t;
  p.count = b.count;
  for (int32 l = 0; l < kLanes; ++l) {
    p.wheel[l] = b.at[l];
    p.group[l] = d.tyreBlock[b.at[l]].profileGroup;
  }
  p.sharedSampling = t.sharedSampling ? 1 : 0;
  std::memcpy(p.radius, b.radius, sizeof p.radius);
  std::memcpy(p.stiffness, t.stiffness, sizeof p.stiffness);
  std::memcpy(p.staticLoad, t.staticLoad, sizeof p.staticLoad);
  std::memcpy(p.mountPoint, b.mountPoint, sizeof p.mountPoint);
  std::memcpy(p.suspension, b.suspension, sizeof p.suspension);
  // Without shared sampling the tyre pass reads no sampling: kept as zeros,
  // so that two plans of the same car compare equal as bytes.
  for (int32 l = 0; l < kLanes; ++l) {
    p.curveStart[l] = t.sharedSampling ? t.curveStart[l] : 0.0;
    p.curveEnd[l] = t.sharedSampling ? t.curveEnd[l] : 0.0;
    p.curveScale[l] = t.sharedSampling ? t.curveScale[l] : 0.0;
    p.curveLast[l] = t.sharedSampling ? t.curveLast[l] : 0.0;
  }
}

// A block for the passes of a step from its plan: what the gather in full
// gives, with only the values a step changes read from the car (the
// ground under the wheels and the steered axles).
VANTO_LANE_INLINE void StartTyreBlock(CarDynamics& d, const TyreBlockPlan::Block& p, TyreBlockLanes& b) {
  using vanto::Double4;
  using vanto::Load4;
  using vanto::Store4;
  constexpr int32 kLanes = TyreLanes::kWidth;
  TyreLanes& t = b.t;
  b.count = p.count;
  t.count = p.count;
  t.filled = p.count;
  const GroundHit* ground[kLanes];
  for (int32 l = 0; l < kLanes; ++l) {
    const int32 i = p.wheel[l];
    b.wheel[l] = i;
    b.at[l] = i;
    b.w[l] = &d.wheels[i];
    const int32 g = p.group[l];
    for (int32 k = 0; k < 3; ++k) {
      t.profiles[k][l] = &d.tyreProfiles[k][g];
      t.curveTable[k][l] = d.tyreCurveTables[g][k];
    }
    ground[l] = d.wheelGround[i];
    t.ground[l] = ground[l];
    t.output[l] = &d.tyreOutput[i];
  }
  Store4(b.radius, Load4(p.radius));
  Store4(t.stiffness, Load4(p.stiffness));
  Store4(t.staticLoad, Load4(p.staticLoad));
  for (int32 k = 0; k < 3; ++k) {
    Store4(b.mountPoint[k], Load4(p.mountPoint[k]));
    Store4(b.suspension[k], Load4(p.suspension[k]));
  }
  Store4(b.axle[0], VANTO_WHEELS(axleDirection.x));
  Store4(b.axle[1], VANTO_WHEELS(axleDirection.y));
  Store4(b.axle[2], VANTO_WHEELS(axleDirection.z));
  StoreGroundLanes(t);
  t.sharedSampling = p.sharedSampling != 0;
  Store4(t.curveStart, Load4(p.curveStart));
  Store4(t.curveEnd, Load4(p.curveEnd));
  Store4(t.curveScale, Load4(p.curveScale));
  Store4(t.curveLast, Load4(p.curveLast));
}

#undef VANTO_WHEELS

// Built once for four-wide registers and once without; gEngine.wideRegisters
// picks one.
VANTO_WIDE_VERSION void PrepareTyreBlockWide(CarDynamics& d, TyreBlockLanes& b) { PrepareTyreBlock(d, b); }

void PrepareTyreBlockPlain(CarDynamics& d, TyreBlockLanes& b) { PrepareTyreBlock(d, b); }

VANTO_WIDE_VERSION void StartTyreBlockWide(CarDynamics& d, const TyreBlockPlan::Block& p, TyreBlockLanes& b) {
  StartTyreBlock(d, p, b);
}

void StartTyreBlockPlain(CarDynamics& d, const TyreBlockPlan::Block& p, TyreBlockLanes& b) { StartTyreBlock(d, p, b); }

VANTO_WIDE_VERSION bool RunTyreBlockWide(CarDynamics& d, TyreBlockLanes& b) { return RunTyreBlock(d, b); }

bool RunTyreBlockPlain(CarDynamics& d, TyreBlockLanes& b) { return RunTyreBlock(d, b); }

// The plan for the wheels in `grounded`: the wheels on the ground grouped
// in wheel order and each block gathered in full.
void PlanTyreBlocks(CarDynamics& d, std::uint32_t grounded) {
  TyreBlocks blocks;
  int32 pending = 0;
  for (int32 i = 0; i < d.wheelCount; ++i) {
    if (!(grounded >> i & 1u)) continue;
    TyreBlockLanes& b = blocks.block[blocks.count];
    b.wheel[pending++] = i;
    if (pending == TyreLanes::kWidth) {
      b.count = pending;
      pending = 0;
      ++blocks.count;
    }
  }
  if (pending > 0) blocks.block[blocks.count++].count = pending;
  const bool wide = VANTO_HAS_WIDE_VERSION && gEngine.wideRegisters;
  TyreBlockPlan& plan = d.tyrePlan;
  plan = TyreBlockPlan();
  for (int32 k = 0; k < blocks.count; ++k) {
    if (wide) PrepareTyreBlockWide(d, blocks.block[k]);
    else PrepareTyreBlockPlain(d, blocks.block[k]);
    KeepTyreBlockPlan(d, blocks.block[k], plan.block[k]);
  }
  plan.blockCount = blocks.count;
  plan.groundedWheels = grounded;
  plan.valid = 1;
}

}  // namespace

void PrepareTyreBlocks(CarDynamics& d, TyreBlocks& blocks) {
  std::uint32_t grounded = 0;
  for (int32 i = 0; i < d.wheelCount; ++i) {
    if (!d.wheelGround[i]) {
      d.tyreOutput[i] = TyreOutput();
      d.lateralSlip.rate[i] = 0.0;
      d.wheelSlip.rate[i] = 0.0;
      continue;
    }
    grounded |= 1u << i;
  }
  const TyreBlockPlan& plan = d.tyrePlan;
  if (!plan.valid || plan.groundedWheels != grounded) PlanTyreBlocks(d, grounded);
  blocks.count = plan.blockCount;
  const bool wide = VANTO_HAS_WIDE_VERSION && gEngine.wideRegisters;
  for (int32 k = 0; k < blocks.count; ++k) {
    if (wide) StartTyreBlockWide(d, plan.block[k], blocks.block[k]);
    else StartTyreBlockPlain(d, plan.block[k], blocks.block[k]);
  }
}

bool RunTyreBlocks(CarDynamics& d, TyreBlocks& blocks) {
  const bool wide = VANTO_HAS_WIDE_VERSION && gEngine.wideRegisters;
  bool anyContact = false;
  for (int32 k = 0; k < blocks.count; ++k)
    anyContact = (wide ? RunTyreBlockWide(d, blocks.block[k]) : RunTyreBlockPlain(d, blocks.block[k])) || anyContact;
  return anyContact;
}

void GetWheelContactFrame(const CarDynamics& d, int32 i, Vec3& hub, Vec3& hubVelocity, Vec3& axle,
                          double& spinRate) {
  const WheelState& w = d.wheels[i];
  Triple<double> h, v, a;
  ContactFrame(d.body, MountOf(w), h, v, a);
  hub = {h.x, h.y, h.z};
  hubVelocity = {v.x, v.y, v.z};
  axle = {a.x, a.y, a.z};
  spinRate = w.spinRate;
}

void ApplyTyreForceToBody(CarDynamics& d, int32 i, const Vec3& contactPoint, const Vec3& force) {
  WheelState& w = d.wheels[i];
  const TyreLoad<double> load = LoadOfTyreForce(d.body, MountOf(w), {contactPoint.x, contactPoint.y, contactPoint.z},
                                                {force.x, force.y, force.z});
  AddTyreLoad(d.body.torque, d.body.force, w, load, force);
}
