/*
 * Builds world-space copies of a surface's polygon children once, so that any number of points can
 * be tested against their polygons for the highest height beneath. LiftOntoGround uses one such
 * copy to raise every point of a target in a single undo step. The tag's message handler reacts to
 * the lift button and to the link messages. It either drops its cached grid or answers a grid
 * query. A query is answered from a copy of the converted primitive's points, which is rebuilt
 * when the primitive's size or cell counts change.
 */
#include "tags/tag_ground.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "carsim/polygon_geometry.h"
#include "host_geometry.h"
#include "host_services.h"
#include "scene_build/object_builders.h"
#include "carsim/link_message.h"

// The tag type the engine looks for must equal the registered plugin id, or no object would be
// found as ground; this is checked at compile time.
static_assert(kGroundTagType == ID_VANTOGROUND);

namespace {

// The polygon-object children of a surface object with their points in
// world space, made once for any number of height queries.
class SurfacePieces {
 public:
  // A child is kept only if it is a polygon object with more than two points and at least one
  // polygon. Each kept child owns a GeAlloc buffer that the destructor frees; copying is deleted
  // so each buffer is freed once.
  explicit SurfacePieces(const BaseObject* surface) {
    if (!surface) return;
    for (const BaseObject* child = surface->GetDown(); child; child = child->GetNext()) {
      if (child->GetType() != Opolygon) continue;
      const auto* poly = dynamic_cast<const PolygonObject*>(child);
      if (!poly || poly->GetPointCount() <= 2 || poly->GetPolygonCount() < 1 || !poly->GetPolygonR()) continue;
      const LONG count = poly->GetPointCount();
      auto* world = static_cast<Vector*>(GeAlloc(sizeof(Vector) * static_cast<size_t>(count)));
      if (!world) continue;  // this child is left out
      GetWorldPoints(child, world, count);
      pieces_.push_back(Piece{world, count, poly->GetPolygonR(), poly->GetPolygonCount()});
    }
  }
  ~SurfacePieces() {
    for (Piece& p : pieces_) GeFree(p.world);
  }
  SurfacePieces(const SurfacePieces&) = delete;
  SurfacePieces& operator=(const SurfacePieces&) = delete;

  // Starts from the point's own y, so the result never lies below the point. Each polygon whose
  // four indices are in range and which contains the point on x-z gives one height; the highest
  // wins.
  Real HeightUnder(const Vector& point) const {
    Real h = point.y;
    for (const Piece& piece : pieces_) {
      for (LONG k = 0; k < piece.polygonCount; ++k) {
        const CPolygon& q = piece.polygons[k];
        if (!Inside(q.a, piece.count) || !Inside(q.b, piece.count) || !Inside(q.c, piece.count) ||
            !Inside(q.d, piece.count))
          continue;
        if (!PointInPolygonXZ(piece.world, q, point)) continue;
        const Vector& a = piece.world[q.a];
        // The normal comes from the edges a→b and a→d, so a triangle whose c and d are equal still
        // gives its plane.
        const Vector n = Cross(piece.world[q.b] - a, piece.world[q.d] - a);
        // An upright polygon has no height to give.
        if (n.y == 0.0) continue;
        // The plane solved for y. With a=(0,0,0), b-a=(1,1,0) and d-a=(0,0,1), n=(1,-1,0), and
        // x=0.5 gives y=0.5 on the plane y=x.
        const Real y = a.y - (n.x * (point.x - a.x) + n.z * (point.z - a.z)) / n.y;
        if (std::isfinite(y) && y > h) h = y;
      }
    }
    return h;
  }

 private:
  struct Piece {
    Vector* world;
    LONG count;
    const CPolygon* polygons;
    LONG polygonCount;
  };
  static bool Inside(LONG i, LONG count) { return i >= 0 && i < count; }
  std::vector<Piece> pieces_;
};

}  // namespace

// ---------------------------------------------------------------- surface helpers

Real GroundHeightUnder(const BaseObject* surface, const Vector& point) {
  // The pieces are rebuilt for every call; callers with many points build one SurfacePieces, as
  // LiftOntoGround does.
  return SurfacePieces(surface).HeightUnder(point);
}

