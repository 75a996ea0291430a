"""Gives an X window the keyboard focus and presses Enter there through the
XTEST extension, as a keyboard would (synthetic events that GTK would ignore
are not used).

    press_enter.py WINDOW_ID
"""
import ctypes
import ctypes.util
import sys
import time

x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

REVERT_TO_PARENT = 2
CURRENT_TIME = 0
XK_RETURN = 0xFF0D

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("press_enter: can't open the X display")
window = int(sys.argv[1], 16)
x11.XSetInputFocus(display, window, REVERT_TO_PARENT, CURRENT_TIME)
x11.XSync(display, 0)
time.sleep(0.5)  # the toolkit takes the focus before the key arrives
keycode = x11.XKeysymToKeycode(display, XK_RETURN)
xtst.XTestFakeKeyEvent(display, keycode, 1, 0)
xtst.XTestFakeKeyEvent(display, keycode, 0, 0)
x11.XSync(display, 0)
