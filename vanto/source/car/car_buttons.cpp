/*
 * Handles the car's description buttons: PressCarButton sends each button id to a builder, and
 * that builder makes objects in the scene for the car's rig, groups, instruments and deformers.
 * Each builder stores what it made as links in the car's data container, so a later press can find
 * and reuse it. Groups are looked up by their loaded name under the body, or through a link beside
 * the car. Everything a press creates goes into one undo group through RecordNew, and objects that
 * will not be kept are freed before that happens.
 */
#include "car/car_buttons.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "car/car_messages.h"
#include "car/car_params.h"
#include "car/car_publish.h"
#include "car/crumple_presets.h"
#include "car/fitting.h"
#include "host_geometry.h"
#include "host_plugin.h"
#include "host_services.h"
#include "car/add_ons.h"
#include "scene_build/object_builders.h"
#include "scene/outline.h"
#include "car/rig.h"

namespace {

const Vector kMarkerColour{240.0 / 255.0, 229.0 / 255.0, 47.0 / 255.0};
const Vector kRouteColour{0.0, 0.2, 0.6};
const Vector kNeedleGreen{45.0 / 255.0, 223.0 / 255.0, 23.0 / 255.0};
const Vector kNeedleRed{228.0 / 255.0, 45.0 / 255.0, 45.0 / 255.0};

// Null display "circle", and the planes the circles lie in.
enum : LONG { kNullCircle = 2, kPlaneXY = 1, kPlaneZY = 2 };

// Outline and grid counts the description allows; the body-size outline
// takes at most as many points a side as the collision outline can hold.
constexpr LONG kMaxSubdivisions = 100;
constexpr LONG kMinFfdGrid = 2;

// One undo group recording every object given as new; none for none.
void RecordNew(BaseDocument* doc, const std::vector<BaseObject*>& made) {
  // An empty list opens no undo group, so a press that made nothing leaves no empty undo step.
  if (made.empty()) return;
  doc->StartUndo();
  for (BaseObject* op : made)
    if (op) doc->AddUndo(UNDOTYPE_NEW, op);
  doc->EndUndo();
}

// FindOrCreateChild, noting a child it had to make in made.
BaseObject* FindOrMakeChild(BaseDocument* doc, BaseObject* parent, LONG name_id, std::vector<BaseObject*>& made) {
  // A missing parent, such as an unlinked body, gives nullptr, and each later call in the chain
  // then also gets nullptr.
  if (!parent) return nullptr;
  const String name = GeLoadString(name_id);
  // The search by name comes first, so a second press reuses the existing group and records
  // nothing for it.
  for (BaseObject* c = parent->GetDown(); c; c = c->GetNext())
    if (c->GetName() == name) return c;
  // The name search has already missed here, so whatever child comes back is counted as newly
  // made.
  BaseObject* child = FindOrCreateChild(doc, parent, name_id);
  if (child) made.push_back(child);
  return child;
}

// The group object of link id beside the car (after it, under its parent),
// made and linked when the link is empty; its making is its own undo step.
BaseObject* GroupBesideCar(BaseDocument* doc, BaseObject* car, LONG link, LONG name_id, bool* made = nullptr) {
  BaseContainer& bc = *car->GetDataInstance();
  if (made) *made = false;
  // A group that is already linked is returned as it is, and made stays false.
  if (BaseObject* group = LinkedObject(doc, bc, link)) return group;
  BaseObject* group =
      CreateNullObject(doc, car->GetUp(), car, GeLoadString(name_id), 0, 0, 0.0, 1.0, kNoColour, 0);
  if (!group) return nullptr;
  bc.SetLink(link, group);
  RecordNew(doc, {group});
  if (made) *made = true;
  return group;
}

// Body size as the car's parameters hold it now; the state's copy is
// refreshed only when the car is evaluated.
Vector CurrentBodySize(const BaseContainer& bc, CarState& state) {
  // The state's copy is overwritten as well, so any code that reads state.bodySize after a press
  // sees the same size.
  state.bodySize = bc.GetVector(CAR_BODY_SIZE);
  return state.bodySize;
}

Bool UsableSize(const Vector& s) {
  // Width and length must be positive and every component finite, so a NaN fails. Height is not
  // tested here.
  return std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z) && s.x > 0.0 && s.z > 0.0;
}

