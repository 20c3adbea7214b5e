"""The one builder of PE images for the Python tests (the C++ tests have the
same in test_pe.h): the headers as the loader reads them, and at most one
section, which holds an import table or code.

    image()                       just the headers, no sections: all the
                                  checks read, and the loader maps it
    image(imports=["a.dll"])      one .idata section whose import table
                                  names each DLL, each with an empty
                                  address table
    image(machine=0x14C, code=c)  one .text section of code C where the
                                  program starts: a console program the
                                  loader runs
"""

import struct

X64, X86 = 0x8664, 0x14C
SECTION_RVA, HEADERS = 0x1000, 0x200


def _round(value, unit):
    return (value + unit - 1) // unit * unit


def _import_table(imports):
    """The import descriptors, a zero address table they share, the names."""
    table = 20 * (len(imports) + 1)
    thunks = table
    names_at = thunks + 8
    entries, names = bytearray(), bytearray()
    for name in imports:
        entries += struct.pack("<IIIII", 0, 0, 0, SECTION_RVA + names_at + len(names), SECTION_RVA + thunks)
        names += name.encode() + b"\0"
    return bytes(entries + bytes(20) + bytes(8) + names), table


def image(machine=X64, magic=None, characteristics=0x0022, alignment=None, import_table=None, imports=None,
          code=None):
    """The bytes of an image. MAGIC: the machine's unless told (0x10B for
    32-bit x86, 0x20B otherwise). ALIGNMENT: the section and file alignment
    both, as an image aligned below a page has them (else 0x1000 and 0x200).
    IMPORT_TABLE: the (RVA, size) the import directory gives, whatever the
    image holds. CHARACTERISTICS: 0x2022 for a DLL."""
    magic = magic if magic is not None else (0x10B if machine == X86 else 0x20B)
    wide = magic == 0x20B
    body, section, directory = b"", None, import_table or (0, 0)
    if imports is not None:
        body, size = _import_table(imports)
        section = (b".idata", 0xC0000040)
        if import_table is None and imports:
            directory = (SECTION_RVA, size)
    elif code is not None:
        body, section = code, (b".text", 0x60000020)
    raw_size = _round(len(body), 0x200)
    size_of_image = SECTION_RVA + _round(raw_size, 0x1000) if section else 0x1000

    optional_size = 0xF0 if wide else 0xE0
    dos = b"MZ" + bytes(0x3A) + struct.pack("<I", 0x40)
    file_header = struct.pack("<HHIIIHH", machine, 1 if section else 0, 0, 0, 0, optional_size, characteristics)
    optional = bytearray(optional_size)
    struct.pack_into("<H", optional, 0, magic)
    if code is not None:
        struct.pack_into("<III", optional, 4, raw_size, 0, 0)  # SizeOfCode and data
        struct.pack_into("<II", optional, 16, SECTION_RVA, SECTION_RVA)  # AddressOfEntryPoint, BaseOfCode
        struct.pack_into("<HHHHHH", optional, 40, 6, 0, 0, 0, 6, 0)  # OS and subsystem version 6.0
        struct.pack_into("<HH", optional, 68, 3, 0x0100)  # console subsystem, NX compatible
        stack = struct.pack("<QQQQ" if wide else "<IIII", 0x100000, 0x1000, 0x100000, 0x1000)
        optional[72:72 + len(stack)] = stack
    if wide:
        struct.pack_into("<Q", optional, 24, 0x140000000)  # ImageBase
    else:
        struct.pack_into("<I", optional, 28, 0x400000)
    struct.pack_into("<II", optional, 32, *((alignment, alignment) if alignment else (0x1000, 0x200)))
    struct.pack_into("<II", optional, 56, size_of_image, HEADERS)  # SizeOfImage, SizeOfHeaders
    directories = 112 if wide else 96
    struct.pack_into("<I", optional, directories - 4, 16)  # NumberOfRvaAndSizes
    struct.pack_into("<II", optional, directories + 8, *directory)
    headers = dos + b"PE\0\0" + file_header + bytes(optional)
    if not section:
        return headers
    name, flags = section
    headers += struct.pack("<8sIIIIIIHHI", name, raw_size, SECTION_RVA, raw_size, HEADERS, 0, 0, 0, 0, flags)
    return headers.ljust(HEADERS, b"\0") + body.ljust(raw_size, b"\0")
