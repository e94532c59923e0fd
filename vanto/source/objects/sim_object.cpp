#include "objects/sim_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "car/car_execute.h"
#include "car/car_messages.h"
#include "car/car_params.h"
#include "host_description.h"
#include "host_geometry.h"
#include "sim/model_build.h"
#include "sim/model_inputs.h"
#include "scene/markers.h"
#include "scene_build/object_builders.h"
#include "car/rig.h"
#include "bake/bake_keys.h"
#include "sim/name_lang.h"
#include "bake/sim_bake.h"
#include "host_services.h"
#include "carsim/link_message.h"

namespace {

// An object as messages name it; a car without a name (a new one) by its
// type's name.
String Quoted(const BaseObject* op) {
  enum : LONG { IDS_CAR = 10001 };
  const String name = op->GetName().empty() && op->GetType() == ID_CAR ? GeLoadString(IDS_CAR) : op->GetName();
  return "'" + name + "'";
}

// A parameter as the messages name it: its name in the car's description and
// its value.
String Named(Description& desc, const BaseContainer& bc, LONG id, const String& undescribed = String()) {
  const BaseContainer* entry = desc.GetParameterI(DescID(id));
  String name = entry ? entry->GetString(DESC_NAME) : String();
  if (name.empty()) name = undescribed;
  String value;
  switch (bc.GetType(id)) {
    case DA_LONG: value = LongToString(bc.GetLong(id)); break;
    case DA_REAL: value = RealToString(bc.GetReal(id)); break;
    case DA_LLONG: value = RealToString(bc.GetReal(id)); break;
    case DA_VECTOR: {
      const Vector v = bc.GetVector(id);
      value = "(" + RealToString(v.x) + ", " + RealToString(v.y) + ", " + RealToString(v.z) + ")";
      break;
    }
    case DA_TIME: value = RealToString(bc.GetTime(id).Get()) + " s"; break;
    default: break;
  }
  return value.empty() ? name : name + " " + value;
}

// The car's description as the attribute manager shows it, its gears too.
void CarDescription(BaseObject* car, Description& desc) {
  LONG flags = 0;
  if (NodeData* data = car->GetNodeData()) data->GetDDescription(car, &desc, flags);
}

// Why the model cannot take an input the check found: its range, or that
// it is no finite number, or the knot of a curve.
String InputRefusal(const BaseContainer& bc, const InputFault& f) {
  if (f.kind == InputKind::kAxle && f.finite) return GeLoadString(IDS_MODEL_AXLE);
  const String range = GeLoadString(IDS_MODEL_RANGE, RealToString(f.lo), RealToString(f.hi));
  if (f.knot >= 0) {
    const auto* curve = static_cast<const SplineData*>(bc.GetCustomDataType(f.id, CUSTOMDATATYPE_SPLINE));
    const SplineKnot* k = curve ? curve->GetKnot(f.knot) : nullptr;
    if (k)
      return GeLoadString(IDS_MODEL_KNOT, LongToString(f.knot + 1), RealToString(k->pos.x), RealToString(k->pos.y),
                          f.finite ? range : GeLoadString(IDS_MODEL_FINITE));
  }
  return f.finite ? range : GeLoadString(IDS_MODEL_FINITE);
}

// The first input of a car that the vehicle model cannot take, as a
// message naming the car, the parameter and its value; empty when all
// can. At a frame (frame given) only what each refresh reads is checked,
// against the limits worked out from desc.
String RefusedInput(BaseObject* car, Description& desc, const InputLimits& limits, const String& frame) {
  const BaseContainer& bc = *car->GetDataInstance();
  const InputFault f = CheckModelInputs(bc, limits, !frame.empty());
  if (f.id == 0) return String();
  // A value the description does not show (the rig's rest pose, a queued
  // force) goes by the model's own name for it; a wheel's by its number.
  String own = f.name ? String(f.name) : String();
  if (f.name && f.slot > 0) own += " " + LongToString(f.slot);
  const String named = Named(desc, bc, f.id, own);
  if (frame.empty())
    return GeLoadString(IDS_SIM_CAR_MODEL, Quoted(car), named, LongToString(f.id), InputRefusal(bc, f));
  return GeLoadString(IDS_SIM_CAR_FRAME_VALUE, frame, Quoted(car), named + " (parameter " + LongToString(f.id) + ")",
                      InputRefusal(bc, f));
}

// A command marker of the car whose switched-on curve has no knots: it
// would give the car nothing to drive by, and the car would stand without
// a word. Empty when every marker's curves can be followed.
String RefusedMarker(BaseDocument* doc, BaseObject* car) {
  const BaseObject* group = car->GetDataInstance()->GetObjectLink(CAR_COMMAND_GROUP, doc);
  for (const BaseObject* m = group ? group->GetDown() : nullptr; m; m = m->GetNext()) {
    BaseTag* tag = m->GetTag(ID_VANTOCOMMANDS);
    if (!tag) continue;
    const BaseContainer& s = *tag->GetDataInstance();
    for (const auto& [on, id] : {std::pair{CMD_PEDAL_ON, CMD_PEDAL_CURVE}, std::pair{CMD_STEER_ON, CMD_STEER_CURVE},
                                std::pair{CMD_OUTPUT_ON, CMD_OUTPUT_CURVE}}) {
      const auto* curve = static_cast<const SplineData*>(s.GetCustomDataType(id, CUSTOMDATATYPE_SPLINE));
      if (!s.GetBool(on) || !curve || curve->GetKnotCount() > 0) continue;
      Description desc;
      desc.LoadDescription(ID_VANTOCOMMANDS);
      const BaseContainer* entry = desc.GetParameterI(DescID(id));
      return GeLoadString(IDS_SIM_CAR_MARKER, Quoted(car), "'" + m->GetName() + "'",
                          entry ? entry->GetString(DESC_NAME) : String(), LongToString(id));
    }
  }
  return String();
}

// The first crash prop whose shape reaches beyond where a car can stand
// (its size or its place), as a message naming it and what sizes it; empty
// when every one is within. The contact tests square and add its corners:
// a prop of 1e308 would overflow them and no car would ever touch it.
String RefusedProp(CollisionShape* const* shapes, LONG count) {
  constexpr double kPropReach = 1.0e7;  // as far as a car's start position goes
  for (LONG i = 0; i < count; ++i) {
    const CollisionShape& s = *shapes[i];
    const double reach = s.centre.GetLength() + s.radius;
    bool within = reach <= kPropReach;
    for (LONG k = 0; within && s.objectType == Ocube && s.points && k < s.pointCount; ++k)
      within = s.points[k].GetLength() <= kPropReach;
    if (within) continue;
    const String what = s.objectType == Ocube       ? String("Size (parameter 1100)")
                        : s.objectType == Ocylinder ? String("Radius (parameter 5000) and Height (parameter 5005)")
                                                    : String("points");
    return GeLoadString(IDS_SIM_PROP_REACH, Quoted(s.sourceObject), RealToString(reach), what,
                        RealToString(kPropReach));
  }
  return String();
}

// Why a car cannot start a run, as a message naming the car and the
// parameter; empty when it can. A scene file, a script or a settings file can
// hold what the attribute manager never lets through: a mass, spring or
// damper below its least value, no body or one that is the car itself, the
// simulation or a body an earlier car (of the `earlier` ones) drives, a
// torque curve without knots.
String RefusedCar(BaseDocument* doc, BaseObject* sim, Description& desc, const CarEntry* earlier,
                  LONG earlierCount, BaseObject* car) {
  const BaseContainer* bc = car->GetDataInstance();
  const String name = Quoted(car);
  const BaseObject* body = bc->GetObjectLink(RIG_BODY, doc);
  if (!body) return GeLoadString(IDS_SIM_CAR_NO_BODY, name);
  if (body == car || body == sim) {
    // The simulation goes without a name in the scene: its type's.
    const String shown = body->GetName().empty() && body == sim ? GeLoadString(10000) : Quoted(body);
    return GeLoadString(IDS_SIM_CAR_BODY, name, shown);
  }
  // Two cars moving one body would each place it where they stand.
  for (LONG j = 0; j < earlierCount; ++j)
    if (earlier[j].object->GetDataInstance()->GetObjectLink(RIG_BODY, doc) == body)
      return GeLoadString(IDS_SIM_CAR_DRIVEN, name, Quoted(body), Quoted(earlier[j].object));
  for (LONG id : {CAR_MASS_BODY, CAR_MASS_ENGINE, CAR_MASS_WHEEL_FRONT, CAR_MASS_WHEEL_REAR, CAR_SPRING_FRONT,
                  CAR_SPRING_REAR, CAR_DAMPER_FRONT, CAR_DAMPER_REAR}) {
    const BaseContainer* entry = desc.GetParameterI(DescID(id));
    if (!entry || entry->GetType(DESC_MIN) == DA_NIL) continue;
    const Real least = entry->GetReal(DESC_MIN), value = bc->GetReal(id);
    if (value >= least) continue;
    return GeLoadString(IDS_SIM_CAR_PARAMETER, name, entry->GetString(DESC_NAME), LongToString(id),
                        RealToString(least));
  }
  const auto* curve = static_cast<const SplineData*>(bc->GetCustomDataType(CAR_TORQUE_CURVE, CUSTOMDATATYPE_SPLINE));
  if (curve && curve->GetKnotCount() == 0)
    return GeLoadString(IDS_SIM_CAR_MODEL, name, Named(desc, *bc, CAR_TORQUE_CURVE), LongToString(CAR_TORQUE_CURVE),
                        GeLoadString(IDS_MODEL_NO_KNOTS));
  if (const String marker = RefusedMarker(doc, car); !marker.empty()) return marker;
  Description shown;
  CarDescription(car, shown);
  InputLimits limits;
  limits.Resolve(&shown);
  return RefusedInput(car, shown, limits, String());
}

// What the vehicle model refused of a car at the start of a run, naming the
// parameter and the model's own limit where it has one; empty for a refusal
// no parameter stands for.
String ModelRefusal(Description& desc, BaseObject* car, const SetUpRefusal& r) {
  const BaseContainer& bc = *car->GetDataInstance();
  const auto say = [&](LONG id, const String& why) {
    return GeLoadString(IDS_SIM_CAR_MODEL, Quoted(car), Named(desc, bc, id), LongToString(id), why);
  };
  const String mass = GeLoadString(IDS_MODEL_MASS, RealToString(r.limit));
  switch (r.what) {
    case kRefusedWheelRadius: return say(r.group == 0 ? CAR_WHEEL_DIAMETER_FRONT : CAR_WHEEL_DIAMETER_REAR, GeLoadString(IDS_MODEL_WHEEL_SIZE));
    case kRefusedWheelWidth:
      return say(r.group == 0 ? CAR_WHEEL_WIDTH_FRONT : CAR_WHEEL_WIDTH_REAR,
                 GeLoadString(IDS_MODEL_WHEEL_WIDTH, RealToString(bc.GetReal(r.group == 0 ? CAR_WHEEL_DIAMETER_FRONT : CAR_WHEEL_DIAMETER_REAR))));
    case kRefusedWheelMass: return say(r.group == 0 ? CAR_MASS_WHEEL_FRONT : CAR_MASS_WHEEL_REAR, mass);
    case kRefusedBodyMass: return say(CAR_MASS_BODY, mass);
    case kRefusedEngineMass: return say(CAR_MASS_ENGINE, mass);
    case kRefusedBodyShape: return say(CAR_BODY_SIZE, GeLoadString(IDS_MODEL_BODY_SHAPE));
    case kRefusedCamber: return say(r.group == 0 ? CAR_CAMBER_FRONT : CAR_CAMBER_REAR, GeLoadString(IDS_MODEL_CAMBER));
    case kRefusedSteeringLock:
      return say(CAR_STEERING_LOCK, GeLoadString(IDS_MODEL_STEERING_LOCK, RealToString(r.limit)));
    case kRefusedPoweredWheels: return say(CAR_DRIVE, GeLoadString(IDS_MODEL_DRIVE));
    case kRefusedTorqueCurve: return say(CAR_MAX_RPM, GeLoadString(IDS_MODEL_ENGINE_SPEED));
    case kRefusedTyreStiffness:
      return say(r.group == 0 ? CAR_CORNERING_FRONT : CAR_LONGITUDINAL_FRONT, GeLoadString(IDS_MODEL_TYRE));
    case kRefusedGearCount: return say(CAR_GEAR_COUNT, GeLoadString(IDS_MODEL_GEARS, RealToString(r.limit)));
    default: return String();
  }
}

// The frame the document stands at, as messages name it.
String FrameOf(BaseDocument* doc) {
  return LongToString(static_cast<LONG>(QuantizeToFrames(doc->GetTime(), doc->GetFps()).GetNumerator()));
}

// The rig object a run found missing, named with its link: the body, the
// engine, or which wheel (its number, axle and side, as the rig's names
// give them: the left wheel of an axle first).
String MissingPart(BaseDocument* doc, const CarEntry& car) {
  const LONG link = MissingRigLink(doc, car.object, car.state->wheelCount);
  if (link == RIG_BODY) return GeLoadString(IDS_FAILED_BODY_MISSING);
  if (link == RIG_ENGINE) return GeLoadString(IDS_FAILED_ENGINE_MISSING);
  if (link >= RIG_HUB) {
    const LONG w = link - RIG_HUB;
    return GeLoadString(IDS_FAILED_WHEEL_MISSING, LongToString(w + 1),
                        LongToString(ModelWheelCount(car.state->wheelCount)), LongToString(link),
                        GeLoadString((w & 1) == 0 ? IDS_FAILED_LEFT : IDS_FAILED_RIGHT, LongToString(w / 2 + 1)));
  }
  return GeLoadString(IDS_FAILED_PART_MISSING);
}

// Why the engine failed on a car, where no check of its values foresaw it:
// words, never the engine's code.
String EngineFailure(BaseDocument* doc, const CarEntry& car, int32 status) {
  switch (status) {
    case kStatusNotFinite: return GeLoadString(IDS_FAILED_NOT_FINITE);
    case kStatusPartMissing: return MissingPart(doc, car);
    case kStatusTorqueSpline: return GeLoadString(IDS_FAILED_NO_TORQUE);
    case kStatusOutlineFailed: return GeLoadString(IDS_FAILED_OUTLINE);
    default: return GeLoadString(IDS_FAILED_SET_UP);
  }
}

// Display colour of the crash props.
constexpr Vector kPropColour{240.0 / 255.0, 229.0 / 255.0, 47.0 / 255.0};

BaseTime OneFrame(LONG fps) { return BaseTime(1.0, static_cast<Real>(fps)); }

LONG FpsOf(const GeListNode* node) {
  const BaseDocument* doc = node ? node->GetDocument() : nullptr;
  return doc ? doc->GetFps() : kDefaultFps;
}

// Quantised to frames, and never below one frame.
BaseTime AtLeastOneFrame(const BaseTime& t, LONG fps) {
  const BaseTime q = QuantizeToFrames(t, fps);
  return q.GetNumerator() < 1.0 ? OneFrame(fps) : q;
}

// The array grown by one element (host memory). Null when memory fails; the
// old array is then still the caller's.
template <class T>
T* GrowByOne(T* old, LONG count) {
  T* grown = static_cast<T*>(GeAlloc(sizeof(T) * (static_cast<std::size_t>(count) + 1)));
  if (!grown) return nullptr;
  if (old && count > 0) std::memcpy(static_cast<void*>(grown), old, sizeof(T) * static_cast<std::size_t>(count));
  return grown;
}

void* AskForRecord(C4DAtom* node) {
  SimLinkMessage msg{SIMLINK_GET_RECORD, nullptr};
  node->Message(MSG_SIMLINK, &msg);
  return msg.payload;
}

void RecordNewObject(BaseDocument* doc, BaseObject* op) {
  doc->SetActiveObject(op);
  doc->StartUndo();
  doc->AddUndo(UNDOTYPE_NEW, op);
  doc->EndUndo();
}

}  // namespace

