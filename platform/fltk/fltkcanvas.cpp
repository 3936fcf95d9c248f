/*
 * Turns fills, polygons and lines into FLTK drawing on the current surface, adding the origin to
 * each point. Every shape sets its own colour first, so none depends on the one drawn before.
 */
#include "platform/fltk/fltkcanvas.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

namespace {

void SetFltkColor(TColor color)
{
    const auto rgb = static_cast<std::uint32_t>(ColorToRGB(color));
    // Red is the low byte: 0xFF8000 gives red 0, green 128, blue 255.
    fl_color(static_cast<uchar>(rgb & 0xFF), static_cast<uchar>((rgb >> 8) & 0xFF),
             static_cast<uchar>((rgb >> 16) & 0xFF));
}

} // namespace

void TFltkCanvas::FillRect(const TRect& rect, TColor color)
{
    const int w = rect.Right - rect.Left;
    const int h = rect.Bottom - rect.Top;
    // Right and Bottom are exclusive: Left 2, Right 5 fills columns 2 to 4. Empty or inverted
    // rectangles draw nothing.
    if (w <= 0 || h <= 0)
        return;
    SetFltkColor(color);
    fl_rectf(FOriginX + rect.Left, FOriginY + rect.Top, w, h);
}

void TFltkCanvas::Polygon(const TPoint* points, int count, TColor color)
{
    if (count < 3)
        return;
    SetFltkColor(color);
    // The comma tail is not convex, so the general fill is needed.
    fl_begin_complex_polygon();
    for (int i = 0; i < count; ++i)
        fl_vertex(FOriginX + points[i].x, FOriginY + points[i].y);
    fl_end_complex_polygon();
}

void TFltkCanvas::Line(TPoint from, TPoint to, TColor color, int width)
{
    SetFltkColor(color);
    const int x0 = FOriginX + from.x, y0 = FOriginY + from.y;
    const int x1 = FOriginX + to.x, y1 = FOriginY + to.y;
    if (width <= 1) {
        // FLTK offers no cap style that leaves the last pixel out, so ask X for it.
        XSetLineAttributes(fl_display, fl_gc, 0, LineSolid, CapNotLast, JoinMiter);
        XDrawLine(fl_display, fl_window, fl_gc, x0, y0, x1, y1);
        // The graphics context is shared, so without this reset CapNotLast would carry over into
        // later FLTK lines.
        fl_line_style(FL_SOLID);
        return;
    }
    fl_line_style(FL_SOLID | FL_CAP_ROUND | FL_JOIN_ROUND, width);
    fl_line(x0, y0, x1, y1);
    fl_line_style(FL_SOLID);
}
