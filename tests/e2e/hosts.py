"""The expected differences between Windows and Wine, read from their one
home, the table in docs/windows-and-wine.md."""

import re
from pathlib import Path

TABLE = Path(__file__).resolve().parents[2] / "docs" / "windows-and-wine.md"


def differences():
    """{key: {"windows": value, "wine": value}} from the table's rows."""
    rows = {}
    for line in TABLE.read_text(encoding="utf-8").splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if len(cells) == 5 and re.fullmatch(r"`\w+`", cells[0]):
            rows[cells[0].strip("`")] = {"windows": cells[2].strip("`"), "wine": cells[3].strip("`")}
    return rows


def expected(key, host):
    """The value of KEY on HOST ("windows" or "wine")."""
    return differences()[key][host]


# Kinds of the agreement test's distributions that not every host's files
# can hold, each with its row in the table: "cannot_be_made" there leaves a
# case of that kind out on that host. Cases are drawn the same on both
# hosts, so a case's number names the same distribution on each.
KIND_ROWS = {
    "launcher: FIFO": "fifo_in_a_folder",
    "game_folder.txt is a FIFO": "fifo_in_a_folder",
    "launcher: link to /dev/zero": "link_to_a_device",
    "launcher: link to /dev/null": "link_to_a_device",
    "game_folder.txt is a link to /dev/null": "link_to_a_device",
    "launcher: link to a good launcher": "symbolic_link_to_a_file",
    "launcher: dangling link": "symbolic_link_to_a_file",
    "install folder ends in a space": "folder_name_ending_in_a_space",
}


def rows_left_out(kinds, host):
    """The rows of KINDS that HOST cannot make."""
    return sorted({KIND_ROWS[kind] for kind in kinds
                   if kind in KIND_ROWS and expected(KIND_ROWS[kind], host) == "cannot_be_made"})
