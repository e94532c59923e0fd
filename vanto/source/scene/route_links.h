// The scene's half of a car's autopilot record: the engine's route-following
// state (engine/autopilot.h) with the route objects it is bound to, the names
// shown for them and the road surface a sweep route lays down. The links are
// borrowed from the document and re-checked before every advance.
// Host axes, scene units.
#pragma once

#include <vector>

#include "engine/autopilot.h"
#include "host_geometry.h"
#include "host_math.h"
#include "host_types.h"

class BaseObject;

// Samples of a sweep route's cross-section.
inline constexpr int32 kRouteSectionSamples = 50;

// The arc length data of the splines a car's route samples: the bound piece
// and the one after it. The data depends on a spline's shape alone (its
// points, segments, tangents, type and closure), so it is kept while
// that shape stays as it was, whichever object holds it, and made again
// when it changed: measuring a route at every input refresh cost most of a
// route car's step. A copy starts empty and measures for itself.
class RouteArcCache {
 public:
  RouteArcCache() = default;
  RouteArcCache(const RouteArcCache&) {}
  RouteArcCache& operator=(const RouteArcCache&) { return *this; }
  ~RouteArcCache();

  // The data of the spline's first segment; null when it is no spline, has
  // no points or the data cannot be allocated. Valid until the next call
  // for a third spline.
  const SplineLengthData* Of(const BaseObject* spline);

 private:
  struct Entry {
    const BaseObject* spline = nullptr;  // the last object asked for it; only compared
    SplineLengthData* data = nullptr;
    bool valid = false;
    LONG type = 0, closed = 0, count = 0, tangents = 0;
    std::vector<Segment> segments;
    std::vector<Vector> shape;  // the points, then each tangent's two handles
  };
  Entry entries_[2];
  int last_ = 0;  // the entry asked for last
};

struct AutopilotState : RouteFollowState {
  BaseObject* routeObject = nullptr;   // borrowed
  String routeName;
  String routeLabel;
  BaseObject* routeSpline = nullptr;   // the spline followed
  BaseObject* routeProfile = nullptr;  // a sweep route's profile, or null
  BaseObject* routeGuide = nullptr;    // a sweep route's third child spline, or null
  Matrix routeFrame;                   // the road at the car's place: x across, y up, z along
  Vector routeSection[kRouteSectionSamples][2];  // the road's cross-section in routeFrame: point, normal
  mutable RouteArcCache routeArcs;               // what looking ahead measures is kept too
};
