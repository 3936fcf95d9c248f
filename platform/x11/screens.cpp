#include "platform/x11/screens.h"

#include <FL/Fl.H>

#include <algorithm>

namespace {

long long Right(const TScreenRect& r) { return r.Left + r.Width; }
long long Bottom(const TScreenRect& r) { return r.Top + r.Height; }

bool Contains(const TScreenRect& outer, long long left, long long top, long long right, long long bottom)
{
    return left >= outer.Left && top >= outer.Top && right <= Right(outer) && bottom <= Bottom(outer);
}

// Cuts the window along every screen edge that crosses it; it is covered when
// each piece lies inside some screen.
bool Covered(const TScreenRect& window, const std::vector<TScreenRect>& screens)
{
    std::vector<long long> xs{window.Left, Right(window)};
    std::vector<long long> ys{window.Top, Bottom(window)};
    for (const TScreenRect& s : screens) {
        for (long long x : {s.Left, Right(s)})
            if (x > window.Left && x < Right(window)) xs.push_back(x);
        for (long long y : {s.Top, Bottom(s)})
            if (y > window.Top && y < Bottom(window)) ys.push_back(y);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
            const bool inside = std::any_of(screens.begin(), screens.end(), [&](const TScreenRect& s) {
                return Contains(s, xs[i], ys[j], xs[i + 1], ys[j + 1]);
            });
            if (!inside) return false;
        }
    }
    return true;
}

// The nearest place for one coordinate inside [low, low + room): the window
// keeps its place if it fits there, else moves just far enough, and its start
// stays in view when it is wider than the room.
long long Fit(long long start, long long size, long long low, long long room)
{
    if (size >= room) return low;
    return std::clamp(start, low, low + room - size);
}

} // namespace

TScreenRect MoveOntoScreens(const TScreenRect& window, const std::vector<TScreenRect>& screens)
{
    std::vector<TScreenRect> usable;
    for (const TScreenRect& s : screens)
        if (s.Width > 0 && s.Height > 0) usable.push_back(s);
    if (usable.empty() || window.Width <= 0 || window.Height <= 0 || Covered(window, usable)) return window;

    TScreenRect best = window;
    double bestDistance = -1;
    for (const TScreenRect& s : usable) {
        TScreenRect placed = window;
        placed.Left = Fit(window.Left, window.Width, s.Left, s.Width);
        placed.Top = Fit(window.Top, window.Height, s.Top, s.Height);
        const double dx = static_cast<double>(placed.Left - window.Left);
        const double dy = static_cast<double>(placed.Top - window.Top);
        const double distance = dx * dx + dy * dy;
        if (bestDistance < 0 || distance < bestDistance) {
            best = placed;
            bestDistance = distance;
        }
    }
    return best;
}

std::vector<TScreenRect> ScreenWorkAreas()
{
    std::vector<TScreenRect> areas;
    const int count = Fl::screen_count();
    for (int n = 0; n < count; ++n) {
        int x = 0, y = 0, w = 0, h = 0;
        Fl::screen_work_area(x, y, w, h, n);
        areas.push_back({x, y, w, h});
    }
    return areas;
}
