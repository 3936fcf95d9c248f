#pragma once

// Where a control sits on its form, in pixels at 96 dpi: left and top within
// its parent, then its size. A size of 0 leaves the control to size itself.
struct TPlace {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;

    // The place on a screen drawn at the given scale: everything times it.
    constexpr TPlace operator*(int scale) const
    {
        return TPlace{Left * scale, Top * scale, Width * scale, Height * scale};
    }
};
