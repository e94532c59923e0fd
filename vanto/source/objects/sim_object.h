// The simulation object: the parent of the cars it runs. On every evaluation
// it collects its direct Car children (and obstacles carrying a crumple-zone
// tag), starts a run on its first frame, advances the cars to the document
// time and resets before its start time.
#pragma once

#include <cstdint>

#include "car/car_status.h"
#include "car/add_ons.h"
#include "sim/sim_params.h"
#include "sim/model_inputs.h"
#include "sim/sim_run.h"
#include "host_description.h"
#include "engine/sim_settings.h"

inline constexpr const char* kSimVersionText = "VANTO! 1.70.4";
// Steps per second the run accepts (LONG 1000 is held inside).
inline constexpr LONG kMinStepsPerSecond = 1;
inline constexpr LONG kMaxStepsPerSecond = 100000;
// The earliest and latest start a run steps from, in seconds: as far as a
// car's own start delay goes.
inline constexpr double kMaxStartSeconds = 1.0e6;
// Frame rate of a Sim outside a document.
inline constexpr LONG kDefaultFps = 30;
// The most corners a polygon prop gets (the description's upper limit).
inline constexpr LONG kMaxPolygonCorners = 100;

// Error box texts.
enum : LONG { IDS_SIM_ENGINE_ERROR = 10099, IDS_SIM_RUN_ERROR = 10100 };
// A car the run cannot start with: its body, a parameter below its least value.
// A crash prop beyond the reach of the cars (its size or its place).
enum : LONG { IDS_SIM_PROP_REACH = 10119 };
enum : LONG {
  IDS_SIM_CAR_BODY = 10120,
  IDS_SIM_CAR_PARAMETER = 10121,
  IDS_SIM_CAR_MODEL = 10122,       // a value the vehicle model cannot step, and why (10130 on)
  IDS_SIM_CAR_NO_BODY = 10123,
  IDS_SIM_CAR_DRIVEN = 10124,      // a body another car drives
  IDS_SIM_CAR_FAILED = 10125,      // an engine failure while advancing, with the car and the frame
  IDS_SIM_CAR_NOT_SET_UP = 10126,  // an engine failure at the start, with the car
  IDS_SIM_CAR_FRAME_VALUE = 10127, // a value the model cannot step, found at a frame's refresh
  IDS_SIM_CAR_MARKER = 10128,      // a command marker's switched-on curve without knots
  IDS_SIM_START_RANGE = 10129,     // a start time beyond the times a run can step from
};
// Why the vehicle model cannot step a value (the last part of 10122).
enum : LONG {
  IDS_MODEL_WHEEL_SIZE = 10130,
  IDS_MODEL_MASS,
  IDS_MODEL_STEERING_LOCK,
  IDS_MODEL_BODY_SHAPE,
  IDS_MODEL_CAMBER,
  IDS_MODEL_DRIVE,
  IDS_MODEL_ENGINE_SPEED,
  IDS_MODEL_TYRE,
  IDS_MODEL_GEARS,
  IDS_MODEL_NO_KNOTS,
  IDS_MODEL_WHEEL_WIDTH,
  IDS_MODEL_RANGE,   // outside the range the model works in
  IDS_MODEL_FINITE,  // a NaN or an infinity
  IDS_MODEL_KNOT,    // a curve's knot outside the heights it takes
};
enum : LONG { IDS_MODEL_AXLE = 10154 };  // an axle's word of no group the model has
// Why the engine failed on a car where no check foresaw it (the last part
// of 10125 and 10126).
enum : LONG {
  IDS_FAILED_NOT_FINITE = 10144,
  IDS_FAILED_PART_MISSING,
  IDS_FAILED_NO_TORQUE,
  IDS_FAILED_OUTLINE,
  IDS_FAILED_SET_UP,
  IDS_FAILED_BODY_MISSING,
  IDS_FAILED_ENGINE_MISSING,
  IDS_FAILED_WHEEL_MISSING,
  IDS_FAILED_LEFT,
  IDS_FAILED_RIGHT,
};
// Names of the crash props.
enum : LONG { IDS_PROP_CUBE = 10038, IDS_PROP_CYLINDER = 10039, IDS_PROP_POLYGON = 10040 };


class Sim : public ObjectData, public SimRunView {
 public:
  static NodeData* Alloc() { return new Sim; }

  Bool Init(GeListNode* node) override;
  void Free(GeListNode* node) override;
  Bool Message(GeListNode* node, LONG type, void* data) override;
  Bool CopyTo(NodeData* dest, GeListNode* snode, GeListNode* dnode, LONG flags, AliasTrans* trn) override;
  Bool GetDDescription(GeListNode* node, Description* description, LONG& flags) override;
  Bool GetDEnabling(GeListNode* node, const DescID& id, const GeData& t_data, LONG flags,
                    const BaseContainer* itemdesc) override;
  Bool AddToExecution(BaseObject* op, PriorityList* list) override;
  EXECUTIONRESULT Execute(BaseObject* op, BaseDocument* doc, BaseThread* bt, LONG priority, LONG flags) override;

  // Gathers the direct Car children and the obstacles. 1 after a walk over
  // at least one child, 0 without children, -1 when memory failed (the lists
  // gathered so far stay).
  LONG CollectCars(BaseDocument* doc, BaseObject* op);

  SimSettings& Settings() { return settings_; }
  const CarEntry* Cars() const override { return cars_; }
  LONG CarCount() const override { return carCount_; }
  CollisionShape* const* Obstacles() const { return obstacles_; }
  LONG ObstacleCount() const { return obstacleCount_; }
  LONG GetBakePhase() const override { return bakePhase_; }
  void SetBakePhase(LONG phase) override { bakePhase_ = phase; }

 private:
  // What a direct child was at the last collection, to notice changes
  // without touching a child that may be gone. Serials, not addresses, tell
  // a node from another made in its memory since.
  struct ChildStamp {
    const BaseObject* object;
    std::uint64_t serial;
    std::uint64_t crumpleTag;  // the collision tag's serial, 0 for none
  };

  void ReleaseLists();
  bool ChildrenChanged(const BaseObject* op) const;
  bool StampChildren(const BaseObject* op);
  bool RememberReadyCars();
  // Before a run start collects them: every car as time 0 would leave it.
  void ReadyCars(BaseDocument* doc, BaseObject* op);
  void ReportError(BaseObject* op, LONG resource, LONG number, bool engine);
  // Shows the message box and stops the run on an error.
  void StopRun(BaseObject* op, const String& text, bool engine);
  BaseObject* AddProp(BaseDocument* doc, BaseObject* op, LONG id);

  LONG bakePhase_ = 0;
  SimSettings settings_;
  // The Car's description, for the inputs checked at every frame, and
  // their limits worked out from it once.
  Description frameDesc_;
  InputLimits frameLimits_;
  // The simulated time the run has been asked to reach so far. The next
  // target adds the document's step to it rather than to simTime, which
  // overshoots by part of a step each frame.
  double advancedTo_ = 0.0;
  // Whether the current run has advanced since it started.
  bool runAdvanced_ = false;
  CarEntry* cars_ = nullptr;
  LONG carCount_ = 0;
  CollisionShape** obstacles_ = nullptr;
  LONG obstacleCount_ = 0;
  ChildStamp* children_ = nullptr;
  LONG childCount_ = 0;
  // Obstacle tags whose shape was not built yet at the last collection: the
  // next evaluation collects again rather than running without them.
  LONG pendingObstacles_ = 0;
  // Serials of the cars the current run has set up.
  std::uint64_t* ready_ = nullptr;
  LONG readyCount_ = 0;
};
