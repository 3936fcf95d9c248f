#!/usr/bin/python3
"""Plim as an installed program: the command line, `cmake --install`, an
installed plim run by a user, and the Debian package.

Needs PLIM_BUILD_DIR (the configured build folder, for cmake --install and
cpack) and PLIM_VERSION (the project's version) in the environment; ctest
sets both.
"""

import glob
import os
import pwd
import re
import shutil
import stat
import subprocess
import tempfile
import unittest
from xml.etree import ElementTree

import harness
from harness import Program, wait_for

BUILD_DIR = os.environ.get("PLIM_BUILD_DIR", "")
SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
VERSION = os.environ.get("PLIM_VERSION", "")

# What an install puts under its prefix, and nothing else (no tests, benchmarks
# or examples).
INSTALLED = sorted([
    "bin/plim",
    "share/plim/Cuckoo.wav",
    "share/applications/plim.desktop",
    "share/icons/hicolor/16x16/apps/plim.png",
    "share/icons/hicolor/32x32/apps/plim.png",
    "share/icons/hicolor/48x48/apps/plim.png",
    "share/icons/hicolor/scalable/apps/plim.svg",
    "share/man/man1/plim.1",
    "share/metainfo/plim.metainfo.xml",
    "share/locale/de/LC_MESSAGES/plim.mo",
    "share/locale/es/LC_MESSAGES/plim.mo",
    "share/locale/fr/LC_MESSAGES/plim.mo",
])

# The Debian package: the same files under /usr, the manual page compressed,
# and the copyright and changelog Debian asks for.
PACKAGED = sorted(["usr/" + f for f in INSTALLED if not f.endswith("plim.1")] + [
    "usr/share/man/man1/plim.1.gz",
    "usr/share/doc/plim/copyright",
    "usr/share/doc/plim/changelog.gz",
])

UNPRIVILEGED = "nobody"
# A usage error's second and last line.
TRY_HELP = "Try 'plim --help' for more information.\n"


def files_under(root):
    found = []
    for dirpath, dirnames, filenames in os.walk(root):
        found += [os.path.relpath(os.path.join(dirpath, n), root) for n in filenames]
    return sorted(found)


def cmake_install(prefix, destdir=None):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir:
        env["DESTDIR"] = destdir
    subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], env=env, check=True,
                   stdout=subprocess.DEVNULL, timeout=60)


def needs_build_dir(test):
    return unittest.skipUnless(BUILD_DIR and VERSION, "PLIM_BUILD_DIR and PLIM_VERSION unset")(test)


class CommandLine(unittest.TestCase):

    def run_plim(self, args, display=None):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8", "HOME": "/nonexistent"}
        if display is not None:
            env["DISPLAY"] = display
        r = subprocess.run([harness.PLIM] + args, env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=10)
        return r.returncode, r.stdout.decode(), r.stderr.decode()

    @needs_build_dir
    def test_options_and_a_missing_display(self):
        status, usage, _ = self.run_plim(["--help"])
        self.assertEqual(status, 0)
        self.assertTrue(usage.startswith("Usage: plim"), usage)
        self.assertIn("--version", usage)
        # (arguments, DISPLAY, status, standard output, standard error); no display anywhere.
        cases = (
            (["--help"], None, 0, usage, ""),
            (["--version"], None, 0, "plim %s\n" % VERSION, ""),
            (["--version"], ":4093", 0, "plim %s\n" % VERSION, ""),
            (["-h"], None, 0, usage, ""),
            (["-V"], ":4093", 0, "plim %s\n" % VERSION, ""),
            (["--frobnicate"], None, 2, "", "plim: unrecognized option '--frobnicate'\n" + TRY_HELP),
            (["now"], None, 2, "", "plim: unexpected argument 'now'\n" + TRY_HELP),
            ([], None, 1, "", "plim: $DISPLAY is not set\n"),
            ([], "", 1, "", "plim: $DISPLAY is not set\n"),
            ([], ":4093", 1, "", 'plim: cannot open display ":4093"\n'),
        )
        for args, display, status, out, err in cases:
            with self.subTest(args=args, display=display):
                self.assertEqual(self.run_plim(args, display), (status, out, err))


