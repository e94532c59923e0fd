/*
 * Builds a car body's mass from boxes, cylinders and spheres merged into one model frame;
 * FinishRigidBodyMass then moves the origin to the centre of mass, finds the principal axes and
 * fills the inverses and Euler terms that the stages read. SetRigidBodyState turns a model-frame
 * pose into that principal-axis state, and the force helpers add into accumulators that each stage
 * resets. The calls run in this order: primitives and merges, gravity, finish, state, then each
 * step SetStepSize, BeginBodyStep, three stages and FinishBodyStep. RestoreRigidBody returns the
 * body to the state saved by BeginBodyStep.
 */
#include "engine/rigid_body.h"

#include <cstring>

#include "engine/engine_constants.h"
#include "engine/engine_globals.h"

namespace {

// Puts the whole mass at the model origin, with no first moment and no products, so a primitive
// only becomes placed through MergeRigidBody.
void SetPrimitive(RigidBody& b, double mass, double ixx, double iyy, double izz) {
  b.mass = mass;
  b.centreOfMass = {};
  for (int i = 0; i < 3; ++i) {
    b.firstMoment[i] = 0.0;
    b.inertiaProducts[i] = 0.0;
  }
  b.inertiaDiagonal[0] = ixx;
  b.inertiaDiagonal[1] = iyy;
  b.inertiaDiagonal[2] = izz;
}

}  // namespace

void SetBoxInertia(RigidBody& b, double a, double bb, double c, double m) {
  // The arguments are half extents: with a = bb = c = 1 and m = 3, each diagonal entry is 3/3 * 2
  // = 2, the same as m(4+4)/12 for a cube of side 2.
  SetPrimitive(b, m, m / 3.0 * (bb * bb + c * c), m / 3.0 * (a * a + c * c), m / 3.0 * (a * a + bb * bb));
}

int32 SetCylinderInertia(RigidBody& b, double r, double l, double m) {
  // The cylinder's axis is x: m r²/2 about it, and the same value across it on y and z.
  const double across = m * (3.0 * r * r + l * l) / 12.0;
  SetPrimitive(b, m, m * r * r / 2.0, across, across);
  return kStatusOk;
}

int32 SetSphereInertia(RigidBody& b, double r, double m) {
  const double i = 0.4 * m * r * r;
  SetPrimitive(b, m, i, i, i);
  return kStatusOk;
}

void ClearRigidBodyMass(RigidBody& b) { SetPrimitive(b, 0.0, 0.0, 0.0, 0.0); }

void MergeRigidBody(RigidBody& A, const RigidBody& B, const Mat3& R, const Vec3& t) {
  const double total = A.mass + B.mass;
  Vec3 cB;
  TransformToWorld(cB, R, B.centreOfMass, t);
  // With zero total mass the centre of mass is left as it was instead of dividing by zero.
  if (total != 0.0) {
    ScaleVec3(A.centreOfMass, A.mass / total, A.centreOfMass);
    AccumulateScaledVec3(A.centreOfMass, B.mass / total, cB);
  }
  A.mass = total;

  // The first moment is rotated and shifted: f_A += R f_B + m_B t.
  const Vec3 fB{B.firstMoment[0], B.firstMoment[1], B.firstMoment[2]};
  Vec3 rf;
  MulMat3Vec3(rf, R, fB);
  A.firstMoment[0] += rf.x + B.mass * t.x;
  A.firstMoment[1] += rf.y + B.mass * t.y;
  A.firstMoment[2] += rf.z + B.mass * t.z;

  // Second moments of B about its own origin.
  const double* I = B.inertiaDiagonal;
  const double* P = B.inertiaProducts;  // xy, yz, xz
  // Turns inertia into the second-moment matrix ∫r rᵀ: (Iyy+Izz−Ixx)/2 = ∫x². The stored products
  // are ∫xy and so on, so they go in unchanged.
  const Mat3 S((I[1] + I[2] - I[0]) * 0.5, P[0], P[2],  //
               P[0], (I[0] + I[2] - I[1]) * 0.5, P[1],  //
               P[2], P[1], (I[0] + I[1] - I[2]) * 0.5);
  Mat3 RS, Sp;
  MulMat3(RS, R, S);
  // Sp = R S Rᵀ, B's second moments in A's axes.
  MulMat3Transposed(Sp, RS, R);
  const double rfv[3] = {rf.x, rf.y, rf.z};
  const double tv[3] = {t.x, t.y, t.z};
  // Shifting the origin by t adds (Rf)tᵀ + t(Rf)ᵀ + m t tᵀ to ∫(Rr+t)(Rr+t)ᵀ.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) Sp(r, c) += rfv[r] * tv[c] + tv[r] * rfv[c] + B.mass * tv[r] * tv[c];

  // Back from second moments to inertia: Ixx = Syy + Szz, and the products are the off-diagonal
  // entries.
  A.inertiaDiagonal[0] += Sp(1, 1) + Sp(2, 2);
  A.inertiaDiagonal[1] += Sp(0, 0) + Sp(2, 2);
  A.inertiaDiagonal[2] += Sp(0, 0) + Sp(1, 1);
  A.inertiaProducts[0] += Sp(0, 1);
  A.inertiaProducts[1] += Sp(1, 2);
  A.inertiaProducts[2] += Sp(0, 2);
}