// ---------------------------------------------------------------- life cycle

Bool Sim::Init(GeListNode* node) {
  DetectAddOns();
  settings_.unitsPerMetre = 100.0;
  bakePhase_ = 0;
  auto* op = static_cast<BaseObject*>(node);
  BaseContainer* bc = op->GetDataInstance();
  const LONG fps = FpsOf(node);
  bc->SetReal(SIM_GRAVITY, 9.81);
  bc->SetBool(SIM_DISPLAY, true);
  bc->SetLong(SIM_STEPS_PER_SECOND, 1000);
  bc->SetReal(SIM_TIME_SCALE, 1.0);
  bc->SetTime(SIM_START, OneFrame(fps));
  bc->SetBool(SIM_PROP_TAG, (AddOnFlags & 1) != 0);
  bc->SetVector(SIM_CUBE_SIZE, Vector(200.0, 200.0, 200.0));
  bc->SetVector(SIM_CYLINDER_SIZE, Vector(100.0, 200.0, 100.0));
  bc->SetLong(SIM_POLYGON_CORNERS, 8);
  bc->SetTime(SIM_BAKE_START, OneFrame(fps));
  bc->SetTime(SIM_BAKE_END, BaseTime(2.0));
  for (LONG id = SIM_RECORD_FIRST; id <= SIM_RECORD_LAST; ++id) bc->SetBool(id, true);
  bc->SetString(SIM_VERSION, String(kSimVersionText));
  bc->SetBool(SIM_RUNNING, false);
  return true;
}

