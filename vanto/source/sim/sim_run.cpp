#include "sim/sim_run.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "car/car_params.h"
#include "engine/collision_pairs.h"
#include "engine/elementary.h"
#include "engine/engine_globals.h"
#include "scene/collisions.h"
#include "scene/frames.h"
#include "scene/ground.h"
#include "host_scene.h"
#include "host_services.h"
#include "car/add_ons.h"
#include "sim/model_build.h"
#include "scene/outline.h"
#include "scene/ramps.h"
#include "car/rig.h"
#include "engine/rigid_body.h"
#include "scene/autopilot.h"
#include "scene/markers.h"
#include "scene/scene_links.h"

using collision::ClipPointsToOutline;
using collision::CollideCars;
using collision::CollideCarWithObstacle;
using groundcontact::PrepareGround;
using groundcontact::ReadWheelGroundTags;

namespace {

// A car cannot move further back than this many spacing steps.
constexpr int32 kMaxSpacingMoves = 100000;

CarModelBuildFn gModelBuild = &BuildCarModel;

bool UsableStep(double dt) { return dt >= kMinStep && dt <= kMaxStep; }

bool UsableScale(double upm) { return upm > 0.0 && std::isfinite(upm); }

int32 UsableWheels(const CarState& car) {
  return car.wheelCount >= 4 && car.wheelCount <= kMaxWheels ? car.wheelCount : 0;
}

Vec3 ToDynamics(const Vector& v, double scale) {
  Vec3 out;
  HostToDynamicsAxes(v, out);
  ScaleVec3InPlace(out, scale);
  return out;
}

// While it lives, failed consistency checks are reported once for this car.
class ReportOnceFor {
 public:
  explicit ReportOnceFor(CarState& car) { gEngine.reportOnce = &car.dynamics.consistencyReported; }
  ~ReportOnceFor() { gEngine.reportOnce = nullptr; }
  ReportOnceFor(const ReportOnceFor&) = delete;
  ReportOnceFor& operator=(const ReportOnceFor&) = delete;
};

// While it lives, failed consistency checks are held back rather than
// printed: a run that fails at the start or the frame says itself which car
// failed and why, and a stray "Simulation Error -4" beside that message
// would only confuse; a run that goes on prints them then (Release).
class HeldReports {
 public:
  HeldReports() : print_(gEngine.print) {
    held_ = &lines_;
    gEngine.print = &Hold;
  }
  ~HeldReports() {
    gEngine.print = print_;
    held_ = nullptr;
  }
  void Release() {
    for (const std::string& line : lines_) print_(line);
    lines_.clear();
  }
  HeldReports(const HeldReports&) = delete;
  HeldReports& operator=(const HeldReports&) = delete;

 private:
  static void Hold(const std::string& text) {
    if (held_) held_->push_back(text);
  }
  static inline std::vector<std::string>* held_ = nullptr;
  SimulationPrintFn print_;
  std::vector<std::string> lines_;
};

// One run step of the model as n equal internal steps (InternalStepCount):
// a step longer than the model integrates stably (a low step rate, a stiff
// clutch) is divided; inputs and external forces hold over all of them, so a
// force still gives the impulse of one run step. The count depends on the
// model's build constants alone, so callers work it out once per model and
// step length rather than every step.
void StepModel(CarDynamics& d, int32 n, double dt, double steer, double throttle, double brake, double handbrake,
               double reverse) {
  const double h = dt / n;
  for (int32 k = 0; k < n; ++k) StepCarDynamics(d, h, steer, throttle, brake, handbrake, reverse);
}

// Settles the model with zero inputs for round(4 s / dt) steps. A held car
// keeps its centre of mass in its horizontal place and does not turn about
// the vertical (the tyres across a side slope would twist it off its
// heading).
void Settle(CarState& car, bool hold = false) {
  const double dt = car.settings.stepDt;
  const int32 n = SettleStepCount(dt);
  SetGravity(car.settings.gravity);
  const ReportOnceFor once(car);
  const int32 internal = InternalStepCount(car.dynamics, dt);
  RigidBody& b = car.dynamics.body;
  const double x = b.position.x, y = b.position.y;
  for (int32 k = 0; k < n; ++k) {
    StepModel(car.dynamics, internal, dt, 0.0, 0.0, 0.0, 0.0, 0.0);
    if (!hold) continue;
    b.position.x = x;
    b.position.y = y;
    b.velocity.x = b.velocity.y = 0.0;
    Vec3 spin;
    MulMat3Vec3(spin, b.rotation, b.angularVelocity);
    spin.z = 0.0;
    MulMat3TransposedVec3(b.angularVelocity, b.rotation, spin);
  }
}

// Copies of one car model start their first settle from the same state (the
// body where the rig holds it, upright, every wheel on the default ground) and
// so end it in the same state: a run start settles each model once and hands
// the result to the copies. An entry matches on the bytes of everything the
// settle reads, so a match cannot give a result the steps would not.
class SettleCache {
 public:
  // True when `car` matched a settle made before; its dynamics are then the
  // settled ones and the step constants what that settle left.
  bool Recall(CarState& car) {
    MakeInput(car, *scratch_);
    for (const auto& e : entries_) {
      if (std::memcmp(&e->input, scratch_.get(), sizeof(Input)) != 0) continue;
      SetGravity(car.settings.gravity);
      const GroundPointers grounds = Grounds(car.dynamics);
      std::memcpy(static_cast<void*>(&car.dynamics), &e->settled, sizeof car.dynamics);
      std::copy(std::begin(grounds.p), std::end(grounds.p), car.dynamics.wheelGround);
      gEngine.h = e->h[0], gEngine.h2 = e->h[1], gEngine.h4 = e->h[2], gEngine.h6 = e->h[3];
      return true;
    }
    return false;
  }
  // After a settle that missed: keeps what the last Recall saw and the
  // outcome. A settle that printed a consistency report is not kept, so a
  // copy still prints its own.
  void Remember(const CarState& car) {
    if (car.dynamics.consistencyReported != scratch_->dynamics.consistencyReported) return;
    if (entries_.size() >= kMaxEntries) entries_.erase(entries_.begin());
    auto e = std::make_unique<Entry>();
    std::memcpy(static_cast<void*>(&e->input), scratch_.get(), sizeof(Input));
    std::memcpy(static_cast<void*>(&e->settled), &car.dynamics, sizeof car.dynamics);
    e->h[0] = gEngine.h, e->h[1] = gEngine.h2, e->h[2] = gEngine.h4, e->h[3] = gEngine.h6;
    entries_.push_back(std::move(e));
  }

