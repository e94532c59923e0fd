// The scene's half of a car's autopilot record: the engine's route-following
// state (engine/autopilot.h) with the route objects it is bound to, the names
// shown for them and the road surface a sweep route lays down. The links are
// borrowed from the document and re-checked before every advance.
// Host axes, scene units.
#pragma once

#include <memory>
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
// points, segments, tangents, type and closure), so it is kept while that
// shape stays as it was and made again when it changed: measuring a route at
// every input refresh cost most of a route car's step. The cars following
// one spline share one measure of it (and one copy of its shape), so a
// crowd on a route keeps and reads it once. A copy starts empty and finds
// the shared measures again.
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

  // While a pass lives (one advance of a run, in which nothing edits the
  // scene) a spline's shape is compared with its measure once, for the
  // first car that asks; outside a pass at every call.
  class Pass {
   public:
    Pass();
    ~Pass();
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
  };

  struct Shared;

 private:
  Shared* held_[2] = {};
  int last_ = 0;  // the entry asked for last
};

// A sweep route's cross-section in the road's frame: each sample's point and
// normal. In memory of its own, made at the first write: a route that is a
// spline has none, and each car of a crowd would carry 2.4 KB it never reads.
class RouteSection {
 public:
  RouteSection() = default;
  RouteSection(const RouteSection& o) { *this = o; }
  RouteSection& operator=(const RouteSection& o) {
    if (this == &o) return *this;
    if (!o.samples_) {
      samples_.reset();
      return *this;
    }
    Vector(*to)[2] = Samples();
    for (int32 k = 0; k < kRouteSectionSamples; ++k) {
      to[k][0] = o.samples_[k][0];
      to[k][1] = o.samples_[k][1];
    }
    return *this;
  }
  RouteSection(RouteSection&&) noexcept = default;
  RouteSection& operator=(RouteSection&&) noexcept = default;

  // The kRouteSectionSamples samples, given room at the first call.
  Vector (*Samples())[2] {
    if (!samples_) samples_ = std::make_unique<Vector[][2]>(kRouteSectionSamples);
    return samples_.get();
  }
  // The samples as written; all zero before the first write.
  const Vector (*Samples() const)[2] { return samples_ ? samples_.get() : kNone; }
  Vector (&operator[](int32 k))[2] { return Samples()[k]; }
  const Vector (&operator[](int32 k) const)[2] { return Samples()[k]; }

 private:
  inline static const Vector kNone[kRouteSectionSamples][2] = {};
  std::unique_ptr<Vector[][2]> samples_;
};

struct AutopilotState : RouteFollowState {
  BaseObject* routeObject = nullptr;   // borrowed
  String routeName;
  String routeLabel;
  BaseObject* routeSpline = nullptr;   // the spline followed
  BaseObject* routeProfile = nullptr;  // a sweep route's profile, or null
  BaseObject* routeGuide = nullptr;    // a sweep route's third child spline, or null
  Matrix routeFrame;                   // the road at the car's place: x across, y up, z along
  RouteSection routeSection;           // a sweep's road cross-section in routeFrame: point, normal
  mutable RouteArcCache routeArcs;               // what looking ahead measures is kept too
};
