#pragma once

// Which presses of a mouse button make a double click: the second press of
// the same button within Time milliseconds of the first, and within Distance
// pixels of it across and down. The press after a double click starts afresh,
// so a third press is a plain click.
class TDoubleClick {
public:
    // The desktop's convention when no settings manager says otherwise.
    static constexpr unsigned DefaultTime = 500;
    static constexpr int DefaultDistance = 4;

    TDoubleClick() = default;
    TDoubleClick(unsigned time, int distance);

    unsigned Time() const { return FTime; }
    int Distance() const { return FDistance; }

    // A press at an X server time (milliseconds, wrapping) and a screen point.
    // True when it completes a double click.
    bool Press(int button, unsigned long time, int x, int y);

private:
    unsigned FTime = DefaultTime;
    int FDistance = DefaultDistance;
    bool FArmed = false; // the last press may begin a double click
    int FButton = 0;
    unsigned long FPressTime = 0;
    int FX = 0;
    int FY = 0;
};

// The rule of the desktop the program runs on: Net/DoubleClickTime and
// Net/DoubleClickDistance when a settings manager publishes them, read once
// at the first press; else the defaults above.
TDoubleClick& DesktopDoubleClick();
