"""Runs the real plim in a private world and drives it from outside.

    class MyTest(harness.PlimTest):
        def test_x(self):
            with self.session(program=Program(ini="[PLIM]\nIcons=0\n"),
                              battery=Battery(on_battery=False)) as s:
                s.menu_command("Exit")

A Session starts a World (tests/tools/world.py: Xvfb with openbox, a private
system bus with dbusmock's upower and logind, the ALSA file sink), puts a
copy of plim and Cuckoo.wav in a program directory of its own (so PLIM.INI
there is private) and starts plim. It is an X client of that world (the
helpers of tests/tools/xwin.py: search, wait_stable, click_window, key, ...).
Everything is torn down on exit, also when the test fails.
"""

import dataclasses
import os
import pwd
import re
import shutil
import subprocess
import sys
import time
import unittest
import wave
from dataclasses import dataclass, field
from typing import Dict, Optional, Sequence

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))

from world import (  # noqa: E402  (re-exported for the tests)
    Battery, Display, Options, SessionBus, SystemBus, World, WorldError, holds_for, wait_for,
    DISPLAY_DEVICE, LOGIND, LOGIND_MANAGER, LOGIND_PATH, NOTIFICATIONS, UPOWER, UPOWER_DEVICE, UPOWER_PATH,
    STATE_CHARGING, STATE_DISCHARGING, STATE_FULLY_CHARGED)
from xwin import X  # noqa: E402

HarnessError = WorldError

# The menu's access keys, each in the case of its caption's letter.
ACCESS_KEYS = {
    "Display Icons": "D", "Stay On Top": "T", "Minimize": "n", "Sound": "S",
    "Hourly Chime": "H", "Chime Once pre Hour": "O", "Chime Number of Hours": "N",
    "Turn the Chime OFF": "T", "Suspend": "p", "Save Options": "O", "Run": "R",
    "Battery History": "B", "Charge Limit": "L", "About": "A", "Exit": "x",
    # Beside the menu as designed, where their services answer.
    "Keep Awake": "K", "Power Mode": "M", "Power Saver": "S", "Balanced": "B", "Performance": "P",
}

# The main window's caption in German. xdotool matches names byte by byte:
# ".*" stands in for a letter outside ASCII.
GERMAN_CAPTIONS = "^(Akku|L.*dt)$"

TIME_TITLE = re.compile(r"^\s*\d{1,2}:\d{2}(:\d{2})?( ?[AaPp]\.?[Mm]\.?)?$")


LIBFAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


def fake_clock_env(start):
    """Environment that starts plim's wall clock at `start` ("2026-12-15 09:59:58").

    libfaketime is preloaded directly rather than through the faketime wrapper:
    both keep shared memory and a semaphore named by process id, which outlive a
    killed process and make a later one with the same id refuse to start; the
    Session removes plim's after stopping it. The monotonic clock stays real, so
    timers and bus time-outs keep their real length.
    """
    return {"LD_PRELOAD": LIBFAKETIME, "FAKETIME": "@" + start, "DONT_FAKE_MONOTONIC": "1"}


def fake_clock_offset_env(seconds):
    """Environment that runs plim's wall clock `seconds` ahead of the real
    one: the same offset in every process, so a test can tell what plim's
    clock reads now."""
    return {"LD_PRELOAD": LIBFAKETIME, "FAKETIME": "%+d" % seconds, "DONT_FAKE_MONOTONIC": "1"}


def make_locales(world_dir, *names):
    """Makes the locales ("de_DE.UTF-8") in a folder of the world's, for
    LOCPATH: the machine need have none of them. Skips the test where
    localedef can't."""
    if shutil.which("localedef") is None:
        raise unittest.SkipTest("no localedef (Debian's locales)")
    folder = os.path.join(world_dir, "locales")
    os.makedirs(folder, exist_ok=True)
    for name in names:
        made = os.path.join(folder, name)
        # Warnings about the locale's sources still make it (status 1).
        r = subprocess.run(["localedef", "-i", name.split(".")[0], "-f", "UTF-8", made],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if r.returncode not in (0, 1) or not os.path.isdir(made):
            raise unittest.SkipTest("localedef cannot make %s: %s" % (name, r.stderr.decode(errors="replace")))
    return folder


def wav_data_bytes(path):
    """The number of sample bytes in a WAV file: what one strike writes to the sink."""
    with wave.open(path, "rb") as w:
        return w.getnframes() * w.getsampwidth() * w.getnchannels()


def parse_ini(text):
    """Returns {section: [(key, value), ...]} keeping the order of the file."""
    sections = {}
    current = None
    for raw in text.splitlines():
        line = raw.strip()
        if not line or line.startswith(";"):
            continue
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], [])
        elif "=" in line and current is not None:
            key, value = raw.split("=", 1)
            current.append((key.strip(), value))
    return sections


