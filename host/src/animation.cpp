/*
 * Keyframe animation for scene nodes: a CTrack keeps one CCurve of CKeys sorted by time. FillKey
 * samples a node's current parameter into a key, and Animate writes the value interpolated at a
 * time back through SetParameter. Point-level tracks instead move whole point arrays through the
 * swappable read and write hooks of PointAccess. BaseList2D keeps its tracks sorted by description
 * ID, and AnimateNode plays a node's tracks and then those of its tags. Keys are found by binary
 * search, with a shortcut for times at or after the last key.
 */
#include <algorithm>

#include "host_animation.h"
#include "host_geometry.h"
#include "node_factory.h"

// ---------------------------------------------------------------- point-level data

namespace hostanim {
namespace {
// The host's point objects: keys hold their points; playing a key of another
// point count resizes the object to it.
PointAccess DefaultAccess() {
  PointAccess a;
  // Fails for nodes that are not a PointObject; an object with no point array reads as empty.
  a.read = [](BaseList2D* node, std::vector<Vector>& out) -> Bool {
    auto* po = dynamic_cast<PointObject*>(node);
    if (!po) return false;
    const Vector* p = po->GetPointR();
    out.assign(p, p + (p ? po->GetPointCount() : 0));
    return true;
  };
  a.write = [](BaseList2D* node, const std::vector<Vector>& in) -> Bool {
    auto* po = dynamic_cast<PointObject*>(node);
    if (!po) return false;
    // Resizes only when the key holds a different point count; a failed resize returns false
    // before any point is written.
    if (po->GetPointCount() != static_cast<LONG>(in.size()) && !po->ResizePoints(static_cast<LONG>(in.size())))
      return false;
    if (Vector* p = po->GetPointW()) std::copy(in.begin(), in.end(), p);
    po->Message(MSG_UPDATE);
    return true;
  };
  return a;
}
PointAccess& Access() {
  // A function-local static, so the hooks exist on first use whatever order globals start in.
  static PointAccess access = DefaultAccess();
  return access;
}
}  // namespace
// An access with neither hook set restores the defaults rather than leaving point tracks with
// nothing to call.
void SetPointAccess(const PointAccess& access) { Access() = access.read || access.write ? access : DefaultAccess(); }
const PointAccess& GetPointAccess() { return Access(); }
}  // namespace hostanim

// Point tracks are recognised by the first level of their ID alone.
static bool IsPointTrack(const DescID& id) { return id.GetDepth() >= 1 && id[0].id == ID_POINTLEVEL_TRACK; }

// ---------------------------------------------------------------- CKey

static bool IsNumeric(LONG type) { return type == DA_REAL || type == DA_LONG || type == DA_LLONG; }

// value_ always takes v; data_ follows it only while it holds nil or a number, rounding for
// integer kinds. For example, 2.5 stored in a DA_LONG key becomes 3, since lround rounds halves
// away from zero. Keys holding vectors, texts or custom data keep their data.
void CKey::SetValue(Real v) {
  value_ = v;
  switch (data_.GetType()) {
    case DA_NIL:
    case DA_REAL: data_ = GeData(v); break;
    case DA_LONG: data_ = GeData(static_cast<int>(std::lround(v))); break;
    case DA_LLONG: data_ = GeData(static_cast<LLONG>(std::llround(v))); break;
    default: break;
  }
}

// Numbers also refresh value_, so GetValue and interpolation see them; other kinds leave value_ as
// it was.
void CKey::SetGeData(const GeData& d) {
  data_ = d;
  if (IsNumeric(d.GetType())) value_ = d.GetReal();
}

Bool CKey::GetParameter(const DescID& id, GeData& out) const {
  // Only the point-level data ID is answered, and only when the key really holds point-level data.
  if (id.GetDepth() < 1 || id[0].id != ID_CKEY_POINTLEVEL_DATA) return false;
  if (!data_.GetCustomDataType(CUSTOMDATATYPE_POINTLEVEL)) return false;
  out = data_;
  return true;
}

// ---------------------------------------------------------------- CCurve

LONG CCurve::FindKeyBefore(const BaseTime& t) const {
  // A bake writes and plays its keys at the end of the curve: that key
  // answers without a search, so a long bake costs the same per frame.
  if (!keys_.empty() && !(t < keys_.back().GetTime())) return GetKeyCount() - 1;
  // Keys are sorted: the first key after t, minus one.
  auto it = std::upper_bound(keys_.begin(), keys_.end(), t,
                             [](const BaseTime& time, const CKey& k) { return time < k.GetTime(); });
  // Example with keys at 0, 10 and 20 and t = 15: the first key after 15 is index 2, so 1 is
  // returned. With t = -5 the result is 0 - 1 = -1, meaning before every key.
  return static_cast<LONG>(it - keys_.begin()) - 1;
}

