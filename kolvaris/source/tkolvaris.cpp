/*
 * Builds and keeps a cached collision shape for the object a Kolvaris tag sits on: its world
 * matrix, centre, middle rectangle and bounding radius, plus points chosen by type (a closed
 * spline's outline in world space, a cube's eight transformed corners, or a cylinder's size packed
 * into one vector). The tag builds the shape on MSG_MENUPREPARE, at the start of the timeline and
 * at its first evaluation. It refreshes the shape in place when the object's matrix changes and
 * holds cylinders and splines upright. During animation it writes the impact outputs, hands the
 * shape out on an SIMLINK_GET_RECORD request and draws direction ticks along a spline's outline.
 * The points buffer belongs to the shape; FreeCollisionShapeCache releases it, and
 * BuildCollisionShape calls that before it rebuilds.
 */
#include "tkolvaris.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host_draw.h"
#include "host_geometry.h"
#include "host_services.h"
#include "carsim/link_message.h"

// ---------------------------------------------------------------- shape

namespace {

// World Y, the axis that StandUpright stands objects on.
const Vector kUp(0.0, 1.0, 0.0);

Vector* AllocPoints(LONG count) {
  // A count of zero or less gives null, so an empty spline line counts as a failed build.
  if (count <= 0) return nullptr;
  return static_cast<Vector*>(GeAlloc(sizeof(Vector) * static_cast<std::size_t>(count)));
}

// Only the owner and type are cleared; points and pointCount stay until the next free. Callers
// check sourceObject, so a cleared shape reads as none.
void Invalidate(CollisionShape& shape) {
  shape.sourceObject = nullptr;
  shape.objectType = 0;
}

// Radius of the sphere round the world centre that holds the transformed
// box: the farthest corner, so a scaled object is held too.
Real WorldBoxRadius(const Matrix& m, const Vector& r) {
  Real best = 0.0;
  // Only corners with +x are measured, because each other corner is the negative of one of these
  // and keeps its length under a linear direction transform.
  for (int sy = -1; sy <= 1; sy += 2)
    for (int sz = -1; sz <= 1; sz += 2) {
      const Real d = m.TransformDirection(Vector(r.x, sy * r.y, sz * r.z)).GetLength();
      if (d > best) best = d;
    }
  return best;
}

// Matrix, centre, rectangle and radius from the object as it stands now.
void MeasureBox(CollisionShape& shape, BaseObject* op) {
  const Matrix m = op->GetMg();
  const Vector mp = op->GetMp();
  const Vector r = op->GetRad();
  shape.matrix = m;
  // The size is doubled because BoxCorners halves it. The four corners lie at y = 0, are offset by
  // the object's centre and are then moved into world space.
  BoxCorners(Matrix(), r * 2.0, shape.middleRect, BOXCORNERS_MIDDLE);
  for (Vector& c : shape.middleRect) c = m * (c + mp);
  shape.centre = m * mp;
  shape.radius = WorldBoxRadius(m, r);
}

Vector CylinderSize(const BaseContainer& bc) {
  const Real radius = bc.GetReal(PRIM_CYLINDER_RADIUS);
  // The radius goes on x and z and the height on y. The vector is stored as a cylinder shape's
  // single point.
  return Vector(radius, bc.GetReal(PRIM_CYLINDER_HEIGHT), radius);
}

// The spline's line, closed, or null. The caller frees it.
LineObject* ClosedLine(BaseDocument* doc, BaseObject* op) {
  // An open spline gives null, which leaves the shape invalid.
  if (!op->GetDataInstance()->GetBool(SPLINEOBJECT_CLOSED)) return nullptr;
  return static_cast<SplineObject*>(op)->GetLineObject(doc, 1.0, nullptr);
}

}  // namespace

void InitCollisionShape(CollisionShape& shape) {
  shape.sourceObject = nullptr;
  shape.objectType = 0;
  shape.radius = 0.0;
  shape.centre = Vector();
  for (Vector& c : shape.middleRect) c = Vector();
  shape.matrix = Matrix();
  shape.points = nullptr;
  shape.pointCount = 0;
  shape.impactSum = Vector();
  shape.impactPoint = Vector();
}

void FreeCollisionShapeCache(CollisionShape& shape) {
  if (shape.points) GeFree(shape.points);
  shape.points = nullptr;
  shape.pointCount = 0;
}

