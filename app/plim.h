#pragma once
#include <FL/Fl_Menu_Item.H>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/chime.h"
#include "app/chimewake.h"
#include "app/lowbatterynotice.h"
#include "app/numberformat.h" // PadLeft, RepeatChar
#include "app/peripheralnotice.h"
#include "app/plimoptions.h"
#include "app/lifetimereader.h"
#include "platform/files/appfiles.h"
#include "platform/fltk/hovertip.h"
#include "platform/fltk/tform.h"
#include "platform/fltk/timage.h"
#include "platform/powerdetail.h"

class TApplication;
class TBeeper;
class TChargeLimitControl;
class TLauncher;
class TLEDClock;
class TLEDLabel;
class TMediaPlayer;
class TNotifier;
class TPowerDetailSource;
class TPowerHistorySource;
class THistoryWindow;
class TKeepAwake;
class TPowerProfiles;
class TPowerRequest;
class TPowerSource;
class TTimeLocaleSource;
class TScreenWatch;
struct TSystemPowerStatus;

// What the status window uses of the system. The program entry hands in the
// real services; tests hand in fakes, so the window can be built without a
// display, a bus or a sound card.
struct TForm1Services {
    TApplication& App;
    TPowerSource& PowerSource;
    TBeeper& Beeper;
    TMediaPlayer& MediaPlayer;
    TPowerRequest& PowerRequest;
    TLauncher& Launcher;
    // Where the settings file and the chime lie: beside the program or, when
    // it is installed under a prefix, where LocateAppFiles says.
    TAppFiles Files;
    // The detail tooltip reads this; the low-battery notice reads it too and
    // tells the desktop through the notifier.
    TPowerDetailSource& PowerDetail;
    TNotifier& Notifier;
    // The batteries' history, for the history window; none without it.
    TPowerHistorySource* PowerHistory = nullptr;
    // Beside the window as designed, each hidden without its service: the
    // power mode, keeping the machine awake, and the system's regional
    // settings followed by the clock.
    TPowerProfiles* PowerProfiles = nullptr;
    TKeepAwake* SleepInhibitor = nullptr;
    TTimeLocaleSource* TimeLocale = nullptr;
    // The batteries' charge limit, for its menu item; none without it.
    TChargeLimitControl* ChargeLimit = nullptr;
    // The notices of a device's battery (a mouse's), kept apart from the
    // machine's; none without it.
    TNotifier* DeviceNotifier = nullptr;
    // What tells that nobody can see the screen (blanked, locked); the clock
    // stands still meanwhile, but for the hourly chime. None: always seen.
    std::vector<TScreenWatch*> ScreenWatches{};
    // The batteries' rate history, asked once a discharge for the time
    // left's usual power (apart from the history window's, so neither
    // cancels the other); none without it.
    TPowerHistorySource* RateHistory = nullptr;
};

// The status window: the LED clock, the battery time and percent labels, the
// charge and mains pictures, and the popup menu that holds every command.
class TForm1 : public TForm {
public:
    // options: the settings file as read at start; they are applied at the
    // creation sequence's step for them.
    TForm1(const TForm1Services& services, const TPlimOptions& options);
    ~TForm1() override;

    void show() override;

    // The scale the window is drawn at, the application's (1 at 96 dpi).
    int Scale() const { return FScale; }

    // Controls, in the order of the window's layout. The window owns them.
    TImage* BattLife = nullptr;
    TLEDClock* LEDClock1 = nullptr;
    TLEDLabel* LEDLabel1 = nullptr;
    TLEDLabel* LEDLabel2 = nullptr;
    TImage* IcoPower = nullptr;
    TImage* IcoDisplay = nullptr;
    TImage* Batt1 = nullptr;
    TImage* Batt2 = nullptr;
    TImage* Batt3 = nullptr;
    TImage* Batt4 = nullptr;
    TMediaPlayer& MediaPlayer1;

    // The popup menu and its items (pointers into PopupMenu1).
    Fl_Menu_Item PopupMenu1[23];
    Fl_Menu_Item* DisplayIcons;
    Fl_Menu_Item* OnTop;
    Fl_Menu_Item* MinimizeItem;
    Fl_Menu_Item* Sound;
    Fl_Menu_Item* TestC;
    Fl_Menu_Item* TestC1;
    Fl_Menu_Item* TestCH;
    Fl_Menu_Item* TestCX;
    Fl_Menu_Item* Suspend;
    Fl_Menu_Item* KeepAwake;    // beside the menu as designed, hidden
    Fl_Menu_Item* PowerMode;    // without their services
    Fl_Menu_Item* PowerSaver;
    Fl_Menu_Item* Balanced;
    Fl_Menu_Item* Performance;
    Fl_Menu_Item* SavePos;
    Fl_Menu_Item* Run;
    Fl_Menu_Item* BatteryHistory; // beside the menu as designed
    Fl_Menu_Item* ChargeLimitItem; // beside it too, shown where a battery has a limit
    Fl_Menu_Item* about;
    Fl_Menu_Item* Exit;

