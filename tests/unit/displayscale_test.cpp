/*
 * Checks how ChooseScale() picks a whole scale from 1 to 4. It tries the setting first, then
 * PLIM_SCALE, then GDK_SCALE, and last the Xft.dpi of the X resources; a value it cannot use
 * passes the choice on to the next source. The fake sources stand in for the environment and the X
 * server, so a test decides what each step finds and can count the reads of the resources. The
 * last test takes the setting from a real file through ReadPlimOptions().
 */
#include "app/appsettings.h"
#include "app/plimoptions.h"
#include "platform/x11/displayscale.h"

#include <gtest/gtest.h>

#include "fakes/testfiles.h"

#include <fstream>
#include <map>
#include <string>

namespace {

// Variables and X resources as a test sets them; counts how often the X
// resources are asked for.
class TFakeScaleSources : public TScaleSources {
public:
    std::map<std::string, std::string> Variables;
    std::string Resources;
    // Mutable because XResources() is const and still has to count.
    mutable int ResourceReads = 0;

    std::optional<std::string> Variable(const char* name) const override
    {
        const auto found = Variables.find(name);
        // A variable that is not set gives no value, while one set to "" gives an empty string;
        // the tests have both cases, and both pass the choice on.
        if (found == Variables.end()) return std::nullopt;
        return found->second;
    }
    std::string XResources() const override
    {
        ++ResourceReads;
        return Resources;
    }
};

// The dpi line stands between two others, so the lookup has to find it by name. The value goes in
// as given, blanks included, which is how " 192 " gets tested.
std::string DpiResource(const std::string& dpi)
{
    return "Xft.antialias:\t1\nXft.dpi:\t" + dpi + "\nXft.hinting:\t1\n";
}

TEST(DisplayScale, TheSettingDecidesWhenItHoldsOneToFour)
{
    const struct {
        const char* setting;
        int expected; // with PLIM_SCALE=3 in the environment
    } cases[] = {
        {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {" 2 ", 2}, {"\t4", 4}, {"02", 2},
        // Anything else leaves it to the environment.
        {"", 3}, {"auto", 3}, {"Auto", 3}, {"0", 3}, {"5", 3}, {"-1", 3}, {"+2", 3}, {"2.0", 3},
        {"1.5", 3}, {"0x2", 3}, {"$2", 3}, {"2x", 3}, {"two", 3}, {"99999999999999999999", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("Scale=") + c.setting);
        TFakeScaleSources sources;
        sources.Variables["PLIM_SCALE"] = "3";
        // 192 / 96 = 2, unlike the 3 of PLIM_SCALE. A refused setting that came out as 2 would
        // show that the variable had been passed over.
        sources.Resources = DpiResource("192");
        EXPECT_EQ(ChooseScale(c.setting, sources), c.expected);
    }
}

TEST(DisplayScale, VariablesComeBeforeTheXResourcesInTheirOrder)
{
    // An unusable PLIM_SCALE does not end the search: "big" and "" go on to GDK_SCALE and give 2.
    // With no usable variable at all the resources give 288 / 96 = 3.
    const struct {
        const char* name;
        std::map<std::string, std::string> variables;
        int expected; // with Xft.dpi 288 (3) in the X resources
    } cases[] = {
        {"none", {}, 3},
        {"PLIM_SCALE", {{"PLIM_SCALE", "2"}}, 2},
        {"GDK_SCALE", {{"GDK_SCALE", "4"}}, 4},
        {"PLIM_SCALE before GDK_SCALE", {{"PLIM_SCALE", "1"}, {"GDK_SCALE", "2"}}, 1},
        {"PLIM_SCALE junk", {{"PLIM_SCALE", "big"}, {"GDK_SCALE", "2"}}, 2},
        {"PLIM_SCALE auto", {{"PLIM_SCALE", "auto"}}, 3},
        {"PLIM_SCALE empty", {{"PLIM_SCALE", ""}, {"GDK_SCALE", "2"}}, 2},
        {"PLIM_SCALE 0", {{"PLIM_SCALE", "0"}}, 3},
        {"GDK_SCALE 5", {{"GDK_SCALE", "5"}}, 3},
        {"GDK_SCALE 1.5", {{"GDK_SCALE", "1.5"}}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFakeScaleSources sources;
        sources.Variables = c.variables;
        sources.Resources = DpiResource("288");
        EXPECT_EQ(ChooseScale("", sources), c.expected);
    }
}

TEST(DisplayScale, XftDpiDividedBy96RoundedToNearestWithinOneToFour)
{
    // Rounding comes before the bounds: 240 / 96 = 2.5 gives 3, while 960 / 96 = 10 is cut to 4. A
    // value with anything but a number in it, such as "192dpi", is refused whole and not read as
    // 192.
    const struct {
        std::string resources;
        int expected;
    } cases[] = {
        {DpiResource("96"), 1},
        {DpiResource("120"), 1},   // 1.25
        {DpiResource("143"), 1},   // 1.49
        {DpiResource("144"), 2},   // 1.5 rounds up
        {DpiResource("192"), 2},
        {DpiResource("240"), 3},   // 2.5
        {DpiResource("288"), 3},
        {DpiResource("384"), 4},
        {DpiResource("960"), 4},   // kept at the largest scale
        {DpiResource("48"), 1},    // 0.5: never below 1
        {DpiResource("20"), 1},
        {DpiResource("144.0"), 2},
        {DpiResource(" 192 "), 2},
        // Not a number of pixels per inch: the ordinary screen.
        {DpiResource("0"), 1},
        {DpiResource("-192"), 1},
        {DpiResource("lots"), 1},
        {DpiResource("192dpi"), 1},
        {DpiResource(""), 1},
        {"", 1},
        {"Xft.antialias: 1\n", 1},
        {"Xft.dpi 192\n", 1},
        // Looked up as Xft looks it up.
        {"*dpi: 192\n", 2},
        {"Xft*dpi: 288\n", 3},
        {"xft.dpi: 192\n", 1}, // names are case-sensitive
        {"Xft.dpi: 192\nXft.dpi: 96\n", 1}, // the last one wins
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resources);
        // No variables and, below, an empty setting, so the resources alone decide.
        TFakeScaleSources sources;
        sources.Resources = c.resources;
        EXPECT_EQ(ChooseScale("", sources), c.expected);
    }
}

TEST(DisplayScale, TheXResourcesAreReadOnlyWhenNothingBeforeThemDecides)
{
    TFakeScaleSources sources;
    sources.Resources = DpiResource("192");
    // The results are dropped, since only the number of reads counts here. First the setting
    // decides, then, with "auto", GDK_SCALE does.
    ChooseScale("3", sources);
    sources.Variables["GDK_SCALE"] = "2";
    ChooseScale("auto", sources);
    EXPECT_EQ(sources.ResourceReads, 0);
    // With the variables gone nothing stands before the resources, and one choice reads them
    // exactly once.
    sources.Variables.clear();
    ChooseScale("auto", sources);
    EXPECT_EQ(sources.ResourceReads, 1);
}

TEST(DisplayScale, ReadFromTheDisplaySectionOfTheSettingsFile)
{
    const TTempDir temp("plim-scale");
    const std::string file = (temp.Path() / "PLIM.INI").string();
    const struct {
        const char* name;
        const char* text; // nullptr: no file
        int expected;     // with GDK_SCALE=3
    } cases[] = {
        {"no file", nullptr, 3},
        {"no section", "[PLIM]\nTop=7\n", 3},
        {"no key", "[Display]\nTooltip=0\n", 3},
        {"key", "[PLIM]\nTop=7\n[Display]\nScale=2\n", 2},
        {"any case", "[display]\nscale = 4\n", 4},
        {"auto", "[Display]\nScale=auto\n", 3},
        {"junk", "[Display]\nScale=huge\n", 3},
        {"out of range", "[Display]\nScale=5\n", 3},
        {"in another section", "[PLIM]\nScale=2\n", 3},
        {"quoted", "[Display]\nScale=\"2\"\n", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the row without a text truly have no file, whatever row ran before it.
        std::remove(file.c_str());
        // The stream is a temporary, closed at the end of the statement, so the text is in the
        // file before ReadPlimOptions() opens it.
        if (c.text) std::ofstream(file) << c.text;
        TFakeScaleSources sources;
        // Differs from the 2 and 4 that the files set, so a 3 means the file gave no usable scale.
        sources.Variables["GDK_SCALE"] = "3";
        EXPECT_EQ(ChooseScale(ReadPlimOptions(file).Scale, sources), c.expected);
    }
}

} // namespace