void Sim::ReleaseLists() {
  if (cars_) GeFree(cars_);
  carCount_ = 0;
  if (obstacles_) GeFree(obstacles_);
  obstacleCount_ = 0;
  if (children_) GeFree(children_);
  childCount_ = 0;
  pendingObstacles_ = 0;
}

void Sim::Free(GeListNode*) {
  ReleaseLists();
  if (ready_) GeFree(ready_);
  readyCount_ = 0;
}

Bool Sim::CopyTo(NodeData* dest, GeListNode*, GeListNode*, LONG, AliasTrans*) {
  auto* to = static_cast<Sim*>(dest);
  if (!to) return false;
  to->bakePhase_ = bakePhase_;
  to->settings_ = settings_;
  to->advancedTo_ = advancedTo_;
  to->runAdvanced_ = runAdvanced_;
  // The copy borrows nothing: its lists are gathered from its own children.
  to->ReleaseLists();
  if (to->ready_) GeFree(to->ready_);
  to->readyCount_ = 0;
  return true;
}

// ---------------------------------------------------------------- messages

BaseObject* Sim::AddProp(BaseDocument* doc, BaseObject* op, LONG id) {
  const BaseContainer* bc = op->GetDataInstance();
  BaseObject* prop = nullptr;
  if (id == SIM_ADD_CUBE) {
    const Vector size = bc->GetVector(SIM_CUBE_SIZE);
    prop = CreateCubeObject(doc, op, GeLoadString(IDS_PROP_CUBE), size, kPropColour, ID_KOLVARIS);
    if (prop) prop->SetRelPos(Vector(0.0, size.y * 0.5, 1000.0));
  } else if (id == SIM_ADD_CYLINDER) {
    const Vector size = bc->GetVector(SIM_CYLINDER_SIZE);
    prop = CreateCylinderObject(doc, op, GeLoadString(IDS_PROP_CYLINDER), size, 2, kPropColour, ID_KOLVARIS);
    if (prop) prop->SetRelPos(Vector(0.0, size.y * 0.5, 1500.0));
  } else {
    // Only the description holds the count to its range; a scene file can
    // carry any number.
    const LONG corners = std::min(bc->GetLong(SIM_POLYGON_CORNERS), kMaxPolygonCorners);
    if (corners < 4) return nullptr;
    prop = CreateRegularPolygonSpline(doc, op, GeLoadString(IDS_PROP_POLYGON), 400.0, corners, kPropColour,
                                      ID_KOLVARIS);
    if (prop) prop->SetRelPos(Vector(0.0, 0.0, 2000.0));
  }
  if (prop) RecordNewObject(doc, prop);
  return prop;
}