// Points a side for a length: one every 10 scene units, within what the
// collision outline takes.
LONG SideSamples(Real length) {
  // Example: a length of 235 gives floor(23.5) = 23 points. A length under 20 still gives at least
  // 1.
  return static_cast<LONG>(std::clamp(std::floor(length / 10.0), 1.0, static_cast<Real>(kMaxOutlineSideSamples)));
}

void BuildCrumpleOutline(BaseDocument* doc, BaseObject* car, CarState& state) {
  BaseContainer& bc = *car->GetDataInstance();
  std::vector<BaseObject*> made;
  BaseObject* group = FindOrMakeChild(doc, LinkedObject(doc, bc, RIG_BODY), IDS_CRUMPLE_GROUP, made);
  if (!group) return;
  const Vector body = CurrentBodySize(bc, state);
  // With no usable size the outline is skipped, but groups made along the way still go into the
  // undo step.
  if (!UsableSize(body)) {
    RecordNew(doc, made);
    return;
  }
  // The deformer would act on the outline while it is being measured.
  if (BaseObject* deformer = LinkedObject(doc, bc, CAR_DEFORMER_LINK)) deformer->SetDeformMode(false);
  GeShowMouse(MOUSE_BUSY);
  SplineObject* outline = CreateFootprintOutline(doc, group, nullptr, GeLoadString(IDS_COLLISION_OUTLINE), body,
                                                 SideSamples(body.x), SideSamples(body.z), kMarkerColour, 0, nullptr);
  if (outline) {
    bc.SetLink(CAR_OUTLINE_LINK, outline);
    made.push_back(outline);
  }
  RecordNew(doc, made);
  // The collision outline is measured only after the footprint exists and is linked, because it
  // reads through that link.
  if (outline) BuildCollisionOutline(doc, bc, state);
  GeShowMouse(MOUSE_NORMAL);
}

// The body's crumple-zone group, then its deformation group.
BaseObject* DeformationGroup(BaseDocument* doc, BaseObject* car, std::vector<BaseObject*>& made) {
  const BaseContainer& bc = *car->GetDataInstance();
  BaseObject* crumple = FindOrMakeChild(doc, LinkedObject(doc, bc, RIG_BODY), IDS_CRUMPLE_GROUP, made);
  return FindOrMakeChild(doc, crumple, IDS_DEFORMATION_GROUP, made);
}

void UseAsDeformer(BaseDocument* doc, BaseContainer& bc, BaseObject* deformer) {
  bc.SetLink(CAR_DEFORMER_LINK, deformer);
  // Off until the run: the deformer is switched on while the car animates.
  deformer->SetDeformMode(false);
  doc->SetActiveObject(deformer);
}

void BuildMeshDeformer(BaseDocument* doc, BaseObject* car, CarState& state) {
  BaseContainer& bc = *car->GetDataInstance();
  std::vector<BaseObject*> made;
  BaseObject* group = DeformationGroup(doc, car, made);
  const Vector body = CurrentBodySize(bc, state);
  if (!group || !UsableSize(body)) {
    RecordNew(doc, made);
    return;
  }
  // Outline subdivisions set the x count and the FFD grid sets the z count, both clamped to
  // 1..100. For example, 0 becomes 1 and 250 becomes 100.
  const LONG nx = std::clamp<LONG>(bc.GetLong(CAR_OUTLINE_SUBDIVISIONS), 1, kMaxSubdivisions);
  const LONG nz = std::clamp<LONG>(bc.GetLong(CAR_FFD_GRID), 1, kMaxSubdivisions);
  const String name = GeLoadString(IDS_COLLISION_OUTLINE);
  GeShowMouse(MOUSE_BUSY);
  SplineObject* original =
      CreateFootprintOutline(doc, group, nullptr, name + " Original", body, nx, nz, kNoColour, 0, nullptr);
  SplineObject* deformed =
      CreateFootprintOutline(doc, group, original, name + " Deformer", body, nx, nz, kNoColour, 0, nullptr);
  // The binder reaches 0.75 of the body height and is only attempted when both outlines exist.
  BaseObject* binder = original && deformed ? CreateMeshBinder(doc, group, original, deformed, 0.75 * body.y) : nullptr;
  if (binder) {
    UseAsDeformer(doc, bc, binder);
    made.insert(made.end(), {original, deformed, binder});
  } else {
    // Half a set-up is of no use: what was made for it goes again.
    for (SplineObject* sp : {original, deformed}) {
      BaseObject* op = sp;
      // The outlines are freed before RecordNew, so the undo step only ever names objects that are
      // still in the scene.
      if (op) BaseObject::Free(op);
    }
  }
  RecordNew(doc, made);
  GeShowMouse(MOUSE_NORMAL);
}

