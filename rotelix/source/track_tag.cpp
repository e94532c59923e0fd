/*
 * Drives the rig tag that sits on a Car object: its buttons build or remove the rig's scene
 * objects, its parameters steer the car's extra axles, and its execution resets or animates the
 * caterpillar tracks. Object links are kept in the tag's container as side-0/side-1 pairs at
 * consecutive ids, so a pair at base id L uses L and L + 1, and the n-th pair of a family uses L +
 * 2n and L + 2n + 1. Axle changes are not made here but sent to the car as RigCommand records
 * through SendRigCommand, and the stored axle count changes only when that send succeeds. Editing
 * is enabled only at or before time 0, where Execute also resets the rig; past time 0 it animates
 * once the shared WheelRigState is set up.
 */
#include "track_tag.h"

#include <algorithm>

#include "host_description.h"
#include "carsim/axle_word.h"
#include "host_services.h"
#include "rotelix_ids.h"
#include "track_anim.h"
#include "track_rig.h"

namespace {

// Ids the static description does not know: link boxes.
constexpr LONG kLinkBoxGui = 1009415;
// The host's base object type, what a roller link accepts.
constexpr LONG kObase = 5155;

String Str(LONG id) { return GeLoadString(id); }

// The stored count, held within 0..kMaxExtraAxles so loops and id ranges built from it never pass
// that limit, whatever the container holds.
LONG AxleCount(const BaseContainer& bc) {
  return std::clamp(bc.GetLong(ROTELIX_AXLE_COUNT), LONG(0), kMaxExtraAxles);
}
// Same clamp for return-roller pairs, bounded by kMaxRollerPairs.
LONG RollerCount(const BaseContainer& bc) {
  return std::clamp(bc.GetLong(ROTELIX_ROLLER_COUNT), LONG(0), kMaxRollerPairs);
}

// True only when both objects of the pair at id and id + 1 resolve in doc; a pair with one side
// deleted counts as unbuilt.
Bool BothLinked(const BaseContainer& bc, LONG id, BaseDocument* doc) {
  return bc.GetObjectLink(id, doc) && bc.GetObjectLink(id + 1, doc);
}

void Select(BaseDocument* doc, BaseObject* op) {
  if (doc && op) doc->SetActiveObject(op);
}

// A pair builder behind a button: an already linked pair is only selected.
template <class Build>
void BuildPair(BaseDocument* doc, BaseContainer& bc, LONG link, Bool select_new, Build&& build) {
  if (BothLinked(bc, link, doc)) {
    Select(doc, bc.GetObjectLink(link + 1, doc));
    return;
  }
  BaseObject* a = nullptr;
  BaseObject* b = nullptr;
  // On failure the old links stay as they were; on success both slots are overwritten, so a pair
  // with only one side left gets a fresh pair of links.
  if (!build(&a, &b)) return;
  bc.SetLink(link, a);
  bc.SetLink(link + 1, b);
  if (select_new) Select(doc, b);
}

// Removes a roller unless the user hung something under it.
void RemoveRoller(BaseDocument* doc, const BaseContainer& bc, LONG id) {
  BaseObject* op = bc.GetObjectLink(id, doc);
  if (op && !op->GetDown()) BaseObject::Free(op);
}

// Asks the car to build one pair of an extra axle's objects and links them.
void BuildAxleObjects(BaseObject* car, BaseContainer& bc, LONG kind, LONG axle, LONG link) {
  // The axle's current code goes with the request and the car fills result0/result1; both must
  // come back non-null before anything is linked, e.g. axle 2 fills link + 4 and link + 5.
  RigCommand cmd{kind, axle, AxleCode(bc, axle), 0, nullptr, nullptr};
  if (SendRigCommand(car, cmd) && cmd.result0 && cmd.result1) {
    bc.SetLink(link + 2 * axle, cmd.result0);
    bc.SetLink(link + 2 * axle + 1, cmd.result1);
  }
}

// Dispatches a description button by its id: fixed buttons are handled in the switch, per-axle and
// per-roller buttons by id ranges after it.
void OnButton(BaseTag* tag, BaseDocument* doc, BaseContainer& bc, BaseObject* car, LONG id, WheelRigState& state) {
  switch (id) {
    case ROTELIX_ADD_AXLE: {
      const LONG n = bc.GetLong(ROTELIX_AXLE_COUNT);
      // Refuses a negative count or one already at kMaxExtraAxles; the new axle takes index n, the
      // count before the add.
      if (n < 0 || n >= kMaxExtraAxles) return;
      RigCommand cmd{RIGCOMMAND_ADD_AXLE, n, AxleCode(bc, n), 0, nullptr, nullptr};
      // The count grows only if the car handled the message and cmd.kind is still nonzero
      // afterwards; otherwise it stays.
      if (SendRigCommand(car, cmd) && cmd.kind != 0) bc.SetLong(ROTELIX_AXLE_COUNT, n + 1);
      return;
    }
    case ROTELIX_REMOVE_AXLE: {
      // A stored count above what a car can hold names axles it never had:
      // the request goes to the last one it can have, and the count follows
      // only what the car took.
      const LONG n = std::min(bc.GetLong(ROTELIX_AXLE_COUNT), kMaxExtraAxles);
      if (n <= 0) return;
      // Removes axle n - 1, so a stored count past kMaxExtraAxles drops straight to kMaxExtraAxles
      // - 1.
      RigCommand cmd{RIGCOMMAND_REMOVE_AXLE, n - 1, 0, 0, nullptr, nullptr};
      if (SendRigCommand(car, cmd)) bc.SetLong(ROTELIX_AXLE_COUNT, n - 1);
      return;
    }
    case ROTELIX_BUILD_FRONT:
    case ROTELIX_BUILD_REAR: {
      const Bool front = id == ROTELIX_BUILD_FRONT;
      // Front passes side 1 and rear -1, since CreateEndWheelPair treats side >= 1 as front; the
      // side-1 object of the new or existing pair ends up selected.
      BuildPair(doc, bc, front ? ROTELIX_FRONT_LINK : ROTELIX_REAR_LINK, true, [&](BaseObject** a, BaseObject** b) {
        return CreateEndWheelPair(doc, car, bc, front ? 1 : -1, a, b);
      });
      return;
    }
    case ROTELIX_ADD_ROLLER: {
      const LONG n = bc.GetLong(ROTELIX_ROLLER_COUNT);
      // Same test as n < kMaxRollerPairs: the new pair takes slot n and slots 0..n-1 stay as they
      // are.
      if (n < 0 || n > kMaxRollerPairs - 1) return;
      BaseObject* a = nullptr;
      BaseObject* b = nullptr;
      // Unlike BuildPair, slot n is not checked for existing links; it is overwritten.
      if (!CreateReturnRollerPair(doc, car, bc, n, &a, &b)) return;
      bc.SetLink(ROTELIX_ROLLER_LINK + 2 * n, a);
      bc.SetLink(ROTELIX_ROLLER_LINK + 2 * n + 1, b);
      bc.SetLong(ROTELIX_ROLLER_COUNT, n + 1);
      Select(doc, b);
      return;
    }
    case ROTELIX_REMOVE_ROLLER: {
      const LONG n = bc.GetLong(ROTELIX_ROLLER_COUNT);
      if (n <= 0) return;
      // The slot removed is the last one the description can show, even when the stored count is
      // larger; the count drops by one whether or not either roller was freed.
      const LONG last = std::min(n, kMaxRollerPairs) - 1;
      RemoveRoller(doc, bc, ROTELIX_ROLLER_LINK + 2 * last);
      RemoveRoller(doc, bc, ROTELIX_ROLLER_LINK + 2 * last + 1);
      bc.SetLong(ROTELIX_ROLLER_COUNT, n - 1);
      return;
    }
    case ROTELIX_BUILD_TRACKS:
      // An existing, fully linked track pair is only selected, as with the pair buttons.
      if (BothLinked(bc, ROTELIX_TRACK_LINK, doc)) {
        Select(doc, bc.GetObjectLink(ROTELIX_TRACK_LINK + 1, doc));
        return;
      }
      {
        BaseObject* a = nullptr;
        BaseObject* b = nullptr;
        if (!CreateTrackSplines(doc, car, bc, state, &a, &b)) return;
        bc.SetLink(ROTELIX_TRACK_LINK, a);
        bc.SetLink(ROTELIX_TRACK_LINK + 1, b);
        // RebuildTrackSplines is handed no spline pointers, only the container holding the links
        // just written.
        if (!RebuildTrackSplines(doc, car, bc, state)) {
          // Say why the tracks stay empty when the wheels are the reason.
          WheelRigState probe{};
          // A fresh probe state keeps this check from touching the tag's own state; the dialog
          // appears only when the wheel table itself cannot be built, not for other rebuild
          // failures.
          if (!BuildTrackWheelTable(doc, car, bc, probe)) MessageDialog(GeLoadString(IDS_TRACK_NEEDS_WHEELS));
        }
      }
      return;
    case ROTELIX_BUILD_TREADS:
      // Treads leave the selection alone; their button is enabled only once both tracks are
      // linked.
      BuildPair(doc, bc, ROTELIX_TREAD_LINK, false, [&](BaseObject** a, BaseObject** b) {
        return CreateTreadLinks(doc, car, bc, state, a, b);
      });
      return;
    default:
      break;
  }
  (void)tag;
  // One spring and one skid button per extra axle and one select button per roller pair, each
  // found as an offset from its block's base id.
  const LONG axles = AxleCount(bc);
  if (id >= ROTELIX_BUILD_SKIDS && id < ROTELIX_BUILD_SKIDS + axles) {
    BuildAxleObjects(car, bc, RIGCOMMAND_SKID_MARKS, id - ROTELIX_BUILD_SKIDS, ROTELIX_SKID_LINK);
  } else if (id >= ROTELIX_BUILD_SPRINGS && id < ROTELIX_BUILD_SPRINGS + axles) {
    BuildAxleObjects(car, bc, RIGCOMMAND_SPRINGS, id - ROTELIX_BUILD_SPRINGS, ROTELIX_SPRING_LINK);
  } else if (id >= ROTELIX_SELECT_ROLLER && id < ROTELIX_SELECT_ROLLER + RollerCount(bc)) {
    // Selects the side-1 roller of pair k = id - ROTELIX_SELECT_ROLLER; e.g. k = 2 reads link
    // ROTELIX_ROLLER_LINK + 5.
    Select(doc, bc.GetObjectLink(ROTELIX_ROLLER_LINK + 2 * (id - ROTELIX_SELECT_ROLLER) + 1, doc));
  }
}

void OnParameterSet(BaseContainer& bc, BaseObject* car, LONG id) {
  if (id == ROTELIX_FRONT_TENSIONER) {
    // Setting either tensioner flag writes its opposite into the other, so one end pair tensions
    // and the other stays fixed.
    bc.SetBool(ROTELIX_REAR_TENSIONER, !bc.GetBool(ROTELIX_FRONT_TENSIONER));
    return;
  }
  if (id == ROTELIX_REAR_TENSIONER) {
    bc.SetBool(ROTELIX_FRONT_TENSIONER, !bc.GetBool(ROTELIX_REAR_TENSIONER));
    return;
  }
  // Ids at or above ROTELIX_AXLE_SWITCH are counted from it, lower ids from ROTELIX_AXLE_TEMPLATE;
  // only an offset e in 0..axle count - 1 sends SET_AXLE_TYPE with the code AxleCode now reads for
  // axle e.
  const LONG e = id >= ROTELIX_AXLE_SWITCH ? id - ROTELIX_AXLE_SWITCH : id - ROTELIX_AXLE_TEMPLATE;
  if (e < 0 || e >= AxleCount(bc)) return;
  RigCommand cmd{RIGCOMMAND_SET_AXLE_TYPE, e, AxleCode(bc, e), 0, nullptr, nullptr};
  SendRigCommand(car, cmd);
}

// Dynamic description entries.
BaseContainer Entry(LONG dtype, const String& name) {
  // Starts from the data type's default description container; long and short names are the same.
  BaseContainer bc = GetCustomDataTypeDefault(dtype);
  bc.SetString(DESC_NAME, name);
  bc.SetString(DESC_SHORT_NAME, name);
  return bc;
}

// An alias link box, not animatable and stretched horizontally, accepting the type given in
// DESC_ACCEPT, keyed by type id with its name as value.
BaseContainer LinkEntry(const String& name, LONG accept_type, const char* accept_name) {
  BaseContainer bc = Entry(DA_ALIASLINK, name);
  bc.SetLong(DESC_CUSTOMGUI, kLinkBoxGui);
  bc.SetLong(DESC_ANIMATE, DESC_ANIMATE_OFF);
  bc.SetBool(DESC_SCALEH, true);
  BaseContainer accept;
  accept.SetString(accept_type, accept_name);
  bc.SetContainer(DESC_ACCEPT, accept);
  return bc;
}

BaseContainer BoolEntry(const String& name) {
  BaseContainer bc = Entry(DTYPE_BOOL, name);
  bc.SetLong(DESC_CUSTOMGUI, DTYPE_BOOL);
  bc.SetLong(DESC_ANIMATE, DESC_ANIMATE_OFF);
  return bc;
}

DescID Id(LONG id, LONG dtype) { return DescID(DescLevel(id, dtype, 0)); }

// Adds the dynamic group for extra axle e under the axles group; the first SetParameter that fails
// ends the build with false.
Bool AddAxleGroup(Description* desc, LONG e) {
  // Extra axles are labelled from 3 on, after front and rear: e = 0 shows as axle 3.
  const String axleName = Str(IDS_AXLE) + LongToString(e + 3);
  const DescID group = Id(ROTELIX_AXLE_GROUP + e, DTYPE_GROUP);

  BaseContainer groupBc = Entry(DTYPE_GROUP, axleName);
  // Three columns: wheel cycle, switch and a blank fill the first row, then each spring or skid
  // row holds the side-0 link, the side-1 link and its build button.
  groupBc.SetLong(DESC_COLUMNS, 3);
  groupBc.SetBool(DESC_GUIOPEN, true);
  if (!desc->SetParameter(group, groupBc, Id(ROTELIX_GROUP_AXLES, DTYPE_GROUP))) return false;

  BaseContainer wheels = Entry(DA_LONG, Str(IDS_AXLE_WHEELS));
  wheels.SetLong(DESC_CUSTOMGUI, DA_LONG);
  wheels.SetLong(DESC_MIN, 0);
  // A two-entry cycle, 0 or 1, stored at ROTELIX_AXLE_TEMPLATE + e and read back by AxleCode.
  wheels.SetLong(DESC_MAX, 1);
  BaseContainer cycle;
  cycle.SetString(0, Str(IDS_AXLE_WHEELS_FIRST));
  cycle.SetString(1, Str(IDS_AXLE_WHEELS_SECOND));
  wheels.SetContainer(DESC_CYCLE, cycle);
  wheels.SetLong(DESC_ANIMATE, DESC_ANIMATE_OFF);
  wheels.SetBool(DESC_SCALEH, true);
  if (!desc->SetParameter(Id(ROTELIX_AXLE_TEMPLATE + e, DA_LONG), wheels, group)) return false;

  BaseContainer on = BoolEntry(Str(IDS_AXLE_SWITCH));
  on.SetBool(DESC_SCALEH, true);
  if (!desc->SetParameter(Id(ROTELIX_AXLE_SWITCH + e, DTYPE_BOOL), on, group)) return false;

  BaseContainer empty = GetCustomDataTypeDefault(DTYPE_STATICTEXT);
  empty.SetLong(DESC_CUSTOMGUI, DTYPE_STATICTEXT);
  // Blank cell with id 0, there only to pad the first row.
  if (!desc->SetParameter(Id(0, DTYPE_STATICTEXT), empty, group)) return false;

  // One button container serves both builds; the id decides which family OnButton builds.
  BaseContainer button = Entry(DTYPE_BUTTON, Str(IDS_BUILD));
  button.SetLong(DESC_CUSTOMGUI, DTYPE_BUTTON);
  const String spring = Str(IDS_SPRING), skids = Str(IDS_SKID_MARKS);
  const String side0 = Str(IDS_SIDE0), side1 = Str(IDS_SIDE1);
  return desc->SetParameter(Id(ROTELIX_SPRING_LINK + 2 * e, DA_ALIASLINK),
                            LinkEntry(spring + side0, Osplinehelix, "Osplinehelix"), group) &&
         desc->SetParameter(Id(ROTELIX_SPRING_LINK + 2 * e + 1, DA_ALIASLINK),
                            LinkEntry(spring + side1, Osplinehelix, "Osplinehelix"), group) &&
         desc->SetParameter(Id(ROTELIX_BUILD_SPRINGS + e, DTYPE_BUTTON), button, group) &&
         desc->SetParameter(Id(ROTELIX_SKID_LINK + 2 * e, DA_ALIASLINK),
                            LinkEntry(skids + side0, Osweep, "Osweep"), group) &&
         desc->SetParameter(Id(ROTELIX_SKID_LINK + 2 * e + 1, DA_ALIASLINK),
                            LinkEntry(skids + side1, Osweep, "Osweep"), group) &&
         desc->SetParameter(Id(ROTELIX_BUILD_SKIDS + e, DTYPE_BUTTON), button, group);
}

}  // namespace

