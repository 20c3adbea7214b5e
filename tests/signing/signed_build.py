"""Throwaway code-signing certificates, and starter builds that sign with them.

Certificates are made with openssl in a scratch directory apart from the build
tree, so that a test can look for their secrets in the tree. Each build is a
temporary tree of this project configured like the one running the tests.
"""

import atexit
import http.server
import os
import shutil
import socket
import subprocess
import tempfile
import threading
from datetime import datetime, timedelta, timezone
from pathlib import Path

SOURCE = Path(os.environ["ZARN_SOURCE_DIR"])
CMAKE = os.environ["ZARN_CMAKE"]
GENERATOR = os.environ["ZARN_GENERATOR"]
BUILD_TYPE = os.environ["ZARN_BUILD_TYPE"]

PASSWORD = "throwaway-9f2c-password"
SETTINGS = ("PKCS12", "CERT", "KEY", "PASSWORD_FILE", "TIMESTAMP_URL")

# `openssl ca` is the one openssl command that takes any start and end date.
CA_CONFIG = """\
[ca]
default_ca = throwaway
[throwaway]
database = index.txt
serial = serial
new_certs_dir = .
default_md = sha256
policy = anything
unique_subject = no
[anything]
commonName = supplied
[codeSigning]
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
[serverAuth]
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
[timeStamping]
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
[certificateAuthority]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
"""

TSA_CONFIG = """\
[tsa]
default_tsa = throwaway
[throwaway]
serial = tsa-serial
signer_cert = {cert}
signer_key = {key}
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256
ess_cert_id_alg = sha256
"""


def scratch(test, prefix):
    """A temporary directory removed after TEST (a TestCase or its class)."""
    path = Path(tempfile.mkdtemp(prefix=prefix))
    cleanup = test.addClassCleanup if isinstance(test, type) else test.addCleanup
    cleanup(shutil.rmtree, path, True)
    return path


def _openssl(folder, *args):
    subprocess.run(["openssl", *args], cwd=folder, check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def _stamp(moment):
    return moment.strftime("%Y%m%d%H%M%SZ")


class Certificates:
    """Self-signed certificates in FOLDER; every key is encrypted with PASSWORD."""

    def __init__(self, folder):
        self.folder = folder
        (folder / "ca.cnf").write_text(CA_CONFIG)
        (folder / "index.txt").write_text("")
        (folder / "serial").write_text("01\n")
        self.password_file = folder / "password.txt"
        self.password_file.write_text(PASSWORD + "\n")

    def make(self, name, usage="codeSigning", valid_days=(-1, 30), issuer=None, legacy=False):
        """Files NAME.cert.pem, NAME.key.pem and NAME.p12, self-signed or by ISSUER
        (a result of make); the PKCS#12 file in the old RC2-40 form if LEGACY.
        Returns their paths by kind."""
        now = datetime.now(timezone.utc)
        paths = {kind: self.folder / f"{name}.{kind}" for kind in ("cert.pem", "key.pem", "p12")}
        _openssl(self.folder, "req", "-new", "-newkey", "rsa:2048", "-subj", f"/CN=Throwaway {name} signer",
                 "-keyout", paths["key.pem"], "-passout", "pass:" + PASSWORD, "-out", f"{name}.csr")
        signer = ["-selfsign", "-keyfile", paths["key.pem"]] if issuer is None else \
            ["-cert", issuer["cert.pem"], "-keyfile", issuer["key.pem"]]
        _openssl(self.folder, "ca", "-batch", "-config", "ca.cnf", "-notext", *signer,
                 "-passin", "pass:" + PASSWORD, "-in", f"{name}.csr",
                 "-startdate", _stamp(now + timedelta(days=valid_days[0])),
                 "-enddate", _stamp(now + timedelta(days=valid_days[1])),
                 "-extensions", usage, "-out", paths["cert.pem"])
        _openssl(self.folder, "pkcs12", "-export", *(["-legacy"] if legacy else []),
                 "-in", paths["cert.pem"], "-inkey", paths["key.pem"],
                 "-passin", "pass:" + PASSWORD, "-passout", "pass:" + PASSWORD, "-out", paths["p12"])
        return paths


def time_stamp_server(test, certificates, tsa):
    """An RFC 3161 time-stamp server on this machine that signs with the TSA
    certificate (see Certificates.make), until TEST ends; returns its URL."""
    folder = certificates.folder
    (folder / "tsa.cnf").write_text(TSA_CONFIG.format(cert=tsa["cert.pem"], key=tsa["key.pem"]))
    (folder / "tsa-serial").write_text("01\n")

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            query = self.rfile.read(int(self.headers["Content-Length"]))
            reply = subprocess.run(["openssl", "ts", "-reply", "-config", "tsa.cnf", "-queryfile", "/dev/stdin",
                                    "-passin", "pass:" + PASSWORD], input=query, cwd=folder,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
            self.send_response(200 if reply else 500)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    test.addCleanup(server.server_close)
    test.addCleanup(server.shutdown)
    return f"http://127.0.0.1:{server.server_port}"


def unreachable_url():
    """The URL of a port on this machine that nothing listens on."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return f"http://127.0.0.1:{probe.getsockname()[1]}"


def fetch_osslsigncode(version):
    """Debian's osslsigncode VERSION, fetched with apt-get download and
    unpacked in a scratch folder, beside the installed one. Returns the
    folder of its program, or raises RuntimeError saying why it cannot."""
    folder = Path(tempfile.mkdtemp(prefix="zarn-osslsigncode-"))
    atexit.register(shutil.rmtree, folder, True)
    steps = (["apt-get", "download", f"osslsigncode={version}"],
             ["sh", "-c", "dpkg-deb -x osslsigncode_*.deb root"],
             ["root/usr/bin/osslsigncode", "--version"])
    for step in steps:
        try:
            done = subprocess.run(step, cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, timeout=120)
        except (OSError, subprocess.TimeoutExpired) as error:
            raise RuntimeError(f"{step[0]}: {error}") from None
        if done.returncode != 0:
            raise RuntimeError(f"{' '.join(step)}: {done.stdout.decode('utf-8', 'replace').strip()}")
    return folder / "root" / "usr" / "bin"


def build_env(extra=None):
    """The environment without the developer's own signing settings, plus EXTRA."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZARN_SIGN_")}
    env.update(extra or {})
    return env


def configure(tree, settings, env=None, extra_args=()):
    """Configures TREE with the signing SETTINGS (missing ones empty, None: leave
    them to the environment); returns (code, output)."""
    args = [CMAKE, "-S", SOURCE, "-B", tree, "-G", GENERATOR, "-DCMAKE_BUILD_TYPE=" + BUILD_TYPE,
            "--toolchain", SOURCE / "cmake" / "mingw-w64.cmake", *extra_args]
    if settings is not None:
        args += [f"-DZARN_SIGN_{name}={settings.get(name, '')}" for name in SETTINGS]
    return _run(args, env)


def build(tree, env=None):
    """Builds the starter in TREE, verbosely; returns (code, output)."""
    return _run([CMAKE, "--build", tree, "--target", "zarn_starter", "--verbose"], env)


def _run(args, env):
    completed = subprocess.run(list(map(str, args)), env=build_env(env), stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
    return completed.returncode, completed.stdout.decode("utf-8", "replace")


def verify(signed, certificate, *extra):
    """osslsigncode verify against CERTIFICATE; returns (code, output)."""
    completed = subprocess.run(["osslsigncode", "verify", "-CAfile", str(certificate), *map(str, extra),
                                "-in", str(signed)], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return completed.returncode, completed.stdout.decode("utf-8", "replace")
