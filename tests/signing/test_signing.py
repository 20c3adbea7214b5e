"""Signing the starter in the build: the signature, what it changes in the
image, where the secrets go, and how bad settings stop the build.

With ZARN_TEST_OSSLSIGNCODE=VERSION, the builds use Debian's osslsigncode of
that version, fetched for the run, instead of the installed one.
"""

import os
import stat
import subprocess
import sys
import unittest
from pathlib import Path

import pefile

import signed_build
from signed_build import (PASSWORD, Certificates, build, configure, scratch, time_stamp_server, unreachable_url,
                          verify)

# The starter of the build running these tests, normally made without signing.
DEFAULT_STARTER = Path(os.environ["ZARN_STARTER"])
IMAGE_TEST = signed_build.SOURCE / "tests" / "image" / "test_image.py"
SECURITY = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]
CHECKSUM_OFFSET = 64  # in the optional header, for PE32 and PE32+ alike


def setUpModule():
    version = os.environ.get("ZARN_TEST_OSSLSIGNCODE")
    if version:
        try:
            folder = signed_build.fetch_osslsigncode(version)
        except RuntimeError as error:
            raise unittest.SkipTest(f"osslsigncode {version} is not at hand ({error})") from None
        # The builds find it first on PATH, and so does verify().
        os.environ["PATH"] = f"{folder}{os.pathsep}{os.environ['PATH']}"
    used = subprocess.run(["osslsigncode", "--version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    print("Signing with", used.stdout.decode().splitlines()[0], file=sys.stderr)


def security_directory(pe):
    return pe.OPTIONAL_HEADER.DATA_DIRECTORY[SECURITY]


class SignedWithPkcs12(unittest.TestCase):
    """One build signing with a PKCS#12 file, everything from the environment."""

    @classmethod
    def setUpClass(cls):
        cls.certificates = Certificates(scratch(cls, "zarn-signing-keys-"))
        cls.good = cls.certificates.make("good")
        cls.tree = scratch(cls, "zarn-signing-build-")
        env = {"ZARN_SIGN_PKCS12": str(cls.good["p12"]), "ZARN_SIGN_PASSWORD": PASSWORD}
        code, cls.configure_log = configure(cls.tree, None, env)
        assert code == 0, cls.configure_log
        code, cls.build_log = build(cls.tree, env)
        assert code == 0, cls.build_log
        cls.signed = cls.tree / "zarn_starter.exe"
        cls.unsigned = cls.tree / "zarn_starter.unsigned.exe"

    def test_signature_verifies_against_the_certificate(self):
        code, output = verify(self.signed, self.good["cert.pem"])
        self.assertEqual(code, 0, output)
        self.assertIn("Signature verification: ok", output)
        self.assertRegex(output, r"Message digest algorithm\s*: SHA256")
        self.assertIn("Text description: Varnok Zarn PC port", output)
        self.assertIn("Subject: /CN=Throwaway good signer", output)

    def test_another_certificate_does_not_verify_it(self):
        code, output = verify(self.signed, self.certificates.make("stranger")["cert.pem"])
        self.assertNotEqual(code, 0, output)

    def test_only_the_certificate_table_and_the_checksum_differ(self):
        unsigned, signed = self.unsigned.read_bytes(), self.signed.read_bytes()
        pe = pefile.PE(data=signed, fast_load=True)
        table = security_directory(pe)
        checksum = pe.OPTIONAL_HEADER.get_file_offset() + CHECKSUM_OFFSET
        allowed = set(range(checksum, checksum + 4)) | set(range(table.get_file_offset(), table.get_file_offset() + 8))
        changed = {offset for offset, (a, b) in enumerate(zip(unsigned, signed)) if a != b}
        self.assertLessEqual(changed, allowed)
        self.assertTrue(pe.verify_checksum())
        # The table is appended at the next 8-byte boundary and ends the file.
        self.assertEqual(table.VirtualAddress, (len(unsigned) + 7) // 8 * 8)
        self.assertEqual(table.VirtualAddress + table.Size, len(signed))
        self.assertEqual(signed[len(unsigned):table.VirtualAddress], bytes(table.VirtualAddress - len(unsigned)))
        unsigned_table = security_directory(pefile.PE(data=unsigned, fast_load=True))
        self.assertEqual((unsigned_table.VirtualAddress, unsigned_table.Size), (0, 0))

    def test_signed_file_keeps_the_unsigned_files_mode(self):
        mode = stat.S_IMODE(self.unsigned.stat().st_mode)
        self.assertEqual(stat.S_IMODE(self.signed.stat().st_mode), mode)
        self.assertEqual(mode & 0o111, 0o111)

    def test_configure_warns_that_no_time_stamp_server_is_set(self):
        self.assertIn("no time-stamp server in ZARN_SIGN_TIMESTAMP_URL", " ".join(self.configure_log.split()))

    def test_unsigned_image_is_the_one_a_build_without_signing_makes(self):
        default = DEFAULT_STARTER.read_bytes()
        if security_directory(pefile.PE(data=default, fast_load=True)).Size:
            self.skipTest("the build running these tests signs its starter too")
        self.assertTrue(self.unsigned.read_bytes() == default, f"{self.unsigned} differs from {DEFAULT_STARTER}")

    def test_signed_image_passes_the_image_tests(self):
        env = dict(os.environ, ZARN_STARTER=str(self.signed))
        completed = subprocess.run([sys.executable, str(IMAGE_TEST)], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(completed.returncode, 0, completed.stdout)

    def test_no_secret_in_the_build_tree_or_the_build_log(self):
        # The key in the clear, as openssl would write it, in pieces of one line.
        clear_key = subprocess.run(["openssl", "pkey", "-in", str(self.good["key.pem"]), "-passin", "pass:" + PASSWORD],
                                   check=True, stdout=subprocess.PIPE).stdout.decode().splitlines()[1:-1]
        secrets = [PASSWORD.encode(), b"PRIVATE KEY", *(line.encode() for line in clear_key)]
        for path in (path for path in self.tree.rglob("*") if path.is_file()):
            content = path.read_bytes()
            for secret in secrets:
                with self.subTest(file=str(path.relative_to(self.tree)), secret=secret[:12]):
                    self.assertNotIn(secret, content)
        for log in (self.configure_log, self.build_log):
            self.assertNotIn(PASSWORD, log)
        # The signing step did run in that log.
        self.assertIn("signing.cmake", self.build_log)


class TimeStamped(unittest.TestCase):
    def test_signature_carries_the_time_stamp_of_the_first_server_that_answers(self):
        certificates = Certificates(scratch(self, "zarn-signing-keys-"))
        good, tsa = certificates.make("good"), certificates.make("tsa", usage="timeStamping")
        url = time_stamp_server(self, certificates, tsa)
        tree = scratch(self, "zarn-signing-build-")
        code, output = configure(tree, {"PKCS12": good["p12"], "TIMESTAMP_URL": f"{unreachable_url()} {url}"})
        self.assertEqual(code, 0, output)
        self.assertNotIn("no time-stamp server", output)
        # A proxy set for the machine must not take the request to this one.
        code, output = build(tree, {"ZARN_SIGN_PASSWORD": PASSWORD, "no_proxy": "127.0.0.1", "NO_PROXY": "127.0.0.1"})
        self.assertEqual(code, 0, output)
        code, output = verify(tree / "zarn_starter.exe", good["cert.pem"], "-TSA-CAfile", tsa["cert.pem"])
        self.assertEqual(code, 0, output)
        self.assertIn("Timestamp Server Signature verification: ok", output)


class GoodSettings(unittest.TestCase):
    """Forms of signing material a distributor may have, and changes to it."""

    @classmethod
    def setUpClass(cls):
        cls.certificates = Certificates(scratch(cls, "zarn-signing-keys-"))
        make = cls.certificates.make
        cls.good, cls.other = make("good"), make("other")
        cls.legacy = make("legacy", legacy=True)
        cls.authority = make("authority", usage="certificateAuthority")
        cls.issued = make("issued", issuer=cls.authority)
        cls.issued_chain = cls.certificates.folder / "issued-chain.pem"
        cls.issued_chain.write_text(cls.issued["cert.pem"].read_text() + cls.authority["cert.pem"].read_text())

    def test_each_form_signs(self):
        # (case, settings, the certificate the signature verifies against)
        cases = [
            ("PKCS#12 file in the old RC2-40 form", {"PKCS12": self.legacy["p12"]}, self.legacy),
            ("certificate issued by an authority, with the authority's", {
                "CERT": self.issued_chain, "KEY": self.issued["key.pem"]}, self.authority),
        ]
        tree = scratch(self, "zarn-signing-build-")
        for case, settings, root in cases:
            with self.subTest(case):
                code, output = configure(tree, settings)
                self.assertEqual(code, 0, output)
                code, output = build(tree, {"ZARN_SIGN_PASSWORD": PASSWORD})
                self.assertEqual(code, 0, output)
                code, output = verify(tree / "zarn_starter.exe", root["cert.pem"])
                self.assertEqual(code, 0, output)

    def test_changed_material_signs_again(self):
        folder = scratch(self, "zarn-signing-material-")
        material, password_file = folder / "release.p12", folder / "release.password"
        material.write_bytes(self.good["p12"].read_bytes())
        password_file.write_text(PASSWORD + "\n")
        tree = scratch(self, "zarn-signing-build-")
        self.assertEqual(configure(tree, {"PKCS12": material, "PASSWORD_FILE": password_file})[0], 0)
        self.assertEqual(build(tree)[0], 0)
        self.assertEqual(verify(tree / "zarn_starter.exe", self.good["cert.pem"])[0], 0)
        # Another certificate in the same file, with no reconfigure.
        material.write_bytes(self.other["p12"].read_bytes())
        code, output = build(tree)
        self.assertEqual(code, 0, output)
        code, output = verify(tree / "zarn_starter.exe", self.other["cert.pem"])
        self.assertEqual(code, 0, output)
        # A changed password file is read again too.
        password_file.write_text("not the password\n")
        code, output = build(tree)
        self.assertNotEqual(code, 0, output)
        self.assertIn(f"cannot open {material}: wrong password", " ".join(output.split()))
        self.assertFalse((tree / "zarn_starter.exe").exists())


class LateSettings(unittest.TestCase):
    """Settings that reach a build its tree was not configured with: the
    manual's order in docs/building.md (configure, then set the variables,
    then build) must not give an unsigned starter in silence."""

    @classmethod
    def setUpClass(cls):
        cls.certificates = Certificates(scratch(cls, "zarn-signing-keys-"))
        cls.good, cls.other = cls.certificates.make("good"), cls.certificates.make("other")

    def assert_no_starter(self, tree):
        self.assertEqual(sorted(path.name for path in tree.glob("zarn_starter.*")), [])

    def test_configure_then_set_the_variables_then_build(self):
        tree = scratch(self, "zarn-signing-build-")
        code, output = configure(tree, None)
        self.assertEqual(code, 0, output)
        code, output = build(tree)
        self.assertEqual(code, 0, output)
        self.assertIn("Starter signing: off (no ZARN_SIGN_PKCS12 or ZARN_SIGN_CERT): zarn_starter.exe is not signed",
                      output)
        env = {"ZARN_SIGN_PKCS12": str(self.good["p12"]), "ZARN_SIGN_PASSWORD": PASSWORD}
        code, output = build(tree, env)
        self.assertNotEqual(code, 0, output)
        said = " ".join(output.split())
        self.assertIn(f"ZARN_SIGN_PKCS12 is \"{self.good['p12']}\" in the environment, nothing in the build folder",
                      said)
        self.assertIn(f"Configure that folder again, which takes them from the environment (cmake {tree}", said)
        self.assert_no_starter(tree)
        # Configuring again takes them; the build then signs and says so.
        code, output = configure(tree, None, env)
        self.assertEqual(code, 0, output)
        self.assertIn(f"ZARN_SIGN_PKCS12 taken from the environment: {self.good['p12']}", output)
        code, output = build(tree, env)
        self.assertEqual(code, 0, output)
        self.assertIn(f"Starter signing: on, with the certificate in {self.good['p12']}", output)
        self.assertIn(f"Signed {tree / 'zarn_starter.exe'} with the certificate in {self.good['p12']}", output)
        self.assertEqual(verify(tree / "zarn_starter.exe", self.good["cert.pem"])[0], 0)
        # Another certificate in the environment later: the same again.
        later = {**env, "ZARN_SIGN_PKCS12": str(self.other["p12"])}
        code, output = build(tree, later)
        self.assertNotEqual(code, 0, output)
        self.assertIn(f"ZARN_SIGN_PKCS12 is \"{self.other['p12']}\" in the environment, \"{self.good['p12']}\" in "
                      "the build folder", " ".join(output.split()))
        self.assert_no_starter(tree)
        self.assertEqual(configure(tree, None, later)[0], 0)
        code, output = build(tree, later)
        self.assertEqual(code, 0, output)
        self.assertEqual(verify(tree / "zarn_starter.exe", self.other["cert.pem"])[0], 0)

    def test_a_password_for_a_tree_that_does_not_sign_stops_the_build(self):
        tree = scratch(self, "zarn-signing-build-")
        self.assertEqual(configure(tree, {})[0], 0)
        code, output = build(tree, {"ZARN_SIGN_PASSWORD": PASSWORD})
        self.assertNotEqual(code, 0, output)
        self.assertIn("ZARN_SIGN_PASSWORD is set in the environment, but the build folder names no certificate",
                      " ".join(output.split()))
        self.assertNotIn(PASSWORD, output)
        self.assert_no_starter(tree)

    def test_a_value_given_and_another_in_the_environment_are_refused(self):
        tree = scratch(self, "zarn-signing-build-")
        code, output = configure(tree, {"PKCS12": self.good["p12"]}, {"ZARN_SIGN_PKCS12": str(self.other["p12"])})
        self.assertNotEqual(code, 0, output)
        self.assertIn(f"ZARN_SIGN_PKCS12 is \"{self.good['p12']}\" in {tree} and \"{self.other['p12']}\" in the "
                      "environment. Keep one", " ".join(output.split()))


class SettingsThatFollowThePerson(unittest.TestCase):
    """Settings a tree took from the environment, when the environment
    changes: dropped ones stop the build until cleared, and one kind of
    material in place of the other is taken or refused at configure."""

    @classmethod
    def setUpClass(cls):
        cls.certificates = Certificates(scratch(cls, "zarn-signing-keys-"))
        cls.good = cls.certificates.make("good")
        cls.pem = {"ZARN_SIGN_CERT": str(cls.good["cert.pem"]), "ZARN_SIGN_KEY": str(cls.good["key.pem"]),
                   "ZARN_SIGN_PASSWORD": PASSWORD}
        cls.pkcs12 = {"ZARN_SIGN_PKCS12": str(cls.good["p12"]), "ZARN_SIGN_PASSWORD": PASSWORD}

    def assert_on_line(self, output, certificate):
        lines = [line for line in output.splitlines() if "Starter signing: on" in line]
        self.assertTrue(lines, output)
        for line in lines:
            self.assertTrue(line.endswith(f"Starter signing: on, with the certificate in {certificate}"), line)

    def test_dropped_settings_stop_the_build_and_the_command_given_clears_them(self):
        tree = scratch(self, "zarn-signing-build-")
        env = {**self.pem, "ZARN_SIGN_TIMESTAMP_URL": unreachable_url()}
        self.assertEqual(configure(tree, None, env)[0], 0)
        # A password file given with -D is the tree's own, not the environment's.
        password_file = self.certificates.password_file
        code, output = configure(tree, None, env, [f"-DZARN_SIGN_PASSWORD_FILE={password_file}"])
        self.assertEqual(code, 0, output)
        code, output = build(tree, {"ZARN_SIGN_CERT": env["ZARN_SIGN_CERT"]})
        self.assertNotEqual(code, 0, output)
        said = " ".join(output.split())
        self.assertIn(f"{tree} was configured with signing settings from the environment that the environment "
                      f"no longer holds: ZARN_SIGN_KEY=\"{self.good['key.pem']}\" "
                      f"ZARN_SIGN_TIMESTAMP_URL=\"{env['ZARN_SIGN_TIMESTAMP_URL']}\" To build", said)
        message = said.split("no longer holds:", 1)[1].split("To sign with them", 1)[0]
        self.assertNotIn("ZARN_SIGN_CERT=", message)
        self.assertNotIn("ZARN_SIGN_PASSWORD_FILE=", message)
        self.assertEqual(sorted(path.name for path in tree.glob("zarn_starter.*")), [])
        # Configuring again keeps them, and says the build will stop.
        code, output = configure(tree, None, {})
        self.assertEqual(code, 0, output)
        self.assertIn("which no longer holds them", " ".join(output.split()))
        # The command the build's message gives, as given, in a shell.
        code, output = build(tree)
        self.assertNotEqual(code, 0, output)
        command = next(line.strip() for line in output.splitlines() if line.strip().startswith("cmake -U"))
        self.assertEqual(command, f'cmake -U "ZARN_SIGN_*" {tree}')
        completed = subprocess.run(["sh", "-c", command.replace("cmake", signed_build.CMAKE, 1)],
                                   env=signed_build.build_env(), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(completed.returncode, 0, completed.stdout)
        off = "Starter signing: off (no ZARN_SIGN_PKCS12 or ZARN_SIGN_CERT): zarn_starter.exe is not signed"
        self.assertIn(off, completed.stdout)
        code, output = build(tree)
        self.assertEqual(code, 0, output)
        self.assertIn(off, output)
        self.assertNotIn("signing.cmake", output)
        starter = pefile.PE(str(tree / "zarn_starter.exe"), fast_load=True)
        self.assertEqual(security_directory(starter).Size, 0)

    def test_one_kind_in_place_of_the_other_is_taken_at_configure(self):
        tree = scratch(self, "zarn-signing-build-")
        # (environment, the certificate the "on" line names, the kind it replaces)
        steps = [(self.pem, self.good["cert.pem"], None),
                 (self.pkcs12, self.good["p12"], "ZARN_SIGN_PKCS12 in place of ZARN_SIGN_CERT and ZARN_SIGN_KEY"),
                 (self.pem, self.good["cert.pem"], "ZARN_SIGN_CERT and ZARN_SIGN_KEY in place of ZARN_SIGN_PKCS12")]
        for env, certificate, replaced in steps:
            with self.subTest(certificate.name):
                code, output = configure(tree, None, env)
                self.assertEqual(code, 0, output)
                self.assert_on_line(output, certificate)
                if replaced:
                    self.assertIn(replaced, output)
                code, output = build(tree, env)
                self.assertEqual(code, 0, output)
                self.assert_on_line(output, certificate)
                self.assertIn(f"with the certificate in {certificate}", output.split("Signed ", 1)[1])
                self.assertEqual(verify(tree / "zarn_starter.exe", self.good["cert.pem"])[0], 0)

    def test_both_kinds_at_once_are_refused_at_configure(self):
        p12, cert, key = self.good["p12"], self.good["cert.pem"], self.good["key.pem"]
        # (case, settings given with -D, environment, what the message says of each)
        cases = [
            ("both in the environment", None, {**self.pem, **self.pkcs12},
             [f'ZARN_SIGN_PKCS12 is "{p12}" (from the environment)', f'ZARN_SIGN_CERT is "{cert}" (from the environment)',
              f'ZARN_SIGN_KEY is "{key}" (from the environment)']),
            ("a PEM pair given, PKCS#12 in the environment", {"CERT": cert, "KEY": key}, self.pkcs12,
             [f'ZARN_SIGN_PKCS12 is "{p12}" (from the environment)', f'ZARN_SIGN_CERT is "{cert}" (from the build folder)']),
            ("a certificate without its key", {"CERT": cert}, {}, ["ZARN_SIGN_CERT and ZARN_SIGN_KEY go together"]),
        ]
        for case, settings, env, parts in cases:
            with self.subTest(case):
                tree = scratch(self, "zarn-signing-build-")
                code, output = configure(tree, settings, env)
                self.assertNotEqual(code, 0, output)
                said = " ".join(output.split())
                for part in parts:
                    self.assertIn(part, said)
                self.assertNotIn("Starter signing: on", output)


class Recipe(unittest.TestCase):
    """docs/building.md's throwaway certificate, made with its commands as
    written, signs with either kind it makes."""

    def blocks(self):
        text = (signed_build.SOURCE / "docs" / "building.md").read_text()
        section = text.split("### A certificate to test with", 1)[1].split("\n#", 1)[0]
        blocks, block = [], []
        for line in section.splitlines() + [""]:
            if line.startswith("    "):
                block.append(line[4:])
            elif block:
                blocks.append("\n".join(block) + "\n")
                block = []
        return blocks

    def test_the_recipe_makes_a_certificate_the_build_signs_with(self):
        make, *uses = self.blocks()
        self.assertEqual(len(uses), 2, uses)
        folder = scratch(self, "zarn-signing-recipe-")
        completed = subprocess.run(["sh", "-ec", make], cwd=folder, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(completed.returncode, 0, completed.stdout)
        tree = scratch(self, "zarn-signing-build-")
        for use in uses:
            with self.subTest(use.split("=", 1)[0]):
                exported = subprocess.run(["sh", "-ec", use + "env -0"], cwd=folder, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.PIPE, check=True).stdout.decode()
                env = {name: value for name, _, value in (entry.partition("=") for entry in exported.split("\0"))
                       if name.startswith("ZARN_SIGN_")}
                self.assertTrue(env, use)
                code, output = configure(tree, None, env)
                self.assertEqual(code, 0, output)
                code, output = build(tree, env)
                self.assertEqual(code, 0, output)
                code, output = verify(tree / "zarn_starter.exe", folder / "test-ca.pem")
                self.assertEqual(code, 0, output)
                self.assertIn("Subject: /CN=Throwaway code signer", output)


class BadSettings(unittest.TestCase):
    """One build tree reconfigured case by case, as a distributor would fix things."""

    @classmethod
    def setUpClass(cls):
        cls.certificates = Certificates(scratch(cls, "zarn-signing-keys-"))
        make = cls.certificates.make
        cls.good, cls.expired = make("good"), make("expired", valid_days=(-60, -30))
        cls.server, cls.other = make("server", usage="serverAuth"), make("other")
        cls.future = make("future", valid_days=(10, 40))
        cls.legacy = make("legacy", legacy=True)
        cls.authority = make("authority", usage="certificateAuthority")
        cls.issued = make("issued", issuer=cls.authority)
        cls.no_modules = cls.certificates.folder / "no-openssl-modules"
        cls.no_modules.mkdir()
        cls.wrong_password_file = cls.certificates.folder / "wrong-password.txt"
        cls.wrong_password_file.write_text("not the password\n")

    def pem_pair(self, certificate=None, key=None, **more):
        return {"CERT": (certificate or self.good)["cert.pem"], "KEY": (key or self.good)["key.pem"], **more}

    def assert_signed(self, tree, certificate):
        code, output = verify(tree / "zarn_starter.exe", certificate["cert.pem"])
        self.assertEqual(code, 0, output)

    def test_bad_input_stops_the_build_and_leaves_no_signed_file(self):
        missing = self.certificates.folder / "missing.p12"
        dead, dead_too = unreachable_url(), unreachable_url()
        password = {"ZARN_SIGN_PASSWORD": PASSWORD}
        # (case, settings, build environment, what the message must say)
        cases = [
            ("wrong password", {"PKCS12": self.good["p12"]}, {"ZARN_SIGN_PASSWORD": "not it"},
             f"cannot open {self.good['p12']}: wrong password"),
            ("wrong password file", self.pem_pair(PASSWORD_FILE=self.wrong_password_file), {},
             f"cannot read the private key in {self.good['key.pem']}: wrong or missing password"),
            ("no password for an encrypted key", self.pem_pair(), {},
             f"cannot read the private key in {self.good['key.pem']}: wrong or missing password"),
            ("missing certificate file", {"PKCS12": missing}, password,
             f"ZARN_SIGN_PKCS12: no such file: {missing}"),
            ("missing password file", self.pem_pair(PASSWORD_FILE=missing), password,
             f"ZARN_SIGN_PASSWORD_FILE: no such file: {missing}"),
            ("expired", {"PKCS12": self.expired["p12"]}, password,
             f"the certificate in {self.expired['p12']} has expired (notAfter="),
            ("not for code signing", {"PKCS12": self.server["p12"]}, password,
             f"the certificate in {self.server['p12']} is not for code signing"),
            ("key does not match", self.pem_pair(key=self.other), password,
             f"the private key in {self.other['key.pem']} does not match the certificate in {self.good['cert.pem']}"),
            ("not valid yet", {"PKCS12": self.future["p12"]}, password,
             f"the certificate in {self.future['p12']} is not valid yet (notBefore="),
            # Without openssl's legacy provider neither tool reads RC2-40.
            ("legacy PKCS#12 file and no legacy provider", {"PKCS12": self.legacy["p12"]},
             {**password, "OPENSSL_MODULES": str(self.no_modules)},
             (f"cannot open {self.legacy['p12']}: openssl cannot read this legacy PKCS#12 file", "RC2-40-CBC")),
            ("every time-stamp server out of reach", {"PKCS12": self.good["p12"], "TIMESTAMP_URL": f"{dead} {dead_too}"},
             password, (f"no time-stamp server answered (ZARN_SIGN_TIMESTAMP_URL): {dead}: ", f" {dead_too}: ")),
            ("certificate without the authority that issued it", self.pem_pair(self.issued, self.issued), password,
             f"the signed file does not verify against the certificates in {self.issued['cert.pem']}"),
        ]
        tree = scratch(self, "zarn-signing-build-")
        # First a good signed starter, from a PEM pair and a password file: a
        # failed signing must not leave it in place.
        self.assertEqual(configure(tree, self.pem_pair(PASSWORD_FILE=self.certificates.password_file))[0], 0)
        code, output = build(tree)
        self.assertEqual(code, 0, output)
        self.assert_signed(tree, self.good)
        for case, settings, env, message in cases:
            with self.subTest(case):
                code, output = configure(tree, settings)
                self.assertEqual(code, 0, output)
                code, output = build(tree, env)
                self.assertNotEqual(code, 0, output)
                for part in (message,) if isinstance(message, str) else message:
                    self.assertIn(part, " ".join(output.split()))
                self.assertEqual(sorted(path.name for path in tree.glob("zarn_starter.*")),
                                 ["zarn_starter.unsigned.exe"])
                unsigned = pefile.PE(str(tree / "zarn_starter.unsigned.exe"), fast_load=True)
                self.assertEqual(security_directory(unsigned).Size, 0)
                self.assertTrue(unsigned.verify_checksum())

    def test_password_as_a_cache_variable_is_refused_and_not_kept(self):
        tree = scratch(self, "zarn-signing-build-")
        code, output = configure(tree, {"PKCS12": self.good["p12"]}, extra_args=["-DZARN_SIGN_PASSWORD=" + PASSWORD])
        self.assertNotEqual(code, 0, output)
        self.assertIn("ZARN_SIGN_PASSWORD is not a cache variable", output)
        self.assertNotIn(PASSWORD, (tree / "CMakeCache.txt").read_text())


if __name__ == "__main__":
    unittest.main(verbosity=2)
