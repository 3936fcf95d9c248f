/*
 * Checks that the integer settings are read out of an XSETTINGS property, and that damaged data
 * neither adds entries nor loses the ones before the damage. A small builder assembles the
 * property bytes in either byte order, one chained call per setting, and its last call hands out
 * the finished bytes. The tests pass these on whole, cut short or with single bytes overwritten,
 * and compare the resulting map of names to values.
 */
#include "platform/x11/xsettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes an XSETTINGS property the way a settings manager does.
class TXSettingsBuilder {
public:
    // Lays down the 12-byte head: byte order at 0, three unused bytes, serial at 4, count at 8.
    // Bytes() and the tests that overwrite single bytes rely on these offsets.
    explicit TXSettingsBuilder(bool bigEndian) : FBig(bigEndian)
    {
        FData.push_back(bigEndian ? 1 : 0);
        Pad(3);
        Card32(7); // serial
        Card32(0); // count, filled in by Bytes()
    }

    // The cast keeps the bit pattern of a negative value, so -1 is written as four 0xFF bytes.
    TXSettingsBuilder& Integer(const std::string& name, std::int32_t value)
    {
        Header(0, name);
        Card32(static_cast<std::uint32_t>(value));
        return *this;
    }

    // The length written leaves out the padding: "Adwaita" is announced as 7 bytes but takes up 8.
    TXSettingsBuilder& String(const std::string& name, const std::string& value)
    {
        Header(1, name);
        Card32(static_cast<std::uint32_t>(value.size()));
        FData.insert(FData.end(), value.begin(), value.end());
        Pad((4 - value.size() % 4) % 4);
        return *this;
    }

    // Four 16-bit channels, all zero. The reader has to step over exactly these 8 bytes to find
    // the next setting.
    TXSettingsBuilder& Color(const std::string& name)
    {
        Header(2, name);
        Pad(8);
        return *this;
    }

    // Type 9 is none of the three types above, so a reader cannot tell how long its body is.
    TXSettingsBuilder& Unknown(const std::string& name)
    {
        Header(9, name);
        Card32(1);
        return *this;
    }

    // The count goes into a copy, so FData keeps its 0 and the builder could still take more
    // settings.
    std::vector<unsigned char> Bytes() const
    {
        std::vector<unsigned char> data = FData;
        Put(data, 8, FCount, 4);
        return data;
    }

private:
    // The part shared by all settings. Padding brings the name to a multiple of 4: 19 characters
    // get 1 byte, and the outer % 4 makes a multiple of 4 get 0 instead of 4.
    void Header(unsigned char type, const std::string& name)
    {
        ++FCount;
        FData.push_back(type);
        Pad(1);
        // Put only overwrites bytes that exist, so the place is noted first and then padded.
        const std::size_t at = FData.size();
        Pad(2);
        Put(FData, at, static_cast<std::uint32_t>(name.size()), 2);
        FData.insert(FData.end(), name.begin(), name.end());
        Pad((4 - name.size() % 4) % 4);
        Card32(3); // last-change serial
    }

    void Card32(std::uint32_t value)
    {
        const std::size_t at = FData.size();
        Pad(4);
        Put(FData, at, value, 4);
    }

    void Pad(std::size_t count) { FData.insert(FData.end(), count, 0); }

    // Writes 400 in four bytes as 00 00 01 90 with the most significant byte first, otherwise as
    // 90 01 00 00.
    void Put(std::vector<unsigned char>& data, std::size_t at, std::uint32_t value, int bytes) const
    {
        for (int i = 0; i < bytes; ++i) {
            const int shift = 8 * (FBig ? bytes - 1 - i : i);
            data[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>((value >> shift) & 0xFF);
        }
    }

    bool FBig;
    std::vector<unsigned char> FData;
    std::uint32_t FCount = 0;
};

std::map<std::string, std::int32_t> Parse(const std::vector<unsigned char>& data)
{
    return ParseXSettingsIntegers(data.data(), data.size());
}

TEST(XSettings, ReadsTheIntegersAmongStringsAndColoursInEitherByteOrder)
{
    for (bool big : {false, true}) {
        const auto data = TXSettingsBuilder(big)
                              .String("Net/ThemeName", "Adwaita")
                              .Integer("Net/DoubleClickTime", 400)
                              .Color("Gtk/Color")
                              .Integer("Net/DoubleClickDistance", 8)
                              .Integer("Xft/DPI", -1)
                              .Bytes();
        const std::map<std::string, std::int32_t> expected{
            {"Net/DoubleClickTime", 400}, {"Net/DoubleClickDistance", 8}, {"Xft/DPI", -1}};
        EXPECT_EQ(Parse(data), expected) << (big ? "MSB first" : "LSB first");
    }
}

// The settings end at bytes 44, 80 and 116. The last one is an integer with no padding after its
// value, so losing even one byte loses it, and only the full 116 bytes give two entries.
TEST(XSettings, DataCutShortGivesWhatCameBeforeTheCut)
{
    const auto whole = TXSettingsBuilder(false)
                           .Integer("Net/DoubleClickTime", 400)
                           .String("Net/ThemeName", "Adwaita")
                           .Integer("Net/DoubleClickDistance", 8)
                           .Bytes();
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        // A vector of its own for each length, so the bytes after the cut are really absent and
        // not just left out of the size.
        const std::vector<unsigned char> cut(whole.begin(), whole.begin() + static_cast<long>(size));
        const auto read = Parse(cut);
        EXPECT_LE(read.size(), 2u) << size;
        if (read.count("Net/DoubleClickTime")) {
            EXPECT_EQ(read.at("Net/DoubleClickTime"), 400) << size;
        }
        if (read.count("Net/DoubleClickDistance")) {
            EXPECT_EQ(read.at("Net/DoubleClickDistance"), 8) << size;
        }
        EXPECT_EQ(read.size() == 2, size == whole.size()) << size;
    }
}

TEST(XSettings, MalformedDataGivesNothingItCannotRead)
{
    EXPECT_TRUE(ParseXSettingsIntegers(nullptr, 0).empty());
    auto badOrder = TXSettingsBuilder(false).Integer("Net/DoubleClickTime", 400).Bytes();
    // Neither 0 nor 1, so no number after it can be decoded, though the rest is well formed.
    badOrder[0] = 2;
    EXPECT_TRUE(Parse(badOrder).empty());
    // A type of unknown length ends the reading.
    const auto unknown =
        TXSettingsBuilder(false).Integer("A", 1).Unknown("B").Integer("Net/DoubleClickTime", 400).Bytes();
    // The 400 after "B" is intact but must not turn up, since where it starts is unknown.
    EXPECT_EQ(Parse(unknown), (std::map<std::string, std::int32_t>{{"A", 1}}));
    // More settings announced than there are.
    auto overstated = TXSettingsBuilder(false).Integer("A", 1).Bytes();
    // With the least significant byte first, bytes 8 and 9 make the count 65535 while one setting
    // follows; reading has to stop at the end of the data and keep "A".
    overstated[8] = 0xFF;
    overstated[9] = 0xFF;
    EXPECT_EQ(Parse(overstated), (std::map<std::string, std::int32_t>{{"A", 1}}));
}

} // namespace
