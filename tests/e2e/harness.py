"""Runs the real plim in a private world and drives it from outside.

A Session brings up, in its own temporary directory: Xvfb with openbox, a
private system bus with dbusmock's upower and logind, an ALSA configuration
that writes every played sample to files, and a program directory holding a
copy of plim and Cuckoo.wav (so PLIM.INI there is private). Everything is torn
down on exit, also when the test fails.

Only the standard library and the X/D-Bus command-line tools are used.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import wave

PYTHON = "/usr/bin/python3"  # the interpreter that sees Debian's dbusmock

UPOWER = "org.freedesktop.UPower"
UPOWER_PATH = "/org/freedesktop/UPower"
DISPLAY_DEVICE = "/org/freedesktop/UPower/devices/DisplayDevice"
LOGIND = "org.freedesktop.login1"
LOGIND_PATH = "/org/freedesktop/login1"

# UPower device states
STATE_CHARGING = 1
STATE_DISCHARGING = 2
STATE_FULLY_CHARGED = 4


TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools")
SYSTEM_BUS_CONF = os.path.join(TOOLS, "system-bus.conf")
ALSA_SINK_CONF = os.path.join(TOOLS, "alsa-file-sink.conf")

# The menu's access keys, each in the case of its caption's letter.
ACCESS_KEYS = {
    "Display Icons": "D", "Stay On Top": "T", "Minimize": "n", "Sound": "S",
    "Hourly Chime": "H", "Chime Once pre Hour": "O", "Chime Number of Hours": "N",
    "Turn the Chime OFF": "T", "Suspend": "p", "Save Options": "O", "Run": "R",
    "About": "A", "Exit": "x",
}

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


class HarnessError(Exception):
    pass


def wait_for(predicate, timeout=5.0, interval=0.05, what="condition"):
    """Polls predicate until it returns something truthy; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise HarnessError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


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


