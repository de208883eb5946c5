// Time per frame of the renderer's hand-made scenes on a 320 x 240 canvas: the background
// fill of the whole frame plus the shape fill, as the draw pass does for a full redraw.
#include <benchmark/benchmark.h>

#include "render_scenes.h"

namespace {

constexpr uint32_t kWidth = 320;
constexpr uint32_t kHeight = 240;

void BM_Scene(benchmark::State& state, rtest::Scene scene) {
    rtest::CanvasHarness h;
    if (!h.create(kWidth, kHeight)) {
        state.SkipWithError("canvas");
        return;
    }
    rtest::SceneData d;
    if (rtest::renderScene(h, scene, 2.0, d) != 1) {
        state.SkipWithError("scene");
        return;
    }
    for (auto _ : state) {
        vis_fillFrame(h.frame.data(), h.alpha.data(), 0xE71C, 0, kWidth, kHeight);
        d.edges.header.cursor = 0;
        benchmark::DoNotOptimize(rtest::drawScene(h, d));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

const int kRegistered = [] {
    for (const rtest::Scene& scene : rtest::scenes()) {
        benchmark::RegisterBenchmark((std::string("frame/") + scene.name).c_str(), BM_Scene, scene)
            ->Unit(benchmark::kMicrosecond);
    }
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
