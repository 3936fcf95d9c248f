#!/usr/bin/python3
"""The menu commands that talk to the system or end the program."""

import os
import pwd
import shutil

import harness
from harness import Program
from harness import holds_for, wait_for, TIME_TITLE

SUSPEND_BOX = "^Plim! Suspend$"
RUN_BOX = "^Run Plim!$"
ABOUT_BOX = "^Plim About Plim !$"
KEY_ORDER = ["Top", "Left", "Icons", "StayOnTop", "Sound", "Chimer", "Last Run"]


def unquoted(value):
    value = value.strip()
    if len(value) >= 2 and value[0] == value[-1] and value[0] in "\"'":
        value = value[1:-1]
    return value


def close_box(s, wid):
    """What the close box of the frame does: the window manager's Close."""
    s.activate(wid)
    s.key("alt+F4")


def gone(s, wid):
    return not s.xwininfo(wid).get("viewable")


class Suspend(harness.PlimTest):

    def open_box(self, s):
        s.menu_command("Suspend")
        box = s.wait_window(SUSPEND_BOX)
        s.activate(box)
        return box

    def test_cancel_and_close_box_do_nothing_ok_suspends(self):
        with self.session() as s:
            box = self.open_box(s)
            s.key("Escape")
            wait_for(lambda: gone(s, box), timeout=2, what="the box to close on Escape")
            box = self.open_box(s)
            close_box(s, box)
            wait_for(lambda: gone(s, box), timeout=2, what="the box to close by its close box")
            self.assertTrue(holds_for(lambda: s.suspend_calls() == []), "no Suspend request")

            # Enter presses the button that has the focus: Tab moves it to Cancel.
            box = self.open_box(s)
            s.key("Tab", "Return")
            wait_for(lambda: gone(s, box), timeout=2, what="the box to close on Enter at Cancel")
            self.assertTrue(holds_for(lambda: s.suspend_calls() == []), "Enter at Cancel must not suspend")

            box = self.open_box(s)
            s.key("Return")  # OK has the focus, and is the default button
            wait_for(lambda: s.suspend_calls(), timeout=3, what="the Suspend request")
            self.assertEqual(s.suspend_calls(), ["<false>"], "one request, not interactive")
            self.assertTrue(s.plim_alive())
            self.assertEqual(s.window_name(s.window), "Battery")


class Run(harness.PlimTest):

    def test_typed_command_runs_and_is_saved(self):
        with self.session() as s:
            target = os.path.join(s.dir, "created")
            command = "touch " + target
            s.menu_command("Run")
            box = s.wait_window(RUN_BOX)
            s.activate(box)
            s.type_text(command)  # the old text is selected: typing replaces it
            s.key("Return")
            wait_for(lambda: os.path.exists(target), timeout=3, what="the command's file")

            # Cancel after editing keeps the confirmed command.
            s.menu_command("Run")
            box = s.wait_window(RUN_BOX)
            s.activate(box)
            s.type_text("touch " + target + "-not")
            s.key("Escape")
            wait_for(lambda: gone(s, box), timeout=2, what="the Run dialog to close")
            self.assertTrue(holds_for(lambda: not os.path.exists(target + "-not")), "the cancelled command ran")

            s.menu_command("Exit")
            self.assertEqual(s.wait_plim_exit(), 0)
            entries = dict(s.ini_entries())
            self.assertEqual(unquoted(entries["Last Run"]), command)

    def test_enter_presses_the_focused_button(self):
        # The field has the focus first, then OK, then Cancel.
        with self.session() as s:
            for tabs, runs in ((2, False), (1, True)):
                with self.subTest(tabs=tabs):
                    target = os.path.join(s.dir, "created-%d" % tabs)
                    s.menu_command("Run")
                    box = s.wait_window(RUN_BOX)
                    s.activate(box)
                    s.type_text("touch " + target)
                    s.key(*(["Tab"] * tabs + ["Return"]))
                    wait_for(lambda: gone(s, box), timeout=2, what="the Run dialog to close")
                    if runs:
                        wait_for(lambda: os.path.exists(target), timeout=3, what="the command's file")
                    else:
                        self.assertTrue(holds_for(lambda: not os.path.exists(target)),
                                        "Enter at Cancel must not run the command")
            self.assertTrue(s.plim_alive())

    def test_pasted_two_line_command_runs_its_first_line_only(self):
        if not shutil.which("xclip"):
            self.skipTest("no xclip to put text on the clipboard")
        with self.session() as s:
            first, second = os.path.join(s.dir, "first"), os.path.join(s.dir, "second")
            pasted = os.path.join(s.dir, "pasted.txt")
            with open(pasted, "w") as f:
                f.write("touch %s\ntouch %s\n" % (first, second))
            # xclip keeps serving the clipboard until the session ends.
            s.world.spawn("xclip", ["xclip", "-selection", "clipboard", "-quiet", "-i", pasted])
            wait_for(lambda: "touch" in s.run(["xclip", "-selection", "clipboard", "-o"], check=False),
                     timeout=3, what="the text on the clipboard")

            s.menu_command("Run")
            box = s.wait_window(RUN_BOX)
            s.activate(box)
            before = s.pixels(box)
            s.key("ctrl+v")  # replaces the selected old text
            wait_for(lambda: s.pixels(box) != before, timeout=3, what="the pasted text in the field")
            if os.environ.get("PLIM_E2E_ARTIFACTS"):
                s.screenshot(os.path.join(os.environ["PLIM_E2E_ARTIFACTS"], "run-pasted.png"))
            s.key("Return")
            wait_for(lambda: os.path.exists(first), timeout=3, what="the first line's file")
            self.assertTrue(holds_for(lambda: not os.path.exists(second)), "the second line must not run")

            # Nothing the dialog took can stop the save: Exit writes and ends.
            s.menu_command("Exit")
            self.assertEqual(s.wait_plim_exit(), 0)
            self.assertEqual(unquoted(dict(s.ini_entries())["Last Run"]), "touch " + first)