Bool Sim::Message(GeListNode* node, LONG type, void* data) {
  auto* op = static_cast<BaseObject*>(node);
  BaseContainer* bc = op->GetDataInstance();
  BaseDocument* doc = node->GetDocument();
  const LONG fps = FpsOf(node);

  switch (type) {
    case MSG_MULTI_DOCUMENTIMPORTED: {
      bc->SetString(SIM_VERSION, String(kSimVersionText));
      bc->SetBool(SIM_RUNNING, false);
      bc->SetLong(SIM_RUN_STATE, SIMSTATE_RESET);
      // A car that was baked plays its keys: the Sim stays out of the way.
      for (BaseObject* c = op->GetDown(); c; c = c->GetNext()) {
        if (c->GetType() != ID_CAR) continue;
        BaseObject* body = c->GetDataInstance()->GetObjectLink(RIG_BODY, doc);
        if (body && HasTransformTrack(body)) {
          bc->SetLong(SIM_RUN_STATE, SIMSTATE_BAKED);
          break;
        }
      }
      TranslateObjectNames(doc, op);
      break;
    }
    case MSG_DESCRIPTION_COMMAND: {
      if (!doc || !data) break;
      const LONG id = static_cast<const DescID*>(data)->operator[](0).id;
      switch (id) {
        case SIM_ADD_CAR: {
          BaseObject* car = BaseObject::Alloc(ID_CAR);
          if (!car) break;
          doc->InsertObject(car, op, nullptr, true);
          if ((AddOnFlags & 1) && bc->GetBool(SIM_PROP_TAG)) AttachNewTag(car, ID_KOLVARIS);
          RecordNewObject(doc, car);
          car->Message(MSG_MENUPREPARE, nullptr);  // the car builds its default rig
          break;
        }
        case SIM_ADD_CUBE:
        case SIM_ADD_CYLINDER:
        case SIM_ADD_POLYGON:
          AddProp(doc, op, id);
          break;
        case SIM_BAKE:
          if (CollectCars(doc, op) > 0) BakeSimulation(doc, op, *this);
          break;
        case SIM_BAKE_RANGE:
          bc->SetTime(SIM_BAKE_START, AtLeastOneFrame(doc->GetLoopMinTime(), fps));
          bc->SetTime(SIM_BAKE_END, doc->GetLoopMaxTime());
          break;
        case SIM_REBUILD:
          RebuildCars(doc, op);
          break;
        default:
          break;
      }
      break;
    }
    case MSG_DESCRIPTION_VALIDATE: {
      const Vector c = bc->GetVector(SIM_CYLINDER_SIZE);
      bc->SetVector(SIM_CYLINDER_SIZE, Vector(c.x, c.y, c.x));
      const BaseTime start = AtLeastOneFrame(bc->GetTime(SIM_START), fps);
      bc->SetTime(SIM_START, start);
      BaseTime bake = bc->GetTime(SIM_BAKE_START);
      if (bake < start) bake = start;
      bc->SetTime(SIM_BAKE_START, AtLeastOneFrame(bake, fps));
      break;
    }
    case MSG_MENUPREPARE:
      if (doc || GetActiveDocument()) bc->SetBool(SIM_RUNNING, false);
      break;
    default:
      break;
  }
  return true;
}

