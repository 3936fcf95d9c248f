#!/usr/bin/python3
"""The private world every test that needs more than a process runs in.

One place starts, in a temporary directory of its own:
  - Xvfb, and a window manager (openbox unless another is named) once it is
    ready to manage windows; or a Wayland compositor with its Xwayland;
  - a private system bus with dbusmock templates (UPower, logind);
  - a private session bus with dbusmock templates (a notification server);
  - an ALSA configuration that writes every played sample to files, or
    (World.stall_sound) a sound device that has stopped taking data.
Nothing reaches the machine's own display, buses or sound card, and
everything is stopped on close, also when a test fails or is interrupted.

From Python (the end-to-end harness, the window tests):

    with World(Options(display=Display(), system_bus=SystemBus.on_battery(Battery()))) as w:
        w.spawn("prog", [...], env=w.env())
        w.gdbus(UPOWER, UPOWER_PATH, "org.freedesktop.DBus.Mock.SetupDisplayDevice", ...)

From the shell (ctest entries, benchmarks), the world runs one command:

    world.py [--wm] [--system-bus] [--battery] ... -- COMMAND [ARGS...]

`world.py --help` lists the options; with-xvfb.sh and with-system-bus.sh are
thin wrappers over it. Each part is an option: a later need (openbox with an
rc of its own, openbox started late or replaced, another mock template) is a
field or a method here, not a copy elsewhere.

Only the standard library and the X/D-Bus command-line tools are used.
"""

import argparse
import ctypes
import dataclasses
import functools
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass, field
from typing import Dict, Optional, Sequence

PYTHON = "/usr/bin/python3"  # the interpreter that sees Debian's dbusmock
TOOLS = os.path.dirname(os.path.abspath(__file__))
SYSTEM_BUS_CONF = os.path.join(TOOLS, "system-bus.conf")
ALSA_SINK_CONF = os.path.join(TOOLS, "alsa-file-sink.conf")
ALSA_PIPE_CONF = os.path.join(TOOLS, "alsa-pipe-sink.conf")
BROKER = os.path.join(TOOLS, "dbus_broker.py")

# The services' names as platform/bus/busnames.h gives them to the program and
# the C++ tests; Python can't include that header, so the few used here are
# repeated (the end-to-end tests take them from this module).
UPOWER = "org.freedesktop.UPower"
UPOWER_PATH = "/org/freedesktop/UPower"
DISPLAY_DEVICE = "/org/freedesktop/UPower/devices/DisplayDevice"
UPOWER_DEVICE = "org.freedesktop.UPower.Device"
LOGIND = "org.freedesktop.login1"
LOGIND_PATH = "/org/freedesktop/login1"
LOGIND_MANAGER = "org.freedesktop.login1.Manager"
LOGIND_SESSION = "org.freedesktop.login1.Session"
NOTIFICATIONS = "org.freedesktop.Notifications"
POWER_PROFILES = "org.freedesktop.UPower.PowerProfiles"
POWER_PROFILES_PATH = "/org/freedesktop/UPower/PowerProfiles"
HADESS_PROFILES = "net.hadess.PowerProfiles"
HADESS_PROFILES_PATH = "/net/hadess/PowerProfiles"
LOCALE1 = "org.freedesktop.locale1"
LOCALE1_PATH = "/org/freedesktop/locale1"

# The name each dbusmock template takes on its bus; the world waits for it.
TEMPLATE_NAMES = {
    "upower": UPOWER,
    "logind": LOGIND,
    "notification_daemon": NOTIFICATIONS,
    "power_profiles_daemon": HADESS_PROFILES,
    "upower_power_profiles": POWER_PROFILES,
    "locale1": LOCALE1,
    "polkitd": "org.freedesktop.PolicyKit1",
}
# Templates of our own (tests/tools/templates/), for what dbusmock lacks:
# power-profiles-daemon on its newer name, systemd-localed.
LOCAL_TEMPLATES = {
    "upower_power_profiles": os.path.join(TOOLS, "templates", "upower_power_profiles.py"),
    "locale1": os.path.join(TOOLS, "templates", "locale1.py"),
}

# UPower device states
STATE_CHARGING = 1
STATE_DISCHARGING = 2
STATE_FULLY_CHARGED = 4


class WorldError(Exception):
    pass


class ManagerUnavailable(WorldError, unittest.SkipTest):
    """The window manager asked for does not run on this release."""


class BrokerUnavailable(WorldError, unittest.SkipTest):
    """dbus-broker can't serve the world here: a test skips, world.py exits 77."""


def broker_unavailable():
    """Why dbus-broker can't serve a world here, or None."""
    # The launcher starts the broker from this path, whatever PATH says.
    if shutil.which("dbus-broker-launch") is None or not os.path.exists("/usr/bin/dbus-broker"):
        return "dbus-broker is not installed"
    if os.geteuid() != 0:
        return "dbus-broker's world needs root, for a mount namespace of its own"
    return None


