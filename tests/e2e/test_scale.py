#!/usr/bin/python3
"""The status window drawn at a scale, for HiDPI screens: where the scale comes
from, and what it does to the window, the LED cells and the pictures."""

import os

import harness
from harness import Display, Options, Program, wait_for

LARGE_TITLE_RC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools",
                              "openbox-large-title.xml")

BLACK = (0, 0, 0)
RUN_BOX = "^Run Plim!$"

# The status window at scale 1 (client coordinates).
LABEL2 = (36, 22, 36, 20)
BATT_LIFE = (72, 4, 32, 32)


def times(place, scale):
    return tuple(v * scale for v in place)


def is_black(p):
    return p == BLACK


class ScaleSources(harness.PlimTest):

    def test_where_the_scale_comes_from(self):
        # On battery with icons: 109 x 68 at scale 1; at any scale the client
        # is as high as the labels need (47 at scale 1, times the scale) under
        # a frame of 21 or more. The settings file's key is the source of the
        # other tests here.
        cases = (
            ("PLIM_SCALE", Program(env={"PLIM_SCALE": "2"}), None, 2),
            ("GDK_SCALE", Program(env={"GDK_SCALE": "3"}), None, 3),
            ("Xft.dpi", Program(ini="[Display]\nScale=auto\n"), 192, 2),
            ("the settings file before Xft.dpi", Program(ini="[Display]\nScale=1\n"), 192, 1),
        )
        for name, program, dpi, scale in cases:
            with self.subTest(name), \
                    self.session(program=program, world=Options(display=Display(xft_dpi=dpi))) as s:
                # openbox draws its caption at Xft.dpi too: a taller frame
                # than 68 less 47 leaves grows the window.
                _, _, top, bottom = s.frame_extents(s.window)
                self.assertGeometry(s, (396, 7, 109 * scale, 47 * scale + max(21, top + bottom)))
                self.assertEqual(s.client_size(s.window)[1], 47 * scale, "no empty band below the labels")

    def test_a_tall_caption_bar_grows_the_window_by_the_scaled_need(self):
        # A HiDPI desktop: Xft.dpi 192 gives scale 2, and openbox draws its
        # large caption font at that dpi too. The labels need 47 x 2 pixels
        # of client height, more than 115 less such a frame leaves.
        display = Display(openbox_rc=LARGE_TITLE_RC, xft_dpi=192)
        with self.session(world=Options(display=display)) as s:
            left, right, top, bottom = s.frame_extents(s.window)
            self.assertGreater(top + bottom, 115 - 94, "a caption bar tall enough to matter")
            self.assertGeometry(s, (396, 7, 218, 94 + top + bottom))
            self.assertEqual(s.client_size(s.window), (218 - left - right, 94))

    def test_save_options_keeps_screen_places_and_the_display_section(self):
        ini = "[Display]\nScale=2\n[PLIM]\nTop=40\nLeft=300\n"
        with self.session(program=Program(ini=ini)) as s:
            self.assertGeometry(s, (300, 40, 218, 115))
            s.menu_command("Save Options")
            wait_for(lambda: "Icons" in s.read_ini(), timeout=3, what="the saved options")
            sections = harness.parse_ini(s.read_ini())
            self.assertEqual(sections["Display"], [("Scale", "2")])
            self.assertIn(("Top", "40"), sections["PLIM"])
            self.assertIn(("Left", "300"), sections["PLIM"])


class ScaleInAScreenshot(harness.PlimTest):

    def grab(self, scale):
        """The window's client area, and the sizes of the menu and the Run dialog."""
        with self.session(program=Program(ini="[Display]\nScale=%d\n" % scale)) as s:
            self.assertGeometry(s, (396, 7, 109 * scale, 47 * scale + 21))
            # Past the first paint: some segment is lit.
            wait_for(lambda: s.grab(s.window).bbox(lambda p: p[1] > 128 and p[0] < 64), timeout=3,
                     what="lit segments")
            shot = s.grab(s.window)
            menu = s.open_menu()[3:]
            s.key(harness.ACCESS_KEYS["Run"])
            run = s.wait_window(RUN_BOX)
            wait_for(lambda: s.xwininfo(run).get("viewable"), timeout=3, what="the Run dialog")
            run_size = s.client_size(run)
            s.key("Escape")
            s.gone(RUN_BOX)
            return shot, menu, run_size

    def test_cells_pictures_menu_and_run_dialog_at_scale_two(self):
        (one, menu1, run1), (two, menu2, run2) = self.grab(1), self.grab(2)

        # The LED controls: black boxes of the clock and the labels, 20 high
        # at scale 1 and 40 at scale 2, with the gap between them doubled.
        for scale, shot in ((1, one), (2, two)):
            with self.subTest(scale=scale):
                left = shot.crop(0, 0, 72 * scale, 44 * scale)
                self.assertEqual(left.rows(is_black), [(0, 20 * scale - 1), (22 * scale, 42 * scale - 1)])
                self.assertEqual(left.bbox(is_black), (0, 0, 72 * scale, 42 * scale))

        # An LED cell: the charge label's four cells start 8 pixels apart at
        # scale 1 and 16 at scale 2; their glyphs are twice as large.
        cells = {}
        for scale, shot in ((1, one), (2, two)):
            label = shot.crop(*times(LABEL2, scale))
            groups = label.columns(lambda p: not is_black(p))
            self.assertEqual(len(groups), 4, "cells of the charge label at scale %d: %s" % (scale, groups))
            starts = [a for a, _ in groups]
            self.assertEqual([b - a for a, b in zip(starts, starts[1:])], [8 * scale] * 3)
            drawn = label.bbox(lambda p: not is_black(p))
            cells[scale] = (groups[0][1] - groups[0][0] + 1, drawn[3])
        self.assertEqual(cells[2], times(cells[1], 2), "glyph box (width, height) at scale 2")

        # The charge picture: 64 x 64 at scale 2, every pixel of the scale 1
        # picture made a 2 x 2 block (nearest neighbour).
        small = one.crop(*BATT_LIFE)
        large = two.crop(*times(BATT_LIFE, 2))
        background = one.pixel(one.width - 1, one.height - 1)
        self.assertEqual(two.pixel(two.width - 1, two.height - 1), background)
        drawn_small = small.bbox(lambda p: p != background)
        drawn_large = large.bbox(lambda p: p != background)
        self.assertIsNotNone(drawn_small)
        self.assertEqual(drawn_large, times(drawn_small, 2))
        self.assertEqual(large.shrunk(2).rgb, small.rgb)
        self.assertEqual(large.crop(1, 1, 62, 62).shrunk(2).rgb, small.crop(0, 0, 31, 31).rgb)

        self.assertEqual(run2, times(run1, 2), "the Run dialog's client size")
        # The menu's font and check boxes are twice as large; FLTK keeps the
        # pixels of its frame and of the leading between items as they are.
        for a, b, what in zip(menu1, menu2, ("width", "height")):
            self.assertGreaterEqual(b, 1.7 * a, "menu %s: %d at scale 1" % (what, a))
            self.assertLessEqual(b, 2 * a, "menu %s: %d at scale 1" % (what, a))


if __name__ == "__main__":
    harness.main()
