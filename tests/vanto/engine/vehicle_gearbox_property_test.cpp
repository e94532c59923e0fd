// The gearbox over generated bands, torque curves, engine limits and gear
// sets, checked against what a driver expects of an automatic box:
//  - it never hunts: at full throttle it only goes up, coasting only down;
//  - it goes up when the next gear can take the car, also where the up
//    point lies at the engine's limit or beyond it: the engine is never held
//    at the limit with a gear to spare while the car no longer gains speed;
//  - a band the plain thresholds serve (its up point well below the limit,
//    and going up there lands above its down point) shifts at those two
//    thresholds, up and down.
#include <cmath>
#include <string>

#include "engine_test_support.h"
#include "property.h"

namespace {

using VehicleGearboxProperty = EngineTest;

constexpr double kRpm = vanto::kTwoPi / 60.0;

enum class BandKind { kPlain, kFree, kAtTheLimit };

struct Drawn {
  CarDynamicsParams p;
  BandKind kind;
  double drag;
  std::string text;
};

Drawn Draw(property::Gen& g) {
  Drawn c{ReferenceCarParams(), BandKind::kPlain, g.Real(0.2, 0.5), ""};
  CarDynamicsParams& p = c.p;
  const double top = static_cast<double>(g.Int(40, 90)) * 100.0;  // rpm
  // A torque curve rising to a peak somewhere in the middle and falling
  // toward the limit, where the engine still pulls.
  const double peak = g.Real(250.0, 800.0), at = g.Real(0.3, 0.7);
  const double start = g.Real(0.5, 0.9) * peak, end = g.Real(0.35, 0.9) * peak;
  double torque[20];
  for (int i = 0; i < 20; ++i) {
    const double x = i / 19.0;
    torque[i] = x < at ? start + (peak - start) * x / at : peak + (end - peak) * (x - at) / (1.0 - at);
  }
  p.torqueCurve = MakeTorqueCurve(top, torque);
  // Gears from a first of 3 to 4.4 down to a top of 0.7 to 1.2, evenly in steps.
  // Plain bands on the Car's own six gears, whose steps are widest at the
  // bottom (where a down point lands close under the up point); other bands
  // on even sets of 4 to 19 gears from a first of 3 to 4.4 to a top of 0.7
  // to 1.2.
  const int kind = static_cast<int>(g.Int(0, 3));
  double step = 1.0;  // the widest step
  if (kind < 2) {
    const double own[6] = {4.38, 2.86, 1.92, 1.37, 1.0, 0.82};
    p.gearCount = 6;
    for (int i = 0; i < 6; ++i) p.gearRatios[i] = own[i];
    step = 4.38 / 2.86;
  } else {
    p.gearCount = static_cast<int32>(g.Pick({4, 5, 6, 8, 12, 19}));
    const double first = g.Real(3.0, 4.4), last = g.Real(0.7, 1.2);
    for (int i = 0; i < p.gearCount; ++i) p.gearRatios[i] = first * std::pow(last / first, i / (p.gearCount - 1.0));
    step = first / p.gearRatios[1];
  }
  double down, up;
  switch (kind) {
    case 0:
    case 1:  // plain: every step lands inside with room to spare
      c.kind = BandKind::kPlain;
      up = g.Real(0.6, 0.9) * top;
      down = g.Real(0.8, 0.97) * up / step;
      break;
    case 2:  // anything a scene or settings file may hold
      c.kind = BandKind::kFree;
      up = g.Real(0.45, 1.2) * top;
      down = g.Real(0.3 * top, up + 300.0);
      break;
    default:  // the down point close under the limit, the up point at it or beyond
      c.kind = BandKind::kAtTheLimit;
      up = g.Real(1.0, 1.1) * top;
      down = g.Real(0.98, 1.0) * top;
      break;
  }
  // The clutch from the softest the Car takes to the reference car's: the
  // softer, the more it slips with the engine held at the limit. (Stiffer
  // ones with a short first gear need the run's divided steps.)
  p.clutchStiffness = g.Real(10.0, 50.0);
  p.upShiftSpeed = std::floor(up) * kRpm;
  p.downShiftSpeed = std::floor(down) * kRpm;
  c.text = "limit " + std::to_string(top) + " band " + std::to_string(std::floor(down)) + "/" +
           std::to_string(std::floor(up)) + " gears " + std::to_string(p.gearCount) + " first " + std::to_string(p.gearRatios[0]) +
           " step " + std::to_string(step) + " peak " + std::to_string(peak) + " clutch " + std::to_string(p.clutchStiffness);
  return c;
}

}  // namespace

