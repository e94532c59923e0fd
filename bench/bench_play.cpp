// Whole runs through the stand-in host, as `simhost play` does them: the
// plug-ins loaded from the build's plug-in folder, a scene built the way a
// user builds it (the Sim's and the car's buttons), every frame evaluated.
//
// - Cars/N: N cars with crumple-zone tags (so the run tests collisions) on
//   the flat default ground, in rows, at full throttle, the rows steering
//   towards each other so that neighbours touch.
// - Crowd/N: the same N cars with the run start and the first second played
//   untimed; then four seconds timed, reported per car-step ("car_step", the
//   time of one car's step with its share of the frame's passes): a crowd
//   whose cars cost as much as a few cars' do shows the same figure at any N.
// - RouteCrowd/N: N cars placed as in Crowd/N, each on autopilot along a
//   route of its own (the piece its route button made, bent into gentle
//   S-bends over 150 m, with a speed table), timed as Crowd/N: a route car
//   should cost about what a car on direct inputs does.
// - CrowdTiles/N: N cars as in Crowd/N, on the ground of 1024 tile objects
//   below, all of them linked to its group, timed as Crowd/N: a crowd's
//   cars checking their ground objects against the group must cost about
//   what they cost on one object.
// - Bake/frames:N: one car at full throttle baked over N frames by the Sim's
//   button, the thinning of its keys at the last frame included: a bake
//   whose cost grows with its frames alone takes 4x as long for 4x the
//   frames.
// - Mesh/on, Mesh/off: one car driving along a 100 000-polygon ground mesh,
//   or along a gap in the middle of it: inside the mesh's bounding box but
//   over no polygon, where every ground query is a miss.
// - Tiles/objects:1, Tiles/objects:0: one car driving along a ground of
//   32 x 32 tile objects of 4 x 4 quadrangles each (16 384 in all), each
//   tile placed by its own matrix as a user places copies of a piece; and
//   the same polygons, at the same world points, in one mesh. The wheels
//   follow their polygons and search only where they roll onto another tile.
// - TaggedTiles: the 1024 tiles made as a user makes them, by duplicating
//   the piece the car's ground button made: each tile carries the piece's
//   ground tag, which the host lists, orders and calls every frame. Against
//   Tiles/objects:0 it shows what 1024 tagged objects cost the whole frame.
// - TilesGap/objects:1, TilesGap/objects:0: the same, with the two halves
//   of the tiles 3 m apart across and the car driving in the gap: over no
//   polygon, so every query of every wheel is a search of the whole ground.
// The objects and the one mesh cost the same when the ground search does
// not grow with the number of ground objects.
//
// The "realtime" counter is simulated seconds per wall-clock second, settling
// at the run's start included; scene building is not timed.
//
// Under callgrind, Crowd/N and CrowdTiles/N count the timed seconds alone:
// instrumentation starts after the run start (with --instr-atstart=no) so
// that the untimed second warms the simulated caches, and collection is on
// for the timed frames only (with --collect-atstart=no). CARSIM_CROWD_SECONDS
// sets the timed seconds (default 4); one is plenty for counting.
#include <benchmark/benchmark.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_animation.h"
#include "host_geometry.h"
#include "host_loader.h"
#include "host_scene.h"
#include "host_services.h"

