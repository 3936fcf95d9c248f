/*
 * Checks TLEDClock against a fake time of day: its caption, the cells it draws, its size, its
 * ticks and the delay it plans before the next one. A test sets the fixture's Time and perhaps the
 * shared time format, then calls TimerTick itself or runs FLTK's loop so that the real timer
 * fires. Drawing goes to a recording canvas, is decoded into glyphs and compared with cells built
 * from expected masks. The fixture puts a known format in place before a test and rebuilds the
 * format afterwards, because it outlives any single clock.
 */
#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fakeclock.h"
#include "fakes/recordingcanvas.h"
#include "led/ledclock.h"
#include "led_cells.h"
#include "platform/base/exception.h"

namespace {

constexpr std::uint16_t Blank = 0;
// With all bits set there is nothing left to count as unlit, so Cell expects the dots alone.
constexpr std::uint16_t Colon = 0xFFFF;
// Masks count segments from the top bit, segment n being 0x8000 >> (n - 1), so 0x0002 is segment
// 15. Cell never expects it among the unlit segments, which end at 14.
constexpr std::uint16_t Point = 0x0002;

std::uint16_t M(char c)
{
    // The cast keeps codes above 127 from turning negative where char is signed.
    return GlyphMask(static_cast<unsigned char>(c));
}

TTimeFormatSettings Format24(bool leadingZero, char separator = ':')
{
    TTimeFormatSettings s;
    s.TwentyFourHour = true;
    s.LeadingZero = leadingZero;
    s.Separator = separator;
    return s;
}

TTimeFormatSettings Format12(bool leadingZero)
{
    // TwentyFourHour and Separator stay at their defaults; the captions expected below, such as
    // "9:05:07 pm" for 21:05:07, depend on those being the 12-hour form and a colon.
    TTimeFormatSettings s;
    s.LeadingZero = leadingZero;
    return s;
}

// Runs FLTK's loop (timers only; no display needed) for about this long.
void RunLoopFor(double seconds)
{
    // The steady clock measures real time, so neither Time nor a change of the system time alters
    // how long the loop runs.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        // Fl::wait may return early, after a timer or an event, hence the loop around it. The
        // deadline can pass between the loop test and the subtraction, so a negative rest becomes
        // 0, which polls without blocking.
        Fl::wait(left > 0 ? left : 0);
    }
}

class LEDClockTest : public ::testing::Test {
protected:
    void SetUp() override { UseTimeFormat(Format24(false)); }
    void TearDown() override { RebuildTimeFormat(); }

    // Draws one whole pass without a window. The geometry is read from the clock at the moment of
    // the call, so a changed segment size or mode is followed.
    std::vector<TGlyphDraw> Glyphs(TLEDClock& clock)
    {
        TRecordingCanvas canvas;
        clock.DrawOn(canvas);
        return DecodeGlyphs(canvas, GeometryOf(clock.DrawMode() == dmLine, clock.SegmentSize()), clock.LitColor(),
                            clock.UnlitColor());
    }
    // Builds the expected row from left to right, one column per mask. It suits captions in which
    // every character takes a column; with point separators the cells have to be spelled out one
    // by one.
    std::vector<TGlyphDraw> Cells(TLEDClock& clock, std::initializer_list<std::uint16_t> masks)
    {
        const TCellGeometry g = GeometryOf(clock.DrawMode() == dmLine, clock.SegmentSize());
        std::vector<TGlyphDraw> out;
        int column = 0;
        for (std::uint16_t mask : masks)
            out.push_back(Cell(g, column++, 0, mask));
        return out;
    }

    // GoogleTest makes a new fixture for each test, so every test starts at 9:05:07.
    TFakeClock Time{9, 5, 7};
};

} // namespace

TEST_F(LEDClockTest, NewClockShowsTheTimeInEightCells)
{
    TLEDClock clock(4, 6);
    EXPECT_EQ(clock.Caption(), " 9:05:07");
    EXPECT_EQ(clock.Interval(), 100);
    EXPECT_TRUE(clock.ShowSeconds());
    EXPECT_TRUE(clock.Enabled());
    // Eight columns of 17 at segment size 2 make 136.
    EXPECT_EQ(clock.Width(), 136);
    EXPECT_EQ(clock.Height(), 30);
    EXPECT_EQ(clock.Left(), 4);
    EXPECT_EQ(clock.Top(), 6);
}