LONG AxleCode(const BaseContainer& tag, LONG axle) {
  // Packs the axle's wheel choice and its switch into the word the car reads.
  return EncodeAxleWord(tag.GetLong(ROTELIX_AXLE_TEMPLATE + axle), tag.GetBool(ROTELIX_AXLE_SWITCH + axle));
}

Bool SendRigCommand(BaseObject* car, RigCommand& cmd) {
  // Only a Car reads this record; no other object gets it.
  if (!car || !car->IsInstanceOf(ID_CAR)) return false;
  // Results are cleared before sending, so a car that answers without filling them leaves null,
  // which callers test.
  cmd.result0 = nullptr;
  cmd.result1 = nullptr;
  SimLinkMessage msg{SIMLINK_RIG_COMMAND, &cmd};
  return car->Message(MSG_SIMLINK, &msg);
}

// Whether the tag may go on op: a Car whose version text reads a number above 1.5.
Bool AcceptsHost(const BaseObject* op) {
  if (!op || !op->IsInstanceOf(ID_CAR)) return false;
  // The car's version number stands at characters 7 to 10 as "d.dd"; any
  // other text there (a letter, a space, "inf") is no version.
  const String text = op->GetDataInstance()->GetString(CAR_VERSION);
  // Index 10 is read, so text shorter than 11 characters is refused.
  if (text.GetLength() < 11) return false;
  const auto digit = [&](LONG i) { return text[static_cast<size_t>(i)] >= '0' && text[static_cast<size_t>(i)] <= '9'; };
  if (!digit(7) || text[8] != '.' || !digit(9) || !digit(10)) return false;
  // The digit test keeps ToReal away from non-numeric text; e.g. characters 7 to 10 reading 1.50
  // are refused and 1.51 accepted.
  return text.SubStr(7, 4).ToReal() > 1.5;
}

