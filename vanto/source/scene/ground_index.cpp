#include "scene/ground_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>

#include "host_scene.h"

namespace {

// Below this many boxed children a query tries each box in turn.
constexpr size_t kMinGridChildren = 16;
// A box over more cells than this is tried everywhere instead.
constexpr int64_t kMaxChildCells = 256;
constexpr int32 kMaxGridSide = 512;
// A frame that stretches one direction this much more than another is not
// trusted to place a box: rounding in the point's transform grows with it.
constexpr double kMaxCondition = 1e6;
// Coordinates beyond this are searched without a box.
constexpr double kBoxRange = 1e100;
// The box is widened by this share of the sizes that enter the box test:
// rounding moves the test's edges by some 1e-16 of them times the frame's
// condition, far less.
constexpr double kMargin = 1e-6;
constexpr size_t kMaxIndexes = 8;

std::vector<std::unique_ptr<GroundIndex>>& Indexes() {
  static std::vector<std::unique_ptr<GroundIndex>> indexes;  // the last used last
  return indexes;
}

}  // namespace

GroundIndex::MeshArrays GroundIndex::ReadArrays(const BaseObject* op) {
  MeshArrays a;
  const auto* poly = op->GetType() == Opolygon ? dynamic_cast<const PolygonObject*>(op) : nullptr;
  a.polygonal = poly != nullptr;
  if (poly) {
    a.points = poly->GetPointR();
    a.pointCount = poly->GetPointCount();
    a.polygons = poly->GetPolygonR();
    a.polygonCount = poly->GetPolygonCount();
  }
  return a;
}

const GroundIndex& GroundIndex::For(const BaseObject* group) {
  auto& all = Indexes();
  auto it = std::find_if(all.begin(), all.end(), [&](const auto& x) { return x->group_ == group; });
  if (it == all.end()) {
    if (all.size() >= kMaxIndexes) all.erase(all.begin());
    all.push_back(std::make_unique<GroundIndex>());
  } else {
    std::rotate(it, it + 1, all.end());
  }
  GroundIndex& index = *all.back();
  if (!index.Holds(group)) index.Build(group);
  return index;
}

void GroundIndex::Clear() { Indexes().clear(); }

// The group pointer may name an object freed since and another allocated in
// its place: the serial tells them apart. Only the live group is read.
bool GroundIndex::Holds(const BaseObject* group) const {
  if (group != group_ || group->GetSerial() != serial_ || group->GetChildrenDirty() != childrenDirty_) return false;
  const Matrix mg = group->GetMg();
  return SameBits(mg, groupMg_);
}

void GroundIndex::Build(const BaseObject* group) {
  group_ = group;
  serial_ = group->GetSerial();
  childrenDirty_ = group->GetChildrenDirty();
  groupMg_ = group->GetMg();
  children_.clear();
  everywhere_.clear();
  boxed_.clear();
  nx_ = nz_ = 0;
  cellStart_.clear();
  cellItems_.clear();
  for (const BaseObject* op = group->GetDown(); op; op = op->GetNext()) {
    Child c;
    c.op = op;
    if (op->GetType() != Opolygon) {
      c.live = true;
    } else {
      // A switched-off object is never searched; switching it on changes
      // the group's count.
      if (op->GetEditorMode() == MODE_OFF) continue;
      c.mg = op->GetMg();
      c.inverse = Invert(c.mg);
      c.mp = op->GetMp();
      c.rad = op->GetRad();
      c.arrays = ReadArrays(op);
      // The box test fails everywhere for a box without extent on x or z.
      if (!(c.rad.x > 0.0 && c.rad.z > 0.0)) continue;
      c.boxed = PlaceBox(c);
    }
    const int32 k = static_cast<int32>(children_.size());
    (c.boxed ? boxed_ : everywhere_).push_back(k);
    children_.push_back(c);
  }
  if (boxed_.size() >= kMinGridChildren) LayGrid();
}

// The search's test takes p into the object's frame, local = inverse * p,
// and asks |local.x - mp.x| < rad.x and |local.z - mp.z| < rad.z. Where the
// inverse gives p.y no part in local.x and local.z, that is a parallelogram
// on XZ; its corners' box, widened well beyond rounding, holds every point
// the test can accept. False where that cannot be said.
bool GroundIndex::PlaceBox(Child& c) {
  const Matrix& m = c.inverse;
  if (!(m.v2.x == 0.0 && m.v2.z == 0.0)) return false;
  const double a = m.v1.x, b = m.v3.x, cc = m.v1.z, d = m.v3.z;
  const double det = a * d - b * cc;
  const double norm = std::max(std::fabs(a) + std::fabs(b), std::fabs(cc) + std::fabs(d));
  const double inverseNorm = std::max(std::fabs(d) + std::fabs(b), std::fabs(cc) + std::fabs(a)) / std::fabs(det);
  if (!(std::isfinite(norm) && std::isfinite(inverseNorm) && norm * inverseNorm <= kMaxCondition)) return false;
  const double sizes = std::fabs(m.off.x) + std::fabs(m.off.z) + std::fabs(c.mp.x) + std::fabs(c.mp.z) + c.rad.x +
                       c.rad.z;
  if (!(sizes < kBoxRange)) return false;
  double minX = HUGE_VAL, maxX = -HUGE_VAL, minZ = HUGE_VAL, maxZ = -HUGE_VAL, reach = 0.0;
  for (int corner = 0; corner < 4; ++corner) {
    const double u = c.mp.x + ((corner & 1) ? c.rad.x : -c.rad.x) - m.off.x;
    const double w = c.mp.z + ((corner & 2) ? c.rad.z : -c.rad.z) - m.off.z;
    const double x = (d * u - b * w) / det, z = (a * w - cc * u) / det;
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minZ = std::min(minZ, z);
    maxZ = std::max(maxZ, z);
    reach = std::max(reach, std::fabs(x) + std::fabs(z));
  }
  const double margin = kMargin * (reach + inverseNorm * sizes);
  if (!(reach < kBoxRange && std::isfinite(margin))) return false;
  c.minX = minX - margin;
  c.maxX = maxX + margin;
  c.minZ = minZ - margin;
  c.maxZ = maxZ + margin;
  return true;
}

