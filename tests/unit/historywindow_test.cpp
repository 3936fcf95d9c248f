// The battery history window: what it asks for and when, what it says with
// nothing to show, and that it lets go of everything once closed.
#include "app/historywindow.h"
#include "fakes/fakepowerhistory.h"
#include "platform/powerhistory.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <vector>

namespace {

TEST(HistoryWindow, AsksForEachSpanAndSaysWhenThereIsNothing)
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

    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    window.Refresh();
    source.Answer({TBatteryHistory{"/bat0", {{now - 600, 80.0, 2}, {now - 60, 79.0, 2}}, {}}});
    EXPECT_EQ(window.Message(), "");
    EXPECT_EQ(window.Picture().Span, 7u * 86400);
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
