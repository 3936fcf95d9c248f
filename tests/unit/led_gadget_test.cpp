/*
 * Checks the LED controls without showing a window: defaults, layout, repainting, the glyphs a
 * caption turns into, magnification, mouse events and the failure to get an offscreen surface.
 * Drawing tests set up a label, draw it onto a recording canvas and either look at the raw calls
 * or decode them into glyphs, which are compared with cells built from the same geometry. Mouse
 * tests fill in FLTK's event state by hand and then call handle directly. The order of setter
 * calls matters throughout, because a write that changes nothing neither lays out nor, with one
 * exception, repaints.
 */
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/x.H>

#include <string>
#include <vector>

#include "fakes/recordingcanvas.h"
#include "led/ledgadget.h"
#include "led/ledlabel.h"
#include "led_cells.h"
#include "platform/base/exception.h"
#include "platform/canvas/offscreen.h"

namespace {

constexpr std::uint16_t Blank = 0;
// Bit 0x0002 is segment 15, since segment n is 0x8000 >> (n - 1).
constexpr std::uint16_t Point = 0x0002;

std::uint16_t M(char c)
{
    // The cast keeps codes above 127 from turning negative where char is signed.
    return GlyphMask(static_cast<unsigned char>(c));
}

// A label in a known state, drawn onto a recording canvas.
struct LabelFixture : ::testing::Test {
    TLEDLabel Label{10, 20};

    // Sets every layout property, so a test can call it repeatedly without leftovers from the call
    // before. With Layout(1, 4) all values equal the defaults and the label would stay 75 by 31;
    // going through segment size 5 and back to 2 makes it 68 by 30.
    void Layout(int rows, int columns, int segmentSize = 2, TLEDDrawMode mode = dmPolygon)
    {
        // A layout write that changes nothing leaves the construction size: force one.
        Label.SetSegmentSize(segmentSize == 5 ? 6 : 5);
        Label.SetDrawMode(mode);
        Label.SetSegmentSize(static_cast<TSegmentSize>(segmentSize));
        Label.SetRows(rows);
        Label.SetColumns(columns);
    }
    TCellGeometry Geometry() const { return GeometryOf(Label.DrawMode() == dmLine, Label.SegmentSize()); }
    // Records one complete pass on a fresh canvas, so indexes into Calls start at the background
    // fill. The caption stays set on the label afterwards.
    TRecordingCanvas Draw(const std::string& caption)
    {
        Label.SetCaption(caption);
        TRecordingCanvas canvas;
        Label.DrawOn(canvas);
        return canvas;
    }
    std::vector<TGlyphDraw> Glyphs(const std::string& caption)
    {
        return DecodeGlyphs(Draw(caption), Geometry(), Label.LitColor(), Label.UnlitColor());
    }
    // Expected glyphs given as (column, row, mask).
    std::vector<TGlyphDraw> Cells(std::initializer_list<std::tuple<int, int, std::uint16_t>> cells) const
    {
        // The geometry is taken from the label as it is now, so expected cells must be built after
        // Layout. For a 1, mask 0x1020, Cell adds the unlit mask 0xEFDC: all of segments 1 to 14
        // but the two lit ones.
        std::vector<TGlyphDraw> out;
        for (const auto& [column, row, mask] : cells)
            out.push_back(Cell(Geometry(), column, row, mask));
        return out;
    }
};

} // namespace

TEST(LEDGadget, NewControlHasDefaultsAndConstructionSize)
{
    TLEDGadget gadget(3, 4);
    EXPECT_EQ(gadget.Left(), 3);
    EXPECT_EQ(gadget.Top(), 4);
    // This is not the size of the default grid, which would be 68 by 30; it lasts until a layout
    // property really changes.
    EXPECT_EQ(gadget.Width(), 75);
    EXPECT_EQ(gadget.Height(), 31);
    EXPECT_EQ(gadget.UnlitColor(), 16384);
    EXPECT_EQ(gadget.LitColor(), 65280);
    EXPECT_EQ(gadget.BackColor(), 0);
    EXPECT_EQ(gadget.SegmentSize(), 2);
    EXPECT_EQ(gadget.DrawMode(), dmPolygon);
    EXPECT_FALSE(gadget.DrawOnScreen());
    EXPECT_EQ(gadget.Caption(), "");

    TLEDLabel label(0, 0);
    EXPECT_EQ(label.Rows(), 1);
    EXPECT_EQ(label.Columns(), 4);
    EXPECT_EQ(label.Width(), 75);
    EXPECT_EQ(label.Height(), 31);
}

// One row of the size table: the properties to write and the width and height they must lead to.
struct LayoutCase {
    TLEDDrawMode Mode;
    int SegmentSize, Rows, Columns;
    int Width, Height;
};