NodeData* Rotelix::Alloc() {
  Rotelix* tag = new Rotelix;
  // The rig state starts value-initialised, before any wheel table exists.
  if (tag) InitWheelRigState(tag->state_);
  return tag;
}

Bool Rotelix::Init(GeListNode* node) {
  BaseContainer* bc = static_cast<BaseList2D*>(node)->GetDataInstance();
  bc->SetLong(ADDON_TAG_OWNER, ID_CAR);
  // Starts with no extra axles or rollers and the rig off; the front end pair is the tensioner,
  // the one OnParameterSet then keeps opposite the rear.
  bc->SetLong(ROTELIX_AXLE_COUNT, 0);
  bc->SetLong(ROTELIX_ROLLER_COUNT, 0);
  bc->SetBool(ROTELIX_ON, false);
  bc->SetLong(ROTELIX_SPROCKET_MODE, 1);
  bc->SetReal(ROTELIX_FRONT_RADIUS, 30.0);
  bc->SetReal(ROTELIX_REAR_RADIUS, 30.0);
  bc->SetReal(ROTELIX_TREAD_LENGTH, 20.0);
  bc->SetReal(ROTELIX_TRACK_INSET, 5.0);
  bc->SetReal(ROTELIX_TREAD_OFFSET, 0.0);
  bc->SetReal(ROTELIX_FRONT_TRAVEL, 10.0);
  bc->SetReal(ROTELIX_REAR_TRAVEL, 10.0);
  bc->SetBool(ROTELIX_FRONT_TENSIONER, true);
  bc->SetBool(ROTELIX_REAR_TENSIONER, false);
  bc->SetReal(ROTELIX_ROLLER_RADIUS, 10.0);
  // Axle switches and track-axle flags start on for the first kSwitchDefaults entries; the
  // track-axle block begins with front (0) and rear (1).
  for (LONG n = 0; n < kSwitchDefaults; ++n) {
    bc->SetBool(ROTELIX_AXLE_SWITCH + n, true);
    bc->SetBool(ROTELIX_TRACK_AXLE + n, true);
  }
  bc->SetString(ADDON_TAG_VERSION, kRotelixVersion);
  return true;
}