 private:
  static_assert(std::is_trivially_copyable_v<CarDynamics> && std::is_trivially_copyable_v<GroundHit>,
                "the settle cache copies and compares the model as bytes");
  static constexpr size_t kMaxEntries = 8;

  struct GroundPointers {
    const GroundHit* p[kMaxWheels];
  };
  static GroundPointers Grounds(const CarDynamics& d) {
    GroundPointers g;
    std::copy(std::begin(d.wheelGround), std::end(d.wheelGround), g.p);
    return g;
  }
  // The settle's input with the ground records in place of the pointers to
  // them (each car points at its own). Zeroed first so that padding compares.
  struct Input {
    CarDynamics dynamics;
    GroundHit ground[kMaxWheels];
    int32 hasGround[kMaxWheels];
    double gravity, dt;
    int32 wide;
  };
  static void MakeInput(const CarState& car, Input& in) {
    std::memset(static_cast<void*>(&in), 0, sizeof in);
    std::memcpy(static_cast<void*>(&in.dynamics), &car.dynamics, sizeof car.dynamics);
    for (int32 w = 0; w < kMaxWheels; ++w) {
      in.dynamics.wheelGround[w] = nullptr;
      if (const GroundHit* g = car.dynamics.wheelGround[w]) {
        std::memcpy(static_cast<void*>(&in.ground[w]), g, sizeof *g);
        in.hasGround[w] = 1;
      }
    }
    in.gravity = car.settings.gravity;
    in.dt = car.settings.stepDt;
    in.wide = gEngine.wideRegisters ? 1 : 0;
  }
  struct Entry {
    Input input;
    CarDynamics settled;
    double h[4];
  };

