/*
 * Builds the wheel table behind each caterpillar track and turns it into closed spline points.
 * BuildTrackWheelTable gathers the selected road axles, end pairs and return rollers into groups
 * of two entries, side 0 and side 1 at wheels[2g] and wheels[2g + 1], with positions in the rig
 * frame's y-z plane. CountTrackPoints gives the number of points the groups' flags call for, and
 * FillTrackSplinePoints writes up to state.pointCount points and Bezier handles by running outer
 * common tangents from each group to the next, closing back to group 0. The RigFrame helpers map
 * between the car body, the rig's frame object and local placements, optionally through a rotation
 * stored when the rig was placed.
 */
#include "track_wheels.h"

#include <algorithm>
#include <cmath>

#include "carsim/axle_word.h"
#include "host_plugin.h"
#include "rotelix_ids.h"
#include "scene_build/object_builders.h"
#include "scene_build/pair_sort.h"

namespace {

const Vector kMinusX{-1.0, 0.0, 0.0};

// Drops x: the track profile is drawn in the y-z plane, the same for both sides.
Vector InPlane(const Vector& v) { return Vector(0.0, v.y, v.z); }

// Handle length of a wrap arc of angle theta round a wheel of radius r: a
// quarter of the angle, at most 45 degrees.
Real ArcHandle(Real theta, Real r) {
  // Example: a 90 degree wrap on radius 25 gives q = 22.5 degrees and a handle of 25 * tan(22.5) ≈
  // 10.4; at 180 degrees q reaches 45 and the handle equals r.
  Real q = theta / 4.0;
  if (Deg(q) > 45.0) q = pi / 4.0;
  return r * std::tan(q);
}

}  // namespace

void InitWheelRigState(WheelRigState& state) { state = WheelRigState{}; }

// Rounding can push a ratio just past ±1; such inputs give ±pi/2 instead of NaN.
Real ClampedAsin(Real x) {
  if (x >= 1.0) return pi / 2.0;
  if (x <= -1.0) return -pi / 2.0;
  return std::asin(x);
}

Real AngleBetween(const Vector& a, const Vector& b) {
  // A zero-length vector gives angle 0; cosines pushed outside [-1, 1] by rounding give 0 or pi.
  const Real d = std::sqrt(a.GetSquaredLength() * b.GetSquaredLength());
  if (d == 0.0) return 0.0;
  const Real c = Dot(a, b) / d;
  if (c >= 1.0) return 0.0;
  if (c <= -1.0) return pi;
  return std::acos(c);
}

// Unit normal, in the y-z plane, of the outer tangent line touching circles of radius r1 at c1 and
// r2 at c2. Example: c1 = (0,0,0), c2 = (0,0,100), r2 - r1 = 50 gives tilt 30 degrees, v = (0, 50,
// 86.6) and normal (0, 0.866, -0.5); then p2 - p1 = d + 50 * normal = (0, 43.3, 75), at right
// angles to the normal.
Vector CommonTangentNormal(const Vector& c1, const Vector& c2, Real r1, Real r2) {
  const Vector d = c2 - c1;
  const Real len = d.GetLength();
  // Two wheels on one spot have no common tangent.
  if (!(len > 0.0)) return Vector();
  // ClampedAsin keeps |r2 - r1| > len from giving NaN.
  const Real tilt = ClampedAsin((r2 - r1) / len);
  const Real c = std::cos(tilt), s = std::sin(tilt);
  // Rotates d about the x axis by tilt; the normal is that direction turned a quarter in the y-z
  // plane, so equal radii and d along +z give +y.
  const Vector v(d.x, c * d.y + s * d.z, -s * d.y + c * d.z);
  return Vector(0.0, v.z, -v.y).GetNormalized();
}

// The rig's parent is the track spline's parent if tracks are linked, else the body's first child
// named by IDS_RIG_FOLDER, else the body itself; null without a car or a linked body.
BaseObject* TrackRigFrame(BaseDocument* doc, BaseObject* car, const BaseContainer& tag) {
  if (!car) return nullptr;
  BaseObject* body = car->GetDataInstance()->GetObjectLink(RIG_BODY, doc);
  if (!body) return nullptr;
  if (BaseObject* track = tag.GetObjectLink(ROTELIX_TRACK_LINK, doc))
    if (BaseObject* up = track->GetUp()) return up;
  const String name = GeLoadString(IDS_RIG_FOLDER);
  for (BaseObject* c = body->GetDown(); c; c = c->GetNext())
    if (c->GetName() == name) return c;
  return body;
}

