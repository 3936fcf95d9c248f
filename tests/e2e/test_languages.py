#!/usr/bin/python3
"""Plim in the user's language: under de_DE.UTF-8, made for the test in a
folder of its own (LOCPATH), its caption, tooltip, menu and dialogs are
German, from the catalogue beside the program, and the numbers follow the
locale."""

import harness
from harness import GERMAN_CAPTIONS, Program, make_locales


class German(harness.PlimTest):

    def test_the_menu_the_dialogs_and_the_tooltip_are_german(self):
        program = Program(start=False)
        with self.session(program=program) as s:
            program.env.update(LOCPATH=make_locales(s.dir, "de_DE.UTF-8"), LANG="de_DE.UTF-8", LC_ALL="")
            s.main_window_name = GERMAN_CAPTIONS
            s.start()
            self.assertEqual(s.window_text(s.window), "Akku")

            # The tooltip, with the locale's decimal comma.
            s.hover()
            _, text = s.wait_tooltip()
            lines = text.split("\n")
            self.assertEqual(lines[0], "Entlädt: 80,0 %", text)
            self.assertRegex(lines[1], r"^Restzeit \d+:\d\d$", text)
            self.assertEqual(lines[2], "Leistung 10,0 W", text)
            s.leave()

            # The menu, read by its German access keys: each opens its dialog,
            # in German.
            for key, name, title, closer in (
                    ("r", "^Plim! Bereitschaft$", "Plim! Bereitschaft", "Escape"),
                    ("a", "^Plim! Ausf.*hren$", "Plim! Ausführen", "Escape"),
                    ("i", "^Plim .*ber Plim !$", "Plim über Plim !", "Return"),
                    ("k", "^Akkuverlauf$", "Akkuverlauf", "Escape")):
                with self.subTest(key=key):
                    s.open_menu()
                    s.key(key)
                    box = s.wait_window(name)
                    self.assertEqual(s.window_text(box), title)
                    s.activate(box)
                    s.key(closer)
                    self.assertTrue(s.gone(name), "the %s window closes" % title)
            self.assertTrue(s.plim_alive())

    def test_a_language_without_a_catalogue_stays_english(self):
        program = Program(start=False)
        with self.session(program=program) as s:
            program.env.update(LOCPATH=make_locales(s.dir, "it_IT.UTF-8"), LANG="it_IT.UTF-8", LC_ALL="")
            s.start()
            self.assertEqual(s.window_text(s.window), "Battery")
            s.menu_command("About")
            box = s.wait_window("^Plim About Plim !$")
            s.activate(box)
            s.key("Return")
            self.assertTrue(s.gone("^Plim About Plim !$"))


if __name__ == "__main__":
    harness.main()
