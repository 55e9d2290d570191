"""What the tests' Python and tools/nm-send share: the native-messaging frame, a program
run with a bound, the default value of a registry key as reg.exe prints it, Windows
programs started under Wine, and a listener on the loopback address.

Standard library only: tools/nm-send imports this from a clone that has nothing but
Python 3.
"""

import http.server
import os
import re
import struct
import subprocess
import threading

# The suite's Wine scripts, tests/wine beside this folder.
WINE_SCRIPTS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "wine")


class Failure(Exception):
    """A step that did not go as it must; the text says which and how."""


def version(source=os.path.dirname(os.path.dirname(WINE_SCRIPTS))):
    """The agent's version, as the project() line of the top CMakeLists.txt sets it."""
    with open(os.path.join(source, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"^project\(.* VERSION ([0-9.]+)[ )]", f.read(), re.M)
    if not found:
        raise Failure("CMakeLists.txt sets no project(VERSION)")
    return found.group(1)


def run(command, what, *, env=None, timeout):
    """A program's standard output, once it has ended with status 0 within the bound. It
    leads a session of its own, so that nothing it starts holds the caller's terminal."""
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                              timeout=timeout, check=False, start_new_session=True)
    except subprocess.TimeoutExpired as timeout_error:
        raise Failure(f"{what}: no end within {timeout} s") from timeout_error
    if done.returncode != 0:
        raise Failure(f"{what}: exit code {done.returncode}\n{done.stdout.decode(errors='replace')}"
                      f"{done.stderr.decode(errors='replace')}")
    return done.stdout.decode("utf-8", errors="replace")


# --- the native-messaging frame: a 4-byte little-endian length, then the body ----------

def frame(body: bytes) -> bytes:
    return struct.pack("<I", len(body)) + body


def holds_a_frame(data: bytes) -> bool:
    """Whether the bytes so far hold a whole frame, its length and all its body."""
    return len(data) >= 4 and len(data) - 4 >= struct.unpack("<I", data[:4])[0]


def unframe(data: bytes, limit: int) -> bytes:
    """The body of the one frame that data must be, no longer than limit."""
    if len(data) < 4:
        raise Failure(f"the agent wrote {len(data)} bytes, not a frame")
    (length,) = struct.unpack("<I", data[:4])
    if length > limit:
        raise Failure(f"the answer declares {length} bytes; Chrome refuses more than {limit}")
    body = data[4:4 + length]
    if len(body) < length:
        raise Failure(f"the answer declares {length} bytes but only {len(body)} came")
    if len(data) > 4 + length:
        raise Failure(f"{len(data) - 4 - length} bytes follow the answer's frame")
    return body


# --- the registry ----------------------------------------------------------------------

def default_value(reg_output, key):
    """The default value of key, from what `reg query KEY /ve` printed."""
    values = [line.split("REG_SZ", 1)[1].strip() for line in reg_output.splitlines()
              if "REG_SZ" in line]
    if len(values) != 1:
        raise Failure(f"{key} has no default value of type REG_SZ:\n{reg_output}")
    return values[0]


# --- Wine ------------------------------------------------------------------------------

def wine_command(*program):
    """A Windows program started under Wine in the prefix that WINEPREFIX names: through
    the program that WINE names, where it is set, or else as the suite starts Wine."""
    return [os.environ.get("WINE") or os.path.join(WINE_SCRIPTS, "wine"), *program]


class Prefix:
    """A Wine prefix that the suite's start script prepared in a state folder; its
    programs start through the suite's run script, with the suite's settings."""

    def __init__(self, state, timeout):
        self.state = os.path.abspath(state)
        self.prefix = os.path.join(self.state, "prefix")  # WINEPREFIX, as env lays it out
        self.timeout = timeout

    def command(self, *program):
        return [os.path.join(WINE_SCRIPTS, "run"), self.state, *program]

    def run(self, what, *program, env=None):
        return run(self.command(*program), what, env=env, timeout=self.timeout)

    def unix_path(self, path):
        return self.run("winepath", "winepath", "-u", path).strip()

    def folder(self, variable):
        """A folder as Windows programs in this prefix see it, and where it is on Linux."""
        windows = self.run(f"reading {variable}", "cmd", "/c", f"echo %{variable}%").strip()
        return windows, self.unix_path(windows)


# --- a listener on 127.0.0.1 ------------------------------------------------------------

class LoopbackServer:
    """An HTTP server on 127.0.0.1, on a port that the system picks, serving each request
    in a thread of its own until it is closed."""

    def __init__(self, handler):
        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.http.daemon_threads = True
        self.address = f"http://127.0.0.1:{self.http.server_address[1]}"
        self.thread = threading.Thread(target=self.http.serve_forever, daemon=True)
        self.thread.start()

    def close(self, timeout):
        self.http.shutdown()
        self.http.server_close()
        self.thread.join(timeout=timeout)


def reply(handler, data, kind):
    """A whole answer with status 200, from a request handler of a LoopbackServer."""
    handler.send_response(200)
    handler.send_header("Content-Type", kind)
    handler.send_header("Content-Length", str(len(data)))
    handler.end_headers()
    handler.wfile.write(data)
