#pragma once
// Pixels read back from the X server, for tests that look at what was drawn.
#include <array>
#include <cstddef>
#include <vector>

using TRGB = std::array<int, 3>;

// An RGB picture, three bytes a pixel, row after row.
struct TPixels {
    int Width = 0, Height = 0;
    std::vector<unsigned char> Data;
    TRGB At(int x, int y) const
    {
        const std::size_t i = (static_cast<std::size_t>(y) * Width + x) * 3;
        return {Data[i], Data[i + 1], Data[i + 2]};
    }
};
