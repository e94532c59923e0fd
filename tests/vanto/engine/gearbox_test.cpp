// The automatic gearbox (engine/gearbox.cpp) over generated gear sets,
// torque curves, bands, drags and grades, held to what a driver expects of
// it at full throttle:
//  - it never hunts: no shift up, down and up again (nor down, up, down)
//    within 6 s;
//  - the car reaches within 5 % of the best top speed its gears give, worked
//    out from the force balance per gear (drive force at the wheel =
//    torque(rpm) x ratio x final / radius, against drag and grade);
//  - a band the car passes through (every gear reaches the up point with
//    force to spare, the next gear pulls less below it, and going up lands
//    in the band) shifts up at its up point and, braking, down at its down
//    point, both within a frame.
#include <cmath>
#include <string>
#include <vector>

#include "engine/gearbox.h"
#include "engine/sampled_curve.h"
#include "engine_test_support.h"
#include "property.h"

namespace {

using GearboxProperty = EngineTest;

constexpr double kRpm = vanto::kTwoPi / 60.0;
constexpr double kFrame = 1.0 / 30.0;   // s
constexpr double kHuntWindow = 6.0;     // s
constexpr int kStepsPerSecond = 1000;   // the model's 1 ms step

struct Drawn {
  CarDynamicsParams p;
  double drag = 0.0;   // N per (m/s)^2
  double grade = 0.0;  // N against the motion
  std::string text;
};

// Gear ratios from a first one down to a top one in uneven steps.
void DrawGears(property::Gen& g, CarDynamicsParams& p) {
  const int n = static_cast<int>(g.Chance(0.3) ? g.Pick({1, 19}) : g.Int(2, 18));
  p.gearCount = n;
  const double first = g.Real(2.5, 5.0), top = g.Real(0.6, 1.3);
  double weight[kMaxGears] = {}, sum = 0.0;
  for (int i = 1; i < n; ++i) sum += weight[i] = g.Real(0.3, 3.0);
  p.gearRatios[0] = first;
  for (int i = 1; i < n; ++i) p.gearRatios[i] = p.gearRatios[i - 1] * std::pow(top / first, weight[i] / sum);
}

Drawn Draw(property::Gen& g) {
  Drawn c;
  c.p = ReferenceCarParams();
  CarDynamicsParams& p = c.p;
  // A lighter car than the reference settles at its top speed within the run.
  p.bodyMass = g.Real(400.0, 900.0);
  p.engineMass = 100.0;
  DrawGears(g, p);
  const double top = static_cast<double>(g.Int(40, 90)) * 100.0;  // the limit, rpm
  // A torque curve rising to a peak and falling toward the limit; some fade
  // to nothing before it, below the up point.
  // Its peak drives the car in first with a sixth of its weight to its
  // whole weight: from no wheelspin to plenty.
  const double weight = (p.bodyMass + p.engineMass + 4 * p.wheelMass[0]) * kG;
  const int band = static_cast<int>(g.Int(0, 3));
  const double share = band == 0 ? g.Real(1.0 / 6.0, 0.3) : g.Real(1.0 / 6.0, 1.0);
  const double peak = share * weight * p.wheelRadius[1] / (p.gearRatios[0] * p.finalRatio);
  const double at = g.Real(0.3, 0.6);
  const double start = g.Real(0.5, 0.9) * peak, end = g.Real(0.3, 0.9) * peak;
  const bool fades = g.Chance(0.3);
  const double fade = g.Real(0.75, 0.97);
  double torque[20];
  for (int i = 0; i < 20; ++i) {
    const double x = i / 19.0;
    torque[i] = x < at ? start + (peak - start) * x / at : peak + (end - peak) * (x - at) / (1.0 - at);
    if (fades && x >= fade) torque[i] = 0.0;
  }
  p.torqueCurve = MakeTorqueCurve(top, torque);
  // Bands from what a scene or settings file may hold: ordinary ones well
  // inside, ones whose up point the engine cannot reach (at the limit,
  // beyond it, beyond the fade), narrow ones.
  double down, up;
  switch (band) {
    case 0:
      up = g.Real(0.6, 0.85) * top;
      down = g.Real(0.3, 0.5) * up;
      break;
    case 1:
      up = g.Real(0.95, 1.15) * top;
      down = g.Real(0.5, 0.99) * top;
      break;
    case 2:
      up = fades ? g.Real(fade, 1.0) * top : g.Real(0.5, 1.0) * top;
      down = g.Real(0.85, 0.99) * up;
      break;
    default:
      up = g.Real(0.45, 1.2) * top;
      down = g.Real(0.3 * top, up);
      break;
  }
  p.upShiftSpeed = std::floor(up) * kRpm;
  p.downShiftSpeed = std::floor(down) * kRpm;
  p.clutchStiffness = g.Real(10.0, 50.0);
  c.drag = g.Real(0.4, 3.0);
  // A grade the first gear climbs with room to spare.
  c.grade = g.Chance(0.5) ? g.Real(0.0, std::fmin(0.08 * weight, 0.4 * share * weight)) : 0.0;
  c.text = "gears " + std::to_string(p.gearCount) + " first " + std::to_string(p.gearRatios[0]) + " top " +
           std::to_string(p.gearRatios[p.gearCount - 1]) + " limit " + std::to_string(top) + " band " +
           std::to_string(std::floor(down)) + "/" + std::to_string(std::floor(up)) + " peak " + std::to_string(peak) +
           (fades ? " fading at " + std::to_string(fade * top) : std::string()) + " drag " + std::to_string(c.drag) +
           " grade " + std::to_string(c.grade) + " N";
  return c;
}

// The force balance worked out by hand.
struct Balance {
  const Drawn& c;
  double radius;
  double weight;  // N
  // The drive force of gear g at road speed v (m/s) at full throttle; none
  // past the engine's limit.
  double Drive(int gear, double v) const {
    const CarDynamicsParams& p = c.p;
    const double ratio = p.gearRatios[gear - 1] * p.finalRatio;
    const double w = v / radius * ratio;
    if (w > p.torqueCurve.xMax) return -1e30;
    const double friction = std::fmin(w * p.engineFriction, p.engineFrictionCap);
    return (EvaluateSampledCurve(p.torqueCurve, w) - friction) * ratio / radius;
  }
  double Against(double v) const { return c.drag * v * v + c.grade; }
  double Best(double v) const {
    double f = -1e30;
    for (int gear = 1; gear <= c.p.gearCount; ++gear) f = std::fmax(f, Drive(gear, v));
    return f;
  }
  // The highest speed the gears carry the car to from rest: the first
  // speed at which no gear pulls more than drag and grade hold back. The
  // force balance leaves out the slip of tyres and clutch and the tyres'
  // give under load, a hundredth or two of the force: where a gear's
  // drive runs close along drag and grade, that moves its top speed by far
  // more, so the balance is taken with two hundredths off the drive.
  double TopSpeed() const {
    double v = 0.0;
    while (0.98 * Best(v + 0.01) > Against(v + 0.01)) v += 0.01;
    return v;
  }
  // The road speed at the engine speed w in gear g.
  double SpeedAt(int gear, double w) const {
    return w / (c.p.gearRatios[gear - 1] * c.p.finalRatio) * radius;
  }
  // A band that serves its gears: its up point well below the limit, and
  // going up there lands at or above its down point.
  bool Serves() const {
    const CarDynamicsParams& p = c.p;
    if (!(p.upShiftSpeed < 0.9 * p.torqueCurve.xMax)) return false;
    for (int gear = 1; gear < p.gearCount; ++gear)
      if (p.upShiftSpeed * p.gearRatios[gear] / p.gearRatios[gear - 1] < p.downShiftSpeed) return false;
    return true;
  }
  // The gears the band passes the car through at full throttle, from the
  // first: in each the car reaches the up point with a fifth of force to
  // spare, the next gear pulls less below it, and the driven wheels do not
  // spin (the drive stays under a third of the weight).
  int PassesThrough() const {
    if (!Serves()) return 0;
    int gear = 1;
    for (; gear < c.p.gearCount; ++gear) {
      for (double v = 0.5; v <= SpeedAt(gear, c.p.upShiftSpeed); v += 0.1) {
        const double f = Drive(gear, v);
        if (!(f > 1.2 * Against(v)) || !(Drive(gear + 1, v) < 0.95 * f) || !(f < weight / 3.0)) return gear - 1;
      }
    }
    return gear - 1;
  }
};

struct Shift {
  double t;
  int from, to;
};

// No shift up, down and up again (or down, up, down) within the window.
void ExpectNoHunting(const std::vector<Shift>& shifts) {
  for (size_t k = 2; k < shifts.size(); ++k) {
    const Shift &a = shifts[k - 2], &b = shifts[k - 1], &c = shifts[k];
    const int da = a.to - a.from, db = b.to - b.from, dc = c.to - c.from;
    if (da == dc && db == -da && c.t - a.t <= kHuntWindow) {
      ADD_FAILURE() << "hunting: " << a.from << "-" << a.to << " at " << a.t << " s, " << b.from << "-" << b.to
                    << " at " << b.t << " s, " << c.from << "-" << c.to << " at " << c.t << " s";
      return;
    }
  }
}

}  // namespace