TEST_F(LEDClockTest, CaptionAtEveryKindOfHour)
{
    struct Case {
        TTimeFormatSettings Format;
        int H, M, S;
        const char* Caption;
    };
    const Case cases[] = {
        {Format24(false), 9, 5, 7, " 9:05:07"},  {Format24(false), 21, 5, 7, "21:05:07"},
        {Format24(false), 0, 0, 0, " 0:00:00"},  {Format24(true), 0, 0, 0, "00:00:00"},
        {Format24(true), 9, 5, 7, "09:05:07"},   {Format12(false), 21, 5, 7, " 9:05:07 pm"},
        {Format12(false), 0, 30, 0, "12:30:00 am"}, {Format12(false), 12, 0, 0, "12:00:00 pm"},
        {Format12(true), 1, 2, 3, "01:02:03 am"}, {Format24(false, '.'), 9, 5, 7, " 9.05.07"},
    };
    for (const Case& c : cases) {
        UseTimeFormat(c.Format);
        // Format and time are set before the clock is made, since the caption is checked without
        // any tick.
        Time.Set(c.H, c.M, c.S);
        TLEDClock clock(0, 0);
        EXPECT_EQ(clock.Caption(), c.Caption);
        // The title text is the same without the blank.
        std::string text = c.Caption;
        if (text[0] == ' ')
            text.erase(0, 1);
        EXPECT_EQ(FormatLongTime(c.H, c.M, c.S), text);
    }
}

TEST_F(LEDClockTest, CellsShowHoursMinutesAndSecondsButNoDesignator)
{
    TLEDClock clock(0, 0);
    EXPECT_EQ(Glyphs(clock), Cells(clock, {Blank, M('9'), Colon, M('0'), M('5'), Colon, M('0'), M('7')}));
    clock.SetShowSeconds(false);
    EXPECT_EQ(Glyphs(clock), Cells(clock, {Blank, M('9'), Colon, M('0'), M('5')}));

    // The caption now ends in " pm", yet the grid still has eight columns and the designator gets
    // no cell.
    UseTimeFormat(Format12(false));
    Time.Set(21, 5, 7);
    TLEDClock pm(0, 0);
    EXPECT_EQ(Glyphs(pm), Cells(pm, {Blank, M('9'), Colon, M('0'), M('5'), Colon, M('0'), M('7')}));
    Time.Set(0, 30, 0);
    // Ticking by hand makes the existing clock read the new time; 0:30 shows as 12:30 in this
    // format.
    pm.TimerTick();
    EXPECT_EQ(Glyphs(pm), Cells(pm, {M('1'), M('2'), Colon, M('3'), M('0'), Colon, M('0'), M('0')}));

    UseTimeFormat(Format24(true));
    Time.Set(0, 0, 0);
    TLEDClock midnight(0, 0);
    EXPECT_EQ(Glyphs(midnight), Cells(midnight, {M('0'), M('0'), Colon, M('0'), M('0'), Colon, M('0'), M('0')}));
}

TEST_F(LEDClockTest, PointSeparatorLightsThePointOfTheCellBefore)
{
    UseTimeFormat(Format24(false, '.'));
    TLEDClock clock(0, 0);
    const TCellGeometry g = GeometryOf(false, 2);
    // A point takes no column: the cell before it is drawn again with the point lit, hence two
    // entries for columns 1 and 3. The eight characters of " 9.05.07" thus fill six columns, and
    // two blanks complete the row.
    const std::vector<TGlyphDraw> eight = {
        Cell(g, 0, 0, Blank), Cell(g, 1, 0, M('9')), Cell(g, 1, 0, M('9') | Point), Cell(g, 2, 0, M('0')),
        Cell(g, 3, 0, M('5')), Cell(g, 3, 0, M('5') | Point), Cell(g, 4, 0, M('0')), Cell(g, 5, 0, M('7')),
        Cell(g, 6, 0, Blank), Cell(g, 7, 0, Blank)};
    EXPECT_EQ(Glyphs(clock), eight);
    clock.SetShowSeconds(false);
    // Five columns end after seven glyphs, because columns 1 and 3 are drawn twice. The fifth
    // column holds the 0 that begins the seconds.
    const std::vector<TGlyphDraw> five(eight.begin(), eight.begin() + 7);
    EXPECT_EQ(Glyphs(clock), five);
}

