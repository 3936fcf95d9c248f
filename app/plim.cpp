#include "app/plim.h"

#include <FL/Fl.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_RGB_Image.H>
#include <algorithm>
#include <cmath>
#include <memory>
#include <sys/stat.h>

#include "app/about95.h"
#include "app/historywindow.h"
#include "app/devicetext.h"
#include "app/numberformat.h"
#include "app/powertip.h"
#include "app/powerview.h"
#include "led/ledclock.h"
#include "led/ledlabel.h"
#include "platform/files/appfiles.h"
#include "platform/fltk/application.h"
#include "platform/beeper.h"
#include "platform/base/debuglog.h"
#include "platform/chargelimit.h"
#include "platform/base/exception.h"
#include "platform/keepawake.h"
#include "platform/launcher.h"
#include "platform/mediaplayer.h"
#include "platform/notifier.h"
#include "platform/fltk/popupmenu.h"
#include "platform/powerdetail.h"
#include "platform/powerhistory.h"
#include "platform/powerprofiles.h"
#include "platform/powerrequest.h"
#include "platform/powersource.h"
#include "platform/screenwatch.h"
#include "platform/base/timeformat.h"
#include "platform/base/timesource.h"
#include "platform/base/translate.h"
#include "platform/timelocale.h"
#include "platform/tplace.h"

#include "app/pictures/batt1.xpm"
#include "app/pictures/batt2.xpm"
#include "app/pictures/batt3.xpm"
#include "app/pictures/batt4.xpm"
#include "app/pictures/batthalf.xpm"
#include "app/pictures/plim.xpm"
#include "app/pictures/plim16.xpm"
#include "app/pictures/plug.xpm"

std::string LastRunCommand;