// Needs no state of its own; the cases come in through GetParam.
class LEDGadgetLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LEDGadgetLayout, GridSizeFollowsModeSegmentSizeRowsAndColumns)
{
    const LayoutCase& c = GetParam();
    TLEDLabel label(7, 9);
    label.SetSegmentSize(c.SegmentSize == 5 ? 6 : 5); // so the last write always lays out
    label.SetDrawMode(c.Mode);
    label.SetSegmentSize(static_cast<TSegmentSize>(c.SegmentSize));
    // Rows and columns may equal the defaults and then do nothing, so the size must already be
    // right from the segment size written before them.
    label.SetRows(c.Rows);
    label.SetColumns(c.Columns);
    EXPECT_EQ(label.Width(), c.Width);
    EXPECT_EQ(label.Height(), c.Height);
    EXPECT_EQ(label.Left(), 7);
    EXPECT_EQ(label.Top(), 9);
}

// Polygon cells measure 17 by 30 times the segment size less one: size 2 with 2 rows of 3 gives 51
// by 60, and size 16 gives 255 by 450 for one cell. At size 1 that factor would be 0, and both
// modes give the same 36 by 20 for four columns. An empty direction loses only its own extent: 0
// rows leave the width at 68.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LEDGadgetLayout,
    ::testing::Values(LayoutCase{dmPolygon, 1, 1, 4, 36, 20}, LayoutCase{dmPolygon, 1, 1, 8, 72, 20},
                      LayoutCase{dmPolygon, 2, 1, 4, 68, 30}, LayoutCase{dmPolygon, 3, 1, 4, 136, 60},
                      LayoutCase{dmPolygon, 2, 1, 8, 136, 30}, LayoutCase{dmPolygon, 2, 2, 3, 51, 60},
                      LayoutCase{dmLine, 2, 1, 4, 58, 40}, LayoutCase{dmLine, 1, 1, 4, 36, 20},
                      LayoutCase{dmLine, 3, 2, 8, 195, 120}, LayoutCase{dmPolygon, 16, 1, 1, 255, 450},
                      // Grids of no cells have no size; negative sizes are not kept.
                      LayoutCase{dmPolygon, 2, 0, 4, 68, 0}, LayoutCase{dmPolygon, 2, 1, -3, 0, 30},
                      LayoutCase{dmLine, 2, 1, 0, 0, 40}));

TEST(LEDGadget, SegmentSizeIsKeptWithinOneToSixteen)
{
    TLEDLabel label(0, 0);
    label.SetSegmentSize(0);
    EXPECT_EQ(label.SegmentSize(), 1);
    EXPECT_EQ(label.Width(), 36);
    label.SetSegmentSize(17);
    EXPECT_EQ(label.SegmentSize(), 16);
    label.SetSegmentSize(255);
    EXPECT_EQ(label.SegmentSize(), 16);
    // Size 16 draws its polygons at scale 15, so the four columns make 1020.
    EXPECT_EQ(label.Width(), 17 * 4 * 15);
}

TEST(LEDGadget, FirstLayoutChangeReplacesTheConstructionSize)
{
    TLEDLabel label(0, 0);
    label.SetColumns(4); // the current value: nothing happens
    EXPECT_EQ(label.Width(), 75);
    label.SetDrawMode(dmLine);
    EXPECT_EQ(label.Width(), 58);
    EXPECT_EQ(label.Height(), 40);
}

TEST(LEDGadget, SettersRepaintOnlyOnARealChange)
{
    TLEDLabel label(0, 0);
    // A real change first, so that the label has its laid-out size of 36 by 20 and not the
    // construction size.
    label.SetSegmentSize(1);
    label.SetCaption("12");
    const auto unchanged = [&](const char* what) {
        EXPECT_EQ(label.damage(), 0) << what;
        EXPECT_EQ(label.Width(), 36) << what;
        EXPECT_EQ(label.Height(), 20) << what;
    };
    // Damage is cleared once for the whole run of writes. If one setter repaints, the checks after
    // it fail too, so the first name reported is the one to look at.
    label.clear_damage();
    label.SetSegmentSize(1);
    unchanged("SegmentSize");
    label.SetDrawMode(dmPolygon);
    unchanged("DrawMode");
    label.SetRows(1);
    unchanged("Rows");
    label.SetColumns(4);
    unchanged("Columns");
    label.SetBackColor(clBlack);
    unchanged("BackColor");
    label.SetLitColor(clLime);
    unchanged("LitColor");
    label.SetUnlitColor(0x004000);
    unchanged("UnlitColor");
    label.SetCaption("12");
    unchanged("Caption");
    // 1 is the scale a new label has.
    label.SetScale(1);
    unchanged("Scale");

    // DrawOnScreen repaints even when it keeps its value.
    label.SetDrawOnScreen(false);
    EXPECT_NE(label.damage(), 0);

    // Each real change repaints; the caption never resizes.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"Caption", [&] { label.SetCaption("34"); }},
        {"BackColor", [&] { label.SetBackColor(clRed); }},
        {"LitColor", [&] { label.SetLitColor(clRed); }},
        {"UnlitColor", [&] { label.SetUnlitColor(clGreen); }},
        {"DrawOnScreen", [&] { label.SetDrawOnScreen(true); }},
    };
    for (const auto& [what, change] : changes) {
        // Cleared before every step, so each change has to cause its own damage.
        label.clear_damage();
        change();
        EXPECT_NE(label.damage(), 0) << what;
        EXPECT_EQ(label.Width(), 36) << what;
    }
    // The steps build on each other. DrawMode has to follow SegmentSize: at size 1 both modes
    // measure 36 by 20 and the switch wouldn't show in the size, whereas at size 2 it goes from 68
    // by 30 to 58 by 40.
    const std::vector<std::pair<const char*, std::function<void()>>> relayouts = {
        {"SegmentSize", [&] { label.SetSegmentSize(2); }},
        {"DrawMode", [&] { label.SetDrawMode(dmLine); }},
        {"Rows", [&] { label.SetRows(2); }},
        {"Columns", [&] { label.SetColumns(3); }},
        {"Scale", [&] { label.SetScale(2); }},
    };
    // Starts from the size left by the loop above; each step is then compared with the one before
    // it, not with the first.
    int lastWidth = label.Width(), lastHeight = label.Height();
    for (const auto& [what, change] : relayouts) {
        label.clear_damage();
        change();
        EXPECT_NE(label.damage(), 0) << what;
        EXPECT_TRUE(label.Width() != lastWidth || label.Height() != lastHeight) << what;
        lastWidth = label.Width();
        lastHeight = label.Height();
    }
}