  std::unique_ptr<Input> scratch_ = std::make_unique<Input>();
  std::vector<std::unique_ptr<Entry>> entries_;
};

void AimWheelsAtDefaultGround(CarState& car) {
  for (int32 w = 0; w < kMaxWheels; ++w) car.dynamics.wheelGround[w] = &car.defaultGround;
}

// Where a car starts: the start point before and after it keeps clear of
// the cars set up before it, its heading, and the body's rest offset.
struct StartPose {
  Vector asked, P, p;
  Matrix R;
};

// The first part of a car's set-up: its model built and settled where the
// rig holds it, its ground, commands and outline, and the start pose it asks
// for.
int32 PrepareCar(BaseDocument* doc, const SimSettings& settings, CarEntry& entry, SettleCache& cache,
                 StartPose& pose) {
  CarState& car = *entry.state;
  BaseContainer& bc = *entry.object->GetDataInstance();
  const double upm = car.settings.unitsPerMetre;
  const int32 wheels = car.wheelCount;

  car.settings.simTime = settings.startTime;
  car.settings.breakCountdown = 0;
  car.settings.inputCountdown = 0;
  car.settings.inputPeriod = 0.01;
  car.settings.breakPeriod = 0.16;
  car.startDelay = bc.GetTime(CAR_START_DELAY).Get();
  car.dynamics.consistencyReported = 0;

  // Forces queued in an earlier run must not act while settling.
  bc.SetVector(CAR_FORCE, Vector());
  bc.SetVector(CAR_FORCE_POINT, Vector());
  ClearForceSlots(car);

  PrepareGround(doc, bc, car, 1);
  AimWheelsAtDefaultGround(car);
  int32 status = gModelBuild(doc, entry.object, car, 1.0 / upm);
  if (status != kStatusOk) return status;

  BaseObject* body = bc.GetObjectLink(RIG_BODY, doc);
  if (!body) return kStatusBodyMissing;
  Vector p = body->GetRelPos();
  ResetCarDynamics(car.dynamics, ToDynamics(p, 1.0 / upm), Quat());
  if (!cache.Recall(car)) {
    Settle(car);
    cache.Remember(car);
  }
  status = StoreDynamicsResults(car, 1, 0);
  if (status < 0) return status;

  // Sag: build the model again with the body raised against the wheels by
  // what it sank, so that it comes to rest where the user placed it.
  const double dy = p.y - car.bodyMatrix.off.y;
  auto shift_wheels = [&](double by) {
    for (int32 w = 0; w < wheels; ++w) {
      Vector r = bc.GetVector(RIG_REST_HUB + w);
      r.y += by;
      bc.SetVector(RIG_REST_HUB + w, r);
    }
  };
  if (bc.GetVector(RIG_SAG_RESET_MARK).y < 0.0) {
    bc.SetVector(RIG_SAG_RESET_MARK, Vector());
    p = Vector(0.0, car.bodyMatrix.off.y, 0.0);
    bc.SetVector(RIG_REST_BODY, p);
    shift_wheels(dy);
  }
  // The rest pose is put back from copies: adding and taking away dy again
  // need not give the stored values back to the last bit.
  Vector restHubs[kMaxWheels];
  for (int32 w = 0; w < wheels; ++w) restHubs[w] = bc.GetVector(RIG_REST_HUB + w);
  const Vector restBody = p;
  p.y += dy;
  bc.SetVector(RIG_REST_BODY, p);
  shift_wheels(-dy);
  auto restore_rest_pose = [&] {
    bc.SetVector(RIG_REST_BODY, restBody);
    for (int32 w = 0; w < wheels; ++w) bc.SetVector(RIG_REST_HUB + w, restHubs[w]);
  };

  PrepareGround(doc, bc, car, 0);
  AimWheelsAtDefaultGround(car);
  status = gModelBuild(doc, entry.object, car, 1.0 / upm);
  restore_rest_pose();
  if (status != kStatusOk) return status;

  ReadWheelGroundTags(car, bc);
  ResetCommandState(doc, bc, car);
  ClearDirectInputs(bc, car);
  ClearForceSlots(car);

  if ((car.flags & 1) && !BuildCollisionOutline(doc, bc, car)) return kStatusOutlineFailed;

  // Start pose.
  Vector hpb(bc.GetReal(CAR_START_HEADING), 0.0, 0.0);
  Vector P = bc.GetVector(CAR_START_POSITION);
  const LONG mode = bc.GetLong(CAR_START_MODE);
  if (InitAutopilot(doc, bc, car) && mode == 1) {
    hpb = VectorToHPB(HostOrderToVector(car.autopilot.routeTangent));
    P = HostOrderToVector(car.autopilot.routePoint);
  } else if (mode == 2) {
    const BaseObject* group = bc.GetObjectLink(CAR_COMMAND_GROUP, doc);
    const BaseObject* marker = group ? group->GetDown() : nullptr;
    if (marker && marker->GetTag(ID_VANTOCOMMANDS)) {
      const Matrix m = marker->GetMg();
      P = m.off;
      hpb = VectorToHPB(m.v3);
    }
  }
  Matrix R = HPBToMatrix(hpb, ROTATIONORDER_HPB);
  pose.asked = pose.P = P;
  pose.p = p;
  pose.R = R;
  return kStatusOk;
}

// A ground steeper than this (the cosine of its grade, 45 degrees, where a
// tyre's grip no longer holds it) carries no wheel.
constexpr double kSteepestStand = 0.7071;

// The ground heights y under wheels 0-3 that the car's attitude takes. A
// wheel the car cannot rest on hangs and takes the height the plane through
// the others gives it, or, with fewer than three others, the mean of theirs
// (`base` with none): one whose ground is too steep to stand on; one over
// the default ground below a ground object another wheel stands on, lower
// than that by more than a wheel's diameter (past the edge of a raised
// deck); and where the four grounds are twisted out of one plane by more
// than a wheel's diameter, the lowest of those the other three would leave
// hanging (a hole under one wheel).
// Returns the hanging wheels, a bit each.
int32 RestingHeights(const CarState& car, double y[], double base) {
  static constexpr int32 kOthers[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 3, 1}, {1, 2, 0}};  // y = a + b - c
  const SceneGroundHit* g = car.wheelGroundRecords;
  double radius = 0.0;
  for (int32 w = 0; w < 4; ++w) radius += car.dynamics.wheels[w].radius * car.settings.unitsPerMetre * 0.25;
  bool stands[4];
  double deck = -HUGE_VAL;
  for (int32 w = 0; w < 4; ++w) {
    stands[w] = g[w].hostNormal.y >= kSteepestStand;
    if (stands[w] && g[w].groundObject) deck = std::max(deck, y[w]);
  }
  for (int32 w = 0; w < 4; ++w)
    if (stands[w] && !g[w].groundObject && y[w] < deck - 2.0 * radius) stands[w] = false;
  auto twist = [&] { return std::fabs(y[0] - y[1] - y[2] + y[3]); };
  if (stands[0] && stands[1] && stands[2] && stands[3] && twist() > 2.0 * radius) {
    int32 lowest = -1;
    for (int32 w = 0; w < 4; ++w) {
      const int32* o = kOthers[w];
      if (y[w] < y[o[0]] + y[o[1]] - y[o[2]] && (lowest < 0 || y[w] < y[lowest])) lowest = w;
    }
    stands[lowest] = false;
  }
  int32 standing = 0;
  double sum = 0.0;
  for (int32 w = 0; w < 4; ++w)
    if (stands[w]) ++standing, sum += y[w];
  int32 hanging = 0;
  for (int32 w = 0; w < 4; ++w) {
    if (stands[w]) continue;
    hanging |= 1 << w;
    const int32* o = kOthers[w];
    if (standing == 3)
      y[w] = y[o[0]] + y[o[1]] - y[o[2]];
    else
      y[w] = standing > 0 ? sum / standing : base;
  }
  return hanging;
}

