#!/usr/bin/env python3
"""The release: make release (tools/release) signing the built agent and refusing bad
input, and tools/verify-release checking a signed file against the source.

Every certificate is made by openssl, by certificate authorities of the test's own
(authority.py): no key is kept in the repository. Each tools/release run but one is handed the build that
the windows preset made (--exe), so that only the clean-tree case builds from scratch.

usage: release_test.py --source DIR --agent EXE --state DIR [--build DIR] setup
       release_test.py --source DIR --agent EXE --state DIR [--build DIR] CLASS [CLASS...]

`setup` (the ctest fixture) makes the suite's authority and signer in STATE/pki and signs
the agent into STATE/dist, which the other classes and the Wine cases check. OSSLSIGNCODE
names the osslsigncode to use, here and in the tools.
"""

import argparse
import datetime
import hashlib
import json
import os
import re
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

# This folder's helpers and the tests' shared Python; no cache is written into the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from authority import Authority, moment
from pe import checksum_field, checksum_offset, pe_checksum, text_section
from timestamp import Silent, TimestampServer, free_port

NAME = "Kelvora-Windows.exe"
# Bounds on every wait, generous for a loaded machine; none of them is asserted on.
STEP_SECONDS = 120  # one osslsigncode or tools/release run with a given build
BUILD_SECONDS = 1200  # a run that builds the agent in a fresh clone
PASSWORD = "pässwörd with spaces"
SIGN_URL = "https://example.test/kelvora-windows"

OSSLSIGNCODE = os.environ.get("OSSLSIGNCODE", "osslsigncode")
args = None  # the command line's --source, --agent and --state


def run(*command, timeout=STEP_SECONDS, **options):
    return subprocess.run([str(c) for c in command], capture_output=True, text=True,
                          timeout=timeout, **options)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sha256(path):
    return hashlib.sha256(read(path)).hexdigest()


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


def head_commit():
    return run("git", "-C", args.source, "rev-parse", "HEAD").stdout.strip()


def release(env, dist, *options, given=True, tools=None, timeout=STEP_SECONDS):
    """tools/release with the given variables and none of the caller's own; given: handed
    the windows preset's build of the commit checked out, rather than building."""
    command, full = release_command(env, dist, *options, given=given, tools=tools)
    return run(*command, env=full, timeout=timeout)


def release_command(env, dist, *options, given=True, tools=None):
    """release's command line and environment."""
    full = {k: v for k, v in os.environ.items()
            if not k.startswith("KELVORA_") and k != "UNSIGNED"}
    # The company's address, which a signed release names; a case leaves it out with None.
    full["KELVORA_SIGN_URL"] = SIGN_URL
    full.update(env)
    full = {k: v for k, v in full.items() if v is not None}
    if given and "--exe" not in options:
        options += ("--exe", args.agent, "--commit", head_commit())
    script = os.path.join(tools or os.path.join(args.source, "tools"), "release")
    return [script, "--dist", dist, *options], full


def verify_release(*arguments, tools=None, timeout=STEP_SECONDS):
    script = os.path.join(tools or os.path.join(args.source, "tools"), "verify-release")
    return run(script, *arguments, timeout=timeout)


def verify(path, ca, *options):
    return run(OSSLSIGNCODE, "verify", "-CAfile", ca, *options, "-in", path)


def unsigned_copy(signed, folder):
    out = os.path.join(folder, "unsigned.exe")
    done = run(OSSLSIGNCODE, "remove-signature", "-in", signed, "-out", out)
    if done.returncode != 0:
        raise RuntimeError(f"remove-signature {signed}:\n{done.stdout}{done.stderr}")
    return out


# A wrapper of openssl or osslsigncode for watched_release: it writes down its command
# line and each password file that it names, then becomes the real program.
WATCHER = """#!{python}
import json, os, sys
arguments = sys.argv[1:]
files = [a[len("file:"):] for a in arguments if a.startswith("file:")]
files += [after for before, after in zip(arguments, arguments[1:]) if before == "-readpass"]
def facts(path):
    with open(path, "rb") as f:
        holds = f.read().hex()
    return {{"path": path, "mode": os.stat(path).st_mode & 0o777,
             "folder mode": os.stat(os.path.dirname(path)).st_mode & 0o777, "holds": holds}}
with open({log!r}, "a", encoding="utf-8") as log:
    log.write(json.dumps({{"tool": {tool!r}, "arguments": arguments,
                           "password files": [facts(path) for path in files]}}) + "\\n")
os.execv({real!r}, [{real!r}, *arguments])
"""