void LiftOntoGround(BaseDocument* doc, BaseObject* target, const BaseObject* surface) {
  if (!target) return;
  const LONG count = target->GetTagDataCount(Tpoint);
  auto* points = static_cast<Vector*>(target->GetTagDataW(Tpoint));
  if (!points || count <= 0) return;
  const Matrix m = target->GetMg();
  // A flattened object cannot take its points back from world space.
  if (m.Determinant() == 0.0) return;
  const Matrix inverse = Invert(m);
  // The undo is recorded before any point changes, so the whole lift is taken back in one step.
  if (doc) {
    doc->StartUndo();
    doc->AddUndo(UNDOTYPE_CHANGE, target);
    doc->EndUndo();
  }
  const SurfacePieces pieces(surface);
  for (LONG i = 0; i < count; ++i) {
    const Vector w = m * points[i];
    // Each point goes to world space, takes the surface height, and comes back through the
    // inverse; since HeightUnder never lowers y, points only rise.
    points[i] = inverse * Vector(w.x, pieces.HeightUnder(w), w.z);
  }
  target->Message(MSG_UPDATE);
}

// ---------------------------------------------------------------- the tag

NodeData* VantoGround::Alloc() { return new VantoGround; }

// New tags start with grip 0.98 and contact mode 1.
Bool VantoGround::Init(GeListNode* node) {
  auto* tag = static_cast<BaseTag*>(node);
  if (!tag) return false;
  BaseContainer* bc = tag->GetDataInstance();
  bc->SetReal(GROUNDTAG_GRIP, 0.98);
  bc->SetLong(GROUNDTAG_CONTACT_MODE, 1);
  return true;
}

void VantoGround::Free(GeListNode*) { FreeGrid(); }

// Resetting to an empty grid makes the next query's cache test fail, so the grid is rebuilt.
void VantoGround::FreeGrid() {
  if (grid_.points) GeFree(grid_.points);
  grid_ = GroundGrid();
}

Bool VantoGround::Message(GeListNode* node, LONG type, void* data) {
  if (!node) return false;
  auto* tag = static_cast<BaseTag*>(node);
  BaseDocument* doc = tag->GetDocument();
  BaseObject* host = tag->GetObject();
  switch (type) {
    case MSG_DESCRIPTION_COMMAND: {
      if (!doc || !host) return false;
      if (!data) return true;
      // Only the lift button acts; with no surface linked it does nothing.
      if (static_cast<const DescID*>(data)->operator[](0).id == GROUNDTAG_LIFT) {
        if (BaseObject* surface = tag->GetDataInstance()->GetObjectLink(GROUNDTAG_LIFT_SURFACE, doc))
          LiftOntoGround(doc, host, surface);
      }
      return true;
    }
    case MSG_SIMLINK: {
      if (!host || !data) return false;
      auto* msg = static_cast<SimLinkMessage*>(data);
      switch (msg->command) {
        case SIMLINK_FREE_CACHE: FreeGrid(); return true;
        case SIMLINK_GROUND_QUERY: return AnswerGridQuery(tag, host, static_cast<double*>(msg->payload));
        default: return true;
      }
    }
    default: return true;
  }
}

// A host that is neither landscape nor relief drops any old grid and reports handled without
// writing the buffer.
Bool VantoGround::AnswerGridQuery(BaseTag* tag, BaseObject* host, double* buffer) {
  const LONG type = host->GetType();
  if (type != Olandscape && type != Orelief) {
    FreeGrid();
    return true;
  }
  if (!buffer) return false;
  const LONG base = type == Orelief ? PRIM_RELIEF_SIZE : PRIM_LANDSCAPE_SIZE;
  const BaseContainer* hc = host->GetDataInstance();
  const Vector size = hc->GetVector(base);
  const LONG nx = hc->GetLong(base + 1), nz = hc->GetLong(base + 2);
  // No cells, or a flat size: there is no grid to divide.
  if (nx < 1 || nz < 1 || !(size.x != 0.0 && size.z != 0.0) || !std::isfinite(size.x) || !std::isfinite(size.z))
    return false;
  const double fc = (size.x * 0.5 + buffer[0]) / (size.x / nx);
  const double fr = (size.z * 0.5 + buffer[2]) / (size.z / nz);
  // A point off the grid has no cell to answer with; one on the far edge
  // belongs to the last cell.
  if (!(fc >= 0.0 && fc <= nx && fr >= 0.0 && fr <= nz)) return false;
  const LONG c = std::min<LONG>(static_cast<LONG>(fc), nx - 1);
  const LONG r = std::min<LONG>(static_cast<LONG>(fr), nz - 1);

  // The cached copy is reused while the size and both counts match.
  const bool cached = grid_.points && grid_.size == size && grid_.nx == nx && grid_.nz == nz;
  if (!cached && !RebuildGrid(tag->GetDocument(), host, size, nx, nz)) return false;

  // Point i is at row r, column c; i+nx+1 is the same column one row on, and i+nx+2 the next
  // column there. For r=nz-1 and c=nx-1 the last index is (nx+1)(nz+1)-1, the grid's final point.
  const std::int64_t i = static_cast<std::int64_t>(r) * (nx + 1) + c;
  const Vector* p = grid_.points;
  const Vector corners[3] = {p[i], p[i + nx + 1], p[i + nx + 2]};
  for (int k = 0; k < 3; ++k) {
    buffer[3 * k] = corners[k].x;
    buffer[3 * k + 1] = corners[k].y;
    buffer[3 * k + 2] = corners[k].z;
  }
  return true;
}

