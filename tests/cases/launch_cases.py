"""The cases of launch_cases.json for the Python tests: the candidate order
and the two box texts, as the unit tests see them too."""

import json
from pathlib import Path

_CASES = json.loads((Path(__file__).resolve().parent / "launch_cases.json").read_text())
_BOXES = _CASES["box_texts"]

# (what, game_folder.txt or None for none, folders holding a launcher ("" is
# the install directory), folder whose launcher starts or None for the
# missing-launcher box)
CANDIDATE_ORDER = [(case["what"], case["game_folder_txt"], case["launchers"], case["starts"])
                   for case in _CASES["candidate_order"]]


def missing_box(install_dir, separator="\\"):
    """The missing-launcher box; SEPARATOR "/" for the checker's native paths."""
    return _BOXES["missing_launcher"].replace("\\", separator).format(install_dir=install_dir)


def start_failure_box(error, launcher):
    return _BOXES["start_failure"].format(error=error, launcher=launcher)
