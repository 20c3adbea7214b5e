"""Writes a zip whose bytes depend only on the files' names, contents and
modes: one fixed time for every entry, the order given, no owner or access
times (the extra fields a zip tool would add), no directory entries.

    make_zip.py OUT.zip EPOCH FOLDER NAME...   (NAMEs relative to FOLDER)
"""

import os
import stat
import sys
import time
import zipfile


def main(out, epoch, folder, *names):
    moment = time.gmtime(int(epoch))[:6]
    with zipfile.ZipFile(out, "w") as archive:
        for name in names:
            path = os.path.join(folder, name)
            entry = zipfile.ZipInfo(name, date_time=moment)
            entry.create_system = 3  # Unix, so that the mode below is read
            entry.external_attr = (stat.S_IFREG | stat.S_IMODE(os.stat(path).st_mode)) << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as source:
                archive.writestr(entry, source.read(), compresslevel=9)


if __name__ == "__main__":
    main(*sys.argv[1:])
