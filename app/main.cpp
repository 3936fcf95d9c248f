// Plim: a battery and clock gadget for the desktop.
#include <FL/Fl.H>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>

#include "app/appsettings.h"
#include "app/commandline.h"
#include "app/plim.h"
#include "platform/sound/alsamediaplayer.h"
#include "platform/files/appfiles.h"
#include "platform/fltk/application.h"
#include "platform/bus/desktopnotifier.h"
#include "platform/x11/display.h"
#include "platform/x11/displayscale.h"
#include "platform/files/exception.h"
#include "platform/memory/givingback.h"
#include "platform/files/programname.h"
#include "platform/bus/logindpowerrequest.h"
#include "platform/files/shelllauncher.h"
#include "platform/bus/systembus.h"
#include "platform/bus/upowerhistory.h"
#include "platform/bus/upowersource.h"
#include "platform/x11/xbellbeeper.h"

#include "app/pictures/plim.xpm"

int main(int argc, char* argv[])
{
    ShareOneHeap();
    SetProgramName(PlimName);
    if (const auto status = AnswerCommandLine(argc, argv, stdout, stderr))
        return *status;
    OpenDisplayOrExit();

    // Only the character type follows the user's locale (for text typed into
    // the Run dialog). Numbers stay in the C locale that FLTK parses with; the
    // time format and the decimal separator are read from the user's locale
    // where they are needed.
    std::setlocale(LC_CTYPE, "");

    TApplication application;
    // Sizes depend on it, so it is known before anything is built.
    application.SetScale(
        ReadScale(LocateAppFiles(PlimFileNames(), application.ExeName()).SettingsFile, TSystemScaleSources()));
    application.SetTitle("Plim ! (Battery Status)");
    application.SetIcon(plim_xpm);

    // No bus, no UPower, no logind: each of these then reports nothing and
    // does nothing, and the window still opens.
    TSystemBus bus;
    TUPowerSource power(bus);
    Guarded([&] { power.Start(std::chrono::milliseconds(1000)); });
    TLogindPowerRequest powerRequest(bus);
    TXBellBeeper beeper;
    TAlsaMediaPlayer mediaPlayer;
    TShellLauncher launcher;
    // Joins the session bus with its first notice, if one is ever sent.
    TDesktopNotifier notifier(PlimName, PlimName);
    TUPowerHistory history(bus, power);

    auto form = std::make_unique<TForm1>(
        TForm1Services{application, power, beeper, mediaPlayer, powerRequest, launcher, application.ExeName(), power,
                       notifier, &history});
    Form1 = form.get();
    application.Run(form.get());
    form.reset();
    return 0;
}