// A hanging wheel settles on the plane of a wheel that stands, moved to the
// height the car's attitude gives it, so that the start leaves the car
// resting on the wheels that carry it; its own ground is found again by the
// run's first step.
void HoldHangingWheels(CarState& car, int32 hanging, const Vector q[], const double y[]) {
  int32 standing = -1;
  for (int32 w = 0; w < 4 && standing < 0; ++w)
    if (!(hanging & (1 << w))) standing = w;
  if (standing < 0) return;
  const SceneGroundHit& from = car.wheelGroundRecords[standing];
  for (int32 w = 0; w < 4; ++w) {
    if (!(hanging & (1 << w))) continue;
    SceneGroundHit& to = car.wheelGroundRecords[w];
    // The plane only: where the wheel's own query found its ground stays
    // for the next query to start from.
    CopyGroundPlane(static_cast<GroundHit&>(to), from);
    to.hostNormal = from.hostNormal;
    const Vector& n = to.hostNormal;
    to.planeOffset = -(n.x * q[w].x + n.y * y[w] + n.z * q[w].z) / car.settings.unitsPerMetre;
    to.height = y[w];
  }
}

// How far the body at `start` with attitude R must rise so that no wheel
// stands lower over its ground than over level ground (0 when none does):
// a wheel that starts in its ground throws the car when the settle frees it.
double StartSink(const CarState& car, const Matrix& R, const Vector& start, const Vector& p) {
  double sink = 0.0;
  for (int32 w = 0; w < car.wheelCount; ++w) {
    const SceneGroundHit& g = car.wheelGroundRecords[w];
    const Vector& n = g.hostNormal;
    if (n.y < kSteepestStand) continue;
    const Vector& h = car.wheelMatrices[w].off;
    const Vector hub = start + R.TransformDirection(h - p);
    const double ground = -(g.planeOffset * car.settings.unitsPerMetre + n.x * hub.x + n.z * hub.z) / n.y;
    sink = std::max(sink, ground + h.y / n.y - hub.y);
  }
  // Rounding on level ground is no sink.
  return sink > 1e-3 * car.settings.unitsPerMetre ? sink : 0.0;
}

// Puts the car at its start pose on the ground below it, ready to settle;
// returns where its body starts.
Vector PlaceCar(BaseDocument* doc, CarEntry& entry, const StartPose& pose) {
  CarState& car = *entry.state;
  BaseContainer& bc = *entry.object->GetDataInstance();
  const double upm = car.settings.unitsPerMetre;
  const int32 wheels = car.wheelCount;
  const Vector& P = pose.P;
  const Vector& p = pose.p;
  Matrix R = pose.R;

  // The ground under each wheel at the start pose: the ground nearest the
  // wheel that leaves the car room above it and is not above the car's top
  // (QueryStartGround). The ground under the start point itself, found so
  // from the start's height, tells how high each wheel is expected: on its
  // plane, so that a wheel on a steep road takes the road, not what lies
  // under it, and one over a hole what lies under the hole, not a bridge
  // over it. A car under a bridge or in a tunnel starts on the road beneath;
  // one placed under a ground it cannot fit under stands on it.
  const double bodyTop = p.y + car.bodySize.y * 0.5;
  double room = bodyTop;
  for (int32 w = 0; w < wheels; ++w)
    room = std::max(room, car.wheelMatrices[w].off.y + car.dynamics.wheels[w].radius * upm);
  const double base = QueryStartGround(doc, bc, P, StartReach{P.y, room, P.y + room}, 0, car);
  const Vector slope = car.wheelGroundRecords[0].hostNormal;
  // Where the ground under the start point stands too steep to carry a
  // wheel, its height alone.
  const bool follow = slope.y > 0.2;
  Vector q[kMaxWheels];
  double y[kMaxWheels] = {};
  double ySum = 0.0;
  for (int32 w = 0; w < wheels; ++w) {
    SceneGroundHit& hit = car.wheelGroundRecords[w];
    const Vector& hub = car.wheelMatrices[w].off;
    q[w] = P + R.TransformDirection(hub);
    const double expected =
        follow ? base - (slope.x * (q[w].x - P.x) + slope.z * (q[w].z - P.z)) / slope.y : base;
    QueryStartGround(doc, bc, q[w], StartReach{expected, room, expected + room}, w, car);
    car.dynamics.wheelGround[w] = &hit;
    const Vector& n = hit.hostNormal;
    // A vertical plane has no height to offer: the wheel stays where it is.
    y[w] = std::fabs(n.y) > 1e-9 ? -(hit.planeOffset * upm + n.x * q[w].x + n.z * q[w].z) / n.y : q[w].y;
    hit.height = y[w];
    ySum += y[w];
  }

  // Pitch and bank from the wheels' ground heights: the front axle's mean
  // point against the rear's, the left side's against the right's.
  // Grounds a wheel cannot stand on leave it hanging and out of the
  // attitude (see RestingHeights).
  HoldHangingWheels(car, RestingHeights(car, y, base), q, y);
  auto mean = [&](int32 a, int32 b) {
    return Vector((q[a].x + q[b].x) * 0.5, (y[a] + y[b]) * 0.5, (q[a].z + q[b].z) * 0.5);
  };
  const Vector d1 = mean(0, 1) - mean(2, 3), d2 = mean(0, 2) - mean(1, 3);
  const Vector h1 = VectorToHPB(d1), h2 = VectorToHPB(d2);
  // The bank that lifts the side by the rise of the wheels' grounds across
  // it once the car is pitched, atan(tan(side's pitch) x cos(pitch)): on a
  // plane that falls across the car's path the car then lies in the plane,
  // where the side's own slope as the bank would twist it off its heading
  // as it settles. From the lengths and the engine's own arc tangent, so
  // that every system gives the same bits.
  const double run1 = std::sqrt(d1.x * d1.x + d1.z * d1.z), run2 = std::sqrt(d2.x * d2.x + d2.z * d2.z);
  const double len1 = std::sqrt(run1 * run1 + d1.y * d1.y);
  const double bank = run2 > 0.0 && len1 > 0.0 ? vanto::FastAtan(d2.y / run2 * (run1 / len1)) : h2.y;
  R = HPBToMatrix(Vector(h1.x, h1.y, bank), ROTATIONORDER_HPB);
  ySum = 0.0;
  for (int32 w = 0; w < wheels; ++w) ySum += y[w];

  Vector start(P.x + p.x, p.y + ySum / wheels, P.z + p.z);
  // No wheel starts in its ground: the car is raised until every hub stands
  // as high over its own ground as it would over level ground, and drops
  // from there onto the highest of them.
  start.y += StartSink(car, R, start, p);
  Mat3 m;
  HostMatrixToMat3(R, m);
  Quat orientation;
  Mat3ToQuat(orientation, m);
  ResetCarDynamics(car.dynamics, ToDynamics(start, 1.0 / upm), orientation);
  return start;
}

