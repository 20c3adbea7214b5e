"""What every switch test asks afterwards, on either build.

zarn_check's JSON report of the folder must name exactly the chosen folders,
with no current or previous line that the starter ignores (in any letter
case, with blanks around the key or a byte-order mark); and switches that
ran at the same time must have taken turns.
"""

import re
import struct

LAUNCHER = "zarn_launcher.exe"
# Beside game_folder.txt only while a switch writes it.
TEMPORARY = "game_folder.txt.switching"


def program(machine=0x8664, magic=0x20B, characteristics=0x0022, import_table=(0, 0)):
    """Just the headers of a program image, with no sections and so no
    imports: all the checks read, and what the loader maps. IMPORT_TABLE:
    the (RVA, size) of an import table, which then cannot be read."""
    dos = b"MZ" + bytes(0x3A) + struct.pack("<I", 0x40)
    file_header = struct.pack("<HHIIIHH", machine, 0, 0, 0, 0, 0xF0, characteristics)
    optional = bytearray(struct.pack("<H", magic) + bytes(0xF0 - 2))
    struct.pack_into("<II", optional, 56, 0x1000, 0x200)  # SizeOfImage, SizeOfHeaders
    struct.pack_into("<I", optional, 108, 16)  # NumberOfRvaAndSizes
    struct.pack_into("<II", optional, 120, *import_table)
    return dos + b"PE\0\0" + file_header + bytes(optional)
