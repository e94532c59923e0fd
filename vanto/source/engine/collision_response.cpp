/*
 * Contact response helpers: a force goes into the first free external-force slot, a crumple zone's
 * depth becomes resisting force through a 100-sample curve, and two bodies' approach along a
 * normal gives the force that would stop them in one step.
 */
#include "engine/collision_response.h"

#include <algorithm>

int32 QueueExternalForce(CarDynamics& d, const Vec3& force, const Vec3& point) {
  for (int32 s = 0; s < kForceSlots; ++s) {
    // A slot counts as free when its force is near zero; a NaN force fails the test, so its slot
    // is never reused.
    if (!(LengthSquaredVec3(d.externalForces[s]) < kFreeSlotForceSquared)) continue;
    SetExternalForce(d, s, force, point);
    return s;
  }
  return -1;
}

double ZoneForceFraction(const double (&curve)[100], double compression) {
  // Compression is clamped to 0..1, and NaN gives 0; 0.253 reads curve[25] plus 0.3 of the step to
  // curve[26].
  const double x = (compression > 0.0 ? std::min(compression, 1.0) : 0.0) * 100.0;
  const int32 k = static_cast<int32>(x);
  if (k >= 99) return curve[99];
  return curve[k] + (curve[k + 1] - curve[k]) * (x - k);
}

double ZoneResistance(const double (&curve)[100], double zoneLength, double counterForce, double depth) {
  if (depth > zoneLength) return counterForce;
  return ZoneForceFraction(curve, zoneLength > 0.0 ? depth / zoneLength : 0.0) * counterForce;
}

void ClosingContactAlong(ClosingContact& c, const Vec3& n, const Vec3& va, const Vec3& vb, double massA,
                         double massB, double dt) {
  const double sa = std::max(0.0, DotVec3(va, n));
  const double sb = std::max(0.0, -DotVec3(vb, n));
  c.approachA = Vec3(n.x * sa, n.y * sa, n.z * sa);
  c.approachB = Vec3(-n.x * sb, -n.y * sb, -n.z * sb);
  const double la = LengthVec3(c.approachA), lb = LengthVec3(c.approachB);
  c.stoppingForce = la * massA / dt + lb * massB / dt;
  Vec3 d;
  SubtractVec3(d, c.approachB, c.approachA);
  c.closingSpeed = LengthVec3(d);
  c.forceLimit = HUGE_VAL;
  const double massSum = massA + massB;
  if (massSum > 0.0) {
    const double reduced = massA * massB / massSum;
    // The reduced mass caps the force: masses 1000 and 1500 give 600 times the summed approach
    // speed over dt.
    c.forceLimit = reduced * (la + lb) / dt;
  }
}