Bool Rotelix::Message(GeListNode* node, LONG type, void* data) {
  if (!node) return true;
  auto* tag = static_cast<BaseTag*>(node);
  BaseDocument* doc = tag->GetDocument();
  BaseContainer& bc = *tag->GetDataInstance();
  BaseObject* car = tag->GetObject();
  switch (type) {
    case MSG_MULTI_DOCUMENTIMPORTED:
      // An imported document gets the current version string written into the tag.
      bc.SetString(ADDON_TAG_VERSION, kRotelixVersion);
      return true;
    case MSG_MENUPREPARE:
      // Needs a document, the tag's own or the active one, and a host that AcceptsHost approves.
      if (!doc && !GetActiveDocument()) return false;
      return AcceptsHost(car);
    case MSG_DESCRIPTION_POSTSETPARAMETER: {
      const auto* set = static_cast<const PostSetParameterData*>(data);
      // Only the first level of the description id is used.
      if (set && set->descid) OnParameterSet(bc, car, (*set->descid)[0].id);
      return true;
    }
    case MSG_DESCRIPTION_COMMAND:
      // The button id is the first level of the command's DescID; commands without a document are
      // ignored.
      if (doc && data) OnButton(tag, doc, bc, car, (*static_cast<const DescID*>(data))[0].id, state_);
      return true;
    case MSG_SIMLINK:
      // The car laid itself out as at time 0 where the time is past it: the
      // track rig goes back to rest with it, as at time 0.
      if (const auto* msg = static_cast<const SimLinkMessage*>(data);
          msg && msg->command == SIMLINK_AT_REST && doc && bc.GetBool(ROTELIX_ON))
        ResetTrackRig(doc, car, bc, state_);
      return true;
    default:
      return true;
  }
}

