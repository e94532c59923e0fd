// The automatic gearbox: which forward gear a step drives in.
#pragma once

#include "engine/car_dynamics.h"

// Shifts the forward gear d.gear (1..gearCount) at most one gear for a step
// at throttle T of length dt, rescaling the engine speed to the new gear,
// and records the shift in d.lastShift.
//
// The shift points serve where the engine can cross them: up above the up
// point where the next gear lands at or above the down point, down below
// the down point. Where it cannot (its torque fades first, drag or a grade
// holds the car, the engine sits at its limit), the drive force decides:
// the box goes up when the next gear pulls at least as hard at the road
// speed as this one pulls now; at full throttle, a gear that no longer
// carries the car faster goes down when the lower gear pulls harder. At a
// steady throttle it never goes back the way it came until the car shows
// that it must: down again only once the car rolls slower than it did when
// it went up, and up again, after coming down, only by drive force.
void ShiftForwardGear(CarDynamics& d, double T, double dt);