// With a stored turn, the matrix built from hpb and pos is multiplied by unturn before it becomes
// the local matrix, so rotation and position are both turned back.
void RigFrame::Place(BaseObject* op, const Vector& pos, const Vector& hpb) const {
  if (!turned) {
    op->SetRelPos(pos);
    op->SetRelRot(hpb);
  } else {
    Matrix m = HPBToMatrix(hpb);
    m.off = pos;
    op->SetMl(unturn * m);
  }
  op->Message(MSG_UPDATE);
}

void RigFrame::Turn(BaseObject* op, const Vector& hpb) const {
  if (!turned) {
    op->SetRelRot(hpb);
    return;
  }
  // Only the rotation goes through unturn; the current local position is kept.
  Matrix m = unturn * HPBToMatrix(hpb);
  m.off = op->GetRelPos();
  op->SetMl(m);
}

RigFrame RigFrame::PlacedWith(const Matrix& placed_turn) const {
  RigFrame f = *this;
  f.turn = placed_turn;
  // An identity turn counts as no turn, so Place and Turn take the direct path.
  f.turned = !(placed_turn == Matrix());
  f.unturn = Invert(placed_turn);
  return f;
}

RigFrame MakeRigFrame(const BaseObject* body, const BaseObject* frame) {
  RigFrame f;
  if (!body || !frame || frame == body) return f;
  // Within the body's hierarchy the local matrix alone gives the answer,
  // wherever the car stands in the world.
  Matrix m = frame->GetUp() == body ? frame->GetMl() : Invert(body->GetMg()) * frame->GetMg();
  f.origin = m.off;
  m.off = Vector();
  return f.PlacedWith(m);
}

RigFrame CurrentRigFrame(BaseDocument* doc, BaseObject* car, const BaseContainer& tag) {
  if (!car) return RigFrame();
  return MakeRigFrame(car->GetDataInstance()->GetObjectLink(RIG_BODY, doc), TrackRigFrame(doc, car, tag));
}

RigFrame PlacedRigFrame(BaseDocument* doc, BaseObject* car, const BaseContainer& tag, const WheelRigState& state) {
  const RigFrame now = CurrentRigFrame(doc, car, tag);
  // A turn stored at placement replaces the frame's current rotation while the origin stays
  // current.
  return state.placedTurnKnown ? now.PlacedWith(state.placedTurn) : now;
}

SplineObject* GetTrackSpline(const BaseContainer& tag, LONG id, BaseDocument* doc) {
  BaseObject* op = tag.GetObjectLink(id, doc);
  return op && op->IsInstanceOf(Ospline) ? static_cast<SplineObject*>(op) : nullptr;
}

