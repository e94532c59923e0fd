// The wheels on the ground four at a time, for step 4 of a car's force
// pass: the blocks a step gathers once for its four passes, and the run of
// each block through the tyre model with its forces onto the wheels and the
// body.
#pragma once

#include "engine/car_dynamics.h"
#include "engine/tyre.h"

// Up to four wheels on the ground for step 4 of the force pass, with what
// stays fixed through the four passes of a step gathered once: the
// wheels' mountings in body axes and the tyre lanes' fixed inputs.
struct TyreBlockLanes {
  int32 wheel[TyreLanes::kWidth];
  int32 count;
  const WheelState* w[TyreLanes::kWidth];  // spare lanes repeat the last wheel
  int32 at[TyreLanes::kWidth];
  // x, y and z of the four wheels (plain arrays: a stack record need not
  // be aligned as a four-wide register is).
  double mountPoint[3][TyreLanes::kWidth], suspension[3][TyreLanes::kWidth], axle[3][TyreLanes::kWidth];
  double radius[TyreLanes::kWidth];
  TyreLanes t;
};

// The wheels on the ground in blocks of four, in wheel order. A wheel
// without a ground record has no contact, and its slips keep their values.
struct TyreBlocks {
  static constexpr int32 kMaxBlocks = (kMaxWheels + TyreLanes::kWidth - 1) / TyreLanes::kWidth;
  int32 count = 0;
  TyreBlockLanes block[kMaxBlocks];
};

// The wheels on the ground, grouped and prepared for the passes of a step.
void PrepareTyreBlocks(CarDynamics& d, TyreBlocks& blocks);

// Step 4 of the force pass: the blocks' forces onto the body in wheel order.
bool RunTyreBlocks(CarDynamics& d, TyreBlocks& blocks);