def wait_for(predicate, timeout=5.0, interval=0.05, what="condition"):
    """Polls predicate until it returns something truthy; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise WorldError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


# How long a test watches for something that must not happen (a strike, a
# file a cancelled command would make, a box that must stay). The program
# answers an event within a round of its loop, so a reaction would show well
# within this on a loaded machine too. Absence can only be shown by waiting:
# this bound, or a longer one where a timer of the program's is the point.
QUIET = 0.5


def holds_for(predicate, seconds=QUIET, interval=0.05):
    """Watches predicate for `seconds`: False as soon as it fails, else True."""
    deadline = time.monotonic() + seconds
    while True:
        if not predicate():
            return False
        if time.monotonic() >= deadline:
            return True
        time.sleep(interval)


# ------------------------------------------------------------------ options
# The window managers the world can start, by name: how each starts on the
# world's Xvfb. "openbox" is the default (wm=True).
X_MANAGERS = {
    "openbox": [],  # started with its own readiness signal, see start_wm
    "xfwm4": ["xfwm4", "--compositor=off", "--sm-client-disable"],
    "marco": ["marco", "--replace", "--no-composite", "--sm-disable"],
    "mutter": ["mutter", "--x11", "--replace", "{sm_disable}"],
    "kwin_x11": ["kwin_x11", "--replace"],
    "fluxbox": ["fluxbox"],
    "icewm": ["icewm"],
    "i3": ["i3", "-c", "{i3_config}"],
}
# The Wayland compositors: each brings its own X server (Xwayland), so it
# starts in place of Xvfb and cannot come after the program.
WAYLAND_MANAGERS = ("mutter-wayland", "kwin_wayland", "sway")
MANAGERS = tuple(X_MANAGERS) + WAYLAND_MANAGERS
# These keep their settings behind a session bus (xfconf) or register on one;
# mutter 48's frames helper (mutter-x11-frames) needs one as well.
NEED_SESSION_BUS = ("xfwm4", "mutter", "mutter-wayland", "kwin_wayland")
# Windows a manager makes that carry a client's name: mutter 48 and later
# draw frames in a helper whose windows are named after their clients.
DESKTOP_HELPER_CLASSES = ("mutter-x11-frames",)


@functools.lru_cache(maxsize=None)
def mutter_options():
    """What this release's mutter takes: a set of "--x11" and "--sm-disable"
    (mutter 49 and later have neither: GNOME is Wayland only)."""
    try:
        text = subprocess.run(["mutter", "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              stdin=subprocess.DEVNULL, timeout=10).stdout.decode(errors="replace")
    except (OSError, subprocess.TimeoutExpired):
        return set()
    return frozenset(o for o in ("--x11", "--sm-disable") if re.search(r"(^|\s)%s\b" % re.escape(o), text))


def client_windows(run, name_regex, only_visible=True):
    """Ids of the windows whose name matches, less those of DESKTOP_HELPER_CLASSES;
    run(argv, check=False) runs a tool on the display."""
    argv = ["xdotool", "search"] + (["--onlyvisible"] if only_visible else []) + ["--name", name_regex]
    ids = [int(x) for x in run(argv, check=False).split()]
    if not ids:
        return ids

    def helper(wid):
        cls = run(["xprop", "-id", str(wid), "WM_CLASS"], check=False)
        return any('"%s"' % c in cls for c in DESKTOP_HELPER_CLASSES)
    return [w for w in ids if not helper(w)]


def manager_unavailable(name):
    """Why the named manager can't run on this release, or None."""
    if name == "mutter" and "--x11" not in mutter_options():
        return "this release's mutter has no X11 mode (GNOME is Wayland only from mutter 49)"
    return None

# A minimal i3 configuration: one font, the program's windows floating where
# they ask to be (the rule a user adds, see the README).
I3_CONFIG = """# i3 config file (v4)
font pango:monospace 8
focus_follows_mouse no
for_window [class="Plim"] floating enable, sticky enable
"""

# sway as a headless compositor with Xwayland; it writes its environment
# (DISPLAY) where the world reads it once Xwayland answers.
SWAY_CONFIG = """xwayland enable
output HEADLESS-1 resolution {width}x{height}
focus_follows_mouse no
for_window [class="Plim"] floating enable, sticky enable
exec sh -c 'xhost +si:localuser:root >/dev/null 2>&1; env > {env_file}.part && mv {env_file}.part {env_file}'
"""


@dataclass
class Display:
    """Xvfb, with openbox unless wm is False (World.start_wm starts it later)
    or names another manager of MANAGERS (a Wayland compositor starts in
    place of Xvfb, with its own Xwayland).
    xsettings: settings a settings manager (xsettingsd) publishes, e.g.
    {"Net/DoubleClickTime": 1000}; None for no settings manager.
    xft_dpi: the Xft.dpi X resource (as xrdb loads it at login), or None."""
    screen: str = "1024x768x24"
    wm: object = True  # True (openbox), False (none yet), or a name of MANAGERS
    openbox_rc: Optional[str] = None  # openbox's --config-file
    xsettings: Optional[Dict[str, object]] = None
    xft_dpi: Optional[int] = None


@dataclass
class Battery:
    """What UPower's mock reports: its OnBattery and its display device."""
    on_battery: bool = True
    percentage: float = 80.0
    time_to_empty: int = 7200
    time_to_full: int = 0
    energy_rate: float = 10.0
    warning_level: int = 1  # none

    def upower_params(self):
        return {"OnBattery": self.on_battery}

    def display_device(self):
        """SetupDisplayDevice's arguments, in gdbus syntax."""
        state = STATE_DISCHARGING if self.on_battery else STATE_CHARGING
        # The energy that the rate empties in the time to empty, as a real
        # UPower's figures agree (Plim's own estimate divides one by the other).
        energy = self.energy_rate * self.time_to_empty / 3600.0 \
            if self.on_battery and self.time_to_empty > 0 else self.percentage / 2.0
        return ["2", str(state), "%.1f" % self.percentage, "%.3f" % energy, "50.0", "%.1f" % self.energy_rate,
                str(int(self.time_to_empty)), str(int(self.time_to_full)), "true", "battery-full",
                str(int(self.warning_level))]


@dataclass
class SysfsBattery:
    """One battery of the faked sysfs the real UPower daemon reads: `kind`
    "energy" (energy_* in µWh, power_now) or "charge" (charge_* in µAh,
    current_now, at `voltage`)."""
    name: str = "BAT0"
    kind: str = "energy"
    percentage: float = 80.0
    full: float = 50.0  # Wh
    rate: float = 10.0  # W, drawn or taken in
    status: str = "Discharging"  # as the kernel says it
    voltage: float = 12.0  # V
    model: str = "PLIM-TEST"
    serial: str = "0001"
    # A charge limit the machine offers ("75,80": start and end in percent),
    # as udev's hwdb tells UPower 1.90, with the kernel's threshold files.
    charge_limit: Optional[str] = None

    def properties(self):
        """The udev properties for this battery."""
        return {"CHARGE_LIMIT": self.charge_limit} if self.charge_limit else {}

    def added(self):
        """The attributes it comes with: those of attributes(), and the
        kernel's threshold files (no limit yet) where it has a limit."""
        a = self.attributes()
        if self.charge_limit:
            a.update({"charge_control_start_threshold": "0", "charge_control_end_threshold": "100"})
        return a

    def attributes(self, percentage=None, rate=None, status=None):
        """The sysfs attributes for this battery (or for new values)."""
        percentage = self.percentage if percentage is None else percentage
        rate = self.rate if rate is None else rate
        status = self.status if status is None else status
        micro = lambda value: str(int(round(value * 1e6)))  # noqa: E731
        a = {"type": "Battery", "present": "1", "status": status, "technology": "Li-ion",
             "capacity": str(int(round(percentage))), "voltage_now": micro(self.voltage),
             "model_name": self.model, "serial_number": self.serial, "manufacturer": "Plim"}
        if self.kind == "energy":
            a.update({"energy_now": micro(self.full * percentage / 100.0), "energy_full": micro(self.full),
                      "energy_full_design": micro(self.full), "power_now": micro(rate)})
        else:
            amp_hours = self.full / self.voltage
            a.update({"charge_now": micro(amp_hours * percentage / 100.0), "charge_full": micro(amp_hours),
                      "charge_full_design": micro(amp_hours), "current_now": micro(rate / self.voltage)})
        return a


