// The battery history's picture, drawn on a recording canvas: the charge
// line, the charging stretches, the power area, and the gap a suspend leaves.
#include "app/historyplot.h"
#include "fakes/recordingcanvas.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr std::int64_t Now = 1'800'000'000;
constexpr std::uint32_t Charging = 1;
constexpr std::uint32_t Discharging = 2;

// Eight hours on 801 pixels: one pixel for each 36 seconds.
const TRect Area{0, 0, 801, 101};

int X(std::int64_t secondsAgo)
{
    return static_cast<int>((8 * 3600 - secondsAgo) / 36);
}

THistoryPicture Picture(std::vector<THistoryPoint> charge, std::vector<THistoryPoint> rate = {})
{
    THistoryPicture picture;
    picture.History.push_back(TBatteryHistory{"/bat0", std::move(charge), std::move(rate)});
    picture.Now = Now;
    picture.Span = 8 * 3600;
    return picture;
}

std::vector<TRecordingCanvas::TCall> Drawn(const THistoryPicture& picture, TColor color)
{
    TRecordingCanvas canvas;
    picture.Draw(canvas, Area);
    std::vector<TRecordingCanvas::TCall> calls;
    for (const auto& call : canvas.Calls)
        if (call.Color == color)
            calls.push_back(call);
    return calls;
}

TEST(HistoryPicture, ChargeLineChargingStretchesAndPower)
{
    const THistoryPicture picture = Picture(
        {{Now - 3600, 50.0, Charging}, {Now - 1800, 80.0, Charging}, {Now - 900, 80.0, Discharging}},
        {{Now - 3600, 30.0, Charging}, {Now - 900, 10.0, Discharging}});

    const auto line = Drawn(picture, THistoryPicture::ChargeLine);
    ASSERT_EQ(line.size(), 3u) << "two recorded steps, and the last value held until now";
    EXPECT_EQ(line[0].Points[0], (TPoint{X(3600), 50}));
    EXPECT_EQ(line[0].Points[1], (TPoint{X(1800), 20}));
    EXPECT_EQ(line[2].Points[1], (TPoint{800, 20}));
    EXPECT_EQ(line[0].Width, 2);

    const auto charging = Drawn(picture, THistoryPicture::Charging);
    ASSERT_EQ(charging.size(), 2u) << "the two stretches that began charging";
    EXPECT_EQ(charging[0].Points[0], (TPoint{X(3600), 0}));
    EXPECT_EQ(charging[1].Points[1], (TPoint{X(900) + 1, 101}));

    // 30 W on an axis to 30 W fills the full height; 10 W a third of it.
    EXPECT_EQ(picture.PowerTop(), 30.0);
    const auto power = Drawn(picture, THistoryPicture::Power);
    ASSERT_EQ(power.size(), 2u);
    EXPECT_EQ(power[0].Points[0], (TPoint{X(3600), 0}));
    EXPECT_EQ(power[1].Points[0], (TPoint{X(900), 67}));
}

TEST(HistoryPicture, ASuspendLeavesAGap)
{
    // Two hours with no record between 60 % and 55 %: the machine slept.
    // Awake, the power is recorded every few minutes.
    THistoryPicture picture = Picture({{Now - 4 * 3600, 62.0, Discharging},
                                       {Now - 3 * 3600 - 1800, 60.0, Discharging},
                                       {Now - 3600 - 1800, 55.0, Discharging},
                                       {Now - 3600, 53.0, Discharging}});
    auto awake = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t ago = from; ago >= to; ago -= 600)
            picture.History[0].Rate.push_back({Now - ago, 7.0, Discharging});
    };
    awake(4 * 3600, 3 * 3600 + 1800);
    awake(3600 + 1800, 0);
    auto line = Drawn(picture, THistoryPicture::ChargeLine);
    ASSERT_EQ(line.size(), 3u);
    EXPECT_EQ(line[0].Points[1].x, X(3 * 3600 + 1800));
    EXPECT_EQ(line[1].Points[0].x, X(3600 + 1800)) << "nothing drawn across the sleep";

    // The same two hours with the power recorded all along: no gap.
    awake(3 * 3600 + 1200, 3600 + 1800);
    std::sort(picture.History[0].Rate.begin(), picture.History[0].Rate.end(),
              [](const THistoryPoint& a, const THistoryPoint& b) { return a.Time < b.Time; });
    line = Drawn(picture, THistoryPicture::ChargeLine);
    EXPECT_EQ(line.size(), 4u);

    // UPower's own start (an unknown state) breaks the line too.
    picture = Picture({{Now - 3 * 3600, 60.0, Discharging}, {Now - 2 * 3600, 0.0, 0}, {Now - 600, 55.0, Discharging}});
    EXPECT_EQ(Drawn(picture, THistoryPicture::ChargeLine).size(), 1u) << "only the last value, held until now";
}

TEST(HistoryPicture, EmptyWithNothingInTheSpan)
{
    EXPECT_TRUE(Picture({}).Empty());
    EXPECT_TRUE(Picture({{Now - 9 * 3600, 50.0, Discharging}}).Empty()) << "older than the span";
    EXPECT_FALSE(Picture({{Now - 3600, 50.0, Discharging}}).Empty());
    THistoryPicture none;
    none.Now = Now;
    none.Span = 3600;
    EXPECT_TRUE(none.Empty());
    EXPECT_EQ(none.PowerTop(), 10.0);
}

} // namespace