namespace {

enum : LONG {
  kSimType = 1011582,
  kCarType = 1019402,
  kSimAddCar = 1020,
  kSimPropTag = 1030,
  kCarStartMode = 1006,  // 0: start at the start position
  kCarStartPosition = 1007,
  kCarGroundAdd = 1941,
  kCarGroundGroup = 1940,
  kCarRouteGroup = 1900,
  kCarRouteAdd = 1901,
  kRouteTag = 1019403,
  kRouteAppend = 1201,
  kRouteSpeed = 1210,     // + 2i, km/h
  kRoutePosition = 1211,  // + 2i, fraction of the length
  kCarDirectBits = 9900,
  kCarDirectSteer = 9901,
  kCarDirectThrottle = 9902,
};

constexpr int kFps = 30;

void Press(BaseList2D* node, LONG button) {
  DescID id(button);
  node->Message(MSG_DESCRIPTION_COMMAND, &id);
}

void KeyConstant(BaseList2D* node, LONG id, const GeData& value) {
  CTrack* track = CTrack::Alloc(node, DescID(id));
  if (!track || !node->InsertTrackSorted(track)) {
    CTrack::Free(track);
    return;
  }
  track->GetCurve()->AddKey(BaseTime(0.0))->SetGeData(value);
}

// The car the button just added: the Sim puts a new car in front of its
// other children, so it is the one child that was not there before.
BaseObject* NewCar(BaseObject* sim, BaseObject* firstBefore) {
  BaseObject* first = sim->GetDown();
  return first && first != firstBefore && first->GetType() == kCarType ? first : nullptr;
}

BaseObject* AddCar(BaseObject* sim, const Vector& start, double throttle, double steer) {
  BaseObject* before = sim->GetDown();
  Press(sim, kSimAddCar);
  BaseObject* car = NewCar(sim, before);
  if (!car) return nullptr;
  car->GetDataInstance()->SetLong(kCarStartMode, 0);
  car->GetDataInstance()->SetVector(kCarStartPosition, start);
  KeyConstant(car, kCarDirectBits, GeData(LONG(1 | 2)));
  KeyConstant(car, kCarDirectThrottle, GeData(throttle));
  KeyConstant(car, kCarDirectSteer, GeData(steer));
  return car;
}

BaseDocument* NewDocument(double seconds) {
  BaseDocument* doc = BaseDocument::Alloc();
  if (!doc) return nullptr;
  doc->SetFps(kFps);
  const BaseTime end(std::round(seconds * kFps), kFps);
  doc->SetMaxTime(end);
  doc->SetLoopMaxTime(end);
  return doc;
}

BaseObject* AddSim(BaseDocument* doc) {
  BaseObject* sim = BaseObject::Alloc(kSimType);
  if (sim) doc->InsertObject(sim, nullptr, nullptr);
  return sim;
}

// Rows of cars 4 m apart across and 9 m along, neighbouring columns steering
// towards each other.
BaseDocument* CarsScene(int count, double seconds) {
  BaseDocument* doc = NewDocument(seconds);
  BaseObject* sim = doc ? AddSim(doc) : nullptr;
  if (!sim || !sim->GetDataInstance()->GetBool(kSimPropTag)) return doc;
  const int columns = static_cast<int>(std::ceil(std::sqrt(count)));
  for (int i = 0; i < count; ++i) {
    const int column = i % columns, row = i / columns;
    const Vector start(column * 400.0, 0.0, row * 900.0);
    if (!AddCar(sim, start, 1.0, column % 2 ? -0.05 : 0.05)) break;
  }
  return doc;
}

// A flat grid of `quads` quadrangles, 500 along z, over x in
// [-width/2, width/2] and z in [-10 m, 490 m]; with `gap` the two halves
// stand 10 m apart across (the same count of quadrangles).
void MakeGroundMesh(PolygonObject* op, int quads, bool gap) {
  const int along = 500, across = quads / along;
  const double width = 20000.0, cell = width / across, lane = gap ? 1000.0 : 0.0;
  // The middle column of points is doubled: one for each half.
  const int pointsAcross = across + 2, pointsAlong = along + 1;
  op->ResizeObject(pointsAcross * pointsAlong, across * along);
  Vector* p = op->GetPointW();
  for (int i = 0; i < pointsAcross; ++i) {
    const bool right = i > across / 2;
    const double x = -0.5 * width + (right ? i - 1 : i) * cell + (right ? 0.5 : -0.5) * lane;
    for (int k = 0; k < pointsAlong; ++k) p[i * pointsAlong + k] = Vector(x, 0.0, -1000.0 + k * 100.0);
  }
  CPolygon* q = op->GetPolygonW();
  int n = 0;
  for (int i = 0; i + 1 < pointsAcross; ++i) {
    if (i == across / 2) continue;  // the two copies of the middle column
    for (int k = 0; k < along; ++k) {
      const LONG a = i * pointsAlong + k, b = a + pointsAlong;
      q[n++] = CPolygon(a, a + 1, b + 1, b);
    }
  }
  op->Message(MSG_UPDATE);
}

// A document with a Sim and one car, and the polygon piece that the car's
// ground button makes, placed at the origin; no piece when a step failed.
PolygonObject* GroundPieceScene(double seconds, BaseDocument** doc) {
  *doc = NewDocument(seconds);
  BaseObject* sim = *doc ? AddSim(*doc) : nullptr;
  BaseObject* car = sim ? AddCar(sim, Vector(), 0.6, 0.0) : nullptr;
  if (!car) return nullptr;
  Press(car, kCarGroundAdd);
  BaseObject* group = car->GetDataInstance()->GetObjectLink(kCarGroundGroup, *doc);
  BaseObject* piece = group ? group->GetDown() : nullptr;
  if (!piece || piece->GetType() != Opolygon) return nullptr;
  piece->SetRelPos(Vector());
  piece->SetRelRot(Vector());
  return static_cast<PolygonObject*>(piece);
}

BaseDocument* MeshScene(bool offMesh, double seconds) {
  BaseDocument* doc = nullptr;
  if (PolygonObject* piece = GroundPieceScene(seconds, &doc)) MakeGroundMesh(piece, 100000, offMesh);
  return doc;
}

// The tile ground: kTiles x kTiles tiles of kTileQuads x kTileQuads
// quadrangles, each kTileSize across, over x in [-15500, 16500] and z in
// [-1000, 31000] (the car starts at the origin, inside a tile, and drives
// along z). With a gap the columns left of x = 0 move kTileGap / 2 left and
// the others as far right, and the car drives between them.
constexpr int kTiles = 32, kTileQuads = 4;
constexpr double kTileSize = 1000.0, kTileX0 = -15500.0, kTileZ0 = -1000.0, kTileGap = 300.0;

// One tile's points about its own centre, the same for every tile.
void TilePoints(Vector* p) {
  const double cell = kTileSize / kTileQuads;
  for (int i = 0; i <= kTileQuads; ++i)
    for (int k = 0; k <= kTileQuads; ++k)
      p[i * (kTileQuads + 1) + k] = Vector(-0.5 * kTileSize + i * cell, 0.0, -0.5 * kTileSize + k * cell);
}

// One tile's quadrangles with their point indices moved by `base`.
void TilePolygons(CPolygon* q, LONG base) {
  int n = 0;
  for (int i = 0; i < kTileQuads; ++i)
    for (int k = 0; k < kTileQuads; ++k) {
      const LONG a = base + i * (kTileQuads + 1) + k, b = a + kTileQuads + 1;
      q[n++] = CPolygon(a, a + 1, b + 1, b);
    }
}

Vector TileCentre(int i, int k, bool gap) {
  const double x = gap ? (i < kTiles / 2 ? -0.5 : 0.5) * kTileGap - 0.5 * kTileSize : 0.0;
  return Vector(x + kTileX0 + (i + 0.5) * kTileSize, 0.0, kTileZ0 + (k + 0.5) * kTileSize);
}

// With `duplicates` every tile after the first is a copy of the piece, its
// ground tag included, as a user duplicates a ground piece.
BaseDocument* TilesScene(bool oneMesh, bool gap, double seconds, bool duplicates = false) {
  BaseDocument* doc = nullptr;
  PolygonObject* piece = GroundPieceScene(seconds, &doc);
  if (!piece) return doc;
  constexpr int points = (kTileQuads + 1) * (kTileQuads + 1), quads = kTileQuads * kTileQuads;
  Vector tile[points];
  TilePoints(tile);
  if (oneMesh) {
    PolygonObject* mesh = piece;
    mesh->ResizeObject(kTiles * kTiles * points, kTiles * kTiles * quads);
    Vector* p = mesh->GetPointW();
    CPolygon* q = mesh->GetPolygonW();
    for (int i = 0; i < kTiles; ++i)
      for (int k = 0; k < kTiles; ++k) {
        const int t = i * kTiles + k;
        for (int j = 0; j < points; ++j) p[t * points + j] = TileCentre(i, k, gap) + tile[j];
        TilePolygons(q + t * quads, t * points);
      }
    mesh->Message(MSG_UPDATE);
    return doc;
  }
  // The first tile is the piece the button made; the others follow it in
  // the group, row by row.
  BaseObject* last = nullptr;
  for (int i = 0; i < kTiles; ++i)
    for (int k = 0; k < kTiles; ++k) {
      PolygonObject* t = !last ? piece
                         : duplicates ? static_cast<PolygonObject*>(piece->GetClone())
                                      : PolygonObject::Alloc(points, quads);
      if (!t) return doc;
      if (last) t->InsertAfter(last);
      if (!last || duplicates) t->ResizeObject(points, quads);
      std::copy(tile, tile + points, t->GetPointW());
      TilePolygons(t->GetPolygonW(), 0);
      t->SetRelPos(TileCentre(i, k, gap));
      t->Message(MSG_UPDATE);
      last = t;
    }
  return doc;
}

// Plays frames first..last of the scene in order; false when a message box
// came up.
bool PlayFrames(BaseDocument* doc, LONG first, LONG last) {
  BaseThread thread;
  const size_t boxes = hostlog::Dialogs().size();
  for (LONG f = first; f <= last; ++f) {
    doc->SetTime(BaseTime(static_cast<Real>(f), static_cast<Real>(kFps)));
    doc->ExecutePasses(&thread, true, true, true);
  }
  return hostlog::Dialogs().size() == boxes;
}

// Plays every frame of the scene.
bool Play(BaseDocument* doc) { return PlayFrames(doc, 0, doc->GetMaxTime().GetFrame(kFps)); }

// With CARSIM_PLAY_DIGEST set, every played scene prints a digest of the
// world matrices of all its objects: two builds can then be checked to play
// the same scene to the same bits.
bool gDigest = false;

void Mix(std::uint64_t& h, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (int k = 0; k < 8; ++k) h = (h ^ ((bits >> (8 * k)) & 0xff)) * 1099511628211ull;
}

void PrintDigest(const char* name, BaseDocument* doc) {
  std::uint64_t h = 14695981039346656037ull;
  long objects = 0;
  doc->ForEachObject([&](BaseObject* op) {
    const Matrix m = op->GetMg();
    for (const Vector& v : {m.off, m.v1, m.v2, m.v3})
      for (double c : {v.x, v.y, v.z}) Mix(h, c);
    ++objects;
  });
  std::fprintf(stderr, "digest %s: %ld objects %016llx\n", name, objects, static_cast<unsigned long long>(h));
}

template <class MakeScene>
void RunScenes(benchmark::State& state, const char* name, double seconds, MakeScene make) {
  double simulated = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    BaseDocument* doc = make();
    state.ResumeTiming();
    const bool ok = doc && Play(doc);
    state.PauseTiming();
    if (ok && gDigest) PrintDigest(name, doc);
    BaseDocument::Free(doc);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("the scene could not be built or played");
      return;
    }
    simulated += seconds;
  }
  state.counters["realtime"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
}

