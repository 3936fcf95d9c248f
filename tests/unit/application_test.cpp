/*
 * Checks the application object through a subclass that records message boxes instead of showing
 * them, so errors can be raised without a display or a user. Errors reach that object while it
 * lives and standard error afterwards, and the global Application points to it for the same span.
 * Its lifetime therefore matters here, and two of the tests end it early with an inner scope.
 */
#include "platform/fltk/application.h"
#include "platform/base/exception.h"

#include <gtest/gtest.h>
// After gtest: X's macros (None, Bool) would clash with its names.
#include <FL/x.H>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Answers every box itself and remembers what it was asked.
class TRecordingApplication : public TApplication {
public:
    struct TBox {
        std::string text, caption;
        int flags;
    };
    std::vector<TBox> Boxes;

    int MessageBox(const std::string& text, const std::string& caption, int flags) override
    {
        Boxes.push_back({text, caption, flags});
        return IDOK;
    }
};

TEST(Application, ExeNameIsThisProgramsFile)
{
    TRecordingApplication app;
    const std::filesystem::path exe = app.ExeName();
    EXPECT_TRUE(exe.is_absolute()) << exe;
    EXPECT_TRUE(std::filesystem::is_regular_file(exe)) << exe;
    EXPECT_EQ(exe.filename(), "unit_tests");
}

TEST(Application, ErrorBoxShowsTheTextWithAFullStopCaptionedWithTheTitleOfThatMoment)
{
    TRecordingApplication app;
    app.SetTitle("10:59:58");
    // The title changes between the errors, so a caption remembered from the first one would not
    // pass.
    HandleException(EIniFileException("Unable to write to /tmp/PLIM.INI"));
    app.SetTitle("10:59:59");
    Guarded([] { throw EMCIDeviceError("The specified device is not open or is not recognized by MCI"); });
    // An int is no Exception and carries no message, so the box falls back to a fixed text.
    Guarded([] { throw 42; });

    // Must hold before the loop, which indexes the three expected rows by the number of recorded
    // boxes.
    ASSERT_EQ(app.Boxes.size(), 3u);
    const struct {
        const char* text;
        const char* caption;
    } expected[] = {
        {"Unable to write to /tmp/PLIM.INI.", "10:59:58"},
        {"The specified device is not open or is not recognized by MCI.", "10:59:59"},
        {"Unknown error.", "10:59:59"},
    };
    for (size_t i = 0; i < app.Boxes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(app.Boxes[i].text, expected[i].text);
        EXPECT_EQ(app.Boxes[i].caption, expected[i].caption);
        EXPECT_EQ(app.Boxes[i].flags, MB_OK | MB_ICONSTOP);
    }
}

TEST(Application, AfterTheApplicationIsGoneErrorsGoToStandardError)
{
    {
        TRecordingApplication app;
    }
    testing::internal::CaptureStderr();
    HandleException(Exception("Late"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Late.\n");
}

TEST(Application, IsTheOneApplicationWhileItLives)
{
    // The null check at the end supposes that no application object existed before this one.
    if (Application) GTEST_SKIP() << "another application object is alive";
    {
        TRecordingApplication app;
        EXPECT_EQ(Application, &app);
    }
    EXPECT_EQ(Application, nullptr);
}

TEST(Application, TitleAndTaskbarCallsNeedNoDisplay)
{
    const bool hadDisplay = fl_display != nullptr;
    TRecordingApplication app;
    // 9:05:01 comes twice, so setting an unchanged title is exercised as well.
    for (const char* title : {"Plim ! (Battery Status)", "9:05:01", "9:05:01", "9:05:02"}) app.SetTitle(title);
    app.HideApplicationWindow();
    EXPECT_EQ(app.Title(), "9:05:02");
    EXPECT_FALSE(app.Minimized());
    if (!hadDisplay) {
        EXPECT_EQ(fl_display, nullptr);
    }
}

} // namespace
