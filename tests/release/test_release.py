"""The release package from `cmake --workflow --preset release`.

Two copies of the sources, at paths of different lengths, are built one after
the other: one a git repository of one commit, built as a distributor would
from a fresh clone, the other without history (a source tarball), given that
commit and its time. The zips must be byte-identical, named after the
version, the commit and the signature, hold the programs, the text, the
tools' manuals and SHA256SUMS, and carry no build path; `cmake --install` must give the same
files; signing settings set after configuring must not give an unsigned
package; and a build that fails must leave no package behind.
"""

import hashlib
import os
import shutil
import stat
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
CMAKE = os.environ.get("ZARN_CMAKE", "cmake")
PACKAGE = "zarn_starter-0.0.0"
# The one commit of the first copy: fixed names and times give a fixed id.
COMMIT_TIME = 1767225600  # 2026-01-01 00:00 UTC
GIT_ENV = {"GIT_AUTHOR_NAME": "Release test", "GIT_AUTHOR_EMAIL": "release@test.invalid",
           "GIT_COMMITTER_NAME": "Release test", "GIT_COMMITTER_EMAIL": "release@test.invalid",
           "GIT_AUTHOR_DATE": f"{COMMIT_TIME} +0000", "GIT_COMMITTER_DATE": f"{COMMIT_TIME} +0000",
           "GIT_CONFIG_NOSYSTEM": "1", "HOME": "/nonexistent"}
# The developer's signing settings would make a signed, time-dependent starter.
ENV = {name: value for name, value in os.environ.items() if not name.startswith(("ZARN_SIGN_", "SOURCE_DATE_EPOCH"))}
ENV.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 2))
PROGRAMS = {"zarn_starter.exe", "zarn_check.exe", "zarn_check", "zarn_switch.exe", "zarn_switch"}
# The tools' manuals in the zip, and the pages of the sources they are.
MANUALS = {"zarn_check.txt": "docs/checker.md", "zarn_switch.txt": "docs/switch.md"}


def copy_sources(target):
    shutil.copytree(SOURCE, target, ignore=lambda folder, names:
                    [name for name in names if Path(folder) == SOURCE and name in ("build", ".git")])