Bool Sim::GetDEnabling(GeListNode* node, const DescID& id, const GeData&, LONG, const BaseContainer*) {
  BaseDocument* doc = node ? node->GetDocument() : nullptr;
  if (!doc) return true;
  const BaseContainer* bc = static_cast<BaseObject*>(node)->GetDataInstance();
  // A run that has not advanced starts again at its next evaluation: what
  // is changed there, it takes.
  const bool running = bc->GetBool(SIM_RUNNING) && runAdvanced_;
  switch (id[0].id) {
    case SIM_RUNNING:
    case SIM_DISPLAY:
    case SIM_TIME_SCALE:
    case SIM_BAKE_START:
    case SIM_BAKE_END:
    case SIM_BAKE_RANGE:
    case SIM_REBUILD:
      return true;
    case SIM_ADD_CUBE:
    case SIM_ADD_CYLINDER:
    case SIM_ADD_POLYGON:
    case SIM_PROP_TAG:
    case SIM_CUBE_SIZE:
    case SIM_CYLINDER_SIZE:
    case SIM_POLYGON_CORNERS:
      return !running && (AddOnFlags & 1);
    case SIM_BAKE:
      // The bake runs from the simulation's start: it can begin wherever no
      // run has got past it, time 0 or up to the start.
      return doc->GetTime().Get() == 0.0 ||
             (doc->GetTime().Get() <= bc->GetTime(SIM_START).Get() && !running &&
              !(bc->GetLong(SIM_RUN_STATE) & SIMSTATE_ERROR));
    default:
      return !running;
  }
}

