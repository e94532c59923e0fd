// Loading scene files: a wide tree whose objects all link to its last one;
// a Sim with many cars (each with its crumple-zone tag), as the Sim's
// button adds them, whose every car and tag the loader describes to check
// its values; and a car's ground of 1,024 tagged polygon tiles.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host_geometry.h"
#include "host_loader.h"
#include "host_scenefile.h"
#include "host_services.h"

namespace {

// With CARSIM_BENCH_SCENES=DIR the scenes are written there too, to be
// loaded by simhost under valgrind or /usr/bin/time.
void Keep(const std::string& name, const std::string& text) {
  // Writes only when the variable is set; the temporary stream is closed at the end of the
  // statement, and a file that cannot be opened is silently left unwritten.
  if (const char* dir = std::getenv("CARSIM_BENCH_SCENES")) std::ofstream(std::string(dir) + "/" + name + ".json") << text;
}

std::string WideScene(int objects) {
  // Every object's container gets the same entry "1": a link to the index of the last object, so
  // 1000 objects all point at index 999 and the loader must resolve one link per object.
  const std::string link = R"({"1": {"type": "link", "value": {"object": [)" + std::to_string(objects - 1) + "]}}}";
  // The header is a 30 fps document spanning one second; only the object count varies between
  // arguments.
  std::string text = R"({"format": "simhost scene", "version": 1, "fps": 30, "time": {"num": 0, "den": 1},
    "min_time": {"num": 0, "den": 1}, "max_time": {"num": 1, "den": 1}, "loop_min_time": {"num": 0, "den": 1},
    "loop_max_time": {"num": 1, "den": 1}, "objects": [)";
  for (int i = 0; i < objects; ++i) {
    // A comma goes before every object but the first, keeping the array valid JSON.
    if (i) text += ",";
    text += R"({"type": 5140, "name": "n", "matrix": {"off": [0,0,0], "v1": [1,0,0], "v2": [0,1,0], "v3": [0,0,1]},
      "container": )" + link + "}";
  }
  // Closes the objects array and the top-level object opened in the header.
  return text + "]}";
}

void BM_LoadWideLinkedScene(benchmark::State& state) {
  const std::string text = WideScene(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    String error;
    BaseDocument* doc = scenefile::LoadFromString(text, &error);
    if (!doc) state.SkipWithError(error.c_str());
    BaseDocument::Free(doc);
  }
  // Passes the object count to Complexity(), which fits the load time against it across the range.
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadWideLinkedScene)->RangeMultiplier(4)->Range(1000, 64000)->Complexity()->Unit(benchmark::kMillisecond);

// Saves a Sim with `cars` cars added through its button, so the file holds each car and its tag as
// the button makes them.
std::string CarScene(int cars) {
  constexpr LONG kSim = 1011582, kSimAddCar = 1020;
  BaseDocument* doc = BaseDocument::Alloc();
  BaseObject* sim = BaseObject::Alloc(kSim);
  // An empty string when the Sim cannot be made, which is how BM_LoadCarScene tells that the
  // plug-ins did not load.
  if (!doc || !sim) return std::string();
  doc->InsertObject(sim, nullptr, nullptr);
  for (int i = 0; i < cars; ++i) {
    DescID button(kSimAddCar);
    sim->Message(MSG_DESCRIPTION_COMMAND, &button);
  }
  // The text is taken before the document is freed; the benchmark parses only this string.
  std::string text = scenefile::SaveToString(doc);
  BaseDocument::Free(doc);
  return text;
}

