/*
 * Implements the host's node tree: intrusive doubly linked lists of nodes, each list head
 * recording its owner, its document and whether it holds tags. Every BaseList2D gets a serial from
 * a process-wide open-addressing table, and links, selections, undo entries and execution lists
 * name nodes by that serial, so a freed node simply stops resolving. Objects keep a local matrix
 * plus cached world and inverse matrices validated by stamps, with rotation and scale derived
 * lazily after SetMg. Cloning, duplication and MakeEditable rewrite serial links, and BaseDocument
 * gathers animated and expression nodes, caching them against its structure counter.
 */
#include <algorithm>
#include <unordered_map>

#include "host_animation.h"
#include "host_description.h"
#include "host_geometry.h"
#include "host_loader.h"
#include "host_plugin.h"
#include "host_scene.h"
#include "host_services.h"
#include "node_factory.h"

// ---------------------------------------------------------------- DescID

bool DescID::operator==(const DescID& o) const {
  if (depth_ != o.depth_) return false;
  for (LONG i = 0; i < depth_; ++i)
    if (levels_[i].id != o.levels_[i].id) return false;
  return true;
}

// Lexicographic by level id, with a shorter prefix ordering first: (5) < (5,2) because the first
// level ties and depth 1 < 2, while (5,9) < (6) is decided at the first level.
bool DescID::operator<(const DescID& o) const {
  for (LONG i = 0; i < std::min(depth_, o.depth_); ++i)
    if (levels_[i].id != o.levels_[i].id) return levels_[i].id < o.levels_[i].id;
  return depth_ < o.depth_;
}

// ---------------------------------------------------------------- C4DAtom

C4DAtom::~C4DAtom() = default;
Bool C4DAtom::Message(LONG, void*) { return true; }
Bool C4DAtom::GetParameter(const DescID&, GeData&, LONG) { return false; }
Bool C4DAtom::SetParameter(const DescID&, const GeData&, LONG) { return false; }

// ---------------------------------------------------------------- GeListNode

GeListNode::GeListNode(LONG type) : C4DAtom(type) {}

GeListNode::~GeListNode() {
  // Normally empty here: HostNodeFactory::Destroy tears nodes down from the
  // outside in, while every part of the node still exists.
  Remove();
  FreeList(children_);
}

// A tag's list head is flagged as a tag list, so tags report no parent here; they reach their
// object through BaseTag::GetObject instead.
GeListNode* GeListNode::GetUp() const {
  if (!head_ || head_->tags) return nullptr;
  return head_->owner;
}

GeListNode* GeListNode::GetDownLast() const {
  GeListNode* n = children_.first;
  while (n && n->next_) n = n->next_;
  return n;
}

// Top-level objects sit in the document's own list, whose head carries the document; deeper nodes
// and tags climb through each head's owner until they reach that list, and a detached node yields
// null.
BaseDocument* GeListNode::GetDocument() const {
  if (!head_) return nullptr;
  if (head_->doc) return head_->doc;
  return head_->owner ? head_->owner->GetDocument() : nullptr;
}

namespace {
// The document whose tree holds that list, or null.
BaseDocument* DocumentOfList(const GeListHead* head) {
  if (!head) return nullptr;
  if (head->doc) return head->doc;
  return head->owner ? head->owner->GetDocument() : nullptr;
}
}  // namespace

// Every link change goes through here, so the owning object hears about its child list and the
// document bumps its structure counter, which invalidates the cached animated and expression
// lists.
void GeListNode::ListChanged(const GeListHead* head) {
  BaseObject::ChildListChanged(head);
  if (BaseDocument* doc = DocumentOfList(head)) doc->StructureChanged();
}

// The change is announced while head_ still names the old list, so the notification reaches the
// list being left. Afterwards the node is fully detached, and calling again is a no-op.
void GeListNode::Remove() {
  if (!head_) return;
  ListChanged(head_);
  if (pred_)
    pred_->next_ = next_;
  else
    head_->first = next_;
  if (next_) next_->pred_ = pred_;
  head_ = nullptr;
  pred_ = next_ = nullptr;
}

// A null pred puts the node first in the list. Removing first lets a node move within its own
// list, but pred must not be this node, which is why callers check for that beforehand.
void GeListNode::InsertIntoAfter(GeListHead* head, GeListNode* pred) {
  Remove();
  head_ = head;
  pred_ = pred;
  if (pred) {
    next_ = pred->next_;
    pred->next_ = this;
  } else {
    next_ = head->first;
    head->first = this;
  }
  if (next_) next_->pred_ = this;
  ListChanged(head);
}

void GeListNode::InsertFirstInto(GeListHead* head) { InsertIntoAfter(head, nullptr); }

void GeListNode::InsertLastInto(GeListHead* head) {
  GeListNode* last = head->first;
  while (last && last->next_) last = last->next_;
  // The node is already last, so nothing is relinked and no change is announced.
  if (last == this) return;
  InsertIntoAfter(head, last);
}

// Walks parents only, never across from a tag to its object, so a tag is never inside an object.
static bool IsInside(const GeListNode* node, const GeListNode* maybe_ancestor) {
  for (const GeListNode* n = node; n; n = n->GetUp())
    if (n == maybe_ancestor) return true;
  return false;
}

