#pragma once

// Text holds the fonts FLTK opened and the libraries that draw them (about
// 1.4 MB, a third of it the program's own). A window, menu or tooltip that
// shows text holds a TTextOnScreen while it is up; a quiet while after the
// last one went, the fonts and the libraries are given back, and the next
// text loads them again. No timer runs while no text has closed.

// How long the fonts stay after the last text went: a user who closes one
// box often opens another soon.
constexpr double FontQuietSeconds = 60.0;

// The code that only the start ran (reading the settings, building the
// windows, the first answers from the bus and the server) stays in memory as
// text's does: this long after the main window first shows, the start is
// over and its pages go too. What still comes later comes back as it runs.
constexpr double StartQuietSeconds = 1.0;

class TTextOnScreen {
public:
    TTextOnScreen();
    ~TTextOnScreen();
    TTextOnScreen(const TTextOnScreen&) = delete;
    TTextOnScreen& operator=(const TTextOnScreen&) = delete;
};

// Whether a window, menu or tooltip with text is up.
bool TextOnScreen();

// Arms the one timer that gives the start's pages back.
void GiveBackStartPagesLater();

// Gives the fonts back now: FLTK forgets the fonts it opened, then the text
// libraries unload. True when they are gone (or were never loaded).
bool ReleaseFonts();