def snapshot(folder):
    """Everything under a folder: each file's bytes, each folder as None."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for d in dirs:
            found[os.path.relpath(os.path.join(root, d), folder)] = None
        for f in files:
            path = os.path.join(root, f)
            found[os.path.relpath(path, folder)] = read(path)
    return found


class Suite:
    """The fixture's authority, signer and signed release in STATE."""

    def __init__(self, state):
        self.pki = os.path.join(state, "pki")
        self.dist = os.path.join(state, "dist")
        self.ca = os.path.join(self.pki, "authority", "ca.crt")
        self.pfx = os.path.join(self.pki, "signer.p12")
        self.password = os.path.join(self.pki, "password")
        self.log = os.path.join(state, "release.log")
        self.env = {"KELVORA_SIGN_PFX": self.pfx, "KELVORA_SIGN_PASSWORD_FILE": self.password}

    def make(self):
        shutil.rmtree(self.pki, ignore_errors=True)
        os.makedirs(self.pki)
        authority = Authority(os.path.join(self.pki, "authority"), "Kelvora Test CA")
        write(self.password, PASSWORD + "\n")
        key, cert = authority.issue("Kelvora Test Signer")
        authority.pfx(self.pfx, self.password, key, cert)
        done = release(self.env, self.dist)
        write(self.log, done.stderr)
        if done.returncode != 0:
            raise RuntimeError(f"tools/release failed:\n{done.stdout}{done.stderr}")


