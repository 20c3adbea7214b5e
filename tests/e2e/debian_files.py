"""Real Windows files that nobody here wrote, from Debian 12's packages.

Each file is named with the package that ships it and the version the tests
were measured on. A test asks for the files through `pinned`, which fails
when the package is missing (tools/install-deps installs it) and skips, with
the installed version in the reason, when Debian has moved to another one:
the expectations then have to be measured again.
"""

import shutil
import subprocess
import unittest
from pathlib import Path

# The version of each package the expectations were measured on.
VERSIONS = {
    "libwine": "8.0~repack-4",
    "libz-mingw-w64": "1.2.13+dfsg-1",
    "gcc-mingw-w64-x86-64-win32-runtime": "12.2.0-14+deb12u1+25.2+b1",
    "gcc-mingw-w64-x86-64-posix-runtime": "12.2.0-14+deb12u1+25.2+b1",
    "gcc-mingw-w64-i686-win32-runtime": "12.2.0-14+deb12u1+25.2+b1",
    "mingw-w64-x86-64-dev": "10.0.0-3",
    "mingw-w64-i686-dev": "10.0.0-3",
}
WINE = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/"
GCC64, GCC32 = "/usr/lib/gcc/x86_64-w64-mingw32/12-", "/usr/lib/gcc/i686-w64-mingw32/12-"
MINGW64, MINGW32 = "/usr/x86_64-w64-mingw32/lib/", "/usr/i686-w64-mingw32/lib/"

# Each file: its package and its path.
FILES = {
    "hostname.exe": ("libwine", WINE + "hostname.exe"),
    "whoami.exe": ("libwine", WINE + "whoami.exe"),
    "icinfo.exe": ("libwine", WINE + "icinfo.exe"),
    "zlib1.dll": ("libz-mingw-w64", MINGW64 + "zlib1.dll"),
    "zlib1.dll 32-bit": ("libz-mingw-w64", MINGW32 + "zlib1.dll"),
    "libwinpthread-1.dll": ("mingw-w64-x86-64-dev", MINGW64 + "libwinpthread-1.dll"),
    "libwinpthread-1.dll 32-bit": ("mingw-w64-i686-dev", MINGW32 + "libwinpthread-1.dll"),
    "libgcc_s_seh-1.dll": ("gcc-mingw-w64-x86-64-win32-runtime", GCC64 + "win32/libgcc_s_seh-1.dll"),
    "libgcc_s_dw2-1.dll 32-bit": ("gcc-mingw-w64-i686-win32-runtime", GCC32 + "win32/libgcc_s_dw2-1.dll"),
    "libstdc++-6.dll": ("gcc-mingw-w64-x86-64-win32-runtime", GCC64 + "win32/libstdc++-6.dll"),
    "libstdc++-6.dll 32-bit": ("gcc-mingw-w64-i686-win32-runtime", GCC32 + "win32/libstdc++-6.dll"),
    "libstdc++-6.dll posix": ("gcc-mingw-w64-x86-64-posix-runtime", GCC64 + "posix/libstdc++-6.dll"),
    "libgcc_s_seh-1.dll posix": ("gcc-mingw-w64-x86-64-posix-runtime", GCC64 + "posix/libgcc_s_seh-1.dll"),
}


def installed_version(package):
    if shutil.which("dpkg-query") is None:
        return None
    completed = subprocess.run(["dpkg-query", "-W", "-f=${Status} ${Version}", package],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    words = completed.stdout.split()
    return words[-1] if completed.returncode == 0 and words[:3] == ["install", "ok", "installed"] else None


def pinned(test, name):
    """The path of file NAME (a key of FILES), at the version the tests expect."""
    package, path = FILES[name]
    version = VERSIONS[package]
    if shutil.which("dpkg-query") is None:
        raise unittest.SkipTest(f"needs {Path(path).name} from Debian's {package} ({path}), and this host "
                                "has no Debian packages")
    installed = installed_version(package)
    test.assertIsNotNone(installed, f"Debian package {package} is not installed: run tools/install-deps")
    if installed != version:
        raise unittest.SkipTest(f"{package} {installed} is installed; the expectations were measured on "
                                f"{version}")
    path = Path(path)
    test.assertTrue(path.is_file(), f"{package} {version} should ship {path}")
    return path
