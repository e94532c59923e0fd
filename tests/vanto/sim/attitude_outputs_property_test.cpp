// What a car's outputs say however it lies: dropped from 3.5 m onto a slab at
// any roll and pitch, landing on its wheels, its side, its nose or its roof,
// with or without throttle. The body stays on top of the slab (it used to
// fall through it on its roof and hang from its wheels, driven along upside
// down). A wheel reads ground contact only while its tyre
// reaches the slab from above; the speed never reads more than the car's
// speed nor below 0, and reads the whole of it while the car moves nose first.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/car_dynamics.h"
#include "property.h"
#include "scene/ramps.h"
#include "sim_fixture.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr LONG kOutSpeedMs = 2501, kOutContact = 2530, kDefaultGroundHeight = 1942;

class AttitudeOutputs : public simtest::VantoTest {
 protected:
  // A slab 40 m square at height 0, with no ground for 5 m below it.
  BaseObject* Grounds(BaseContainer* bc) {
    BaseObject* group = Null(doc, nullptr, "grounds", Vector());
    PolygonObject* slab = PolygonObject::Alloc(4, 1);
    const Vector c[4] = {Vector(-2000, 0, -2000), Vector(-2000, 0, 2000), Vector(2000, 0, 2000),
                         Vector(2000, 0, -2000)};
    for (int k = 0; k < 4; ++k) slab->GetPointW()[k] = c[k];
    slab->GetPolygonW()[0] = CPolygon(0, 1, 2, 3);
    doc->InsertObject(slab, group, nullptr);
    bc->SetLink(CAR_GROUND_GROUP, group);
    bc->SetReal(kDefaultGroundHeight, -500.0);
    return group;
  }
};

// A turn about the engine's x (forward: roll) or y (to the left: pitch) axis.
Mat3 Turn(double degrees, int axis) {
  const double c = std::cos(degrees * kDegree), s = std::sin(degrees * kDegree);
  return axis == 0 ? Mat3(1, 0, 0, 0, c, -s, 0, s, c) : Mat3(c, 0, s, 0, 1, 0, -s, 0, c);
}

double Length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

TEST_F(AttitudeOutputs, ContactAndSpeedTellTheTruthInAnyAttitude) {
  property::ForEachCase(0xA771, 12, [&](property::Gen& g, const std::string& where) {
    // The ends first: upright, on a side, on the roof, on the nose or tail.
    const double ends[] = {0.0, 90.0, 180.0, 270.0};
    const double roll = g.Chance(0.6) ? ends[g.Int(0, 3)] : g.Real(0.0, 360.0);
    const double pitch = g.Chance(0.6) ? ends[g.Int(0, 3)] : g.Real(0.0, 360.0);
    const double throttle = g.Pick({0.0, 1.0, g.Real(0.0, 1.0)});
    SCOPED_TRACE(where + ": roll " + std::to_string(roll) + ", pitch " + std::to_string(pitch) + ", throttle " +
                 std::to_string(throttle));
    BaseObject* sim = AddSim();
    BaseObject* car = AddCar(sim);
    BaseContainer* bc = car->GetDataInstance();
    BaseObject* grounds = Grounds(bc);
    bc->SetLong(kParamDirectBits, kDirectThrottle);
    bc->SetReal(kParamDirectThrottle, throttle);
    for (LONG f = 0; f <= 10; ++f) Frame(f);  // started and standing
    CarState& s = State(car);
    RigidBody& b = s.dynamics.body;
    Mat3 R, turned;
    MulMat3(R, Turn(pitch, 1), Turn(roll, 0));
    MulMat3(turned, R, b.rotation);
    Quat q;
    Mat3ToQuat(q, turned);
    PlaceCarBody(s.dynamics, Vec3(b.position.x, b.position.y, 3.5), q);

    int noseFirst = 0;
    for (LONG f = 11; f <= 100; ++f) {
      Frame(f);
      SCOPED_TRACE("frame " + std::to_string(f));
      for (int w = 0; w < 4; ++w) {
        // A tyre reaches no further from its hub than its radius.
        const double y = s.wheelHubMatrices[w].off.y;
        if (y > simtest::kWheelRadius + 3.0 || y < -simtest::kWheelRadius) {
          EXPECT_EQ(bc->GetLong(kOutContact + w), 0) << "wheel " << w << ", hub at " << y;
        }
      }
      // Whatever it lands on, the body stays on top of the slab.
      EXPECT_GT(s.bodyMatrix.off.y, 0.0) << "the body's middle under the slab";
      const double v = Length(s.velocity), out = bc->GetReal(kOutSpeedMs);
      EXPECT_GE(out, 0.0);
      EXPECT_LE(out, v + 0.01);
      Matrix rot = s.bodyMatrix;
      rot.off = Vector();
      const Vector nose = rot.v3.GetNormalized();
      const Vec3& u = s.velocity;
      if (v > 0.5 && u.x * nose.x + u.y * nose.y + u.z * nose.z >= 0.999 * v) {
        ++noseFirst;
        EXPECT_GE(out, 0.999 * v - 0.01) << "moving nose first at " << v;
      }
    }
    if (pitch == 90.0) {
      EXPECT_GT(noseFirst, 0) << "dropped nose down";
    }
    BaseObject::Free(sim);
    BaseObject::Free(grounds);
  });
}