@dataclass
class UPowerDaemon:
    """The real UPower daemon (/usr/libexec/upowerd) on a umockdev testbed:
    an AC adapter and the batteries, its own configuration and history
    folder. config: keys of its [UPower] section over the defaults here."""
    ac_online: bool = False
    batteries: Sequence[SysfsBattery] = field(default_factory=lambda: [SysfsBattery()])
    config: Dict[str, object] = field(default_factory=dict)
    # What the daemon finds recorded when it starts: battery name ->
    # {"charge": [(time, value, state)], "rate": [...]}, state as UPower
    # writes it ("charging", "discharging", "unknown", ...).
    history: Dict[str, Dict[str, list]] = field(default_factory=dict)

    def config_text(self):
        keys = {"EnableWattsUpPro": "false", "NoPollBatteries": "false", "IgnoreLid": "true",
                "UsePercentageForPolicy": "true", "PercentageLow": 20, "PercentageCritical": 5,
                "PercentageAction": 2, "TimeLow": 1200, "TimeCritical": 300, "TimeAction": 120,
                "CriticalPowerAction": "PowerOff"}
        keys.update(self.config)
        return "[UPower]\n" + "".join("%s=%s\n" % item for item in keys.items())


UPOWERD = "/usr/libexec/upowerd"
UMOCKDEV_PRELOAD = "libumockdev-preload.so.0"
TESTBED = os.path.join(TOOLS, "upower_testbed.py")


def _system_mocks():
    return {"upower": {}, "logind": {}}


@dataclass
class SystemBus:
    """A private system bus. mocks: dbusmock template -> its parameters.
    display_device: SetupDisplayDevice's arguments, set before the world is
    handed over, or None for UPower's default (no battery)."""
    mocks: Dict[str, dict] = field(default_factory=_system_mocks)
    display_device: Optional[Sequence[str]] = None
    # The real daemon in place of the UPower mock.
    upowerd: Optional[UPowerDaemon] = None
    # dbus-broker (Fedora's and Arch's system bus) in place of dbus-daemon;
    # PLIM_WORLD_BROKER=1 asks it of every world a test starts.
    broker: bool = field(default_factory=lambda: os.environ.get("PLIM_WORLD_BROKER") == "1")

    @classmethod
    def real_upower(cls, daemon=None, logind=None, polkit=False):
        """The real UPower daemon on a faked sysfs (UPowerDaemon), and
        dbusmock's logind; with polkit, dbusmock's polkitd too (refusing
        everything until World.polkit_allow)."""
        mocks = {"logind": dict(logind or {})}
        if polkit:
            mocks["polkitd"] = {}
        return cls(mocks=mocks, upowerd=daemon or UPowerDaemon())

    @classmethod
    def on_battery(cls, battery, logind=None):
        """UPower showing `battery`, and logind."""
        return cls(mocks={"upower": battery.upower_params(), "logind": dict(logind or {})},
                   display_device=battery.display_device())


@dataclass
class SessionBus:
    """A private session bus, e.g. SessionBus({"notification_daemon": {}})."""
    mocks: Dict[str, dict] = field(default_factory=dict)


@dataclass
class Options:
    """Which parts of the world to start; None leaves a part out."""
    display: Optional[Display] = field(default_factory=Display)
    system_bus: Optional[SystemBus] = field(default_factory=SystemBus)
    # Without one, DBUS_SESSION_BUS_ADDRESS names a socket nobody listens on.
    session_bus: Optional[SessionBus] = None
    sound: bool = True  # the ALSA file sink
    # A clean environment with a private HOME, or the caller's environment.
    inherit_env: bool = False
    keep: bool = False  # leave the directory behind (also PLIM_WORLD_KEEP=1)


# ------------------------------------------------------------ stalled sound
class StalledSound:
    """ALSA's default device as one that has stopped taking data (a hung sound
    server): the pipe sink writes into a FIFO that is held open, full, and not
    read, so every write to the device blocks. close() lets it go."""

    def __init__(self, path, conf):
        self.path = path
        self.conf = conf
        os.mkfifo(path, 0o600)
        self.reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        writer = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        try:
            while True:
                os.write(writer, bytes(4096))
        except BlockingIOError:
            pass
        finally:
            os.close(writer)

    def env(self):
        return {"ALSA_CONFIG_PATH": self.conf, "ALSA_OUT_FILE": self.path}

    def writers(self, pid):
        """How many of the process's descriptors are open on the device."""
        try:
            fds = os.listdir("/proc/%d/fd" % pid)
        except OSError:
            return 0
        count = 0
        for fd in fds:
            try:
                count += os.readlink("/proc/%d/fd/%s" % (pid, fd)) == self.path
            except OSError:
                pass
        return count

    def close(self):
        if self.reader is not None:
            os.close(self.reader)
            self.reader = None


# -------------------------------------------------------------------- world
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # A world whose owner is killed outright must not outlive it.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


