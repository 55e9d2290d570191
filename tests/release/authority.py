"""A certificate authority of the test's own, made and run by openssl: no key is kept in
the repository."""

import datetime
import os
import re
import subprocess

# One openssl run, generous for a loaded machine; not asserted on.
OPENSSL_SECONDS = 120


def openssl(*arguments):
    done = subprocess.run(["openssl", *map(str, arguments)], capture_output=True, text=True,
                          timeout=OPENSSL_SECONDS, check=False)
    if done.returncode != 0:
        raise RuntimeError(f"openssl {' '.join(map(str, arguments))}:\n{done.stderr}")
    return done.stdout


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