void FinishRigidBodyMass(RigidBody& b) {
  // The mass must be non-zero here.
  const double invM = 1.0 / b.mass;
  // c is the model origin seen from the centre of mass. Merging the body into its cleared self at
  // offset c makes the first moment f + m c = 0 and moves the inertia to the centre of mass.
  const Vec3 c{-b.firstMoment[0] * invM, -b.firstMoment[1] * invM, -b.firstMoment[2] * invM};
  const RigidBody copy = b;
  ClearRigidBodyMass(b);
  MergeRigidBody(b, copy, Mat3(), c);

  const double* I = b.inertiaDiagonal;
  const double* P = b.inertiaProducts;
  const Mat3 tensor(I[0], -P[0], -P[2],  //
                    -P[0], I[1], -P[1],  //
                    -P[2], -P[1], I[2]);
  Mat3 V;
  Vec3 e;
  JacobiEigen3(tensor, V, e);  // converges for any symmetric 3x3 in a few sweeps
  // The header gives principalAxes as rows holding the axes in model coordinates.
  TransposeMat3(b.principalAxes, V);
  MulMat3Vec3(b.referenceOffset, b.principalAxes, c);

  b.inverseMass = 1.0 / b.mass;
  const double i1 = e.x, i2 = e.y, i3 = e.z;
  b.principalInertia[0] = i1;
  b.principalInertia[1] = 1.0 / i1;
  b.principalInertia[2] = i2;
  b.principalInertia[3] = 1.0 / i2;
  b.principalInertia[4] = i3;
  b.principalInertia[5] = 1.0 / i3;
  // AngularAcceleration multiplies these by the products of the other two rates.
  b.eulerCoefficients[0] = (i2 - i3) / i1;
  b.eulerCoefficients[1] = (i3 - i1) / i2;
  b.eulerCoefficients[2] = (i1 - i2) / i3;
  // This is fixed here, so a later SetGravity changes only the energy, not the force.
  b.weightForce = -b.mass * gEngine.gravity;
}

void SetGravity(double g) { gEngine.gravity = g; }
double GetGravity() { return gEngine.gravity; }

// Every car step sets the step again, nearly always the same one: the
// three derived constants are worked out only when it changes.
void SetStepSize(double h) {
  // The compare is bitwise, so 0.0 and -0.0 count as a change.
  if (std::memcmp(&gEngine.h, &h, sizeof h) == 0) return;
  gEngine.h = h;
  gEngine.h2 = h * 0.5;
  gEngine.h4 = h * 0.25;
  gEngine.h6 = h / 6.0;
}

void SetRigidBodyState(RigidBody& b, const Vec3& p, const Vec3& v, const Quat& q, const Vec3& w, double cl,
                       double ca) {
  Mat3 Q;
  // Passing the squared norm lets q be unnormalised.
  QuatToMat3(Q, q, QuatNormSquared(q));
  // Gives world-from-principal: the model rotation after the principal axes.
  MulMat3Transposed(b.rotation, Q, b.principalAxes);
  Mat3ToQuat(b.orientation, b.rotation);
  Vec3 ro;
  MulMat3Vec3(ro, b.rotation, b.referenceOffset);
  // referenceOffset points from the centre of mass to the model origin, so the centre lies at p
  // minus its rotated offset.
  SubtractVec3(b.position, p, ro);
  MulMat3Vec3(b.angularVelocity, b.principalAxes, w);
  Vec3 r;
  // r runs from the model origin to the centre of mass in model axes, and the centre moves at v +
  // Q(w × r).
  MulMat3TransposedVec3(r, b.principalAxes, b.referenceOffset);
  NegateVec3(r);
  Vec3 wr, qwr;
  CrossVec3(wr, w, r);
  MulMat3Vec3(qwr, Q, wr);
  AddVec3(b.velocity, qwr, v);
  // The damping is stored negative and already scaled, so ResetAccumulators only multiplies it by
  // the velocity.
  b.linearDamping = -(cl * b.mass);
  b.angularDamping[0] = -(ca * b.principalInertia[0]);
  b.angularDamping[1] = -(ca * b.principalInertia[2]);
  b.angularDamping[2] = -(ca * b.principalInertia[4]);
}