void BuildFfd(BaseDocument* doc, BaseObject* car, CarState& state) {
  BaseContainer& bc = *car->GetDataInstance();
  std::vector<BaseObject*> made;
  BaseObject* group = DeformationGroup(doc, car, made);
  const Vector body = CurrentBodySize(bc, state);
  if (!group || !UsableSize(body)) {
    RecordNew(doc, made);
    return;
  }
  BaseObject* ffd = CreateFfdObject(doc, group, body);
  if (ffd) {
    BaseContainer* fc = ffd->GetDataInstance();
    // The FFD keeps at least 2 points on each axis, and Y is always 2. A stored subdivision of 1
    // becomes 2.
    fc->SetLong(FFDOBJECT_SUBX, std::clamp<LONG>(bc.GetLong(CAR_OUTLINE_SUBDIVISIONS), kMinFfdGrid, kMaxSubdivisions));
    fc->SetLong(FFDOBJECT_SUBY, kMinFfdGrid);
    fc->SetLong(FFDOBJECT_SUBZ, std::clamp<LONG>(bc.GetLong(CAR_FFD_GRID), kMinFfdGrid, kMaxSubdivisions));
    // The update is sent after the grid counts are written, so the FFD rebuilds with them.
    ffd->Message(MSG_UPDATE);
    UseAsDeformer(doc, bc, ffd);
    made.push_back(ffd);
  }
  RecordNew(doc, made);
}

void FindAttachedParts(BaseDocument* doc, BaseObject* car) {
  BaseContainer& bc = *car->GetDataInstance();
  std::vector<BaseObject*> made;
  BaseObject* crumple = FindOrMakeChild(doc, LinkedObject(doc, bc, RIG_BODY), IDS_CRUMPLE_GROUP, made);
  BaseObject* parts = FindOrMakeChild(doc, crumple, IDS_ATTACHED_PARTS, made);
  // The link is written on every press, whether the group was found or made.
  if (parts) bc.SetLink(CAR_PARTS_LINK, parts);
  RecordNew(doc, made);
}

void AddRoutePiece(BaseDocument* doc, BaseObject* car, const CarState& state) {
  bool new_group = false;
  BaseObject* group = GroupBesideCar(doc, car, CAR_ROUTE_GROUP, IDS_ROUTE_GROUP, &new_group);
  if (!group) return;
  // A further piece carries on where the last one ends.
  Vector start;
  // A freshly made group has no earlier piece, so start stays the zero vector and the first piece
  // begins at the group's origin.
  if (!new_group)
    if (BaseObject* last = group->GetDownLast()) start = LastSplinePointWorld(last);
  const Real u = state.settings.unitsPerMetre;
  // Each piece is 20 m long along z, scaled by units per metre, and is added after the group's
  // last child.
  SplineObject* piece = CreateSplineFromPoints(doc, group, group->GetDownLast(), GeLoadString(IDS_ROUTE_PIECE),
                                               Vector(), Vector(0.0, 0.0, 20.0 * u), kRouteColour, ID_VANTOROUTE);
  if (!piece) return;
  piece->SetRelPos(start);
  doc->SetActiveObject(piece);
  // The route tag is made active with the piece, so its settings show at once.
  doc->SetActiveTag(piece->GetTag(ID_VANTOROUTE));
  RecordNew(doc, {piece});
}

