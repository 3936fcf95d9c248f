// The battery history window: what it asks for and when, what it says with
// nothing to show, and that it lets go of everything once closed.
#include "app/historywindow.h"
#include "fakes/fakepowerhistory.h"
#include "platform/fltk/fontrelease.h"
#include "platform/powerhistory.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <vector>

namespace {

std::int64_t Now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

std::vector<std::int64_t> Times(const std::vector<THistoryPoint>& points)
{
    std::vector<std::int64_t> times;
    for (const THistoryPoint& p : points)
        times.push_back(p.Time);
    return times;
}

TEST(HistoryWindow, AsksForEachSpanWholeAndSaysWhenThereIsNothing)
{
    TFakeHistory source;
    THistoryWindow window(&source, 1);
    EXPECT_EQ(source.Requests, (std::vector<std::uint32_t>{8 * 3600})) << "asked at once";

    source.Answer({});
    EXPECT_EQ(window.Message(), "There is no battery, so there is no history to show.");

    window.SetSpan(7 * 86400);
    ASSERT_EQ(source.Requests.size(), 2u);
    EXPECT_EQ(source.Requests.back(), 7u * 86400);
    source.Answer({TBatteryHistory{"/bat0", {}, {}}});
    EXPECT_EQ(window.Message(), "UPower has recorded no history of the battery for this time yet.");

    const std::int64_t now = Now();
    window.SetSpan(24 * 3600);
    EXPECT_EQ(source.Requests.back(), 24u * 3600);
    source.Answer({TBatteryHistory{"/bat0", {{now - 600, 80.0, 2}, {now - 60, 79.0, 2}}, {}}});
    EXPECT_EQ(window.Message(), "");
    EXPECT_EQ(window.Picture().Span, 24u * 3600);
}

// Once a minute the window asks only for the stretch since its last answer,
// a little more, and adds what came to what it keeps: the stretch asked
// again is taken from the answer, once.
TEST(HistoryWindow, RefreshAsksOnlyForWhatIsNewAndKeepsTheRest)
{
    TFakeHistory source;
    THistoryWindow window(&source, 1);
    const std::int64_t now = Now();
    source.Answer({TBatteryHistory{"/bat0", {{now - 7200, 90.0, 2}, {now - 60, 79.0, 2}}, {{now - 7200, 7.0, 2}}}});

    window.Refresh();
    ASSERT_EQ(source.Requests.size(), 2u);
    EXPECT_LT(source.Requests.back(), 60u) << "asked for the whole span again";
    source.Answer({TBatteryHistory{"/bat0", {{now - 3, 78.0, 2}}, {}}});
    EXPECT_EQ(Times(window.Picture().History[0].Charge), (std::vector<std::int64_t>{now - 7200, now - 60, now - 3}));
    EXPECT_EQ(Times(window.Picture().History[0].Rate), (std::vector<std::int64_t>{now - 7200}))
        << "nothing new of the power: what was kept stands";

    window.Refresh();
    source.Answer({TBatteryHistory{"/bat0", {{now - 3, 78.0, 2}, {now - 1, 77.0, 2}}, {{now - 2, 9.0, 2}}}});
    EXPECT_EQ(Times(window.Picture().History[0].Charge),
              (std::vector<std::int64_t>{now - 7200, now - 60, now - 3, now - 1}));
    EXPECT_EQ(Times(window.Picture().History[0].Rate), (std::vector<std::int64_t>{now - 7200, now - 2}));
    EXPECT_EQ(window.Picture().History[0].Charge.back().Value, 77.0);
    EXPECT_EQ(source.Requests.size(), 3u);
}

// A battery that came or went since: the new set's history is asked whole.
TEST(HistoryWindow, AnAnswerOfOtherBatteriesIsAskedWhole)
{
    TFakeHistory source;
    THistoryWindow window(&source, 1);
    const std::int64_t now = Now();
    source.Answer({TBatteryHistory{"/bat0", {{now - 60, 79.0, 2}}, {}}});
    window.Refresh();
    source.Answer({TBatteryHistory{"/bat0", {}, {}}, TBatteryHistory{"/bat1", {{now - 2, 50.0, 2}}, {}}});
    ASSERT_EQ(source.Requests.size(), 3u);
    EXPECT_EQ(source.Requests.back(), 8u * 3600);
    source.Answer({TBatteryHistory{"/bat0", {{now - 60, 79.0, 2}}, {}},
                   TBatteryHistory{"/bat1", {{now - 900, 51.0, 2}, {now - 2, 50.0, 2}}, {}}});
    ASSERT_EQ(window.Picture().History.size(), 2u);
    EXPECT_EQ(Times(window.Picture().History[1].Charge), (std::vector<std::int64_t>{now - 900, now - 2}));
}

// Its captions and labels are text: the fonts stay while it is open, and may
// go once it has closed.
TEST(HistoryWindow, HoldsTheFontsWhileOpen)
{
    ASSERT_FALSE(TextOnScreen());
    TFakeHistory source;
    THistoryWindow window(&source, 1);
    EXPECT_TRUE(TextOnScreen());
    window.do_callback(); // the close box, or Esc
    EXPECT_FALSE(TextOnScreen());
}

TEST(HistoryWindow, ClosingLetsGoOfTheRequest)
{
    TFakeHistory source;
    int closed = 0;
    {
        THistoryWindow window(&source, 2);
        window.OnClosed = [&] { ++closed; };
        window.do_callback(); // the close box, or Esc
        EXPECT_EQ(closed, 1);
        // Nothing here calls Answer, so an empty Pending means that closing went through
        // CancelHistory.
        EXPECT_FALSE(source.Pending) << "the answer in flight is forgotten";
    }
    EXPECT_EQ(source.Requests.size(), 1u);
}

TEST(HistoryWindow, WithoutASourceSaysSo)
{
    THistoryWindow window(nullptr, 1);
    EXPECT_EQ(window.Message(), "There is no battery, so there is no history to show.");
}

} // namespace
