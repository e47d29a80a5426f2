// Frame cost of the emblem window on the raster engine: the worst case the app allows (6 live
// bursts) and the idle frame. Process CPU time, so Qt's helper threads count too. One core:
//   taskset -c 1 bench-render --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "painter/bexel_painter.h"
#include "painter/geometry.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

using bexel::BexelEvent;
using bexel::Burst;

constexpr int kSide = static_cast<int>(bexel::kWindowSide);
constexpr double kClock = 10.0;

// Six bursts whose ages are spread evenly from `youngest` to `oldest` seconds, oldest first.
std::vector<Burst> spreadBursts(double youngest, double oldest) {
    const char* themes[] = {"ruby", "rose", "gold"};
    std::vector<Burst> bursts;
    for (int i = 0; i < 6; ++i) {
        const double age = oldest - (oldest - youngest) * i / 5.0;
        bursts.push_back({BexelEvent{"", themes[i % 3], 1000003LL * (i + 1)}, kClock - age});
    }
    return bursts;
}

void paintFrames(benchmark::State& state, const std::vector<Burst>& bursts) {
    QImage frame(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    const bexel::BexelPainter painter(kClock, bursts, {});
    for (auto _ : state) {
        frame.fill(Qt::transparent);  // as the backing store clears before a paint
        QPainter canvas(&frame);
        painter.paint(canvas, QSizeF(kSide, kSide));
        canvas.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}

// Ages 0.1 to 1.25 s: every particle is alive, so the frame makes all 181 drawBexel calls.
void BM_FrameSixBurstsAllParticles(benchmark::State& state) {
    paintFrames(state, spreadBursts(0.1, 1.25));
}
BENCHMARK(BM_FrameSixBurstsAllParticles)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// Ages 0 to 2.5 s, as the bursts of six quick beats would be.
void BM_FrameSixBurstsSpread(benchmark::State& state) {
    paintFrames(state, spreadBursts(0.0, 2.5));
}
BENCHMARK(BM_FrameSixBurstsSpread)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_FrameIdle(benchmark::State& state) {
    paintFrames(state, {});
}
BENCHMARK(BM_FrameIdle)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The idle frame as the window paints it: only the emblem's rectangle is cleared and repainted.
void BM_FrameIdlePartial(benchmark::State& state) {
    QImage frame(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    const std::vector<Burst> none;
    const bexel::BexelPainter painter(kClock, none, {});
    const QRect dirty = painter.paintedRegion().boundingRect();
    for (auto _ : state) {
        QPainter canvas(&frame);
        canvas.setCompositionMode(QPainter::CompositionMode_Source);
        canvas.fillRect(dirty, Qt::transparent);
        canvas.setCompositionMode(QPainter::CompositionMode_SourceOver);
        canvas.setClipRect(dirty);
        painter.paint(canvas, QSizeF(kSide, kSide));
        canvas.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_FrameIdlePartial)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void BM_DrawBexelParticle(benchmark::State& state) {
    QImage frame(64, 64, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    QPainter canvas(&frame);
    const bool polished = state.range(0) != 0;
    for (auto _ : state) {
        canvas.save();
        canvas.translate(32, 32);
        canvas.rotate(17);
        bexel::drawBexel(canvas, {0, 0}, "rose", 20, {.opacity = 0.7, .polished = polished});
        canvas.restore();
    }
}
BENCHMARK(BM_DrawBexelParticle)
    ->Arg(0)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
