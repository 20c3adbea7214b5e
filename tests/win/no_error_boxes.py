"""no_error_boxes.py SCRIPT [ARGS...]: runs the Python file SCRIPT as its
own main program, on Windows with the system's error boxes turned off for it
and for every process it starts, which inherit the error mode. A launcher
whose DLL will not load, or a program that crashes, then ends with its code
at once instead of showing a box and waiting for a click on a machine nobody
watches. The starter's own boxes (MessageBoxW) are not of this kind: the spy
answers them. Elsewhere SCRIPT runs as it is."""

import os
import runpy
import sys

# SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX
ERROR_MODE = 0x0001 | 0x0002 | 0x8000


def main():
    if os.name == "nt":
        import ctypes
        kernel32 = ctypes.WinDLL("kernel32")
        kernel32.SetErrorMode(kernel32.GetErrorMode() | ERROR_MODE)
    script = os.path.abspath(sys.argv[1])
    sys.argv = sys.argv[1:]
    sys.path[0] = os.path.dirname(script)
    runpy.run_path(script, run_name="__main__")


if __name__ == "__main__":
    main()
