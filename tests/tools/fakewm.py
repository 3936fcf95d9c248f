"""A window manager reduced to what it writes on a window, for the states no
real one on this machine shows on demand. It announces itself as a manager
does (_NET_SUPPORTING_WM_CHECK, _NET_SUPPORTED) and then does, step by step
as the test asks, what a manager does to a window already mapped: it owns no
redirect, so the program's own requests go through as with no manager.

    with FakeWindowManager(world.display) as wm:
        wm.write_state(wid, NORMAL)
        wm.write_state(wid, ICONIC)      # a moment of Iconic, as mutter 48 ...
        wm.unmap(wid); wm.map(wid)
        wm.minimise(wid)                 # ... and a minimise, with _NET_WM_STATE_HIDDEN

It talks to libX11 through ctypes: no module beyond the standard library.
"""

import ctypes

NORMAL, ICONIC = 1, 3
PROP_MODE_REPLACE, PROP_MODE_APPEND = 0, 2

_x = ctypes.CDLL("libX11.so.6")
_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x.XInternAtom.restype = ctypes.c_ulong
_x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x.XDefaultRootWindow.restype = ctypes.c_ulong
_x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x.XCreateSimpleWindow.restype = ctypes.c_ulong
_x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                   ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
_x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                               ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
_x.XDeleteProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
_x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_x.XSetErrorHandler.restype = ctypes.c_void_p
_x.XSetErrorHandler.argtypes = [_ERROR_HANDLER]


# The program may have destroyed a window before a step reaches it (it
# minimised itself): Xlib's default handler would end the test's process.
@_ERROR_HANDLER
def _ignore_error(display, event):
    return 0


_x.XSetErrorHandler(_ignore_error)


class FakeWindowManager:
    """knows_hidden: whether _NET_SUPPORTED names _NET_WM_STATE_HIDDEN."""

    def __init__(self, display, knows_hidden=True):
        self.dpy = _x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise OSError("cannot open display %s" % display)
        self.knows_hidden = knows_hidden
        self.root = _x.XDefaultRootWindow(self.dpy)
        self.check = _x.XCreateSimpleWindow(self.dpy, self.root, -1, -1, 1, 1, 0, 0, 0)
        self._set(self.root, "_NET_SUPPORTING_WM_CHECK", "WINDOW", [self.check])
        self._set(self.check, "_NET_SUPPORTING_WM_CHECK", "WINDOW", [self.check])
        supported = ["_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK", "_NET_WM_STATE"]
        if knows_hidden:
            supported.append("_NET_WM_STATE_HIDDEN")
        self._set(self.root, "_NET_SUPPORTED", "ATOM", [self.atom(n) for n in supported])
        self.sync()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.dpy:
            for name in ("_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED"):
                _x.XDeleteProperty(self.dpy, self.root, self.atom(name))
            _x.XCloseDisplay(self.dpy)  # flushes; the check window goes with the connection
            self.dpy = None

    def atom(self, name):
        return _x.XInternAtom(self.dpy, name.encode(), 0)

    def _set(self, window, prop, type_, items, mode=PROP_MODE_REPLACE):
        data = (ctypes.c_long * max(1, len(items)))(*items)
        _x.XChangeProperty(self.dpy, window, self.atom(prop), self.atom(type_), 32, mode, data, len(items))

    def sync(self):
        """Returns once the server has done every step so far."""
        _x.XSync(self.dpy, 0)

    # Each step is done by the server when it returns.
    def write_state(self, window, state):
        """WM_STATE, as the manager keeps it on a window it manages."""
        self._set(window, "WM_STATE", "WM_STATE", [state, 0])
        self.sync()

    def unmap(self, window):
        _x.XUnmapWindow(self.dpy, window)
        self.sync()

    def map(self, window):
        _x.XMapWindow(self.dpy, window)
        self.sync()

    def minimise(self, window):
        """What a manager writes on a minimise, in mutter's order: Iconic,
        then _NET_WM_STATE_HIDDEN added if it knows that; and the window out
        of view."""
        self._set(window, "WM_STATE", "WM_STATE", [ICONIC, 0])
        if self.knows_hidden:
            self._set(window, "_NET_WM_STATE", "ATOM", [self.atom("_NET_WM_STATE_HIDDEN")], PROP_MODE_APPEND)
        _x.XUnmapWindow(self.dpy, window)
        self.sync()
