"""The committed icon PNGs and icon.ico are what resources/make-icons makes
from the SVG sources, and the script names the package of a missing tool."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

RESOURCES = Path(__file__).resolve().parents[2] / "resources"
MAKE_ICONS = RESOURCES / "make-icons"
OUTPUTS = [f"icon-{size}.png" for size in (16, 24, 32, 48, 64, 128, 256)] + ["icon.ico"]


class MakeIcons(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="zarn-icons-")
        self.addCleanup(scratch.cleanup)
        self.scratch = Path(scratch.name)

    def test_committed_files_are_regenerated_byte_for_byte(self):
        result = subprocess.run([MAKE_ICONS, self.scratch], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertEqual(sorted(path.name for path in self.scratch.iterdir()), sorted(OUTPUTS))
        for name in OUTPUTS:
            with self.subTest(file=name):
                self.assertTrue((self.scratch / name).read_bytes() == (RESOURCES / name).read_bytes(),
                                f"{name} is not what its source gives: run resources/make-icons")

    def test_missing_tool_names_its_debian_package(self):
        # A PATH with the basic commands and only the tools each case keeps.
        basics = ["dirname", "mkdir"]
        for kept, package in (([], "librsvg2-bin"), (["rsvg-convert"], "icoutils")):
            with self.subTest(missing=package):
                tools = self.scratch / package / "bin"
                tools.mkdir(parents=True)
                for tool in basics + kept:
                    (tools / tool).symlink_to(shutil.which(tool))
                result = subprocess.run(["/bin/sh", MAKE_ICONS, self.scratch / package / "out"],
                                        env={**os.environ, "PATH": str(tools)},
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                self.assertEqual(result.returncode, 1)
                self.assertIn(f"install Debian's {package} package", result.stderr)
                self.assertFalse((self.scratch / package / "out").exists())


if __name__ == "__main__":
    unittest.main(verbosity=2)
