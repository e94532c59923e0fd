// What the ground search keeps of a ground group across queries: for each
// of its polygon objects the world matrix, its inverse, the bounding box and
// the mesh arrays, and a box on world XZ outside which the search's box test
// cannot accept the point; with many objects, a uniform grid over those
// boxes. A query then tries only the objects whose box holds the point, in
// the group's order, and asks the host for nothing of the others.
//
// The index narrows the search, never changes its answer: an object left out
// is one that the search's own box test (the point taken into the object's
// frame, compared with its bounding box on x and z) would turn down. Objects
// that are not polygon objects (landscapes answering through their tag) are
// asked of the host at every query, as are those whose frame lets the
// point's height into that test (a tilted object) or whose box cannot be
// placed safely: they are candidates everywhere.
//
// An index holds while the group is the same object, its global matrix is
// the same to the bit and its children changed in no way the host counts
// (BaseObject::GetChildrenDirty: a child inserted, taken out, moved, made
// dirty by new points or polygons, switched on or off).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/vmath.h"
#include "host_geometry.h"

class GroundIndex {
 public:
  // A polygon object's arrays as the host gives them.
  struct MeshArrays {
    bool polygonal = false;  // a polygon object; the rest is read only then
    const Vector* points = nullptr;
    LONG pointCount = 0;
    const CPolygon* polygons = nullptr;
    LONG polygonCount = 0;
  };
  static MeshArrays ReadArrays(const BaseObject* op);

  struct Child {
    const BaseObject* op = nullptr;
    // Asked of the host at every query; the fields below are then unused.
    bool live = false;
    Matrix mg, inverse;
    Vector mp, rad;
    MeshArrays arrays;
    // World XZ box beyond which the box test fails (boxed children only).
    bool boxed = false;
    double minX = 0.0, maxX = 0.0, minZ = 0.0, maxZ = 0.0;
  };

  // The kept index of `group`, built again where the group or its children
  // changed. Valid until the next call.
  static const GroundIndex& For(const BaseObject* group);
  // Drops every kept index.
  static void Clear();

  // Calls visit(child) for the children that may hold p on XZ, in the
  // group's order, until visit returns false.
  template <class Visit>
  void ForEachCandidate(const Vector& p, Visit visit) const;

  // Counts for the tests: children kept (switched-off ones are left out),
  // those asked at every query, and whether a grid was laid.
  size_t ChildCount() const { return children_.size(); }
  const std::vector<Child>& Children() const { return children_; }
  size_t EverywhereCount() const { return everywhere_.size(); }
  bool HasGrid() const { return nx_ > 0; }

 private:
  void Build(const BaseObject* group);
  bool Holds(const BaseObject* group) const;
  static bool PlaceBox(Child& c);
  void LayGrid();
  bool Cell(double x, double z, int32& ix, int32& iz) const;

  const BaseObject* group_ = nullptr;
  std::uint64_t serial_ = 0;
  ULONG childrenDirty_ = 0;
  Matrix groupMg_;

  std::vector<Child> children_;
  std::vector<int32> everywhere_;  // live or unplaced children, ascending
  std::vector<int32> boxed_;       // the others, ascending
  // The grid over the boxed children (nx_ == 0: none, try every boxed one).
  double x0_ = 0.0, z0_ = 0.0, inverseX_ = 0.0, inverseZ_ = 0.0;
  int32 nx_ = 0, nz_ = 0;
  std::vector<int32> cellStart_, cellItems_;  // per cell, ascending
};

template <class Visit>
void GroundIndex::ForEachCandidate(const Vector& p, Visit visit) const {
  auto inside = [&](const Child& c) { return p.x >= c.minX && p.x <= c.maxX && p.z >= c.minZ && p.z <= c.maxZ; };
  const int32* a = nullptr;
  const int32* aEnd = nullptr;
  if (nx_ == 0) {
    a = boxed_.data();
    aEnd = a + boxed_.size();
  } else {
    int32 ix = 0, iz = 0;
    if (Cell(p.x, p.z, ix, iz)) {
      const size_t cell = static_cast<size_t>(iz) * static_cast<size_t>(nx_) + static_cast<size_t>(ix);
      a = cellItems_.data() + cellStart_[cell];
      aEnd = cellItems_.data() + cellStart_[cell + 1];
    }
  }
  const int32* b = everywhere_.data();
  const int32* bEnd = b + everywhere_.size();
  while (a != aEnd || b != bEnd) {
    const Child& c = children_[static_cast<size_t>(b == bEnd || (a != aEnd && *a < *b) ? *a++ : *b++)];
    if ((!c.boxed || inside(c)) && !visit(c)) return;
  }
}