void AddCommandMarker(BaseDocument* doc, BaseObject* car) {
  BaseObject* group = GroupBesideCar(doc, car, CAR_COMMAND_GROUP, IDS_COMMAND_GROUP);
  if (!group) return;
  BaseObject* marker = CreateNullObject(doc, group, group->GetDownLast(), GeLoadString(IDS_COMMAND_MARKER), 0, 0, 0.0,
                                        1.0, kMarkerColour, ID_VANTOCOMMANDS);
  if (!marker) return;
  doc->SetActiveObject(marker);
  RecordNew(doc, {marker});
}

void AddGroundPiece(BaseDocument* doc, BaseObject* car, const CarState& state) {
  BaseObject* group = GroupBesideCar(doc, car, CAR_GROUND_GROUP, IDS_GROUND_GROUP);
  if (!group) return;
  const Real u = state.settings.unitsPerMetre;
  // A 10 m square of 3 x 3 faces whose middle face is a low bump.
  PolygonObject* ground = CreatePolygonObject(doc, group, group->GetDownLast(), GeLoadString(IDS_GROUND_PIECE),
                                              10.0 * u, 10.0 * u, 3, ID_VANTOGROUND);
  if (!ground) return;
  Vector* p = ground->GetPointW();
  // A 3 x 3 face grid has 4 x 4 points, and indices 5, 6, 9 and 10 are the inner four. Raising
  // them to 0.4 m lifts the middle face.
  for (LONG i : {5, 6, 9, 10}) p[i].y = 0.4 * u;
  ground->Message(MSG_UPDATE);
  // The piece sits 10 m ahead along z, so a new piece does not lie under the car's start.
  ground->SetRelPos(Vector(0.0, 0.0, 10.0 * u));
  doc->SetActiveObject(ground);
  RecordNew(doc, {ground});
}

void BuildOutputObject(BaseDocument* doc, BaseObject* car) {
  BaseContainer& bc = *car->GetDataInstance();
  // Beside the car rather than under it: the car's children are its rig.
  BaseObject* out = CreateOutputObject(doc, car->GetUp(), bc);
  if (!out) return;
  bc.SetLink(CAR_OUTPUT_OBJECT, out);
  RecordNew(doc, {out});
}

// Holds one row of the instrument table: the button that builds it, the name string, the car link
// that receives it, the circle plane, the size and the colour.
struct Instrument {
  LONG button, name, link, plane;
  Real radius_u, aspect;  // radius in metres
  Vector colour;
};