TEST_F(LEDClockTest, ShowSecondsResizesInPlaceAndKeepsTheCaption)
{
    struct Case {
        int SegmentSize;
        int WidthWith, WidthWithout, Height;
    };
    // The widths are those of eight and five columns: 9 per column at segment size 1 (72 and 45),
    // 17 at size 2 (136 and 85).
    for (const Case& c : {Case{1, 72, 45, 20}, Case{2, 136, 85, 30}}) {
        TLEDClock clock(11, 12);
        clock.SetSegmentSize(static_cast<TSegmentSize>(c.SegmentSize));
        EXPECT_EQ(clock.Width(), c.WidthWith);
        clock.clear_damage();
        clock.SetShowSeconds(false);
        EXPECT_EQ(clock.Width(), c.WidthWithout);
        EXPECT_EQ(clock.Height(), c.Height);
        EXPECT_EQ(clock.Left(), 11);
        EXPECT_EQ(clock.Top(), 12);
        EXPECT_NE(clock.damage(), 0);
        EXPECT_EQ(clock.Caption(), " 9:05:07");
        clock.SetShowSeconds(true);
        EXPECT_EQ(clock.Width(), c.WidthWith);
    }
}

TEST_F(LEDClockTest, EveryTickRaisesOnTimerButTheCaptionChangesOncePerSecond)
{
    TLEDClock clock(0, 0);
    int events = 0;
    clock.OnTimer = [&](TLEDClock& sender) {
        EXPECT_EQ(&sender, &clock);
        ++events;
    };
    clock.SetShowSeconds(false); // the caption still follows the seconds
    clock.clear_damage();
    // Both times lie within the second already shown, so the two ticks raise two events and leave
    // nothing to repaint.
    Time.Set(9, 5, 7, 300);
    clock.TimerTick();
    Time.Set(9, 5, 7, 900);
    clock.TimerTick();
    EXPECT_EQ(events, 2);
    EXPECT_EQ(clock.damage(), 0);

    // This handler replaces the counting one. It records the caption during the event, which shows
    // that the new text is set before OnTimer is raised.
    std::string seenByHandler;
    clock.OnTimer = [&](TLEDClock& sender) { seenByHandler = sender.Caption(); };
    Time.Set(9, 5, 8);
    clock.TimerTick();
    EXPECT_EQ(clock.Caption(), " 9:05:08");
    EXPECT_EQ(seenByHandler, " 9:05:08");
    EXPECT_NE(clock.damage(), 0);
}

TEST_F(LEDClockTest, OnlyTheTimeOfDayCounts)
{
    TLEDClock clock(0, 0);
    clock.clear_damage();
    Time.Time.Day = 16; // the same time on another day
    clock.TimerTick();
    EXPECT_EQ(clock.damage(), 0);
}

TEST_F(LEDClockTest, WritingTheCurrentValueDoesNothing)
{
    TLEDClock clock(0, 0);
    // Making the clock may leave damage of its own; clearing it ties the checks below to the
    // setters.
    clock.clear_damage();
    clock.SetInterval(100);
    clock.SetShowSeconds(true);
    clock.SetEnabled(true);
    EXPECT_EQ(clock.damage(), 0);
    EXPECT_EQ(clock.Width(), 136);
    // Enabling or disabling repaints nothing either.
    clock.SetEnabled(false);
    EXPECT_EQ(clock.damage(), 0);
    EXPECT_FALSE(clock.Enabled());
}