TEST_F(LabelFixture, BackgroundFillsTheControlFirst)
{
    Layout(1, 4);
    Label.SetBackColor(clBlue);
    const TRecordingCanvas canvas = Draw("1");
    ASSERT_FALSE(canvas.Calls.empty());
    const auto& fill = canvas.Calls[0];
    EXPECT_EQ(fill.Kind, TRecordingCanvas::ckFillRect);
    // Coordinates are relative to the control: the label stands at (10, 20), yet the fill starts
    // at (0, 0).
    EXPECT_EQ(fill.Points, (std::vector<TPoint>{{0, 0}, {68, 30}}));
    EXPECT_EQ(fill.Color, clBlue);
}

TEST_F(LabelFixture, HalvesOfTheShapeTablesRoundToEven)
{
    // Segment size 2, polygons at scale 1; the first cell's origin is (2, 0).
    Layout(1, 1, 2);
    // An empty caption still draws a blank cell of 14 unlit segments. Call 0 is the background, so
    // call n shows segment n of the first cell.
    TRecordingCanvas canvas = Draw("");
    ASSERT_GE(canvas.Calls.size(), 6u);
    // The corner (3.5, 2.8) rounds to (4, 3) at scale 1; the origin (2, 0) then makes it (6, 3).
    EXPECT_EQ(canvas.Calls[3].Points, (std::vector<TPoint>{{6, 3}, {8, 8}, {8, 13}, {6, 8}}));
    EXPECT_EQ(canvas.Calls[5].Points, (std::vector<TPoint>{{12, 3}, {12, 8}, {10, 13}, {10, 8}}));

    // Segment size 3, scale 2: (3.5, 2.8) becomes (7, 6).
    Layout(1, 1, 3);
    canvas = Draw("");
    // The same corner at scale 2 is (7, 5.6), rounded to (7, 6) and moved by the origin (3, 0).
    EXPECT_EQ(canvas.Calls[3].Points, (std::vector<TPoint>{{10, 6}, {14, 16}, {14, 26}, {10, 16}}));

    // Segment size 1: line shapes at scale 1, pen 1, origin (1, 0).
    Layout(1, 2, 1);
    canvas = Draw("0.");
    ASSERT_GE(canvas.Calls.size(), 16u);
    EXPECT_EQ(canvas.Calls[3].Points, (std::vector<TPoint>{{3, 3}, {5, 7}}));
    EXPECT_EQ(canvas.Calls[5].Points, (std::vector<TPoint>{{7, 3}, {5, 7}}));
    EXPECT_EQ(canvas.Calls[3].Width, 1);
    // Call 29 comes after one background, the 14 segments of the 0 and the same 14 again when the
    // point joins it.
    const auto& point = canvas.Calls[1 + 14 + 14]; // the 0 redrawn with its point lit
    EXPECT_EQ(point.Kind, TRecordingCanvas::ckLine);
    EXPECT_EQ(point.Points, (std::vector<TPoint>{{8, 14}, {9, 14}}));
    EXPECT_EQ(point.Color, clLime);
}