@dataclass
class Program:
    """plim as a Session starts it.

    ini: text of PLIM.INI to place beside the program, or None for no file.
    cuckoo: copy Cuckoo.wav beside the program.
    wrapper: argv prefix to run plim under (unshare, faketime ...).
    env: environment added for plim only (e.g. fake_clock_env(...)).
    start: start plim on entering; else the test calls Session.start().
    prefix: run the plim installed there (PREFIX/bin/plim) in place of a copy;
            its PLIM.INI is then the user's ($XDG_CONFIG_HOME/plim, else
            ~/.config/plim), and `ini` and `cuckoo` don't apply.
    user: run plim as this unprivileged user; the world's home and sound sink
          become theirs.
    """
    ini: Optional[str] = None
    cuckoo: bool = True
    wrapper: Sequence[str] = ()
    env: Dict[str, str] = field(default_factory=dict)
    start: bool = True
    prefix: Optional[str] = None
    user: Optional[str] = None


class Session(X):
    """One private world with plim running in it.

    program: how plim is set up and started (Program).
    battery: what UPower reports at the start (world.Battery).
    world: the parts of the world (world.Options); UPower's parameters and
           display device come from `battery`.
    """

    def __init__(self, plim, program=None, battery=None, world=None):
        super().__init__({})
        self.plim_src = os.path.abspath(plim)
        self.program = program or Program()
        self.battery = battery or Battery()
        self.world = World(self._world_options(world or Options(), self.battery))
        self.plim_proc = None
        self.user_wrapper = []  # setpriv, when plim runs as another user
        self.dir = None
        # The main window's caption, as the messages' language has it.
        self.main_window_name = "^(Battery|Charging)$"

    @staticmethod
    def _world_options(options, battery):
        options = dataclasses.replace(options)
        options.keep = options.keep or bool(os.environ.get("PLIM_E2E_KEEP"))
        if options.system_bus is not None and "upower" in options.system_bus.mocks:
            mocks = dict(options.system_bus.mocks)
            mocks["upower"] = dict(battery.upower_params(), **mocks["upower"])
            options.system_bus = dataclasses.replace(
                options.system_bus, mocks=mocks,
                display_device=options.system_bus.display_device or battery.display_device())
        return options

    @property
    def on_battery(self):
        return self.battery.on_battery

    # ----------------------------------------------------------------- setup
    def __enter__(self):
        try:
            self.world.start()
            self.dir = self.world.dir
            self.x_env = self.world.env()
            self._setup_program()
            if self.program.start:
                self.start()
        except BaseException:
            self._dump_diagnostics()
            self.close()
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None:
            self._dump_diagnostics()
        self.close()
        return False

    def _setup_program(self):
        self.prog_dir = self.world.path("prog")
        self.home = self.world.path("home")
        if self.program.user:
            self._hand_over(self.program.user)
        if self.program.prefix:
            self._setup_installed(self.program.prefix)
            return
        os.makedirs(self.prog_dir)
        self.plim_path = os.path.join(self.prog_dir, "plim")
        shutil.copy2(self.plim_src, self.plim_path)
        src_wav = os.path.join(os.path.dirname(self.plim_src), "Cuckoo.wav")
        self.wav_path = os.path.join(self.prog_dir, "Cuckoo.wav")
        if self.program.cuckoo:
            shutil.copy2(src_wav, self.wav_path)
        # Its translations, beside it as in the build.
        src_locale = os.path.join(os.path.dirname(self.plim_src), "locale")
        if os.path.isdir(src_locale):
            shutil.copytree(src_locale, os.path.join(self.prog_dir, "locale"))
        self.ini_path = os.path.join(self.prog_dir, "PLIM.INI")
        if self.program.ini is not None:
            with open(self.ini_path, "w") as f:
                f.write(self.program.ini)
        # Writable by an unprivileged user, for the setpriv variants of the tests.
        for dirpath, dirnames, filenames in os.walk(self.prog_dir):
            os.chmod(dirpath, 0o777)
            for name in filenames:
                os.chmod(os.path.join(dirpath, name), 0o777 if name == "plim" else 0o666)

    def _setup_installed(self, prefix):
        self.plim_path = os.path.join(prefix, "bin", "plim")
        self.wav_path = os.path.join(prefix, "share", "plim", "Cuckoo.wav")
        config = self.plim_env().get("XDG_CONFIG_HOME", "")
        if not config.startswith("/"):
            config = os.path.join(self.home, ".config")
        self.ini_path = os.path.join(config, "plim", "PLIM.INI")

    def _hand_over(self, user):
        """Makes the home and the sound sink the user's, and plim start as them."""
        pw = pwd.getpwnam(user)
        for dirpath, dirnames, filenames in os.walk(self.home):
            for name in [dirpath] + [os.path.join(dirpath, n) for n in filenames]:
                os.chown(name, pw.pw_uid, pw.pw_gid)
        os.chmod(self.world.sound_dir, 0o777)
        self.user_wrapper = ["setpriv", "--reuid=%d" % pw.pw_uid, "--regid=%d" % pw.pw_gid,
                             "--clear-groups", "--"]

    def env(self):
        return self.world.env()

    def plim_env(self):
        return self.world.env(self.program.env)

    def start(self):
        """Starts plim (from a directory other than its own) and waits for its window."""
        env = self.plim_env()
        user = list(self.user_wrapper)
        if user and "LD_PRELOAD" in env:
            # Preloaded into setpriv, libfaketime would make its per-process
            # files as root under plim's process id, and plim couldn't open them.
            user += ["env", "LD_PRELOAD=" + env.pop("LD_PRELOAD")]
        argv = user + list(self.program.wrapper) + [self.plim_path]
        self.plim_proc = self.world.spawn("plim", argv, env=env, cwd=self.home)
        self.t_started = time.monotonic()
        self.window = self.wait_main_window()
        self.t_mapped = time.monotonic()
        if self.world.wm_name not in (None, "openbox"):
            self.desktop_popups = {p[0] for p in self._override_windows()}
        return self.window

    def start_upower(self, on_battery, wait=True):
        """Starts UPower's mock again (after stop_upower), showing the battery now on_battery."""
        self.battery = dataclasses.replace(self.battery, on_battery=on_battery)
        self.world.start_mock("upower", self.battery.upower_params(), wait=wait)
        if wait:
            self.setup_display_device()

    def stop_upower(self):
        self.world.stop_mock("upower")

    def setup_display_device(self):
        self.world.setup_display_device(self.battery.display_device())

    # -------------------------------------------------------------- teardown
    def close(self):
        self.world.close()
        if self.plim_proc is not None and LIBFAKETIME in self.program.env.get("LD_PRELOAD", ""):
            # libfaketime removes its per-process shared memory at a normal exit
            # only; a later process with the same id would trip over it.
            for name in ("faketime_shm_%d", "sem.faketime_sem_%d"):
                try:
                    os.unlink(os.path.join("/dev/shm", name % self.plim_proc.pid))
                except OSError:
                    pass

    def _dump_diagnostics(self):
        if not self.dir:
            return
        try:
            out = os.environ.get("PLIM_E2E_ARTIFACTS")
            if out and self.world.display:
                self.screenshot(os.path.join(out, "failure-%d.png" % int(time.time() * 1000)))
        except Exception:
            pass
        try:
            if self.world.display and os.environ.get("PLIM_E2E_VERBOSE"):
                sys.stderr.write("---- windows ----\n%s\n" % self.run(
                    ["xwininfo", "-root", "-tree"], check=False))
        except Exception:
            pass
        self.world.dump_logs()
        if "plim" not in [n for n, p in self.world.procs if p.poll() is not None]:
            self.world.dump_logs(["plim"])

    # ------------------------------------------------------------- utilities
    def gdbus(self, dest, path, method, *args, check=True):
        return self.world.gdbus(dest, path, method, *args, check=check)

    def plim_alive(self):
        return self.plim_proc is not None and self.plim_proc.poll() is None

    def wait_plim_exit(self, timeout=5):
        try:
            return self.plim_proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def wakeups(self):
        """How often plim has woken so far: the voluntary context switches of
        all its threads (an involuntary one is a running program preempted)."""
        total = 0
        task_dir = "/proc/%d/task" % self.plim_proc.pid
        for task in os.listdir(task_dir):
            try:
                with open(os.path.join(task_dir, task, "status")) as f:
                    for line in f:
                        if line.startswith("voluntary_ctxt_switches:"):
                            total += int(line.split()[1])
            except OSError:
                pass  # a thread that has ended
        return total

    def plim_output(self):
        with open(self.world.path("plim.log"), errors="replace") as f:
            return f.read()

    # ------------------------------------------------------------- the power
    def set_on_battery(self, on_battery):
        """Switches mains power the way a real UPower does: the device state, then OnBattery."""
        state = STATE_DISCHARGING if on_battery else STATE_CHARGING
        self.gdbus(UPOWER, DISPLAY_DEVICE, "org.freedesktop.DBus.Mock.UpdateProperties",
                   UPOWER_DEVICE, "{'State': <uint32 %d>}" % state)
        self.gdbus(UPOWER, UPOWER_PATH, "org.freedesktop.DBus.Properties.Set",
                   UPOWER, "OnBattery", "<%s>" % ("true" if on_battery else "false"))

    def set_device(self, name, variant, path=DISPLAY_DEVICE):
        """One property of a UPower device, one PropertiesChanged: set_device("Percentage", "<76.0>")."""
        self.gdbus(UPOWER, path, "org.freedesktop.DBus.Properties.Set",
                   UPOWER_DEVICE, name, variant)

    def add_device_property(self, name, variant, path=DISPLAY_DEVICE):
        """A property the mock's device lacks (Capacity), added with its value and
        announced with PropertiesChanged, as the adding alone is not."""
        self.gdbus(UPOWER, path, "org.freedesktop.DBus.Mock.AddProperty",
                   UPOWER_DEVICE, name, variant)
        self.set_device(name, variant, path)

    def add_battery(self, name, percentage, seconds, charging=False):
        """A battery UPower lists and announces; its object path."""
        out = self.gdbus(UPOWER, UPOWER_PATH, "org.freedesktop.DBus.Mock.%s"
                         % ("AddChargingBattery" if charging else "AddDischargingBattery"),
                         name, "Battery", "%.1f" % percentage, "int64 %d" % seconds)
        return re.search(r"'([^']+)'", out).group(1)

    def emit_sleep(self, sleeping):
        """logind's PrepareForSleep: True going to sleep, False on waking."""
        self.gdbus(LOGIND, LOGIND_PATH, "org.freedesktop.DBus.Mock.EmitSignal",
                   LOGIND_MANAGER, "PrepareForSleep", "b",
                   "[<%s>]" % ("true" if sleeping else "false"))

    def suspend_calls(self):
        """The Suspend calls logind's mock saw, as a list of their argument texts."""
        out = self.gdbus(LOGIND, LOGIND_PATH, "org.freedesktop.DBus.Mock.GetMethodCalls", "Suspend")
        return re.findall(r"\[(<(?:true|false)>)\]", out)

    # ---------------------------------------------------------- the notices
    def notices(self):
        """The calls the notification server saw (Notify ..., CloseNotification N), in order."""
        try:
            with open(self.world.path("notification_daemon-calls.log"), errors="replace") as f:
                lines = f.read().splitlines()
        except OSError:
            return []
        calls = [re.sub(r"^[0-9.]+ ", "", line) for line in lines]
        return [c for c in calls if c.startswith(("Notify ", "CloseNotification "))]

    # ------------------------------------------------------------ the sound
    def played_bytes(self):
        return self.world.played_bytes()

    def strike_bytes(self):
        return wav_data_bytes(self.wav_path)

    # ------------------------------------------------------------ the file
    def read_ini(self):
        if not os.path.exists(self.ini_path):
            return None
        with open(self.ini_path, errors="replace") as f:
            return f.read()

    def ini_entries(self, section="PLIM"):
        text = self.read_ini()
        if text is None:
            return None
        return parse_ini(text).get(section)

    # ------------------------------------------------------------- windows
    def wait_main_window(self, timeout=10):
        def find():
            if self.plim_proc is not None and self.plim_proc.poll() is not None:
                raise HarnessError("plim exited with %s before its window showed:\n%s"
                                   % (self.plim_proc.returncode, self.plim_output()[-2000:]))
            ids = self.search(self.main_window_name)
            return ids[0] if ids else None
        try:
            wid = wait_for(find, timeout=timeout, what="plim's window")
        except HarnessError as e:
            raise HarnessError("%s; %s" % (e, self._plim_state())) from None
        # Mapped is not yet placed: wait until the frame is there and stays put.
        if self.world.publishes_frame_extents():
            wait_for(lambda: self.frame_extents(wid) is not None, timeout=10, what="the window frame")
        elif self.world.wm_proc is not None:
            wait_for(lambda: "window state" in self.run(["xprop", "-id", str(wid), "WM_STATE"], check=False),
                     timeout=10, what="the window manager to take the window in")
        self.wait_stable(wid)
        return wid

    def _plim_state(self):
        """Where a plim that shows no window is stuck, for the failure message."""
        pid = self.plim_proc.pid
        try:
            with open("/proc/%d/status" % pid) as f:
                state = [l.strip() for l in f if l.startswith("State:")]
            with open("/proc/%d/wchan" % pid) as f:
                state.append("wchan: " + f.read())
            names = self.run(["xwininfo", "-root", "-tree"], check=False)
            state.append("named windows: %s" % re.findall(r'"([^"]*)": \(', names))
            if shutil.which("gdb") and os.environ.get("PLIM_E2E_VERBOSE"):
                state.append(self.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"],
                                      check=False, timeout=30)[-3000:])
            return "plim " + "; ".join(state)
        except (OSError, subprocess.SubprocessError) as e:
            return "plim state unknown (%s)" % e

    def open_menu(self, dx=20, dy=10):
        """Right-clicks the main window and returns the menu window."""
        self.click_window(self.window, dx, dy, button=3)
        return self.wait_popups(1)[0]

    def hover(self, dx=20, dy=20):
        """Moves the pointer away from the window, then over it."""
        self.leave()
        i = self.xwininfo(self.window)
        self.xdotool("mousemove", i["x"] + dx, i["y"] + dy)

    def leave(self):
        self.xdotool("mousemove", 900, 700)
        time.sleep(0.1)

    def wait_tooltip(self, timeout=4):
        """The tooltip window that opens over plim's window, and its text: ((id, x, y, w, h), text)."""
        tip = wait_for(lambda: (self.tooltips() or [None])[0], timeout=timeout, what="the tooltip")
        text = wait_for(lambda: self.window_text(tip[0]), timeout=2, what="the tooltip's text")
        return tip, text

    def menu_command(self, *items):
        """Opens the menu with a right click and picks an item (path) by its access keys."""
        self.open_menu()
        self.key(*[ACCESS_KEYS[item] for item in items])