CKey* CCurve::FindKey(const BaseTime& time, LONG* idx) {
  LONG i = FindKeyBefore(time);
  // Only an exact time match counts; the nearest earlier key is not returned.
  if (i >= 0 && keys_[static_cast<size_t>(i)].GetTime() == time) {
    if (idx) *idx = i;
    return &keys_[static_cast<size_t>(i)];
  }
  return nullptr;
}

CKey* CCurve::AddKey(const BaseTime& time, LONG* idx) {
  // Keys that come in time order (a bake's) are appended.
  if (keys_.empty() || keys_.back().GetTime() < time) {
    keys_.emplace_back().SetTime(time);
    if (idx) *idx = GetKeyCount() - 1;
    return &keys_.back();
  }
  // A key already at this time is returned as it is, so no two keys ever share a time.
  if (CKey* k = FindKey(time, idx)) return k;
  // Inserting after the last earlier key keeps the order: with keys at 0 and 20, a key at time 10
  // goes to index 1.
  LONG at = FindKeyBefore(time) + 1;
  CKey key;
  key.SetTime(time);
  auto it = keys_.insert(keys_.begin() + at, key);
  if (idx) *idx = at;
  return &*it;
}

Bool CCurve::DelKey(LONG idx) {
  if (idx < 0 || idx >= GetKeyCount()) return false;
  keys_.erase(keys_.begin() + idx);
  return true;
}

Bool CCurve::DelKeys(const Bool* drop, LONG count) {
  // drop covers only the first count keys, and keys past it are always kept; a null drop is
  // allowed only with count 0.
  if (count < 0 || count > GetKeyCount() || (!drop && count > 0)) return false;
  size_t kept = 0;
  for (size_t i = 0; i < keys_.size(); ++i) {
    if (i < static_cast<size_t>(count) && drop[i]) continue;
    // Compacts in one pass and keeps the order. For example, four keys with drop {false, true} and
    // count 2 leave keys 0, 2 and 3.
    if (kept != i) keys_[kept] = std::move(keys_[i]);
    ++kept;
  }
  keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(kept), keys_.end());
  return true;
}

static Real Fraction(const CKey& a, const CKey& b, const BaseTime& t) {
  Real ta = a.GetTime().Get(), tb = b.GetTime().Get();
  // Two keys at the same time, or out of order, give 0 and hold the earlier key instead of
  // dividing by zero. Clamping pins times outside the pair to its ends. Keys at 10 and 20 with t =
  // 15 give 0.5.
  if (!(tb > ta)) return 0.0;
  return std::clamp((t.Get() - ta) / (tb - ta), 0.0, 1.0);
}

Real CCurve::GetValue(const BaseTime& t) const {
  if (keys_.empty()) return 0.0;
  LONG i = FindKeyBefore(t);
  // Before the first key, and from the last key on, the end values hold.
  if (i < 0) return keys_.front().GetValue();
  if (i >= GetKeyCount() - 1) return keys_.back().GetValue();
  const CKey& a = keys_[static_cast<size_t>(i)];
  const CKey& b = keys_[static_cast<size_t>(i) + 1];
  return a.GetValue() + (b.GetValue() - a.GetValue()) * Fraction(a, b, t);
}

// ---------------------------------------------------------------- CTrack

CTrack* CTrack::Alloc(BaseList2D* node, const DescID& id) {
  // Needs a node and at least one ID level; otherwise no track is made.
  if (!node || id.GetDepth() < 1) return nullptr;
  return new CTrack(node, id);
}

void CTrack::Free(CTrack*& track) {
  if (!track) return;
  // Unlinks the track from its owner's list before deleting it, so no node keeps a dangling
  // pointer; the caller's pointer is then nulled.
  track->Remove();
  delete track;
  track = nullptr;
}

void CTrack::Remove() {
  if (!owner_) return;
  auto& list = owner_->Tracks();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (BaseDocument* doc = owner_->GetDocument()) doc->StructureChanged();
}

// Only CCURVE_CURVE is answered; every other curve type gives null.
CCurve* CTrack::GetCurve(LONG type, Bool) { return type == CCURVE_CURVE ? &curve_ : nullptr; }

