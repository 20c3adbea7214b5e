"""vanish.py SCRATCH FILE... -- COMMAND...

Run as root in a private mount namespace (unshare -m): makes each FILE
vanish, as if its package were not installed, then runs COMMAND in its
place. Each folder that holds one gets an overlay whose upper layer, on a
tmpfs mounted on SCRATCH, holds a whiteout for it: the rest of the folder is
left as it is. Nothing outside the namespace sees the mounts, and they end
with it.
"""

import ctypes
import os
import sys
from collections import defaultdict

MS_REC, MS_PRIVATE = 16384, 1 << 18

libc = ctypes.CDLL(None, use_errno=True)
libc.mount.argtypes = (ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong, ctypes.c_char_p)


def mount(source, target, kind, flags, options=None):
    if libc.mount(os.fsencode(source), os.fsencode(target), kind and kind.encode(), flags,
                  options and os.fsencode(options)) != 0:
        sys.exit(f"vanish.py: cannot mount {kind or source} on {target}: {os.strerror(ctypes.get_errno())}")


def main(scratch, *rest):
    split = rest.index("--")
    files, command = rest[:split], rest[split + 1:]
    # Never let a mount reach the machine's own namespace.
    mount("none", "/", None, MS_REC | MS_PRIVATE)
    mount("none", scratch, "tmpfs", 0, "mode=0755")
    by_folder = defaultdict(list)
    for path in files:
        by_folder[os.path.dirname(os.path.realpath(path))].append(os.path.basename(path))
    for number, (folder, names) in enumerate(sorted(by_folder.items())):
        upper, work = os.path.join(scratch, str(number), "upper"), os.path.join(scratch, str(number), "work")
        os.makedirs(upper)
        os.makedirs(work)
        for name in names:
            os.mknod(os.path.join(upper, name), 0o600 | 0o020000, os.makedev(0, 0))  # a whiteout
        mount("overlay", folder, "overlay", 0, f"lowerdir={folder},upperdir={upper},workdir={work}")
    os.execvp(command[0], command)


if __name__ == "__main__":
    main(*sys.argv[1:])
