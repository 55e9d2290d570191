"""Timestamp servers on 127.0.0.1 for the signing cases: one that stamps, one that takes
the request and never answers, and a port where none listens."""

import http.server
import os
import socket
import tempfile

from authority import OPENSSL_SECONDS, openssl
# tests/support, which release_test.py puts on the path.
from kelvora import LoopbackServer, reply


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
        self.config = os.path.join(folder, "tsa.cnf")
        with open(self.config, "w") as f:
            f.write(f"""[tsa]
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
        with open(os.path.join(folder, "tsa-serial"), "w") as f:
            f.write("01\n")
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
                    with open(os.path.join(d, "reply"), "rb") as f:
                        answer = f.read()
                reply(self, answer, "application/timestamp-reply")

            def log_message(self, *_):
                pass

        self.server = LoopbackServer(Handler)
        self.url = self.server.address + "/"
        return self

    def __exit__(self, *exc):
        self.server.close(timeout=OPENSSL_SECONDS)
