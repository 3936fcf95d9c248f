#pragma once
#include <vector>

// A rectangle in screen pixels. Wide enough for any position a settings file
// may hold, so that no sum overflows before the window is put on a screen.
struct TScreenRect {
    long long Left = 0;
    long long Top = 0;
    long long Width = 0;
    long long Height = 0;

    bool operator==(const TScreenRect& other) const
    {
        return Left == other.Left && Top == other.Top && Width == other.Width && Height == other.Height;
    }
};

// Where a window goes so that all of it is in view. A window that the screens
// cover whole stays where it is, also across the edge between two screens.
// Otherwise it moves onto the screen that needs the shortest move, just far
// enough to lie inside it; a window larger than that screen keeps its top-left
// corner (and so its caption bar) in view. With no screens nothing moves.
TScreenRect MoveOntoScreens(const TScreenRect& window, const std::vector<TScreenRect>& screens);

// The work areas of the display's screens (Xinerama/XRandR, less panels), as
// FLTK reports them. Needs the display to be open.
std::vector<TScreenRect> ScreenWorkAreas();
