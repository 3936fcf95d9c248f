#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/fltk/fontrelease.h"

class Fl_Window;

// A tooltip for a whole window, whose text is made at the moment it opens,
// and made anew when its owner says the state behind it changed while it is
// open: it shows the latest state, and nothing is worked out while nobody
// looks.
//
// It keeps FLTK's tooltip settings (Fl_Tooltip: the delay, whether tooltips
// are on, the font, size, colours and margins). It opens once the pointer has
// been over the window for the delay, and closes when the pointer leaves. Any
// click, key or wheel closes it, and it stays closed until the pointer comes
// into the window anew, so clicks go on meaning what they meant.
// A timer runs only between the pointer coming in and the tooltip opening.
//
// The tooltip's window carries its text as its name too, where tools that
// read window names (screen readers, tests) find it.
class THoverTip {
public:
    // owner: the window it is the tooltip of (it outlives the tooltip).
    THoverTip(Fl_Window& owner, std::function<std::string()> text);
    ~THoverTip();
    THoverTip(const THoverTip&) = delete;
    THoverTip& operator=(const THoverTip&) = delete;

    // Off closes it, and it opens no more until switched on.
    void SetEnabled(bool value);
    bool Enabled() const { return FEnabled; }

    // The program's scale: the margins around the text are multiplied by it
    // (the text itself is FLTK's normal size, which the application scales).
    void SetScale(int value) { FScale = value < 1 ? 1 : value; }
    int Scale() const { return FScale; }

    // The owner window passes each of its events here before handling it;
    // nothing is taken from the owner.
    void Handle(int event);

    // While open, makes the text anew and shows it where it is, when it
    // differs; closed, does nothing.
    void Refresh();

    // The delay is running.
    bool Waiting() const { return FWaiting; }
    bool Shown() const;
    // What it shows; empty while closed.
    const std::string& Text() const { return FShownText; }

private:
    static void Due(void* data);
    void Arm();
    void Disarm();
    void Open();
    void Close();

    Fl_Window& FOwner;
    std::function<std::string()> FText;
    bool FEnabled = true;
    int FScale = 1;
    bool FWaiting = false;
    // Closed by a click (or key, or wheel) there; stays closed until the
    // pointer comes in anew.
    bool FDismissed = false;
    int FDismissedX = 0;
    int FDismissedY = 0;
    int FPointerX = 0;       // where the pointer was last seen, on the screen
    int FPointerY = 0;
    int FOpenedX = 0;        // where the pointer was when it opened
    int FOpenedY = 0;
    std::string FShownText;
    class TWindow;
    std::unique_ptr<TWindow> FWindow;
    // Held while the tooltip is up: its text keeps the fonts.
    std::optional<TTextOnScreen> FTextOnScreen;
};
