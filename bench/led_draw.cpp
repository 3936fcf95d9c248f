// Time per cell to draw the LED controls: the status window's clock (8 cells)
// and a label (4 cells), at segment sizes 1 and 2, on a canvas that draws
// nothing (the layout and shape work alone) and into an FLTK off-screen
// surface (a whole paint, as the control does it). The off-screen cases need
// an X display and are skipped without one.
#include <benchmark/benchmark.h>

#include <FL/Fl.H>
#include <FL/x.H>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "led/ledclock.h"
#include "led/ledlabel.h"
#include "platform/canvas/fltkcanvas.h"
#include "platform/canvas/offscreen.h"

namespace {

class TNullCanvas : public TCanvas {
public:
    void FillRect(const TRect&, TColor) override {}
    void Polygon(const TPoint* points, int, TColor) override { benchmark::DoNotOptimize(points); }
    void Line(TPoint from, TPoint, TColor, int) override { benchmark::DoNotOptimize(from); }
};

enum TControl { ctClock, ctLabel };

std::unique_ptr<TLEDGadget> MakeControl(TControl kind, int segmentSize, int& cells)
{
    if (kind == ctClock) {
        auto clock = std::make_unique<TLEDClock>(0, 0);
        clock->SetInterval(0);
        clock->SetSegmentSize(static_cast<TSegmentSize>(segmentSize));
        clock->SetUnlitColor(clBlack); // as on the status window
        cells = 8;
        return clock;
    }
    auto label = std::make_unique<TLEDLabel>(0, 0);
    label->SetSegmentSize(static_cast<TSegmentSize>(segmentSize));
    label->SetCaption("1:05");
    cells = 4;
    return label;
}

void SetPerCell(benchmark::State& state, int cells)
{
    state.counters["per_cell"] =
        benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

void BM_DrawNullCanvas(benchmark::State& state)
{
    int cells = 0;
    auto control = MakeControl(static_cast<TControl>(state.range(0)), static_cast<int>(state.range(1)), cells);
    TNullCanvas canvas;
    for (auto _ : state)
        control->DrawOn(canvas);
    SetPerCell(state, cells);
}

void BM_DrawOffscreen(benchmark::State& state)
{
    int cells = 0;
    auto control = MakeControl(static_cast<TControl>(state.range(0)), static_cast<int>(state.range(1)), cells);
    for (auto _ : state) {
        // A new surface per paint, drawn, and the X server waited for.
        TOffscreen surface(control->Width(), control->Height());
        surface.DrawInto([&] {
            TFltkCanvas canvas(0, 0);
            control->DrawOn(canvas);
        });
        XSync(fl_display, False);
    }
    SetPerCell(state, cells);
}

void Arguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"control", "size"});
    for (int control : {ctClock, ctLabel})
        for (int size : {1, 2})
            b->Args({control, size});
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("DrawOn/null_canvas", BM_DrawNullCanvas)->Apply(Arguments);
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') {
        fl_open_display();
        // The X server's share of the work shows only in wall-clock time.
        benchmark::RegisterBenchmark("DrawOn/offscreen", BM_DrawOffscreen)->Apply(Arguments)->UseRealTime();
    } else {
        std::fprintf(stderr, "No DISPLAY: the off-screen cases are skipped.\n");
    }
    std::fprintf(stderr, "control 0 = clock (8 cells), 1 = label (4 cells); per_cell is the time per cell.\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