void ApplyWorldForceAtPoint(RigidBody& b, const Vec3& F, const Vec3& P) { body_step::ApplyWorldForceAtPoint(b, F, P); }

// F and P are both in body axes: the torque stays there and the force is rotated to world.
void ApplyBodyForceAtPoint(RigidBody& b, const Vec3& F, const Vec3& P) {
  Vec3 m, fw;
  CrossVec3(m, P, F);
  AddToVec3(b.torque, m);
  MulMat3Vec3(fw, b.rotation, F);
  AddToVec3(b.force, fw);
}

void ApplyWorldTorque(RigidBody& b, const Vec3& T) {
  Vec3 tb;
  MulMat3TransposedVec3(tb, b.rotation, T);
  AddToVec3(b.torque, tb);
}

// F is in world axes and P is a body point; the force is taken into body axes only for the moment.
void ApplyWorldForceAtBodyPoint(RigidBody& b, const Vec3& F, const Vec3& P) {
  Vec3 fb, m;
  MulMat3TransposedVec3(fb, b.rotation, F);
  CrossVec3(m, P, fb);
  AddToVec3(b.torque, m);
  AddToVec3(b.force, F);
}

void BodyPointVelocity(const RigidBody& b, const Vec3& P, Vec3& out) {
  Vec3 wp, rw;
  CrossVec3(wp, b.angularVelocity, P);
  MulMat3Vec3(rw, b.rotation, wp);
  AddVec3(out, rw, b.velocity);
}

// P is a world point, and its arm is measured from the centre of mass.
void WorldPointVelocity(const RigidBody& b, const Vec3& P, Vec3& out) {
  Vec3 ww, arm, v;
  MulMat3Vec3(ww, b.rotation, b.angularVelocity);
  SubtractVec3(arm, P, b.position);
  CrossVec3(v, ww, arm);
  AddVec3(out, v, b.velocity);
}

void BodyPointPositionAndVelocity(const RigidBody& b, const Vec3& P, Vec3& outPos, Vec3& outVel) {
  TransformToWorld(outPos, b.rotation, P, b.position);
  BodyPointVelocity(b, P, outVel);
}

double RigidBodyEnergy(const RigidBody& b) {
  const Vec3& w = b.angularVelocity;
  const double* I = b.principalInertia;
  // The potential energy takes z as height, which the header gives as up.
  return 0.5 * (I[0] * w.x * w.x + I[2] * w.y * w.y + I[4] * w.z * w.z +
                b.mass * LengthSquaredVec3(b.velocity)) +
         b.mass * gEngine.gravity * b.position.z;
}

void RigidBodyMomenta(const RigidBody& b, Vec3& linear, Vec3& angular) {
  ScaleVec3(linear, b.mass, b.velocity);
  const double* I = b.principalInertia;
  // The momentum is built in principal axes, then rotated to world.
  const Vec3 L{I[0] * b.angularVelocity.x, I[2] * b.angularVelocity.y, I[4] * b.angularVelocity.z};
  MulMat3Vec3(angular, b.rotation, L);
}

void BeginBodyStep(RigidBody& b) { body_step::Begin(b); }
void IntegrateBodyStage1(RigidBody& b) { body_step::Stage1(b); }
void IntegrateBodyStage2(RigidBody& b) { body_step::Stage2(b); }
void IntegrateBodyStage3(RigidBody& b) { body_step::Stage3(b); }
void FinishBodyStep(RigidBody& b) { body_step::Finish(b); }

void RestoreRigidBody(RigidBody& b) {
  // Force, torque and the stage records are left as they are.
  const RigidBodyStartState& s = b.startState;
  b.position = s.position;
  b.velocity = s.velocity;
  b.angularVelocity = s.angularVelocity;
  b.orientation = s.orientation;
  b.rotation = s.rotation;
}

void EulerBodyStep(RigidBody& b) {
  using namespace body_step;
  const double h = gEngine.h;
  // Both accelerations read the accumulators before the state moves.
  const Vec3 a = LinearAcceleration(b), e = AngularAcceleration(b);
  AccumulateScaledVec3(b.position, h, b.velocity);
  AccumulateScaledVec3(b.velocity, h, a);
  // AdvanceOrientation starts from startState.orientation, so BeginBodyStep must have run. The
  // half step matches the quaternion rate ½ q ⊗ w over the full step h.
  AdvanceOrientation(b, b.angularVelocity, h * 0.5);
  AccumulateScaledVec3(b.angularVelocity, h, e);
}