TEST_F(LEDClockTest, TheTimerTicksUntilStoppedByIntervalZeroOrDisabling)
{
    TLEDClock clock(0, 0);
    int events = 0;
    clock.OnTimer = [&](TLEDClock&) { ++events; };
    // At 40 ms, 0.3 s has room for seven ticks. The bounds are wide because this runs in real
    // time.
    clock.SetInterval(40);
    RunLoopFor(0.3);
    EXPECT_GE(events, 2); // late ticks are dropped, so a busy machine sees fewer
    EXPECT_LE(events, 8);

    clock.SetInterval(0);
    // The count is reset after the timer is stopped, so earlier ticks don't disturb the check.
    events = 0;
    RunLoopFor(0.15);
    EXPECT_EQ(events, 0);

    // The interval is set again first, so it is disabling alone that keeps the timer quiet here.
    clock.SetInterval(40);
    clock.SetEnabled(false);
    Time.Set(10, 0, 0);
    RunLoopFor(0.15);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(clock.Caption(), " 9:05:07"); // a stopped clock keeps its last time

    clock.SetEnabled(true);
    RunLoopFor(0.15);
    EXPECT_GE(events, 1);
    EXPECT_EQ(clock.Caption(), "10:00:00");
}

TEST_F(LEDClockTest, WholeSecondIntervalsAimJustAfterTheWallClockSecond)
{
    // (interval ms, the wall clock's milliseconds, seconds to the next tick
    // without the few milliseconds' margin past the turn)
    const struct {
        std::uint16_t interval;
        int milliseconds;
        double delay;
    } cases[] = {
        {1000, 900, 0.1},  // not a whole second after starting late in one
        {1000, 0, 1.0},
        {2000, 0, 2.0},
        {2000, 250, 1.75},
        {1000, 200, 0.8},  // a tick held up (a chime) finds the turn again
        {1000, 999, 0.001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.interval) + " ms at " + std::to_string(c.milliseconds));
        TLEDClock clock(0, 0);
        clock.SetInterval(c.interval);
        // NextDelay reads the milliseconds when it is called, so the time is set after the
        // interval. At 250 ms with an interval of 2000 the turn is 1.75 s away, and the result
        // must lie above that by less than 0.02 s.
        Time.Set(9, 5, 7, c.milliseconds);
        const double delay = clock.NextDelay();
        EXPECT_GT(delay, c.delay);
        EXPECT_LT(delay, c.delay + 0.02);
        clock.SetInterval(0);
    }
}

TEST_F(LEDClockTest, OtherIntervalsKeepTheirPeriod)
{
    TLEDClock clock(0, 0);
    // 40 and 1500 are no multiples of 1000, so the position within the second must not matter:
    // 1500 gives 1.5 s at 0, 500 and 999 ms alike.
    for (const int milliseconds : {0, 500, 999}) {
        Time.Set(9, 5, 7, milliseconds);
        clock.SetInterval(40);
        EXPECT_DOUBLE_EQ(clock.NextDelay(), 0.04);
        clock.SetInterval(1500);
        EXPECT_DOUBLE_EQ(clock.NextDelay(), 1.5);
    }
    clock.SetInterval(0);
}

TEST_F(LEDClockTest, AnErrorInOnTimerIsReportedAndTheClockGoesOn)
{
    std::vector<std::string> reported;
    SetExceptionHandler([&](const std::exception& e) { reported.push_back(e.what()); });
    {
        // The inner block destroys the clock before the exception handler is removed, so no tick
        // can throw once nobody collects the errors.
        TLEDClock clock(0, 0);
        clock.SetInterval(40);
        clock.OnTimer = [](TLEDClock&) { throw Exception("Tick failed"); };
        Time.Set(9, 5, 8);
        RunLoopFor(0.2);
        // A second report proves that the timer was set again after the first throw.
        EXPECT_GE(reported.size(), 2u);
        EXPECT_EQ(clock.Caption(), " 9:05:08");
    }
    SetExceptionHandler(nullptr);
    // EXPECT_GE doesn't end the test, so at() guards against an empty list where an index would
    // read past its end.
    EXPECT_EQ(reported.at(0), "Tick failed");
}

TEST_F(LEDClockTest, ADestroyedClockNoLongerTicks)
{
    int events = 0;
    {
        auto clock = std::make_unique<TLEDClock>(0, 0);
        clock->OnTimer = [&](TLEDClock&) { ++events; };
        clock->SetInterval(20);
    }
    // A timeout left behind by the destroyed clock would come due several times in this span.
    RunLoopFor(0.1);
    EXPECT_EQ(events, 0);
}