// Refills state's wheel groups from the tag and the car; both false returns come before state is
// written, so a refused rebuild leaves the old table in place.
Bool BuildTrackWheelTable(BaseDocument* doc, BaseObject* car, const BaseContainer& tag, WheelRigState& state) {
  if (!car) return false;
  const BaseContainer& cbc = *car->GetDataInstance();
  // The hubs' rest positions are the body's; the end pairs and rollers stand
  // in the rig's frame object. The table takes both in the rig's frame.
  const RigFrame rig = PlacedRigFrame(doc, car, tag, state);
  // Axle a's side s is hub 2 * a + s.
  auto restHub = [&](LONG w) { return rig.FromBody(cbc.GetVector(RIG_REST_HUB + w)); };
  auto placeOf = [&](const BaseObject* op) { return rig.FromLocal(op->GetRelPos()); };

  // Road wheels: one record per selected car axle, keyed by its rest z.
  RealPair road[kMaxRoadGroups];
  LONG roadCount = 0;
  // Axle indices run front 0, rear 1, then extras from 2, as the track-axle flags do.
  const LONG axles = std::clamp(tag.GetLong(ROTELIX_AXLE_COUNT), LONG(0), kMaxExtraAxles) + 2;
  for (LONG i = 0; i < axles; ++i)
    if (tag.GetBool(ROTELIX_TRACK_AXLE + i)) road[roadCount++] = RealPair{static_cast<Real>(i), restHub(2 * i).z};
  if (roadCount < 2) return false;
  SortRealPairs(road, roadCount);
  LONG roadPlaces = 0;
  // roadPlaces counts distinct rest z; sorting puts equal keys next to each other.
  for (LONG r = 0; r < roadCount; ++r)
    if (r == 0 || road[r].key != road[r - 1].key) ++roadPlaces;

  // End pairs and return rollers, keyed by the z of their side-1 object.
  RealPair others[kMaxOtherGroups];
  LONG otherCount = 0;
  BaseObject* front1 = LinkedObject(doc, tag, ROTELIX_FRONT_LINK + 1);
  BaseObject* rear1 = LinkedObject(doc, tag, ROTELIX_REAR_LINK + 1);
  const Bool hasRear = rear1 && LinkedObject(doc, tag, ROTELIX_REAR_LINK);
  const Bool hasFront = front1 && LinkedObject(doc, tag, ROTELIX_FRONT_LINK);
  // End pairs take values -2 (rear) and -1 (front), rollers their slot k, so kind and slot survive
  // the sort by z.
  if (hasRear) others[otherCount++] = RealPair{-2.0, placeOf(rear1).z};
  if (hasFront) others[otherCount++] = RealPair{-1.0, placeOf(front1).z};
  for (LONG k = 0; k < std::min(tag.GetLong(ROTELIX_ROLLER_COUNT), kMaxRollerPairs); ++k) {
    BaseObject* roller1 = LinkedObject(doc, tag, ROTELIX_ROLLER_LINK + 2 * k + 1);
    if (roller1 && LinkedObject(doc, tag, ROTELIX_ROLLER_LINK + 2 * k))
      others[otherCount++] = RealPair{static_cast<Real>(k), placeOf(roller1).z};
  }
  // Road wheels at one z with nothing else to run round would give a track
  // collapsed onto one wheel: no table at all.
  if (roadPlaces + otherCount < 2) return false;

  state.groupCount = 0;
  LONG firstRoad = -1, lastRoad = -1;
  // Groups are made from the last sorted record back to the first; of records sharing a z only the
  // latest in sorted order is kept, so each z yields one road group.
  for (LONG r = roadCount - 1; r >= 0; --r) {
    if (r < roadCount - 1 && road[r].key == road[r + 1].key) continue;
    const LONG g = state.groupCount++;
    const LONG a = static_cast<LONG>(road[r].value);
    const bool rear = DecodeAxleWord(cbc.GetLong(RIG_AXLE_TYPE + a)).Rear();
    // Wheel size is the car's front or rear diameter, picked by whether the axle's type word
    // decodes as rear; the radius is half of it.
    const Real diameter = cbc.GetReal(rear ? CAR_WHEEL_DIAMETER_REAR : CAR_WHEEL_DIAMETER_FRONT);
    for (LONG s = 0; s < 2; ++s) {
      TrackWheelEntry& e = state.wheels[2 * g + s];
      e.key = a;
      e.restPosition = e.currentPosition = InPlane(restHub(2 * a + s));
      e.radius = 0.5 * diameter;
      e.tensionerTravel = 0.0;
      e.flags = TRACKWHEEL_ROAD;
    }
    if (firstRoad < 0) firstRoad = g;
    lastRoad = g;
  }
  // Only the outermost road groups get WRAP, so the track bends round them; with a single road
  // place both name one group.
  for (LONG g : {firstRoad, lastRoad})
    for (LONG s = 0; s < 2; ++s) state.wheels[2 * g + s].flags = TRACKWHEEL_ROAD | TRACKWHEEL_WRAP;

  // The tensioner moves away from the fixed end pair. With no fixed pair met
  // yet it moves away from the middle of the road wheels, level with itself:
  // the track's own shape, wherever the body's origin happens to be.
  Vector reference;
  Bool referenceFromRoad = true;
  if (hasRear && hasFront) {
    reference = InPlane(placeOf(front1));
    referenceFromRoad = false;
  }
  // Example: outer road groups resting at z 100 and -100 give a middle of 0, so a tensioner at (0,
  // 20, 150) with no reference moves along (0, 0, 1).
  const Real roadMiddleZ =
      0.5 * (state.wheels[2 * firstRoad].restPosition.z + state.wheels[2 * lastRoad].restPosition.z);

  SortRealPairs(others, otherCount);
  for (LONG r = 0; r < otherCount; ++r) {
    const LONG g = state.groupCount++;
    const LONG key = static_cast<LONG>(others[r].value);
    // End pairs take position and radius from the tag's stored rest vector and radius, not from
    // the linked objects.
    if (key < 0) {
      const Bool front = key == -1;
      const Vector p = InPlane(tag.GetVector(front ? ROTELIX_FRONT_REST : ROTELIX_REAR_REST));
      const Bool tensioner = tag.GetBool(front ? ROTELIX_FRONT_TENSIONER : ROTELIX_REAR_TENSIONER);
      Vector direction;
      if (tensioner) {
        const Vector from = referenceFromRoad ? Vector(0.0, p.y, roadMiddleZ) : reference;
        direction = (p - from).GetNormalized();
      } else {
        // A fixed end pair becomes the reference for any tensioner after it in sorted order.
        reference = p;
        referenceFromRoad = false;
      }
      for (LONG s = 0; s < 2; ++s) {
        TrackWheelEntry& e = state.wheels[2 * g + s];
        e.key = key;
        e.tensionerTravel = 0.0;
        e.restPosition = e.currentPosition = p;
        e.radius = tag.GetReal(front ? ROTELIX_FRONT_RADIUS : ROTELIX_REAR_RADIUS);
        e.flags = TRACKWHEEL_END | TRACKWHEEL_WRAP;
        if (tensioner) {
          e.flags |= TRACKWHEEL_TENSIONER;
          e.tensionerTravel = tag.GetReal(front ? ROTELIX_FRONT_TRAVEL : ROTELIX_REAR_TRAVEL);
          e.tensionDirection = direction;
        }
      }
    } else {
      // Rollers use the linked objects' current places and the shared roller radius, with no WRAP,
      // so the track passes them with one point.
      for (LONG s = 0; s < 2; ++s) {
        TrackWheelEntry& e = state.wheels[2 * g + s];
        BaseObject* roller = LinkedObject(doc, tag, ROTELIX_ROLLER_LINK + 2 * key + s);
        e.key = key;
        e.tensionerTravel = 0.0;
        e.restPosition = e.currentPosition = roller ? InPlane(placeOf(roller)) : Vector();
        e.radius = tag.GetReal(ROTELIX_ROLLER_RADIUS);
        e.flags = TRACKWHEEL_ROLLER;
      }
    }
  }

  // Sprocket positions are global and written only when the car links a hub; otherwise the
  // previous values remain.
  for (LONG s = 0; s < 2; ++s)
    if (BaseObject* sprocket = cbc.GetObjectLink(kSprocketHub + s, doc))
      state.sprocketPosition[s] = sprocket->GetMg().off;
  return true;
}

