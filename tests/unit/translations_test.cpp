/*
 * Checks the texts the program shows under German, French, Spanish, English and C message locales,
 * mostly against literal strings. A test first calls UseLocale, which makes the locale when
 * needed, points LOCPATH at it and binds the built catalogues, and only then creates the form, so
 * that the captions are made with the language in force. The menu is read through MenuItems as a
 * flat list whose order the expected lists share, and through MenuLevels where access keys must
 * differ. Locale and environment belong to the whole process, so UseLocale records what it changes
 * and TearDown puts it back.
 */
#include <algorithm>
#include <clocale>
#include <filesystem>
#include <map>
#include <set>

#include <FL/Fl_Box.H>
#include <FL/Fl_Return_Button.H>

#include "app/about95.h"
#include "app/devicetext.h"
#include "app/powertip.h"
#include "platform/files/inifile.h"
#include "platform/base/translate.h"
#include "unit/form_fixture.h"

namespace {

namespace fs = std::filesystem;

// The program's own catalogues, as the build compiles them beside it.
const char* const LocaleFolder = PLIM_LOCALE_BUILD_DIR;

// Locales of their own, made with localedef into a private folder (LOCPATH):
// the machine need have none of them installed.
class TranslationsTest : public FormTest {
protected:
    // Runs after a skipped or failed test too, so a UseLocale that stopped halfway leaves nothing
    // behind for the next test in the process.
    void TearDown() override
    {
        FormTest::TearDown();
        UnbindTranslations();
        std::setlocale(LC_MESSAGES, "C");
        Restore("LOCPATH", FLocPath);
        Restore("LANGUAGE", FLanguage);
    }

    // Messages in `locale` (a name as LANG gives it), the program's domain
    // bound to the build's catalogues. Skips the test where the locale can't
    // be made.
    void UseLocale(const std::string& locale)
    {
        // LANGUAGE would choose a language of its own over the locale's.
        Keep("LANGUAGE", FLanguage);
        unsetenv("LANGUAGE");
        // "C" is built into the C library and needs neither localedef nor LOCPATH; "C.UTF-8" takes
        // the same road as the named languages.
        if (locale != "C") {
            const std::string folder = Temp.Path().string() + "/locales";
            fs::create_directories(folder);
            const std::string made = folder + "/" + locale;
            if (!fs::exists(made)) {
                // "de_DE.UTF-8" gives the source "de_DE"; a name without a dot is taken whole, as
                // find then returns npos.
                const std::string source = locale.substr(0, locale.find('.'));
                const std::string command =
                    "localedef -i " + source + " -f UTF-8 " + made + " >/dev/null 2>&1";
                // Warnings about the locale's sources still make it (status 1).
                const int status = std::system(command.c_str());
                // The folder decides, not the status, since localedef may warn and still make the
                // locale. GTEST_SKIP returns from this function only, so a caller must ask
                // IsSkipped() and return by itself.
                if (!fs::exists(made))
                    GTEST_SKIP() << "localedef cannot make " << locale << " (status " << status << ")";
            }
            Keep("LOCPATH", FLocPath);
            // Has to come before setlocale, which looks the locale up in this folder.
            setenv("LOCPATH", folder.c_str(), 1);
        }
        // Only the message category changes, so number formatting does not follow the language.
        // The assertion too leaves just this function, hence HasFatalFailure() in the callers.
        ASSERT_NE(std::setlocale(LC_MESSAGES, locale.c_str()), nullptr) << locale;
        BindTranslations("plim", LocaleFolder);
    }

private:
    // A variable's state before the test. Kept without a Value means that it was not set, which
    // Restore must tell apart from one never recorded.
    struct TSaved {
        bool Kept = false;
        std::optional<std::string> Value;
    };
    TSaved FLocPath, FLanguage;

    // The first call for a variable wins. In a loop over languages the second UseLocale finds
    // LOCPATH already pointing at the test's own folder, and recording that would lose the value
    // from before the test.
    static void Keep(const char* name, TSaved& saved)
    {
        if (saved.Kept)
            return;
        saved.Kept = true;
        // The text is copied at once, as a later setenv or unsetenv may invalidate the pointer
        // getenv returned.
        if (const char* value = std::getenv(name))
            saved.Value = value;
    }

