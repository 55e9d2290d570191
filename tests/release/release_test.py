#!/usr/bin/env python3
"""The release: make release (tools/release) signing the built agent and refusing bad
input, and tools/verify-release checking a signed file against the source.

Every certificate is made here by openssl, by certificate authorities of the test's own:
no key is kept in the repository. Each tools/release run but one is handed the build that
the windows preset made (--exe), so that only the clean-tree case builds from scratch.

usage: release_test.py --source DIR --agent EXE --state DIR setup
       release_test.py --source DIR --agent EXE --state DIR CLASS [CLASS...]

`setup` (the ctest fixture) makes the suite's authority and signer in STATE/pki and signs
the agent into STATE/dist, which the other classes and the Wine cases check. OSSLSIGNCODE
names the osslsigncode to use, here and in the tools.
"""

import argparse
import datetime
import hashlib
import http.server
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

NAME = "Kelvora-Windows.exe"
# Bounds on every wait, generous for a loaded machine; none of them is asserted on.
STEP_SECONDS = 120  # one openssl, osslsigncode or tools/release run with a given build
BUILD_SECONDS = 1200  # a run that builds the agent in a fresh clone
PASSWORD = "pässwörd with spaces"
SIGN_URL = "https://example.test/kelvora-windows"

OSSLSIGNCODE = os.environ.get("OSSLSIGNCODE", "osslsigncode")
args = None  # the command line's --source, --agent and --state


def run(*command, timeout=STEP_SECONDS, **options):
    return subprocess.run([str(c) for c in command], capture_output=True, text=True,
                          timeout=timeout, **options)


def openssl(*arguments):
    done = run("openssl", *arguments)
    if done.returncode != 0:
        raise RuntimeError(f"openssl {' '.join(map(str, arguments))}:\n{done.stderr}")
    return done.stdout


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sha256(path):
    return hashlib.sha256(read(path)).hexdigest()


def moment(delta):
    """A time for openssl ca, this far from now."""
    when = datetime.datetime.now(datetime.timezone.utc) + delta
    return when.strftime("%Y%m%d%H%M%SZ")


class Authority:
    """A certificate authority of the test's own, in a folder, issuing with openssl ca."""

    def __init__(self, folder, name):
        self.folder = folder
        os.makedirs(os.path.join(folder, "issued"))
        self.key = os.path.join(folder, "ca.key")
        self.cert = os.path.join(folder, "ca.crt")
        self.config = os.path.join(folder, "ca.cnf")
        with open(self.config, "w") as f:
            f.write(f"""[ca]
default_ca = this
[this]
database = {folder}/index.txt
new_certs_dir = {folder}/issued
serial = {folder}/serial
certificate = {self.cert}
private_key = {self.key}
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
[req]
distinguished_name = dn
prompt = no
x509_extensions = authority
[dn]
CN = {name}
[authority]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
""")
        open(os.path.join(folder, "index.txt"), "w").close()
        with open(os.path.join(folder, "serial"), "w") as f:
            f.write("1000\n")
        openssl("req", "-x509", "-config", self.config, "-newkey", "rsa:2048", "-nodes",
                "-keyout", self.key, "-out", self.cert, "-days", "30")

    def issue(self, name, usage="codeSigning", start=None, end=None):
        """A key and a certificate for it; usage None leaves the extended key usage out."""
        base = os.path.join(self.folder, re.sub(r"\W+", "-", name))
        key, csr, cert, ext = base + ".key", base + ".csr", base + ".crt", base + ".ext"
        openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                "-subj", f"/CN={name}")
        with open(ext, "w") as f:
            f.write("basicConstraints = critical,CA:FALSE\n"
                    "keyUsage = critical,digitalSignature\n"
                    "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n")
            if usage:
                critical = "critical," if usage == "timeStamping" else ""
                f.write(f"extendedKeyUsage = {critical}{usage}\n")
        openssl("ca", "-batch", "-notext", "-config", self.config, "-in", csr, "-out", cert,
                "-extfile", ext,
                "-startdate", start or moment(datetime.timedelta(hours=-1)),
                "-enddate", end or moment(datetime.timedelta(days=30)))
        return key, cert

    def pfx(self, path, password_file, key, cert, key_only=False, legacy=False):
        """A PKCS#12 file: the key, its certificate and this authority's. key_only puts the
        certificate in as an extra one, not as the key's, so that any key can go with it;
        legacy uses the algorithms of files that older Windows exports (RC2, 3DES)."""
        if key_only:
            arguments = ["-inkey", key, "-nocerts", "-certfile", cert]
        else:
            arguments = ["-inkey", key, "-in", cert, "-certfile", self.cert]
        if legacy:
            arguments.append("-legacy")
        openssl("pkcs12", "-export", *arguments, "-out", path, "-passout",
                f"file:{password_file}")
        return path


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


def head_commit():
    return run("git", "-C", args.source, "rev-parse", "HEAD").stdout.strip()


