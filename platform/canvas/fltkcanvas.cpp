#include "platform/canvas/fltkcanvas.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#if FL_MINOR_VERSION >= 4
#include <FL/fl_config.h>
#endif
#ifdef FLTK_USE_CAIRO
#include <cairo.h>
#endif

namespace {

void SetFltkColor(TColor color)
{
    const auto rgb = static_cast<std::uint32_t>(ColorToRGB(color));
    fl_color(static_cast<uchar>(rgb & 0xFF), static_cast<uchar>((rgb >> 8) & 0xFF),
             static_cast<uchar>((rgb >> 16) & 0xFF));
}

#ifdef FLTK_USE_CAIRO
// The pixel value of a colour on a true-colour visual, as Xlib's own
// drawing gives it.
unsigned long PixelOf(TColor color)
{
    const auto rgb = static_cast<std::uint32_t>(ColorToRGB(color));
    const Visual* visual = fl_visual->visual;
    unsigned long pixel = 0;
    const unsigned long masks[] = {visual->red_mask, visual->green_mask, visual->blue_mask};
    for (int i = 0; i < 3; ++i) {
        const unsigned long mask = masks[i];
        if (mask == 0) continue;
        const int shift = __builtin_ctzl(mask);
        const int bits = __builtin_popcountl(mask);
        const unsigned long value = (rgb >> (8 * i)) & 0xFF;
        pixel |= ((bits >= 8 ? value << (bits - 8) : value >> (8 - bits)) << shift) & mask;
    }
    return pixel;
}

// FLTK 1.4 draws through cairo, whose antialiased polygons and lines would
// change the cells' pixels: they are drawn with X, as 1.3's FLTK draws them.
// Cairo leaves the X GC's colour and clip alone, so they come from here
// (the clip as the box FLTK's clip leaves of the shape's bounds); cairo's
// drawing before is sent first, and the surface is told of X's after.
template <typename Draw>
void DrawWithX(TColor color, int left, int top, int right, int bottom, Draw draw)
{
    cairo_t* cairo = fl_cairo_gc();
    if (cairo) cairo_surface_flush(cairo_get_target(cairo));
    static GC gc = XCreateGC(fl_display, RootWindow(fl_display, fl_screen), 0, nullptr);
    XSetForeground(fl_display, gc, PixelOf(color));
    int x = 0, y = 0, w = 0, h = 0;
    fl_clip_box(left, top, right - left + 1, bottom - top + 1, x, y, w, h);
    XRectangle clip = {static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(w),
                       static_cast<unsigned short>(h)};
    XSetClipRectangles(fl_display, gc, 0, 0, &clip, 1, Unsorted);
    draw(gc);
    if (cairo) cairo_surface_mark_dirty(cairo_get_target(cairo));
}
#endif

} // namespace

void TFltkCanvas::FillRect(const TRect& rect, TColor color)
{
    const int w = rect.Right - rect.Left;
    const int h = rect.Bottom - rect.Top;
    if (w <= 0 || h <= 0)
        return;
    SetFltkColor(color);
    fl_rectf(FOriginX + rect.Left, FOriginY + rect.Top, w, h);
}

void TFltkCanvas::Polygon(const TPoint* points, int count, TColor color)
{
    if (count < 3)
        return;
#ifdef FLTK_USE_CAIRO
    std::vector<XPoint> corners;
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int i = 0; i < count; ++i) {
        const int x = FOriginX + points[i].x, y = FOriginY + points[i].y;
        corners.push_back(XPoint{static_cast<short>(x), static_cast<short>(y)});
        left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
    }
    DrawWithX(color, left, top, right, bottom, [&](GC gc) {
        XFillPolygon(fl_display, fl_window, gc, corners.data(), count, Complex, CoordModeOrigin);
    });
    return;
#endif
    SetFltkColor(color);
    // The comma tail is not convex, so the general fill is needed.
    fl_begin_complex_polygon();
    for (int i = 0; i < count; ++i)
        fl_vertex(FOriginX + points[i].x, FOriginY + points[i].y);
    fl_end_complex_polygon();
}

void TFltkCanvas::Line(TPoint from, TPoint to, TColor color, int width)
{
    const int x0 = FOriginX + from.x, y0 = FOriginY + from.y;
    const int x1 = FOriginX + to.x, y1 = FOriginY + to.y;
#ifdef FLTK_USE_CAIRO
    const int reach = std::max(width, 1);
    DrawWithX(color, std::min(x0, x1) - reach, std::min(y0, y1) - reach, std::max(x0, x1) + reach,
              std::max(y0, y1) + reach, [&](GC gc) {
                  if (width <= 1)
                      XSetLineAttributes(fl_display, gc, 0, LineSolid, CapNotLast, JoinMiter);
                  else
                      XSetLineAttributes(fl_display, gc, static_cast<unsigned>(width), LineSolid, CapRound,
                                         JoinRound);
                  XDrawLine(fl_display, fl_window, gc, x0, y0, x1, y1);
              });
    return;
#endif
    SetFltkColor(color);
    if (width <= 1) {
        // FLTK offers no cap style that leaves the last pixel out, so ask X for it.
        XSetLineAttributes(fl_display, fl_gc, 0, LineSolid, CapNotLast, JoinMiter);
        XDrawLine(fl_display, fl_window, fl_gc, x0, y0, x1, y1);
        fl_line_style(FL_SOLID);
        return;
    }
    fl_line_style(FL_SOLID | FL_CAP_ROUND | FL_JOIN_ROUND, width);
    fl_line(x0, y0, x1, y1);
    fl_line_style(FL_SOLID);
}