@needs_build_dir
class Install(harness.PlimTest):
    """One install into a prefix owned by root, moved elsewhere afterwards."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="plim-install-")
        os.chmod(cls.tmp, 0o755)
        first = os.path.join(cls.tmp, "first")
        cmake_install(first)
        # A moved prefix: the program finds its files by where it lies now.
        cls.prefix = os.path.join(cls.tmp, "prefix")
        os.rename(first, cls.prefix)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_files_installed_with_a_prefix_and_with_destdir(self):
        self.assertEqual(files_under(self.prefix), INSTALLED)
        staged = os.path.join(self.tmp, "staged")
        cmake_install("/usr", destdir=staged)
        self.assertEqual(files_under(staged), ["usr/" + f for f in INSTALLED])
        mode = os.stat(os.path.join(self.prefix, "bin", "plim")).st_mode
        self.assertTrue(mode & stat.S_IXOTH, "plim is executable by everyone")

    def test_desktop_entry_and_metainfo_validate(self):
        share = os.path.join(self.prefix, "share")
        with self.subTest(tool="desktop-file-validate"):
            r = subprocess.run(["desktop-file-validate", os.path.join(share, "applications", "plim.desktop")],
                               capture_output=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stdout.decode() + r.stderr.decode())
        with self.subTest(tool="appstreamcli"):
            # Strict: appstream 1.0 and later only note a missing developer.
            r = subprocess.run(["appstreamcli", "validate", "--no-net", "--strict",
                                os.path.join(share, "metainfo", "plim.metainfo.xml")],
                               capture_output=True, timeout=60)
            out = r.stdout.decode() + r.stderr.decode()
            notes = re.findall(r"^([EWI]): \S+ (\S+)(?: (.*))?$", out, re.M)
            # appstream 0.16 (Debian 12) predates <developer>, which 1.0 wants.
            self.assertFalse([n for n in notes if n != ("I", "unknown-tag", "developer")], out)
            self.assertEqual(r.returncode == 0, not notes, out)
        with open(os.path.join(share, "applications", "plim.desktop")) as f:
            entry = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual({k: entry.get(k) for k in ("Name", "Icon", "Categories", "StartupWMClass", "Exec",
                                                    "TryExec")},
                         {"Name": "Plim", "Icon": "plim", "Categories": "Utility;Clock;",
                          "StartupWMClass": "Plim", "Exec": "plim", "TryExec": "plim"})
        metainfo = ElementTree.parse(os.path.join(share, "metainfo", "plim.metainfo.xml")).getroot()
        self.assertEqual((metainfo.findtext("project_license"), metainfo.findtext("metadata_license")),
                         ("MIT", "FSFAP"))

    def test_an_autostart_copy_is_skipped_once_plim_is_gone(self):
        # The README's recipe, read by openbox's XDG autostart runner: with
        # plim on PATH the copy starts it, without (the package removed) the
        # entry is skipped rather than failing at every login.
        runner = glob.glob("/usr/lib/*/openbox-xdg-autostart")
        self.assertTrue(runner, "openbox's XDG autostart runner")
        config = os.path.join(self.tmp, "autostart-config")
        os.makedirs(os.path.join(config, "autostart"), exist_ok=True)
        shutil.copy(os.path.join(self.prefix, "share", "applications", "plim.desktop"),
                    os.path.join(config, "autostart"))
        for path, runs in ((os.path.join(self.prefix, "bin") + ":/usr/bin:/bin", True),
                           ("/usr/bin:/bin", False)):
            with self.subTest(path=path):
                env = {"PATH": path, "HOME": self.tmp, "XDG_CONFIG_HOME": config,
                       "XDG_CONFIG_DIRS": os.path.join(self.tmp, "no-system-autostart")}
                listing = subprocess.run(["/usr/bin/python3", runner[0], "--list"], env=env,
                                         capture_output=True, check=True, timeout=30).stdout.decode()
                self.assertIn(("[*] Plim" if runs else "[ ] Plim"), listing)
                if not runs:
                    self.assertIn("Excluded by: TryExec (plim)", listing)

    def test_a_user_saves_in_their_config_folder_and_hears_the_prefixs_chime(self):
        # XDG_CONFIG_HOME that isn't absolute counts as unset: ~/.config is used.
        # Mid-hour at first, so that the hour cannot strike beside the chosen chime.
        program = Program(prefix=self.prefix, user=UNPRIVILEGED, start=False,
                          env={"XDG_CONFIG_HOME": "relative/config",
                               **harness.fake_clock_env("2026-12-15 09:20:00")})
        with self.session(program=program) as s:
            config = os.path.join(s.home, ".config", "plim")
            self.assertEqual(s.ini_path, os.path.join(config, "PLIM.INI"))
            self.assertFalse(os.path.exists(config))

            s.start()
            one = s.strike_bytes()
            s.run(["xdotool", "windowmove", "--sync", str(s.window), "300", "150"], check=False)
            moved = s.wait_stable(s.window)
            # Choosing a chime strikes it once at once, from share/plim.
            s.menu_command("Hourly Chime", "Chime Once pre Hour")
            wait_for(lambda: s.played_bytes() >= one, timeout=6, what="the chosen chime's strike")
            s.menu_command("Exit")
            self.assertEqual(s.wait_plim_exit(), 0, s.plim_output())

            values = dict(s.ini_entries() or [])
            self.assertEqual((int(values.get("Left", -1)), int(values.get("Top", -1))), moved[:2])
            self.assertEqual(values.get("Chimer", "").strip(), "1")
            folder = os.stat(config)
            self.assertEqual((folder.st_uid, stat.S_IMODE(folder.st_mode)),
                             (pwd.getpwnam(UNPRIVILEGED).pw_uid, 0o700))
            self.assertEqual(os.listdir(os.path.join(self.prefix, "bin")), ["plim"],
                             "nothing is written beside the installed program")

            # The next start, a moment before the hour: the saved place, and
            # the chime from share/plim.
            s.program.env.update(harness.fake_clock_env("2026-12-15 09:59:58"))
            s.start()
            self.assertGeometry(s, moved)
            wait_for(lambda: s.played_bytes() >= 2 * one, timeout=6, what="the chime at 10:00")
            self.assertTrue(harness.holds_for(lambda: s.played_bytes() == 2 * one),
                            "one strike when chosen, one at the hour")

    def test_an_installed_plim_speaks_the_users_language(self):
        # Its catalogues lie in the prefix's share/locale, also after the move.
        program = Program(prefix=self.prefix, start=False)
        with self.session(program=program) as s:
            program.env.update(LOCPATH=harness.make_locales(s.dir, "de_DE.UTF-8"), LANG="de_DE.UTF-8",
                               LC_ALL="")
            s.main_window_name = harness.GERMAN_CAPTIONS
            s.start()
            self.assertEqual(s.window_text(s.window), "Akku")


@needs_build_dir
class Package(unittest.TestCase):
    """The Debian package, built with cpack from the test's build folder. The
    tests run as root on the CI machine, so it is read, not installed."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="plim-package-")
        subprocess.run(["cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
                        "-B", cls.tmp], check=True, stdout=subprocess.DEVNULL, timeout=300)
        debs = [n for n in os.listdir(cls.tmp) if n.endswith(".deb")]
        cls.deb = os.path.join(cls.tmp, debs[0]) if len(debs) == 1 else None

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def dpkg_deb(self, *args):
        return subprocess.run(["dpkg-deb"] + list(args), capture_output=True, check=True,
                              timeout=30).stdout.decode()

    def test_control_fields(self):
        self.assertIsNotNone(self.deb, "one .deb")
        arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                              check=True).stdout.decode().strip()
        self.assertEqual(os.path.basename(self.deb), "plim_%s_%s.deb" % (VERSION, arch))
        fields = {}
        for line in self.dpkg_deb("-f", self.deb, "Package", "Version", "Architecture",
                                  "Depends", "Maintainer", "Description").splitlines():
            if ": " in line and not line.startswith(" "):
                key, value = line.split(": ", 1)
                fields[key] = value
        self.assertEqual((fields.get("Package"), fields.get("Version"), fields.get("Architecture")),
                         ("plim", VERSION, arch))
        depends = {d.strip().split(" ")[0] for d in fields.get("Depends", "").split(",")}
        # What it links (FLTK and the C++ runtime are inside it), what it opens
        # with the first text and the first chime, and what Run opens with.
        for name in ("libc6", "libx11-6", "libxft2", "libfontconfig1",
                     "libsndfile1", "libasound2", "xdg-utils"):
            self.assertIn(name, depends)
        # It speaks D-Bus itself.
        self.assertNotIn("libsystemd0", depends)
        self.assertTrue(fields.get("Maintainer"))
        self.assertTrue(fields.get("Description"))

    def test_copyright_is_machine_readable_and_mit(self):
        self.assertIsNotNone(self.deb, "one .deb")
        unpacked = os.path.join(self.tmp, "unpacked")
        self.dpkg_deb("-x", self.deb, unpacked)
        with open(os.path.join(unpacked, "usr", "share", "doc", "plim", "copyright")) as f:
            paragraphs = [dict(re.findall(r"^(\S[^:]*): ?(.*(?:\n .*)*)", p, re.M))
                          for p in f.read().strip().split("\n\n")]
        self.assertEqual(paragraphs[0].get("Format"),
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        files = [p for p in paragraphs if "Files" in p]
        self.assertEqual([(p["Files"], p.get("Copyright"), p.get("License")) for p in files],
                         [("*", "2026 The Plim developers", "Expat")])
        # The stand-alone licence paragraph holds the text of LICENSE.
        texts = [p["License"] for p in paragraphs if "Files" not in p and p.get("License", "").startswith("Expat\n")]
        self.assertEqual(len(texts), 1)
        body = [line[1:] if line != " ." else "" for line in texts[0].split("\n")[1:]]
        with open(os.path.join(SOURCE_DIR, "LICENSE")) as f:
            licence = f.read()
        self.assertIn("Copyright (c) 2026 The Plim developers\n", licence)
        self.assertTrue(licence.rstrip("\n").endswith("\n".join(body)), "the MIT text, word for word")

    def test_contents(self):
        self.assertIsNotNone(self.deb, "one .deb")
        listing = self.dpkg_deb("-c", self.deb).splitlines()
        entries = {}
        for line in listing:
            perms, owner, _size, _date, _time, name = line.split(None, 5)
            entries[name[2:] if name.startswith("./") else name] = (perms, owner)
        files = sorted(n for n, (perms, _) in entries.items() if perms.startswith("-"))
        self.assertEqual(files, PACKAGED)
        self.assertEqual({owner for _, owner in entries.values()}, {"root/root"})
        self.assertEqual(entries["usr/bin/plim"][0], "-rwxr-xr-x")
        self.assertEqual({perms for name, (perms, _) in entries.items() if name in files
                          and name != "usr/bin/plim"}, {"-rw-r--r--"})


if __name__ == "__main__":
    harness.main()