// The old grid is freed first, so any failure leaves the grid empty. Only the first converted
// object is used; the others are freed at once.
Bool VantoGround::RebuildGrid(BaseDocument* doc, BaseObject* host, const Vector& size, LONG nx, LONG nz) {
  FreeGrid();
  ModelingCommandData cd;
  cd.doc = doc;
  cd.op = host;
  if (!SendModelingCommand(MCOMMAND_CURRENTSTATETOOBJECT, cd)) return false;
  BaseObject* result = cd.result->GetCount() > 0 ? dynamic_cast<BaseObject*>(cd.result->GetIndex(0)) : nullptr;
  for (LONG k = 1; k < cd.result->GetCount(); ++k) {
    BaseObject* extra = dynamic_cast<BaseObject*>(cd.result->GetIndex(k));
    BaseObject::Free(extra);
  }
  if (!result) return false;
  // The surface must hold the whole grid; a converted object with fewer
  // points than the counts ask for gives no grid rather than a short read.
  const std::int64_t need = static_cast<std::int64_t>(nx + 1) * (nz + 1);
  const auto* source = static_cast<const Vector*>(result->GetTagDataR(Tpoint));
  if (!source || result->GetTagDataCount(Tpoint) < need) {
    BaseObject::Free(result);
    return false;
  }
  // Size and counts are set only when the copy is allocated, so a failed allocation leaves no grid
  // that would match the cache test.
  grid_.points = static_cast<Vector*>(GeAlloc(sizeof(Vector) * static_cast<size_t>(need)));
  if (grid_.points) {
    for (std::int64_t k = 0; k < need; ++k) grid_.points[k] = source[k];
    grid_.size = size;
    grid_.nx = nx;
    grid_.nz = nz;
  }
  BaseObject::Free(result);
  return grid_.points != nullptr;
}

Bool VantoGround::GetDEnabling(GeListNode* node, const DescID& id, const GeData&, LONG, const BaseContainer*) {
  auto* tag = static_cast<BaseTag*>(node);
  BaseObject* host = tag ? tag->GetObject() : nullptr;
  if (!host) return false;
  // Parameters whose ids lie below the contact mode are always enabled. From the contact mode on,
  // they are enabled only when the host is a polygon object; on any other host the mode is reset
  // to 1 and they are shown disabled.
  if (id[0].id < GROUNDTAG_CONTACT_MODE) return true;
  if (host->GetType() == Opolygon) return true;
  // Only polygon objects can carry a tyre profile or be lifted.
  tag->GetDataInstance()->SetLong(GROUNDTAG_CONTACT_MODE, 1);
  return false;
}

// Handled: the host adds nothing for it. A ground of many pieces, each with
// its tag, then costs the evaluation no more than one mesh does.
Bool VantoGround::AddToExecution(BaseTag*, PriorityList*) { return true; }

Bool RegisterVantoGround() {
  return RegisterNodePlugin(PLUGINTYPE_TAG, ID_VANTOGROUND, nullptr, 10004, TAG_VISIBLE | TAG_EXPRESSION, VantoGround::Alloc,
                            "TvantoGroundexp", "vantoGround.tif");
}