namespace {

// The window as designed; the creation sequence replaces the size. Sizes and
// places here and below are at scale 1 and are multiplied by the program's
// scale; Left and Top are screen places and stay as they are.
constexpr int DesignLeft = 396;
constexpr int DesignTop = 7;
constexpr int DesignClientWidth = 152;
constexpr int DesignClientHeight = 125;

// Extra width beside the clock: icons off; icons on, on battery; icons on, on mains.
constexpr int WidthNoIcons = 5;
constexpr int WidthIconsBattery = 37;
constexpr int WidthIconsMains = 70;
// Caption bar and borders below the clock and the life-time label.
constexpr int HeightExtra = 28;
// Of that, the caption bar and borders the window was drawn for. The frame is
// the window manager's and keeps its size at any scale, so this part of the
// outer height is not multiplied: the rest is the band below the labels.
constexpr int FrameAllowance = 21;
// What the width rules allow for the frame's side borders: the client width
// the controls in view need is the width less this (107 on battery with icons).
// Wider borders make the window wider instead of cutting the icons off.
constexpr int SideFrameAllowance = 2;
// The client height the controls in view need: the labels and the band below
// them, as under the 21-pixel caption bar and borders the window was drawn
// for. A taller frame makes the window taller instead of clipping the labels.
// Times the scale, as the controls are.
constexpr int NeededClientHeight = 47;

constexpr int PictureSize = 32;
constexpr TPlace BattLifePlace{72, 4, PictureSize, PictureSize};
constexpr TPlace IcoPowerPlace{102, 62, PictureSize, PictureSize};
constexpr TPlace IcoDisplayPlace{106, 4, PictureSize, PictureSize};
constexpr TPlace Batt1Place{52, 62, PictureSize, PictureSize};
constexpr TPlace Batt2Place{50, 90, PictureSize, PictureSize};
constexpr TPlace Batt3Place{6, 94, PictureSize, PictureSize};
constexpr TPlace Batt4Place{90, 88, PictureSize, PictureSize};

// The LED controls size themselves from their caption and segment size.
constexpr TPlace LEDClock1Place{0, 0};
constexpr TPlace LEDLabel1Place{0, 22};
constexpr TPlace LEDLabel2Place{36, 22};

// The double click opens the menu this far inside the window's bottom-right corner.
constexpr int PopupInset = 20;

// Indices of the items in PopupMenu1.
enum TMenuIndex {
    miDisplayIcons, miOnTop, miMinimizeItem, miSound, miTestC, miTestC1, miTestCH, miTestCX,
    miTestCEnd, miSuspend, miKeepAwake, miPowerMode, miPowerSaver, miBalanced, miPerformance, miPowerModeEnd,
    miSavePos, miRun, miBatteryHistory, miChargeLimit, miAbout, miExit, miEnd
};

// A FIFO or a device by the chime's name would only block or fail the player.
bool FileExists(const std::string& name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void SetChecked(Fl_Menu_Item* item, bool checked)
{
    if (checked)
        item->set();
    else
        item->clear();
}

// A service's reason inside an error box, which ends it with its own full stop.
std::string Reason(std::string text)
{
    while (!text.empty() && (text.back() == '.' || text.back() == ' '))
        text.pop_back();
    return text;
}

void RunHandler(void (TForm1::*handler)(), TForm1* form)
{
    Guarded([&] { (form->*handler)(); });
}

template <void (TForm1::*Handler)()>
void MenuCallback(Fl_Widget*, void* form)
{
    RunHandler(Handler, static_cast<TForm1*>(form));
}

} // namespace

// The pictures the window shows, owned by it for its lifetime. The picture
// controls draw them larger by the scale, pixel for pixel.
struct TForm1::TPictures {
    Fl_Pixmap Full{batt1_xpm};
    Fl_Pixmap Half{batt2_xpm};
    Fl_Pixmap Low{batt3_xpm};
    Fl_Pixmap Empty{batt4_xpm};
    Fl_Pixmap Plug{plug_xpm};
    Fl_Pixmap YellowBattery{batthalf_xpm};
    Fl_Pixmap Icon{plim_xpm};
    Fl_Pixmap SmallIcon{plim16_xpm};
};

TForm1::TForm1(const TForm1Services& services, const TPlimOptions& options)
    : TForm(DesignLeft, DesignTop, DesignClientWidth * services.App.Scale(),
            DesignClientHeight * services.App.Scale(), "Plim")
    , MediaPlayer1(services.MediaPlayer)
    , FScale(services.App.Scale())
    , FPictures(new TPictures)
    , FServices(services)
    , FOptions(options)
    , FTooltip(*this, [this] { return TooltipText(); })
    , FLowBattery(services.Notifier)
    , FPeripheralNotice(services.DeviceNotifier)
    , FChimeWake([this] { LEDClock1->TimerTick(); })
    , FChime(MediaPlayer1)
{
    begin();
    auto picture = [this](const TPlace& design, Fl_Pixmap& pixmap) {
        const TPlace place = design * FScale;
        auto* box = new TImage(place.Left, place.Top, place.Width, place.Height);
        box->SetPicture(&pixmap);
        box->SetScale(FScale);
        return box;
    };
    BattLife = picture(BattLifePlace, FPictures->Full);

    // Segment size 1 magnified by the scale: the picture of scale 1, larger.
    const TPlace clockPlace = LEDClock1Place * FScale;
    LEDClock1 = new TLEDClock(clockPlace.Left, clockPlace.Top);
    LEDClock1->SetUnlitColor(clBlack);
    LEDClock1->SetSegmentSize(1);
    LEDClock1->SetScale(FScale);
    LEDClock1->SetInterval(1000);

    const TPlace label1Place = LEDLabel1Place * FScale;
    LEDLabel1 = new TLEDLabel(label1Place.Left, label1Place.Top);
    LEDLabel1->SetUnlitColor(0x004000);
    LEDLabel1->SetLitColor(clRed);
    LEDLabel1->SetSegmentSize(1);
    LEDLabel1->SetScale(FScale);

    const TPlace label2Place = LEDLabel2Place * FScale;
    LEDLabel2 = new TLEDLabel(label2Place.Left, label2Place.Top);
    LEDLabel2->SetUnlitColor(0x004000);
    LEDLabel2->SetSegmentSize(1);
    LEDLabel2->SetScale(FScale);

    IcoPower = picture(IcoPowerPlace, FPictures->Plug);
    IcoDisplay = picture(IcoDisplayPlace, FPictures->YellowBattery);
    Batt1 = picture(Batt1Place, FPictures->Full);
    Batt2 = picture(Batt2Place, FPictures->Half);
    Batt3 = picture(Batt3Place, FPictures->Low);
    Batt4 = picture(Batt4Place, FPictures->Empty);
    end();

    // The stores lie below the window's edge; kept hidden so that no window
    // size, frame or lack of one ever brings them into view.
    for (TImage* store : {IcoPower, Batt1, Batt2, Batt3, Batt4})
        store->hide();

    BuildMenu();

    LEDClock1->OnTimer = [this](TLEDClock&) { RunHandler(&TForm1::LEDClock1Timer, this); };
    for (TLEDGadget* control : {static_cast<TLEDGadget*>(LEDClock1), static_cast<TLEDGadget*>(LEDLabel1),
                                static_cast<TLEDGadget*>(LEDLabel2)})
        control->OnDblClick = [this](TLEDGadget&) { RunHandler(&TForm1::FormDblClick, this); };
    OnPaint = [this] { FormPaint(); };
    // Iconified from its caption bar, the window goes to the taskbar as the
    // Minimize command sends it, and comes back from there.
    OnMinimize = [this] { RunHandler(&TForm1::MinimizeItemClick, this); };
    SetMinClientHeight(NeededClientHeight * FScale);
    FTooltip.SetScale(FScale);
    // A desktop gadget: on every workspace.
    SetAllWorkspaces(true);
    FServices.PowerSource.OnPowerBroadcast = [this](const TPowerSnapshot& power) {
        Guarded([&] { WMPowerBroadcast(power); });
    };
    // An open tooltip follows the detail (plugging in, a new estimate); a
    // closed one costs nothing.
    FServices.PowerDetail.OnDetailChange = [this](const TPowerSnapshot& power) {
        Guarded([&] { PowerSnapshotChanged(power); });
    };
    if (FServices.ChargeLimit)
        FServices.ChargeLimit->OnRefused = [](bool enabled, TChargeLimitRefusal why, const std::string& reason) {
            Guarded([&] { throw Exception(ChargeLimitRefusalText(enabled, why, reason)); });
        };
    // The services' refusals reach here outside their bus rounds, guarded:
    // each shows the error box.
    if (TPowerProfiles* profiles = FServices.PowerProfiles) {
        profiles->OnChange = [this] { Guarded([this] { FTooltip.Refresh(); }); };
        profiles->OnRefused = [](const std::string& reason) {
            throw Exception(FormatText(Tr("Cannot change the power mode: %s"), Reason(reason).c_str()));
        };
    }
    if (TKeepAwake* awake = FServices.SleepInhibitor) {
        awake->OnRefused = [](const std::string& reason) {
            throw Exception(FormatText(Tr("Cannot keep the laptop awake: %s"), Reason(reason).c_str()));
        };
    }
    if (TTimeLocaleSource* locale = FServices.TimeLocale)
        locale->OnTimeLocaleChange = [this](const std::string& name) { TimeLocaleChanged(name); };

    for (TScreenWatch* watch : FServices.ScreenWatches)
        watch->OnChange = [this] { RunHandler(&TForm1::ScreenWatchChange, this); };

    RunHandler(&TForm1::FormActivate, this);
    // A battery already low at start is told of too; a limit already there
    // shows its item.
    RunHandler(&TForm1::CheckLowBattery, this);
    RunHandler(&TForm1::PowerDetailChanged, this);
    // A screen blanked or locked before the window was built.
    RunHandler(&TForm1::ScreenWatchChange, this);
}

TForm1::~TForm1()
{
    delete FHistoryWindow;
    FServices.PowerSource.OnPowerBroadcast = nullptr;
    FServices.PowerDetail.OnDetailChange = nullptr;
    if (FServices.PowerProfiles) {
        FServices.PowerProfiles->OnChange = nullptr;
        FServices.PowerProfiles->OnRefused = nullptr;
    }
    if (FServices.SleepInhibitor)
        FServices.SleepInhibitor->OnRefused = nullptr;
    if (FServices.TimeLocale)
        FServices.TimeLocale->OnTimeLocaleChange = nullptr;
    if (FServices.ChargeLimit)
        FServices.ChargeLimit->OnRefused = nullptr;
    for (TScreenWatch* watch : FServices.ScreenWatches)
        watch->OnChange = nullptr;
}

void TForm1::show()
{
    // Icons are handed to the window manager when the window maps; making
    // them needs the display, so they are made then and not at construction.
    if (!shown()) {
        const Fl_RGB_Image big(&FPictures->Icon);
        const Fl_RGB_Image small(&FPictures->SmallIcon);
        const Fl_RGB_Image* images[] = {&big, &small};
        icons(images, 2); // copied by the window
    }
    TForm::show();
}

void TForm1::BuildMenu()
{
    struct TItem {
        const char* Caption;
        int Flags;
        Fl_Callback* Handler;
    };
    // "@" starts a symbol in an FLTK label; "@@" shows it as written.
    // Translated as they are put in the menu.
    static const TItem Items[miEnd + 1] = {
        // TRANSLATORS: "&" marks the access key, unique within each menu
        // level; "@@" shows one "@".
        {TrNoop("&Display Icons"), FL_MENU_TOGGLE, MenuCallback<&TForm1::DisplayIconsClick>},
        {TrNoop("Stay On &Top"), FL_MENU_TOGGLE, MenuCallback<&TForm1::OnTopClick>},
        {TrNoop("Mi&nimize"), 0, MenuCallback<&TForm1::MinimizeItemClick>},
        {TrNoop("&Sound"), FL_MENU_TOGGLE, MenuCallback<&TForm1::SoundClick>},
        {TrNoop("&Hourly Chime"), FL_SUBMENU, nullptr},
        {TrNoop("Chime &Once pre Hour"), FL_MENU_RADIO, MenuCallback<&TForm1::TestC1Click>},
        {TrNoop("Chime &Number of Hours"), FL_MENU_RADIO, MenuCallback<&TForm1::TestCHClick>},
        // xgettext:no-c-format
        {TrNoop("&Turn the !@@#$% Chime OFF !!!"), FL_MENU_RADIO, MenuCallback<&TForm1::TestCXClick>},
        {nullptr, 0, nullptr},
        {TrNoop("Sus&pend"), 0, MenuCallback<&TForm1::SuspendClick>},
        {TrNoop("&Keep Awake"), FL_MENU_TOGGLE | FL_MENU_INVISIBLE, MenuCallback<&TForm1::KeepAwakeClick>},
        {TrNoop("Power &Mode"), FL_SUBMENU | FL_MENU_INVISIBLE, nullptr},
        {TrNoop("Power &Saver"), FL_MENU_RADIO, MenuCallback<&TForm1::PowerSaverClick>},
        {TrNoop("&Balanced"), FL_MENU_RADIO, MenuCallback<&TForm1::BalancedClick>},
        {TrNoop("&Performance"), FL_MENU_RADIO, MenuCallback<&TForm1::PerformanceClick>},
        {nullptr, 0, nullptr},
        {TrNoop("Save &Options"), 0, MenuCallback<&TForm1::SavePosClick>},
        {TrNoop("&Run"), 0, MenuCallback<&TForm1::RunClick>},
        {TrNoop("&Battery History..."), 0, MenuCallback<&TForm1::BatteryHistoryClick>},
        {TrNoop("Charge &Limit"), FL_MENU_TOGGLE | FL_MENU_INVISIBLE, MenuCallback<&TForm1::ChargeLimitClick>},
        {TrNoop("&About"), 0, MenuCallback<&TForm1::aboutClick>},
        {TrNoop("E&xit"), 0, MenuCallback<&TForm1::ExitClick>},
        {nullptr, 0, nullptr},
    };
    static_assert(sizeof PopupMenu1 / sizeof PopupMenu1[0] == miEnd + 1, "one slot per menu entry");
    for (int index = 0; index <= miEnd; ++index) {
        Fl_Menu_Item item{};
        item.text = Tr(Items[index].Caption);
        item.flags = Items[index].Flags;
        if (Items[index].Handler)
            item.callback(Items[index].Handler, this);
        PopupMenu1[index] = item;
    }
    DisplayIcons = &PopupMenu1[miDisplayIcons];
    OnTop = &PopupMenu1[miOnTop];
    MinimizeItem = &PopupMenu1[miMinimizeItem];
    Sound = &PopupMenu1[miSound];
    TestC = &PopupMenu1[miTestC];
    TestC1 = &PopupMenu1[miTestC1];
    TestCH = &PopupMenu1[miTestCH];
    TestCX = &PopupMenu1[miTestCX];
    Suspend = &PopupMenu1[miSuspend];
    KeepAwake = &PopupMenu1[miKeepAwake];
    PowerMode = &PopupMenu1[miPowerMode];
    PowerSaver = &PopupMenu1[miPowerSaver];
    Balanced = &PopupMenu1[miBalanced];
    Performance = &PopupMenu1[miPerformance];
    SavePos = &PopupMenu1[miSavePos];
    Run = &PopupMenu1[miRun];
    BatteryHistory = &PopupMenu1[miBatteryHistory];
    ChargeLimitItem = &PopupMenu1[miChargeLimit];
    about = &PopupMenu1[miAbout];
    Exit = &PopupMenu1[miExit];
}

// ---- Creation ---------------------------------------------------------------

void TForm1::FormActivate()
{
    FChime.Rearm();
    FServices.App.HideApplicationWindow();

    if (FileExists(FServices.Files.ChimeFile))
        MediaPlayer1.SetFileName(FServices.Files.ChimeFile);

    SetHeight(LEDClock1->Height() + LEDLabel1->Height() + (HeightExtra - FrameAllowance) * FScale +
              FrameAllowance);
    SetWidthBesideClock(WidthNoIcons);
    UpdatePowerDisplay();

    ApplyOptions();
    StartServices();
    SetFormStyle(OnTop->checked() ? fsStayOnTop : fsNormal);
    if (Sound->checked())
        TestC->show();
    else
        TestC->hide();
    if (DisplayIcons->checked())
        UpdatePowerDisplay();
    else
        SetWidthBesideClock(WidthNoIcons);

    switch (FChime.ChimeMode()) {
    case 0: TestCX->setonly(); break;
    case 1: TestC1->setonly(); break;
    case 2: TestCH->setonly(); break;
    default: break;
    }
    // The settings may have chosen the estimate over UPower's figure.
    RefreshLifeTime();
}

void TForm1::SetWidthBesideClock(int extra)
{
    const int width = LEDClock1->Width() + extra * FScale;
    SetMinClientWidth(width - SideFrameAllowance * FScale);
    SetWidth(width);
}

void TForm1::ApplyOptions()
{
    const TPlimOptions& o = FOptions;
    SetTop(o.Top);
    SetLeft(o.Left);
    SetChecked(DisplayIcons, o.Icons);
    SetChecked(OnTop, o.StayOnTop);
    SetChecked(Sound, o.Sound);
    FChime.SetChimeMode(o.Chimer);
    LastRunCommand = o.LastRun;
    FTooltip.SetEnabled(o.Tooltip);
    FLowBattery.SetEnabled(o.LowBattery);
    FPeripheralNotice.SetEnabled(o.LowDevice);
    FDevicesInTooltip = o.Devices;
    FChargeLimitShown = o.ChargeLimit;
    FPowerBeep = o.PowerBeep;
    FLifeTimeReader.SetSmoothing(o.SmoothTime, o.TimeLeftPrior);
    FPowerMode = o.PowerMode;
    FKeepAwake = o.KeepAwake;
    FFollowLocale = o.FollowLocale;
    FPauseUnseen = o.PauseUnseen;
}

void TForm1::StartServices()
{
    // A service switched off is never started: it costs nothing.
    if (FPowerMode && FServices.PowerProfiles)
        FServices.PowerProfiles->Start();
    if (FKeepAwake && FServices.SleepInhibitor)
        FServices.SleepInhibitor->Start();
    // A time locale the session chose itself stands whatever the system says.
    if (FFollowLocale && FServices.TimeLocale && !EnvironmentChoosesTimeLocale())
        FServices.TimeLocale->Start();
}

void TForm1::SaveOptions()
{
    TPlimOptions saved = FOptions;
    saved.Top = Top();
    saved.Left = Left();
    saved.Icons = DisplayIcons->checked();
    saved.StayOnTop = OnTop->checked();
    saved.Sound = Sound->checked();
    saved.Chimer = FChime.ChimeMode();
    saved.LastRun = LastRunCommand;
    SavePlimOptions(FServices.Files, saved);
}

void TForm1::FormPaint()
{
    if (WindowState() != wsMinimized)
        FServices.App.HideApplicationWindow();
}

// ---- Power display ------------------------------------------------------------

void TForm1::WMPowerBroadcast(const TPowerSnapshot& power)
{
    FPower = power;
    ShowPowerStatus(Sound->checked() && FPowerBeep, false);
    CheckLowBattery();
    // The history window follows the clock alone: a minute at a time.
}

void TForm1::CheckLowBattery()
{
    FLowBattery.Update(FPower.Detail);
}

void TForm1::PowerSnapshotChanged(const TPowerSnapshot& power)
{
    FPower = power;
    PowerDetailChanged();
}

void TForm1::PowerDetailChanged()
{
    // An open tooltip follows the detail (plugging in, a new estimate); a
    // closed one costs nothing.
    FTooltip.Refresh();
    ShowChargeLimit(FPower.Detail);
    FPeripheralNotice.Update(FPower.Detail);
}

void TForm1::ShowChargeLimit(const TPowerDetail& detail)
{
    // The check mark is what the batteries report, never what was asked.
    SetChecked(ChargeLimitItem, ChargeLimitEnabled(detail));
    // An open menu counted its items when it opened: it is shown anew at the
    // next opening.
    if (Fl::grab())
        return;
    if (FChargeLimitShown && FServices.ChargeLimit && ChargeLimitSupported(detail))
        ChargeLimitItem->show();
    else
        ChargeLimitItem->hide();
}

std::string TForm1::TooltipText()
{
    // The same time left as LEDLabel1, from the latest reading.
    RefreshLifeTime();
    TPowerDetail detail = FPower.Detail;
    if (FLifeTimeReader.Smoothing() && detail.State == bsDischarging)
        detail.TimeToEmpty = std::max<std::int32_t>(FLifeTime, 0);
    if (!FDevicesInTooltip)
        detail.Peripherals.clear();
    std::string text = PowerTipText(detail, LocaleDecimalSeparator());
    if (FPowerMode && FServices.PowerProfiles && FServices.PowerProfiles->Available()) {
        const std::string degraded = PerformanceDegradedText(FServices.PowerProfiles->PerformanceDegraded());
        if (!degraded.empty())
            text += "\n" + degraded;
    }
    return text;
}

std::int32_t TForm1::ReadLifeTime(const TPowerSnapshot& power)
{
    return FLifeTimeReader.Read(power, static_cast<double>(TimeSource().MonotonicMs()) / 1000.0);
}

void TForm1::ShowLifeTime(std::int32_t lifeTime)
{
    FLifeTime = lifeTime;
    LEDLabel1->SetCaption(FormatLifeTime(lifeTime));
    LEDLabel1->SetLitColor(LifeTimeColor(lifeTime));
}

void TForm1::RefreshLifeTime()
{
    // Between broadcasts the time left moves too (UPower's figure with each
    // new rate, the estimate with the clock). The label follows whenever the
    // minutes it shows, or its colour, would change: no beep, nothing else
    // of the display.
    const std::int32_t lifeTime = ReadLifeTime(FPower);
    auto minutes = [](std::int32_t seconds) { return seconds < 0 ? -1 : seconds / 60; };
    if (minutes(lifeTime) != minutes(FLifeTime) || LifeTimeColor(lifeTime) != LifeTimeColor(FLifeTime)) {
        ShowLifeTime(lifeTime);
        // An open tooltip shows the same time left. (Its text comes back
        // here, and finds the label up to date.)
        FTooltip.Refresh();
    }
}

void TForm1::UpdatePowerDisplay()
{
    ShowPowerStatus(Sound->checked(), true);
}

void TForm1::ShowPowerStatus(bool beep, bool read)
{
    if (beep)
        FServices.Beeper.Beep(0, 0);
    // No broadcast at hand: the display reads the source's latest snapshot.
    if (read)
        FServices.PowerSource.GetSystemPowerStatus(FPower);

    const std::int32_t lifeTime = ReadLifeTime(FPower);
    const TPowerView view = MapPowerView(FPower, lifeTime, DisplayIcons->checked(), LocaleDecimalSeparator());

    FLifeTime = lifeTime;
    LEDLabel1->SetCaption(view.LifeTimeCaption);
    LEDLabel1->SetLitColor(view.LifeTimeColor);
    LEDLabel2->SetCaption(view.PercentCaption);
    LEDLabel2->SetLitColor(view.PercentColor);
    SetCaption(view.Caption);
    switch (view.Width) {
    case wrIconsBattery: SetWidthBesideClock(WidthIconsBattery); break;
    case wrIconsMains: SetWidthBesideClock(WidthIconsMains); break;
    case wrKeep: break;
    }
    if (view.ShowPlug)
        IcoDisplay->SetPicture(IcoPower->Picture());
    // The stores hold the charge pictures.
    switch (view.Picture) {
    case cpEmpty: BattLife->SetPicture(Batt4->Picture()); break;
    case cpLow: BattLife->SetPicture(Batt3->Picture()); break;
    case cpHalf: BattLife->SetPicture(Batt2->Picture()); break;
    case cpFull: BattLife->SetPicture(Batt1->Picture()); break;
    case cpKeep: break;
    }
}

std::string TForm1::FormatLifeTime(std::int32_t seconds)
{
    return FormatLifeTime(seconds, LocaleDecimalSeparator());
}

std::string TForm1::FormatLifeTime(std::int32_t seconds, const std::string& decimalSeparator)
{
    return LifeTimeText(seconds, decimalSeparator);
}

// ---- Clock and chime ----------------------------------------------------------

void TForm1::LEDClock1Timer()
{
    RefreshLifeTime();
    const TSystemTime shown = GetLocalTime();
    // An open history window follows the time, a minute at a time.
    if (FHistoryWindow && shown.Minute != FHistoryMinute) {
        FHistoryMinute = shown.Minute;
        FHistoryWindow->Refresh();
    }
    FServices.App.SetTitle(FormatLongTime(shown.Hour, shown.Minute, shown.Second));

    const TSystemTime now = GetLocalTime();
    FChime.Tick(now.Hour, now.Minute, Sound->checked());
}

void TForm1::ScreenWatchChange()
{
    const auto& watches = FServices.ScreenWatches;
    const bool unseen =
        FPauseUnseen && std::any_of(watches.begin(), watches.end(), [](TScreenWatch* w) { return w->Unseen(); });
    if (unseen == FUnseen)
        return;
    FUnseen = unseen;
    if (unseen) {
        // A clock nobody sees need not wake every second; the chime is
        // still heard.
        DebugLog("nobody can see the screen: the clock stands still, but for the hourly chime");
        LEDClock1->SetEnabled(false);
        FChimeWake.Start();
        return;
    }
    DebugLog("the screen can be seen again: the clock ticks");
    FChimeWake.Stop();
    // The tick aligned to the wall clock's second again, and the time and
    // title right at once rather than at its first turn.
    LEDClock1->SetEnabled(true);
    LEDClock1->TimerTick();
}

void TForm1::TestC1Click()
{
    FChime.SetChimeMode(1);
    TestC1->setonly();
    FChime.Strike(1);
}

void TForm1::TestCHClick()
{
    FChime.SetChimeMode(2);
    TestCH->setonly();
    FChime.Strike(2);
}

void TForm1::TestCXClick()
{
    FChime.SetChimeMode(0);
    TestCX->setonly();
}

// ---- Menu ---------------------------------------------------------------------

int TForm1::handle(int event)
{
    // The tooltip sees every event first and takes none: a click closes it
    // and still opens the menu.
    FTooltip.Handle(event);
    switch (event) {
    case FL_PUSH:
        // The right button belongs to the menu wherever it is pressed, so that
        // its release comes back here even over a control.
        if (Fl::event_button() == FL_RIGHT_MOUSE)
            return 1;
        if (TForm::handle(event))
            return 1;
        if (Fl::event_button() == FL_LEFT_MOUSE && Fl::event_clicks()) {
            RunHandler(&TForm1::FormDblClick, this);
            return 1;
        }
        return 0;
    case FL_RELEASE:
        if (Fl::event_button() == FL_RIGHT_MOUSE) {
            const int x = Fl::event_x_root();
            const int y = Fl::event_y_root();
            Guarded([&] {
                UpdateServiceItems();
                PopupMenuAt(x, y);
            });
            return 1;
        }
        break;
    default:
        break;
    }
    return TForm::handle(event);
}

void TForm1::UpdateServiceItems()
{
    TKeepAwake* awake = FServices.SleepInhibitor;
    if (FKeepAwake && awake && awake->Available()) {
        KeepAwake->show();
        SetChecked(KeepAwake, awake->Active());
    } else {
        KeepAwake->hide();
    }
    TPowerProfiles* profiles = FServices.PowerProfiles;
    if (!FPowerMode || !profiles || !profiles->Available()) {
        PowerMode->hide();
        return;
    }
    PowerMode->show();
    Fl_Menu_Item* const items[PowerProfileCount] = {PowerSaver, Balanced, Performance};
    for (int profile = 0; profile < PowerProfileCount; ++profile) {
        SetChecked(items[profile], profiles->ActiveProfile() == profile);
        // A profile the daemon doesn't run (no driver for it) can't be chosen.
        if (profiles->Offered(static_cast<TPowerProfile>(profile)))
            items[profile]->activate();
        else
            items[profile]->deactivate();
    }
}

void TForm1::PopupMenuAt(int screenX, int screenY)
{
    ShowChargeLimit(FPower.Detail);
    // Without a menu widget FLTK places the popup relative to the window of
    // the current event.
    const Fl_Menu_Item* chosen = PopupMenu(PopupMenu1, screenX - (Fl::event_x_root() - Fl::event_x()),
                                           screenY - (Fl::event_y_root() - Fl::event_y()));
    if (chosen && chosen->callback())
        chosen->do_callback(this);
}

void TForm1::FormDblClick()
{
    UpdateServiceItems();
    PopupMenuAt(Left() + Width() - PopupInset * FScale, Top() + Height() - PopupInset * FScale);
}

void TForm1::DisplayIconsClick()
{
    if (DisplayIcons->checked()) {
        DisplayIcons->clear();
        SetWidthBesideClock(WidthNoIcons);
    } else {
        DisplayIcons->set();
        UpdatePowerDisplay();
    }
}

void TForm1::OnTopClick()
{
    if (FormStyle() == fsNormal) {
        SetFormStyle(fsStayOnTop);
        OnTop->set();
    } else {
        SetFormStyle(fsNormal);
        OnTop->clear();
    }
}

void TForm1::MinimizeItemClick()
{
    FServices.App.Minimize();
}

void TForm1::SoundClick()
{
    if (Sound->checked()) {
        Sound->clear();
        TestC->hide();
    } else {
        Sound->set();
        TestC->show();
    }
}

void TForm1::SuspendClick()
{
    if (FServices.App.MessageBox(Tr("Do you want to Suspend this Laptop ?"), Tr("Plim! Suspend"), MB_OKCANCEL) != IDOK)
        return;
    if (Sound->checked()) {
        for (int beep = 0; beep < 3; ++beep)
            FServices.Beeper.Beep(0, 0);
    }
    FServices.PowerRequest.SetSystemPowerState(false, true);
}

void TForm1::KeepAwakeClick()
{
    TKeepAwake* awake = FServices.SleepInhibitor;
    if (!awake)
        return;
    awake->SetActive(!awake->Active());
    SetChecked(KeepAwake, awake->Active());
}

void TForm1::SetPowerMode(int profile)
{
    if (FServices.PowerProfiles)
        FServices.PowerProfiles->SetActiveProfile(static_cast<TPowerProfile>(profile));
}

void TForm1::PowerSaverClick()
{
    SetPowerMode(ppPowerSaver);
}

void TForm1::BalancedClick()
{
    SetPowerMode(ppBalanced);
}

void TForm1::PerformanceClick()
{
    SetPowerMode(ppPerformance);
}

void TForm1::TimeLocaleChanged(const std::string& locale)
{
    // The clock's next tick, within the second, shows the new format.
    if (!RebuildTimeFormat(locale))
        DebugLog("the system's locale %s is not installed: the time format stays", locale.c_str());
}

void TForm1::SavePosClick()
{
    SaveOptions();
}

void TForm1::RunClick()
{
    std::string command = LastRunCommand;
    if (!FServices.App.InputQuery(Tr("Run Plim!"), Tr("Command to Run"), command))
        return;
    LastRunCommand = command;
    LaunchCommand(FServices.Launcher, LastRunCommand, "", "", SW_SHOW);
}

void TForm1::BatteryHistoryClick()
{
    if (!FHistoryWindow) {
        FHistoryWindow = new THistoryWindow(FServices.PowerHistory, FScale);
        // In the middle of the screen the status window is on.
        int screenX = 0, screenY = 0, screenW = 0, screenH = 0;
        Fl::screen_work_area(screenX, screenY, screenW, screenH, Left(), Top());
        FHistoryWindow->SetLeft(screenX + (screenW - FHistoryWindow->Width()) / 2);
        FHistoryWindow->SetTop(screenY + (screenH - FHistoryWindow->Height()) / 2);
        FHistoryMinute = GetLocalTime().Minute;
        FHistoryWindow->OnClosed = [this] {
            // Freed once its own callback has returned.
            Fl::delete_widget(FHistoryWindow);
            FHistoryWindow = nullptr;
        };
    }
    FHistoryWindow->show();
}

void TForm1::ChargeLimitClick()
{
    // Asked, not set: the check mark follows when the batteries report it.
    if (FServices.ChargeLimit)
        FServices.ChargeLimit->SetChargeLimit(!ChargeLimitEnabled(FPower.Detail));
}

void TForm1::aboutClick()
{
    ShowAboutBox(FScale);
}

void TForm1::ExitClick()
{
    SaveOptions();
    hide();
}

// ---- Unit routines ------------------------------------------------------------

void LaunchCommand(TLauncher& launcher, const std::string& fileName, const std::string& parameters,
                   const std::string& directory, int showCommand)
{
    launcher.ShellExecute(fileName, parameters, directory, showCommand);
}