class ExitAndClose(harness.PlimTest):

    def test_exit_writes_settings_in_order(self):
        with self.session() as s:
            s.menu_command("Exit")
            self.assertEqual(s.wait_plim_exit(), 0)
            entries = s.ini_entries()
            self.assertIsNotNone(entries, "PLIM.INI with a [PLIM] section")
            self.assertEqual([k for k, _ in entries], KEY_ORDER)
            values = dict(entries)
            self.assertEqual([values[k].strip() for k in KEY_ORDER[:6]],
                             ["7", "396", "1", "1", "1", "0"])
            self.assertEqual(unquoted(values["Last Run"]).strip(), "")

    def test_exit_saves_a_moved_window_and_changed_options(self):
        ini = "[Other]\nkeep=me\n[PLIM]\nTop=100\nLeft=200\nIcons=1\nSound=1\n"
        with self.session(program=Program(ini=ini)) as s:
            s.run(["xdotool", "windowmove", "--sync", str(s.window), "300", "150"], check=False)
            moved = s.wait_stable(s.window)
            self.assertNotEqual(moved[:2], (200, 100), "the window moved")
            s.menu_command("Display Icons")  # icons off
            s.menu_command("Sound")  # sound off
            s.menu_command("Exit")
            self.assertEqual(s.wait_plim_exit(), 0)
            values = dict(s.ini_entries())
            self.assertEqual((int(values["Left"]), int(values["Top"])), moved[:2],
                             "the outer top-left corner is saved")
            self.assertEqual((values["Icons"].strip(), values["Sound"].strip()), ("0", "0"))
            self.assertIn("keep=me", s.read_ini(), "other sections are left alone")

    def read_only_session(self):
        # Root writes through file modes, so the program directory is mounted read-only.
        probe = harness.subprocess.run(["unshare", "-m", "true"], stderr=harness.subprocess.DEVNULL)
        if probe.returncode != 0:
            self.skipTest("no mount namespaces here")
        ini = "[PLIM]\nTop=7\nLeft=396\n"
        wrapper = ["unshare", "-m", "sh", "-c",
                   'd=$(dirname "$1"); mount --bind "$d" "$d" && '
                   'mount -o remount,bind,ro "$d" && exec "$1"', "sh"]
        return self.session(program=Program(ini=ini, wrapper=wrapper)), ini

    def test_exit_with_read_only_settings_keeps_running(self):
        session, ini = self.read_only_session()
        with session as s:
            for command in ("Save Options", "Exit"):
                with self.subTest(command=command):
                    s.menu_command(command)
                    # Captioned with the application title: the time, or before the
                    # first tick the program's name.
                    box = wait_for(lambda: [w for w in s.search(".") if w != s.window and (
                        TIME_TITLE.match(s.window_name(w) or "")
                        or s.window_name(w) == "Plim ! (Battery Status)")],
                        timeout=3, what="an error box captioned with the title")[0]
                    self.assertTrue(holds_for(s.plim_alive), "plim must keep running")
                    s.activate(box)
                    s.key("Return")
                    wait_for(lambda: gone(s, box), timeout=2, what="the error box to close")
                    self.assertTrue(s.plim_alive())
                    self.assertFalse(gone(s, s.window), "the status window is still shown")
            self.assertEqual(s.read_ini(), ini)

    def test_another_users_temporary_file_does_not_stop_saving(self):
        # Run from a folder everyone may write, where another user has put a
        # file by the name of the settings' temporary one first: Save Options
        # and Exit still save, as the user who runs plim, and the other's file
        # is left as it was.
        if os.geteuid() != 0:
            self.skipTest("needs root, to act as two users")
        nobody = pwd.getpwnam("nobody")
        planted = "another user's file\n"
        for user, other in ((None, nobody.pw_uid), ("nobody", 0)):
            with self.subTest(user=user or "root"), \
                    self.session(program=Program(start=False, user=user)) as s:
                os.chmod(s.prog_dir, 0o1777)
                temp = os.path.join(s.prog_dir, ".PLIM.INI.tmp")
                with open(temp, "w") as f:
                    f.write(planted)
                os.chown(temp, other, other)
                os.chmod(temp, 0o666)
                s.start()
                files = sorted(os.listdir(s.prog_dir))
                s.menu_command("Display Icons")  # icons off
                s.menu_command("Save Options")
                wait_for(lambda: s.ini_entries(), timeout=3, what="the saved settings")
                self.assertEqual(dict(s.ini_entries())["Icons"].strip(), "0")
                s.menu_command("Display Icons")  # on again, and saved by Exit
                s.menu_command("Exit")
                self.assertEqual(s.wait_plim_exit(), 0)
                self.assertEqual(dict(s.ini_entries())["Icons"].strip(), "1")
                self.assertEqual(os.stat(s.ini_path).st_uid, nobody.pw_uid if user else 0, "the settings' owner")
                with open(temp) as f:
                    self.assertEqual(f.read(), planted)
                self.assertEqual(os.stat(temp).st_uid, other)
                self.assertEqual(sorted(os.listdir(s.prog_dir)), sorted(files + ["PLIM.INI"]),
                                 "nothing left behind")

    def test_close_box_ends_without_saving(self):
        ini = "[PLIM]\nTop=100\nLeft=200\nIcons=1\n"
        with self.session(program=Program(ini=ini)) as s:
            s.menu_command("Display Icons")  # a change that Exit would have saved
            self.wait_width(s, 77)
            close_box(s, s.window)
            self.assertEqual(s.wait_plim_exit(), 0)
            self.assertEqual(s.read_ini(), ini)


class About(harness.PlimTest):

    def test_opens_centred_enter_closes_escape_does_not(self):
        with self.session() as s:
            for closer in ("Return", "close box"):
                with self.subTest(closer=closer):
                    s.menu_command("About")
                    box = s.wait_window(ABOUT_BOX)
                    left, top, width, height = s.wait_stable(box)
                    # Centred on the 1024x768 screen, frame or client: within a caption's height.
                    self.assertLessEqual(abs(left + width / 2 - 512), 12, "centred across")
                    self.assertLessEqual(abs(top + height / 2 - 384), 12, "centred down")
                    s.activate(box)
                    s.key("Escape")
                    self.assertTrue(holds_for(lambda: not gone(s, box)), "Escape must not close the About box")
                    if closer == "Return":
                        s.key("Return")
                    else:
                        close_box(s, box)
                    wait_for(lambda: gone(s, box), timeout=2, what="the About box to close")
                    self.assertTrue(s.plim_alive())
            self.assertEqual(s.search(ABOUT_BOX), [])


if __name__ == "__main__":
    harness.main()