TEST_F(GearboxProperty, NeverHuntsReachesTheBestTopSpeedAndShiftsAtAPassedBandsPoints) {
  int passing = 0, fading = 0, heldBelow = 0;
  property::ForEachCase(5101, 16, [&](property::Gen& g, const std::string& where) {
    const Drawn c = Draw(g);
    SCOPED_TRACE(where + ": " + c.text);
    const CarDynamicsParams& p = c.p;
    auto car = MakeCarOnGround(p);
    CarDynamics& d = car->dynamics;
    Settle(*car, 0.5);
    d.dragFactor = c.drag;
    const Balance balance{c, p.wheelRadius[1], (p.bodyMass + p.engineMass + 4 * p.wheelMass[0]) * kG};
    const double best = balance.TopSpeed();
    const int passes = balance.PassesThrough();  // up from these gears at the up point
    passing += passes > 0;
    fading += p.torqueCurve.values[19] == 0.0;

    // Full throttle until the speed settles (it gains less than 0.2 % over
    // 5 s), at most two minutes.
    std::vector<Shift> shifts;
    const int frame = static_cast<int>(kFrame * kStepsPerSecond);
    int crossed = -1;  // the step the engine passed the band's up point in this gear
    double speed5 = 0.0;
    int i = 0;
    for (; i < 120 * kStepsPerSecond; ++i) {
      // A grade: its share of the weight against the motion, at the centre of mass.
      d.singleForce = Vec3(-c.grade, 0.0, 0.0);
      d.singleForcePoint = d.body.position;
      const int gear = d.gear;
      if (crossed < 0 && d.engine.engineSpeed > p.upShiftSpeed) crossed = i;
      StepOnGround(*car, 0.0, 1.0, 0.0);
      const double t = (i + 1) / static_cast<double>(kStepsPerSecond);
      if (d.gear != gear) {
        shifts.push_back({t, gear, d.gear});
        if (std::abs(d.gear - gear) != 1) ADD_FAILURE() << "shifted " << gear << "-" << d.gear << " at " << t << " s";
        if (gear <= passes && d.gear == gear + 1) {
          EXPECT_LE(i, crossed + frame) << "up from " << gear << " late, at " << t << " s";
          EXPECT_GE(crossed, 0) << "up from " << gear << " below the up point, at " << t << " s";
        }
        crossed = -1;
      }
      if ((i + 1) % (5 * kStepsPerSecond) == 0) {
        const double v = d.body.velocity.x;
        if (t >= 30.0 && v < speed5 * 1.002) break;
        speed5 = v;
      }
    }
    ExpectNoHunting(shifts);
    const double v = d.body.velocity.x;
    EXPECT_GE(v, 0.95 * best) << "top speed in gear " << d.gear << " after " << i / kStepsPerSecond << " s, best "
                              << best * 3.6 << " km/h, reached " << v * 3.6 << " km/h at " << d.engine.engineSpeed / kRpm << " rpm";
    heldBelow += d.gear < p.gearCount && d.engine.engineSpeed < p.upShiftSpeed;

    // Braking lightly (the clutch stays closed): down at the down point.
    if (balance.Serves()) {
      int below = -1;
      for (int k = 0; k < 30 * kStepsPerSecond && d.gear > 1; ++k) {
        d.singleForce = Vec3(-c.grade, 0.0, 0.0);
        d.singleForcePoint = d.body.position;
        const int gear = d.gear;
        if (below < 0 && d.engine.engineSpeed < p.downShiftSpeed) below = k;
        const bool over = d.engine.engineSpeed > p.upShiftSpeed;
        StepOnGround(*car, 0.0, 0.0, 0.2);
        // Off the throttle a lower gear held above its up point goes up.
        if (d.gear == gear + 1 && over) continue;
        if (d.gear != gear) {
          EXPECT_EQ(d.gear, gear - 1);
          EXPECT_GE(below, 0) << "down from " << gear << " above the down point";
          EXPECT_LE(k, below + frame) << "down from " << gear << " late";
          below = -1;
        }
      }
    }
  });
  // The draw holds the kinds of case that matter.
  EXPECT_GT(passing, 0);
  EXPECT_GT(fading, 0);
  EXPECT_GT(heldBelow, 0) << "a case held below its up point";
  EXPECT_EQ(assertCount, 0);
}
