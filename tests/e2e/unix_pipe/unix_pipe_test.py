#!/usr/bin/env python3
"""The built host started from Linux under Wine, its standard input a Unix pipe: as the
browser test's Chromium and tools/nm-send start it. Under Wine, a Unix pipe whose writer has
gone does not read as broken: every read of it succeeds with nothing in it. So a request
that ends early must still end the host at once, with the invalid-message answer, and a
whole request must get its answer while the pipe stays open, as Chrome keeps it.

usage: unix_pipe_test.py --state DIR --agent EXE --work DIR
  --state  the suite's Wine state folder, with the warm server that wine.start began
  --agent  the built Kelvora-Windows.exe
  --work   a folder of this test's own

A program that Wine starts from Linux takes LOCALAPPDATA from the prefix's own settings,
whatever the Linux environment says, so the configuration goes to the prefix's own agent
folder, which no other test of the suite uses; it is removed again at the end.
"""

import argparse
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import time

# The tests' shared Python; no cache is written into the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from kelvora import Prefix, frame, holds_a_frame, version

EXTENSION = "abcdefghijklmnopabcdefghijklmnop"
ORIGIN = f"chrome-extension://{EXTENSION}/"
# Far above the few tenths of a second a run takes; a host that spins on an ended pipe
# never ends, and is ended here.
BOUND_SECONDS = 15
# One Windows tool run in the prefix, to read where its folders are.
TOOL_SECONDS = 60

REQUEST = frame(b'{"action":"status"}')
STATUS = frame(('{"ok":true,"version":"' + version() + '","enabled":false,'
                '"times":["11:59:59","23:59:59"],"browser":"chrome.exe","profile":"Default"}')
               .encode())
INVALID = frame('{"ok":false,"error":"Thông điệp không hợp lệ.","enabled":false}'.encode())


def start(prefix, agent):
    return subprocess.Popen(prefix.command(agent, ORIGIN, "--parent-window=0"),
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def end(process):
    """Ends the host and anything Wine started for it; gives its exit status."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    return process.wait()


def read_frame(stream, deadline):
    """The first whole frame on the stream, or what came before it ended."""
    got = b""
    os.set_blocking(stream.fileno(), False)
    while time.monotonic() < deadline:
        try:
            chunk = stream.read(4096)
        except BlockingIOError:
            chunk = None
        if chunk == b"":
            break
        if chunk:
            got += chunk
            if holds_a_frame(got):
                break
        else:
            time.sleep(0.01)
    return got


def whole_request(prefix, agent):
    """Chrome's way: the request is written, and the pipe stays open until the answer is in."""
    process = start(prefix, agent)
    began = time.monotonic()
    process.stdin.write(REQUEST)
    process.stdin.flush()
    answer = read_frame(process.stdout, began + BOUND_SECONDS)
    try:
        process.stdin.close()
    except BrokenPipeError:
        pass
    try:
        status = process.wait(timeout=max(0.0, began + BOUND_SECONDS - time.monotonic()))
    except subprocess.TimeoutExpired:
        status = None
        end(process)
    problems = []
    if answer != STATUS:
        problems.append(f"a whole request: answer {answer!r}, expected {STATUS!r}")
    if status != 0:
        problems.append(f"a whole request: exit status {status}")
    return problems


def cut_short(prefix, agent, name, data):
    """The writer sends data and goes; the host must answer and end within the bound."""
    process = start(prefix, agent)
    began = time.monotonic()
    try:
        answer, _ = process.communicate(data, timeout=BOUND_SECONDS)
        status = process.returncode
    except subprocess.TimeoutExpired:
        end(process)
        return [f"{name}: still running after {BOUND_SECONDS} s (ended by the test)"], None
    elapsed = time.monotonic() - began
    problems = []
    if answer != INVALID:
        problems.append(f"{name}: answer {answer!r}, expected {INVALID!r}")
    if status != 0:
        problems.append(f"{name}: exit status {status}")
    return problems, elapsed


def main():
    parser = argparse.ArgumentParser()
    for name in ("state", "agent", "work"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()
    prefix = Prefix(args.state, TOOL_SECONDS)

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    folder = os.path.join(work, "Chương trình (thử) & Co")
    os.makedirs(folder)
    agent = os.path.join(folder, "Kelvora-Windows.exe")
    shutil.copyfile(args.agent, agent)

    _, local_app_data = prefix.folder("LOCALAPPDATA")
    agent_folder = os.path.join(local_app_data, "Kelvora", "Windows")
    os.makedirs(agent_folder, exist_ok=True)
    config = os.path.join(agent_folder, "config.json")
    with open(config, "w", encoding="utf-8") as f:
        json.dump({"Browser": "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
                   "Profile": "Default", "ExtensionID": EXTENSION,
                   "Times": ["11:59:59", "23:59:59"], "Token": "", "Enabled": False}, f)
    try:
        problems = whole_request(prefix, agent)
        cases = [(f"{n} of {len(REQUEST)} bytes", REQUEST[:n]) for n in range(len(REQUEST))]
        cases.append(("a length above the body", struct.pack("<I", 40) + REQUEST[4:]))
        slowest = (0.0, "")
        for name, data in cases:
            found, elapsed = cut_short(prefix, agent, name, data)
            problems += found
            if elapsed is not None and elapsed > slowest[0]:
                slowest = (elapsed, name)
    finally:
        os.remove(config)

    for problem in problems:
        print("FAIL", problem)
    print(f"{len(cases)} requests cut short; slowest answered in {slowest[0]:.2f} s ({slowest[1]})")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