void BM_Cars(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  // Long enough that stepping outweighs the settling at the start.
  const double seconds = count > 100 ? 10.0 : 30.0;
  const std::string name = "Cars/" + std::to_string(count);
  RunScenes(state, name.c_str(), seconds, [&] { return CarsScene(count, seconds); });
}
BENCHMARK(BM_Cars)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// One car at full throttle with the parts the demo gives it (needles, brake
// light, springs, skid marks, an output object), baked by the Sim's button
// from its start over `frames` frames: every part keyed on every frame, and
// the keys thinned at the last one.
void BM_Bake(benchmark::State& state) {
  enum : LONG { kSimBake = 1200, kSimBakeEnd = 1202 };
  const LONG frames = static_cast<LONG>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    BaseDocument* doc = NewDocument(static_cast<double>(frames + 1) / kFps);
    BaseObject* sim = doc ? AddSim(doc) : nullptr;
    BaseObject* car = sim ? AddCar(sim, Vector(), 1.0, 0.0) : nullptr;
    if (car) {
      for (LONG button : {2032, 2037, 2042, 2047, 2052, 2064, 2089, 2001}) Press(car, button);
      sim->GetDataInstance()->SetTime(kSimBakeEnd, BaseTime(static_cast<Real>(frames), kFps));
      // The button works at frame 0, with the scene evaluated there.
      PlayFrames(doc, 0, 0);
    }
    const size_t boxes = hostlog::Dialogs().size();
    state.ResumeTiming();
    if (car) Press(sim, kSimBake);
    state.PauseTiming();
    const bool ok = car && hostlog::Dialogs().size() == boxes;
    BaseDocument::Free(doc);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("the scene could not be built or baked");
      return;
    }
  }
  state.counters["per_frame"] = benchmark::Counter(static_cast<double>(frames),
                                                   benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Bake)->ArgName("frames")->Arg(2250)->Arg(9000)->Arg(18000)->Arg(72000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The timed seconds of a crowd: CARSIM_CROWD_SECONDS, whole frames, else 4.
double CrowdSeconds() {
  const char* env = std::getenv("CARSIM_CROWD_SECONDS");
  const double seconds = env && *env ? std::atof(env) : 4.0;
  return seconds > 0.0 && seconds <= 60.0 ? std::round(seconds * kFps) / kFps : 4.0;
}

// Plays the scene's first second untimed and the next CrowdSeconds() timed,
// and reports the time per car-step.
template <class MakeScene>
void TimeCrowd(benchmark::State& state, const std::string& name, int count, MakeScene make) {
  constexpr double kWarmUp = 1.0, kStepsPerSecond = 1000.0;  // the Sim's default rate
  const double timed = CrowdSeconds();
  const LONG firstTimed = static_cast<LONG>(kWarmUp * kFps) + 1,
             last = static_cast<LONG>(std::round((kWarmUp + timed) * kFps));
  double carSteps = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    BaseDocument* doc = make(kWarmUp + timed);
    bool ok = doc && PlayFrames(doc, 0, 0);
    CALLGRIND_START_INSTRUMENTATION;
    ok = ok && PlayFrames(doc, 1, firstTimed - 1);
    state.ResumeTiming();
    CALLGRIND_TOGGLE_COLLECT;
    ok = ok && PlayFrames(doc, firstTimed, last);
    CALLGRIND_TOGGLE_COLLECT;
    state.PauseTiming();
    CALLGRIND_STOP_INSTRUMENTATION;
    if (ok && gDigest) PrintDigest(name.c_str(), doc);
    BaseDocument::Free(doc);
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("the scene could not be built or played");
      return;
    }
    carSteps += count * timed * kStepsPerSecond;
  }
  state.counters["car_step"] = benchmark::Counter(carSteps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Crowd(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  TimeCrowd(state, "Crowd/" + std::to_string(count), count, [&](double seconds) { return CarsScene(count, seconds); });
}
BENCHMARK(BM_Crowd)->Arg(10)->Arg(50)->Arg(200)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A car on autopilot at `start`, along the piece its route button made,
// bent into S-bends 150 m long, asking 30 km/h then 40 km/h.
BaseObject* AddRouteCar(BaseObject* sim, BaseDocument* doc, const Vector& start) {
  BaseObject* before = sim->GetDown();
  Press(sim, kSimAddCar);
  BaseObject* car = NewCar(sim, before);
  if (!car) return nullptr;
  car->GetDataInstance()->SetLong(kCarStartMode, 1);  // on the route
  Press(car, kCarRouteAdd);
  BaseObject* group = car->GetDataInstance()->GetObjectLink(kCarRouteGroup, doc);
  BaseObject* piece = group ? group->GetDown() : nullptr;
  if (!piece || piece->GetType() != Ospline) return nullptr;
  auto* road = static_cast<SplineObject*>(piece);
  constexpr LONG kPoints = 31;
  if (!road->ResizeObject(kPoints, 1)) return nullptr;
  for (LONG i = 0; i < kPoints; ++i) {
    const double z = 500.0 * i;
    road->GetPointW()[i] = Vector(150.0 * std::sin(z / 2000.0), 0.0, z);
  }
  road->SetRelPos(start - group->GetMg().off);
  road->Message(MSG_UPDATE);
  BaseTag* tag = road->GetTag(kRouteTag);
  if (!tag) return nullptr;
  Press(tag, kRouteAppend);
  Press(tag, kRouteAppend);
  BaseContainer* bc = tag->GetDataInstance();
  bc->SetReal(kRouteSpeed, 30.0);
  bc->SetReal(kRoutePosition, 0.1);
  bc->SetReal(kRouteSpeed + 2, 40.0);
  bc->SetReal(kRoutePosition + 2, 0.6);
  return car;
}

BaseDocument* RouteCrowdScene(int count, double seconds) {
  BaseDocument* doc = NewDocument(seconds);
  BaseObject* sim = doc ? AddSim(doc) : nullptr;
  if (!sim) return doc;
  const int columns = static_cast<int>(std::ceil(std::sqrt(count)));
  for (int i = 0; i < count; ++i) {
    const int column = i % columns, row = i / columns;
    if (!AddRouteCar(sim, doc, Vector(column * 600.0, 0.0, row * 900.0))) break;
  }
  return doc;
}

void BM_RouteCrowd(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  TimeCrowd(state, "RouteCrowd/" + std::to_string(count), count,
            [&](double seconds) { return RouteCrowdScene(count, seconds); });
}
BENCHMARK(BM_RouteCrowd)->Arg(50)->Arg(200)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The tile ground with its one car, and count - 1 more in rows beside it, all
// on the tiles' group.
BaseDocument* CrowdTilesScene(int count, double seconds) {
  BaseDocument* doc = TilesScene(false, false, seconds);
  BaseObject* sim = doc ? doc->GetFirstObject() : nullptr;
  while (sim && sim->GetType() != kSimType) sim = sim->GetNext();
  BaseObject* first = sim ? sim->GetDown() : nullptr;
  BaseObject* group = first ? first->GetDataInstance()->GetObjectLink(kCarGroundGroup, doc) : nullptr;
  if (!group) return doc;
  const int columns = static_cast<int>(std::ceil(std::sqrt(count)));
  for (int i = 1; i < count; ++i) {
    const int column = i % columns, row = i / columns;
    BaseObject* car = AddCar(sim, Vector(column * 400.0, 0.0, row * 900.0), 1.0, column % 2 ? -0.05 : 0.05);
    if (!car) break;
    car->GetDataInstance()->SetLink(kCarGroundGroup, group);
  }
  return doc;
}

void BM_CrowdTiles(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  TimeCrowd(state, "CrowdTiles/" + std::to_string(count), count,
            [&](double seconds) { return CrowdTilesScene(count, seconds); });
}
BENCHMARK(BM_CrowdTiles)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_MeshOn(benchmark::State& state) {
  RunScenes(state, "MeshOn", 10.0, [] { return MeshScene(false, 10.0); });
}
BENCHMARK(BM_MeshOn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_MeshOff(benchmark::State& state) {
  RunScenes(state, "MeshOff", 10.0, [] { return MeshScene(true, 10.0); });
}
BENCHMARK(BM_MeshOff)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// 1: 1024 tile objects; 0: the same polygons in one mesh.
void BM_Tiles(benchmark::State& state) {
  const bool oneMesh = state.range(0) == 0;
  RunScenes(state, oneMesh ? "Tiles/mesh" : "Tiles/objects", 10.0, [&] { return TilesScene(oneMesh, false, 10.0); });
}
BENCHMARK(BM_Tiles)->ArgName("objects")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_TaggedTiles(benchmark::State& state) {
  RunScenes(state, "TaggedTiles", 10.0, [] { return TilesScene(false, false, 10.0, true); });
}
BENCHMARK(BM_TaggedTiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_TilesGap(benchmark::State& state) {
  const bool oneMesh = state.range(0) == 0;
  RunScenes(state, oneMesh ? "TilesGap/mesh" : "TilesGap/objects", 10.0,
            [&] { return TilesScene(oneMesh, true, 10.0); });
}
BENCHMARK(BM_TilesGap)->ArgName("objects")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  hostlog::SetQuiet(true);
  const char* digest = std::getenv("CARSIM_PLAY_DIGEST");
  gDigest = digest && *digest;
  // CARSIM_PLUGIN_ROOT in the environment names another build's plug-in
  // folder, so that two builds can be timed side by side.
  const char* env = std::getenv("CARSIM_PLUGIN_ROOT");
  const char* root = env && *env ? env : CARSIM_PLUGIN_ROOT;
  std::vector<String> errors;
  if (PluginHost::Get().LoadFolder(Filename(String(root)), &errors) == 0) {
    std::fprintf(stderr, "bench_play: no plug-in could be loaded from %s\n", root);
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PluginHost::Get().UnloadAll();
  return 0;
}