class Session:
    """One private world with plim running in it.

    on_battery: what UPower's OnBattery says (the display device follows it).
    ini: text of PLIM.INI to place beside the program, or None for no file.
    wrapper: argv prefix to run plim under (faketime, unshare, setpriv ...).
    extra_env: environment added for plim only.
    cuckoo: copy Cuckoo.wav beside the program.
    """

    def __init__(self, plim, on_battery=True, ini=None, wrapper=None, extra_env=None,
                 cuckoo=True, percentage=80.0, time_to_empty=7200, start_plim=True,
                 logind_params=None, keep=False):
        self.plim_src = os.path.abspath(plim)
        self.on_battery = on_battery
        self.ini = ini
        self.wrapper = list(wrapper or [])
        self.extra_env = dict(extra_env or {})
        self.cuckoo = cuckoo
        self.percentage = percentage
        self.time_to_empty = time_to_empty
        self.start_plim = start_plim
        self.logind_params = logind_params
        self.keep = keep or bool(os.environ.get("PLIM_E2E_KEEP"))
        self.procs = []  # (name, Popen), started by us, stopped in reverse order
        self.plim_proc = None
        self.dir = None

    # ----------------------------------------------------------------- setup
    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="plim-e2e-")
        try:
            self._setup()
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

    def _setup(self):
        d = self.dir
        self.prog_dir = os.path.join(d, "prog")
        self.sound_dir = os.path.join(d, "sound")
        self.run_dir = os.path.join(d, "run")
        self.home = os.path.join(d, "home")
        for sub in (self.prog_dir, self.sound_dir, self.run_dir, self.home):
            os.makedirs(sub)
        os.chmod(self.run_dir, 0o700)
        # The program dir and everything above it must be reachable by an
        # unprivileged user for the setpriv variant of the read-only tests.
        os.chmod(d, 0o755)

        self.base_env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_RUNTIME_DIR": self.run_dir,
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            # Nothing may reach the session bus of the machine.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=%s/no-session-bus" % d,
        }
        self._start_x()
        self._start_bus()
        self._setup_sound()
        self._setup_program()
        if self.start_plim:
            self.start()

    def _spawn(self, name, argv, env=None, **kw):
        log = open(os.path.join(self.dir, name + ".log"), "ab")
        p = subprocess.Popen(argv, env=env or self.env(), stdout=log, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, start_new_session=True, **kw)
        log.close()
        self.procs.append((name, p))
        return p

    def _start_x(self):
        r, w = os.pipe()
        env = dict(self.base_env)
        log = open(os.path.join(self.dir, "xvfb.log"), "ab")
        p = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24",
                              "-nolisten", "tcp", "-noreset"],
                             env=env, pass_fds=(w,), stdout=log, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, start_new_session=True)
        log.close()
        os.close(w)
        self.procs.append(("xvfb", p))
        buf = b""
        deadline = time.monotonic() + 10
        while not buf.endswith(b"\n"):
            if time.monotonic() > deadline or p.poll() is not None:
                os.close(r)
                raise HarnessError("Xvfb did not start")
            chunk = os.read(r, 64)
            if not chunk:
                break
            buf += chunk
        os.close(r)
        self.display = ":" + buf.decode().strip()
        self.base_env["DISPLAY"] = self.display
        # openbox announces itself (_NET_SUPPORTING_WM_CHECK) before it is ready to
        # take windows in; a window mapped in between may never be managed. It runs
        # its startup command once it is done starting.
        ready = os.path.join(self.dir, "openbox-ready")
        self._spawn("openbox", ["openbox", "--sm-disable", "--startup", "touch " + ready])
        wait_for(lambda: os.path.exists(ready) and "window id" in self.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False),
            timeout=10, what="openbox")

    def _start_bus(self):
        conf = SYSTEM_BUS_CONF
        addr_file = os.path.join(self.dir, "sys.addr")
        out = open(addr_file, "wb")
        p = subprocess.Popen(["dbus-daemon", "--config-file=" + conf, "--nofork", "--print-address=1"],
                             env=self.base_env, stdout=out, stderr=subprocess.DEVNULL,
                             stdin=subprocess.DEVNULL, start_new_session=True)
        out.close()
        self.procs.append(("dbus", p))

        def address():
            with open(addr_file) as f:
                line = f.readline()
            return line.strip() if line.endswith("\n") else None
        self.base_env["DBUS_SYSTEM_BUS_ADDRESS"] = wait_for(address, timeout=10, what="dbus-daemon")

        self.start_upower(self.on_battery, wait=False)
        logind = [PYTHON, "-m", "dbusmock", "--system", "--template", "logind",
                  "-l", os.path.join(self.dir, "logind-calls.log")]
        if self.logind_params:
            logind += ["-p", self.logind_params]
        self._spawn("logind", logind)
        for name in (UPOWER, LOGIND):
            self._wait_name(name)
        self.setup_display_device()

    def _wait_name(self, name, owned=True):
        wait_for(lambda: ("true" in self.gdbus(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
            name, check=False)) == owned, timeout=15,
            what="%s %s the private bus" % (name, "on" if owned else "off"))

    def start_upower(self, on_battery, wait=True):
        self.on_battery = on_battery
        params = '{"OnBattery": %s}' % ("true" if on_battery else "false")
        self.upower_proc = self._spawn(
            "upower", [PYTHON, "-m", "dbusmock", "--system", "--template", "upower",
                       "-p", params, "-l", os.path.join(self.dir, "upower-calls.log")])
        if wait:
            self._wait_name(UPOWER)
            self.setup_display_device()

    def stop_upower(self):
        self._stop(self.upower_proc)
        self._wait_name(UPOWER, owned=False)

    def setup_display_device(self):
        state = STATE_DISCHARGING if self.on_battery else STATE_CHARGING
        self.gdbus(UPOWER, UPOWER_PATH, "org.freedesktop.DBus.Mock.SetupDisplayDevice",
                   "2", str(state), "%.1f" % self.percentage, "40.0", "50.0", "10.0",
                   str(int(self.time_to_empty)), "0", "true", "battery-full", "1")

    def _setup_sound(self):
        self.alsa_conf = ALSA_SINK_CONF

    def _setup_program(self):
        self.plim_path = os.path.join(self.prog_dir, "plim")
        shutil.copy2(self.plim_src, self.plim_path)
        src_wav = os.path.join(os.path.dirname(self.plim_src), "Cuckoo.wav")
        self.wav_path = os.path.join(self.prog_dir, "Cuckoo.wav")
        if self.cuckoo:
            shutil.copy2(src_wav, self.wav_path)
        self.ini_path = os.path.join(self.prog_dir, "PLIM.INI")
        if self.ini is not None:
            with open(self.ini_path, "w") as f:
                f.write(self.ini)
        for dirpath, dirnames, filenames in os.walk(self.prog_dir):
            os.chmod(dirpath, 0o777)
            for name in filenames:
                os.chmod(os.path.join(dirpath, name), 0o777 if name == "plim" else 0o666)

    def env(self):
        return dict(self.base_env)

    def plim_env(self):
        env = self.env()
        env["ALSA_CONFIG_PATH"] = self.alsa_conf
        env["ALSA_OUT_FILE"] = os.path.join(self.sound_dir, "played.raw")
        env.update(self.extra_env)
        return env

    def start(self):
        """Starts plim (from a directory other than its own) and waits for its window."""
        self.plim_proc = self._spawn("plim", self.wrapper + [self.plim_path], env=self.plim_env(),
                                     cwd=self.home)
        self.t_started = time.monotonic()
        self.window = self.wait_main_window()
        self.t_mapped = time.monotonic()
        return self.window

    # -------------------------------------------------------------- teardown
    def close(self):
        for name, p in reversed(self.procs):
            self._stop(p)
        self.procs = []
        if self.plim_proc is not None and LIBFAKETIME in self.extra_env.get("LD_PRELOAD", ""):
            # libfaketime removes its per-process shared memory at a normal exit
            # only; a later process with the same id would trip over it.
            for name in ("faketime_shm_%d", "sem.faketime_sem_%d"):
                try:
                    os.unlink(os.path.join("/dev/shm", name % self.plim_proc.pid))
                except OSError:
                    pass
        if self.dir and not self.keep:
            shutil.rmtree(self.dir, ignore_errors=True)
        elif self.dir:
            sys.stderr.write("kept %s\n" % self.dir)

    @staticmethod
    def _stop(p):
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

    def _dump_diagnostics(self):
        if not self.dir:
            return
        try:
            out = os.environ.get("PLIM_E2E_ARTIFACTS")
            if out and self.base_env.get("DISPLAY"):
                os.makedirs(out, exist_ok=True)
                self.screenshot(os.path.join(out, "failure-%d.png" % int(time.time() * 1000)))
        except Exception:
            pass
        dead = ["%s (exit %s)" % (name, p.returncode) for name, p in self.procs
                if p.poll() is not None]
        if dead:
            sys.stderr.write("---- ended early: %s\n" % ", ".join(dead))
        try:
            if self.base_env.get("DISPLAY") and os.environ.get("PLIM_E2E_VERBOSE"):
                sys.stderr.write("---- windows ----\n%s\n" % self.run(
                    ["xwininfo", "-root", "-tree"], check=False))
        except Exception:
            pass
        for name in ("plim",):
            path = os.path.join(self.dir, name + ".log")
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    text = f.read()[-4000:]
                if text:
                    sys.stderr.write("---- %s output ----\n%s\n" % (name, text))

    # ------------------------------------------------------------- utilities
    def run(self, argv, check=True, timeout=10, env=None):
        r = subprocess.run(argv, env=env or self.env(), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=timeout, stdin=subprocess.DEVNULL)
        if check and r.returncode != 0:
            raise HarnessError("%s failed (%d): %s" % (" ".join(argv), r.returncode,
                                                      r.stderr.decode(errors="replace")))
        return r.stdout.decode(errors="replace")

    def gdbus(self, dest, path, method, *args, check=True):
        return self.run(["gdbus", "call", "--system", "-d", dest, "-o", path, "-m", method] + list(args),
                        check=check)

    def plim_alive(self):
        return self.plim_proc is not None and self.plim_proc.poll() is None

    def wait_plim_exit(self, timeout=5):
        try:
            return self.plim_proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def plim_output(self):
        with open(os.path.join(self.dir, "plim.log"), errors="replace") as f:
            return f.read()

    # ------------------------------------------------------------- the power
    def set_on_battery(self, on_battery):
        """Switches mains power the way a real UPower does: the device state, then OnBattery."""
        state = STATE_DISCHARGING if on_battery else STATE_CHARGING
        self.gdbus(UPOWER, DISPLAY_DEVICE, "org.freedesktop.DBus.Mock.UpdateProperties",
                   "org.freedesktop.UPower.Device", "{'State': <uint32 %d>}" % state)
        self.gdbus(UPOWER, UPOWER_PATH, "org.freedesktop.DBus.Properties.Set",
                   UPOWER, "OnBattery", "<%s>" % ("true" if on_battery else "false"))

    def suspend_calls(self):
        """The Suspend calls logind's mock saw, as a list of their argument texts."""
        out = self.gdbus(LOGIND, LOGIND_PATH, "org.freedesktop.DBus.Mock.GetMethodCalls", "Suspend")
        return re.findall(r"\[(<(?:true|false)>)\]", out)

    # ------------------------------------------------------------ the sound
    def played_bytes(self):
        total = 0
        for name in os.listdir(self.sound_dir):
            if name.startswith("played.raw"):
                total += os.path.getsize(os.path.join(self.sound_dir, name))
        return total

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
    def search(self, name_regex, only_visible=True):
        argv = ["xdotool", "search"]
        if only_visible:
            argv.append("--onlyvisible")
        argv += ["--name", name_regex]
        out = self.run(argv, check=False)
        return [int(x) for x in out.split()]

    def wait_window(self, name_regex, timeout=5, only_visible=True):
        ids = wait_for(lambda: self.search(name_regex, only_visible), timeout=timeout,
                       what="a window named %r" % name_regex)
        return ids[0]

    def wait_main_window(self, timeout=10):
        def find():
            if self.plim_proc is not None and self.plim_proc.poll() is not None:
                raise HarnessError("plim exited with %s before its window showed:\n%s"
                                   % (self.plim_proc.returncode, self.plim_output()[-2000:]))
            ids = self.search("^(Battery|Charging)$")
            return ids[0] if ids else None
        try:
            wid = wait_for(find, timeout=timeout, what="plim's window")
        except HarnessError as e:
            raise HarnessError("%s; %s" % (e, self._plim_state())) from None
        # Mapped is not yet placed: wait until the frame is there and stays put.
        wait_for(lambda: self.frame_extents(wid) is not None, timeout=5, what="the window frame")
        self.wait_stable(wid)
        return wid

    def wait_stable(self, wid, settle=0.25, timeout=3):
        """Waits until the window's outer geometry stops changing for `settle` seconds."""
        last = None
        since = time.monotonic()
        deadline = since + timeout
        while time.monotonic() < deadline:
            g = self.outer_geometry(wid)
            if g != last:
                last, since = g, time.monotonic()
            elif time.monotonic() - since >= settle:
                return g
            time.sleep(0.05)
        return last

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

    def window_name(self, wid):
        out = self.run(["xprop", "-id", str(wid), "WM_NAME"], check=False)
        m = re.search(r'= "(.*)"\s*$', out)
        return m.group(1) if m else None

    def xwininfo(self, wid):
        out = self.run(["xwininfo", "-id", str(wid)], check=False)
        info = {}
        for key, pat in (("x", r"Absolute upper-left X:\s+(-?\d+)"),
                         ("y", r"Absolute upper-left Y:\s+(-?\d+)"),
                         ("w", r"\bWidth:\s+(\d+)"), ("h", r"\bHeight:\s+(\d+)")):
            m = re.search(pat, out)
            if m:
                info[key] = int(m.group(1))
        info["viewable"] = "IsViewable" in out
        info["override"] = "Override Redirect State: yes" in out
        return info

    def frame_extents(self, wid):
        out = self.run(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"], check=False)
        m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
        return tuple(int(v) for v in m.groups()) if m else None

    def outer_geometry(self, wid):
        """(left, top, width, height) of the window with its frame."""
        i = self.xwininfo(wid)
        if "x" not in i:
            return None
        left, right, top, bottom = self.frame_extents(wid) or (0, 0, 0, 0)
        return (i["x"] - left, i["y"] - top, i["w"] + left + right, i["h"] + top + bottom)

    def wm_state(self, wid):
        out = self.run(["xprop", "-id", str(wid), "_NET_WM_STATE"], check=False)
        return set(re.findall(r"_NET_WM_STATE_[A-Z_]+", out))

    def popups(self):
        """Mapped override-redirect top-level windows (menus): [(id, x, y, w, h)]."""
        out = self.run(["xwininfo", "-root", "-children", "-int"], check=False)
        found = []
        for m in re.finditer(r"^\s+(\d+) ", out, re.M):
            wid = int(m.group(1))
            i = self.xwininfo(wid)
            # openbox keeps a 1x1 override-redirect window off the screen
            if i.get("viewable") and i.get("override") and i.get("w", 0) > 2 and i.get("h", 0) > 2:
                found.append((wid, i["x"], i["y"], i["w"], i["h"]))
        return found

    def wait_popups(self, count=1, timeout=3):
        return wait_for(lambda: (lambda p: p if len(p) >= count else None)(self.popups()),
                        timeout=timeout, what="%d open menu window(s)" % count)

    def wait_no_popups(self, timeout=3):
        wait_for(lambda: not self.popups(), timeout=timeout, what="the menu to close")

    def screenshot(self, path):
        self.run(["import", "-window", "root", path])
        return path

    # ------------------------------------------------------------- input
    def xdotool(self, *args):
        return self.run(["xdotool"] + [str(a) for a in args])

    def click(self, x, y, button=1, repeat=1):
        # (mousemove --sync hangs when the pointer is already there)
        self.xdotool("mousemove", x, y)
        time.sleep(0.05)
        if repeat > 1:
            self.xdotool("click", "--repeat", repeat, "--delay", 60, button)
        else:
            self.xdotool("click", button)

    def click_window(self, wid, dx, dy, button=1, repeat=1):
        """Clicks at (dx, dy) inside the window's client area."""
        i = self.xwininfo(wid)
        self.click(i["x"] + dx, i["y"] + dy, button, repeat)

    def key(self, *keys, delay=40):
        self.xdotool("key", "--delay", delay, *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", 20, text)

    def activate(self, wid):
        self.run(["xdotool", "windowactivate", "--sync", str(wid)], check=False)

    def open_menu(self, dx=20, dy=10):
        """Right-clicks the main window and returns the menu window."""
        self.click_window(self.window, dx, dy, button=3)
        return self.wait_popups(1)[0]

    def menu_command(self, *items):
        """Opens the menu with a right click and picks an item (path) by its access keys."""
        self.open_menu()
        self.key(*[ACCESS_KEYS[item] for item in items])


# ------------------------------------------------------------------ tests
PLIM = None


class PlimTest(unittest.TestCase):
    """Base of the end-to-end tests: each test opens its own Session."""

    def session(self, **kw):
        return Session(PLIM, **kw)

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
