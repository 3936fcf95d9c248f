/*
 * Checks three text helpers of the window by table: the battery life as hours and minutes, padding
 * to a width, and repeating a character. No window is built. The life-time rows pin odd results
 * too, such as fractions of a minute and negative times.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/plim.h"

namespace {

TEST(FormatLifeTime, ExampleRows)
{
    // Minutes below ten get a zero in front, even negative ones: -1 second is about -0.0167
    // minutes, hence "0:0-0.0166...". The last digits of 599, where 9.98333... is exact, are
    // floating-point rounding and are pinned as they come.
    const struct {
        std::int32_t Seconds;
        const char* Text;
    } rows[] = {
        {0, "0:00"},
        {60, "0:01"},
        {540, "0:09"},
        {600, "0:10"},
        {3540, "0:59"},
        {3600, "1:00"},
        {5400, "1:30"},
        {36000, "10:00"},
        {90, "0:01.5"},
        {599, "0:09.98333333333721"},
        {-1, "0:0-0.0166666666666799"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Seconds);
        EXPECT_EQ(TForm1::FormatLifeTime(row.Seconds, "."), row.Text);
    }
}

TEST(FormatLifeTime, UsesTheGivenDecimalSeparator)
{
    EXPECT_EQ(TForm1::FormatLifeTime(90, ","), "0:01,5");
    EXPECT_EQ(TForm1::FormatLifeTime(-1, ","), "0:0-0,0166666666666799");
    EXPECT_EQ(TForm1::FormatLifeTime(3600, ","), "1:00");
}

TEST(FormatLifeTime, EveryWholeMinuteUpToAHundredHoursIsHoursAndMinutes)
{
    for (std::int32_t s = 0; s <= 100 * 3600; s += 60) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "%d:%02d", s / 3600, s % 3600 / 60);
        const std::string text = TForm1::FormatLifeTime(s, ".");
        if (text != expected) {
            ADD_FAILURE() << s << " seconds gave " << text << ", not " << expected;
            // One mismatch is enough; a broken rule could otherwise report thousands.
            break;
        }
    }
}

TEST(FormatLifeTime, ExtremesGiveHoursAndAFractionOfAMinute)
{
    // Whole hours truncate toward zero; the rest stays a (negative) fraction.
    EXPECT_EQ(TForm1::FormatLifeTime(-3600, "."), "-1:00");
    // Zero hours and -1 minute, with the padding zero ahead of the sign.
    EXPECT_EQ(TForm1::FormatLifeTime(-60, "."), "0:0-1");
    EXPECT_EQ(TForm1::FormatLifeTime(601, "."), "0:10.0166666666628");
    EXPECT_EQ(TForm1::FormatLifeTime(2147483647, "."), "596523:14.1166666666686");
    // Written as a subtraction because 2147483648 does not fit an int. The hours take 596523 *
    // 3600 seconds and leave -848, or -14.13 minutes.
    EXPECT_EQ(TForm1::FormatLifeTime(-2147483647 - 1, "."), "-596523:0-14.1333333333314");
}

TEST(PadLeft, RightAlignsOrCuts)
{
    // Text that is too long loses its end, so "1234" at width 3 becomes "123". Zero and negative
    // widths give an empty string.
    const struct {
        const char* Text;
        int Width;
        const char* Result;
    } rows[] = {
        {"5", 3, "  5"}, {"75", 3, " 75"}, {"100", 3, "100"}, {"255", 3, "255"},
        {"1234", 3, "123"}, {"", 2, "  "},  {"abc", 0, ""},    {"abc", -4, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.Text) + "/" + std::to_string(row.Width));
        EXPECT_EQ(PadLeft(row.Text, row.Width), row.Result);
    }
}

TEST(RepeatChar, GivesCountCopies)
{
    EXPECT_EQ(RepeatChar(' ', 3), "   ");
    EXPECT_EQ(RepeatChar('x', 1), "x");
    EXPECT_EQ(RepeatChar('x', 0), "");
    // A negative count is taken as zero; converted to an unsigned length it would be huge.
    EXPECT_EQ(RepeatChar('x', -2), "");
}

} // namespace