void BuildInstrument(BaseDocument* doc, BaseObject* car, const CarState& state, LONG button) {
  // Each row pairs a button with its Null's display. For example, throttle at radius 0.05 m and
  // 100 units per metre gives a 5-unit circle with aspect 4.
  static const Instrument kInstruments[] = {
      {CAR_NEEDLE_STEER_BUILD, IDS_NEEDLE_STEER, CAR_NEEDLE_STEER_LINK, kPlaneXY, 0.25, 1.0, kRouteColour},
      {CAR_NEEDLE_THROTTLE_BUILD, IDS_NEEDLE_THROTTLE, CAR_NEEDLE_THROTTLE_LINK, kPlaneZY, 0.05, 4.0, kNeedleGreen},
      {CAR_NEEDLE_BRAKE_BUILD, IDS_NEEDLE_BRAKE, CAR_NEEDLE_BRAKE_LINK, kPlaneZY, 0.05, 4.0, kNeedleRed},
      {CAR_NEEDLE_HANDBRAKE_BUILD, IDS_NEEDLE_HANDBRAKE, CAR_NEEDLE_HANDBRAKE_LINK, kPlaneZY, 0.1, 4.0, kNeedleRed},
      {CAR_BRAKE_LIGHT_BUILD, IDS_BRAKE_LIGHT, CAR_BRAKE_LIGHT_LINK, kPlaneXY, 0.2, 0.5, kNeedleRed},
  };
  const Instrument* in = nullptr;
  // An id that is not in the table leaves in null, and the function then returns before building.
  for (const Instrument& i : kInstruments)
    if (i.button == button) in = &i;
  BaseContainer& bc = *car->GetDataInstance();
  BaseObject* body = LinkedObject(doc, bc, RIG_BODY);
  if (!in || !body) return;
  const Real u = state.settings.unitsPerMetre;
  const Vector size = bc.GetVector(CAR_BODY_SIZE);
  const Real w = size.x, h = size.y, l = size.z;
  Vector pos, rot;
  bool turn = true;
  switch (button) {
    case CAR_NEEDLE_STEER_BUILD:
      // Positions are relative to the body and scaled by its size. For example, a width of 180 and
      // height of 140 put the steer needle at (-45, 70, 0), turned -30 degrees.
      pos = Vector(-0.25 * w, 0.5 * h, 0.0);
      rot = Vector(0.0, -pi / 6.0, 0.0);
      break;
    case CAR_NEEDLE_THROTTLE_BUILD:
      pos = Vector(0.15 * u - 0.25 * w, -0.5 * h, 0.2 * l);
      rot = Vector(0.0, pi / 3.0, 0.0);
      break;
    case CAR_NEEDLE_BRAKE_BUILD:
      pos = Vector(-0.25 * w, 0.25 * u - 0.5 * h, 0.2 * l + 10.0);
      rot = Vector(0.0, -2.0 * pi / 3.0, 0.0);
      break;
    case CAR_NEEDLE_HANDBRAKE_BUILD:
      // On the floor between the seats, as the brake pedal stands on it.
      pos = Vector(0.0, 0.25 * u - 0.5 * h, 0.0);
      break;
    default:  // the brake light at the tail
      pos = Vector(0.0, 0.0, -0.5 * l);
      // Only the brake light keeps the rotation the Null was made with.
      turn = false;
      break;
  }
  // The Null is added as the body's last child, so it moves with the body during a run.
  BaseObject* null = CreateNullObject(doc, body, body->GetDownLast(), GeLoadString(in->name), kNullCircle, in->plane,
                                      in->radius_u * u, in->aspect, in->colour, 0);
  if (!null) return;
  null->SetRelPos(pos);
  if (turn) null->SetRelRot(rot);
  bc.SetLink(in->link, null);
  RecordNew(doc, {null});
}

void BuildSprings(BaseDocument* doc, BaseObject* car) {
  BaseContainer& bc = *car->GetDataInstance();
  // Only the four main wheels are covered. Extra axles get their springs through HandleRigCommand.
  for (LONG k = 0; k < 4; ++k) {
    BaseObject* bottom = LinkedObject(doc, bc, RIG_SUSPENSION_BOTTOM + k);
    // A wheel without a suspension mount, or one that already has a spring linked, is skipped, so
    // pressing again adds only the missing springs.
    if (!bottom || LinkedObject(doc, bc, CAR_SPRING_LINKS + k)) continue;
    // Wheels 0 and 1 take the front diameter, and wheels 2 and 3 take the rear.
    const Real diameter = bc.GetReal(k < 2 ? CAR_WHEEL_DIAMETER_FRONT : CAR_WHEEL_DIAMETER_REAR);
    BaseObject* helix = nullptr;
    BaseObject* sweep = BuildSpringSweep(doc, bottom, bc, diameter, &helix);
    // One failed build stops the remaining wheels.
    if (!sweep) break;
    if (!helix) {
      BaseObject::Free(sweep);  // a spring without its coil is no use
      break;
    }
    // The car links the helix, not the sweep that holds it.
    bc.SetLink(CAR_SPRING_LINKS + k, helix);
    // Each spring is its own undo step.
    RecordNew(doc, {sweep});
  }
}