void BoxCorners(const Matrix& m, const Vector& size, Vector* out, LONG flags) {
  const Real hx = size.x / 2.0;
  const Real hz = size.z / 2.0;
  // With BOXCORNERS_MIDDLE, y is flattened to 0 and only the first four corners are written, so
  // out must hold 4 entries then and 8 otherwise. BOXCORNERS_TRANSFORM applies m to each corner.
  const Real hy = (flags & BOXCORNERS_MIDDLE) ? 0.0 : size.y / 2.0;
  const Vector corners[8] = {Vector(-hx, hy, hz),  Vector(hx, hy, hz),   Vector(hx, hy, -hz),  Vector(-hx, hy, -hz),
                             Vector(-hx, -hy, hz), Vector(-hx, -hy, -hz), Vector(hx, -hy, -hz), Vector(hx, -hy, hz)};
  const int count = (flags & BOXCORNERS_MIDDLE) ? 4 : 8;
  for (int i = 0; i < count; ++i) out[i] = (flags & BOXCORNERS_TRANSFORM) ? m * corners[i] : corners[i];
}

// The owner and type are recorded even for a car, which returns true without being measured. Every
// failure path clears the owner, so Execute and Draw skip the shape.
Bool BuildCollisionShape(CollisionShape& shape, BaseDocument* doc, BaseObject* op) {
  FreeCollisionShapeCache(shape);
  if (!op) {
    Invalidate(shape);
    return false;
  }
  const LONG type = op->GetType();
  shape.sourceObject = op;
  shape.objectType = type;
  if (type == ID_CAR) return true;

  BaseContainer* bc = op->GetDataInstance();
  // A cylinder stands along its own Y axis; it is measured that way too, or
  // its footprint would be that of the lying cylinder until it next moves.
  if (type == Ocylinder) bc->SetLong(PRIM_AXIS, PRIM_AXIS_YP);
  MeasureBox(shape, op);
  shape.impactSum = Vector();
  shape.impactPoint = Vector();

  if (type == Ospline) {
    LineObject* line = ClosedLine(doc, op);
    if (!line) {
      Invalidate(shape);
      return false;
    }
    const LONG n = line->GetPointCount();
    const Vector* src = line->GetPointR();
    // A line with no point array, or with no points, allocates nothing and fails below.
    Vector* pts = src ? AllocPoints(n) : nullptr;
    if (pts) {
      for (LONG k = 0; k < n; ++k) pts[k] = shape.matrix * src[k];
      shape.points = pts;
      shape.pointCount = n;
    }
    BaseObject* lineObject = line;
    // The temporary line is freed on both the success and the failure path.
    BaseObject::Free(lineObject);
    if (!pts) {
      Invalidate(shape);
      return false;
    }
    return true;
  }
  if (type == Ocube) {
    Vector* pts = AllocPoints(8);
    if (!pts) {
      Invalidate(shape);
      return false;
    }
    BoxCorners(shape.matrix, bc->GetVector(PRIM_CUBE_LEN), pts, BOXCORNERS_TRANSFORM);
    shape.points = pts;
    shape.pointCount = 8;
    return true;
  }
  if (type == Ocylinder) {
    Vector* pts = AllocPoints(1);
    if (!pts) {
      Invalidate(shape);
      return false;
    }
    pts[0] = CylinderSize(*bc);
    shape.points = pts;
    shape.pointCount = 1;
    return true;
  }
  // Types other than car, spline, cube and cylinder have no shape.
  Invalidate(shape);
  return false;
}

