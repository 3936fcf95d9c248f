#pragma once
// Reads a recorded drawing pass of an LED control back into cells: which
// glyph was drawn where, so tests can speak of characters, not polygons.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "fakes/recordingcanvas.h"
#include "led/ledshapes.h"

struct TGlyphDraw {
    int X = 0, Y = 0;
    std::uint16_t Lit = 0;    // segments 1..16 drawn in the lit colour; ColonMask for the colon dots
    std::uint16_t Unlit = 0;  // segments 1..16 drawn in the unlit colour
    friend bool operator==(const TGlyphDraw& a, const TGlyphDraw& b)
    {
        return a.X == b.X && a.Y == b.Y && a.Lit == b.Lit && a.Unlit == b.Unlit;
    }
    friend std::ostream& operator<<(std::ostream& os, const TGlyphDraw& g)
    {
        return os << "{(" << g.X << "," << g.Y << ") lit 0x" << std::hex << g.Lit << " unlit 0x" << g.Unlit
                  << std::dec << "}";
    }
};

// How the control under test draws: polygon shapes at scale S-1, or line shapes at scale S.
struct TCellGeometry {
    bool Lines;
    int Scale;
    int SegmentSize;
    int CellWidth() const { return Lines ? 8 * Scale : 17 * Scale; }
    int RowHeight() const { return Lines ? 20 * Scale : 30 * Scale; }
    int CellX(int column) const { return SegmentSize + column * CellWidth(); }
    int RowY(int row) const { return row * RowHeight(); }
};

inline TCellGeometry GeometryOf(bool lineMode, int segmentSize)
{
    const bool lines = lineMode || segmentSize == 1;
    return TCellGeometry{lines, lines ? segmentSize : segmentSize - 1, segmentSize};
}

inline int Mod(int a, int b)
{
    return ((a % b) + b) % b;
}

// The segment (1..18) a drawing call shows and the cell origin it belongs to;
// the origin must lie on the grid of cells.
inline bool IdentifySegment(const TRecordingCanvas::TCall& call, const TCellGeometry& g, int& segment, int& ox,
                            int& oy)
{
    int found = 0;
    for (int n = 0; n < SegmentCount; ++n) {
        std::vector<TPoint> shape;
        if (g.Lines) {
            if (call.Kind != TRecordingCanvas::ckLine)
                return false;
            for (int i = 0; i < LineShapePoints; ++i) {
                const TShapePoint& p = LineShapes[n * LineShapePoints + i];
                shape.push_back({ScaleCoordinate(p.x, g.Scale), ScaleCoordinate(p.y, g.Scale)});
            }
        } else {
            if (call.Kind != TRecordingCanvas::ckPolygon)
                return false;
            for (int i = 0; i < PolygonPointCounts[n]; ++i) {
                const TShapePoint& p = PolygonShapes[n * PolygonShapePoints + i];
                shape.push_back({ScaleCoordinate(p.x, g.Scale), ScaleCoordinate(p.y, g.Scale)});
            }
        }
        if (shape.size() != call.Points.size())
            continue;
        const int dx = call.Points[0].x - shape[0].x;
        const int dy = call.Points[0].y - shape[0].y;
        bool same = true;
        for (std::size_t i = 0; i < shape.size(); ++i)
            same = same && call.Points[i].x == shape[i].x + dx && call.Points[i].y == shape[i].y + dy;
        if (!same || Mod(dx - g.SegmentSize, g.CellWidth()) != 0 || Mod(dy, g.RowHeight()) != 0)
            continue;
        segment = n + 1;
        ox = dx;
        oy = dy;
        ++found;
    }
    return found == 1;
}

// Every glyph drawn, in order. A glyph ends where the segment number stops rising
// or the origin moves. The first call, the background, is skipped.
inline std::vector<TGlyphDraw> DecodeGlyphs(const TRecordingCanvas& canvas, const TCellGeometry& g, TColor lit,
                                            TColor unlit)
{
    std::vector<TGlyphDraw> glyphs;
    int lastSegment = 0;
    for (std::size_t i = 0; i < canvas.Calls.size(); ++i) {
        const auto& call = canvas.Calls[i];
        if (call.Kind == TRecordingCanvas::ckFillRect) {
            EXPECT_EQ(i, 0u) << "only the background is filled";
            continue;
        }
        int segment = 0, ox = 0, oy = 0;
        if (!IdentifySegment(call, g, segment, ox, oy)) {
            ADD_FAILURE() << "call " << i << " is no segment on the grid";
            continue;
        }
        if (glyphs.empty() || segment <= lastSegment || glyphs.back().X != ox || glyphs.back().Y != oy)
            glyphs.push_back(TGlyphDraw{ox, oy, 0, 0});
        lastSegment = segment;
        TGlyphDraw& glyph = glyphs.back();
        if (segment > 16) {
            EXPECT_EQ(call.Color, lit);
            glyph.Lit = ColonMask;
            continue;
        }
        const auto bit = static_cast<std::uint16_t>(0x8000u >> (segment - 1));
        if (call.Color == lit)
            glyph.Lit = static_cast<std::uint16_t>(glyph.Lit | bit);
        else if (call.Color == unlit)
            glyph.Unlit = static_cast<std::uint16_t>(glyph.Unlit | bit);
        else
            ADD_FAILURE() << "segment " << segment << " in colour " << call.Color;
    }
    return glyphs;
}

// A glyph with the given lit mask as a normal cell shows it: segments 1..14 not
// lit are drawn unlit; a colon shows only its dots.
inline TGlyphDraw Cell(const TCellGeometry& g, int column, int row, std::uint16_t mask)
{
    if (mask == ColonMask)
        return TGlyphDraw{g.CellX(column), g.RowY(row), ColonMask, 0};
    const auto unlit = static_cast<std::uint16_t>(~mask & 0xFFFC);
    return TGlyphDraw{g.CellX(column), g.RowY(row), mask, unlit};
}
