/*
 * Builds the parts of a tracked wheel rig under a car's body: a rig folder of Nulls, end-wheel and
 * return-roller pairs, two closed Bezier track splines and the first tread-link Null of each
 * track. Each pair creator finds or makes the folder under the car's RIG_BODY link and places its
 * objects through a RigFrame built from the folder's parent and the folder, so body points land
 * right however the folder sits. Side 1 goes at +x, the car's rest reference x, turned by
 * kSide1Turn, and side 0 is its unturned mirror at -x. Results come back through optional
 * out-pointers, side 0 first.
 */
#include "track_rig.h"

#include <algorithm>
#include <cmath>

#include "host_plugin.h"
#include "scene_build/object_builders.h"
#include "rotelix_ids.h"

namespace {

// Given to every side-1 object as it is placed, and to no side-0 object.
const Vector kSide1Turn{pi, 0.0, 0.0};

String Str(LONG id) { return GeLoadString(id); }

// A Null appended as the parent's last child; it gets the name only when
// there is one.
BaseObject* AppendNull(BaseDocument* doc, BaseObject* parent, const String& name) {
  BaseObject* op = BaseObject::Alloc(Onull);
  if (!op) return nullptr;
  if (!name.empty()) op->SetName(name);
  // Taken before insertion: with a document the Null follows it, and without one a parent with no
  // children gets the Null by InsertUnder.
  BaseObject* last = parent->GetDownLast();
  if (doc)
    doc->InsertObject(op, parent, last, false);
  else if (last)
    op->InsertAfter(last);
  else
    op->InsertUnder(parent);
  op->Message(MSG_UPDATE);
  return op;
}

// A Null inserted as the parent's first child.
BaseObject* PrependNull(BaseDocument* doc, BaseObject* parent, const String& name) {
  BaseObject* op = BaseObject::Alloc(Onull);
  if (!op) return nullptr;
  if (!name.empty()) op->SetName(name);
  // A null predecessor makes the Null the first child, ahead of any objects already there.
  if (doc)
    doc->InsertObject(op, parent, nullptr, false);
  else
    op->InsertUnder(parent);
  op->Message(MSG_UPDATE);
  return op;
}

// The rig folder under the car's body; null without a body.
BaseObject* RigFolder(BaseDocument* doc, BaseObject* car) {
  if (!car) return nullptr;
  BaseObject* body = car->GetDataInstance()->GetObjectLink(RIG_BODY, doc);
  return body ? FindOrCreateNullChild(doc, body, IDS_RIG_FOLDER) : nullptr;
}

// Callers must pass a non-null car; each creator only gets here after RigFolder succeeded, which
// needs the car.
Real ReferenceX(const BaseObject* car) { return car->GetDataInstance()->GetVector(kRestReference).x; }

void Hand(BaseObject* a, BaseObject* b, BaseObject** first, BaseObject** second) {
  // Either out-pointer may be null, and then that object is just not reported.
  if (first) *first = a;
  if (second) *second = b;
}

}  // namespace

BaseObject* FindOrCreateNullChild(BaseDocument* doc, BaseObject* parent, LONG string_id) {
  if (!parent) return nullptr;
  const String name = Str(string_id);
  // Only direct children are searched, and the first name match wins; a folder nested deeper is
  // not found, so a new one is appended.
  for (BaseObject* c = parent->GetDown(); c; c = c->GetNext())
    if (c->GetName() == name) return c;
  return AppendNull(doc, parent, name);
}

SplineObject* CreateClosedSpline(BaseDocument* doc, BaseObject* parent, String name, LONG n, const Vector& colour) {
  SplineObject* sp = SplineObject::Alloc(std::max(n, LONG(0)), SPLINETYPE_BEZIER);
  if (!sp) return nullptr;
  sp->GetDataInstance()->SetBool(SPLINEOBJECT_CLOSED, true);
  if (Segment* seg = sp->GetSegmentW()) *seg = Segment{n, true};
  if (!name.empty()) sp->SetName(name);
  if (doc)
    doc->InsertObject(sp, parent, nullptr, false);
  else if (parent)
    sp->InsertUnder(parent);
  // A negative red component means the spline keeps its default display colour.
  if (colour.x >= 0.0) SetDisplayColor(sp, colour);
  sp->Message(MSG_UPDATE);
  return sp;
}

BaseObject* CreateInstanceOf(BaseDocument* doc, BaseObject* source) {
  if (!source) return nullptr;
  BaseObject* inst = BaseObject::Alloc(Oinstance);
  if (!inst) return nullptr;
  inst->SetName(source->GetName());
  // The instance goes right after its source under the same parent. The global matrix is set after
  // insertion, because that matrix depends on the parent.
  if (doc)
    doc->InsertObject(inst, source->GetUp(), source, false);
  else
    inst->InsertAfter(source);
  inst->GetDataInstance()->SetLink(INSTANCEOBJECT_LINK, source);
  inst->SetMg(source->GetMg());
  return inst;
}