// The wheels' grounds as placed are not one level at one height: a slope,
// curved ground, a hole or a bump under some wheel.
bool Uneven(const CarState& car) {
  const SceneGroundHit* g = car.wheelGroundRecords;
  for (int32 w = 0; w < car.wheelCount; ++w)
    if (g[w].hostNormal.x != 0.0 || g[w].hostNormal.z != 0.0 || g[w].height != g[0].height) return true;
  return false;
}

// The second settle at the start pose and the car's results. The start
// found each wheel's ground as the run's query finds it there, so
// the settle stands on the ground the run uses. On uneven ground the car is
// held where it was placed while the suspension takes the load: left free
// it would roll down a slope or off a bump for the whole settle, onto
// planes that no longer match the ground under it.
int32 SettleAndStore(CarEntry& entry) {
  CarState& car = *entry.state;
  Settle(car, Uneven(car));
  const int32 status = StoreDynamicsResults(car, 1, 1);
  if (status < 0) return status;
  // A car still waiting for its start delay takes no step that would place
  // its footprint, yet others can hit it where it stands.
  if (car.flags & 1) PlaceFootprintInWorld(car);
  entry.ready = 1;
  return kStatusOk;
}

// Sets one car up for the run; `earlier` are the cars set up before it.
int32 SetUpCar(BaseDocument* doc, const SimSettings& settings, CarEntry& entry, const CarEntry* earlier,
               int32 earlierCount, SettleCache& cache) {
  StartPose pose;
  const int32 status = PrepareCar(doc, settings, entry, cache, pose);
  if (status != kStatusOk) return status;
  KeepClearOfEarlierCars(pose.P, pose.R.v3, entry.state->boundingRadius, earlier, earlierCount);
  PlaceCar(doc, entry, pose);
  return SettleAndStore(entry);
}

enum class StepResult { kStepped, kBreak, kFailed };

// A car's links into the scene, resolved once per advance call: nothing
// edits the scene while the cars step.
struct CarLinks {
  const BaseObject* groundGroup = nullptr;
  const BaseObject* commandGroup = nullptr;
  // The last ground query of this call found the default ground alone.
  bool onDefaultGround = false;
  // The route's surface is the ground (a sweep), as of the last refresh:
  // then every step asks it. A route that only lends its grip to the
  // default ground gives the same records at every query until a refresh
  // binds another piece or lets go of it.
  bool routeGround = false;
  // Internal steps of one run step: nothing rebuilds the model while it steps.
  int32 internalSteps = 1;
  // The direct-input parameters the car's bits select.
  DirectInputValues direct;
};

// Without a ground group, a ground object under a wheel or a route that acts
// as ground, every wheel's ground record is the default ground's plane (with
// the grip of the route the car follows) wherever the wheel is; only the query point it keeps moves, and that
// is read only while a ground object is set.
bool DefaultGroundOnly(const CarState& car, const CarLinks& links) {
  if (links.groundGroup || links.routeGround) return false;
  const int32 n = std::clamp<int32>(car.dynamics.wheelCount, 0, kMaxWheels);
  for (int32 w = 0; w < n; ++w)
    if (car.wheelGroundRecords[w].groundObject) return false;
  return true;
}

// The body of a car with no wheel on the ground held out of the ground.
void ResolveBodyContact(CarState& car, const CarLinks& links) {
  const collision::BodyPointGround ground(links.groundGroup, car);
  collision::ResolveBodyGroundContact(car, &ground);
}