Bool Rotelix::GetDEnabling(GeListNode* node, const DescID& id, const GeData&, LONG, const BaseContainer*) {
  if (!node) return false;
  BaseDocument* doc = node->GetDocument();
  if (!doc) return false;
  // The rig is edited only at or before time 0.
  if (doc->GetTime().Get() > 0.0) return false;
  const BaseContainer& bc = *static_cast<BaseList2D*>(node)->GetDataInstance();
  const LONG i = id[0].id;
  // Ids from ROTELIX_FRONT_LINK to ROTELIX_BUILD_TREADS are greyed while the rig is off.
  if (i >= ROTELIX_FRONT_LINK && i <= ROTELIX_BUILD_TREADS && !bc.GetBool(ROTELIX_ON)) return false;
  switch (i) {
    case ROTELIX_ADD_AXLE:
      // The add and remove buttons mirror the limits OnButton checks.
      return bc.GetLong(ROTELIX_AXLE_COUNT) < kMaxExtraAxles;
    case ROTELIX_REMOVE_AXLE:
      return bc.GetLong(ROTELIX_AXLE_COUNT) > 0;
    case ROTELIX_ADD_ROLLER:
      return bc.GetLong(ROTELIX_ROLLER_COUNT) < kMaxRollerPairs;
    case ROTELIX_REMOVE_ROLLER:
      return bc.GetLong(ROTELIX_ROLLER_COUNT) > 0;
    case ROTELIX_FRONT_TRAVEL:
      // Travel is editable only for the end pair that is the tensioner.
      return bc.GetBool(ROTELIX_FRONT_TENSIONER);
    case ROTELIX_REAR_TRAVEL:
      return bc.GetBool(ROTELIX_REAR_TENSIONER);
    case ROTELIX_BUILD_TREADS:
      return BothLinked(bc, ROTELIX_TRACK_LINK, doc);
    default:
      return true;
  }
}