// A refresh reuses the buffer it has and never allocates. A spline whose point count changed, or
// an object whose type no longer matches, invalidates the shape, and it stays invalid until the
// next build.
Bool RefreshCollisionShape(CollisionShape& shape, BaseDocument* doc, BaseObject* op) {
  if (shape.objectType == ID_CAR) return true;
  if (!op) {
    Invalidate(shape);
    return false;
  }
  MeasureBox(shape, op);
  const BaseContainer& bc = *op->GetDataInstance();
  switch (shape.objectType) {
    case Ospline: {
      // The object became another type after the build.
      if (op->GetType() != Ospline) break;
      LineObject* line = ClosedLine(doc, op);
      if (!line) break;
      const LONG n = line->GetPointCount();
      const Vector* src = line->GetPointR();
      const bool fits = shape.points && src && n == shape.pointCount;
      if (fits)
        for (LONG k = 0; k < n; ++k) shape.points[k] = shape.matrix * src[k];
      BaseObject* lineObject = line;
      BaseObject::Free(lineObject);
      if (fits) return true;
      break;
    }
    case Ocube:
      if (!shape.points || shape.pointCount != 8) break;
      BoxCorners(shape.matrix, bc.GetVector(PRIM_CUBE_LEN), shape.points, BOXCORNERS_TRANSFORM);
      return true;
    case Ocylinder:
      if (!shape.points) break;
      shape.points[0] = CylinderSize(bc);
      return true;
    default:
      break;
  }
  Invalidate(shape);
  return false;
}

// Components are compared exactly. A NaN never compares equal, so a matrix holding one always
// reads as changed.
Bool MatrixEqual(const Matrix& a, const Matrix& b) {
  const Vector* pa[4] = {&a.off, &a.v1, &a.v2, &a.v3};
  const Vector* pb[4] = {&b.off, &b.v1, &b.v2, &b.v3};
  for (int i = 0; i < 4; ++i)
    if (!(pa[i]->x == pb[i]->x && pa[i]->y == pb[i]->y && pa[i]->z == pb[i]->z)) return false;
  return true;
}

Matrix StandUpright(const Matrix& m) {
  // X is the horizontal perpendicular of Z, and Z is then rebuilt from X and up, so scale and tilt
  // are dropped while the offset is kept. With Z = (0,0,1), X comes out (1,0,0) and Z comes out
  // (0,0,1) again, so the identity stays unchanged.
  Vector v1 = Cross(kUp, m.v3).GetNormalized();
  if (v1 == Vector()) {
    // Z points straight up or down: the heading is that of X laid flat.
    v1 = Vector(m.v1.x, 0.0, m.v1.z).GetNormalized();
    if (v1 == Vector()) v1 = Vector(1.0, 0.0, 0.0);
  }
  const Vector v3 = Cross(v1, kUp).GetNormalized();
  return Matrix(m.off, v1, kUp, v3);
}

// ---------------------------------------------------------------- tag

Kolvaris::Kolvaris() { InitCollisionShape(shape_); }

Kolvaris::~Kolvaris() { FreeCollisionShapeCache(shape_); }

// The defaults are owner car, impact scale 0.01 and the current version text.
Bool Kolvaris::Init(GeListNode* node) {
  auto* tag = static_cast<BaseTag*>(node);
  if (!tag) return true;
  BaseContainer* bc = tag->GetDataInstance();
  bc->SetLong(ADDON_TAG_OWNER, ID_CAR);
  bc->SetReal(KOLVARIS_IMPACT_SCALE, 0.01);
  bc->SetString(ADDON_TAG_VERSION, String(kKolvarisVersionText));
  return true;
}

// FreeCollisionShapeCache nulls the pointer, so the destructor's second call does nothing.
void Kolvaris::Free(GeListNode*) { FreeCollisionShapeCache(shape_); }

Bool Kolvaris::Message(GeListNode* node, LONG type, void* data) {
  auto* tag = static_cast<BaseTag*>(node);
  switch (type) {
    case MSG_MULTI_DOCUMENTIMPORTED:
      if (tag) tag->GetDataInstance()->SetString(ADDON_TAG_VERSION, String(kKolvarisVersionText));
      return true;
    case MSG_MENUPREPARE: {
      if (!tag) return false;
      // A tag outside a document builds in the one the user works in.
      BaseDocument* doc = tag->GetDocument();
      if (!doc) doc = GetActiveDocument();
      if (!doc) return false;
      BaseObject* op = tag->GetObject();
      if (!op) return false;
      return BuildCollisionShape(shape_, doc, op);
    }
    case MSG_SIMLINK: {
      auto* msg = static_cast<SimLinkMessage*>(data);
      // A pointer to the tag's own shape is handed out; it stays valid only while this tag
      // instance lives and is not rebuilt in between.
      if (msg && msg->command == SIMLINK_GET_RECORD) msg->payload = &shape_;
      return true;
    }
    default:
      return true;
  }
}