TEST_F(VehicleGearboxProperty, UpWhenTheNextGearCanTakeTheCarNeverHuntingPlainBandsAtTheirThresholds) {
  const std::uint64_t seed = property::Seed(4301);
  const int cases = property::Cases(12);
  int plain = 0, atLimit = 0, plainDowns = 0;
  for (int k = 0; k < cases; ++k) {
    property::Gen g = property::ForCase(seed, k);
    const Drawn c = Draw(g);
    SCOPED_TRACE(property::Where(seed, k) + ": " + c.text);
    const CarDynamicsParams& p = c.p;
    auto car = MakeCarOnGround(p);
    CarDynamics& d = car->dynamics;
    Settle(*car, 0.5);
    d.dragFactor = c.drag;
    const double limit = d.engine.speedLimit;
    const double radius = p.wheelRadius[1];  // the driven rear wheels
    auto rollingIn = [&](int gear) {
      return std::fabs(d.body.velocity.x) / radius * p.gearRatios[gear - 1] * p.finalRatio;
    };
    const bool plainBand = c.kind == BandKind::kPlain;
    plain += plainBand;
    atLimit += p.upShiftSpeed >= limit;

    // Full throttle: up only, and never held at the limit with a gear to
    // spare while the car stops gaining speed (over a second it would gain
    // more than 1 % in a gear that still pulls it).
    // The engine speed and the next gear's rolling speed the box saw at the
    // start of the step before.
    int gear = d.gear, failures = 0;
    int heldSteps = 0;
    double heldFrom = 0.0;
    double seen = 0.0, seenRolling = 0.0;
    for (int i = 0; i < 40000 && failures == 0; ++i) {
      const double start = d.engine.engineSpeed;
      const double rollingNext = gear < p.gearCount ? rollingIn(gear + 1) : 0.0;
      StepOnGround(*car, 0.0, 1.0, 0.0);
      if (d.gear != gear) {
        if (d.gear != gear + 1) {
          ADD_FAILURE() << "full throttle from gear " << gear << " to " << d.gear << " at " << i * 0.001 << " s";
          ++failures;
        } else if (plainBand && i > 0 && seen > p.upShiftSpeed && !(seenRolling < p.downShiftSpeed)) {
          // Above the up point a step before already, with the car rolling
          // fast enough for the next gear: the shift came late.
          ADD_FAILURE() << "up from " << gear << " late: " << seen / kRpm << " rpm a step before, up at "
                        << p.upShiftSpeed / kRpm;
          ++failures;
        }
        gear = d.gear;
        heldSteps = 0;
        seen = 0.0;
      } else {
        seen = start;
        seenRolling = rollingNext;
      }
      if (gear < p.gearCount && d.engine.engineSpeed >= 0.995 * limit) {
        if (heldSteps++ == 0) heldFrom = d.body.velocity.x;
        if (heldSteps >= 1000) {
          if (d.body.velocity.x < 1.01 * heldFrom) {
            ADD_FAILURE() << "held at the limit in gear " << gear << " of " << p.gearCount << " at "
                          << d.body.velocity.x * 3.6 << " km/h from " << i * 0.001 - 1.0 << " s";
            ++failures;
          }
          heldSteps = 0;
        }
      } else {
        heldSteps = 0;
      }
    }
    EXPECT_GE(gear, 2) << "the car went up at all";

    // Coasting with a light brake that keeps the clutch closed: down only,
    // and a plain band the first step the engine falls below its down point.
    bool seenBelow = false;
    for (int i = 0; i < 25000 && failures == 0 && gear > 1; ++i) {
      const double start = d.engine.engineSpeed;
      StepOnGround(*car, 0.0, 0.0, 0.2);
      if (d.gear != gear) {
        if (d.gear != gear - 1) {
          ADD_FAILURE() << "coasting from gear " << gear << " to " << d.gear << " at " << i * 0.001 << " s";
          ++failures;
        } else if (plainBand && seenBelow) {
          ADD_FAILURE() << "down from " << gear << " late: below " << p.downShiftSpeed / kRpm
                        << " rpm a step before already";
          ++failures;
        }
        gear = d.gear;
        plainDowns += plainBand;
        seenBelow = false;
      } else {
        seenBelow = start < p.downShiftSpeed;
      }
    }
  }
  // The draw covers both kinds of band that matter.
  EXPECT_GT(plain, 0);
  EXPECT_GT(plainDowns, 0);
  EXPECT_GT(atLimit, 0);
  EXPECT_EQ(assertCount, 0);
}