// The part of a car's step that reads the scene and the other cars, as it
// falls due: the input refresh, the break test and the ground query. kBreak
// when the host asked for a break, else kStepped.
// `lastStep`: the call ends after this step.
StepResult PrepareStep(BaseDocument* doc, BaseThread* bt, CarEntry& entry, CarLinks& links, bool lastStep,
                       GapSights& sights) {
  CarState& car = *entry.state;
  SimSettings& s = car.settings;
  const double dt = s.stepDt;

  if (s.inputCountdown <= 0) {
    const BaseContainer& bc = *entry.object->GetDataInstance();
    const AutopilotState& ap = car.autopilot;
    const BaseObject* const routeBefore = ap.routeObject;
    const double gripBefore = ap.routeGrip;
    s.inputCountdown = InputRefreshSteps(s.inputPeriod, dt);
    const int32 bits = car.directInputBits;
    // Without a command group the tag has nothing to evaluate.
    if (bits == 0) {
      if (links.commandGroup) EvaluateCommandTag(doc, bc, car);
      StepAutopilot(doc, bc, car);
      KeepGapToCars(car, sights);
    } else {
      ApplyDirectInputs(bits, links.direct, car);
      if ((bits & 7) != 7) {
        if (links.commandGroup) EvaluateCommandTag(doc, bc, car);
        StepAutopilot(doc, bc, car);
      }
    }
    links.routeGround = ap.routeIsGround != 0;
    // The route's grip lies in the wheels' records.
    if (ap.routeObject != routeBefore || std::memcmp(&ap.routeGrip, &gripBefore, sizeof gripBefore) != 0)
      links.onDefaultGround = false;
  }
  if (s.breakCountdown <= 0) {
    s.breakCountdown = BreakTestSteps(car.autopilot.lookAheadTime, s.breakPeriod, dt);
    if (bt && bt->TestBreak()) return StepResult::kBreak;
  }

  // On the default ground alone the query would give the records they hold;
  // the last step still queries so that they end with the last query point.
  // Only a query writes the records' objects, so after one that found them
  // all empty only the route can end the shortcut (a sweep's surface, or a
  // refresh that changed the grip the route lends): the records stay unread.
  const bool flat = links.onDefaultGround ? !links.routeGround : DefaultGroundOnly(car, links);
  if (!(flat && links.onDefaultGround) || lastStep) {
    QueryGroundUnderWheels(links.groundGroup, car);
    links.onDefaultGround = flat && DefaultGroundOnly(car, links);
  }
  return StepResult::kStepped;
}

// The rest of the step: the model, the ramps and the results, then the body
// held out of the ground. kFailed when the step left a state that cannot be
// stored (the record keeps the last good one).
StepResult MoveCar(CarEntry& entry, const CarLinks& links) {
  CarState& car = *entry.state;
  SimSettings& s = car.settings;
  CarDynamics& d = car.dynamics;
  const double dt = s.stepDt;

  // The slip switches act on this step only; the ramps keep their values.
  car.tractionCutFlag = 0;
  double throttle = car.ramps[kRampThrottle].current;
  if (d.tractionControl && throttle > 0.0) {
    for (int32 w = 0; w < d.wheelCount; ++w)
      if (d.wheelSlip.saved[w] > d.tractionSlipLimit) {
        throttle = 0.0;
        car.tractionCutFlag = 1;
        break;
      }
  }
  car.brakeReleaseFlag = 0;
  double brake = car.ramps[kRampBrake].current;
  if (d.brakeSlipControl && brake > 0.0) {
    for (int32 w = 0; w < d.wheelCount; ++w)
      if (d.wheelSlip.saved[w] < -d.brakeSlipLimit) {
        brake = 0.0;
        car.brakeReleaseFlag = 1;
        break;
      }
  }

  SetGravity(s.gravity);
  {
    const ReportOnceFor once(car);
    StepModel(d, links.internalSteps, dt, car.ramps[kRampSteer].current, throttle, brake,
              car.ramps[kRampHandbrake].current, car.ramps[kRampReverse].current);
  }
  AdvanceControlRamps(car);
  const int32 stored = StoreDynamicsResults(car, 1, 0);
  ClearForceSlots(car);
  --s.inputCountdown;
  --s.breakCountdown;
  s.simTime += dt;
  if (stored < 0) return StepResult::kFailed;

  if (car.flags & 1) PlaceFootprintInWorld(car);
  if (car.bodyGroundContactOn) ResolveBodyContact(car, links);
  return StepResult::kStepped;
}

// One fixed step of one car: kBreak when the host asked for a break,
// kFailed when the step left a state that cannot be stored.
StepResult StepCar(BaseDocument* doc, BaseThread* bt, CarEntry& entry, CarLinks& links, bool lastStep,
                   GapSights& sights) {
  if (PrepareStep(doc, bt, entry, links, lastStep, sights) == StepResult::kBreak) return StepResult::kBreak;
  return MoveCar(entry, links);
}

bool Usable(const CarEntry& e) { return e.ready && e.object && e.state; }

}  // namespace

void SetCarModelBuild(CarModelBuildFn fn) { gModelBuild = fn ? fn : &BuildCarModel; }

void KeepClearOfEarlierCars(Vector& P, const Vector& heading, double radius, const CarEntry* earlier, int32 count) {
  for (int32 j = 0; j < count; ++j) {
    if (!earlier[j].ready || !earlier[j].object || !earlier[j].state) continue;
    const double rj = earlier[j].state->boundingRadius;
    const Vector other = earlier[j].state->bodyMatrix.off;
    double step = 1.1 * radius;
    if (!(step > 0.0)) step = 1.1 * (radius + rj);
    // Tested once each, in order; the move count only guards against radii
    // that are not numbers a distance can exceed.
    for (int32 k = 0; k < kMaxSpacingMoves && (P - other).GetLength() < radius + rj; ++k) P -= heading * step;
  }
}

int32 SettleStepCount(double dt) {
  const double n = std::floor(kSettleTime / dt + 0.5);
  return n >= 1.0 && n < 2147483647.0 ? static_cast<int32>(n) : 1;
}

int32 InputRefreshSteps(double inputPeriod, double dt) {
  const double n = std::floor(inputPeriod / dt + 0.5);
  return n >= 0.0 && n < 2147483647.0 ? static_cast<int32>(n) : 0;
}