void BM_LoadCarScene(benchmark::State& state) {
  const std::string text = CarScene(static_cast<int>(state.range(0)));
  Keep("cars_" + std::to_string(state.range(0)), text);
  if (text.empty()) state.SkipWithError("no Sim: the plug-ins are not loaded");
  for (auto _ : state) {
    String error;
    BaseDocument* doc = scenefile::LoadFromString(text, &error);
    if (!doc) state.SkipWithError(error.c_str());
    BaseDocument::Free(doc);
  }
  // Iteration-invariant rate, inverted, gives seconds per car: 500 cars loaded in 50 ms show 0.1
  // ms.
  state.counters["per_car"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadCarScene)->ArgName("cars")->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// A Sim with one car whose ground group holds 32 x 32 tiles of 4 x 4
// quadrangles: the piece the car's ground button makes and 1,023 copies of
// it, each with its ground tag, as a user duplicates a ground piece.
std::string TileGroundScene() {
  constexpr LONG kSim = 1011582, kSimAddCar = 1020, kCarGroundAdd = 1941, kCarGroundGroup = 1940;
  constexpr int kTiles = 32, kQuads = 4, kPoints = (kQuads + 1) * (kQuads + 1);
  constexpr double kSize = 1000.0;
  BaseDocument* doc = BaseDocument::Alloc();
  BaseObject* sim = BaseObject::Alloc(kSim);
  if (!doc || !sim) return std::string();
  doc->InsertObject(sim, nullptr, nullptr);
  DescID add(kSimAddCar), ground(kCarGroundAdd);
  sim->Message(MSG_DESCRIPTION_COMMAND, &add);
  BaseObject* car = sim->GetDown();
  if (car) car->Message(MSG_DESCRIPTION_COMMAND, &ground);
  BaseObject* group = car ? car->GetDataInstance()->GetObjectLink(kCarGroundGroup, doc) : nullptr;
  BaseObject* piece = group ? group->GetDown() : nullptr;
  std::string text;
  if (piece && piece->GetType() == Opolygon) {
    BaseObject* last = nullptr;
    for (int i = 0; i < kTiles; ++i)
      for (int k = 0; k < kTiles; ++k) {
        // The first tile is the piece itself; each later one is its clone, carrying its ground
        // tag, inserted after the previous tile so the group keeps row order.
        auto* t = static_cast<PolygonObject*>(last ? piece->GetClone() : piece);
        if (last) t->InsertAfter(last);
        // A clone is resized too, so every tile ends with 25 points and 16 quadrangles whatever
        // the piece held.
        t->ResizeObject(kPoints, kQuads * kQuads);
        Vector* p = t->GetPointW();
        CPolygon* q = t->GetPolygonW();
        for (int a = 0; a <= kQuads; ++a)
          for (int b = 0; b <= kQuads; ++b)
            p[a * (kQuads + 1) + b] = Vector((a - 0.5 * kQuads) * kSize / kQuads, 0.0, (b - 0.5 * kQuads) * kSize / kQuads);
        for (int a = 0, n = 0; a < kQuads; ++a)
          for (int b = 0; b < kQuads; ++b, ++n) {
            const LONG c = a * (kQuads + 1) + b, d = c + kQuads + 1;
            q[n] = CPolygon(c, c + 1, d + 1, d);
          }
        // Tile origins run from (0-16)*1000 = -16000 to (31-16)*1000 = 15000 along each axis.
        t->SetRelPos(Vector((i - 0.5 * kTiles) * kSize, 0.0, (k - 0.5 * kTiles) * kSize));
        t->Message(MSG_UPDATE);
        last = t;
      }
    // Only saved when a polygon piece was found; otherwise the empty text makes the benchmark
    // skip.
    text = scenefile::SaveToString(doc);
  }
  BaseDocument::Free(doc);
  return text;
}

void BM_LoadTileGround(benchmark::State& state) {
  const std::string text = TileGroundScene();
  Keep("tile_ground", text);
  if (text.empty()) state.SkipWithError("no ground piece: the plug-ins are not loaded");
  for (auto _ : state) {
    String error;
    BaseDocument* doc = scenefile::LoadFromString(text, &error);
    if (!doc) state.SkipWithError(error.c_str());
    BaseDocument::Free(doc);
  }
}
BENCHMARK(BM_LoadTileGround)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  hostlog::SetQuiet(true);
  std::vector<String> errors;
  // A failed load is only reported here; the run goes on, and the car and tile benchmarks then
  // skip on their empty scenes.
  if (PluginHost::Get().LoadFolder(Filename(CARSIM_PLUGIN_ROOT), &errors) == 0)
    std::fprintf(stderr, "bench_scenefile: no plug-in could be loaded from %s\n", CARSIM_PLUGIN_ROOT);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Plug-ins are unloaded only after every benchmark has run and the library has shut down.
  PluginHost::Get().UnloadAll();
  return 0;
}