class Case(unittest.TestCase):
    def setUp(self):
        self.suite = Suite(args.state)
        self.work = tempfile.mkdtemp(prefix="kelvora-release-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)


class Signature(Case):
    """The fixture's release, signed by the suite's signer."""

    def test_it_verifies_against_the_authority_with_sha256_a_name_and_a_url(self):
        done = verify(os.path.join(self.suite.dist, NAME), self.suite.ca)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertRegex(done.stdout, r"Message digest algorithm\s*:\s*SHA256")
        self.assertIn("Text description: Kelvora Windows agent", done.stdout)
        self.assertIn(f"URL description: {SIGN_URL}", done.stdout)
        self.assertIn("Subject: /CN=Kelvora Test Signer", done.stdout)

    def test_without_its_signature_it_is_the_build_byte_for_byte(self):
        signed = os.path.join(self.suite.dist, NAME)
        self.assertNotEqual(read(signed), read(args.agent))
        self.assertEqual(read(unsigned_copy(signed, self.work)), read(args.agent))

    def test_the_sums_and_the_release_notes(self):
        signed = os.path.join(self.suite.dist, NAME)
        self.assertEqual(sorted(os.listdir(self.suite.dist)), ["Kelvora-Windows.exe",
                                                               "RELEASE.txt", "SHA256SUMS"])
        with open(os.path.join(self.suite.dist, "SHA256SUMS")) as f:
            self.assertEqual(f.read(), f"{sha256(signed)}  {NAME}\n"
                                       f"{sha256(args.agent)}  unsigned/{NAME}\n")
        with open(os.path.join(self.suite.dist, "RELEASE.txt"), encoding="utf-8") as f:
            notes = f.read()
        with open(os.path.join(args.source, "CMakeLists.txt")) as f:
            version = re.search(r"^project\(.* VERSION ([0-9.]+)[ )]", f.read(), re.M).group(1)
        self.assertRegex(version, r"^[0-9]+\.[0-9]+\.[0-9]+$")
        self.assertTrue(notes.startswith(f"Kelvora Windows agent (Bộ chạy Windows) {version}\n"))
        self.assertIn(f"\nCommit:    {head_commit()}\n", notes)
        self.assertIn("Signed:    Authenticode, SHA-256, by 'CN = Kelvora Test Signer', "
                      "issued by 'CN = Kelvora Test CA'", notes)
        compiler = run("dpkg-query", "-W", "-f", "${Version}", "g++-mingw-w64-x86-64-posix")
        self.assertIn(f"  g++-mingw-w64-x86-64-posix {compiler.stdout}\n", notes)
        self.assertIn(f"  tools/verify-release {NAME} [--ca CAFILE]\n", notes)

    def test_without_a_timestamp_it_warns_that_the_signature_ends_with_the_certificate(self):
        with open(self.suite.log) as f:
            log = f.read()
        self.assertRegex(log, r"warning: no timestamp \(KELVORA_TIMESTAMP_URL is not set\): "
                              r"the signature stops being valid when the certificate expires "
                              r"\(.+ GMT\)")
        with open(os.path.join(self.suite.dist, "RELEASE.txt"), encoding="utf-8") as f:
            self.assertIn("Timestamp: none: the signature stops being valid when the "
                          "certificate expires (", f.read())

    def watched_release(self, password_file):
        """A signed release, with openssl and osslsigncode, the two programs that open the
        password, through wrappers that write down each start: its command line, and each
        password file it names, with that file's mode, its folder's and what it holds.
        Gives the run, its dist/ and the starts."""
        folder = tempfile.mkdtemp(dir=self.work)
        log = os.path.join(folder, "starts")
        wrappers = os.path.join(folder, "bin")
        dist = os.path.join(folder, "dist")
        os.makedirs(wrappers)
        for tool, real in [("openssl", shutil.which("openssl")),
                           ("osslsigncode", shutil.which(OSSLSIGNCODE))]:
            path = write(os.path.join(wrappers, tool),
                         WATCHER.format(python=sys.executable, log=log, tool=tool, real=real))
            os.chmod(path, 0o755)
        env = dict(self.suite.env, KELVORA_SIGN_PASSWORD_FILE=password_file,
                   PATH=wrappers + os.pathsep + os.environ["PATH"],
                   OSSLSIGNCODE=os.path.join(wrappers, "osslsigncode"))
        done = release(env, dist)
        with open(log, encoding="utf-8") as f:
            return done, dist, [json.loads(line) for line in f]

    def test_the_password_is_on_no_command_line(self):
        done, _, starts = self.watched_release(self.suite.password)
        self.assertEqual(done.returncode, 0, done.stderr)
        firsts = [(start["tool"], start["arguments"][0]) for start in starts]
        self.assertIn(("osslsigncode", "sign"), firsts)
        self.assertIn(("openssl", "pkcs12"), firsts)
        for start in starts:
            for argument in start["arguments"]:
                self.assertNotIn("pässwörd", argument)

    def test_a_password_file_saved_by_notepad_opens_in_both_tools(self):
        # Both tools are given one copy of the first line, without a byte-order mark or a
        # CR, in a file that only this user can read, in a folder that only this user can
        # enter, gone when the run ends.
        bom = "\ufeff"
        cases = [("CRLF", PASSWORD + "\r\n"),
                 ("a byte-order mark", bom + PASSWORD + "\n"),
                 ("a byte-order mark and CRLF", bom + PASSWORD + "\r\n"),
                 ("no line end", PASSWORD),
                 ("a second line", PASSWORD + "\nnot the password\n")]
        for what, text in cases:
            with self.subTest(what):
                given = os.path.join(self.work, "password")
                with open(given, "wb") as f:
                    f.write(text.encode("utf-8"))
                done, dist, starts = self.watched_release(given)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(verify(os.path.join(dist, NAME), self.suite.ca).returncode, 0)
                named = {start["tool"] for start in starts if start["password files"]}
                self.assertEqual(named, {"openssl", "osslsigncode"})
                files = [file for start in starts for file in start["password files"]]
                self.assertEqual(len({file["path"] for file in files}), 1, files)
                for file in files:
                    self.assertNotEqual(file["path"], given)
                    self.assertEqual((file["mode"], file["folder mode"]), (0o600, 0o700))
                    self.assertEqual(bytes.fromhex(file["holds"]), PASSWORD.encode("utf-8"))
                self.assertFalse(os.path.exists(files[0]["path"]))

    def test_a_pkcs12_file_in_the_legacy_format_signs_too(self):
        authority = Authority(os.path.join(self.work, "ca"), "Kelvora Test CA 2")
        password = write(os.path.join(self.work, "password"), PASSWORD)
        key, cert = authority.issue("Kelvora Test Signer")
        pfx = authority.pfx(os.path.join(self.work, "legacy.p12"), password, key, cert,
                            legacy=True)
        dist = os.path.join(self.work, "dist")
        done = release({"KELVORA_SIGN_PFX": pfx, "KELVORA_SIGN_PASSWORD_FILE": password}, dist)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(verify(os.path.join(dist, NAME), authority.cert).returncode, 0)

    def test_verify_release_says_both_held(self):
        done = verify_release(os.path.join(self.suite.dist, NAME), "--ca", self.suite.ca,
                              "--build", args.agent)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(done.stdout,
                         f"{NAME}: signature verified (signer /CN=Kelvora Test Signer, trusted "
                         f"through {self.suite.ca}); without it, byte for byte the build "
                         f"{args.agent}.\n")


class Tampering(Case):
    def test_one_byte_changed_in_the_code_fails(self):
        data = bytearray(read(os.path.join(self.suite.dist, NAME)))
        offset, size = text_section(data)
        data[offset + size // 2] ^= 0x01
        tampered = os.path.join(self.work, NAME)
        with open(tampered, "wb") as f:
            f.write(data)
        done = verify(tampered, self.suite.ca)
        self.assertNotEqual(done.returncode, 0, done.stdout)
        self.assertIn("MISMATCH", done.stdout + done.stderr)
        done = verify_release(tampered, "--ca", self.suite.ca, "--build", args.agent)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertRegex(done.stdout,
                         r"^Kelvora-Windows\.exe: signature FAILED \(the file was changed after "
                         r"it was signed\); without it, NOT the build .+\.\n$")

    def test_a_signer_of_another_authority_fails_against_this_one(self):
        other = Authority(os.path.join(self.work, "other"), "Some Other CA")
        password = write(os.path.join(self.work, "password"), PASSWORD)
        key, cert = other.issue("Kelvora Test Signer")
        pfx = other.pfx(os.path.join(self.work, "other.p12"), password, key, cert)
        dist = os.path.join(self.work, "dist")
        done = release({"KELVORA_SIGN_PFX": pfx, "KELVORA_SIGN_PASSWORD_FILE": password}, dist)
        self.assertEqual(done.returncode, 0, done.stderr)
        signed = os.path.join(dist, NAME)
        self.assertEqual(verify(signed, other.cert).returncode, 0)
        done = verify(signed, self.suite.ca)
        self.assertNotEqual(done.returncode, 0, done.stdout)
        done = verify_release(signed, "--ca", self.suite.ca, "--build", args.agent)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertEqual(done.stdout,
                         f"{NAME}: signature FAILED (its certificate is not trusted through "
                         f"{self.suite.ca}); without it, byte for byte the build {args.agent}.\n")

    def test_an_unsigned_file_is_not_taken_for_a_signed_one(self):
        done = verify_release(args.agent, "--ca", self.suite.ca, "--build", args.agent)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertEqual(done.stdout,
                         f"{NAME}: signature FAILED (the file is not signed); without it, byte "
                         f"for byte the build {args.agent}.\n")


class BadInputs(Case):
    """Each bad input gets an error naming it, a non-zero exit, and dist/ as it was."""

    def test_each_bad_input(self):
        w = self.work
        authority = Authority(os.path.join(w, "ca"), "Kelvora Test CA 2")
        password = write(os.path.join(w, "password"), PASSWORD)
        wrong = write(os.path.join(w, "wrong"), "not the password")

        def pfx(name, **issue):
            key, cert = authority.issue(name, **issue)
            return authority.pfx(os.path.join(w, name + ".p12"), password, key, cert)

        other_key, _ = authority.issue("Unrelated Key")
        _, signer_cert = authority.issue("Signer Without Its Key")
        mismatched = authority.pfx(os.path.join(w, "mismatched.p12"), password, other_key,
                                   signer_cert, key_only=True)
        junk = os.path.join(w, "junk.p12")
        with open(junk, "wb") as f:
            f.write(os.urandom(600))
        day = datetime.timedelta(days=1)

        def signing(pfx_file, password_file=password, **more):
            return {"KELVORA_SIGN_PFX": pfx_file, "KELVORA_SIGN_PASSWORD_FILE": password_file,
                    **more}

        good = pfx("Good Signer")
        cases = [
            ("no certificate", {},
             r"no certificate to sign with\. Set KELVORA_SIGN_PFX .* or run make release "
             r"UNSIGNED=1"),
            ("a missing PKCS#12 file", signing(os.path.join(w, "missing.p12")),
             r"the PKCS#12 file .*missing\.p12 \(KELVORA_SIGN_PFX\) does not exist"),
            ("no password file", {"KELVORA_SIGN_PFX": good},
             r"KELVORA_SIGN_PASSWORD_FILE is not set"),
            ("a missing password file", signing(good, os.path.join(w, "none")),
             r"the password file .*none \(KELVORA_SIGN_PASSWORD_FILE\) does not exist"),
            ("a wrong password", signing(good, wrong), r"wrong password for .*Good Signer\.p12"),
            ("not a PKCS#12 file", signing(junk), r".*junk\.p12 cannot be read as a PKCS#12 file: .*error"),
            ("an expired certificate",
             signing(pfx("Expired", start=moment(-3 * day), end=moment(-day))),
             r"the certificate 'CN = Expired' in .* has expired: it was valid until .* GMT"),
            ("a certificate not valid yet",
             signing(pfx("Not Yet", start=moment(day), end=moment(3 * day))),
             r"the certificate 'CN = Not Yet' in .* is not valid yet"),
            ("a certificate for servers", signing(pfx("For Servers", usage="serverAuth")),
             r"the certificate 'CN = For Servers' in .* is not for code signing: its extended "
             r"key usage lacks Code Signing \(1\.3\.6\.1\.5\.5\.7\.3\.3\); it has TLS Web "
             r"Server Authentication"),
            ("a certificate with no extended key usage", signing(pfx("No Usage", usage=None)),
             r"the certificate 'CN = No Usage' .* is not for code signing: .* it has no "
             r"extended key usage\.$"),
            ("a key that does not match the certificate", signing(mismatched),
             r"the private key in .*mismatched\.p12 does not match its certificate \(the key "
             r"belongs to none of: CN = Signer Without Its Key\)"),
            ("UNSIGNED not 1", signing(good, UNSIGNED="yes"), r"UNSIGNED is 'yes'; set UNSIGNED=1"),
            ("no address for the signature", signing(good, KELVORA_SIGN_URL=None),
             r"KELVORA_SIGN_URL is not set: .*"),
            ("an address that is not a web address", signing(good, KELVORA_SIGN_URL="kelvora"),
             r"KELVORA_SIGN_URL is 'kelvora'; give an https:// or http:// address\."),
            ("a timestamp server that is not there",
             signing(good, KELVORA_TIMESTAMP_URL=f"http://127.0.0.1:{free_port()}/"),
             r".*osslsigncode could not sign the build with a timestamp from "
             r"http://127\.0\.0\.1:\d+/:\n"),
        ]
        for what, env, message in cases:
            with self.subTest(what):
                self.assert_refused(env, message)

    def test_a_timestamp_server_that_never_answers_is_given_up_on(self):
        with Silent() as url:
            self.assert_refused(dict(self.suite.env, KELVORA_TIMESTAMP_URL=url,
                                     KELVORA_SIGN_SECONDS="2"),
                                r"the timestamp server http://127\.0\.0\.1:\d+/ did not answer "
                                r"within 2 s \(KELVORA_SIGN_SECONDS\)")

    def test_a_build_that_signing_would_change_is_not_released(self):
        # Signing rewrites the PE checksum and pads the file to 8 bytes; the build must
        # already be so, or the signature taken off would not give it back.
        data = bytearray(read(args.agent))
        self.assertEqual(pe_checksum(data), checksum_field(data))
        stale = bytearray(data)
        struct.pack_into("<I", stale, checksum_offset(stale), 0)
        unpadded = data + b"\x01\x02"
        struct.pack_into("<I", unpadded, checksum_offset(unpadded), pe_checksum(unpadded))
        for what, content in [("a stale checksum", stale), ("no padding", unpadded)]:
            with self.subTest(what):
                build = os.path.join(self.work, "build.exe")
                with open(build, "wb") as f:
                    f.write(content)
                self.assert_refused(self.suite.env, r"the signed file without its signature is "
                                                    r"not the build byte for byte; not released",
                                    "--exe", build, "--commit", head_commit())

    def assert_refused(self, env, message, *options):
        parent = os.path.join(self.work, "release")
        dist = os.path.join(parent, "dist")
        os.makedirs(dist, exist_ok=True)
        write(os.path.join(dist, "RELEASE.txt"), "the release before\n")
        before = snapshot(parent)
        done = release(env, dist, *options)
        self.assertNotEqual(done.returncode, 0, done.stderr)
        self.assertRegex(done.stderr, "(?m)^release: " + message)
        self.assertEqual(snapshot(parent), before)


class Unsigned(Case):
    def test_unsigned_1_makes_a_release_labelled_unsigned_in_place_of_the_old(self):
        dist = os.path.join(self.work, "dist")
        os.makedirs(dist)
        write(os.path.join(dist, "old-file"), "from the release before")
        done = release({"UNSIGNED": "1"}, dist)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(os.listdir(dist)), [NAME, "RELEASE.txt", "SHA256SUMS"])
        self.assertEqual(read(os.path.join(dist, NAME)), read(args.agent))
        with open(os.path.join(dist, "SHA256SUMS")) as f:
            self.assertEqual(f.read(), f"{sha256(args.agent)}  {NAME}\n")
        with open(os.path.join(dist, "RELEASE.txt"), encoding="utf-8") as f:
            self.assertIn("\nSigned:    no. This is an unsigned release (UNSIGNED=1)", f.read())
        self.assertEqual(os.listdir(self.work), ["dist"])


class IntoPlace(Case):
    """dist/ between the two renames: the old one moved aside, the new one not yet in."""

    def paused_release(self):
        """An unsigned release over an old dist/, stopped between the two renames: it says
        it is there through one FIFO and goes on once a line comes through the other.
        Gives the running release, the end of that FIFO to write the line to, and dist/."""
        folder = tempfile.mkdtemp(dir=self.work)
        dist = os.path.join(folder, "release", "dist")
        os.makedirs(dist)
        write(os.path.join(dist, "RELEASE.txt"), "the release before\n")
        pause = os.path.join(folder, "pause")
        os.mkdir(pause)
        os.mkfifo(os.path.join(pause, "arrived"))
        os.mkfifo(os.path.join(pause, "go"))
        # Opened here first, so that neither side's open waits for the other: the release
        # writes into a FIFO that has a reader, and the line waits in "go" for its reader.
        arrived = os.open(os.path.join(pause, "arrived"), os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, arrived)
        go = os.open(os.path.join(pause, "go"), os.O_RDWR)
        self.addCleanup(os.close, go)
        command, env = release_command({"UNSIGNED": "1", "KELVORA_RELEASE_PAUSE": pause}, dist)
        # Its standard output stays empty: it turns readable only when the release ends.
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(process.communicate)
        self.addCleanup(process.kill)
        readable, _, _ = select.select([arrived, process.stdout], [], [], STEP_SECONDS)
        self.assertEqual(readable, [arrived],
                         f"the release did not stop at the pause within {STEP_SECONDS} s")
        self.assertFalse(os.path.exists(dist), "dist/ was not moved aside at the pause")
        return process, go, dist

    def test_a_signal_between_the_renames_puts_the_old_release_back(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig.name):
                process, go, dist = self.paused_release()
                process.send_signal(sig)
                os.write(go, b"go\n")
                _, stderr = process.communicate(timeout=STEP_SECONDS)
                self.assertEqual(process.returncode, 130, stderr)
                self.assertEqual(snapshot(os.path.dirname(dist)),
                                 {"dist": None, "dist/RELEASE.txt": b"the release before\n"})

    def test_a_dist_made_meanwhile_does_not_receive_the_new_release(self):
        process, go, dist = self.paused_release()
        os.makedirs(dist)
        write(os.path.join(dist, "made meanwhile"), "someone else's\n")
        os.write(go, b"go\n")
        _, stderr = process.communicate(timeout=STEP_SECONDS)
        self.assertEqual(process.returncode, 1, stderr)
        found = re.search(r"(?m)^release: could not rename the new release into (.+), nor the "
                          r"old one back: the old one is in (.+)\.$", stderr)
        self.assertIsNotNone(found, stderr)
        self.assertEqual(found.group(1), dist)
        self.assertEqual(snapshot(dist), {"made meanwhile": b"someone else's\n"})
        # The old release is whole where the message says, and nothing else is left over.
        old = found.group(2)
        self.assertEqual(snapshot(old), {"RELEASE.txt": b"the release before\n"})
        self.assertEqual(sorted(os.listdir(os.path.dirname(dist))),
                         sorted(["dist", os.path.basename(old)]))


class Timestamp(Case):
    def test_a_timestamp_server_stamps_the_signature(self):
        authority = Authority(os.path.join(self.work, "ca"), "Kelvora Test CA 2")
        with TimestampServer(authority, self.work) as server:
            dist = os.path.join(self.work, "dist")
            done = release(dict(self.suite.env, KELVORA_TIMESTAMP_URL=server.url), dist)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(server.requests, 1)
        self.assertNotIn("warning", done.stderr)
        signed = os.path.join(dist, NAME)
        done = verify(signed, self.suite.ca, "-TSA-CAfile", authority.cert)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("Timestamp Server Signature verification: ok", done.stdout)
        with open(os.path.join(dist, "RELEASE.txt"), encoding="utf-8") as f:
            self.assertIn(f"\nTimestamp: RFC 3161, from {server.url}\n", f.read())
        self.assertEqual(read(unsigned_copy(signed, self.work)), read(args.agent))


class Kit(Case):
    """make windows-kit given the release's signing inputs, and without them."""

    def pack(self, env):
        """tools/windows-kit over the build as it is, with these variables and none of the
        caller's own; gives the run and the zip's path."""
        out = os.path.join(self.work, "kit")
        full = {k: v for k, v in os.environ.items() if not k.startswith("KELVORA_")}
        full["KELVORA_SIGN_URL"] = SIGN_URL
        full.update(env)
        done = run(sys.executable, os.path.join(args.source, "tools", "windows-kit"),
                   "--working-tree", "--no-build", "--build", args.build, "--out", out, env=full)
        return done, os.path.join(out, "kelvora-windows-tests.zip")

    def built(self):
        """The build's programs and libraries by their path in the kit."""
        found = {}
        with open(os.path.join(args.build, "kit-files.txt"), encoding="utf-8") as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if fields[1].lower().endswith((".exe", ".dll")):
                    found[fields[1]] = fields[2]
        return found

    def unpacked(self, z, inside):
        path = os.path.join(self.work, "unpacked", inside.replace("/", "_"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(z.read(inside))
        return path

    @staticmethod
    def padded(data):
        """A build as osslsigncode gives it back without its signature: zeros to a whole
        number of 8 bytes, and the PE checksum of that."""
        data = bytearray(data) + b"\0" * (-len(data) % 8)
        struct.pack_into("<I", data, checksum_offset(data), pe_checksum(data))
        return bytes(data)

    def test_every_program_and_library_is_signed_and_kit_txt_names_the_certificate(self):
        done, archive = self.pack(self.suite.env)
        self.assertEqual(done.returncode, 0, done.stderr)
        built = self.built()
        self.assertIn("Kelvora-Windows.exe", built)
        self.assertIn("doubles/planted.dll", built)
        with zipfile.ZipFile(archive) as z:
            programs = {n for n in z.namelist() if n.lower().endswith((".exe", ".dll"))}
            self.assertEqual(programs, set(built))
            for inside, source in built.items():
                with self.subTest(inside):
                    path = self.unpacked(z, inside)
                    checked = verify(path, self.suite.ca)
                    self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                    self.assertIn("Subject: /CN=Kelvora Test Signer", checked.stdout)
                    self.assertIn(f"URL description: {SIGN_URL}", checked.stdout)
                    bare = read(unsigned_copy(path, tempfile.mkdtemp(dir=self.work)))
                    # The agent is the build itself, as make release signs it; the others
                    # only as signing pads them.
                    wanted = read(source) if inside == "Kelvora-Windows.exe" else \
                        self.padded(read(source))
                    self.assertEqual(bare, wanted)
            agent = z.read("Kelvora-Windows.exe")
            kit = z.read("KIT.txt").decode()
        signer = os.path.join(self.suite.pki, "authority", "Kelvora-Test-Signer.crt")
        fingerprint = run("openssl", "x509", "-in", signer, "-noout", "-fingerprint",
                          "-sha256").stdout.strip().split("=", 1)[1]
        self.assertRegex(fingerprint, r"^([0-9A-F]{2}:){31}[0-9A-F]{2}$")
        self.assertIn(f"; signed; SHA-256 {hashlib.sha256(agent).hexdigest()}, before signing "
                      f"{sha256(args.agent)}\r\n", kit)
        self.assertIn("\r\nSigned: Authenticode, SHA-256, every program and library, by "
                      "'CN = Kelvora Test Signer', issued by 'CN = Kelvora Test CA'\r\n"
                      f"Certificate SHA-256 fingerprint: {fingerprint}, valid until ", kit)
        self.assertIn("\r\nTimestamp: none: the signature stops being valid when the "
                      "certificate expires (", kit)

    def test_without_a_certificate_the_kit_is_unsigned_and_says_so(self):
        done, archive = self.pack({})
        self.assertEqual(done.returncode, 0, done.stderr)
        with zipfile.ZipFile(archive) as z:
            for inside, source in self.built().items():
                self.assertEqual(z.read(inside), read(source), inside)
            checked = verify(self.unpacked(z, "Kelvora-Windows.exe"), self.suite.ca)
            kit = z.read("KIT.txt").decode()
        self.assertNotEqual(checked.returncode, 0, checked.stdout)
        self.assertIn(f"; unsigned; SHA-256 {sha256(args.agent)}\r\n", kit)
        self.assertIn("\r\nSigned: no. Without a signature, Smart App Control blocks the kit's "
                      "programs and SmartScreen warns", kit)

    def test_bad_signing_inputs_are_refused_and_no_kit_is_written(self):
        wrong = write(os.path.join(self.work, "wrong"), "not the password")
        cases = [("a wrong password", dict(self.suite.env, KELVORA_SIGN_PASSWORD_FILE=wrong),
                  r"wrong password for .*signer\.p12"),
                 ("no password file", {"KELVORA_SIGN_PFX": self.suite.pfx},
                  r"KELVORA_SIGN_PASSWORD_FILE is not set"),
                 ("no address for the signature", dict(self.suite.env, KELVORA_SIGN_URL=""),
                  r"KELVORA_SIGN_URL is not set")]
        for what, env, message in cases:
            with self.subTest(what):
                done, archive = self.pack(env)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertRegex(done.stderr, "(?m)^windows-kit: " + message)
                self.assertFalse(os.path.exists(os.path.dirname(archive)))


class FromCleanTree(Case):
    """make release as a release manager runs it: in a clone whose last commit holds this
    working tree, so that what is tested is the tree as it is now."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="kelvora-release-clone-")
        cls.clone = os.path.join(cls.folder, "source")
        git = ["git", "-C", cls.clone, "-c", "user.name=Release test",
               "-c", "user.email=release-test@invalid"]
        subprocess.run(["git", "clone", "-q", args.source, cls.clone], check=True,
                       timeout=STEP_SECONDS)
        listed = run("git", "-C", args.source, "ls-files", "-z", "--cached", "--others",
                     "--exclude-standard").stdout
        for path in filter(None, listed.split("\0")):
            source, target = os.path.join(args.source, path), os.path.join(cls.clone, path)
            if os.path.lexists(source):
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy2(source, target, follow_symlinks=False)
            elif os.path.lexists(target):
                os.remove(target)
        subprocess.run(git + ["add", "-A"], check=True, timeout=STEP_SECONDS)
        subprocess.run(git + ["commit", "-q", "--allow-empty", "-m", "The tree under test"],
                       check=True, timeout=STEP_SECONDS)
        cls.tools = os.path.join(cls.clone, "tools")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_uncommitted_changes_are_refused(self):
        dist = os.path.join(self.work, "dist")
        readme = os.path.join(self.clone, "README.md")
        stray = os.path.join(self.clone, "windows-agent", "core", "stray.cpp")
        original = read(readme)
        try:
            for what, change, shown in [
                    ("a changed file", lambda: write(readme, "changed\n"), " M README.md"),
                    ("a new file", lambda: write(stray, "int stray;\n"),
                     "?? windows-agent/core/stray.cpp")]:
                with self.subTest(what):
                    change()
                    done = release({"UNSIGNED": "1"}, dist, given=False, tools=self.tools)
                    self.assertEqual(done.returncode, 1, done.stderr)
                    self.assertIn("release: the working tree has uncommitted changes; a release "
                                  "is built from a commit, so commit or stash them first:\n",
                                  done.stderr)
                    self.assertIn(shown, done.stderr)
                    self.assertFalse(os.path.exists(dist))
                    with open(readme, "wb") as f:
                        f.write(original)
                    if os.path.exists(stray):
                        os.remove(stray)
        finally:
            with open(readme, "wb") as f:
                f.write(original)

    def test_it_builds_the_commit_and_verify_release_rebuilds_it(self):
        commit = run("git", "-C", self.clone, "rev-parse", "HEAD").stdout.strip()
        dist = os.path.join(self.clone, "dist")
        done = release(self.suite.env, dist, given=False, tools=self.tools,
                       timeout=BUILD_SECONDS)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(f"release: building {commit} in a fresh clone", done.stderr)
        # The release leaves the tree clean, so that the next one is not refused.
        self.assertEqual(run("git", "-C", self.clone, "status", "--porcelain").stdout, "")
        signed = os.path.join(dist, NAME)
        # Reproducible: the release's build is the windows preset's, byte for byte.
        self.assertEqual(read(unsigned_copy(signed, self.work)), read(args.agent))
        with open(os.path.join(dist, "RELEASE.txt"), encoding="utf-8") as f:
            self.assertIn(f"\nCommit:    {commit}\n", f.read())
        done = verify_release(signed, "--ca", self.suite.ca, tools=self.tools,
                              timeout=BUILD_SECONDS)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(done.stdout,
                         f"{NAME}: signature verified (signer /CN=Kelvora Test Signer, trusted "
                         f"through {self.suite.ca}); without it, byte for byte the build of "
                         f"commit {commit}.\n")


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--agent", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("--build")
    parser.add_argument("what", nargs="+")
    args = parser.parse_args()
    args.source, args.agent = os.path.abspath(args.source), os.path.abspath(args.agent)
    args.build = os.path.abspath(args.build or os.path.dirname(args.agent))
    args.state = os.path.abspath(args.state)
    if args.what == ["setup"]:
        Suite(args.state).make()
        print(f"signed {args.agent} into {Suite(args.state).dist}")
        return 0
    result = unittest.main(argv=[sys.argv[0], "-v", *args.what], exit=False).result
    return 0 if result.wasSuccessful() and result.testsRun > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