int32 BreakTestSteps(double lookAhead, double breakPeriod, double dt) {
  const double n = std::floor((2.0 * lookAhead + 0.5) * breakPeriod / dt + 0.5);
  return n >= 0.0 && n < 2147483647.0 ? static_cast<int32>(n) : 0;
}

void ClearForceSlots(CarState& car) {
  CarDynamics& d = car.dynamics;
  for (int32 k = 0; k < d.forceSlotsInUse; ++k) d.externalForces[k] = d.externalForcePoints[k] = Vec3();
  d.forceSlotsInUse = 0;
  d.singleForce = d.singleForcePoint = Vec3();
}

void ClearDirectInputs(BaseContainer& bc, CarState& car) {
  bc.SetLong(kParamDirectBits, 0);
  car.directInputDirection = 1;
}

void ResetAdvanceOutputs(CarState& car) {
  car.advanceStartTime = car.settings.simTime;
  car.advanceStartSpeed = LengthVec3(car.velocity);
  for (int32 w = 0; w < kMaxWheels; ++w) {
    car.wheelContactAtAdvance[w] = car.dynamics.tyreOutput[w].contact;
    car.wheelSlipAtAdvance[w] = car.dynamics.wheelSlip.saved[w];
  }
  for (int k = 0; k < 4; ++k) car.sideContactPoints[k] = car.sideImpulse[k] = Vector();
  car.impactValue = 0.0;
  car.collisionPointCount = 0;
  car.commandOutput = 0.0;
}

void ReactToCollision(CarState& car) {
  if (car.pedalRampLevel > 0.6) return;
  static constexpr int32 kGroupOfSide[4] = {0, 1, 2, 1};
  const CrashReaction& r = car.crashReaction;
  for (int32 side = 0; side < 4; ++side) {
    const Vector& f = car.sideImpulse[side];
    // Opposite components must not cancel into "no hit".
    if (f.x == 0.0 && f.y == 0.0 && f.z == 0.0) continue;
    const int32 g = kGroupOfSide[side];
    if (r.mode[g] == 1) {
      ControlRamp& t = car.ramps[kRampThrottle];
      t.current = t.target = t.ratePerStep = 0.0;
      t.remaining = r.holdTime[g];
      car.pedalHoldRemaining = r.holdTime[g];
      car.pedalRampLevel = 0.6;
    } else if (r.mode[g] == 2) {
      ControlRamp& b = car.ramps[kRampBrake];
      b.current = b.target = r.brakeStrength[g];
      b.ratePerStep = 0.0;
      b.remaining = r.holdTime[g];
      car.pedalRampLevel = 0.6;
    }
  }
}

int32 InitSimulationRun(BaseDocument* doc, BaseObject*, SimSettings& settings, CarEntry* cars, int32 count) {
  if (!cars) return kStatusOk;
  if (!UsableStep(settings.stepDt) || !std::isfinite(settings.startTime)) return kStatusBadSettings;
  settings.simTime = settings.startTime;
  settings.lastDocTime = settings.startTime;
  for (int32 i = 0; i < count; ++i) cars[i].ready = 0;
  SettleCache cache;
  for (int32 i = 0; i < count; ++i) {
    CarEntry& e = cars[i];
    if (!e.object || !e.state) continue;
    // Fewer than 4 wheels cannot be simulated; the cars after it still can.
    if (!UsableWheels(*e.state)) continue;
    if (!UsableStep(e.state->settings.stepDt) || !UsableScale(e.state->settings.unitsPerMetre))
      return kStatusBadSettings;
    HeldReports reports;
    const int32 status = SetUpCar(doc, settings, e, cars, i, cache);
    if (status != kStatusOk) return status;
    reports.Release();
  }
  // Once for each ground group the ready cars share.
  std::vector<const BaseObject*> named;
  for (int32 i = 0; i < count; ++i) {
    if (!Usable(cars[i])) continue;
    const BaseObject* group = cars[i].object->GetDataInstance()->GetObjectLink(CAR_GROUND_GROUP, doc);
    if (!group || std::find(named.begin(), named.end(), group) != named.end()) continue;
    named.push_back(group);
    NameClosedGrounds(group);
  }
  return kStatusOk;
}