// Rejects putting a node under itself or under one of its own descendants, which would make a
// cycle; e.g. inserting A under its grandchild C finds A while walking up from C and does nothing.
void GeListNode::InsertUnder(GeListNode* parent) {
  if (!parent || IsInside(parent, this)) return;  // never under itself
  InsertFirstInto(&parent->children_);
}

void GeListNode::InsertUnderLast(GeListNode* parent) {
  if (!parent || IsInside(parent, this)) return;
  Remove();
  InsertLastInto(&parent->children_);
}

void GeListNode::InsertBefore(GeListNode* node) {
  if (!node || node == this || !node->head_) return;
  if (node->head_->owner && IsInside(node->head_->owner, this)) return;
  GeListHead* head = node->head_;
  GeListNode* pred = node->pred_;
  if (pred == this) return;
  // The predecessor is read again after Remove, so the position reflects the list with this node
  // already unlinked.
  Remove();
  InsertIntoAfter(head, node->pred_);
  (void)pred;
}

void GeListNode::InsertAfter(GeListNode* node) {
  if (!node || node == this || !node->head_) return;
  if (node->head_->owner && IsInside(node->head_->owner, this)) return;
  GeListHead* head = node->head_;
  Remove();
  InsertIntoAfter(head, node);
}

// The loop only ends because each Destroy takes the current first node out of the list.
void GeListNode::FreeList(GeListHead& head) {
  while (head.first) HostNodeFactory::Destroy(head.first);
}

// Nodes without plug-in data accept every message.
Bool GeListNode::Message(LONG type, void* data) {
  if (data_) return data_->Message(this, type, data);
  return true;
}

// ---------------------------------------------------------------- BaseList2D