Bool Kolvaris::GetDEnabling(GeListNode* node, const DescID& id, const GeData&, LONG, const BaseContainer*) {
  if (!node) return false;
  BaseObject* op = static_cast<BaseTag*>(node)->GetObject();
  if (!op) return false;
  // Parameters are enabled only while the shape was built for the tag's current object, and output
  // parameters never are.
  return shape_.sourceObject != nullptr && shape_.sourceObject == op && id[0].id < KOLVARIS_FIRST_OUTPUT;
}

Bool Kolvaris::AddToExecution(BaseTag* tag, PriorityList* list) {
  if (tag && list) list->Add(tag, EXECUTIONPRIORITY_EXPRESSION, 0);
  // Added already: the host must not schedule the tag a second time.
  return true;
}

EXECUTIONRESULT Kolvaris::Execute(BaseTag* tag, BaseDocument* doc, BaseObject* op, BaseThread*, LONG, LONG flags) {
  if (!tag || !op) return EXECUTIONRESULT_OK;
  const Real t = doc ? doc->GetTime().Get() : 0.0;
  // Built at the start of the timeline, and at the tag's first evaluation
  // wherever that is: a scene whose frames never reach 0 has its obstacles
  // too.
  if (t < 0.001 || !evaluated_) BuildCollisionShape(shape_, doc, op);
  evaluated_ = true;
  // A failed build leaves the owner null, so nothing more runs until the next build, at the
  // timeline's start.
  if (op != shape_.sourceObject) return EXECUTIONRESULT_OK;

  Matrix m = op->GetMg();
  // Cars and cubes are not stood upright.
  if (shape_.objectType == Ocylinder || shape_.objectType == Ospline) {
    const Matrix upright = StandUpright(m);
    if (!MatrixEqual(upright, m)) {
      op->SetMg(upright);
      op->Message(MSG_UPDATE);
      m = op->GetMg();
    }
  }
  // At time zero or earlier there is no refresh and no output.
  if (t <= 0.0) return EXECUTIONRESULT_OK;
  if (!MatrixEqual(shape_.matrix, m)) RefreshCollisionShape(shape_, doc, op);

  // The outputs are written only on an animation pass. The impact sum is scaled by the tag's
  // impact-scale parameter, and a build resets both impact values to zero.
  if (flags & EXECUTIONFLAGS_ANIMATION) {
    BaseContainer* bc = tag->GetDataInstance();
    const Real e = bc->GetReal(KOLVARIS_IMPACT_SCALE);
    bc->SetVector(KOLVARIS_IMPACT_POINT, shape_.impactPoint);
    bc->SetVector(KOLVARIS_IMPACT_VECTOR, shape_.impactSum * e);
  }
  return EXECUTIONRESULT_OK;
}

Bool Kolvaris::Draw(BaseTag*, BaseObject* op, BaseDraw* bd, BaseDrawHelp*) {
  // Only a spline shape belonging to this object is drawn, and only while the object is shown in
  // the editor.
  if (!op || !bd || op != shape_.sourceObject || shape_.objectType != Ospline) return true;
  if (!op->GetDeformMode() || op->GetEditorMode() == MODE_OFF) return true;
  const LONG n = shape_.pointCount;
  const Vector* p = shape_.points;
  if (!p || n < 1) return true;

  // The cached points are in world coordinates already.
  bd->SetMatrix_Matrix(op, Matrix());
  const ObjectColorProperties colour = GetColorProperties(op);
  bd->SetPen(colour.usecolor != ID_BASEOBJECT_USECOLOR_OFF ? colour.color : GetViewColor(VIEWCOLOR_SPLINESTART), 0);
  // A tick at the middle of every edge, across it, on the side the outline's
  // direction gives: it shows which way the outline runs.
  const Vector up = shape_.matrix.v2;
  // Index i % n closes the loop, so the last tick marks the edge from the final point back to the
  // first. Each tick runs from the edge's midpoint, across the edge, with half the length of the
  // half-edge.
  for (LONG i = 1; i <= n; ++i) {
    const Vector& prev = p[i - 1];
    const Vector& cur = p[i % n];
    const Vector h = (cur - prev) * 0.5;
    const Vector mid = prev + h;
    bd->DrawLine(mid, mid + Cross(up, h) * 0.5, NOCLIP_D);
  }
  return true;
}
