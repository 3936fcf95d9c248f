#include "led/ledshapes.h"

#include <cmath>

// Each segment owns six places; unused places stay (0, 0) and are never drawn.
const TShapePoint PolygonShapes[SegmentCount * PolygonShapePoints] = {
    // 1 top bar
    {2, 2}, {3, 1}, {11, 1}, {12, 2}, {11, 3}, {3, 3},
    // 2 upper left vertical
    {2, 3}, {3, 4}, {3, 12}, {2, 13}, {1, 12}, {1, 4},
    // 3 upper left diagonal
    {3.5f, 2.8f}, {5.5f, 7.8f}, {5.5f, 13}, {3.5f, 8}, {0, 0}, {0, 0},
    // 4 upper centre vertical
    {7, 3}, {8, 4}, {8, 12}, {7, 13}, {6, 12}, {6, 4},
    // 5 upper right diagonal
    {10.5f, 2.8f}, {10.5f, 8}, {8.5f, 13}, {8.5f, 7.8f}, {0, 0}, {0, 0},
    // 6 upper right vertical
    {12, 3}, {13, 4}, {13, 12}, {12, 13}, {11, 12}, {11, 4},
    // 7 middle bar, left half
    {2, 14}, {3, 13}, {6, 13}, {7, 14}, {6, 15}, {3, 15},
    // 8 middle bar, right half
    {7, 14}, {8, 13}, {11, 13}, {12, 14}, {11, 15}, {8, 15},
    // 9 lower left vertical
    {2, 15}, {3, 16}, {3, 24}, {2, 25}, {1, 24}, {1, 16},
    // 10 lower left diagonal
    {5.5f, 15}, {5.5f, 20.2f}, {3.5f, 25.2f}, {3.5f, 20}, {0, 0}, {0, 0},
    // 11 lower centre vertical
    {7, 15}, {8, 16}, {8, 24}, {7, 25}, {6, 24}, {6, 16},
    // 12 lower right diagonal
    {8.5f, 15}, {10.5f, 20}, {10.5f, 25.2f}, {8.5f, 20.2f}, {0, 0}, {0, 0},
    // 13 lower right vertical
    {12, 15}, {13, 16}, {13, 24}, {12, 25}, {11, 24}, {11, 16},
    // 14 bottom bar
    {2, 26}, {3, 25}, {11, 25}, {12, 26}, {11, 27}, {3, 27},
    // 15 decimal point
    {14, 25}, {16, 25}, {16, 27}, {14, 27}, {0, 0}, {0, 0},
    // 16 comma
    {14, 25}, {16, 25}, {16, 27}, {13, 30}, {14, 27}, {0, 0},
    // 17 colon, upper dot
    {6, 10}, {8, 10}, {8, 12}, {6, 12}, {0, 0}, {0, 0},
    // 18 colon, lower dot
    {6, 16}, {8, 16}, {8, 18}, {6, 18}, {0, 0}, {0, 0},
};

const std::int16_t PolygonPointCounts[SegmentCount] = {
    6, 6, 4, 6, 4, 6, 6, 6, 6, 4, 6, 4, 6, 6, 4, 5, 4, 4,
};

const TShapePoint LineShapes[SegmentCount * LineShapePoints] = {
    {2, 2}, {6, 2},         // 1 top bar
    {2, 3}, {2, 7},         // 2 upper left vertical
    {2, 3}, {3.5f, 7},      // 3 upper left diagonal
    {4, 3}, {4, 7},         // 4 upper centre vertical
    {6, 3}, {4.5f, 7},      // 5 upper right diagonal
    {6, 3}, {6, 7},         // 6 upper right vertical
    {2, 8}, {4, 8},         // 7 middle bar, left half
    {4, 8}, {6, 8},         // 8 middle bar, right half
    {2, 9}, {2, 13},        // 9 lower left vertical
    {3.5f, 9}, {2, 13},     // 10 lower left diagonal
    {4, 9}, {4, 13},        // 11 lower centre vertical
    {4.5f, 9}, {6, 13},     // 12 lower right diagonal
    {6, 9}, {6, 13},        // 13 lower right vertical
    {2, 14}, {6, 14},       // 14 bottom bar
    {7, 14}, {7.5f, 14},    // 15 decimal point
    {7, 14}, {6, 16},       // 16 comma
    {4, 5}, {4, 6},         // 17 colon, upper dot
    {4, 9}, {4, 10},        // 18 colon, lower dot
};

const std::int32_t GlyphIndex[LastGlyphCode + 1] = {
    // 0..31: control characters
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 32..47: space ! " # $ % & ' ( ) * + , - . /
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6,
    // 48..63: 0..9 : ; < = > ?
    7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 72, 0, 17, 0, 18, 0,
    // 64..79: @ A..O
    0, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33,
    // 80..95: P..Z [ \ ] ^ _
    34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 0, 45, 0, 0, 0,
    // 96..111: ` a..o
    0, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33,
    // 112..122: p..z
    34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44,
};

const std::uint16_t GlyphMasks[GlyphMaskCount] = {
    0x0000,                                                 // 0 blank
    0x3B70, 0x1320, 0x0001, 0x0300, 0x0002, 0x0840,         // 1..6   * + , - . /
    0xCCCC, 0x1020, 0x8784, 0x870C, 0x4708,                 // 7..11  0 1 2 3 4
    0xC30C, 0xC38C, 0x8408, 0xC78C, 0xC70C,                 // 12..16 5 6 7 8 9
    0x0810, 0x2040,                                         // 17..18 < >
    0xC788, 0x952C, 0xC084, 0x942C, 0xC384, 0xC380, 0xC18C, // 19..25 A..G
    0x4788, 0x9024, 0x048C, 0x4A90, 0x4084, 0x6C88, 0x6498, // 26..32 H..N
    0xC48C, 0xC780, 0xC49E, 0xC790, 0xC214, 0x9020, 0x448C, // 33..39 O..U
    0x48C0, 0x44D8, 0x2850, 0x2820, 0x8844,                 // 40..44 V..Z
    0x2010,                                                 // 45 backslash
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                  // 46..58 unused
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                  // 59..71 unused
    ColonMask,                                              // 72 colon
};

std::uint16_t GlyphMask(unsigned char c)
{
    if (c > LastGlyphCode)
        return 0;
    return GlyphMasks[GlyphIndex[c]];
}

int ScaleCoordinate(float value, int scale)
{
    // A float times a small integer fits a double's mantissa, so the product is exact.
    const double product = static_cast<double>(value) * scale;
    const double lower = std::floor(product);
    const double fraction = product - lower;
    double result = lower;
    if (fraction > 0.5)
        result = lower + 1;
    else if (fraction == 0.5)
        result = std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
    return static_cast<int>(result);
}
