#pragma once
#include "platform/tcolor.h"

struct TPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const TPoint& a, const TPoint& b) { return a.x == b.x && a.y == b.y; }
};

// Right and Bottom are exclusive, as the LED controls measure them.
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    friend bool operator==(const TRect& a, const TRect& b)
    {
        return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
    }
};

// The few drawing operations the LED controls need. Coordinates are relative
// to the surface being drawn on; colours are TColor and may name system colours.
class TCanvas {
public:
    virtual ~TCanvas() = default;
    // Fills the rectangle with the colour.
    virtual void FillRect(const TRect& rect, TColor color) = 0;
    // Fills the polygon with the colour and draws no outline.
    virtual void Polygon(const TPoint* points, int count, TColor color) = 0;
    // A straight line of the given pen width; the end point itself is not painted.
    virtual void Line(TPoint from, TPoint to, TColor color, int width) = 0;
};