    // Event handlers. The event loop reaches each of them through Guarded().
    void FormActivate();
    void FormPaint();
    void FormDblClick();
    void LEDClock1Timer();
    void WMPowerBroadcast(const TPowerSnapshot& power);
    void DisplayIconsClick();
    void OnTopClick();
    void MinimizeItemClick();
    void SoundClick();
    void TestC1Click();
    void TestCHClick();
    void TestCXClick();
    void SuspendClick();
    void KeepAwakeClick();
    void PowerSaverClick();
    void BalancedClick();
    void PerformanceClick();
    void SavePosClick();
    void RunClick();
    void BatteryHistoryClick();
    void ChargeLimitClick();
    void aboutClick();
    void ExitClick();

    void UpdatePowerDisplay();
    void SaveOptions();
    // Shows the additions' items where their services answer, marked as the
    // services stand; the menu runs this each time before it opens.
    void UpdateServiceItems();
    // The battery's remaining time as hours and minutes ("1:30"); a time that is
    // not a whole number of minutes keeps the fraction of the minute.
    static std::string FormatLifeTime(std::int32_t seconds);
    static std::string FormatLifeTime(std::int32_t seconds, const std::string& decimalSeparator);

    // Beside the window as designed, each switched off by a key of its own
    // ([Display] Tooltip, [Notify] LowBattery, [Notify] LowDevice): the
    // detail tooltip, the desktop notice of a low battery, and that of a
    // device's low battery. ([Sound] PowerBeep=0 keeps power broadcasts from
    // beeping.)
    THoverTip& Tooltip() { return FTooltip; }
    std::string TooltipText();
    TLowBatteryNotice& LowBatteryNotice() { return FLowBattery; }
    TPeripheralNotice& PeripheralNotice() { return FPeripheralNotice; }
    // The battery history window while it is open, else null.
    THistoryWindow* HistoryWindow() const { return FHistoryWindow; }
    // The time left LEDLabel1 and the tooltip show: Plim's own estimate, or
    // with [Display] SmoothTime=0 UPower's figure. Seconds, -1 undetermined.
    std::int32_t LifeTime() const { return FLifeTime; }
    // Nobody can see the screen: the clock's tick stands still, and the
    // chime's wake stands in for it.
    bool Unseen() const { return FUnseen; }
    TChimeWake& ChimeWake() { return FChimeWake; }
    // The hourly chime's mode (ChimeMode, the "Chimer" key) and this hour's
    // flag (HourChimed).
    const TChime& Chime() const { return FChime; }

protected:
    // Opens PopupMenu1 with its top-left corner at a screen point and runs the
    // chosen item's handler once the menu has closed.
    virtual void PopupMenuAt(int screenX, int screenY);
    int handle(int event) override;

private:
    // The window's width: the clock's and this much beside it (a Width* rule).
    void SetWidthBesideClock(int extra);
    void BuildMenu();
    void ApplyOptions();
    // UpdatePowerDisplay with its beep given: a power broadcast may be kept
    // quiet ([Sound] PowerBeep=0) while Sound still gates every other sound.
    // With read, the snapshot is read first; a broadcast brings its own.
    void ShowPowerStatus(bool beep, bool read);
    void CheckLowBattery();
    void StartServices();
    void SetPowerMode(int profile);
    void TimeLocaleChanged(const std::string& locale);
    // The power detail changed: the open tooltip, the charge limit's item,
    // the devices' notices follow.
    void PowerDetailChanged();
    void PowerSnapshotChanged(const TPowerSnapshot& power);
    void ShowChargeLimit(const TPowerDetail& detail);
    std::int32_t ReadLifeTime(const TPowerSnapshot& power);
    void ShowLifeTime(std::int32_t lifeTime);
    void RefreshLifeTime();
    // A screen watch has changed its word.
    void ScreenWatchChange();

    int FScale;
    struct TPictures;
    std::unique_ptr<TPictures> FPictures;
    TForm1Services FServices;
    const TPlimOptions FOptions;
    THoverTip FTooltip;
    TLowBatteryNotice FLowBattery;
    TPeripheralNotice FPeripheralNotice;
    // [Menu] ChargeLimit and [Display] Devices.
    bool FChargeLimitShown = true;
    bool FDevicesInTooltip = true;
    bool FPowerBeep = true;
    TLifeTimeReader FLifeTimeReader{FServices.RateHistory};
    std::int32_t FLifeTime = -1;
    // The power source's latest snapshot, as its broadcasts and changes bring
    // it; read afresh only where the display refreshes with none at hand.
    TPowerSnapshot FPower;
    THistoryWindow* FHistoryWindow = nullptr; // owned while open
    int FHistoryMinute = -1; // the minute the history window was last asked in
    // The additions' keys ([Power] PowerMode and KeepAwake, [Display] FollowLocale).
    bool FPowerMode = false;
    bool FKeepAwake = false;
    bool FFollowLocale = false;
    // [Display] PauseUnseen=0 keeps the clock ticking whoever looks.
    bool FPauseUnseen = true;
    bool FUnseen = false;
    TChimeWake FChimeWake;
    TChime FChime;
};

// The state the status window keeps for the program's lifetime.
extern std::string LastRunCommand;

// Starts a command line or a file through the launcher. The texts pass whole.
void LaunchCommand(TLauncher& launcher, const std::string& fileName, const std::string& parameters,
                   const std::string& directory, int showCommand);
