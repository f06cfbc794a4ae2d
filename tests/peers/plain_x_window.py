#!/usr/bin/python3
"""A plain X client for tests: one window drawn through Xlib alone, with no toolkit and so
nothing on the accessibility bus (as xeyes or xclock show themselves).

Usage: plain_x_window.py CLASS TITLE [--pid]

On the DISPLAY of its environment it maps one top-level window named TITLE whose WM_CLASS
is ("plain", CLASS); with --pid it also sets _NET_WM_PID to its own process id, as most
clients do, and without it leaves the window with no process named. It prints "ready" once
the window is mapped and ends when its standard input closes or on SIGTERM.
"""
import ctypes
import os
import sys
import threading

X = ctypes.CDLL("libX11.so.6")
X.XOpenDisplay.restype = ctypes.c_void_p
X.XOpenDisplay.argtypes = [ctypes.c_char_p]
X.XDefaultRootWindow.restype = ctypes.c_ulong
X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
X.XCreateSimpleWindow.restype = ctypes.c_ulong
X.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                  ctypes.c_ulong]
X.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
X.XInternAtom.restype = ctypes.c_ulong
X.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
X.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                              ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
X.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
X.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
X.XCloseDisplay.argtypes = [ctypes.c_void_p]

XA_CARDINAL = 6
XA_STRING = 31
PROP_MODE_REPLACE = 0


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] != "--pid"):
        sys.exit(__doc__)
    window_class, title = sys.argv[1].encode(), sys.argv[2].encode()
    display = X.XOpenDisplay(None)
    if not display:
        sys.exit("plain_x_window.py: cannot open the display")
    window = X.XCreateSimpleWindow(display, X.XDefaultRootWindow(display), 40, 40, 240, 120, 0,
                                   0, 0xFFFFFF)
    X.XStoreName(display, window, title)
    # WM_CLASS: the instance and the class, each ending with a NUL.
    classes = b"plain\0" + window_class + b"\0"
    X.XChangeProperty(display, window, X.XInternAtom(display, b"WM_CLASS", 0), XA_STRING, 8,
                      PROP_MODE_REPLACE, classes, len(classes))
    if len(sys.argv) == 4:
        pid = ctypes.c_long(os.getpid())
        X.XChangeProperty(display, window, X.XInternAtom(display, b"_NET_WM_PID", 0),
                          XA_CARDINAL, 32, PROP_MODE_REPLACE, ctypes.byref(pid), 1)
    X.XMapWindow(display, window)
    X.XSync(display, 0)
    print("ready", flush=True)
    # Nothing to draw: the X server keeps the window while the connection lasts.
    done = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), done.set()), daemon=True).start()
    done.wait()
    X.XCloseDisplay(display)


if __name__ == "__main__":
    main()