// Per group: its depart point, an arrival point when it wraps, and a midpoint on the span to the
// next group when either side is a roller or both are end pairs; the last group's next flags count
// as 0. Example: two wrapped road groups then two end pairs give 2 + 2 + 3 + 2 = 9.
LONG CountTrackPoints(const WheelRigState& state) {
  LONG n = 0;
  for (LONG g = 0; g < state.groupCount; ++g) {
    const LONG f = state.wheels[2 * g].flags;
    const Bool last = g == state.groupCount - 1;
    const LONG next = last ? 0 : state.wheels[2 * (g + 1)].flags;
    n += 1;
    if (f & TRACKWHEEL_WRAP) ++n;
    if ((f & TRACKWHEEL_ROLLER) || (next & TRACKWHEEL_ROLLER)) ++n;
    if ((f & TRACKWHEEL_END) && (next & TRACKWHEEL_END)) ++n;
  }
  return n;
}

// Writes one side's points and handles, pulled inset inside each wheel, from rest or current
// positions; in rest mode it also records, for both sides of each group, where the spline departs
// and arrives, midpoint indices and the summed half lengths of spans with midpoints.
void FillTrackSplinePoints(Vector* points, Tangent* tangents, LONG side, Real inset, LONG mode,
                           WheelRigState& state) {
  const LONG count = state.pointCount;
  if (!points || !tangents || count <= 0 || state.groupCount <= 0) return;
  const Bool rest = mode == TRACKFILL_REST;
  auto entry = [&](LONG g) -> TrackWheelEntry& { return state.wheels[2 * g + side]; };
  auto centre = [&](LONG g) { return rest ? entry(g).restPosition : entry(g).currentPosition; };
  // Example: radius 30 and inset 5 put the spline on a circle of 25 round the centre.
  auto inner = [&](LONG g) { return entry(g).radius - inset; };
  auto both = [&](LONG g, auto&& fn) {
    fn(state.wheels[2 * g]);
    fn(state.wheels[2 * g + 1]);
  };

  if (rest) state.sagHalfLengthSum = 0.0;
  LONG j = 0;
  Vector saved, nPrev;
  for (LONG g = 0; g < state.groupCount && j < count; ++g) {
    // The last group spans back to group 0, closing the loop.
    const LONG ng = g + 1 < state.groupCount ? g + 1 : 0;
    const LONG f = entry(g).flags, nf = entry(ng).flags;
    const Vector nrm = CommonTangentNormal(centre(g), centre(ng), inner(g), inner(ng));
    const Vector p1 = centre(g) + nrm * inner(g);
    const Vector p2 = centre(ng) + nrm * inner(ng);

    points[j] = p1;
    // A straight span's handle is a quarter of the span; saved carries it to the far end's left
    // handle.
    tangents[j].vr = saved = (p2 - p1) * 0.25;
    if (rest) both(g, [&](TrackWheelEntry& e) { e.departIndex = j; e.departPoint = p1; });

    // On a wrapped group the previous point, its arrival, and this depart point get arc handles of
    // equal length, each at right angles to its own normal; j > 0 leaves group 0's arc to the
    // closing step.
    if ((f & TRACKWHEEL_WRAP) && j > 0) {
      const Real h = ArcHandle(AngleBetween(nPrev, nrm), inner(g));
      tangents[j].vl = -h * Cross(nrm, kMinusX).GetNormalized();
      tangents[j - 1].vr = h * Cross(nPrev, kMinusX).GetNormalized();
    }

    // A span touching a roller or running between two end pairs gets a midpoint; handles on both
    // halves are a quarter of the half span.
    if ((f & TRACKWHEEL_ROLLER) || (nf & TRACKWHEEL_ROLLER) || ((f & TRACKWHEEL_END) && (nf & TRACKWHEEL_END))) {
      const Vector mid = (p1 + p2) * 0.5;
      const Vector half = mid - p1;
      if (rest) {
        state.sagHalfLengthSum += half.GetLength();
        both(g, [&](TrackWheelEntry& e) { e.midIndex = j + 1; });
      }
      tangents[j].vr = half * 0.25;
      ++j;
      // The j < count guards keep writes inside the arrays when the flags call for more points
      // than count.
      if (j < count) {
        points[j] = mid;
        tangents[j].vl = -half * 0.25;
        tangents[j].vr = half * 0.25;
      }
      saved = half * 0.25;
    }

    ++j;
    // A wrapped next group gets its own arrival point; otherwise the next group's depart point,
    // written at this same j in the next pass, keeps this span's left handle.
    if (nf & TRACKWHEEL_WRAP) {
      if (j < count) {
        points[j] = p2;
        tangents[j].vl = -saved;
        if (rest) both(ng, [&](TrackWheelEntry& e) { e.arriveIndex = j; e.arrivePoint = p2; });
      }
      ++j;
    } else if (j < count) {
      tangents[j].vl = -saved;
    }
    nPrev = nrm;
  }

  // Closing arc round group 0: from the last span onto the lower run.
  const LONG last = count - 1;
  // Closing arc from the last span's normal round to the downward normal on group 0; the first
  // point's left handle points along +z and the last point's right handle follows the last normal.
  const Real h = ArcHandle(AngleBetween(nPrev, Vector(0.0, -1.0, 0.0)), inner(0));
  tangents[0].vl = Vector(0.0, 0.0, h);
  tangents[last].vr = h * Cross(nPrev, kMinusX).GetNormalized();
  if (rest) both(0, [&](TrackWheelEntry& e) { e.arriveIndex = last; e.arrivePoint = points[last]; });

  // A roller carries one point: symmetric handles of half its radius.
  for (LONG g = 0; g < state.groupCount; ++g) {
    const TrackWheelEntry& e = entry(g);
    if (!(e.flags & TRACKWHEEL_ROLLER) || e.departIndex < 0 || e.departIndex >= count) continue;
    Tangent& t = tangents[e.departIndex];
    // The direction is the line through its two handles; e.g. radius 10 gives handles of 5 on
    // either side.
    const Vector d = (t.vr - t.vl).GetNormalized();
    t.vr = d * (0.5 * e.radius);
    t.vl = -d * (0.5 * e.radius);
  }
}
