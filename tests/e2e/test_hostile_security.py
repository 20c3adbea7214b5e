"""Security properties of the real starter: it starts the launcher by its full
path and nothing found by searching, game-folder names cannot lead out of the
install folder, and the image loads no library but the system's known ones."""

import shutil
import unittest

import pefile

from starter import LAUNCHER, STARTER, Distribution, joined_surrogates, main, search_path, windows_path

# DLLs that Windows maps from its own KnownDLLs section and never looks up
# beside the program (the KnownDLLs key of Session Manager), and ntdll, which
# every process has before its imports are resolved.
KNOWN_DLLS = {
    "ntdll.dll", "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "sechost.dll", "rpcrt4.dll",
    "combase.dll", "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "shcore.dll", "comdlg32.dll",
    "imm32.dll", "msctf.dll", "msvcrt.dll", "psapi.dll", "setupapi.dll", "ws2_32.dll", "nsi.dll",
    "normaliz.dll", "wldap32.dll", "imagehlp.dll", "clbcatq.dll", "gdiplus.dll", "difxapi.dll", "coml2.dll",
}
LOADING_CALLS = ("LoadLibrary", "LdrLoadDll", "GetProcAddress", "LdrGetProcedureAddress", "LoadPackagedLibrary")


class FullPathStart(unittest.TestCase):
    def test_decoys_on_the_search_path_never_start(self):
        # Decoy launchers where a search would look: the current directory
        # (and a game folder in it), the PATH, and the files that an unquoted
        # "My Zarn Games\..." would name first ("My.exe", "My Zarn.exe").
        dist = Distribution(self, name="My Zarn Games")
        cwd = dist.scratch / "cwd"
        on_path = dist.scratch / "on-path"
        for folder in (cwd, cwd / "game", on_path):
            folder.mkdir(parents=True)
            shutil.copyfile(LAUNCHER, folder / "zarn_launcher.exe")
        for decoy in ("My.exe", "My Zarn.exe"):
            shutil.copyfile(LAUNCHER, dist.scratch / decoy)
        env = search_path(windows_path(on_path))

        dist.launcher("game")
        before = dist.fingerprint()
        result = dist.run(relay=True, cwd=cwd, env=env)
        self.assertEqual(result.exit_code, 0)
        [start] = result.starts
        application = joined_surrogates(start["application"])
        self.assertEqual(application, dist.launcher_path("game"))
        self.assertEqual(joined_surrogates(start["command_line"]), '"' + application + '"')
        self.assertEqual([r["launcher"] for r in result.reports], [application])

        # The control: in this setup a program started by its bare name is
        # searched for and a decoy runs, so the check above can catch a search.
        searched = dist.run_raw("zarn_launcher.exe", starter="-", directory=windows_path(cwd), env=env)
        decoys = {windows_path(folder / "zarn_launcher.exe") for folder in (cwd, on_path)}
        [decoy] = [r["launcher"] for r in searched.reports]
        self.assertIn(decoy, decoys)

        (dist.root / "game" / "zarn_launcher.exe").unlink()
        result = dist.run(relay=True, cwd=cwd, env=env)
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(result.starts, [])
        self.assertEqual(result.reports, [])
        self.assertEqual(len(result.boxes), 1)
        del before["game/zarn_launcher.exe"]
        self.assertEqual(dist.fingerprint(), before)


class FolderNamesStayInside(unittest.TestCase):
    def test_names_that_point_elsewhere_are_ignored(self):
        dist = Distribution(self)
        outside = dist.scratch / "outside"
        outside.mkdir()
        shutil.copyfile(LAUNCHER, outside / "zarn_launcher.exe")
        shutil.copyfile(LAUNCHER, dist.scratch / "zarn_launcher.exe")  # beside the install folder
        dist.launcher("game")
        dist.launcher("game-2")
        values = [
            "..", ".", "../outside", "..\\outside", "game-2/../../outside", "game-2\\..\\..\\outside",
            "game-2\\..\\..", windows_path(outside), "\\\\?\\" + windows_path(outside),
            "\\\\localhost\\share", "/outside", "game-2:stream", "game-2.", "game-2..", "GAME-2", "game-2 /..",
        ]
        for value in values:
            with self.subTest(value=value):
                dist.game_folder_file(f"current={value}\nprevious={value}\n")
                before = dist.fingerprint()
                result = dist.run_raw(dist.quoted_starter())
                self.assertEqual(result.exit_code, 0)
                self.assertEqual([r["launcher"] for r in result.reports], [dist.launcher_path("game")])
                self.assertEqual(dist.fingerprint(), before)
        # The control: a plain name is used.
        dist.game_folder_file("current=game-2\n")
        result = dist.run_raw(dist.quoted_starter())
        self.assertEqual([r["launcher"] for r in result.reports], [dist.launcher_path("game-2")])


class ImageLoadsNoLibrary(unittest.TestCase):
    def test_imports_only_known_dlls_and_nothing_that_loads_more(self):
        image = pefile.PE(str(STARTER))
        imports = {entry.dll.decode().lower(): [f.name.decode() for f in entry.imports if f.name]
                   for entry in image.DIRECTORY_ENTRY_IMPORT}
        self.assertTrue(imports)
        self.assertLessEqual(set(imports), KNOWN_DLLS)
        for dll, functions in imports.items():
            for function in functions:
                self.assertFalse(function.startswith(LOADING_CALLS), f"{dll} {function}")
        # No library is loaded late or by a name kept in the image.
        self.assertFalse(hasattr(image, "DIRECTORY_ENTRY_DELAY_IMPORT"))
        raw = STARTER.read_bytes()
        for name in LOADING_CALLS:
            self.assertNotIn(name.encode(), raw, name)
            self.assertNotIn(name.encode("utf-16-le"), raw, name)


if __name__ == "__main__":
    main()