int32 AdvanceSimulation(BaseDocument* doc, BaseObject*, double target, BaseThread* bt, SimSettings& settings,
                        CarEntry* cars, int32 count, CollisionShape* const* obstacles, int32 obstacleCount) {
  if (!cars) return kStatusOk;
  if (!UsableStep(settings.stepDt) || !std::isfinite(target) || !std::isfinite(settings.simTime))
    return kStatusBadAdvance;
  for (int32 i = 0; i < count; ++i)
    if (Usable(cars[i]) && !UsableStep(cars[i].state->settings.stepDt)) return kStatusBadAdvance;

  // Links resolved once for the whole call: nothing edits the scene while
  // the cars step. So a route's spline is compared with its kept measure
  // once in the call, for the first car on it.
  const RouteArcCache::Pass routePass;
  std::vector<CarLinks> links(static_cast<size_t>(std::max<int32>(count, 0)));
  for (int32 i = 0; i < count; ++i) {
    if (!Usable(cars[i])) continue;
    CarState& car = *cars[i].state;
    BaseContainer& bc = *cars[i].object->GetDataInstance();
    const double upm = car.settings.unitsPerMetre;
    car.directInputBits = bc.GetLong(kParamDirectBits);
    car.dynamics.singleForce = ToDynamics(bc.GetVector(CAR_FORCE), 1.0);
    car.dynamics.singleForcePoint = ToDynamics(bc.GetVector(CAR_FORCE_POINT), 1.0 / upm);
    bc.SetVector(CAR_FORCE, Vector());
    bc.SetVector(CAR_FORCE_POINT, Vector());
    // Anything borrowed from the scene may have been deleted since the last frame.
    RefreshSceneLinks(doc, bc, car);
    AutopilotState& ap = car.autopilot;
    ReadAutopilotSettings(bc, ap);
    LoadRouteSpeedTable(ap, 0);
    ReadWheelGroundTags(car, bc);
    links[i].groundGroup = bc.GetObjectLink(CAR_GROUND_GROUP, doc);
    links[i].commandGroup = bc.GetObjectLink(CAR_COMMAND_GROUP, doc);
    car.bodyGroundContactOn = bc.GetBool(CAR_BODY_CONTACT) ? 1 : 0;
    links[i].internalSteps = InternalStepCount(car.dynamics, car.settings.stepDt);
    links[i].direct = ReadDirectInputs(car.directInputBits, bc);
    links[i].routeGround = car.autopilot.routeIsGround != 0;
    ResetAdvanceOutputs(car);
  }
  // Gap keeping looks over every car at each input refresh; it reads the
  // copies, which follow each car's steps. Only a car without direct inputs
  // keeps a gap, and the bits hold for the whole call: without such a car
  // nothing reads the copies.
  bool gapKeeping = false;
  for (int32 i = 0; i < count; ++i)
    if (Usable(cars[i]) && cars[i].state->directInputBits == 0) gapKeeping = true;
  GapSights sights;
  if (gapKeeping) sights.Reset(cars, count);
  for (int32 k = 0; k < obstacleCount; ++k) {
    if (!obstacles || !obstacles[k]) continue;
    obstacles[k]->impactSum = Vector();
    obstacles[k]->impactPoint = Vector();
  }

  HeldReports reports;
  bool collided = false;
  int32 failed = kStatusOk;
  // Only pairs whose bounding circles may meet are tried, in the same order.
  const size_t n = static_cast<size_t>(std::max<int32>(count, 0));
  std::vector<Vec3> centres(n);
  std::vector<double> radii(n);
  std::vector<char> taking(n);
  CollisionPairs pairs;
  while (settings.simTime < target) {
    const double next = settings.simTime + settings.stepDt;
    const bool lastStep = !(next < target) || !(next > settings.simTime);
    for (int32 i = 0; i < count; ++i) {
      taking[i] = 0;
      if (!Usable(cars[i])) continue;
      if (cars[i].state->startDelay + settings.startTime <= settings.simTime) {
        const StepResult r = StepCar(doc, bt, cars[i], links[i], lastStep, sights);
        if (r == StepResult::kBreak) {
          reports.Release();
          return kStatusOk;
        }
        if (r == StepResult::kFailed) {
          // A blown-up body stops here: it neither steps on nor collides with
          // its stale matrices; the run reports it at the end of the call.
          cars[i].ready = 0;
          if (failed == kStatusOk) failed = kStatusNotFinite;
        }
        if (gapKeeping) sights.Update(cars, i);
        if (r == StepResult::kFailed) continue;
      } else {
        // A car waiting for its start stands where it is, yet is still hit:
        // the forces of a pass are dropped where its step would have used
        // them, so that it starts with those of the last pass only, not with
        // every hit of its wait at once.
        ClearForceSlots(*cars[i].state);
      }
      // Read for the broad phase while the car is still in the cache: the
      // later cars' steps change nothing of it.
      const CarState& car = *cars[i].state;
      taking[i] = (car.flags & 1) ? 1 : 0;
      if (!taking[i]) continue;
      HostToDynamicsAxes(car.bodyMatrix.off, centres[i]);
      radii[i] = car.boundingRadius;
    }
    // With fewer than two cars taking part no pair can meet: the broad
    // phase is not built.
    const bool anyPair = std::count(taking.begin(), taking.end(), char{1}) >= 2;
    if (anyPair) pairs.Build(centres.data(), radii.data(), taking.data(), count);
    // The contacts change neither a car's readiness nor its flags.
    for (int32 i = 0; i < count; ++i) {
      if (!taking[i]) continue;
      if (anyPair)
        for (int32 j : pairs.Partners(i))
          if (CollideCars(*cars[i].state, *cars[j].state)) collided = true;
      for (int32 k = 0; k < obstacleCount; ++k)
        if (obstacles && obstacles[k] && CollideCarWithObstacle(*cars[i].state, *obstacles[k])) collided = true;
    }
    const double before = settings.simTime;
    settings.simTime += settings.stepDt;
    if (!(settings.simTime > before)) break;  // time too large for the step to count
  }

  int32 status = kStatusOk;
  for (int32 i = 0; i < count; ++i) {
    if (!Usable(cars[i])) continue;
    CarState& car = *cars[i].state;
    status = StoreDynamicsResults(car, 1, 1);
    if (status < 0) return status;
    if (car.impactValue > 0.0) {
      ClipPointsToOutline(car);
      ReactToCollision(car);
    } else if (car.dynamics.crashFlag) {
      ClipPointsToOutline(car);
    }
    if (!collided) car.impactTimeMs = 0.0;
  }
  if (failed == kStatusOk) reports.Release();
  return failed != kStatusOk ? failed : status;
}