// Loads the static description, then adds per-axle groups, track-axle switches and roller rows,
// each sized by the clamped counts.
Bool Rotelix::GetDDescription(GeListNode* node, Description* description, LONG& flags) {
  if (!node || !description) return false;
  if (!description->LoadDescription(ID_ROTELIX)) return false;
  const BaseContainer& bc = *static_cast<BaseList2D*>(node)->GetDataInstance();
  const LONG axles = AxleCount(bc);
  for (LONG e = 0; e < axles; ++e)
    if (!AddAxleGroup(description, e)) return false;

  const DescID trackGroup = Id(ROTELIX_GROUP_TRACK_AXLES, DTYPE_GROUP);
  const String axle = Str(IDS_AXLE);
  // Track-axle flags run front at ROTELIX_TRACK_AXLE, rear at + 1, then extra axle e at + 2 + e,
  // the axle index i that BuildTrackWheelTable reads.
  if (!description->SetParameter(Id(ROTELIX_TRACK_AXLE, DTYPE_BOOL), BoolEntry(axle + Str(IDS_FRONT)), trackGroup) ||
      !description->SetParameter(Id(ROTELIX_TRACK_AXLE + 1, DTYPE_BOOL), BoolEntry(axle + Str(IDS_REAR)), trackGroup))
    return false;
  for (LONG e = 0; e < axles; ++e)
    if (!description->SetParameter(Id(ROTELIX_TRACK_AXLE + 2 + e, DTYPE_BOOL), BoolEntry(axle + LongToString(e + 3)),
                                   trackGroup))
      return false;

  const DescID rollerGroup = Id(ROTELIX_GROUP_ROLLERS, DTYPE_GROUP);
  const String roller = Str(IDS_ROLLER);
  BaseContainer select = Entry(DTYPE_BUTTON, Str(IDS_SELECT));
  select.SetLong(DESC_CUSTOMGUI, DTYPE_BUTTON);
  // Each roller pair shows its two links and a select button with id ROTELIX_SELECT_ROLLER + k.
  for (LONG k = 0; k < RollerCount(bc); ++k) {
    if (!description->SetParameter(Id(ROTELIX_ROLLER_LINK + 2 * k, DA_ALIASLINK),
                                   LinkEntry(roller + Str(IDS_SIDE0), kObase, "Obase"), rollerGroup) ||
        !description->SetParameter(Id(ROTELIX_ROLLER_LINK + 2 * k + 1, DA_ALIASLINK),
                                   LinkEntry(roller + Str(IDS_SIDE1), kObase, "Obase"), rollerGroup) ||
        !description->SetParameter(Id(ROTELIX_SELECT_ROLLER + k, DTYPE_BUTTON), select, rollerGroup))
      return false;
  }
  // Marks the description as loaded before handing on to TagData::GetDDescription.
  flags |= DESCFLAGS_DESC_LOADED;
  return TagData::GetDDescription(node, description, flags);
}

EXECUTIONRESULT Rotelix::Execute(BaseTag* tag, BaseDocument* doc, BaseObject* op, BaseThread*, LONG, LONG) {
  if (!tag || !doc || !op) return EXECUTIONRESULT_OK;
  BaseContainer& bc = *tag->GetDataInstance();
  if (!bc.GetBool(ROTELIX_ON)) return EXECUTIONRESULT_OK;
  const BaseTime t = doc->GetTime();
  // A zero denominator is handled like time 0: the rig is reset rather than animated.
  if (t.GetDenominator() == 0.0 || t.Get() <= 0.0) {
    ResetTrackRig(doc, op, bc, state_);
  } else if (state_.isSetUp == 1) {
    AnimateTracks(doc, op, bc, state_);
    state_.isAnimated = 1;
  }
  return EXECUTIONRESULT_OK;
}

Bool Rotelix::Draw(BaseTag* tag, BaseObject* op, BaseDraw* bd, BaseDrawHelp* bh) {
  DrawWheelRig(tag, op, bd, bh, state_);
  return true;
}