class World:
    """One private world. Start it with `with World(options) as w:` or
    w.start() / w.close()."""

    def __init__(self, options=None):
        self.options = options or Options()
        self.keep = self.options.keep or bool(os.environ.get("PLIM_WORLD_KEEP"))
        self.procs = []  # (name, Popen), stopped in reverse order
        self.mocks = {}  # template -> Popen
        self.dir = None
        self.display = None
        self.wm_proc = None
        self.wm_name = None  # the manager running (or last started)
        self.stalled_sound = None
        self._env = {}
        self.testbed = None  # the faked sysfs, for the real UPower daemon
        self.upowerd = None
        self.upowerd_spec = None

    # ----------------------------------------------------------- lifetime
    def __enter__(self):
        self.start()
        return self

    def __exit__(self, exc_type, exc, tb):
        self.close()
        return False

    def start(self):
        self.dir = tempfile.mkdtemp(prefix="plim-world-")
        # Reachable by an unprivileged user, for programs run under setpriv.
        os.chmod(self.dir, 0o755)
        try:
            self._start()
        except BaseException:
            self.dump_logs()
            self.close()
            raise
        return self

    def _start(self):
        o = self.options
        if o.system_bus is not None and o.system_bus.broker:
            reason = broker_unavailable()
            if reason:
                raise BrokerUnavailable(reason)
        run_dir = self.path("run")
        os.makedirs(run_dir, mode=0o700)
        if o.inherit_env:
            env = dict(os.environ)
        else:
            home = self.path("home")
            os.makedirs(home)
            env = {
                "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                "HOME": home,
                "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "LANG": "C.UTF-8",
                "LC_ALL": "C.UTF-8",
            }
            # Asked of the one running the tests: the program's log of what failed.
            for name in ("PLIM_DEBUG", "PLIM_KEEP_MEMORY"):
                if os.environ.get(name):
                    env[name] = os.environ[name]
        env.pop("XAUTHORITY", None)
        env["XDG_RUNTIME_DIR"] = run_dir
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=%s/no-session-bus" % self.dir
        env["PLIM_WORLD_DIR"] = self.dir
        self._env = env
        if o.session_bus is not None:
            self._start_bus("session", o.session_bus.mocks)
        elif o.display is not None and o.display.wm in NEED_SESSION_BUS:
            self._start_bus("session", {})
        if o.display is not None and o.display.wm in WAYLAND_MANAGERS:
            self._start_compositor(o.display)
        elif o.display is not None:
            self._start_x(o.display)
        if o.system_bus is not None:
            self._start_bus("system", o.system_bus.mocks, broker=o.system_bus.broker)
            if o.system_bus.display_device is not None:
                self.setup_display_device(o.system_bus.display_device)
            if o.system_bus.upowerd is not None:
                self._start_testbed(o.system_bus.upowerd)
                self.start_upowerd()
        if o.sound:
            self.sound_dir = self.path("sound")
            os.makedirs(self.sound_dir)
            self._env["ALSA_CONFIG_PATH"] = self.reachable_copy(ALSA_SINK_CONF)
            self._env["ALSA_OUT_FILE"] = os.path.join(self.sound_dir, "played.raw")

    def close(self):
        for _, p in reversed(self.procs):
            self.stop(p)
        self.procs = []
        if self.stalled_sound is not None:
            self.stalled_sound.close()
            self.stalled_sound = None
        self.mocks = {}
        self.wm_proc = None
        if self.testbed is not None:
            self.testbed.stdin.close()
            self.testbed.stdout.close()
        self.testbed = None
        self.upowerd = None
        if self.dir and not self.keep:
            shutil.rmtree(self.dir, ignore_errors=True)
        elif self.dir:
            sys.stderr.write("kept %s\n" % self.dir)

    # ------------------------------------------------------------ helpers
    def reachable_copy(self, source):
        """A copy, in the world's folder, of a file from the checkout that the
        world's programs read. Whoever a test runs plim as can reach the
        world's folder, but not always the checkout (a clone under /root, a
        0700 folder)."""
        target = self.path(os.path.basename(source))
        if not os.path.exists(target):
            shutil.copyfile(source, target)
            os.chmod(target, 0o644)
        return target

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def env(self, extra=None):
        """The world's environment (a copy), with `extra` added."""
        env = dict(self._env)
        env.update(extra or {})
        return env

    def spawn(self, name, argv, env=None, **kw):
        """Starts a process logged to DIR/name.log; close() stops it."""
        log = open(self.path(name + ".log"), "ab")
        try:
            p = subprocess.Popen(argv, env=env or self.env(), stdout=log, stderr=subprocess.STDOUT,
                                 stdin=subprocess.DEVNULL, start_new_session=True,
                                 preexec_fn=_die_with_parent, **kw)
        finally:
            log.close()
        self.procs.append((name, p))
        return p

    @staticmethod
    def stop(p):
        """Stops a process started by spawn, with its process group."""
        if p.poll() is not None:
            return
        try:
            os.killpg(p.pid, signal.SIGTERM)
        except (ProcessLookupError, PermissionError):
            pass
        try:
            p.wait(timeout=3)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            p.wait(timeout=3)

    def run(self, argv, check=True, timeout=10, env=None, input=None):
        """Runs a tool in the world; returns its output."""
        r = subprocess.run(argv, env=env or self.env(), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=timeout,
                           input=input, stdin=None if input is not None else subprocess.DEVNULL)
        if check and r.returncode != 0:
            raise WorldError("%s failed (%d): %s" % (" ".join(argv), r.returncode,
                                                    r.stderr.decode(errors="replace")))
        return r.stdout.decode(errors="replace")

    def dump_logs(self, names=None):
        """Writes the logs of the world's processes (or of `names`) to stderr."""
        if not self.dir:
            return
        dead = ["%s (exit %s)" % (n, p.returncode) for n, p in self.procs if p.poll() is not None]
        if dead:
            sys.stderr.write("---- ended early: %s\n" % ", ".join(dead))
        for name in names or [n for n, p in self.procs if p.poll() is not None]:
            try:
                with open(self.path(name + ".log"), errors="replace") as f:
                    text = f.read()[-4000:]
            except OSError:
                continue
            if text:
                sys.stderr.write("---- %s ----\n%s\n" % (name, text))

    # ------------------------------------------------------------------ X
    def _start_x(self, display):
        r, w = os.pipe()
        log = open(self.path("xvfb.log"), "ab")
        try:
            # -displayfd picks a free display; -noreset keeps the server when
            # its last client (the window manager, a test) goes; -s 0: the
            # screen is blanked only when a test asks (blank_screen), never
            # after ten quiet minutes of a long run.
            p = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", display.screen,
                                  "-nolisten", "tcp", "-noreset", "-s", "0"],
                                 env=self.env(), pass_fds=(w,), stdout=log, stderr=subprocess.STDOUT,
                                 stdin=subprocess.DEVNULL, start_new_session=True,
                                 preexec_fn=_die_with_parent)
        finally:
            log.close()
            os.close(w)
        self.procs.append(("xvfb", p))
        buf = b""
        try:
            deadline = time.monotonic() + 10
            while not buf.endswith(b"\n"):
                if time.monotonic() > deadline or p.poll() is not None:
                    raise WorldError("Xvfb did not start")
                chunk = os.read(r, 64)
                if not chunk:
                    raise WorldError("Xvfb did not start")
                buf += chunk
        finally:
            os.close(r)
        self.display = ":" + buf.decode().strip()
        self._env["DISPLAY"] = self.display
        if display.xft_dpi is not None:
            self.set_xft_dpi(display.xft_dpi)
        if display.wm:
            self.start_wm(display.openbox_rc, name=None if display.wm is True else display.wm)
        if display.xsettings is not None:
            self.start_xsettings(display.xsettings)

    def blank_screen(self, blanked=True):
        """Turns the X server's screen saver on (the screen blanked), as after
        the idle time, or off, as the next key press does."""
        self.run(["xset", "s", "activate" if blanked else "reset"])

    def set_xft_dpi(self, dpi):
        """Puts Xft.dpi into the screen's X resources; programs started
        afterwards read it."""
        # -nocpp: the resource needs no preprocessing, and cpp may be missing.
        self.run(["xrdb", "-nocpp", "-merge"], input=("Xft.dpi: %s\n" % dpi).encode())

    def start_wm(self, rc=None, replace=False, name=None):
        """Starts a window manager of X_MANAGERS (openbox unless named, or the
        one started before; openbox with an rc file of its own, or replacing
        the one running) and waits until it manages windows."""
        name = name or self.wm_name or "openbox"
        if name not in X_MANAGERS:
            raise WorldError("no such window manager: %s" % name)
        old = self.wm_proc
        if name == "openbox":
            self.wm_proc = self._start_openbox(rc, replace)
        else:
            if name in NEED_SESSION_BUS and "session-bus" not in [n for n, _ in self.procs]:
                self._start_bus("session", {})
            reason = manager_unavailable(name)
            if reason:
                raise ManagerUnavailable(reason)
            sm_disable = "--sm-disable" if "--sm-disable" in mutter_options() else ""
            argv = [a.format(i3_config=self._i3_config(), sm_disable=sm_disable)
                    for a in X_MANAGERS[name]]
            argv = [a for a in argv if a]
            env = self.env({"QT_QPA_PLATFORM": "xcb", "XDG_SESSION_TYPE": "x11"})
            self.wm_proc = self.spawn(name, argv, env=env)
            wait_for(lambda: self._wm_alive(name) and "window id" in self.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False),
                timeout=30, what=name)
            self._wait_managing(name)
        self.wm_name = name
        if old is not None:
            try:
                old.wait(timeout=3)
            except subprocess.TimeoutExpired:
                self.stop(old)
        return self.wm_proc

    def _start_openbox(self, rc, replace):
        # openbox announces itself (_NET_SUPPORTING_WM_CHECK) before it is ready
        # to take windows in; a window mapped in between may never be managed.
        # It runs its startup command once it is done starting.
        ready = self.path("openbox-ready")
        if os.path.exists(ready):
            os.unlink(ready)
        argv = ["openbox", "--sm-disable", "--startup", "touch " + ready]
        if rc:
            argv += ["--config-file", rc]
        if replace:
            argv.append("--replace")
        proc = self.spawn("openbox", argv)
        wait_for(lambda: os.path.exists(ready) and "window id" in self.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False),
            timeout=10, what="openbox")
        return proc

    def _wm_alive(self, name):
        if self.wm_proc.poll() is not None:
            self.dump_logs([name])
            raise WorldError("%s exited (%s)" % (name, self.wm_proc.returncode))
        return True

    def _wait_managing(self, name):
        """Waits until the manager takes a window in: a probe window gets its
        WM_STATE. Some announce themselves before they manage anything."""
        probe = self.spawn("wm-probe", ["xmessage", "-name", "plim_wm_probe", "-title", "plim_wm_probe",
                                        "probe"])
        try:
            def managed():
                self._wm_alive(name)
                return any("window state" in self.run(["xprop", "-id", str(w), "WM_STATE"], check=False)
                           for w in self.client_windows("^plim_wm_probe$", only_visible=False))
            wait_for(managed, timeout=30, what="%s to manage a window" % name)
        finally:
            self.stop(probe)
            self.procs = [(n, p) for n, p in self.procs if p is not probe]
        wait_for(lambda: not self.client_windows("^plim_wm_probe$", only_visible=False),
                 timeout=10, what="the probe window to go")

    def client_windows(self, name_regex, only_visible=True):
        """Ids of the clients' windows whose name matches, without the
        windows a manager's helper names after them."""
        return client_windows(self.run, name_regex, only_visible)

    def _i3_config(self):
        path = self.path("i3.conf")
        if not os.path.exists(path):
            with open(path, "w") as f:
                f.write(I3_CONFIG)
        return path

    # --------------------------------------------------- Wayland compositors
    def _start_compositor(self, display):
        """A headless Wayland compositor with Xwayland in place of Xvfb: it
        runs a command that writes its environment (DISPLAY, XAUTHORITY)."""
        name = display.wm
        width, height = display.screen.split("x")[:2]
        # Xwayland's sockets' folder, which a booted system makes at start;
        # kwin won't start Xwayland without it.
        if not os.path.isdir("/tmp/.X11-unix"):
            os.makedirs("/tmp/.X11-unix", exist_ok=True)
            os.chmod("/tmp/.X11-unix", 0o1777)
        env_file = self.path("compositor.env")
        socket = "plim-wayland-%d" % os.getpid()
        # Written whole, then renamed: the world never reads half a file. The
        # command then stays (mutter ends with it), but not past the
        # compositor: kwin starts it in a session of its own, out of the
        # world's reach.
        report = ("env > %s.part && mv %s.part %s; exec setpriv --pdeathsig KILL sleep 1000000"
                  % (env_file, env_file, env_file))
        env = self.env()
        if name == "mutter-wayland":
            argv = ["mutter", "--wayland", "--headless", "--virtual-monitor", "%sx%s" % (width, height),
                    "--wayland-display=" + socket]
            argv += sorted(mutter_options() & {"--sm-disable"})
            argv += ["--", "sh", "-c", report]
            proc = self.spawn(name, argv, env=env)
        elif name == "kwin_wayland":
            # The installed binary carries a file capability that a container
            # refuses to execute; a plain copy runs.
            binary = self.path("kwin_wayland")
            shutil.copy(shutil.which("kwin_wayland") or "/usr/bin/kwin_wayland", binary)
            argv = [binary, "--virtual", "--xwayland", "--width", width, "--height", height,
                    "--socket", socket, "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities",
                    "sh -c '%s'" % report]
            # KWin 6.7 asks the user before it lets Xwayland's XTEST input
            # through; headless, nobody answers, so the world says yes.
            config = self.path("kwin-config")
            os.makedirs(config, exist_ok=True)
            with open(os.path.join(config, "kwinrc"), "w") as f:
                f.write("[Xwayland]\nXwaylandEisNoPrompt=true\n")
            proc = self.spawn(name, argv, env=dict(env, QT_QPA_PLATFORM="wayland", XDG_CONFIG_HOME=config))
        else:
            # sway refuses to run as root: it runs as nobody, in a runtime
            # directory of its own, and lets root's clients into Xwayland.
            run_dir = self.path("sway-run")
            os.makedirs(run_dir, mode=0o755)
            os.chown(run_dir, 65534, 65534)
            env_file = os.path.join(run_dir, "compositor.env")
            conf = self.path("sway.conf")
            with open(conf, "w") as f:
                f.write(SWAY_CONFIG.format(width=width, height=height, env_file=env_file))
            env = dict(env, XDG_RUNTIME_DIR=run_dir, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                       WLR_RENDERER="pixman", HOME=run_dir)
            env.pop("DBUS_SESSION_BUS_ADDRESS", None)
            argv = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                    "sway", "-c", conf]
            proc = self.spawn(name, argv, env=env)
        self.wm_proc = proc
        self.wm_name = name

        def reported():
            self._wm_alive(name)
            if not os.path.exists(env_file):
                return None
            with open(env_file) as f:
                values = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
            return values if values.get("DISPLAY") else None
        values = wait_for(reported, timeout=60, what="%s and its Xwayland" % name)
        self.display = values["DISPLAY"]
        self._env["DISPLAY"] = self.display
        if values.get("XAUTHORITY"):
            self._env["XAUTHORITY"] = values["XAUTHORITY"]
        wait_for(lambda: self._wm_alive(name) and self.run(["xprop", "-root", "-len", "0", "_NET_SUPPORTED"],
                                                           check=False),
                 timeout=30, what="Xwayland to answer")
        self._wait_managing(name)
        self._wait_input()
        if display.xft_dpi is not None:
            self.set_xft_dpi(display.xft_dpi)
        if display.xsettings is not None:
            self.start_xsettings(display.xsettings)

    def _wait_input(self):
        """Waits until XTEST input reaches X clients. Xwayland hands it to
        the compositor (through libei on newer releases), which drops what
        comes before its input device is set up: the first click after start
        is lost under sway 1.12 and KWin 6.7."""
        log = self.path("input-probe.log")
        probe = self.spawn("input-probe", ["sh", "-c", "exec xev -name plim_input_probe -geometry 120x120+0+0 "
                                           "-event button -event keyboard > %s" % log])
        try:
            wid = wait_for(lambda: self.client_windows("^plim_input_probe$"), timeout=10,
                           what="the input probe window")[0]

            def seen(kind):
                with open(log, errors="replace") as f:
                    return kind in f.read()

            def clicked():
                geometry = self.run(["xdotool", "getwindowgeometry", "--shell", str(wid)])
                at = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
                self.run(["xdotool", "mousemove", str(int(at["X"]) + 40), str(int(at["Y"]) + 40)])
                self.run(["xdotool", "click", "1"])
                try:
                    return wait_for(lambda: seen("ButtonPress"), timeout=0.5, what="a click")
                except WorldError:
                    return False

            def typed():
                self.run(["xdotool", "key", "shift"])
                try:
                    return wait_for(lambda: seen("KeyPress"), timeout=0.5, what="a key")
                except WorldError:
                    return False
            wait_for(clicked, timeout=15, interval=0, what="a click to reach an X client")
            wait_for(typed, timeout=15, interval=0, what="a key to reach an X client")
        finally:
            self.stop(probe)
            self.procs = [(n, p) for n, p in self.procs if p is not probe]
        wait_for(lambda: not self.client_windows("^plim_input_probe$", only_visible=False),
                 timeout=10, what="the input probe window to go")

    def sway_socket(self):
        """sway's IPC socket, for swaymsg -s."""
        run_dir = self.path("sway-run")
        return wait_for(lambda: next((os.path.join(run_dir, n) for n in os.listdir(run_dir)
                                      if n.startswith("sway-ipc.")), None),
                        timeout=10, what="sway's socket")

    def publishes_frame_extents(self):
        """Whether the manager running tells windows their frame (i3 and sway don't)."""
        return self.wm_proc is not None and self.wm_name not in ("i3", "sway")

    def wayland(self):
        """True when the X server is a Wayland compositor's Xwayland."""
        return self.wm_name in WAYLAND_MANAGERS

    def start_xsettings(self, settings):
        """Starts xsettingsd publishing `settings` (name -> int or str) and waits
        until it owns the screen's XSETTINGS selection."""
        conf = self.path("xsettingsd.conf")
        with open(conf, "w") as f:
            for name, value in settings.items():
                f.write("%s %s\n" % (name, json.dumps(value) if isinstance(value, str) else value))
        p = self.spawn("xsettingsd", ["xsettingsd", "-c", conf])
        first = next(iter(settings), None)

        def published():
            if p.poll() is not None:
                self.dump_logs(["xsettingsd"])
                raise WorldError("xsettingsd exited")
            out = self.run(["dump_xsettings"], check=False)
            return first is None or first in out
        wait_for(published, timeout=10, what="xsettingsd")
        return p

    def stop_wm(self):
        if self.wm_proc is not None:
            self.stop(self.wm_proc)
            self.wm_proc = None

    # -------------------------------------------------------------- buses
    def _start_bus(self, kind, mocks, broker=False):
        addr_file = self.path(kind + "-bus.addr")
        if broker:
            # It prints the address once the broker serves it.
            argv = [PYTHON, BROKER, self.path(kind + "-bus"), SYSTEM_BUS_CONF]
            err = open(self.path(kind + "-bus.log"), "wb")
        else:
            config = ["--config-file=" + SYSTEM_BUS_CONF] if kind == "system" else ["--session"]
            argv = ["dbus-daemon"] + config + ["--nofork", "--print-address=1"]
            err = subprocess.DEVNULL
        out = open(addr_file, "wb")
        try:
            p = subprocess.Popen(argv, env=self.env(), stdout=out, stderr=err,
                                 stdin=subprocess.DEVNULL, start_new_session=True,
                                 preexec_fn=_die_with_parent)
        finally:
            out.close()
            if broker:
                err.close()
        self.procs.append((kind + "-bus", p))

        def address():
            if p.poll() is not None:
                if broker:
                    self.dump_logs([kind + "-bus"])
                raise WorldError("the %s bus did not start" % kind)
            with open(addr_file) as f:
                line = f.readline()
            return line.strip() if line.endswith("\n") else None
        variable = "DBUS_SYSTEM_BUS_ADDRESS" if kind == "system" else "DBUS_SESSION_BUS_ADDRESS"
        self._env[variable] = wait_for(address, timeout=10, what="the %s bus" % kind)
        for template, params in mocks.items():
            self.start_mock(template, params, bus=kind, wait=False)
        for template in mocks:
            self.wait_name(TEMPLATE_NAMES.get(template, template), bus=kind,
                           proc=self.mocks[template])

    def start_mock(self, template, params=None, bus="system", wait=True):
        """Starts dbusmock's `template`; its calls go to DIR/<template>-calls.log."""
        argv = [PYTHON, "-m", "dbusmock", "--" + bus, "--template", LOCAL_TEMPLATES.get(template, template),
                "-l", self.path(template + "-calls.log")]
        if params:
            argv += ["-p", json.dumps(params)]
        p = self.spawn(template, argv)
        self.mocks[template] = p
        if wait:
            self.wait_name(TEMPLATE_NAMES.get(template, template), bus=bus, proc=p)
        return p

    def stop_mock(self, template, bus="system"):
        self.stop(self.mocks.pop(template))
        self.wait_name(TEMPLATE_NAMES.get(template, template), owned=False, bus=bus)

    def mock_pid(self, template):
        p = self.mocks.get(template)
        return p.pid if p is not None else None

    def gdbus(self, dest, path, method, *args, bus="system", check=True):
        return self.run(["gdbus", "call", "--" + bus, "-d", dest, "-o", path, "-m", method]
                        + [str(a) for a in args], check=check)

    def monitor(self, name, dest, path, bus="system"):
        """Records the signals `dest` sends from `path` from now on, in
        DIR/name.log (gdbus monitor); returns a function that gives them so
        far, a line each."""
        self.spawn(name, ["gdbus", "monitor", "--" + bus, "-d", dest, "-o", path])
        log = self.path(name + ".log")

        def lines():
            with open(log, errors="replace") as f:
                return f.read().splitlines()
        # It asks who owns the name after it has added its match rule, so the
        # answer means it is subscribed.
        wait_for(lambda: any(" is owned by " in line for line in lines()), what="gdbus monitor of %s" % dest)
        return lines

    def wait_name(self, name, owned=True, bus="system", proc=None, timeout=15):
        def settled():
            if proc is not None and proc.poll() is not None:
                self.dump_logs()
                raise WorldError("the mock for %s exited" % name)
            return ("true" in self.gdbus("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus.NameHasOwner", name,
                                         bus=bus, check=False)) == owned
        wait_for(settled, timeout=timeout,
                 what="%s %s the private %s bus" % (name, "on" if owned else "off", bus))

    def add_session(self, session_id, uid=None):
        """A session of logind's mock; its object path. A program started with
        XDG_SESSION_ID=session_id finds it."""
        uid = os.getuid() if uid is None else uid
        out = self.gdbus(LOGIND, LOGIND_PATH, "org.freedesktop.DBus.Mock.AddSession",
                         session_id, "seat0", "uint32 %d" % uid, "user", "true")
        return out.split("'")[1]

    def set_locked(self, session_path, locked):
        """The session's LockedHint, as the desktop's locker sets it."""
        self.gdbus(LOGIND, session_path, LOGIND_SESSION + ".SetLockedHint",
                   "true" if locked else "false")

    def setup_display_device(self, args):
        """UPower's DisplayDevice from SetupDisplayDevice's eleven arguments."""
        self.gdbus(UPOWER, UPOWER_PATH, "org.freedesktop.DBus.Mock.SetupDisplayDevice", *args)

    # ------------------------------------------------- the real UPower daemon
    def _start_testbed(self, spec):
        self.upowerd_spec = spec
        env = self.env({"LD_PRELOAD": UMOCKDEV_PRELOAD})
        err = open(self.path("testbed.log"), "ab")
        try:
            p = subprocess.Popen([PYTHON, TESTBED], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=err, start_new_session=True, preexec_fn=_die_with_parent)
        finally:
            err.close()
        self.procs.append(("testbed", p))
        self.testbed = p
        first = p.stdout.readline()
        if not first:
            self.dump_logs(["testbed"])
            raise WorldError("the umockdev testbed did not start")
        self.testbed_root = json.loads(first)["root"]
        self.sysfs({"add": "AC", "attributes": {"type": "Mains", "online": "1" if spec.ac_online else "0"}})
        for battery in spec.batteries:
            self.add_battery(battery)
        os.makedirs(self.path("upower-history"), exist_ok=True)
        for battery in spec.batteries:
            for kind, points in spec.history.get(battery.name, {}).items():
                # The daemon's own file name: kind, model, design energy in Wh, serial.
                name = "history-%s-%s-%d-%s.dat" % (kind, battery.model, round(battery.full), battery.serial)
                with open(self.path("upower-history", name), "w") as f:
                    f.writelines("%d\t%.3f\t%s\n" % tuple(point) for point in points)
        with open(self.path("upower.conf"), "w") as f:
            f.write(spec.config_text())

    def sysfs(self, command):
        """Sends one command to the testbed (see upower_testbed.py) and waits
        until it is done; the daemon hears of a change by its uevent."""
        self.testbed.stdin.write((json.dumps(command) + "\n").encode())
        self.testbed.stdin.flush()
        answer = json.loads(self.testbed.stdout.readline() or b'{"error": "the testbed ended"}')
        if "error" in answer:
            raise WorldError("testbed: %s" % answer["error"])

    def add_battery(self, battery):
        self.sysfs({"add": battery.name, "attributes": battery.added(), "properties": battery.properties()})

    def sysfs_attribute(self, battery, name):
        """What the testbed's sysfs holds for one attribute of a battery (as
        the daemon wrote it)."""
        with open(os.path.join(self.testbed_root, "sys", "class", "power_supply", battery.name, name)) as f:
            return f.read().strip()

    def polkit_allow(self, actions):
        """The actions polkitd's mock allows from now on."""
        self.gdbus("org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                   "org.freedesktop.DBus.Mock.SetAllowed", "[%s]" % ", ".join("'%s'" % a for a in actions))

    def set_battery(self, battery, **values):
        """New values (percentage, rate, status) for a battery of the testbed."""
        self.sysfs({"set": battery.name, "attributes": battery.attributes(**values)})

    def remove_battery(self, battery):
        self.sysfs({"remove": battery.name})

    def set_ac(self, online):
        self.sysfs({"set": "AC", "attributes": {"online": "1" if online else "0"}})

    def start_upowerd(self):
        """Starts the daemon on the testbed and waits until it is on the bus."""
        env = self.env({"LD_PRELOAD": UMOCKDEV_PRELOAD, "UMOCKDEV_DIR": self.testbed_root,
                        "UPOWER_CONF_FILE_NAME": self.path("upower.conf"),
                        "UPOWER_HISTORY_DIR": self.path("upower-history") + "/",
                        # Where UPower 1.90 keeps whether a charge limit is on.
                        "UPOWER_STATE_DIR": self.path("upower-history")})
        self.upowerd = self.spawn("upowerd", [UPOWERD, "-v"], env=env)
        self.wait_name(UPOWER, proc=self.upowerd)
        return self.upowerd

    def stop_upowerd(self):
        """Stops the daemon as a shutdown does (it saves its history)."""
        if self.upowerd is not None:
            self.stop(self.upowerd)
            self.upowerd = None
            self.wait_name(UPOWER, owned=False)

    # -------------------------------------------------------------- sound
    def stall_sound(self):
        """Makes the sound device of the programs started from now on one that
        has stopped taking data (StalledSound), and returns it."""
        self.stalled_sound = StalledSound(self.path("stalled-device"), self.reachable_copy(ALSA_PIPE_CONF))
        self._env.update(self.stalled_sound.env())
        return self.stalled_sound

    def played_bytes(self):
        """Bytes written to the ALSA sink so far, over all the files it opened."""
        return sum(os.path.getsize(os.path.join(self.sound_dir, name))
                   for name in os.listdir(self.sound_dir) if name.startswith("played.raw"))


# ----------------------------------------------------------------- command
def _parse(argv):
    p = argparse.ArgumentParser(
        prog="world.py",
        description="Runs COMMAND in a private world and stops the world afterwards; "
                    "the exit status is COMMAND's. COMMAND sees DISPLAY, "
                    "DBUS_SYSTEM_BUS_ADDRESS, DBUS_SESSION_BUS_ADDRESS, PLIM_WORLD_DIR "
                    "(the world's directory, holding <template>-calls.log of each mock) and "
                    "PLIM_<TEMPLATE>_PID of each mock (e.g. PLIM_UPOWER_PID), as started.")
    p.add_argument("--x", action="store_true", help="start Xvfb")
    p.add_argument("--wm", nargs="?", const="openbox", choices=MANAGERS, metavar="NAME",
                   help="start Xvfb and a window manager: openbox (the default), "
                        "or one of %s (a Wayland compositor starts with its own Xwayland)"
                        % ", ".join(MANAGERS[1:]))
    p.add_argument("--size", default="1024x768x24", help="the screen, WxHxD")
    p.add_argument("--openbox-rc", help="openbox's --config-file")
    p.add_argument("--xsetting", action="append", default=[], metavar="NAME=VALUE",
                   help="a setting xsettingsd publishes (an integer, else a string); repeatable")
    p.add_argument("--xft-dpi", type=int, metavar="DPI", help="the Xft.dpi X resource (e.g. 192)")
    p.add_argument("--system-bus", action="store_true",
                   help="a private system bus with mock UPower and logind")
    p.add_argument("--upower", metavar="JSON", help="parameters of dbusmock's upower template")
    p.add_argument("--logind", metavar="JSON", help="parameters of dbusmock's logind template")
    p.add_argument("--no-upower", action="store_true", help="no UPower mock")
    p.add_argument("--no-logind", action="store_true", help="no logind mock")
    p.add_argument("--mock", action="append", default=[], metavar="TEMPLATE[=JSON]",
                   help="another dbusmock template on the system bus, with its parameters: "
                        "power_profiles_daemon (net.hadess.PowerProfiles), or one of ours: %s; "
                        "repeatable" % ", ".join(sorted(LOCAL_TEMPLATES)))
    p.add_argument("--display-device", metavar="ARGS",
                   help="SetupDisplayDevice's eleven arguments in gdbus syntax: type state "
                        "percentage energy energy_full energy_rate time_to_empty time_to_full "
                        "is_present icon_name warning_level")
    p.add_argument("--battery", action="store_true",
                   help="UPower on battery at 80 %%, two hours left")
    p.add_argument("--upowerd", action="store_true",
                   help="the real UPower daemon on a faked sysfs (an AC adapter offline, one "
                        "battery at 80 %%, 10 W) in place of the mock")
    p.add_argument("--broker", action="store_true",
                   help="the system bus served by dbus-broker in place of dbus-daemon "
                        "(as root, with dbus-broker installed; tests/tools/dbus_broker.py)")
    p.add_argument("--session-bus", action="store_true", help="a private session bus")
    p.add_argument("--notifications", action="store_true",
                   help="a private session bus with dbusmock's notification_daemon")
    p.add_argument("--sound", action="store_true", help="the ALSA file sink")
    p.add_argument("--home", action="store_true",
                   help="a clean environment with a private HOME instead of the caller's")
    p.add_argument("--keep", action="store_true", help="keep the world's directory")
    p.add_argument("command", nargs=argparse.REMAINDER)
    a = p.parse_args(argv)
    if a.command and a.command[0] == "--":
        a.command = a.command[1:]
    if not a.command:
        p.error("no command")

    xsettings = None
    if a.xsetting:
        xsettings = {}
        for item in a.xsetting:
            name, _, value = item.partition("=")
            xsettings[name] = int(value) if value.lstrip("-").isdigit() else value
    display = Display(screen=a.size, wm=a.wm or False, openbox_rc=a.openbox_rc, xsettings=xsettings,
                      xft_dpi=a.xft_dpi) if a.x or a.wm else None
    system_bus = None
    if a.upowerd:
        if a.battery or a.upower or a.display_device or a.no_upower:
            p.error("--upowerd takes the UPower mock's place")
        system_bus = SystemBus.real_upower(logind=json.loads(a.logind) if a.logind else None)
        if a.no_logind:
            system_bus.mocks.pop("logind")
    elif a.system_bus or a.upower or a.logind or a.no_upower or a.no_logind \
            or a.display_device or a.battery or a.mock:
        system_bus = SystemBus.on_battery(Battery()) if a.battery else SystemBus()
        if a.upower:
            system_bus.mocks["upower"] = json.loads(a.upower)
        if a.logind:
            system_bus.mocks["logind"] = json.loads(a.logind)
        if a.no_upower:
            system_bus.mocks.pop("upower")
            system_bus.display_device = None
        if a.no_logind:
            system_bus.mocks.pop("logind")
        if a.display_device:
            if a.no_upower:
                p.error("--display-device needs the UPower mock")
            system_bus.display_device = shlex.split(a.display_device)
    for item in a.mock:
        template, _, params = item.partition("=")
        if system_bus is None:
            system_bus = SystemBus.real_upower() if a.upowerd else SystemBus()
        system_bus.mocks[template] = json.loads(params) if params else {}
    if a.broker:
        if system_bus is None:
            p.error("--broker serves the system bus: name one")
        system_bus.broker = True
    session_bus = None
    if a.session_bus or a.notifications:
        session_bus = SessionBus({"notification_daemon": {}} if a.notifications else {})
    options = Options(display=display, system_bus=system_bus, session_bus=session_bus,
                      sound=a.sound, inherit_env=not a.home, keep=a.keep)
    return options, a.command


def main(argv):
    options, command = _parse(argv)

    def interrupted(signum, frame):
        raise SystemExit(128 + signum)
    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGINT, interrupted)
    world = World(options)
    try:
        world.start()
    except WorldError as e:
        sys.stderr.write("world.py: %s\n" % e)
        return 77 if isinstance(e, BrokerUnavailable) else 1
    child = None
    try:
        extra = {"PLIM_%s_PID" % t.upper(): str(p.pid) for t, p in world.mocks.items()}
        child = subprocess.Popen(command, env=world.env(extra))
        return child.wait()
    except OSError as e:
        sys.stderr.write("world.py: %s: %s\n" % (command[0], e))
        return 127
    finally:
        if child is not None and child.poll() is None:
            child.terminate()
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                child.kill()
        world.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