// About one cell a boxed child over the boxes' extent. Cells are numbered by
// floor((x - x0) * inverseX), which never decreases with x: a point within a
// box lies in one of the cells between those of the box's edges.
void GroundIndex::LayGrid() {
  double minX = HUGE_VAL, maxX = -HUGE_VAL, minZ = HUGE_VAL, maxZ = -HUGE_VAL;
  for (int32 k : boxed_) {
    const Child& c = children_[static_cast<size_t>(k)];
    minX = std::min(minX, c.minX);
    maxX = std::max(maxX, c.maxX);
    minZ = std::min(minZ, c.minZ);
    maxZ = std::max(maxZ, c.maxZ);
  }
  const double w = maxX - minX, h = maxZ - minZ, n = static_cast<double>(boxed_.size());
  if (!(w > 0.0 && h > 0.0 && std::isfinite(w) && std::isfinite(h))) return;
  const double side = std::sqrt(w * h / n);
  nx_ = static_cast<int32>(std::clamp(std::ceil(w / side), 1.0, static_cast<double>(kMaxGridSide)));
  nz_ = static_cast<int32>(std::clamp(std::ceil(h / side), 1.0, static_cast<double>(kMaxGridSide)));
  x0_ = minX;
  z0_ = minZ;
  inverseX_ = nx_ / w;
  inverseZ_ = nz_ / h;
  auto cellX = [&](double x) { return std::clamp(static_cast<int32>(std::floor((x - x0_) * inverseX_)), 0, nx_ - 1); };
  auto cellZ = [&](double z) { return std::clamp(static_cast<int32>(std::floor((z - z0_) * inverseZ_)), 0, nz_ - 1); };

  // Two passes: count the children of each cell, then fill them in order.
  const size_t cells = static_cast<size_t>(nx_) * static_cast<size_t>(nz_);
  std::vector<int32> counts(cells + 1, 0);
  std::vector<int32> wide;
  std::vector<int32> kept;
  for (int32 k : boxed_) {
    const Child& c = children_[static_cast<size_t>(k)];
    const int32 ix0 = cellX(c.minX), ix1 = cellX(c.maxX), iz0 = cellZ(c.minZ), iz1 = cellZ(c.maxZ);
    if (static_cast<int64_t>(ix1 - ix0 + 1) * (iz1 - iz0 + 1) > kMaxChildCells) {
      wide.push_back(k);
      continue;
    }
    kept.push_back(k);
    for (int32 iz = iz0; iz <= iz1; ++iz)
      for (int32 ix = ix0; ix <= ix1; ++ix) ++counts[static_cast<size_t>(iz) * nx_ + ix];
  }
  cellStart_.assign(cells + 1, 0);
  for (size_t i = 0; i < cells; ++i) cellStart_[i + 1] = cellStart_[i] + counts[i];
  cellItems_.assign(static_cast<size_t>(cellStart_[cells]), 0);
  std::vector<int32> fill(cellStart_.begin(), cellStart_.end() - 1);
  for (int32 k : kept) {
    const Child& c = children_[static_cast<size_t>(k)];
    const int32 ix0 = cellX(c.minX), ix1 = cellX(c.maxX), iz0 = cellZ(c.minZ), iz1 = cellZ(c.maxZ);
    for (int32 iz = iz0; iz <= iz1; ++iz)
      for (int32 ix = ix0; ix <= ix1; ++ix)
        cellItems_[static_cast<size_t>(fill[static_cast<size_t>(iz) * nx_ + ix]++)] = k;
  }
  // A box too wide for the cells is tried everywhere (with its box check).
  if (!wide.empty()) {
    std::vector<int32> merged;
    std::merge(everywhere_.begin(), everywhere_.end(), wide.begin(), wide.end(), std::back_inserter(merged));
    everywhere_.swap(merged);
  }
}

// Below the boxes' extent no boxed child can hold the point; beyond it the
// last cell is given, whose boxes turn the point down.
bool GroundIndex::Cell(double x, double z, int32& ix, int32& iz) const {
  if (!(x >= x0_ && z >= z0_)) return false;
  const double fx = std::floor((x - x0_) * inverseX_), fz = std::floor((z - z0_) * inverseZ_);
  ix = static_cast<int32>(std::min(fx, static_cast<double>(nx_ - 1)));
  iz = static_cast<int32>(std::min(fz, static_cast<double>(nz_ - 1)));
  return true;
}