def run(*command, cwd, env=None):
    result = subprocess.run([str(part) for part in command], cwd=cwd, env={**ENV, **(env or {})},
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return result.returncode, result.stdout


def must(code_output, what):
    code, output = code_output
    if code != 0:
        raise AssertionError(f"{what} failed:\n{output}")
    return output


def release_from_clone(root):
    """Copies the sources to ROOT/src as a git repository of one commit and
    runs the release workflow there; returns the folder and the commit."""
    source = root / "src"
    copy_sources(source)
    for command in (["init", "-q"], ["add", "-A"], ["commit", "-q", "-m", "Release test"]):
        must(run("git", *command, cwd=source, env=GIT_ENV), f"git {command[0]}")
    commit = must(run("git", "rev-parse", "HEAD", cwd=source, env=GIT_ENV), "git rev-parse").strip()
    must(run(CMAKE, "--workflow", "--preset", "release", cwd=source), f"the release workflow in {source}")
    return source, commit


def release_from_tarball(root, commit):
    """The same from sources without history, given COMMIT and its time;
    returns the folder and what configuring said without the commit."""
    source = root / "src"
    copy_sources(source)
    unknown = run(CMAKE, "--preset", "release", cwd=source)
    dated = {"SOURCE_DATE_EPOCH": str(COMMIT_TIME)}
    must(run(CMAKE, "--preset", "release", f"-DZARN_SOURCE_COMMIT={commit}", cwd=source, env=dated),
         f"configuring {source}")
    must(run(CMAKE, "--build", "--preset", "release", cwd=source, env=dated), f"building {source}")
    return source, unknown


def sha256(data):
    return hashlib.sha256(data).hexdigest()


class ReleasePackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Path(tempfile.mkdtemp(prefix="zarn-release-"))
        cls.addClassCleanup(shutil.rmtree, cls.scratch, True)
        cls.one, cls.commit = release_from_clone(cls.scratch / "one")
        cls.other, cls.unknown_commit = release_from_tarball(cls.scratch / "a-second-and-longer-folder", cls.commit)
        cls.zip_name = f"{PACKAGE}-{cls.commit[:12]}-unsigned.zip"
        cls.zip = cls.one / "build" / "release" / cls.zip_name
        # Read now: later tests build the second one again.
        cls.other_zip = (cls.other / "build" / "release" / cls.zip_name).read_bytes()

    def entries(self):
        with zipfile.ZipFile(self.zip) as archive:
            return {info.filename: (info, archive.read(info)) for info in archive.infolist()}

    def test_two_clean_builds_give_the_same_zip(self):
        self.assertEqual(sha256(self.zip.read_bytes()), sha256(self.other_zip))

    def test_sources_without_history_need_the_commit(self):
        code, output = self.unknown_commit
        self.assertNotEqual(code, 0, output)
        self.assertIn("these sources have no git history: give it, cmake --preset release "
                      "-DZARN_SOURCE_COMMIT=<commit id>", " ".join(output.split()))

    def test_one_zip_with_its_hash_beside_it(self):
        release_folder = self.zip.parent
        self.assertEqual([path.name for path in release_folder.rglob("*.zip")], [self.zip.name])
        checksum = (release_folder / f"{self.zip_name}.sha256").read_text()
        self.assertEqual(checksum, f"{sha256(self.zip.read_bytes())}  {self.zip_name}\n")

    def test_package_says_its_version_commit_and_signature(self):
        entries = self.entries()
        readme = entries[f"{PACKAGE}/README.txt"][1].decode().splitlines()
        for line in ("Version:           0.0.0", f"Commit:            {self.commit}",
                     "zarn_starter.exe:  not signed"):
            self.assertIn(line, readme)
        # The notice of the lists zarn_check's table of system DLLs is made from.
        licence = (SOURCE / "platform" / "dll_lists" / "LICENSE").read_text().splitlines()
        self.assertEqual(readme[-len(licence):], licence)
        sums = entries[f"{PACKAGE}/SHA256SUMS"][1].decode().splitlines()
        self.assertEqual(sums[0], f"# {PACKAGE}, commit {self.commit}, zarn_starter.exe not signed")
        # Both Linux tools, run from the package, tell the same.
        folder = self.scratch / "unpacked"
        with zipfile.ZipFile(self.zip) as archive:
            archive.extractall(folder)
        for tool in ("zarn_check", "zarn_switch"):
            with self.subTest(tool):
                program = folder / PACKAGE / tool
                program.chmod(0o755)
                code, output = run(program, "--version", cwd=folder)
                self.assertEqual((code, output), (0, f"{tool} 0.0.0, commit {self.commit}\n"))
        code, output = run("sha256sum", "--strict", "-c", "SHA256SUMS", cwd=folder / PACKAGE)
        self.assertEqual(code, 0, output)

    def test_zip_holds_the_programs_the_text_and_their_sums(self):
        entries = self.entries()
        names = {name.removeprefix(PACKAGE + "/") for name in entries}
        self.assertEqual(names, PROGRAMS | MANUALS.keys() | {"README.txt", "SHA256SUMS"})
        sums = entries[f"{PACKAGE}/SHA256SUMS"][1].decode().split("\n", 1)[1]
        expected = "".join(f"{sha256(entries[f'{PACKAGE}/{name}'][1])}  {name}\n"
                           for name in sorted(names - {"SHA256SUMS"}))
        self.assertEqual(sums, expected)
        for name, (info, data) in entries.items():
            with self.subTest(name):
                mode = info.external_attr >> 16
                executable = name.removeprefix(PACKAGE + "/") in PROGRAMS
                self.assertEqual(stat.S_IMODE(mode), 0o755 if executable else 0o644)
                self.assertEqual(info.extra, b"")  # no owner, no access time

    def test_the_tools_manuals_are_beside_the_readme_that_names_them(self):
        entries = self.entries()
        readme = entries[f"{PACKAGE}/README.txt"][1].decode()
        for name, page in MANUALS.items():
            with self.subTest(name):
                self.assertEqual(entries[f"{PACKAGE}/{name}"][1], (SOURCE / page).read_bytes())
                self.assertIn(f"\n{name} ", readme)
                self.assertIn(f"Read zarn_check.txt and zarn_switch.txt beside this file", " ".join(readme.split()))

    def test_programs_carry_no_build_path_or_sanitizer(self):
        entries = self.entries()
        paths = [str(self.scratch).encode(), b"/src/starter/", b"/src/checker/", b"/src/prediction/",
                 b"/src/platform/"]
        for name, (info, data) in entries.items():
            for path in paths:
                with self.subTest(name, path=path):
                    self.assertNotIn(path, data)
        linux_checker = entries[f"{PACKAGE}/zarn_check"][1]
        self.assertTrue(linux_checker.startswith(b"\x7fELF"))
        self.assertNotIn(b"__asan_", linux_checker)
        self.assertNotIn(b"__ubsan_", linux_checker)
        self.assertNotIn(b".symtab", linux_checker)  # stripped

    def test_install_puts_the_same_files_in_a_prefix(self):
        prefix = self.scratch / "prefix"
        code, output = run(CMAKE, "--install", self.one / "build" / "release", "--prefix", prefix, cwd=self.one)
        self.assertEqual(code, 0, output)
        installed = {path.name: (stat.S_IMODE(path.stat().st_mode), path.read_bytes())
                     for path in prefix.rglob("*") if path.is_file()}
        packed = {name.removeprefix(PACKAGE + "/"): (stat.S_IMODE(info.external_attr >> 16), data)
                  for name, (info, data) in self.entries().items()}
        self.assertEqual(installed.keys(), packed.keys())
        for name in packed:
            with self.subTest(name):
                self.assertEqual(installed[name], packed[name])

    def test_signing_settings_set_after_configuring_sign_the_package(self):
        # The manual's order (docs/building.md): configure, then set the variables, then build.
        keys = Path(tempfile.mkdtemp(prefix="zarn-release-keys-"))
        self.addCleanup(shutil.rmtree, keys, True)
        password = "throwaway-release-password"
        for command in (["req", "-x509", "-newkey", "rsa:2048", "-days", "2", "-subj", "/CN=Throwaway release signer",
                         "-addext", "extendedKeyUsage=codeSigning", "-keyout", "key.pem", "-out", "cert.pem",
                         "-passout", "pass:" + password],
                        ["pkcs12", "-export", "-in", "cert.pem", "-inkey", "key.pem", "-out", "release.p12",
                         "-passin", "pass:" + password, "-passout", "pass:" + password]):
            subprocess.run(["openssl", *command], cwd=keys, check=True, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        (keys / "password").write_text(password + "\n")
        release_folder = self.other / "build" / "release"
        dated = {"SOURCE_DATE_EPOCH": str(COMMIT_TIME)}
        must(run(CMAKE, "--preset", "release", f"-DZARN_SOURCE_COMMIT={self.commit}", "-DZARN_SIGN_PKCS12=",
                 "-DZARN_SIGN_PASSWORD_FILE=", cwd=self.other, env=dated), "configuring unsigned")
        must(run(CMAKE, "--build", "--preset", "release", cwd=self.other, env=dated), "building unsigned")
        self.assertTrue(list(release_folder.glob("*-unsigned.zip")))
        signing = {**dated, "ZARN_SIGN_PKCS12": str(keys / "release.p12"),
                   "ZARN_SIGN_PASSWORD_FILE": str(keys / "password")}
        code, output = run(CMAKE, "--build", "--preset", "release", cwd=self.other, env=signing)
        self.assertNotEqual(code, 0, output)
        self.assertIn(f"ZARN_SIGN_PKCS12 is \"{keys / 'release.p12'}\" in the environment, nothing in the build "
                      "folder", " ".join(output.split()))
        self.assertIn("Configure that folder again, which takes them", " ".join(output.split()))
        self.assertEqual(list(release_folder.glob("*.zip*")), [])
        # Configuring again takes them, and the build says it signs.
        output = must(run(CMAKE, "--preset", "release", cwd=self.other, env=signing), "configuring again")
        self.assertIn(f"ZARN_SIGN_PKCS12 taken from the environment: {keys / 'release.p12'}", output)
        output = must(run(CMAKE, "--build", "--preset", "release", cwd=self.other, env=signing), "the signed build")
        self.assertIn("Starter signing: on, with the certificate in", output)
        self.assertIn("zarn_starter.exe signed (Authenticode, SHA-256)", output)
        signed_name = f"{PACKAGE}-{self.commit[:12]}-signed.zip"
        self.assertEqual(sorted(path.name for path in release_folder.glob("*.zip*")),
                         [signed_name, signed_name + ".sha256"])
        with zipfile.ZipFile(release_folder / signed_name) as archive:
            (keys / "zarn_starter.exe").write_bytes(archive.read(f"{PACKAGE}/zarn_starter.exe"))
            readme = archive.read(f"{PACKAGE}/README.txt").decode().splitlines()
            sums = archive.read(f"{PACKAGE}/SHA256SUMS").decode().splitlines()
        self.assertIn("zarn_starter.exe:  signed (Authenticode, SHA-256)", readme)
        self.assertEqual(sums[0], f"# {PACKAGE}, commit {self.commit}, zarn_starter.exe signed (Authenticode, SHA-256)")
        self.assertIn(f"{sha256((keys / 'zarn_starter.exe').read_bytes())}  zarn_starter.exe", sums)
        code, output = run("osslsigncode", "verify", "-CAfile", keys / "cert.pem", "-in", keys / "zarn_starter.exe",
                           cwd=keys)
        self.assertEqual(code, 0, output)
        self.assertIn("Subject: /CN=Throwaway release signer", output)
        # The environment without them later: the build stops, and the command
        # it gives clears them here and in the nested tree.
        code, output = run(CMAKE, "--build", "--preset", "release", cwd=self.other, env=dated)
        self.assertNotEqual(code, 0, output)
        said = " ".join(output.split())
        self.assertIn(f"ZARN_SIGN_PKCS12=\"{keys / 'release.p12'}\" ZARN_SIGN_PASSWORD_FILE=\"{keys / 'password'}\"",
                      said)
        self.assertEqual(list(release_folder.glob("*.zip*")), [])
        command = f'cmake -U "ZARN_SIGN_*" {release_folder}'
        self.assertIn(command, said)
        must(run("sh", "-c", command.replace("cmake", CMAKE, 1), cwd=self.other, env=dated), "clearing")
        output = must(run(CMAKE, "--build", "--preset", "release", cwd=self.other, env=dated), "the unsigned build")
        self.assertIn("Starter signing: off", output)
        self.assertEqual(sorted(path.name for path in release_folder.glob("*.zip")),
                         [f"{PACKAGE}-{self.commit[:12]}-unsigned.zip"])
        # Both kinds at once are refused when configuring, not in the nested tree.
        code, output = run(CMAKE, "--preset", "release", f"-DZARN_SIGN_CERT={keys / 'cert.pem'}",
                           f"-DZARN_SIGN_KEY={keys / 'key.pem'}", cwd=self.other, env=signing)
        self.assertNotEqual(code, 0, output)
        self.assertIn("would sign with both a PKCS#12 file and a PEM certificate", " ".join(output.split()))

    def test_failed_build_leaves_no_package(self):
        # The second tree, signing with a certificate that is not there.
        tree = self.other / "build" / "release"
        missing = self.scratch / "missing.p12"
        dated = {"SOURCE_DATE_EPOCH": str(COMMIT_TIME)}
        code, output = run(CMAKE, "--preset", "release", f"-DZARN_SIGN_PKCS12={missing}", cwd=self.other, env=dated)
        self.assertEqual(code, 0, output)
        code, output = run(CMAKE, "--build", "--preset", "release", cwd=self.other, env=dated)
        self.assertNotEqual(code, 0, output)
        self.assertIn(f"ZARN_SIGN_PKCS12: no such file: {missing}", " ".join(output.split()))
        self.assertEqual(sorted(path.name for path in tree.glob(f"{PACKAGE}*")), [])
        self.assertFalse((tree / "package").exists())


class VersionScript(unittest.TestCase):
    """cmake/version.cmake as a build runs it, on a git repository in each
    state and on sources without one."""

    def version(self, source, given=""):
        out = Path(tempfile.mkdtemp(prefix="zarn-version-"))
        self.addCleanup(shutil.rmtree, out, True)
        must(run(CMAKE, f"-DSOURCE={source}", "-DVERSION=0.0.0", f"-DGIVEN={given}", f"-DGIT={shutil.which('git')}",
                 f"-DOUTPUT={out}", "-P", SOURCE / "cmake" / "version.cmake", cwd=out, env=GIT_ENV), "version.cmake")
        version, commit = (out / "version.txt").read_text().splitlines()
        self.assertEqual(version, "0.0.0")
        self.assertIn(f'kVersionText[] = "0.0.0, commit {commit}";', (out / "zarn_version.h").read_text())
        return commit

    def test_commit_in_each_state_of_the_sources(self):
        source = Path(tempfile.mkdtemp(prefix="zarn-version-source-"))
        self.addCleanup(shutil.rmtree, source, True)
        self.assertEqual(self.version(source), "unknown")
        self.assertEqual(self.version(source, "v1.2-tarball"), "v1.2-tarball")
        (source / "tracked.txt").write_text("one\n")
        for command in (["init", "-q"], ["add", "-A"], ["commit", "-q", "-m", "one"]):
            must(run("git", *command, cwd=source, env=GIT_ENV), f"git {command[0]}")
        head = must(run("git", "rev-parse", "HEAD", cwd=source, env=GIT_ENV), "git rev-parse").strip()
        self.assertEqual(self.version(source), head)
        (source / "untracked.txt").write_text("new\n")
        self.assertEqual(self.version(source), head)
        (source / "tracked.txt").write_text("two\n")
        self.assertEqual(self.version(source), head + "-modified")
        self.assertEqual(self.version(source, "abc123"), "abc123")


if __name__ == "__main__":
    unittest.main(verbosity=2)