void BuildSkidMarks(BaseDocument* doc, BaseObject* car) {
  BaseContainer& bc = *car->GetDataInstance();
  std::vector<BaseObject*> made;
  // The skid group hangs directly under the car, unlike the crumple groups, which hang under the
  // body.
  BaseObject* parent = FindOrMakeChild(doc, car, IDS_RIG_SKIDS_GROUP, made);
  if (!parent) return;
  // The rails are written in the car's frame, which is the world's.
  parent->SetMl(Matrix());
  const Bool two_rails = bc.GetBool(CAR_SKID_TWO_RAILS);
  for (LONG i = 0; i < 4; ++i) {
    // A wheel that has its skid marks keeps them, with the marks they hold:
    // a second press would leave the first set behind, unlinked.
    if (LinkedObject(doc, bc, CAR_SKID_LINKS + i)) continue;
    // Wheels 0 and 1 take the front width, and wheels 2 and 3 take the rear.
    const Real width = bc.GetReal(i < 2 ? CAR_WHEEL_WIDTH_FRONT : CAR_WHEEL_WIDTH_REAR);
    BaseObject* sweep = BuildSkidMarkSweep(doc, parent, i, width, two_rails);
    if (!sweep) break;
    bc.SetLink(CAR_SKID_LINKS + i, sweep);
    made.push_back(sweep);
    // Each wheel's sweep gets its own undo step. The first step also carries the skid group if
    // this press made it.
    RecordNew(doc, made);
    made.clear();
  }
  // This covers a newly made group when no sweep was built at all.
  RecordNew(doc, made);
}

void ClearLearnedSpeeds(BaseObject* car, CarState& state) {
  // Nothing is cleared unless the user confirms the question, which names the car.
  if (QuestionDialog(GeLoadString(IDS_CLEAR_SPEEDS_QUESTION, car->GetName())))
    ClearSpeedTargets(*car->GetDataInstance(), state);
}

}  // namespace

// Returns false for a null document or car, or for an id that is not a button. Every known button
// returns true, even when its builder made nothing.
Bool PressCarButton(BaseDocument* doc, BaseObject* car, CarState& state, LONG id) {
  if (!doc || !car) return false;
  BaseContainer& bc = *car->GetDataInstance();
  switch (id) {
    case CAR_FIT_RIG:
      FitRigToSelection(doc, car, true);
      break;
    case CAR_BUILD_RIG:
      BuildCarRig(doc, car, &bc, state.settings.unitsPerMetre);
      break;
    case CAR_OUTLINE_BUILD:
      BuildCrumpleOutline(doc, car, state);
      break;
    case CAR_FORCE_PRESET_APPLY:
      ApplyForceCurvePreset(&bc);
      break;
    case CAR_ROUTE_ADD:
      AddRoutePiece(doc, car, state);
      break;
    case CAR_SPEED_CLEAR:
      ClearLearnedSpeeds(car, state);
      break;
    case CAR_COMMAND_ADD:
      AddCommandMarker(doc, car);
      break;
    case CAR_GROUND_ADD:
      AddGroundPiece(doc, car, state);
      break;
    case CAR_OUTPUT_BUILD:
      BuildOutputObject(doc, car);
      break;
    case CAR_NEEDLE_STEER_BUILD:
    case CAR_NEEDLE_THROTTLE_BUILD:
    case CAR_NEEDLE_BRAKE_BUILD:
    case CAR_NEEDLE_HANDBRAKE_BUILD:
    case CAR_BRAKE_LIGHT_BUILD:
      BuildInstrument(doc, car, state, id);
      break;
    case CAR_SPRINGS_BUILD:
      BuildSprings(doc, car);
      break;
    case CAR_SKID_MARKS_BUILD:
      BuildSkidMarks(doc, car);
      break;
    case CAR_DEFORMER_BUILD_A:
      BuildMeshDeformer(doc, car, state);
      break;
    case CAR_DEFORMER_BUILD_B:
      BuildFfd(doc, car, state);
      break;
    case CAR_PARTS_FIND:
      // Without a linked body no group is made or linked.
      if (LinkedObject(doc, bc, RIG_BODY)) FindAttachedParts(doc, car);
      break;
    default:
      return false;
  }
  return true;
}