Bool Sim::GetDDescription(GeListNode* node, Description* description, LONG& flags) {
  if (!description || !description->LoadDescription(ID_SIM)) return false;
  if (!(AddOnFlags & 1)) {
    for (LONG id : {SIM_ADD_CUBE, SIM_ADD_CYLINDER, SIM_ADD_POLYGON, SIM_PROP_TAG, SIM_CUBE_SIZE, SIM_CYLINDER_SIZE,
                    SIM_POLYGON_CORNERS})
      if (BaseContainer* entry = description->GetParameterI(DescID(id))) entry->SetBool(DESC_HIDE, true);
  }
  flags |= DESCFLAGS_DESC_LOADED;
  return ObjectData::GetDDescription(node, description, flags);
}

// ---------------------------------------------------------------- collection

namespace {
std::uint64_t CrumpleTagSerial(const BaseObject* c) {
  const BaseTag* tag = c->GetTag(ID_KOLVARIS);
  return tag ? tag->GetSerial() : 0;
}
}  // namespace

bool Sim::StampChildren(const BaseObject* op) {
  LONG n = 0;
  for (const BaseObject* c = op->GetDown(); c; c = c->GetNext()) ++n;
  if (n == 0) return true;
  children_ = static_cast<ChildStamp*>(GeAlloc(sizeof(ChildStamp) * static_cast<std::size_t>(n)));
  if (!children_) return false;
  for (const BaseObject* c = op->GetDown(); c; c = c->GetNext())
    children_[childCount_++] = {c, c->GetSerial(), CrumpleTagSerial(c)};
  return true;
}

bool Sim::ChildrenChanged(const BaseObject* op) const {
  LONG i = 0;
  for (const BaseObject* c = op->GetDown(); c; c = c->GetNext(), ++i) {
    if (i >= childCount_) return true;
    const ChildStamp& s = children_[i];
    if (s.object != c || s.serial != c->GetSerial() || s.crumpleTag != CrumpleTagSerial(c)) return true;
  }
  return i != childCount_;
}

LONG Sim::CollectCars(BaseDocument*, BaseObject* op) {
  ReleaseLists();
  BaseObject* child = op->GetDown();
  if (!child) return 0;
  LONG number = 0;
  for (BaseObject* c = child; c; c = c->GetNext()) {
    if (c->GetType() == ID_CAR) {
      // A switched-off car keeps its number: the dashboard slots stay put.
      if (c->GetEditorMode() != MODE_OFF) {
        auto* state = static_cast<CarState*>(AskForRecord(c));
        if (state) {
          CarEntry* grown = GrowByOne(cars_, carCount_);
          if (!grown) return -1;  // the list gathered so far stays
          if (cars_) GeFree(cars_);
          cars_ = grown;
          int32 ready = 0;
          for (LONG k = 0; k < readyCount_; ++k)
            if (ready_[k] == c->GetSerial()) ready = 1;
          cars_[carCount_] = CarEntry{c, state, ready};
          state->settings = settings_;
          state->carIndex = number;
          ++carCount_;
        }
      }
      ++number;
    } else if (BaseTag* tag = c->GetTag(ID_KOLVARIS)) {
      if (c->GetEditorMode() == MODE_OFF || !c->GetDeformMode()) continue;
      auto* shape = static_cast<CollisionShape*>(AskForRecord(tag));
      if (!shape || !shape->sourceObject) {  // no shape built yet
        ++pendingObstacles_;
        continue;
      }
      CollisionShape** grown = GrowByOne(obstacles_, obstacleCount_);
      if (!grown) return -1;
      if (obstacles_) GeFree(obstacles_);
      obstacles_ = grown;
      obstacles_[obstacleCount_++] = shape;
    }
  }
  if (!StampChildren(op)) return -1;
  return 1;
}

void Sim::ReadyCars(BaseDocument* doc, BaseObject* op) {
  for (BaseObject* c = op->GetDown(); c; c = c->GetNext()) {
    if (c->GetType() != ID_CAR || c->GetEditorMode() == MODE_OFF) continue;
    if (auto* state = static_cast<CarState*>(AskForRecord(c))) ReadyCarForRun(doc, c, *state);
  }
}

bool Sim::RememberReadyCars() {
  if (ready_) GeFree(ready_);
  readyCount_ = 0;
  if (carCount_ == 0) return true;
  ready_ = static_cast<std::uint64_t*>(GeAlloc(sizeof(std::uint64_t) * static_cast<std::size_t>(carCount_)));
  if (!ready_) return false;
  for (LONG i = 0; i < carCount_; ++i)
    if (cars_[i].ready) ready_[readyCount_++] = cars_[i].object->GetSerial();
  return true;
}

