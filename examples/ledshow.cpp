// Shows the LED controls: a running clock and every glyph in both draw modes
// at segment sizes 1, 2 and 3.
//   ledshow [seconds]   closes by itself after the given time, if any
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>
#include <cstdlib>
#include <string>
#include <vector>

#include "led/ledclock.h"
#include "led/ledlabel.h"

namespace {

// Every glyph of the table, then points, commas and colons in use.
const char* const Glyphs = "0123456789ABC\r"
                           "DEFGHIJKLMNOP\r"
                           "QRSTUVWXYZ*+-\r"
                           "/<>\\:1.2,3..4";
constexpr int GlyphRows = 4;
constexpr int GlyphColumns = 13;

struct TSample {
    TLEDDrawMode Mode;
    int SegmentSize;
    int X, Y;
};

const TSample Samples[] = {
    {dmPolygon, 1, 10, 80},  {dmLine, 1, 150, 80},   {dmPolygon, 2, 290, 80},
    {dmLine, 2, 530, 80},    {dmPolygon, 3, 10, 290}, {dmLine, 3, 470, 290},
};

void Quit(void* window)
{
    static_cast<Fl_Window*>(window)->hide();
}

} // namespace

int main(int argc, char** argv)
{
    Fl_Window window(0, 0, 820, 560, "LED show");
    // Keep the names of the samples for the window's lifetime.
    std::vector<std::string> names;
    names.reserve(sizeof Samples / sizeof Samples[0]);
    window.color(FL_DARK3);

    auto* clockCaption = new Fl_Box(10, 2, 300, 16, "TLEDClock, segment size 2 and 1");
    clockCaption->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    auto* clock = new TLEDClock(10, 20);
    clock->SetInterval(1000);
    auto* smallClock = new TLEDClock(160, 20);
    smallClock->SetSegmentSize(1);
    smallClock->SetUnlitColor(clBlack);
    smallClock->SetInterval(1000);

    for (const TSample& s : Samples) {
        names.push_back(std::string(s.Mode == dmLine ? "dmLine" : "dmPolygon") + ", size " +
                        std::to_string(s.SegmentSize));
        auto* caption = new Fl_Box(s.X, s.Y - 18, 130, 16, names.back().c_str());
        caption->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
        caption->labelsize(12);
        auto* label = new TLEDLabel(s.X, s.Y);
        label->SetDrawMode(s.Mode);
        label->SetSegmentSize(static_cast<TSegmentSize>(s.SegmentSize));
        label->SetRows(GlyphRows);
        label->SetColumns(GlyphColumns);
        label->SetCaption(Glyphs);
    }
    auto* redCaption = new Fl_Box(330, 2, 300, 16, "TLEDLabel, red on dark green");
    redCaption->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    auto* red = new TLEDLabel(330, 20);
    red->SetSegmentSize(1);
    red->SetLitColor(clRed);
    red->SetCaption("1:05");
    auto* percent = new TLEDLabel(380, 20);
    percent->SetSegmentSize(1);
    percent->SetCaption(" 87.5");

    window.end();
    window.show(argc > 1 ? 1 : argc, argv);
    if (argc > 1)
        Fl::add_timeout(std::atof(argv[1]), Quit, &window);
    return Fl::run();
}