Bool CreateEndWheelPair(BaseDocument* doc, BaseObject* car, BaseContainer& tag, LONG side, BaseObject** first,
                        BaseObject** second) {
  BaseObject* folder = RigFolder(doc, car);
  if (!folder) return false;
  // Any side of 1 or more gives the front end; 0 and below give the rear.
  const Bool front = side >= 1;
  const Real radius = tag.GetReal(front ? ROTELIX_FRONT_RADIUS : ROTELIX_REAR_RADIUS);
  const String base = Str(IDS_END_WHEEL) + " " + Str(front ? IDS_FRONT : IDS_REAR);
  BaseObject* a = AppendNull(doc, folder, base + Str(IDS_SIDE0));
  BaseObject* b = AppendNull(doc, folder, base + Str(IDS_SIDE1));
  if (!a || !b) return false;

  // Beyond the outermost car axle by one diameter.
  const BaseContainer& cbc = *car->GetDataInstance();
  Real z = 0.0;
  // Reads clamped axle count plus two rest hubs. For example, count 1 reads i = 0..2, and the
  // largest |z| of 150 with a radius of 30 gives z = 210, or -210 at the rear.
  for (LONG i = 0; i <= std::clamp(tag.GetLong(ROTELIX_AXLE_COUNT), LONG(0), kMaxExtraAxles) + 1; ++i)
    z = std::max(z, std::fabs(cbc.GetVector(RIG_REST_HUB + 2 * i).z));
  z += 2.0 * radius;
  if (!front) z = -z;
  const Real x = ReferenceX(car);
  // The axles' places are the body's: the pair goes where that point of the
  // body lies in the rig, however the folder was moved or turned.
  const RigFrame rig = MakeRigFrame(folder->GetUp(), folder);
  const Vector p = rig.FromBody(Vector(0.0, 0.0, z));
  // Only y and z of the body point are kept; x is the reference x, matching the rest vector
  // ResetTrackRig stores for side 1.
  tag.SetVector(front ? ROTELIX_FRONT_REST : ROTELIX_REAR_REST, Vector(x, p.y, p.z));
  rig.Place(b, Vector(x, p.y, p.z), kSide1Turn);
  rig.Place(a, Vector(-x, p.y, p.z), Vector());
  Hand(a, b, first, second);
  return true;
}

Bool CreateReturnRollerPair(BaseDocument* doc, BaseObject* car, BaseContainer& tag, LONG pair, BaseObject** first,
                            BaseObject** second) {
  BaseObject* folder = RigFolder(doc, car);
  if (!folder) return false;
  BaseObject* a = AppendNull(doc, folder, Str(IDS_RETURN_ROLLER) + " " + Str(IDS_SIDE0));
  BaseObject* b = AppendNull(doc, folder, Str(IDS_RETURN_ROLLER) + " " + Str(IDS_SIDE1));
  if (!a || !b) return false;
  // Each new pair 2.5 roller radii further forward than the one before.
  const RigFrame rig = MakeRigFrame(folder->GetUp(), folder);
  Real y = 0.0, z = 0.0;
  // The first pair, or one whose previous pair link is empty, starts at the rig origin. For
  // example, roller radius 10 and a previous pair at z 40 give z 65 at the same height.
  if (pair > 0)
    if (BaseObject* prev = tag.GetObjectLink(ROTELIX_ROLLER_LINK + 2 * (pair - 1), doc)) {
      const Vector p = rig.FromLocal(prev->GetRelPos());
      y = p.y;
      z = p.z + 2.5 * tag.GetReal(ROTELIX_ROLLER_RADIUS);
    }
  const Real x = ReferenceX(car);
  rig.Place(b, Vector(x, y, z), kSide1Turn);
  rig.Place(a, Vector(-x, y, z), Vector());
  Hand(a, b, first, second);
  return true;
}

Bool CreateTrackSplines(BaseDocument* doc, BaseObject* car, BaseContainer& tag, WheelRigState& /*state*/,
                        BaseObject** first, BaseObject** second) {
  BaseObject* folder = RigFolder(doc, car);
  if (!folder) return false;
  // A starting point count only; RebuildTrackSplines resizes both splines to the wheel table's
  // count.
  const LONG n = std::clamp(tag.GetLong(ROTELIX_AXLE_COUNT), LONG(0), kMaxExtraAxles) + 2;
  const Real x = ReferenceX(car);
  const RigFrame rig = MakeRigFrame(folder->GetUp(), folder);
  SplineObject* b = CreateClosedSpline(doc, folder, Str(IDS_TRACK) + " " + Str(IDS_SIDE1), n, kTrackColour);
  if (!b) return false;
  rig.Place(b, Vector(x, 0.0, 0.0), Vector());
  SplineObject* a = CreateClosedSpline(doc, folder, Str(IDS_TRACK) + " " + Str(IDS_SIDE0), n, kTrackColour);
  if (!a) return false;
  rig.Place(a, Vector(-x, 0.0, 0.0), Vector());
  Hand(a, b, first, second);
  return true;
}

Bool CreateTreadLinks(BaseDocument* doc, BaseObject* /*car*/, BaseContainer& tag, WheelRigState& /*state*/,
                      BaseObject** first, BaseObject** second) {
  BaseObject* track0 = tag.GetObjectLink(ROTELIX_TRACK_LINK, doc);
  BaseObject* track1 = tag.GetObjectLink(ROTELIX_TRACK_LINK + 1, doc);
  if (!track0 || !track1) return false;
  // The Null becomes the track's first child; PlaceTreadLinks adds its instances right behind it
  // and frees surplus instance siblings there.
  BaseObject* a = PrependNull(doc, track0, Str(IDS_TREAD_LINK));
  BaseObject* b = PrependNull(doc, track1, Str(IDS_TREAD_LINK));
  if (!a || !b) return false;
  Hand(a, b, first, second);
  return true;
}
