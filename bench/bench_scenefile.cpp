// Loading scene files: a wide tree whose objects all link to its last one;
// and a Sim with many cars (each with its crumple-zone tag), as the Sim's
// button adds them, whose every car and tag the loader describes to check
// its values.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host_loader.h"
#include "host_scenefile.h"
#include "host_services.h"

namespace {

std::string WideScene(int objects) {
  const std::string link = R"({"1": {"type": "link", "value": {"object": [)" + std::to_string(objects - 1) + "]}}}";
  std::string text = R"({"format": "simhost scene", "version": 1, "fps": 30, "time": {"num": 0, "den": 1},
    "min_time": {"num": 0, "den": 1}, "max_time": {"num": 1, "den": 1}, "loop_min_time": {"num": 0, "den": 1},
    "loop_max_time": {"num": 1, "den": 1}, "objects": [)";
  for (int i = 0; i < objects; ++i) {
    if (i) text += ",";
    text += R"({"type": 5140, "name": "n", "matrix": {"off": [0,0,0], "v1": [1,0,0], "v2": [0,1,0], "v3": [0,0,1]},
      "container": )" + link + "}";
  }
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
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadWideLinkedScene)->RangeMultiplier(4)->Range(1000, 64000)->Complexity()->Unit(benchmark::kMillisecond);

std::string CarScene(int cars) {
  constexpr LONG kSim = 1011582, kSimAddCar = 1020;
  BaseDocument* doc = BaseDocument::Alloc();
  BaseObject* sim = BaseObject::Alloc(kSim);
  if (!doc || !sim) return std::string();
  doc->InsertObject(sim, nullptr, nullptr);
  for (int i = 0; i < cars; ++i) {
    DescID button(kSimAddCar);
    sim->Message(MSG_DESCRIPTION_COMMAND, &button);
  }
  std::string text = scenefile::SaveToString(doc);
  BaseDocument::Free(doc);
  return text;
}

void BM_LoadCarScene(benchmark::State& state) {
  const std::string text = CarScene(static_cast<int>(state.range(0)));
  if (text.empty()) state.SkipWithError("no Sim: the plug-ins are not loaded");
  for (auto _ : state) {
    String error;
    BaseDocument* doc = scenefile::LoadFromString(text, &error);
    if (!doc) state.SkipWithError(error.c_str());
    BaseDocument::Free(doc);
  }
  state.counters["per_car"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                 benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadCarScene)->ArgName("cars")->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  hostlog::SetQuiet(true);
  std::vector<String> errors;
  if (PluginHost::Get().LoadFolder(Filename(CARSIM_PLUGIN_ROOT), &errors) == 0)
    std::fprintf(stderr, "bench_scenefile: no plug-in could be loaded from %s\n", CARSIM_PLUGIN_ROOT);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PluginHost::Get().UnloadAll();
  return 0;
}
