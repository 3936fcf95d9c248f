#pragma once
#include "platform/tcanvas.h"

// Draws through FLTK onto whatever surface is current (a window while it
// draws, or an off-screen surface), with every point shifted by an origin.
class TFltkCanvas : public TCanvas {
public:
    TFltkCanvas(int originX, int originY) : FOriginX(originX), FOriginY(originY) {}

    void FillRect(const TRect& rect, TColor color) override;
    void Polygon(const TPoint* points, int count, TColor color) override;
    // One pixel wide: the end point is left out, as a thin line does under X
    // with the CapNotLast style. Wider: round ends, like a geometric pen.
    void Line(TPoint from, TPoint to, TColor color, int width) override;

private:
    int FOriginX;
    int FOriginY;
};