Bool CTrack::FillKey(BaseDocument*, BaseList2D* node, CKey* key) {
  if (!node || !key) return false;
  if (IsPointTrack(id_)) {
    const auto& access = hostanim::GetPointAccess();
    std::vector<Vector> points;
    if (!access.read || !access.read(node, points)) return false;
    key->SetGeData(GeData(PointLevelData(std::move(points))));
    return true;
  }
  GeData value;
  // A parameter that the node lacks, or that reads as nil, gives no key.
  if (!node->GetParameter(id_, value, 0) || value.IsNil()) return false;
  key->SetGeData(value);
  return true;
}

Bool CTrack::Animate(BaseList2D* node, const BaseTime& t) {
  if (!node || curve_.Keys().empty()) return false;
  const auto& keys = curve_.Keys();
  LONG i = curve_.FindKeyBefore(t);
  // Before the first key i is -1: the first key is then held with no blend.
  const CKey& a = keys[static_cast<size_t>(std::max<LONG>(i, 0))];
  const bool between = i >= 0 && i < curve_.GetKeyCount() - 1;
  const CKey* b = between ? &keys[static_cast<size_t>(i) + 1] : nullptr;
  const Real f = b ? Fraction(a, *b, t) : 0.0;
  const GeData& da = a.GetGeData();

  if (IsPointTrack(id_)) {
    const auto& access = hostanim::GetPointAccess();
    auto* pa = static_cast<const PointLevelData*>(da.GetCustomDataType(CUSTOMDATATYPE_POINTLEVEL));
    if (!access.write || !pa) return false;
    std::vector<Vector> points = pa->Points();
    auto* pb = b ? static_cast<const PointLevelData*>(b->GetGeData().GetCustomDataType(CUSTOMDATATYPE_POINTLEVEL))
                 : nullptr;
    // Blending needs equal point counts. Otherwise the earlier key's points are written as they
    // are, and the default write hook resizes the object to them.
    if (pb && pb->GetPointCount() == pa->GetPointCount())
      for (size_t k = 0; k < points.size(); ++k) points[k] += (pb->Points()[k] - points[k]) * f;
    return access.write(node, points);
  }

  GeData value;
  switch (da.GetType()) {
    // Nil keys are played as reals through value_, like real keys.
    case DA_NIL:
    case DA_REAL:
      value = GeData(b ? a.GetValue() + (b->GetValue() - a.GetValue()) * f : a.GetValue());
      break;
    case DA_VECTOR: {
      Vector va = da.GetVector();
      // A vector blends only toward a vector key; otherwise it holds.
      value = GeData(b && b->GetGeData().GetType() == DA_VECTOR ? va + (b->GetGeData().GetVector() - va) * f : va);
      break;
    }
    default:
      value = da;  // switches, texts and links hold until the next key
      break;
  }
  return node->SetParameter(id_, value, 0);
}

// ---------------------------------------------------------------- BaseList2D

CTrack* BaseList2D::FindCTrack(const DescID& id) const {
  // A linear search; it returns the first track with this ID.
  for (CTrack* t : tracks_)
    if (t->GetDescriptionID() == id) return t;
  return nullptr;
}

Bool BaseList2D::InsertTrackSorted(CTrack* track) {
  if (!track) return false;
  // A track already in this list needs nothing done.
  if (track->owner_ == this && std::find(tracks_.begin(), tracks_.end(), track) != tracks_.end()) return true;
  // One track per ID: a different track with the same ID is refused.
  if (FindCTrack(track->GetDescriptionID())) return false;
  // Detaches the track from any previous owner before this node takes it over.
  track->Remove();
  track->owner_ = this;
  // Sorted by description ID, so a node's tracks always play in ID order.
  auto at = std::upper_bound(tracks_.begin(), tracks_.end(), track, [](const CTrack* a, const CTrack* b) {
    return a->GetDescriptionID() < b->GetDescriptionID();
  });
  tracks_.insert(at, track);
  if (BaseDocument* doc = GetDocument()) doc->StructureChanged();
  return true;
}

namespace hostanim {
void AnimateTracks(BaseList2D* node, const BaseTime& t) {
  // A copy: a parameter set may not add or remove tracks, but be safe if it does.
  std::vector<CTrack*> tracks = node->Tracks();
  for (CTrack* tr : tracks) tr->Animate(node, t);
}

// Every frame visits every tag of the scene: most have no tracks, and
// those cost no call.
void AnimateNode(BaseList2D* node, const BaseTime& t) {
  if (!node) return;
  if (!node->Tracks().empty()) AnimateTracks(node, t);
  // Only objects carry tags; other nodes play their own tracks only.
  if (auto* op = HostNodeFactory::AsObject(node))
    for (BaseTag* tag = op->GetFirstTag(); tag; tag = tag->GetNext())
      if (!tag->Tracks().empty()) AnimateTracks(tag, t);
}
}  // namespace hostanim