namespace {

// The live nodes by serial: open addressing with linear probing, at most half
// full. Serials are handed out in order, and a car and its rig are made
// together, so runs of 8 consecutive serials keep neighbouring slots: the
// links of one car resolve within a few cache lines. The runs themselves are
// scattered by a hash, so no pattern of live serials piles up in one place.
class SerialTable {
 public:
  // Serial 0 marks an empty slot, so it never matches a node. A probe stops at the first empty
  // slot, which is why Erase must keep runs unbroken.
  BaseList2D* Find(std::uint64_t serial) const {
    if (serial == 0 || slots_.empty()) return nullptr;
    for (size_t i = Home(serial);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.serial == serial) return s.node;
      if (s.serial == 0) return nullptr;
    }
  }
  void Insert(std::uint64_t serial, BaseList2D* node) {
    // Keeps the load at or below one half: with 1024 slots, the insert that would make 513 entries
    // doubles the table first. An empty table grows to 1024 on the first insert.
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    size_t i = Home(serial);
    while (slots_[i].serial != 0 && slots_[i].serial != serial) i = (i + 1) & mask_;
    // An existing serial is overwritten in place and not counted twice.
    if (slots_[i].serial == 0) ++count_;
    slots_[i] = {serial, node};
  }
  void Erase(std::uint64_t serial) {
    if (serial == 0 || slots_.empty()) return;
    size_t i = Home(serial);
    while (slots_[i].serial != serial) {
      if (slots_[i].serial == 0) return;
      i = (i + 1) & mask_;
    }
    // Later members of the probe run move back into the hole when their home
    // lies at or before it (cyclically), so no run is ever broken.
    for (size_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
      if (slots_[j].serial == 0) break;
      const size_t home = Home(slots_[j].serial);
      // The distance from the entry's home to j is compared with the distance from the hole to j.
      // Example with hole i=5 and j=7: an entry whose home is 4 (3 >= 2) moves into slot 5, while
      // one whose home is 6 (1 < 2) stays, since its probe would never pass slot 5.
      if (((j - home) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = Slot{};
    --count_;
  }

 private:
  struct Slot {
    std::uint64_t serial = 0;  // 0: empty
    BaseList2D* node = nullptr;
  };
  static constexpr int kRunBits = 3;
  // The low three bits of the serial are kept as the low bits of the slot, and only serial >> 3 is
  // hashed. Serials 8 to 15 therefore land in eight adjacent slots, while serial 16 starts a new,
  // scattered run. The mask works because sizes are always powers of two.
  size_t Home(std::uint64_t serial) const {
    const std::uint64_t run = (serial >> kRunBits) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(((run >> 29) << kRunBits) | (serial & ((1u << kRunBits) - 1))) & mask_;
  }
  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    // Entries are reinserted because their home slots depend on mask_, which changes with the
    // size.
    slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    count_ = 0;
    for (const Slot& s : old)
      if (s.serial != 0) Insert(s.serial, s.node);
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

SerialTable& Serials() {
  static SerialTable table;
  return table;
}
// Starts at 1 so that 0 can mean "no node" in the table, in links and in the selection.
std::uint64_t g_next_serial = 1;

}  // namespace

// Registering in the constructor and erasing in the destructor make FromSerial answer only for
// live nodes; serials are never reused, so a stale serial resolves to null and never to a newer
// node.
BaseList2D::BaseList2D(LONG type) : GeListNode(type), serial_(g_next_serial++) { Serials().Insert(serial_, this); }

BaseList2D::~BaseList2D() {
  Serials().Erase(serial_);
  delete dynamic_;
  for (CTrack* t : tracks_) delete t;
  tracks_.clear();
}

BaseList2D* BaseList2D::FromSerial(std::uint64_t serial) { return Serials().Find(serial); }

// With add set, entries of bc are merged into the existing data; otherwise the container is
// replaced whole.
void BaseList2D::SetData(const BaseContainer& bc, Bool add) {
  if (add)
    data_container_.MergeContainer(bc);
  else
    data_container_ = bc;
}

// A one-level id asks for the whole vector, and a second level picks one component; any other
// second-level id fails.
static Bool GetVectorComponent(const Vector& v, const DescID& id, GeData& out) {
  if (id.GetDepth() < 2) {
    out = GeData(v);
    return true;
  }
  switch (id[1].id) {
    case VECTOR_X: out = GeData(v.x); return true;
    case VECTOR_Y: out = GeData(v.y); return true;
    case VECTOR_Z: out = GeData(v.z); return true;
    default: return false;
  }
}

// A whole-vector write needs a vector value, while a component write takes the value as a real.
static Bool SetVectorComponent(Vector& v, const DescID& id, const GeData& value) {
  if (id.GetDepth() < 2) {
    if (value.GetType() != DA_VECTOR) return false;
    v = value.GetVector();
    return true;
  }
  Real r = value.GetReal();
  switch (id[1].id) {
    case VECTOR_X: v.x = r; return true;
    case VECTOR_Y: v.y = r; return true;
    case VECTOR_Z: v.z = r; return true;
    default: return false;
  }
}

// Name and user data are handled apart; everything else is read from the data container by the
// first level id, and a missing entry fails.
Bool BaseList2D::GetParameter(const DescID& id, GeData& out, LONG) {
  if (id.GetDepth() < 1) return false;
  if (id[0].id == ID_BASELIST_NAME) {
    out = GeData(name_);
    return true;
  }
  if (id[0].id == ID_USERDATA) return hostdesc::GetUserData(this, id, out);
  const GeData* d = data_container_.GetDataPointer(id[0].id);
  if (!d) return false;
  if (d->GetType() == DA_VECTOR) return GetVectorComponent(d->GetVector(), id, out);
  out = *d;
  return true;
}

Bool BaseList2D::SetParameter(const DescID& id, const GeData& value, LONG) {
  if (id.GetDepth() < 1) return false;
  if (id[0].id == ID_BASELIST_NAME) {
    name_ = value.GetString();
    return true;
  }
  if (id[0].id == ID_USERDATA) return hostdesc::SetUserData(this, id, value);
  // Component writes read, change and store back the vector, so the other two components keep
  // their values; this applies only when the stored entry is already a vector.
  if (id.GetDepth() >= 2 && data_container_.GetType(id[0].id) == DA_VECTOR) {
    Vector v = data_container_.GetVector(id[0].id);
    if (!SetVectorComponent(v, id, value)) return false;
    data_container_.SetVector(id[0].id, v);
    return true;
  }
  // Any other value is stored whole under the first level id, creating the entry if it is absent.
  data_container_.SetData(id[0].id, value);
  return true;
}

// Tracks are copied as new tracks owned by dst, each with its curve. The document is told only
// when dst already sits in one and tracks were added, since those change AnimatedNodes.
void BaseList2D::CopyOwnTo(BaseList2D* dst) const {
  dst->name_ = name_;
  dst->data_container_ = data_container_;
  for (CTrack* t : tracks_) {
    auto* c = new CTrack(dst, t->GetDescriptionID());
    *c->GetCurve() = *t->GetCurve();
    dst->tracks_.push_back(c);
  }
  if (BaseDocument* doc = dst->GetDocument(); doc && !tracks_.empty()) doc->StructureChanged();
}

// The factory is asked for a tag or an object of the same type. Children are cloned recursively
// and appended in order, so the clone has the same shape as the source; a child whose clone fails
// is just left out.
BaseList2D* BaseList2D::GetClone(LONG flags, AliasTrans* trn) const {
  BaseList2D* dst = HostNodeFactory::Create(GetType(), dynamic_cast<const BaseTag*>(this) != nullptr);
  if (!dst) return nullptr;
  CopyOwnTo(dst);
  for (GeListNode* c = children_.first; c; c = c->GetNext()) {
    auto* cc = static_cast<const BaseList2D*>(c)->GetClone(flags, trn);
    if (cc) cc->InsertLastInto(&dst->children_);
  }
  // A failing node-data copy discards the whole clone, children included, and the caller gets
  // null.
  if (data_ && dst->data_ && !data_->CopyTo(dst->data_, const_cast<BaseList2D*>(this), dst, flags, trn)) {
    HostNodeFactory::Destroy(dst);
    return nullptr;
  }
  return dst;
}

namespace {

using CopyMap = std::unordered_map<std::uint64_t, std::uint64_t>;

// Pairs each node of a tree with its clone: the two trees have the same
// shape, children and tags in the same order.
void MapCopies(const GeListNode* src, const GeListNode* dst, CopyMap& map) {
  // Walks both trees in step, tags first and then children, stopping at the shorter list, and
  // records source serial to clone serial for every pair.
  map[static_cast<const BaseList2D*>(src)->GetSerial()] = static_cast<const BaseList2D*>(dst)->GetSerial();
  if (auto* so = HostNodeFactory::AsObject(const_cast<GeListNode*>(src))) {
    const BaseObject* d = HostNodeFactory::AsObject(const_cast<GeListNode*>(dst));
    const BaseTag* dt = d ? d->GetFirstTag() : nullptr;
    for (const BaseTag* st = so->GetFirstTag(); st && dt; st = st->GetNext(), dt = dt->GetNext()) MapCopies(st, dt, map);
  }
  const GeListNode* dc = dst->GetDown();
  for (const GeListNode* sc = src->GetDown(); sc && dc; sc = sc->GetNext(), dc = dc->GetNext()) MapCopies(sc, dc, map);
}

void TranslateLinks(BaseContainer& bc, const CopyMap& map) {
  std::vector<std::pair<LONG, std::uint64_t>> moved;
  std::vector<LONG> subs;
  // Changes are gathered first and applied afterwards, so the container is not modified while its
  // entries are being walked. Links to nodes outside the map keep their serial.
  for (const auto& [id, value] : bc.Entries()) {
    if (value.GetType() == DA_ALIASLINK) {
      const auto it = map.find(value.GetLink().serial);
      if (it != map.end()) moved.emplace_back(id, it->second);
    } else if (value.GetType() == DA_CONTAINER) {
      subs.push_back(id);
    }
  }
  for (const auto& [id, serial] : moved) bc.SetData(id, GeData(BaseLink{serial}));
  for (LONG id : subs)
    if (BaseContainer* sub = bc.GetContainerInstance(id)) TranslateLinks(*sub, map);
}

void TranslateTree(GeListNode* node, const CopyMap& map) {
  TranslateLinks(*static_cast<BaseList2D*>(node)->GetDataInstance(), map);
  if (BaseObject* op = HostNodeFactory::AsObject(node))
    for (BaseTag* t = op->GetFirstTag(); t; t = t->GetNext()) TranslateTree(t, map);
  for (GeListNode* c = node->GetDown(); c; c = c->GetNext()) TranslateTree(c, map);
}

}  // namespace

// Links inside the copy that pointed into the original tree are redirected to the matching copy
// nodes; e.g. a tag linking child serial 40, whose clone is serial 97, ends up linking 97. Links
// leading outside the tree are unchanged.
BaseObject* hostscene::Duplicate(const BaseObject* op) {
  if (!op) return nullptr;
  auto* copy = static_cast<BaseObject*>(op->GetClone());
  if (!copy) return nullptr;
  CopyMap map;
  MapCopies(op, copy, map);
  TranslateTree(copy, map);
  return copy;
}

BaseObject* hostscene::MakeEditable(BaseObject* op) {
  // Point objects are already editable, so nothing is made for them.
  if (!op || dynamic_cast<PointObject*>(op)) return nullptr;
  BaseObject* made = hostgeo::CurrentState(op);
  if (!made) return nullptr;
  made->InsertAfter(op);
  // The primitive's tags go after the made object's existing tags, one by one in their order, each
  // taking the last place.
  BaseTag* last = made->GetFirstTag();
  while (last && last->GetNext()) last = last->GetNext();
  while (BaseTag* t = op->GetFirstTag()) {
    made->InsertTag(t, last);
    last = t;
  }
  while (BaseObject* c = op->GetDown()) c->InsertUnderLast(made);
  // Links to the primitive now lead to what replaced it.
  const CopyMap map{{op->GetSerial(), made->GetSerial()}};
  // Every object and tag of the document, not just this tree, has links to op rewritten to the
  // replacement before op is freed.
  if (BaseDocument* doc = op->GetDocument())
    for (BaseObject* top = doc->GetFirstObject(); top; top = top->GetNext()) TranslateTree(top, map);
  BaseObject::Free(op);
  return made;
}

// ---------------------------------------------------------------- BaseTag

// What is left of the node is no longer a tag.
BaseTag::~BaseTag() { is_tag_ = false; }

BaseTag* BaseTag::Alloc(LONG type) { return static_cast<BaseTag*>(HostNodeFactory::Create(type, true)); }

// The caller's pointer is always cleared, so it cannot be used again.
void BaseTag::Free(BaseTag*& tag) {
  if (tag) HostNodeFactory::Destroy(tag);
  tag = nullptr;
}

// Only a node in a tag list has an object; the list head's owner is that object.
BaseObject* BaseTag::GetObject() const {
  if (!head_ || !head_->tags) return nullptr;
  return static_cast<BaseObject*>(head_->owner);
}

BaseList2D* BaseTag::AllocSameType() const { return HostNodeFactory::Create(GetType(), true); }

// ---------------------------------------------------------------- BaseObject

BaseObject::BaseObject(LONG type) : BaseList2D(type) {
  // The two lists share the owner, and only the tag list is flagged, which is how GetUp and
  // GetObject tell them apart.
  tags_.owner = this;
  tags_.tags = true;
  children_.owner = this;
  is_object_ = true;
}

BaseObject::~BaseObject() {
  while (tags_.first) HostNodeFactory::Destroy(tags_.first);
  // What is left of the node is no longer an object (as a dynamic_cast would say).
  is_object_ = false;
}

BaseObject* BaseObject::Alloc(LONG type) { return static_cast<BaseObject*>(HostNodeFactory::Create(type, false)); }

void BaseObject::Free(BaseObject*& op) {
  if (op) HostNodeFactory::Destroy(op);
  op = nullptr;
}

BaseList2D* BaseObject::AllocSameType() const { return HostNodeFactory::Create(GetType(), false); }

void BaseObject::SetMl(const Matrix& m) {
  ml_ = m;
  LocalChanged();
  // The scale is read from the axis lengths: axes of length 2, 1 and 1 give scale (2, 1, 1). The
  // angles come from the same axes, so both match the matrix at once.
  scale_ = Vector(m.v1.GetLength(), m.v2.GetLength(), m.v3.GetLength());
  rot_ = MatrixToHPB(m);
  psr_pending_ = false;
}

void BaseObject::RestorePSR(const Matrix& ml, const Vector& hpb, const Vector& scale) {
  SetMl(ml);
  Matrix r = HPBToMatrix(hpb);
  Matrix made(ml.off, r.v1 * scale.x, r.v2 * scale.y, r.v3 * scale.z);
  auto close = [](const Vector& a, const Vector& b) {
    return (a - b).GetLength() <= 1e-9 * (1.0 + a.GetLength());
  };
  // The same axes can come from more than one set of angles; the given angles and scale are kept
  // only when they rebuild ml's axes within a tolerance of 1e-9 times (1 + axis length). Otherwise
  // the values derived by SetMl stay.
  if (close(made.v1, ml.v1) && close(made.v2, ml.v2) && close(made.v3, ml.v3)) {
    rot_ = hpb;
    scale_ = scale;
  }
}

namespace {
// The last stamp given to a global matrix; stamps are never given twice.
std::uint64_t g_last_mg_stamp = 0;
}  // namespace

const Matrix& BaseObject::WorldMatrix() const {
  const BaseObject* up = GetUp();
  const Matrix* upMg = up ? &up->WorldMatrix() : nullptr;
  const std::uint64_t upStamp = up ? up->mg_stamp_ : 0;
  // Recomputed when never computed (stamp 0) or when the parent now has a different stamp than the
  // one used last time; e.g. a parent recomputed to stamp 12 makes a child built against stamp 7
  // recompute. The parent chain is checked first, up to the root, on each call.
  if (mg_stamp_ == 0 || mg_parent_stamp_ != upStamp) {
    mg_ = (upMg ? *upMg : Matrix()) * ml_;
    mg_stamp_ = ++g_last_mg_stamp;
    mg_parent_stamp_ = upStamp;
  }
  return mg_;
}

const Matrix& BaseObject::InverseWorldMatrix() const {
  const Matrix& mg = WorldMatrix();
  // The inverse is rebuilt only when the world matrix has a newer stamp than the one the inverse
  // was made from.
  if (mg_inverse_stamp_ != mg_stamp_) {
    mg_inverse_ = Invert(mg);
    mg_inverse_stamp_ = mg_stamp_;
  }
  return mg_inverse_;
}

Matrix BaseObject::GetUpMg() const {
  BaseObject* up = GetUp();
  return up ? up->WorldMatrix() : Matrix();
}

Matrix BaseObject::GetMg() const { return WorldMatrix(); }

// The angles and scale depend on the axes alone, so a later position change
// (SetRelPos) does not alter what ResolvePSR gives. The children of one
// parent placed one after another share the parent's inverse.
void BaseObject::SetMg(const Matrix& m) {
  BaseObject* up = GetUp();
  // The local matrix is the parent's inverse world matrix times the wanted global one; a root uses
  // the inverse of the default matrix.
  ml_ = (up ? up->InverseWorldMatrix() : Invert(Matrix())) * m;
  LocalChanged();
  psr_pending_ = true;
}

// The position is kept, and the axes are rebuilt from the stored angles and scale.
void BaseObject::UpdateMatrixFromPSR() {
  Matrix r = HPBToMatrix(rot_);
  ml_ = Matrix(ml_.off, r.v1 * scale_.x, r.v2 * scale_.y, r.v3 * scale_.z);
  LocalChanged();
}

void BaseObject::SetRelPos(const Vector& v) {
  ml_.off = v;
  LocalChanged();
}
void BaseObject::SetRelRot(const Vector& hpb) {
  // Resolving first makes the untouched scale reflect the current matrix after a SetMg, so only
  // the rotation changes.
  ResolvePSR();
  rot_ = hpb;
  UpdateMatrixFromPSR();
}
void BaseObject::SetRelScale(const Vector& s) {
  ResolvePSR();
  scale_ = s;
  UpdateMatrixFromPSR();
}

Vector BaseObject::GetMp() const { return Vector(); }
Vector BaseObject::GetRad() const { return Vector(); }

// nr counts matching tags from zero: GetTag(type, 1) returns the second tag of that type.
BaseTag* BaseObject::GetTag(LONG type, LONG nr) const {
  for (BaseTag* t = GetFirstTag(); t; t = t->GetNext())
    if (t->GetType() == type && nr-- == 0) return t;
  return nullptr;
}

void BaseObject::InsertTag(BaseTag* tag, BaseTag* pred) {
  if (!tag) return;
  // A predecessor on another object is ignored, and the tag goes first on this object.
  if (pred && pred->GetObject() != this) pred = nullptr;
  if (pred == tag) return;
  tag->Remove();
  tag->InsertIntoAfter(&tags_, pred);
}

BaseTag* BaseObject::MakeTag(LONG type, BaseTag* pred) {
  BaseTag* tag = BaseTag::Alloc(type);
  if (!tag) return nullptr;
  // A null pred therefore never means first place; the new tag is placed first only when the
  // object has no tags.
  if (!pred) {
    // Appended after the last tag.
    for (BaseTag* t = GetFirstTag(); t; t = t->GetNext()) pred = t;
  }
  tag->InsertIntoAfter(&tags_, pred);
  return tag;
}

void BaseObject::KillTag(LONG type, LONG nr) {
  BaseTag* t = GetTag(type, nr);
  if (t) BaseTag::Free(t);
}

Bool BaseObject::GetParameter(const DescID& id, GeData& out, LONG flags) {
  if (id.GetDepth() < 1) return false;
  // The angles and scale are brought up to date before they may be read.
  ResolvePSR();
  switch (id[0].id) {
    case ID_BASEOBJECT_VISIBILITY_EDITOR: out = GeData(editor_mode_); return true;
    case ID_BASEOBJECT_VISIBILITY_RENDER: out = GeData(render_mode_); return true;
    case ID_BASEOBJECT_REL_POSITION: return GetVectorComponent(ml_.off, id, out);
    case ID_BASEOBJECT_REL_ROTATION: return GetVectorComponent(rot_, id, out);
    case ID_BASEOBJECT_REL_SCALE: return GetVectorComponent(scale_, id, out);
    case ID_BASEOBJECT_GENERATOR_FLAG: out = GeData(static_cast<Bool>(deform_mode_)); return true;
    default: return BaseList2D::GetParameter(id, out, flags);
  }
}

Bool BaseObject::SetParameter(const DescID& id, const GeData& value, LONG flags) {
  if (id.GetDepth() < 1) return false;
  ResolvePSR();
  switch (id[0].id) {
    case ID_BASEOBJECT_VISIBILITY_EDITOR: SetEditorMode(value.GetLong()); return true;
    case ID_BASEOBJECT_VISIBILITY_RENDER: render_mode_ = value.GetLong(); return true;
    case ID_BASEOBJECT_REL_POSITION: {
      const Bool set = SetVectorComponent(ml_.off, id, value);
      LocalChanged();
      return set;
    }
    case ID_BASEOBJECT_REL_ROTATION: {
      // Rotation and scale are changed on a copy and applied through the setters, so the matrix is
      // rebuilt from the new angles or scale.
      Vector r = rot_;
      if (!SetVectorComponent(r, id, value)) return false;
      SetRelRot(r);
      return true;
    }
    case ID_BASEOBJECT_REL_SCALE: {
      Vector s = scale_;
      if (!SetVectorComponent(s, id, value)) return false;
      SetRelScale(s);
      return true;
    }
    case ID_BASEOBJECT_GENERATOR_FLAG: deform_mode_ = value.GetBool(); return true;
    default: return BaseList2D::SetParameter(id, value, flags);
  }
}

void BaseObject::CopyOwnTo(BaseList2D* dst) const {
  BaseList2D::CopyOwnTo(dst);
  auto* d = static_cast<BaseObject*>(dst);
  // The source's angles are resolved first, so the clone receives current values and needs no
  // resolving of its own.
  ResolvePSR();
  d->ml_ = ml_;
  d->LocalChanged();
  d->rot_ = rot_;
  d->scale_ = scale_;
  d->editor_mode_ = editor_mode_;
  d->render_mode_ = render_mode_;
  d->deform_mode_ = deform_mode_;
  d->psr_pending_ = false;
  // A freshly allocated clone may carry tags its Init made; the copied ones
  // replace them.
  while (d->tags_.first) HostNodeFactory::Destroy(d->tags_.first);
  for (BaseTag* t = GetFirstTag(); t; t = t->GetNext()) {
    auto* tc = static_cast<BaseTag*>(t->GetClone());
    if (tc) tc->InsertLastInto(&d->tags_);
  }
}

Bool BaseObject::Message(LONG type, void* data) {
  // An update message marks the object dirty before it reaches the node data.
  if (type == MSG_UPDATE) SetDirty();
  return GeListNode::Message(type, data);
}

// ---------------------------------------------------------------- BaseDocument

BaseDocument::BaseDocument() : BaseList2D(0) { objects_.doc = this; }

BaseDocument* BaseDocument::Alloc() { return new BaseDocument(); }

// The caller's pointer is cleared as well.
void BaseDocument::Free(BaseDocument*& doc) {
  delete doc;
  doc = nullptr;
}

namespace {
BaseDocument* g_active_document = nullptr;
}  // namespace

BaseDocument* GetActiveDocument() { return g_active_document; }
void SetActiveDocument(BaseDocument* doc) { g_active_document = doc; }

BaseDocument::~BaseDocument() {
  // Clearing the active document first keeps GetActiveDocument from returning a document being
  // destroyed.
  if (g_active_document == this) g_active_document = nullptr;
  while (objects_.first) HostNodeFactory::Destroy(objects_.first);
}

BaseList2D* BaseDocument::AllocSameType() const { return new BaseDocument(); }

// pred counts only when it sits under the same parent in this document, and op then follows it.
// Otherwise op goes first under parent, or first at the top level.
void BaseDocument::InsertObject(BaseObject* op, BaseObject* parent, BaseObject* pred, Bool) {
  if (!op) return;
  if (pred && pred->GetUp() == parent && pred->GetDocument() == this) {
    op->InsertAfter(pred);
  } else if (parent) {
    op->InsertUnder(parent);
  } else {
    op->InsertFirstInto(&objects_);
  }
}

BaseObject* BaseDocument::SearchObject(const String& name) const {
  BaseObject* found = nullptr;
  // Returns the first match in the order ForEachObject visits; later matches are skipped.
  ForEachObject([&](BaseObject* op) {
    if (!found && op->GetName() == name) found = op;
  });
  return found;
}

BaseObject* BaseDocument::GetActiveObject() const {
  // The object is found by serial, so a freed object or one now in another document gives null.
  auto* n = dynamic_cast<BaseObject*>(FromSerial(active_object_));
  return n && n->GetDocument() == this ? n : nullptr;
}
void BaseDocument::SetActiveObject(BaseObject* op, LONG mode) {
  const std::uint64_t serial = op ? op->GetSerial() : 0;
  auto at = std::find(selection_.begin(), selection_.end(), serial);
  switch (mode) {
    case SELECTION_ADD:
      if (!op) return;
      if (at == selection_.end()) selection_.push_back(serial);
      active_object_ = serial;
      break;
    case SELECTION_SUB:
      if (at != selection_.end()) selection_.erase(at);
      // Removing the active object passes activity to the most recently added remaining entry, or
      // to none.
      if (active_object_ == serial) active_object_ = selection_.empty() ? 0 : selection_.back();
      break;
    default:
      selection_.clear();
      if (op) selection_.push_back(serial);
      active_object_ = serial;
      break;
  }
}

void BaseDocument::GetActiveObjects(AtomArray& selection, LONG flags) const {
  selection.Flush();
  // Objects freed or moved to another document since they were selected
  // drop out here.
  std::vector<BaseObject*> chosen;
  // Serials that no longer resolve to an object of this document are dropped.
  for (std::uint64_t serial : selection_) {
    auto* op = dynamic_cast<BaseObject*>(FromSerial(serial));
    if (op && op->GetDocument() == this) chosen.push_back(op);
  }
  auto selected = [&](const BaseObject* op) { return std::find(chosen.begin(), chosen.end(), op) != chosen.end(); };
  auto inside_selected = [&](const BaseObject* op) {
    for (const BaseObject* up = op->GetUp(); up; up = up->GetUp())
      if (selected(up)) return true;
    return false;
  };
  std::vector<BaseObject*> listed;
  if (flags & GETACTIVEOBJECTFLAGS_SELECTIONORDER) {
    listed = chosen;
  } else {
    ForEachObject([&](BaseObject* op) {
      if (selected(op)) listed.push_back(op);
    });
  }
  // Without the children flag, an object under a selected ancestor is left out: with parent A and
  // its child B both selected, only A is returned.
  for (BaseObject* op : listed)
    if ((flags & GETACTIVEOBJECTFLAGS_CHILDREN) || !inside_selected(op)) selection.Append(op);
}
BaseTag* BaseDocument::GetActiveTag() const {
  auto* n = dynamic_cast<BaseTag*>(FromSerial(active_tag_));
  return n && n->GetDocument() == this ? n : nullptr;
}
void BaseDocument::SetActiveTag(BaseTag* tag) { active_tag_ = tag ? tag->GetSerial() : 0; }

// Nested undo blocks only count depth; a group is counted when the outermost EndUndo closes it.
Bool BaseDocument::StartUndo() {
  ++undo_depth_;
  return true;
}
Bool BaseDocument::AddUndo(LONG type, void* data) {
  auto* node = static_cast<BaseList2D*>(data);
  // The node is recorded by serial, with 0 for no node.
  undo_log_.push_back({type, node ? node->GetSerial() : 0});
  return true;
}
Bool BaseDocument::EndUndo() {
  if (undo_depth_ <= 0) return false;
  // An EndUndo without a matching StartUndo fails and changes nothing.
  if (--undo_depth_ == 0) ++undo_groups_;
  return true;
}

// Every list node is a BaseList2D.
void PriorityList::Add(GeListNode* node, LONG priority, LONG flags) {
  // Entries name nodes by serial, so later passes can skip nodes freed meanwhile.
  if (node) entries.push_back({static_cast<BaseList2D*>(node)->GetSerial(), priority, flags});
}

namespace {
bool SameEntries(const std::vector<PriorityList::Entry>& a, const std::vector<PriorityList::Entry>& b) {
  // Equal only with the same length and the same serial, priority and flags at each position.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
           return x.serial == y.serial && x.priority == y.priority && x.flags == y.flags;
         });
}
}  // namespace

const std::vector<BaseDocument::KeptNode>& BaseDocument::AnimatedNodes() {
  // Rebuilt only after a structure change; the same list is returned until then.
  if (animated_at_ == structure_) return animated_;
  animated_.clear();
  ForEachObject([&](BaseObject* op) {
    if (!op->Tracks().empty()) animated_.push_back({op, op->GetSerial()});
    for (BaseTag* tag = op->GetFirstTag(); tag; tag = tag->GetNext())
      if (!tag->Tracks().empty()) animated_.push_back({tag, tag->GetSerial()});
  });
  animated_at_ = structure_;
  return animated_;
}

void BaseDocument::ListExpressions(PriorityList& list) {
  const ULONG registry = hostregistry::Generation();
  // The cache also depends on the plug-in registry, since which plug-ins exist and their flags
  // decide who takes part.
  if (participants_at_ != structure_ || participants_registry_ != registry) {
    participants_.clear();
    // Only plug-in nodes carry node data; the host's own are never listed.
    ForEachObject([&](BaseObject* op) {
      if (op->GetNodeData()) {
        BasePlugin* p = FindPlugin(op->GetType(), PLUGINTYPE_OBJECT);
        if (p && (p->info & OBJECT_CALL_ADDEXECUTION)) participants_.push_back({op, op->GetSerial(), false});
      }
      for (BaseTag* tag = op->GetFirstTag(); tag; tag = tag->GetNext()) {
        if (!tag->GetNodeData()) continue;
        BasePlugin* tp = FindPlugin(tag->GetType(), PLUGINTYPE_TAG);
        if (tp && (tp->info & TAG_EXPRESSION)) participants_.push_back({tag, tag->GetSerial(), true});
      }
    });
    participants_at_ = structure_;
    participants_registry_ = registry;
  }
  const ULONG at = structure_;
  for (const Participant& p : participants_) {
    BaseList2D* node = p.node;
    // An answer that changed the tree may have freed a node after it: the
    // rest are named by serial, and the list is found again next time.
    if (structure_ != at) {
      // Clearing the stamp forces the list to be rebuilt on the next call.
      participants_at_ = 0;
      node = BaseList2D::FromSerial(p.serial);
      if (!node || node->GetDocument() != this || !node->GetNodeData()) continue;
    }
    if (!p.tag) {
      auto* op = static_cast<BaseObject*>(node);
      op->GetNodeData<ObjectData>()->AddToExecution(op, &list);
    } else if (auto* tag = static_cast<BaseTag*>(node); !tag->GetNodeData<TagData>()->AddToExecution(tag, &list)) {
      list.entries.push_back({tag->GetSerial(), EXECUTIONPRIORITY_EXPRESSION, 0});
    }
  }
}

Bool BaseDocument::ExecutePasses(BaseThread* bt, Bool animation, Bool expressions, Bool cache, LONG) {
  if (animation) hostpass::Animate(this);
  if (expressions) {
    PriorityList list;
    // Reserves for as many entries as the list had last time.
    list.entries.reserve(listed_.size());
    ListExpressions(list);
    // Sorted stably by priority. The outermost evaluation keeps its order:
    // when the list is as it was the last time, it runs in that order.
    const auto byPriority = [](const PriorityList::Entry& a, const PriorityList::Entry& b) {
      return a.priority < b.priority;
    };
    const std::vector<PriorityList::Entry>* order = &ordered_;
    // A nested evaluation sorts its own list and leaves the outer cached order alone.
    if (evaluating_ > 0) {
      std::stable_sort(list.entries.begin(), list.entries.end(), byPriority);
      order = &list.entries;
    } else if (!SameEntries(list.entries, listed_)) {
      listed_ = list.entries;
      ordered_ = std::move(list.entries);
      std::stable_sort(ordered_.begin(), ordered_.end(), byPriority);
    }
    const LONG flags = animation ? EXECUTIONFLAGS_ANIMATION : 0;
    // The list names nodes by serial: a node freed by an earlier expression
    // (or by a nested evaluation) is skipped.
    ++evaluating_;
    for (const auto& e : *order) {
      BaseList2D* node = FromSerial(e.serial);
      if (!node || node->GetDocument() != this || !node->GetNodeData()) continue;
      if (auto* op = HostNodeFactory::AsObject(node)) {
        op->GetNodeData<ObjectData>()->Execute(op, this, bt, e.priority, flags);
      } else if (auto* tag = HostNodeFactory::AsTag(node)) {
        BaseObject* host = tag->GetObject();
        // A tag that is no longer on an object is skipped.
        if (host) tag->GetNodeData<TagData>()->Execute(tag, this, host, bt, e.priority, flags);
      }
    }
    --evaluating_;
  }
  // Caches are built last, after animation and expressions have run.
  if (cache) hostpass::BuildCaches(this);
  return true;
}

CTrack::~CTrack() = default;