def release(env, dist, *options, given=True, tools=None, timeout=STEP_SECONDS):
    """tools/release with the given variables and none of the caller's own; given: handed
    the windows preset's build of the commit checked out, rather than building."""
    full = {k: v for k, v in os.environ.items()
            if not k.startswith("KELVORA_") and k != "UNSIGNED"}
    # The company's address, which a signed release names; a case leaves it out with None.
    full["KELVORA_SIGN_URL"] = SIGN_URL
    full.update(env)
    full = {k: v for k, v in full.items() if v is not None}
    if given and "--exe" not in options:
        options += ("--exe", args.agent, "--commit", head_commit())
    script = os.path.join(tools or os.path.join(args.source, "tools"), "release")
    return run(script, "--dist", dist, *options, env=full, timeout=timeout)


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


def text_section(data):
    """Where the .text section's bytes lie in a PE file: (offset, size)."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional
    for i in range(sections):
        entry = table + 40 * i
        if data[entry:entry + 8].rstrip(b"\0") == b".text":
            size, offset = struct.unpack_from("<II", data, entry + 16)
            return offset, size
    raise RuntimeError("no .text section")


def checksum_offset(data):
    return struct.unpack_from("<I", data, 0x3C)[0] + 24 + 64


def checksum_field(data):
    return struct.unpack_from("<I", data, checksum_offset(data))[0]


def pe_checksum(data):
    """The PE checksum as Windows computes it: 16-bit words summed with carries folded,
    the checksum field counted as zero, plus the file's length."""
    length = len(data)
    data = bytearray(data)
    struct.pack_into("<I", data, checksum_offset(data), 0)
    if length % 2:
        data += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return ((total & 0xFFFF) + (total >> 16)) + length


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

    def test_the_password_is_on_no_command_line(self):
        # openssl and osslsigncode, the two programs that open the file, through wrappers
        # that write down every command line they are started with.
        log = os.path.join(self.work, "command-lines")
        wrappers = os.path.join(self.work, "bin")
        os.makedirs(wrappers)
        for name, real in [("openssl", shutil.which("openssl")),
                           ("osslsigncode", shutil.which(OSSLSIGNCODE))]:
            path = write(os.path.join(wrappers, name),
                         f'#!/bin/sh\nprintf "%s " "$@" >>"{log}"\necho >>"{log}"\n'
                         f'exec "{real}" "$@"\n')
            os.chmod(path, 0o755)
        env = dict(self.suite.env, PATH=wrappers + os.pathsep + os.environ["PATH"],
                   OSSLSIGNCODE=os.path.join(wrappers, "osslsigncode"))
        done = release(env, os.path.join(self.work, "dist"))
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(log, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertTrue(any(line.startswith("sign ") for line in lines), lines)
        self.assertTrue(any(line.startswith("pkcs12 ") for line in lines), lines)
        for line in lines:
            self.assertNotIn("pässwörd", line)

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


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Silent:
    """A server on 127.0.0.1 that takes connections and never answers; gives its URL."""

    def __enter__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(8)
        return f"http://127.0.0.1:{self.socket.getsockname()[1]}/"

    def __exit__(self, *exc):
        self.socket.close()


class TimestampServer:
    """An RFC 3161 timestamp server on 127.0.0.1, answering through openssl ts -reply with
    a timestamping certificate of the authority given."""

    def __init__(self, authority, folder):
        key, cert = authority.issue("Kelvora Test TSA", usage="timeStamping")
        self.config = write(os.path.join(folder, "tsa.cnf"), f"""[tsa]
default_tsa = this
[this]
serial = {folder}/tsa-serial
signer_cert = {cert}
signer_key = {key}
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha256
ess_cert_id_alg = sha256
""")
        write(os.path.join(folder, "tsa-serial"), "01\n")
        self.folder = folder
        self.requests = 0

    def __enter__(self):
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers["Content-Length"]))
                server.requests += 1
                with tempfile.TemporaryDirectory(dir=server.folder) as d:
                    with open(os.path.join(d, "query"), "wb") as f:
                        f.write(query)
                    openssl("ts", "-reply", "-config", server.config, "-queryfile",
                            os.path.join(d, "query"), "-out", os.path.join(d, "reply"))
                    reply = read(os.path.join(d, "reply"))
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *_):
                pass

        self.http = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.http.timeout = STEP_SECONDS
        self.url = f"http://127.0.0.1:{self.http.server_address[1]}/"
        self.thread = threading.Thread(target=self.http.serve_forever, daemon=True)
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.http.shutdown()
        self.http.server_close()
        self.thread.join(timeout=STEP_SECONDS)


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--agent", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("what", nargs="+")
    args = parser.parse_args()
    args.source, args.agent = os.path.abspath(args.source), os.path.abspath(args.agent)
    args.state = os.path.abspath(args.state)
    if args.what == ["setup"]:
        Suite(args.state).make()
        print(f"signed {args.agent} into {Suite(args.state).dist}")
        return 0
    result = unittest.main(argv=[sys.argv[0], "-v", *args.what], exit=False).result
    return 0 if result.wasSuccessful() and result.testsRun > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
