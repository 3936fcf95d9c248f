#pragma once
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "platform/fltk/tform.h"

// Message box flags, as the program's commands use them.
constexpr int MB_OK = 0x0;
constexpr int MB_OKCANCEL = 0x1;
constexpr int MB_ICONSTOP = 0x10;
// A message box answers with the modal result of the button that closed it.
constexpr int IDOK = mrOk;
constexpr int IDCANCEL = mrCancel;

// The application object: its title, the taskbar window that stands for the
// program while it is minimised, message boxes, and the default error handling.
// The dialogs are virtual so that tests can answer them.
class TApplication {
public:
    TApplication();
    virtual ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    const std::string& Title() const { return FTitle; }
    void SetTitle(const std::string& title);
    // The program's own file (/proc/self/exe).
    std::string ExeName() const;

    // The taskbar window: hidden while the status window is shown.
    virtual void HideApplicationWindow();
    // Hides the main form and shows the taskbar window iconified, titled Title().
    virtual void Minimize();
    virtual bool Minimized() const;
    // Brings the main form back from the taskbar; its next paint hides the
    // taskbar window.
    virtual void Restore();
    // The program's icon (XPM data that lives as long as the program), shown
    // by the taskbar window and by every window of the program.
    void SetIcon(const char* const* xpm);

    // The scale the program is drawn at (1 to 4, see displayscale.h). The
    // message boxes and the input query multiply their fonts and sizes by it,
    // and so does everything FLTK draws at its normal size (popup menus,
    // tooltips). Set once, before the first window is built.
    int Scale() const { return FScale; }
    void SetScale(int value);

    // A modal box owned by the program; returns IDOK or IDCANCEL.
    virtual int MessageBox(const std::string& text, const std::string& caption, int flags);
    // The input query: a modal dialog centred on the screen. True on OK, with value set.
    virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value);
    // The default error handling: the error's text followed by ".", captioned
    // with the title of this moment, stop icon, OK.
    virtual void ShowException(const std::exception& error);

    // Shows the main form and runs the event loop until it closes.
    void Run(TForm* mainForm);
    TForm* MainForm() const { return FMainForm; }

private:
    std::string FTitle;
    int FScale = 1;
    int FNormalSize; // FLTK's normal font size as it was before any scale
    TForm* FMainForm = nullptr;
    bool FMinimized = false;
    // The icon outlives the taskbar window that shows it.
    struct TIcon;
    std::unique_ptr<TIcon> FIcon;
    struct TTaskbarWindow;
    std::unique_ptr<TTaskbarWindow> FTaskbar;

    TTaskbarWindow& TaskbarWindow();
    // Keeps the flag and the main form's view of it together.
    void SetMinimized(bool value);
};

// The one application object, made by the program entry.
extern TApplication* Application;
