#!/usr/bin/env python3
"""Keeps the ICCCM state (WM_STATE) of the top-level windows on an X server that has no
window manager, as one would: Normal when a window is mapped, Withdrawn when it is
unmapped. Nothing else: no window is moved, framed, focused or redirected.

Before Wine hides a shown window that a window manager would manage, it waits for the
manager to have marked it Normal, and gives up only after two seconds: on a bare Xvfb
each hide of a shown window cost the tests those two seconds. Withdrawn is written back
on unmapping, as a manager would, so that a window shown again starts from that state.

Run with DISPLAY set; it prints "ready" once it watches the screen, and runs until the
X server goes or it is killed.
"""
import ctypes
import sys

MAP_NOTIFY = 19
UNMAP_NOTIFY = 18
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
PROP_MODE_REPLACE = 0
WITHDRAWN_STATE = 0
NORMAL_STATE = 1


def main():
    try:
        xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    except OSError as error:
        print(f"x-window-states: no libX11: {error}", file=sys.stderr)
        return 1
    display_p = ctypes.c_void_p
    window = ctypes.c_ulong
    xlib.XOpenDisplay.restype = display_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XDefaultRootWindow.restype = window
    xlib.XDefaultRootWindow.argtypes = [display_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [display_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSelectInput.argtypes = [display_p, window, ctypes.c_long]
    xlib.XSync.argtypes = [display_p, ctypes.c_int]
    xlib.XNextEvent.argtypes = [display_p, ctypes.c_void_p]
    xlib.XNextEvent.restype = ctypes.c_int
    xlib.XChangeProperty.argtypes = [display_p, window, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                     ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    xlib.XFlush.argtypes = [display_p]

    # A window can be gone by the time its state is written: such errors are expected
    # and must not end the program (Xlib's default handler exits).
    error_handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    ignore_errors = error_handler_type(lambda display, event: 0)
    xlib.XSetErrorHandler.argtypes = [error_handler_type]
    xlib.XSetErrorHandler(ignore_errors)

    display = xlib.XOpenDisplay(None)
    if not display:
        print("x-window-states: cannot open the display", file=sys.stderr)
        return 1
    root = xlib.XDefaultRootWindow(display)
    wm_state = xlib.XInternAtom(display, b"WM_STATE", 0)
    xlib.XSelectInput(display, root, SUBSTRUCTURE_NOTIFY_MASK)
    xlib.XSync(display, 0)
    print("ready", flush=True)

    # XEvent is a union of 24 longs. Map and unmap events on x86-64: type (int) at 0,
    # the window watched at 32, the window mapped or unmapped at 40, and for a map the
    # override-redirect flag (int) at 48.
    event = (ctypes.c_long * 24)()
    state = (ctypes.c_long * 2)()
    shown = set()
    while True:
        if xlib.XNextEvent(display, event) != 0:
            return 0
        kind = event[0] & 0xFFFFFFFF
        if kind == MAP_NOTIFY:
            if event[6] & 0xFFFFFFFF:
                continue  # menus and tips: no window manager would touch them
            shown.add(event[5])
            state[0] = NORMAL_STATE
        elif kind == UNMAP_NOTIFY and event[5] in shown:
            shown.discard(event[5])
            state[0] = WITHDRAWN_STATE
        else:
            continue
        state[1] = 0  # no icon window
        xlib.XChangeProperty(display, event[5], wm_state, wm_state, 32, PROP_MODE_REPLACE, state, 2)
        xlib.XFlush(display)


if __name__ == "__main__":
    sys.exit(main())