TEST_F(LabelFixture, LineModeCellsAreEightUnitsWideWithAPenOfTheSegmentSize)
{
    Layout(1, 2, 3, dmLine);
    const TRecordingCanvas canvas = Draw("");
    // Two blank cells of 14 segments each, so call 15 is the first segment of the second cell.
    ASSERT_EQ(canvas.Calls.size(), 1u + 2 * 14);
    for (std::size_t i = 1; i < canvas.Calls.size(); ++i) {
        EXPECT_EQ(canvas.Calls[i].Kind, TRecordingCanvas::ckLine);
        EXPECT_EQ(canvas.Calls[i].Width, 3);
    }
    // Top bar (2,2)-(6,2) at scale 3, first cell at x 3, second 24 further.
    EXPECT_EQ(canvas.Calls[1].Points, (std::vector<TPoint>{{9, 6}, {21, 6}}));
    EXPECT_EQ(canvas.Calls[15].Points, (std::vector<TPoint>{{33, 6}, {45, 6}}));
    EXPECT_EQ(Glyphs(""), Cells({{0, 0, Blank}, {1, 0, Blank}}));
}

// Every code, drawn alone in one cell, lights the segments the glyph table gives it.
TEST_F(LabelFixture, EveryCharacterCodeLightsItsGlyph)
{
    // Chars lists all the characters that share one mask, such as both cases of a letter.
    struct Glyph {
        const char* Chars;
        std::uint16_t Mask;
    };
    // In the mask of 1, 0x1020, the bits stand for segments 4 and 11. Q is the one letter with bit
    // 0x0002 set, so it lights segment 15 along with its strokes.
    const Glyph table[] = {
        {"*", 0x3B70}, {"+", 0x1320}, {"-", 0x0300}, {"/", 0x0840}, {"0", 0xCCCC}, {"1", 0x1020},
        {"2", 0x8784}, {"3", 0x870C}, {"4", 0x4708}, {"5", 0xC30C}, {"6", 0xC38C}, {"7", 0x8408},
        {"8", 0xC78C}, {"9", 0xC70C}, {"<", 0x0810}, {">", 0x2040}, {"Aa", 0xC788}, {"Bb", 0x952C},
        {"Cc", 0xC084}, {"Dd", 0x942C}, {"Ee", 0xC384}, {"Ff", 0xC380}, {"Gg", 0xC18C}, {"Hh", 0x4788},
        {"Ii", 0x9024}, {"Jj", 0x048C}, {"Kk", 0x4A90}, {"Ll", 0x4084}, {"Mm", 0x6C88}, {"Nn", 0x6498},
        {"Oo", 0xC48C}, {"Pp", 0xC780}, {"Qq", 0xC49E}, {"Rr", 0xC790}, {"Ss", 0xC214}, {"Tt", 0x9020},
        {"Uu", 0x448C}, {"Vv", 0x48C0}, {"Ww", 0x44D8}, {"Xx", 0x2850}, {"Yy", 0x2820}, {"Zz", 0x8844},
        {"\\", 0x2010}, {":", 0xFFFF},
    };
    // Codes absent from the table stay 0, which means a blank cell with its unlit segments, not an
    // empty drawing.
    std::uint16_t expected[256] = {};
    for (const Glyph& g : table)
        for (const char* c = g.Chars; *c; ++c)
            expected[static_cast<unsigned char>(*c)] = g.Mask;

    Layout(1, 1);
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE("code " + std::to_string(code));
        const auto c = static_cast<unsigned char>(code);
        if (c == '.' || c == ',' || c == '\r' || c == '\n')
            continue; // these lay out differently; see below
        EXPECT_EQ(GlyphMask(c), expected[code]);
        // The string is built with an explicit length, so code 0 becomes a caption of one
        // character and doesn't end the text.
        EXPECT_EQ(Glyphs(std::string(1, static_cast<char>(c))), Cells({{0, 0, expected[code]}}));
    }
    // Alone, a point or comma gets a blank in front and lights that cell's point or comma.
    Layout(1, 2);
    // The point comes as a second glyph in column 0: the blank cell is drawn once, then again with
    // the point lit.
    EXPECT_EQ(Glyphs("."), Cells({{0, 0, Blank}, {0, 0, Point}, {1, 0, Blank}}));
    EXPECT_EQ(Glyphs(","), Cells({{0, 0, Blank}, {0, 0, 0x0001}, {1, 0, Blank}}));
    // In a single cell the blank fills the row, and the point would need a second row.
    Layout(1, 1);
    EXPECT_EQ(Glyphs("."), Cells({{0, 0, Blank}}));
}