// ---------------------------------------------------------------- the run

Bool Sim::AddToExecution(BaseObject* op, PriorityList* list) {
  list->Add(op, EXECUTIONPRIORITY_EXPRESSION, 0);
  return true;
}

void Sim::ReportError(BaseObject* op, LONG resource, LONG number, bool engine) {
  StopRun(op, GeLoadString(resource, LongToString(number)), engine);
}

void Sim::StopRun(BaseObject* op, const String& text, bool engine) {
  MessageDialog(text);
  BaseContainer* bc = op->GetDataInstance();
  bc->SetBool(SIM_RUNNING, false);
  bc->SetLong(SIM_RUN_STATE, SIMSTATE_ERROR);
  if (engine) bc->SetBool(SIM_ENGINE_OK, false);
}

EXECUTIONRESULT Sim::Execute(BaseObject* op, BaseDocument* doc, BaseThread* bt, LONG, LONG flags) {
  if (!op || !doc) return EXECUTIONRESULT_OK;
  BaseContainer* bc = op->GetDataInstance();
  if (bc->GetLong(SIM_RUN_STATE) == SIMSTATE_BAKED) {
    bc->SetBool(SIM_RUNNING, false);
    return EXECUTIONRESULT_OK;
  }
  const double t = doc->GetTime().Get();
  settings_.startTime = bc->GetTime(SIM_START).Get();
  // A run far from time 0 cannot step: a step of a hundred-thousandth of a
  // second would vanish in the rounding of its time, and a start no
  // document reaches would leave the cars standing without a word. Said
  // once, until the start is mended.
  if (!(std::fabs(settings_.startTime) <= kMaxStartSeconds)) {
    if (!(bc->GetLong(SIM_RUN_STATE) & SIMSTATE_ERROR))
      StopRun(op,
              GeLoadString(IDS_SIM_START_RANGE, "'" + (op->GetName().empty() ? GeLoadString(10000) : op->GetName()) + "'",
                           RealToString(settings_.startTime), RealToString(-kMaxStartSeconds),
                           RealToString(kMaxStartSeconds)),
              false);
    settings_.lastDocTime = t;
    return EXECUTIONRESULT_OK;
  }
  if (t < settings_.startTime) {
    bc->SetLong(SIM_RUN_STATE, SIMSTATE_RESET);
    bc->SetBool(SIM_RUNNING, false);
    op->SetMg(Matrix());
    settings_.lastDocTime = t;
    return EXECUTIONRESULT_OK;
  }
  settings_.timeScale = bc->GetReal(SIM_TIME_SCALE);
  LONG state = bc->GetLong(SIM_RUN_STATE);
  // The run starts afresh wherever the time goes back to its start frame,
  // so that a scene whose frames begin there can still be reset and edited;
  // and a run that has not advanced yet (nothing simulated) starts again at
  // an evaluation that would not advance it (the same time after a change,
  // or an earlier one, as after a scene opened past its start), as going
  // back before the start and forward again would.
  const bool again = t == settings_.startTime || (!runAdvanced_ && t <= settings_.lastDocTime);
  if (state == SIMSTATE_RUNNING && again) state = SIMSTATE_RESET;
  else if (t == settings_.lastDocTime) return EXECUTIONRESULT_OK;

  if (state == SIMSTATE_RESET) {
    bc->SetLong(SIM_RUN_STATE, SIMSTATE_RUNNING);
    bc->SetBool(SIM_RUNNING, true);
    settings_.gravity = bc->GetReal(SIM_GRAVITY);
    settings_.inputPeriod = 0.01;
    settings_.breakPeriod = 0.16;
    // Held inside what the run accepts: 0 would make the step infinite.
    LONG steps = bc->GetLong(SIM_STEPS_PER_SECOND);
    if (steps < kMinStepsPerSecond) steps = kMinStepsPerSecond;
    if (steps > kMaxStepsPerSecond) steps = kMaxStepsPerSecond;
    settings_.stepDt = 1.0 / steps;
    if (ready_) GeFree(ready_);
    readyCount_ = 0;
    runAdvanced_ = false;
    ReadyCars(doc, op);
    if (CollectCars(doc, op) < 0) {
      ReportError(op, IDS_SIM_RUN_ERROR, kStatusOutlineFailed, false);
      return EXECUTIONRESULT_OK;
    }
    const String prop = RefusedProp(obstacles_, obstacleCount_);
    if (!prop.empty()) {
      StopRun(op, prop, false);
      return EXECUTIONRESULT_OK;
    }
    Description desc;
    if (carCount_ > 0) desc.LoadDescription(ID_CAR);
    for (LONG i = 0; i < carCount_; ++i) {
      // The Car's own correction of its crumple lengths, whichever way they
      // came in (a scene, a key, a settings file), as a set makes it.
      String held;
      if (HoldCrumpleLengths(*cars_[i].object->GetDataInstance(), Quoted(cars_[i].object), &held) > 0) GePrint(held);
      const String refused = RefusedCar(doc, op, desc, cars_, i, cars_[i].object);
      if (refused.empty()) continue;
      StopRun(op, refused, false);
      return EXECUTIONRESULT_OK;
    }
    const int32 status = InitSimulationRun(doc, op, settings_, cars_, carCount_);
    // The start stops at the car it fails on: the first with its wheels
    // that did not get ready.
    const CarEntry* failed = nullptr;
    for (LONG i = 0; i < carCount_ && status != kStatusOk && status != kStatusBadSettings && !failed; ++i)
      if (!cars_[i].ready && cars_[i].state->wheelCount >= 4 && cars_[i].state->wheelCount <= kMaxWheels)
        failed = &cars_[i];
    if (failed) {
      String why;
      if (status == kStatusModelSetUp) why = ModelRefusal(desc, failed->object, failed->state->dynamics.refusal);
      if (why.empty()) why = GeLoadString(IDS_SIM_CAR_NOT_SET_UP, Quoted(failed->object), FrameOf(doc), EngineFailure(doc, *failed, status));
      StopRun(op, why, status < 0);
      return EXECUTIONRESULT_OK;
    }
    if (status == kStatusOk) {
      if (!RememberReadyCars()) {
        ReportError(op, IDS_SIM_RUN_ERROR, kStatusOutlineFailed, false);
        return EXECUTIONRESULT_OK;
      }
      settings_.lastDocTime = t;
      advancedTo_ = settings_.simTime;
    } else if (status < 0) {
      ReportError(op, IDS_SIM_ENGINE_ERROR, status, true);
    } else {
      ReportError(op, IDS_SIM_RUN_ERROR, status, false);
    }
    return EXECUTIONRESULT_OK;
  }
  if (state & SIMSTATE_ERROR) {
    settings_.lastDocTime = t;
    return EXECUTIONRESULT_OK;
  }

  // While the host plays the animation the last collection is reused, but
  // only while the children are still the ones it was made from.
  if (!(flags & EXECUTIONFLAGS_ANIMATION) || ChildrenChanged(op) || pendingObstacles_ > 0) {
    if (CollectCars(doc, op) < 0) {
      ReportError(op, IDS_SIM_RUN_ERROR, kStatusOutlineFailed, false);
      return EXECUTIONRESULT_OK;
    }
  }
  const double target = (t - settings_.lastDocTime) * settings_.timeScale + advancedTo_;
  if (!(target > settings_.simTime)) return EXECUTIONRESULT_OK;  // never backwards
  if (!cars_ && CollectCars(doc, op) < 0) {
    ReportError(op, IDS_SIM_RUN_ERROR, kStatusOutlineFailed, false);
    return EXECUTIONRESULT_OK;
  }
  // What each refresh reads may have changed since the start (a script, a
  // key): the frame stops at a value the model cannot take.
  // The limits come from the description once, not at every frame.
  if (carCount_ > 0 && !frameDesc_.IsLoaded()) frameDesc_.LoadDescription(ID_CAR);
  if (carCount_ > 0 && !frameLimits_.Resolved()) frameLimits_.Resolve(&frameDesc_);
  for (LONG i = 0; i < carCount_; ++i) {
    // The message, and the frame it names, are made only for a refusal.
    if (!cars_[i].ready || CheckModelInputs(*cars_[i].object->GetDataInstance(), frameLimits_, true).id == 0) continue;
    const String refused = RefusedInput(cars_[i].object, frameDesc_, frameLimits_, FrameOf(doc));
    if (refused.empty()) continue;
    StopRun(op, refused, false);
    return EXECUTIONRESULT_OK;
  }
  runAdvanced_ = true;
  const int32 status =
      AdvanceSimulation(doc, op, target, bt, settings_, cars_, carCount_, obstacles_, obstacleCount_);
  if (status >= 0) {
    settings_.lastDocTime = t;
    // After a break the cars stop short of the target: what they missed is
    // dropped, not caught up with on the next frame.
    advancedTo_ = settings_.simTime >= target ? target : settings_.simTime;
    return EXECUTIONRESULT_OK;
  }
  // A car that fails leaves the run: of those that were ready at its start,
  // the first no longer ready is named, with the frame.
  for (LONG i = 0; i < carCount_; ++i) {
    if (cars_[i].ready || !std::count(ready_, ready_ + readyCount_, cars_[i].object->GetSerial())) continue;
    StopRun(op,
            GeLoadString(IDS_SIM_CAR_FAILED, Quoted(cars_[i].object), FrameOf(doc), EngineFailure(doc, cars_[i], status)),
            true);
    return EXECUTIONRESULT_OK;
  }
  ReportError(op, IDS_SIM_ENGINE_ERROR, status, true);
  return EXECUTIONRESULT_OK;
}

Bool RegisterSim() {
  return RegisterNodePlugin(PLUGINTYPE_OBJECT, ID_SIM, "#$1 ", 10000, OBJECT_CALL_ADDEXECUTION, Sim::Alloc, "Osim",
                            "vanto.tif");
}
