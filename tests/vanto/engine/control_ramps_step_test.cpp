// Input ramps at run steps longer than the ramps themselves.
#include <gtest/gtest.h>

#include "engine/control_ramps.h"

// Direct input refreshes its targets every step at low step rates, each as a
// ramp of 0.01 s. A step longer than that must land on the target, never
// past it: past it, the next refresh aims back and the channel swings about
// the target (throttle 1 -> 0.3 at 60 steps/s gave 1, 0, 0.5, 0.167, ...).
TEST(ControlRampsStep, ARampShorterThanTheStepLandsOnItsTarget) {
  using Setter = void (*)(double, double, double, double, InputRamps&);
  struct Case {
    const char* name;
    Setter set;
    int32 channel;
    double from, to;
  };
  const Case cases[] = {
      {"throttle down", RampThrottle, kRampThrottle, 1.0, 0.3},
      {"throttle up", RampThrottle, kRampThrottle, 0.2, 0.9},
      {"brake", RampBrake, kRampBrake, 0.9, 0.4},
      {"reverse", RampReverse, kRampReverse, 0.1, 0.8},
      {"steer", RampSteering, kRampSteer, -0.5, 0.4},
  };
  for (const double stepsPerSecond : {60.0, 30.0, 99.0, 4.0}) {
    const double dt = 1.0 / stepsPerSecond;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << stepsPerSecond << " steps/s");
      InputRamps in;
      in.maxSteerSpeed = 1000.0;  // no rate limit
      ControlRamp& r = in.ramps[c.channel];
      r.current = c.from;
      for (int i = 0; i < 20; ++i) {
        c.set(c.to, 0.01, 1.0, dt, in);
        AdvanceControlRamps(in, dt, false);
        EXPECT_GE((c.to - r.current) * (c.to - c.from), 0.0) << "step " << i << ": " << r.current;
      }
      EXPECT_DOUBLE_EQ(r.current, c.to);
    }
  }
}

// The same for the release of the other pedals (0.2 s) at 4 steps/s: the
// throttle drops to 0 in one step and stays there.
TEST(ControlRampsStep, AReleaseShorterThanTheStepEndsAtZero) {
  const double dt = 0.25;
  InputRamps in;
  in.ramps[kRampThrottle].current = 0.8;
  RampBrake(0.5, 1.0, 1.0, dt, in);
  EXPECT_DOUBLE_EQ(in.ramps[kRampThrottle].ratePerStep, -0.8);
  AdvanceControlRamps(in, dt, false);
  EXPECT_EQ(in.ramps[kRampThrottle].current, 0.0);
}