TEST_F(LabelFixture, CaptionsFlowThroughTheGrid)
{
    struct Case {
        const char* Name;
        int Rows, Columns;
        std::string Caption;
        std::vector<std::tuple<int, int, std::uint16_t>> Cells; // column, row, mask
    };
    // In "1..2" the second point is drawn at column 1 without being counted, so the row still owes
    // four counted cells and its last blank lands in column 4, outside the grid. "A" with five
    // line feeds has six characters, as many as 3 rows of 2. The literal after \xFF is split
    // because the a would be read as another hex digit, the one after \0 because the 1 would join
    // the octal escape; the length 3 keeps the NUL in the string.
    const std::vector<Case> cases = {
        {"empty", 2, 3, "", {{0, 0, Blank}, {1, 0, Blank}, {2, 0, Blank}, {0, 1, Blank}, {1, 1, Blank}, {2, 1, Blank}}},
        {"point joins the cell before it", 1, 4, "12.34",
         {{0, 0, M('1')}, {1, 0, M('2')}, {1, 0, M('2') | Point}, {2, 0, M('3')}, {3, 0, M('4')}}},
        {"leading point", 1, 4, ".5", {{0, 0, Blank}, {0, 0, Point}, {1, 0, M('5')}, {2, 0, Blank}, {3, 0, Blank}}},
        {"second point takes a cell but no column", 1, 4, "1..2",
         {{0, 0, M('1')}, {0, 0, M('1') | Point}, {1, 0, Point}, {2, 0, M('2')}, {3, 0, Blank}, {4, 0, Blank}}},
        {"CR ends the row, LF does nothing", 2, 4, "12\r\n34",
         {{0, 0, M('1')}, {1, 0, M('2')}, {2, 0, Blank}, {3, 0, Blank},
          {0, 1, M('3')}, {1, 1, M('4')}, {2, 1, Blank}, {3, 1, Blank}}},
        {"LF alone starts no row", 2, 2, "1\n2", {{0, 0, M('1')}, {1, 0, M('2')}, {0, 1, Blank}, {1, 1, Blank}}},
        {"longer than the grid", 1, 4, "ABCDE", {{0, 0, M('A')}, {1, 0, M('B')}, {2, 0, M('C')}, {3, 0, M('D')}}},
        {"wraps, then stops", 2, 2, "ABCDEF", {{0, 0, M('A')}, {1, 0, M('B')}, {0, 1, M('C')}, {1, 1, M('D')}}},
        {"short caption blanks the rows below", 3, 2, "AB",
         {{0, 0, M('A')}, {1, 0, M('B')}, {0, 1, Blank}, {1, 1, Blank}, {0, 2, Blank}, {1, 2, Blank}}},
        {"short caption, wrapped", 3, 2, "ABC",
         {{0, 0, M('A')}, {1, 0, M('B')}, {0, 1, M('C')}, {1, 1, Blank}, {0, 2, Blank}, {1, 2, Blank}}},
        // As long as the grid but ending early: the rows below keep the plain background.
        {"rows left as background", 3, 2, "A\n\n\n\n\n", {{0, 0, M('A')}, {1, 0, Blank}}},
        {"CR in a one-row label", 1, 4, "1\r23", {{0, 0, M('1')}, {1, 0, Blank}, {2, 0, Blank}, {3, 0, Blank}}},
        {"no glyph: a blank cell that counts", 1, 4, "?=;@", {{0, 0, Blank}, {1, 0, Blank}, {2, 0, Blank}, {3, 0, Blank}}},
        {"codes above z", 1, 3, "\x7B\xFF" "a", {{0, 0, Blank}, {1, 0, Blank}, {2, 0, M('A')}}},
        {"tab and NUL", 1, 3, std::string("\t\0" "1", 3), {{0, 0, Blank}, {1, 0, Blank}, {2, 0, M('1')}}},
        {"colon", 1, 3, "1:2", {{0, 0, M('1')}, {1, 0, 0xFFFF}, {2, 0, M('2')}}},
        {"point after colon leaves the colon", 1, 3, "1:.2",
         {{0, 0, M('1')}, {1, 0, 0xFFFF}, {1, 0, 0xFFFF}, {2, 0, M('2')}}},
        {"point after CR lands left of the row", 2, 2, "1\r.2",
         {{0, 0, M('1')}, {1, 0, Blank}, {-1, 1, Point}, {0, 1, M('2')}, {1, 1, Blank}}},
        // The wrap comes first, so the point joins the 1 a cell left of the new row.
        {"point after a wrap lands left of the row", 2, 1, "1.2.",
         {{0, 0, M('1')}, {-1, 1, M('1') | Point}, {0, 1, M('2')}}},
        {"point after LF paints the cell before over", 1, 3, "1\n.2",
         {{0, 0, M('1')}, {0, 0, Point}, {1, 0, M('2')}, {2, 0, Blank}}},
        {"point when the last row is full", 1, 2, "12.", {{0, 0, M('1')}, {1, 0, M('2')}}},
        {"comma joins too", 1, 2, "7,", {{0, 0, M('7')}, {0, 0, M('7') | 0x0001}, {1, 0, Blank}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The grid has to be set before the expected cells are built, as their positions depend on
        // the label's geometry.
        Layout(c.Rows, c.Columns);
        std::vector<TGlyphDraw> expected;
        for (const auto& [column, row, mask] : c.Cells)
            expected.push_back(Cell(Geometry(), column, row, mask));
        EXPECT_EQ(Glyphs(c.Caption), expected);
    }
}

TEST_F(LabelFixture, LowerCaseDrawsExactlyAsUpperCase)
{
    Layout(1, 26);
    const TRecordingCanvas upper = Draw("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const TRecordingCanvas lower = Draw("abcdefghijklmnopqrstuvwxyz");
    // The counts must agree before the loop uses one index for both recordings.
    ASSERT_EQ(upper.Calls.size(), lower.Calls.size());
    for (std::size_t i = 0; i < upper.Calls.size(); ++i)
        EXPECT_EQ(upper.Calls[i].Points, lower.Calls[i].Points);
}

TEST_F(LabelFixture, SegmentsInTheBackgroundColourAreNotDrawn)
{
    Layout(1, 2);
    // A system colour whose RGB value is the background's counts as the background.
    Label.SetBackColor(0xC0C0C0);
    // The two colours differ as values and match only once the system colour is resolved, so the
    // comparison has to be made on RGB.
    Label.SetUnlitColor(clBtnFace);
    const TRecordingCanvas canvas = Draw("1");
    ASSERT_EQ(canvas.Calls.size(), 3u); // background and the two lit verticals of the 1
    EXPECT_EQ(canvas.Calls[1].Color, clLime);
    EXPECT_EQ(canvas.Calls[2].Color, clLime);

    // The colon ignores the background: its dots show even when lit equals background.
    Label.SetUnlitColor(clGreen);
    // Now the lit colour equals the background and the unlit one doesn't, the reverse of the case
    // above.
    Label.SetLitColor(0xC0C0C0);
    const TRecordingCanvas colon = Draw(":");
    ASSERT_EQ(colon.Calls.size(), 1u + 2 + 14); // background, the dots, then a blank cell
    EXPECT_EQ(colon.Calls[1].Color, 0xC0C0C0);
    EXPECT_EQ(colon.Calls[2].Color, 0xC0C0C0);
    // The remaining 14 calls are the blank second cell, drawn in the unlit colour.
    for (std::size_t i = 3; i < colon.Calls.size(); ++i)
        EXPECT_EQ(colon.Calls[i].Color, clGreen);

    // Lit segments matching the background are skipped too.
    const TRecordingCanvas one = Draw("1");
    // Of the 14 segments of the 1, two are lit and left out, which leaves 12; the blank cell
    // beside it adds 14.
    EXPECT_EQ(one.Calls.size(), 1u + 12 + 14);
}

TEST_F(LabelFixture, GridsWithoutCellsDrawOnlyTheBackground)
{
    for (const auto& [rows, columns] : std::vector<std::pair<int, int>>{{0, 4}, {1, 0}, {-2, 3}, {2, -5}, {-1, -1}}) {
        SCOPED_TRACE(std::to_string(rows) + "x" + std::to_string(columns));
        Layout(rows, columns);
        // The caption has text, a row end and a point, so each way of producing a cell is tried on
        // a grid that has none.
        const TRecordingCanvas canvas = Draw("12\r34.5");
        ASSERT_EQ(canvas.Calls.size(), 1u);
        EXPECT_EQ(canvas.Calls[0].Kind, TRecordingCanvas::ckFillRect);
        // The second point of the fill holds the extent, which must not turn negative with the
        // rows or columns.
        EXPECT_GE(canvas.Calls[0].Points[1].x, 0);
        EXPECT_GE(canvas.Calls[0].Points[1].y, 0);
    }
}

TEST_F(LabelFixture, HugeGridsDrawOnlyCellsThatCanShow)
{
    // Sizes far beyond any screen must not overflow or take forever.
    Layout(1000000, 1000000000, 16);
    // A billion columns of 17 * 15 = 255 come to 255 billion, far beyond a 32-bit int; the width
    // must not wrap to a negative number.
    EXPECT_GE(Label.Width(), 0);
    EXPECT_GE(Label.Height(), 0);
    // Gives the control a plausible size while the grid keeps its huge one, so drawing has to stop
    // at the edge of the control and not at the end of the grid.
    Label.resize(Label.x(), Label.y(), 300, 500);
    const TRecordingCanvas canvas = Draw("8");
    const TCellGeometry g = Geometry();
    for (const auto& glyph : DecodeGlyphs(canvas, g, Label.LitColor(), Label.UnlitColor())) {
        // The bound allows a start up to one cell beyond the edge. Cells are 255 wide and 450 high
        // here, so the limits are 555 and 950.
        EXPECT_LT(glyph.X, 300 + g.CellWidth());
        EXPECT_LT(glyph.Y, 500 + g.RowHeight());
    }
    // At 14 calls for a blank cell this is room for about 70 cells, against 10^15 in the grid.
    EXPECT_LT(canvas.Calls.size(), 1000u);
}

// --- Mouse -----------------------------------------------------------------

namespace {

// Sets the event state that FLTK would fill in before a press and sends nothing; the test calls
// handle afterwards. The button travels as FL_Button plus its number, positions are in window
// coordinates, and a nonzero click count marks the second press of a double click.
void Press(Fl_Widget&, int button, int x, int y, bool second = false)
{
    Fl::e_keysym = FL_Button + button;
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_clicks = second ? 1 : 0;
}

} // namespace

TEST(LEDGadget, AtAScaleTheSizeIsTheUnscaledOneMagnified)
{
    const struct {
        TLEDDrawMode mode;
        int segmentSize, rows, columns;
    } cases[] = {
        {dmPolygon, 1, 1, 8}, {dmPolygon, 1, 1, 4}, {dmPolygon, 2, 2, 3}, {dmLine, 1, 1, 4}, {dmLine, 3, 2, 8},
    };
    for (const auto& c : cases) {
        for (int scale : {2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", size " << c.segmentSize << ", scale "
                                            << scale);
            TLEDLabel label(5, 6);
            // Makes the later write of the wanted size a real change, so the construction size
            // never serves as the unscaled one.
            label.SetSegmentSize(c.segmentSize == 5 ? 6 : 5);
            label.SetDrawMode(c.mode);
            label.SetSegmentSize(static_cast<TSegmentSize>(c.segmentSize));
            label.SetRows(c.rows);
            label.SetColumns(c.columns);
            // Measured at scale 1, before magnifying: one row of eight columns at size 1 is 72 by
            // 20 and must become 216 by 60 at scale 3.
            const int width = label.Width(), height = label.Height();
            label.SetScale(scale);
            EXPECT_EQ(label.Width(), width * scale);
            EXPECT_EQ(label.Height(), height * scale);
            EXPECT_EQ(label.Left(), 5); // the place is the owner's business
            EXPECT_EQ(label.Top(), 6);
            // Later layout changes keep the scale.
            label.SetColumns(c.columns + 1);
            label.SetScale(1);
            const int wider = label.Width();
            label.SetScale(scale);
            EXPECT_EQ(label.Width(), wider * scale);
        }
    }
}

TEST(LEDGadget, ScaleIsKeptWithinOneToSixteen)
{
    TLEDLabel label(0, 0);
    label.SetSegmentSize(1);
    // 0 and negative values end at 1, 17 at 16, where the 36 of four columns grow to 576.
    label.SetScale(0);
    EXPECT_EQ(label.Scale(), 1);
    EXPECT_EQ(label.Width(), 36);
    label.SetScale(-4);
    EXPECT_EQ(label.Scale(), 1);
    label.SetScale(17);
    EXPECT_EQ(label.Scale(), 16);
    EXPECT_EQ(label.Width(), 36 * 16);
}

TEST(LEDGadget, AtAScaleEveryDrawingCallIsTheUnscaledOneMagnified)
{
    // Every glyph, a point joining its cell, a colon, a wrap and a second row.
    const std::string caption = "0123456789:*+-./<>ABCDEFGHIJKLMNOPQRSTUVWXYZ\\1.2,3 \r45";
    const struct {
        TLEDDrawMode mode;
        int segmentSize;
    } cases[] = {{dmPolygon, 1}, {dmPolygon, 2}, {dmPolygon, 3}, {dmLine, 1}, {dmLine, 2}};
    for (const auto& c : cases) {
        for (int scale : {2, 3}) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", size " << c.segmentSize << ", scale "
                                            << scale);
            TLEDLabel label(0, 0);
            label.SetSegmentSize(c.segmentSize == 5 ? 6 : 5);
            label.SetDrawMode(c.mode);
            label.SetSegmentSize(static_cast<TSegmentSize>(c.segmentSize));
            label.SetRows(3);
            label.SetColumns(20);
            label.SetCaption(caption);
            // Both passes use the same label and caption, so only the scale can make them differ.
            TRecordingCanvas plain;
            label.DrawOn(plain);
            label.SetScale(scale);
            TRecordingCanvas scaled;
            label.DrawOn(scaled);

            // Calls are paired by index, so count, kind and number of points are asserted before
            // anything is read from the pair.
            ASSERT_EQ(scaled.Calls.size(), plain.Calls.size());
            for (std::size_t i = 0; i < plain.Calls.size(); ++i) {
                const auto& a = plain.Calls[i];
                const auto& b = scaled.Calls[i];
                ASSERT_EQ(b.Kind, a.Kind) << "call " << i;
                EXPECT_EQ(b.Color, a.Color) << "call " << i;
                EXPECT_EQ(b.Width, a.Width * scale) << "call " << i;
                ASSERT_EQ(b.Points.size(), a.Points.size()) << "call " << i;
                // Magnifying comes after rounding. At segment size 2 the corner 3.5 rounds to 4
                // and stands at x 6 with the origin; scale 2 makes that 12, whereas doubling first
                // would give 11.
                for (std::size_t p = 0; p < a.Points.size(); ++p)
                    EXPECT_EQ(b.Points[p], (TPoint{a.Points[p].x * scale, a.Points[p].y * scale}))
                        << "call " << i << ", point " << p;
            }
        }
    }
}

TEST(LEDGadgetMouse, UnhandledClicksFallThroughToTheParent)
{
    TLEDLabel label(10, 20);
    Fl_Widget& widget = label;
    for (int button : {FL_LEFT_MOUSE, FL_MIDDLE_MOUSE, FL_RIGHT_MOUSE}) {
        Press(widget, button, 15, 25);
        // A result of 0 tells FLTK that the widget didn't use the event, so it can be offered
        // elsewhere. Without any handler this holds for press and release of all three buttons.
        EXPECT_EQ(widget.handle(FL_PUSH), 0);
        EXPECT_EQ(widget.handle(FL_RELEASE), 0);
    }
    // A click handler takes only the left button.
    label.OnClick = [](TLEDGadget&) {};
    // The right button has no use for OnClick, so the press must still be refused.
    Press(widget, FL_RIGHT_MOUSE, 15, 25);
    EXPECT_EQ(widget.handle(FL_PUSH), 0);
}

TEST(LEDGadgetMouse, EventsReachTheirHandlers)
{
    TLEDLabel label(10, 20);
    Fl_Widget& widget = label;
    std::vector<std::string> events;
    label.OnClick = [&](TLEDGadget& s) { events.push_back(&s == &label ? "click" : "?"); };
    label.OnDblClick = [&](TLEDGadget&) { events.push_back("dblclick"); };
    // The handler gets positions relative to the control: (15, 27) in the window is (5, 7) in a
    // label at (10, 20).
    label.OnMouseDown = [&](TLEDGadget&, int b, int x, int y) {
        events.push_back("down " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
    };
    label.OnMouseUp = [&](TLEDGadget&, int b, int, int) { events.push_back("up " + std::to_string(b)); };

    Press(widget, FL_LEFT_MOUSE, 15, 27);
    EXPECT_EQ(widget.handle(FL_PUSH), 1);
    EXPECT_EQ(widget.handle(FL_RELEASE), 1);
    // The second press of a double click: no click on its release.
    Press(widget, FL_LEFT_MOUSE, 15, 27, true);
    EXPECT_EQ(widget.handle(FL_PUSH), 1);
    EXPECT_EQ(widget.handle(FL_RELEASE), 1);
    // Right button: only down and up.
    Press(widget, FL_RIGHT_MOUSE, 11, 21);
    EXPECT_EQ(widget.handle(FL_PUSH), 1);
    EXPECT_EQ(widget.handle(FL_RELEASE), 1);
    // Released outside the control: no click.
    Press(widget, FL_LEFT_MOUSE, 12, 22);
    widget.handle(FL_PUSH);
    // The pointer leaves between press and release. The release must still bring OnMouseUp, since
    // the button went down in the control.
    Fl::e_x = 500;
    widget.handle(FL_RELEASE);

    // The order within one event counts as well: OnClick comes before OnMouseUp, and OnDblClick
    // before the OnMouseDown of the same press.
    EXPECT_EQ(events, (std::vector<std::string>{"down 1 5,7", "click", "up 1", "dblclick", "down 1 5,7", "up 1",
                                                 "down 3 1,1", "up 3", "down 1 2,2", "up 1"}));
}

TEST(LEDGadgetMouse, AnErrorInAHandlerIsReportedNotThrown)
{
    std::vector<std::string> reported;
    SetExceptionHandler([&](const std::exception& e) { reported.push_back(e.what()); });
    TLEDLabel label(0, 0);
    label.OnDblClick = [](TLEDGadget&) { throw Exception("Boom"); };
    Fl_Widget& widget = label;
    Press(widget, FL_LEFT_MOUSE, 1, 1, true);
    // The press still counts as handled, with result 1, though its handler threw; the exception
    // must not travel on into FLTK's event code.
    EXPECT_NO_THROW(EXPECT_EQ(widget.handle(FL_PUSH), 1));
    // The handler refers to the local list, so it is removed before that list goes away.
    SetExceptionHandler(nullptr);
    EXPECT_EQ(reported, std::vector<std::string>{"Boom"});
}

TEST(Offscreen, NoSurfaceIsOutOfResources)
{
    // At sizes no display gives, or without a display, there is no surface.
    EXPECT_THROW(TOffscreen(0, 10), EOutOfResources);
    // Each extent is tried on its own: zero, negative and far too large, beside one that would do.
    EXPECT_THROW(TOffscreen(10, -1), EOutOfResources);
    EXPECT_THROW(TOffscreen(40000, 10), EOutOfResources);
    // fl_display is null as long as FLTK has opened no display. With one open, a surface of 10 by
    // 10 can be had, so the throw is expected only without it.
    if (fl_display == nullptr) {
        EXPECT_THROW(TOffscreen(10, 10), EOutOfResources);
    }
}
