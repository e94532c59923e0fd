#include "engine/gearbox.h"

#include <cmath>

#include "engine/sampled_curve.h"

namespace {

// Where the up point lies at the engine's limit, beyond it or close below
// it, a downshift lands at most at this share of the limit: far enough
// below it that the clutch's and tyres' slip at the limit leave the car
// rolling above it.
constexpr double kLimitHoldShare = 0.9;
// A car whose engine gains less than this share of its speed in a second
// no longer gains speed in its gear: drag, a grade or the torque's fade
// hold it there.
constexpr double kGainShare = 0.002;
// A held gear goes down for a lower one that pulls this much harder, so
// that the slip of clutch and tyres cannot tip the choice back and forth.
constexpr double kDownMargin = 1.005;
// Rolling this share slower than at the upshift shows that the new gear
// does not hold the car; this share faster, that the shift is behind it.
constexpr double kSlowerShare = 0.01;

// Ratio of forward gear g, 0 for a gear the box does not have.
double Ratio(const CarDynamics& d, int32 g) { return g >= 1 && g <= d.gearCount ? d.gearRatio[g - 1] : 0.0; }

// The torque the engine gives at speed w and throttle T, less its friction.
double EngineDrive(const EngineState& e, double w, double T) {
  const double friction = std::fmin(w * e.frictionPerSpeed, e.frictionCap);
  return EvaluateSampledCurve(e.torqueCurve, w) * T - friction;
}

}  // namespace

void ShiftForwardGear(CarDynamics& d, double T, double dt) {
  const int32 g = d.gear;
  if (g < 1 || g > d.gearCount) return;
  EngineState& e = d.engine;
  ShiftRecord& last = d.lastShift;
  const double w = e.engineSpeed;
  const double r = Ratio(d, g);
  // The engine speed the box would have in gear `to`. A zero ratio carries
  // no speed across; the engine keeps its own.
  auto speedIn = [&](int32 to) { return r != 0.0 ? w * Ratio(d, to) / r : w; };
  // The drive at the wheels gear `to` would give at the road speed (torque;
  // the wheel radius is the same for every gear).
  auto pull = [&](int32 to) { return EngineDrive(e, speedIn(to), T) * Ratio(d, to); };
  const double spin = RollingDriveSpin(d);

  // A downshift lands at most at the up point, or at nine tenths of the
  // limit where the up point lies above that, so that the way back up
  // needs the car to be faster: held at the limit, the engine turns the
  // wheels through a slipping clutch and tyres, and the car rolls a little
  // slower than the limit in its gear.
  const double cap = kLimitHoldShare * e.speedLimit;
  const double hold = !(d.upShiftSpeed <= cap) ? cap : d.upShiftSpeed;
  // A pair of gears the band serves: its up point below the limit, and
  // going up there lands at or above its down point.
  auto served = [&](int32 low) {
    return d.upShiftSpeed < e.speedLimit &&
           !(d.downShiftSpeed * Ratio(d, low) > d.upShiftSpeed * Ratio(d, low + 1));
  };

  // What the last shift says about this one, at the same throttle.
  // Having come up into this gear under throttle, the box comes back down
  // only once the car rolls slower than it did then; having come down at
  // this throttle, it goes back up only by drive force.
  const bool cameUp = T > 0.0 && last.to == g && last.from == g - 1;
  const bool cameDown = T > 0.0 && T == last.throttle && last.to == g && last.from == g + 1;
  const bool slower = !(spin >= last.roadSpin * (1.0 - kSlowerShare));
  const bool faster = spin > last.roadSpin * (1.0 + kSlowerShare);
  // The engine's rate over the step before and the drive the gear gives
  // now: the clutch's torque through it.
  const double rate = dt > 0.0 ? std::fmax(w - e.startSpeed, 0.0) / dt : 0.0;
  // Only a gear that turns wheels rolling with the car is judged by its
  // drive: wheels spinning in the air or on ice say nothing of the road.
  const bool driving = T > 0.0 && d.engagedGear == g && spin * r > kLimitHoldShare * w;
  const double now = d.clutchTorque * r;
  const bool held = !(rate > kGainShare * w);

  int32 to = g;
  bool overBand = false;  // the engine above the up point, or at the top
  if (g < d.gearCount) {
    const double after = speedIn(g + 1);
    // Spinning driven wheels raise the engine speed only while the low
    // gear's torque keeps them spinning: the new gear is judged by the
    // speed the wheels would roll at as well.
    const double rolling = spin * Ratio(d, g + 1);
    const bool lands = !(after < d.downShiftSpeed) && !(rolling < d.downShiftSpeed);
    // At the top (the engine at its limit, or driven past a capped hold
    // where the band cannot serve the next gear) the engine gains nothing
    // by waiting: the box goes up once the car itself rolls above the hold
    // in this gear, so that the way back down lands above it again.
    const bool atTop = !(w < e.speedLimit) ||
                       (!(d.upShiftSpeed <= cap) && T > 0.0 && w > cap && !served(g));
    const bool usedUp = atTop && spin * r > hold;
    overBand = w > d.upShiftSpeed || atTop;
    if (!cameDown && overBand && (usedUp || lands)) {
      to = g + 1;
    } else if (driving) {
      // An engine held below the band's point, or at its limit, leaves
      // the way up to the drive force.
      const bool atLimit = !(std::fmax(w, e.startSpeed) < e.speedLimit);
      if ((cameDown || atLimit || held) && now > 0.0 && !(pull(g + 1) < now)) to = g + 1;
    }
  }
  if (to == g && !overBand && g >= 2) {
    const double after = speedIn(g - 1);
    if (!(w > d.upShiftSpeed) && w < d.downShiftSpeed && (served(g - 1) || !(after > hold))) {
      if (!cameUp || slower) to = g - 1;
    } else if (driving && T >= 1.0 && held && (!cameUp || slower || faster) && now > 0.0 && after < e.speedLimit &&
               pull(g - 1) > kDownMargin * now) {
      // Held at full throttle, a gear whose lower neighbour pulls harder
      // at the road speed leaves top speed on the road. The way back up is
      // then by drive force only, so the lower gear may run above the up
      // point, up to the limit.
      to = g - 1;
    }
  }
  if (to != g) {
    d.gear = to;
    e.engineSpeed = speedIn(to);
    last = ShiftRecord{g, to, T, spin};
  }
}
