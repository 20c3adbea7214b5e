"""The signed starter still starts its launcher under Wine."""

import shutil
import unittest

from signed_build import PASSWORD, Certificates, build, configure, scratch, verify
from starter import Distribution, main


class SignedStarter(unittest.TestCase):
    def test_starts_the_launcher_and_hands_back_its_exit_code(self):
        certificates = Certificates(scratch(self, "zarn-signing-keys-"))
        good = certificates.make("good")
        tree = scratch(self, "zarn-signing-build-")
        self.assertEqual(configure(tree, {"PKCS12": good["p12"]})[0], 0)
        code, output = build(tree, {"ZARN_SIGN_PASSWORD": PASSWORD})
        self.assertEqual(code, 0, output)
        signed = tree / "zarn_starter.exe"
        self.assertEqual(verify(signed, good["cert.pem"])[0], 0)

        dist = Distribution(self)
        shutil.copyfile(signed, dist.starter)
        dist.launcher("game")
        result = dist.run_raw(dist.quoted_starter() + " -windowed",
                              env={"ZARN_STARTER_WAIT": "1", "ZARN_TEST_EXIT_CODE": "42"})
        self.assertEqual(result.exit_code, 42)
        [report] = result.reports
        self.assertEqual(report["launcher"], dist.launcher_path("game"))
        self.assertEqual(report["command_line"], '"' + dist.launcher_path("game") + '" -windowed')


if __name__ == "__main__":
    main()
