// Plim: a battery and clock gadget for the desktop.
#include <FL/Fl.H>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>

#include "app/appsettings.h"
#include "app/commandline.h"
#include "app/plim.h"
#include "app/plimoptions.h"
#include "platform/sound/alsamediaplayer.h"
#include "platform/files/appfiles.h"
#include "platform/fltk/application.h"
#include "platform/fltk/fltkeventloop.h"
#include "platform/bus/desktopnotifier.h"
#include "platform/fltk/display.h"
#include "platform/x11/displayscale.h"
#include "platform/x11/screensaverwatch.h"
#include "platform/base/exception.h"
#include "platform/memory/givingback.h"
#include "platform/base/programname.h"
#include "platform/bus/localedwatch.h"
#include "platform/bus/logindinhibitor.h"
#include "platform/bus/logindpowerrequest.h"
#include "platform/bus/powerprofilesdaemon.h"
#include "platform/bus/logindsession.h"
#include "platform/base/shelllauncher.h"
#include "platform/files/standarddescriptors.h"
#include "platform/base/translate.h"
#include "platform/bus/busconnection.h"
#include "platform/bus/upowerchargelimit.h"
#include "platform/bus/upowerhistory.h"
#include "platform/bus/upowersource.h"
#include "platform/x11/xbellbeeper.h"

#include "app/pictures/plim.xpm"

int main(int argc, char* argv[])
{
    OpenStandardDescriptors();
    ShareOneHeap();
    SetProgramName(PlimName);
    if (const auto status = AnswerCommandLine(argc, argv, stdout, stderr))
        return *status;
    OpenDisplayOrExit();

    // Only the character type (for text typed into the Run dialog) and the
    // messages' language follow the user's locale. Numbers stay in the C
    // locale that FLTK parses with; the time format and the decimal separator
    // are read from the user's locale where they are needed.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");

    TApplication application;
    const TAppFiles files = LocateAppFiles(PlimFileNames(), application.ExeName());
    // Without a catalogue for the language, the texts stay English.
    BindTranslations(PlimName, files.LocaleFolder);
    // Read once, here: the scale from them is needed before anything is
    // built, the rest by the window.
    const TPlimOptions options = ReadPlimOptions(files.SettingsFile);
    // Sizes depend on it, so it is known before anything is built.
    application.SetScale(ChooseScale(options.Scale, TSystemScaleSources()));
    application.SetTitle(Tr("Plim ! (Battery Status)"));
    application.SetIcon(plim_xpm);

    // No bus, no UPower, no logind: each of these then reports nothing and
    // does nothing, and the window still opens.
    // Descriptors accepted: logind hands Keep Awake's lock over as one.
    TFltkEventLoop loop;
    TBusConnection bus(loop, bkSystem, true);
    TUPowerSource power(bus);
    Guarded([&] { power.Start(std::chrono::milliseconds(1000)); });
    TLogindPowerRequest powerRequest(bus);
    TXBellBeeper beeper;
    TAlsaMediaPlayer mediaPlayer;
    TShellLauncher launcher;
    // Joins the session bus with its first notice, if one is ever sent.
    TDesktopNotifier notifier(loop, PlimName, PlimName);
    // A device's notices (a mouse's) have a connection and a place of their
    // own, made with the first.
    TDesktopNotifier deviceNotifier(loop, PlimName, PlimName);
    TUPowerHistory history(bus, power);
    // Nobody sees the clock while the screen is blanked or the session locked.
    TScreenSaverWatch screenSaver;
    Guarded([&] { screenSaver.Start(); });
    TLogindSession session(bus);
    Guarded([&] { session.Start(); });
    TUPowerHistory rates(bus, power, TUPowerHistory::hsRate);
    // Started by the window, unless their keys switch them off.
    TPowerProfilesDaemon profiles(bus);
    TLogindInhibitor inhibitor(bus, "Plim", Tr("Keep Awake is checked"));
    TLocaledWatch localed(bus);
    TUPowerChargeLimit chargeLimit(bus, power);

    auto form = std::make_unique<TForm1>(
        TForm1Services{application, power, beeper, mediaPlayer, powerRequest, launcher, files, power,
                       notifier, &history, &profiles, &inhibitor, &localed, &chargeLimit, &deviceNotifier,
                       {&screenSaver, &session}, &rates},
        options);
    application.Run(form.get());
    form.reset();
    return 0;
}