class PlimTest(unittest.TestCase):
    """Base of the end-to-end tests: each test opens its own Session."""

    def session(self, program=None, battery=None, world=None):
        return Session(PLIM, program, battery, world)

    def assertGeometry(self, s, expected, msg=None):
        # A loaded machine may place the window in more than one step: give
        # the expected bounds time to arrive before judging the settled ones.
        try:
            wait_for(lambda: s.outer_geometry(s.window) == expected, timeout=5, what="geometry")
        except HarnessError:
            pass
        got = s.wait_stable(s.window)
        self.assertEqual(got, expected, msg or "outer geometry (left, top, width, height)")

    def wait_width(self, s, width, timeout=2):
        try:
            wait_for(lambda: (s.outer_geometry(s.window) or (0, 0, 0, 0))[2] == width,
                     timeout=timeout, what="width %d" % width)
        except HarnessError:
            pass
        self.assertEqual(s.wait_stable(s.window)[2], width, "window width")


def main():
    """Runs a test module: `test_x.py PATH-TO-PLIM [unittest options]`."""
    global PLIM
    if len(sys.argv) < 2 or not os.path.isfile(sys.argv[1]):
        sys.stderr.write("usage: %s PATH-TO-PLIM [unittest options]\n" % sys.argv[0])
        sys.exit(2)
    PLIM = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
