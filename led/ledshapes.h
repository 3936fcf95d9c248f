#pragma once
#include <cstdint>

// A point of a segment shape, in shape units relative to the cell origin.
struct TShapePoint {
    float x;
    float y;
};

constexpr int SegmentCount = 18;          // 16 lit by a mask, plus the two colon dots
constexpr int PolygonShapePoints = 6;     // places per segment in PolygonShapes
constexpr int LineShapePoints = 2;        // places per segment in LineShapes
constexpr int ScaledPointCount = SegmentCount * PolygonShapePoints;

constexpr std::uint16_t ColonMask = 0xFFFF;
constexpr int LastGlyphCode = 122;        // codes above this have no glyph

extern const TShapePoint PolygonShapes[SegmentCount * PolygonShapePoints];
extern const std::int16_t PolygonPointCounts[SegmentCount];
extern const TShapePoint LineShapes[SegmentCount * LineShapePoints];

// GlyphIndex[c] is the GlyphMasks entry of character code c (0: no glyph).
// Place 0 is unused and holds 0.
extern const std::int32_t GlyphIndex[LastGlyphCode + 1];
constexpr int GlyphMaskCount = 73;
extern const std::uint16_t GlyphMasks[GlyphMaskCount];

// The segments character code c lights; 0 for codes without a glyph.
std::uint16_t GlyphMask(unsigned char c);

// round(value * scale), the product taken exactly and a tie going to the even integer.
int ScaleCoordinate(float value, int scale);
