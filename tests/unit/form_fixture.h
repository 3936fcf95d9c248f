#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/appsettings.h"
#include "app/plim.h"
#include "app/plimoptions.h"
#include "fakes/calllog.h"
#include "fakes/fakeapplication.h"
#include "fakes/fakebeeper.h"
#include "fakes/fakeclock.h"
#include "fakes/fakelauncher.h"
#include "fakes/fakemediaplayer.h"
#include "fakes/fakenotifier.h"
#include "fakes/fakepowerrequest.h"
#include "fakes/fakepowersource.h"
#include "fakes/testfiles.h"
#include "led/ledclock.h"
#include "led/ledlabel.h"
#include "platform/base/timeformat.h"

// The status window with its popup replaced by a record of where it would
// open, and its closing counted; built without a display.
class TTestForm1 : public TForm1 {
public:
    using TForm1::TForm1;

    std::vector<std::pair<int, int>> Popups;
    int Closes = 0;

    void hide() override
    {
        ++Closes;
        TForm1::hide();
    }

protected:
    void PopupMenuAt(int screenX, int screenY) override { Popups.emplace_back(screenX, screenY); }
};

// Fakes for every service, a private program directory, and a clock that
// stands still at 09:30:00 until a test moves it.
class FormTest : public ::testing::Test {
protected:
    TCallLog Log;
    TFakeApplication App{&Log};
    TFakePowerSource Power{&Log};
    TFakeBeeper Beeper{&Log};
    TFakeMediaPlayer Player{&Log};
    TFakePowerRequest Request{&Log};
    TFakeLauncher Launcher;
    TFakeNotifier Notifier{&Log};
    TFakeClock Clock{9, 30, 0};
    const TTempDir Temp{"plim-form"};
    const std::string Dir = Temp.Path().string() + "/";
    std::unique_ptr<TTestForm1> Form;

    void SetUp() override
    {
        // 24-hour, no leading zero, ":" as the separator.
        TTimeFormatSettings format;
        format.TwentyFourHour = true;
        UseTimeFormat(format);
        Power.Set(0, 80, 7200); // on battery, 80 %, two hours
    }

    void TearDown() override
    {
        Form.reset();
        RebuildTimeFormat();
    }

    // Where the program file exeName (by default Dir's "plim") finds its
    // files, as the program entry works it out.
    TAppFiles Files(const std::string& exeName = "") const
    {
        return LocateAppFiles(PlimFileNames(), exeName.empty() ? Dir + "plim" : exeName);
    }

    // The services of the fixture, with the program file exeName.
    TForm1Services Services(const std::string& exeName = "")
    {
        return TForm1Services{App, Power, Beeper, Player, Request, Launcher, Files(exeName), Power, Notifier};
    }

    // The window with services, its settings read as the program entry
    // reads them: once, before it is built.
    TTestForm1& Create(const TForm1Services& services)
    {
        Form = std::make_unique<TTestForm1>(services, ReadPlimOptions(services.Files.SettingsFile));
        return *Form;
    }

    TTestForm1& Create(const std::string& exeName = "") { return Create(Services(exeName)); }

    // Writes PLIM.INI beside the program with the given lines under [PLIM].
    void WriteSettings(const std::string& lines)
    {
        std::ofstream(Dir + "PLIM.INI") << "[PLIM]\n" << lines;
    }

    // The key names of the settings file, in the order of its lines.
    std::vector<std::string> SettingKeys()
    {
        std::vector<std::string> keys;
        std::istringstream in(Slurp(Dir + "PLIM.INI"));
        for (std::string line; std::getline(in, line);) {
            const auto eq = line.find('=');
            if (eq != std::string::npos)
                keys.push_back(line.substr(0, eq));
        }
        return keys;
    }

    // One tick of the clock's timer, as the event loop delivers it.
    void Tick(int hour, int minute, int second)
    {
        Clock.Set(hour, minute, second);
        Form->LEDClock1->TimerTick();
    }

    std::vector<std::string> LoggedSince(std::size_t start) const
    {
        return std::vector<std::string>(Log.Calls.begin() + static_cast<std::ptrdiff_t>(start), Log.Calls.end());
    }
};