    // Leaves a variable alone that Keep never recorded, such as LOCPATH in a test that uses no
    // locale but "C".
    static void Restore(const char* name, const TSaved& saved)
    {
        if (!saved.Kept)
            return;
        if (saved.Value)
            setenv(name, saved.Value->c_str(), 1);
        else
            unsetenv(name);
    }
};

// Every item of the menu, submenus and hidden ones too, in order.
std::vector<Fl_Menu_Item*> MenuItems(TTestForm1& form)
{
    // Tests compare this list with their expected captions by position, so an item added here
    // needs its text at the same place in each of those lists.
    return {form.DisplayIcons, form.OnTop,    form.MinimizeItem, form.Sound,    form.TestC,
            form.TestC1,       form.TestCH,   form.TestCX,       form.Suspend,  form.KeepAwake,
            form.PowerMode,    form.PowerSaver, form.Balanced,   form.Performance, form.SavePos,
            form.Run,          form.BatteryHistory, form.ChargeLimitItem, form.about, form.Exit};
}

// The menu's levels: the top one, the chime's and the power modes'.
std::vector<std::vector<Fl_Menu_Item*>> MenuLevels(TTestForm1& form)
{
    // An access key need only be unique among the items open together. In German "&Symbole
    // anzeigen" and "&Stundenzahl schlagen" both use "s", which is fine as they sit on different
    // levels. The items that open a submenu, TestC and PowerMode, count in the top level.
    return {{form.DisplayIcons, form.OnTop, form.MinimizeItem, form.Sound, form.TestC, form.Suspend, form.KeepAwake,
             form.PowerMode, form.SavePos, form.Run, form.BatteryHistory, form.ChargeLimitItem, form.about,
             form.Exit},
            {form.TestC1, form.TestCH, form.TestCX},
            {form.PowerSaver, form.Balanced, form.Performance}};
}

// The letter after the one "&" of a caption, in lower case (ASCII), or
// empty when the caption has no access key or more than one.
std::string AccessKey(const char* caption)
{
    const std::string text(caption);
    const auto at = text.find('&');
    // An "&" at the very end has no letter to mark, and a doubled "&&" counts as two, so both give
    // an empty key.
    if (at == std::string::npos || at + 1 >= text.size() || text.find('&', at + 1) != std::string::npos)
        return std::string();
    // Takes in the whole UTF-8 character: bytes of the form 10xxxxxx continue the one before. For
    // "&É" the key is the two bytes C3 89, not half a letter.
    std::size_t end = at + 2;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    std::string key = text.substr(at + 1, end - at - 1);
    // Makes "&Ton" and "&turn" both "t", so that captions differing only in case clash. Longer
    // keys, those outside ASCII, are left as they are.
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z')
        key[0] = static_cast<char>(key[0] - 'A' + 'a');
    return key;
}

TEST_F(TranslationsTest, UnderAGermanLocaleTheMenuIsGerman)
{
    UseLocale("de_DE.UTF-8");
    // UseLocale's skip or failed assertion ended only that call; without this the test would go on
    // in the wrong language.
    if (IsSkipped() || HasFatalFailure())
        return;
    auto& form = Create();
    const std::vector<std::string> german = {
        "&Symbole anzeigen", "Immer im &Vordergrund", "Mi&nimieren", "&Ton", "Stunden&gong",
        "&Einmal pro Stunde schlagen", "&Stundenzahl schlagen", "Den !@@#$% Gong &ABSCHALTEN !!!",
        "Be&reitschaft", "&Wach halten", "Energie&modus", "Energie&sparen", "&Ausgewogen", "&Leistung",
        "&Optionen speichern", "&Ausführen", "A&kkuverlauf...", "&Ladegrenze", "&Info", "&Beenden",
    };
    std::vector<std::string> shown;
    for (Fl_Menu_Item* item : MenuItems(form))
        shown.push_back(item->label());
    EXPECT_EQ(shown, german);
    // The caption and the dialogs follow.
    EXPECT_EQ(form.Caption(), "Akku");
    // The new status has to reach the open form, whose caption then goes from "Akku" to "Lädt".
    Power.Set(1, 80, 0xFFFFFFFFu);
    Power.Broadcast();
    EXPECT_EQ(form.Caption(), "Lädt");
    form.SuspendClick();
    // An assertion rather than an expectation, as indexing an empty list below would be undefined.
    ASSERT_EQ(App.Boxes.size(), 1u);
    EXPECT_EQ(App.Boxes[0].Text, "Soll dieser Laptop in Bereitschaft gehen?");
    EXPECT_EQ(App.Boxes[0].Caption, "Plim! Bereitschaft");
    form.RunClick();
    ASSERT_EQ(App.Queries.size(), 1u);
    EXPECT_EQ(App.Queries[0].Caption, "Plim! Ausführen");
    EXPECT_EQ(App.Queries[0].Prompt, "Auszuführender Befehl");
    TAboutBox box;
    EXPECT_EQ(box.Caption(), "Plim über Plim !");
    EXPECT_STREQ(box.OKButton->label(), "OK");
}

TEST_F(TranslationsTest, UnderAGermanLocaleTheTooltipAndTheNoticesAreGerman)
{
    UseLocale("de_DE.UTF-8");
    if (IsSkipped() || HasFatalFailure())
        return;
    TPowerDetail detail;
    detail.Reachable = detail.Present = detail.OnBattery = true;
    detail.State = bsDischarging;
    detail.Percentage = 55.0;
    // 5400 seconds are 90 minutes, shown as 1:30.
    detail.TimeToEmpty = 5400;
    // 9.25 is exact in binary, so the expected "9,3" pins down that a half rounds up; rounding to
    // even would give 9,2.
    detail.EnergyRate = 9.25;
    TPeripheralDetail mouse;
    mouse.Type = 5;
    mouse.Model = "MX Master 3";
    mouse.Percentage = 9.0;
    detail.Peripherals = {mouse};
    detail.LastSleep.Known = true;
    // 7 * 60 + 12 is 432 minutes, or 25920 seconds, which come back as "7 h 12 min". The charge
    // below falls from 59 to 55, hence the minus 4 %.
    detail.LastSleep.Seconds = (7 * 60 + 12) * 60;
    detail.LastSleep.PercentBefore = 59.0;
    detail.LastSleep.PercentAfter = 55.0;
    // The decimal separator is the locale's, handed in.
    EXPECT_EQ(PowerTipText(detail, ","), "Entlädt: 55,0 %\nRestzeit 1:30\nLeistung 9,3 W\nMaus MX Master 3: 9 %\n"
                                         "Ruhezustand 7 h 12 min: \u2212" "4 %");
    // A reason the daemon is not known to give stays as it came.
    EXPECT_EQ(PerformanceDegradedText("lap-detected,the-moon"),
              "Leistung eingeschränkt: Laptop auf dem Schoß, the moon");
    EXPECT_EQ(PeripheralLowSummary(mouse, wlLow), "Maus-Akku schwach: 9 %");
}

TEST_F(TranslationsTest, EachLanguageTranslatesEveryItemWithAnAccessKeyOfItsOwn)
{
    // The captions before any locale is chosen, copied into strings because the labels may go with
    // the form.
    std::vector<std::string> english;
    {
        auto& form = Create();
        for (Fl_Menu_Item* item : MenuItems(form))
            english.push_back(item->label());
        // The form must go before the next Create; the block ends here too, so the reference to it
        // can't be used afterwards.
        Form.reset();
    }
    for (const char* locale : {"de_DE.UTF-8", "fr_FR.UTF-8", "es_ES.UTF-8"}) {
        SCOPED_TRACE(locale);
        UseLocale(locale);
        // The skip holds for the whole test, so the languages after this one are not tried either.
        if (IsSkipped() || HasFatalFailure())
            return;
        auto& form = Create();
        const std::vector<Fl_Menu_Item*> items = MenuItems(form);
        // (A word may be the same in both: "&Performance".)
        EXPECT_NE(items[0]->label(), english[0]) << "translated";
        // The captions are matched by index with the English ones. The chime's "!@@#$%" holds two
        // "@", which FLTK draws as one, so a translation that drops or adds one is caught by the
        // count.
        for (std::size_t index = 0; index < items.size(); ++index) {
            const std::string label = items[index]->label();
            SCOPED_TRACE(label);
            // FLTK reads a lone "@" as the start of a symbol.
            EXPECT_EQ(std::count(label.begin(), label.end(), '@'),
                      std::count(english[index].begin(), english[index].end(), '@'));
        }
        for (const auto& level : MenuLevels(form)) {
            std::map<std::string, std::string> keys;
            for (Fl_Menu_Item* item : level) {
                const std::string key = AccessKey(item->label());
                EXPECT_FALSE(key.empty()) << item->label() << ": one access key";
                // emplace leaves an existing entry in place: for a key already taken, added is
                // false and place points at the earlier caption, which the message then names.
                const auto [place, added] = keys.emplace(key, item->label());
                EXPECT_TRUE(added) << item->label() << " and " << place->second << " share " << key;
            }
        }
        Form.reset();
    }
}

// The texts the window, the menu and the dialogs are defined with.
TEST_F(TranslationsTest, UnderCAndEnglishLocalesEveryTextStaysAsDesigned)
{
    // Compared to the letter, spelling and spaces included, so a changed design text has to be
    // changed here as well.
    const std::vector<std::string> menu = {
        "&Display Icons", "Stay On &Top", "Mi&nimize", "&Sound", "&Hourly Chime", "Chime &Once pre Hour",
        "Chime &Number of Hours", "&Turn the !@@#$% Chime OFF !!!", "Sus&pend", "&Keep Awake", "Power &Mode",
        "Power &Saver", "&Balanced", "&Performance", "Save &Options", "&Run", "&Battery History...",
        "Charge &Limit", "&About", "E&xit",
    };
    // Shown elsewhere than through the form: the program's start, the
    // dialogs' buttons, the settings file's error.
    const char* const texts[] = {"Plim ! (Battery Status)", "OK", "Cancel", "Unable to write to %s"};
    for (const char* locale : {"C", "C.UTF-8", "en_US.UTF-8"}) {
        SCOPED_TRACE(locale);
        UseLocale(locale);
        if (IsSkipped() || HasFatalFailure())
            return;
        auto& form = Create();
        std::vector<std::string> shown;
        for (Fl_Menu_Item* item : MenuItems(form))
            shown.push_back(item->label());
        EXPECT_EQ(shown, menu);
        EXPECT_EQ(form.Caption(), "Battery");
        Power.Set(1, 80, 0xFFFFFFFFu);
        Power.Broadcast();
        EXPECT_EQ(form.Caption(), "Charging");
        // Back on battery, because Power outlives the form and the next pass expects a new form to
        // start with "Battery".
        Power.Set(0, 80, 7200);
        // App keeps its boxes and queries from pass to pass; uncleared, the second locale would
        // find two and fail the size check.
        App.Boxes.clear();
        form.SuspendClick();
        ASSERT_EQ(App.Boxes.size(), 1u);
        EXPECT_EQ(App.Boxes[0].Text, "Do you want to Suspend this Laptop ?");
        EXPECT_EQ(App.Boxes[0].Caption, "Plim! Suspend");
        App.Queries.clear();
        form.RunClick();
        ASSERT_EQ(App.Queries.size(), 1u);
        EXPECT_EQ(App.Queries[0].Caption, "Run Plim!");
        EXPECT_EQ(App.Queries[0].Prompt, "Command to Run");
        {
            TAboutBox box;
            EXPECT_EQ(box.Caption(), "Plim About Plim !");
            EXPECT_STREQ(box.ProductName->label(), "Plim !");
            EXPECT_STREQ(box.Version->label(), "Version 1.0  (June 1996) ");
            EXPECT_STREQ(box.OKButton->label(), "OK");
        }
        for (const char* text : texts)
            EXPECT_STREQ(Tr(text), text);
        // The folder "gone" does not exist, so the write must throw; reaching ADD_FAILURE means it
        // did not. The message shows the "%s" of the pattern filled with the full path.
        try {
            TIniFile(Dir + "gone/PLIM.INI").WriteString("PLIM", "Top", "7");
            ADD_FAILURE() << "a write into a missing folder";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to write to " + Dir + "gone/PLIM.INI");
        }
        Form.reset();
    }
}

TEST_F(TranslationsTest, WithoutItsCatalogueALanguageFallsBackToEnglish)
{
    UseLocale("de_DE.UTF-8");
    if (IsSkipped() || HasFatalFailure())
        return;
    // Replaces the binding UseLocale just made, while the locale stays German. The English
    // captions below are thus due to the absent catalogue alone. It must precede Create, which
    // makes the captions.
    BindTranslations("plim", Temp.Path().string() + "/no-such-folder");
    auto& form = Create();
    EXPECT_STREQ(form.about->label(), "&About");
    EXPECT_EQ(form.Caption(), "Battery");
}

} // namespace
