#!/usr/bin/env python3
"""The agent against a real browser: Debian's Chromium talks to the Windows agent, run
under Wine, through Chromium's own native-messaging code, and the agent's wake run
opens Chromium on the extension's wake page.

The flow: install the agent through its own installer window, over a Chrome profile that
holds the test extension, as a person would; register it for Chromium on Linux
with the agent's own manifest (its path swapped for a wrapper that runs the installed
agent under Wine); then, from a test extension: status, schedule on; the wake run as
Task Scheduler starts it, whose wake page must see the token that turning the schedule
on gave; schedule off; and a second extension, whose origin only Chromium's copy of the
manifest allows, must be turned away by the agent itself.

Everything talks over loopback, every wait is bounded, and everything the test starts
is ended by its process id, also when the test fails.

usage: browser_test.py --source DIR --doubles DIR --agent EXE --nm-send PATH --state DIR
"""

import argparse
import base64
import hashlib
import http.server
import json
import os
import queue
import re
import shlex
import shutil
import signal
import subprocess
import sys
import threading
import time

# The tests' shared Python; no cache is written into the tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from kelvora import (WINE_SCRIPTS, Failure, version, LoopbackServer, Prefix, default_value, reply,
                     run)

HOST = "vn.kelvora.windows"
NOT_INSTALLED = "Bộ chạy Windows chưa được cài cho ID tiện ích này."
INSTALLED = ("Đã cài kết nối Windows. Mở tiện ích → Tự động quét nền, chọn “Chạy cả khi đã "
             "đóng trình duyệt” rồi bấm Lưu lịch.")
# The installer window's controls, as its driver names them.
INSTALL_BUTTON, STATUS_LINE = "102", "104"
TOKEN = re.compile(r"[A-Za-z0-9_-]{43}")
# The installer's own two times, and the two the extension asks for.
INSTALLED_TIMES = ["11:59:59", "23:59:59"]
TIMES = ["06:30:00", "18:30:00"]
PROFILE = "Default"

# Bounds on every wait, generous for a loaded machine; none of them is asserted on.
STEP_SECONDS = 60  # one native message, or one start of a helper program
WAKE_SECONDS = 90  # from the wake run's start to the wake page's report
WINE_SECONDS = 180  # booting a new prefix
# The whole test, kept below ctest's own timeout so that the test still ends what it
# started when something hangs.
TOTAL_SECONDS = 480


def check(condition, what):
    if not condition:
        raise Failure(what)


def expect_equal(actual, expected, what):
    check(actual == expected, f"{what}:\n  expected {expected!r}\n  got      {actual!r}")


def windows_path(path):
    # Wine's Z: drive is the Unix root.
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def chromium_binary():
    # The browser itself, not Debian's launcher script: the launcher adds flags of its
    # own from /etc/chromium.d, among them a --load-extension that would replace ours.
    for candidate in ("/usr/lib/chromium/chromium", shutil.which("chromium")):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    raise Failure("Chromium is not installed (Debian package chromium; `make deps` installs it)")


def chromium_flags(profile_dir, extensions):
    flags = [
        "--headless=new",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-gpu",
        "--user-data-dir=" + profile_dir,
        "--load-extension=" + ",".join(extensions),
    ]
    # Chromium refuses to run as root with its sandbox.
    if os.geteuid() == 0:
        flags.append("--no-sandbox")
    return flags


# --- processes ------------------------------------------------------------------------


class Processes:
    """What the test started, ended by process id (the whole process group, where the
    process leads one) when the test is over, however it ended."""

    def __init__(self):
        self.children = []  # started here: waited for, so that none is left a zombie
        self.groups = []  # process group ids
        self.cleanups = []  # commands run at the end, newest first

    def start_group(self, command, log, **options):
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log,
                                   stderr=subprocess.STDOUT, start_new_session=True, **options)
        self.children.append(process)
        self.groups.append(process.pid)
        return process

    def adopt_group(self, pid):
        self.groups.append(pid)

    def end(self):
        for pgid in reversed(self.groups):
            self.end_group(pgid)
        for command in reversed(self.cleanups):
            try:
                subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=STEP_SECONDS, check=False)
            except subprocess.TimeoutExpired:
                print(f"cleanup {command} did not end within {STEP_SECONDS} s", file=sys.stderr)

    def end_group(self, pgid, grace=5.0):
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(pgid, sig)
            except (ProcessLookupError, PermissionError):
                return
            until = time.monotonic() + grace
            while time.monotonic() < until and self.group_alive(pgid):
                time.sleep(0.1)
            if not self.group_alive(pgid):
                return

    def group_alive(self, pgid):
        for child in self.children:
            child.poll()
        return any(pgid == group and state != "Z" for state, group in process_table())


def process_table():
    """(state, process group) of every process; a zombie counts as ended."""
    table = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="ascii", errors="replace") as f:
                # The command name is in parentheses and may hold spaces.
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        table.append((fields[0], int(fields[2])))
    return table


# --- Wine -------------------------------------------------------------------------------


def start_wine(state, doubles, processes):
    """A private prefix with its own warm wineserver, prepared by the suite's own start
    and stop scripts, so that the shared prefix of the other tests is never touched: the
    prefix, its settings and the stand-in schtasks.exe come from the same place as for
    every other Windows test."""
    processes.cleanups.append([os.path.join(WINE_SCRIPTS, "stop"), state])
    run([os.path.join(WINE_SCRIPTS, "start"), state, doubles], "starting Wine",
        timeout=WINE_SECONDS)
    return Prefix(state, STEP_SECONDS)


# --- the test extensions ------------------------------------------------------------------


class Extension:
    def __init__(self, name, source, folder, address, state):
        self.folder = folder
        shutil.copytree(source, folder)
        private = os.path.join(state, name + ".pem")
        public = os.path.join(state, name + ".der")
        run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
             "-out", private], "generating a key", timeout=STEP_SECONDS)
        run(["openssl", "pkey", "-in", private, "-pubout", "-outform", "DER", "-out", public],
            "exporting the public key", timeout=STEP_SECONDS)
        with open(public, "rb") as f:
            der = f.read()
        # Chromium's id of an extension: the first 128 bits of the SHA-256 of its public
        # key, each hexadecimal digit 0-f written as a letter a-p.
        digest = hashlib.sha256(der).hexdigest()[:32]
        self.id = "".join(chr(ord("a") + int(digit, 16)) for digit in digest)
        self.origin = "chrome-extension://" + self.id + "/"
        manifest_path = os.path.join(folder, "manifest.json")
        with open(manifest_path, encoding="utf-8") as f:
            manifest = json.load(f)
        manifest["key"] = base64.b64encode(der).decode("ascii")
        with open(manifest_path, "w", encoding="utf-8") as f:
            json.dump(manifest, f, indent=2)
        self.address = address
        self.write_listener(folder, serve=True)

    def copy(self, folder):
        """The same extension (same key, so same id) for another browser, whose service
        worker leaves the test's questions to the first one's."""
        shutil.copytree(self.folder, folder)
        self.write_listener(folder, serve=False)
        return folder

    def write_listener(self, folder, serve):
        with open(os.path.join(folder, "listener.json"), "w", encoding="utf-8") as f:
            json.dump({"address": self.address, "serve": serve}, f)


# --- the loopback listener ----------------------------------------------------------------


class Channel:
    """The test's line to one extension's service worker in the test's own browser."""

    def __init__(self, extension):
        self.extension = extension
        self.ready = threading.Event()
        self.commands = queue.Queue()
        self.results = queue.Queue()
        self.steps = 0

    def send(self, message, what):
        self.steps += 1
        self.commands.put({"step": self.steps, "message": message})
        try:
            result = self.results.get(timeout=STEP_SECONDS)
        except queue.Empty as empty:
            raise Failure(f"{what}: no answer within {STEP_SECONDS} s") from empty
        expect_equal(result.get("step"), self.steps, f"{what}: step")
        check("error" not in result, f"{what}: Chromium reported {result.get('error')!r}")
        return result.get("answer")


class Listener:
    def __init__(self):
        self.channels = {}
        self.wakes = queue.Queue()
        self.failures = queue.Queue()
        listener = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                reply(self, b"<!doctype html><title>Kelvora test</title>", "text/html")

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = json.loads(self.rfile.read(length) or b"{}")
                answer = {}
                if self.path == "/next":
                    answer = listener.next(body)
                elif self.path == "/wake":
                    listener.wakes.put(body)
                elif self.path == "/failed":
                    listener.failures.put(body)
                reply(self, json.dumps(answer).encode("utf-8"), "application/json")

            def log_message(self, *args):
                pass

        self.server = LoopbackServer(Handler)
        self.address = self.server.address

    def channel(self, extension):
        self.channels[extension] = Channel(extension)
        return self.channels[extension]

    def next(self, body):
        channel = self.channels.get(body.get("extension"))
        if channel is None:
            return {"done": True}
        channel.ready.set()
        if "step" in body:
            channel.results.put(body)
        try:
            # A short hold keeps the worker's requests few while nothing is asked.
            return channel.commands.get(timeout=2)
        except queue.Empty:
            return {"wait": True}

    def stop(self):
        for channel in self.channels.values():
            channel.commands.put({"done": True})
        self.server.close(timeout=STEP_SECONDS)


def wait_ready(listener, channels):
    until = time.monotonic() + STEP_SECONDS
    for channel in channels:
        if not channel.ready.wait(max(0.0, until - time.monotonic())):
            failures = []
            while not listener.failures.empty():
                failures.append(listener.failures.get())
            raise Failure(f"the service worker of {channel.extension} did not call in within "
                          f"{STEP_SECONDS} s; its failures: {failures}")


# --- the test ---------------------------------------------------------------------------------


def write_script(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(path, 0o755)


def installed_manifest(wine):
    """The manifest that the agent's registration names for Chrome, read the way Chrome
    on Windows finds it: through the per-user registry key."""
    paths = {}
    for browser in ("Google\\Chrome", "Microsoft\\Edge"):
        key = f"HKCU\\Software\\{browser}\\NativeMessagingHosts\\{HOST}"
        paths[browser] = default_value(wine.run(f"reading {key}", "reg", "query", key, "/ve"),
                                       key)
    expect_equal(paths["Microsoft\\Edge"], paths["Google\\Chrome"], "the manifest Edge is given")
    with open(wine.unix_path(paths["Google\\Chrome"]), encoding="utf-8") as f:
        return json.load(f)


def main():
    parser = argparse.ArgumentParser()
    for name in ("source", "doubles", "agent", "nm-send", "state"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()

    def give_up(signum, _frame):
        raise Failure(f"signal {signum}: the test was stopped")

    signal.signal(signal.SIGALRM, give_up)
    signal.signal(signal.SIGTERM, give_up)
    signal.signal(signal.SIGINT, give_up)
    signal.alarm(TOTAL_SECONDS)

    test = BrowserTest(args)
    try:
        test.run()
    except Failure as failure:
        print("FAILED:", failure, file=sys.stderr)
        test.print_logs()
        return 1
    finally:
        signal.alarm(0)
        test.end()
    test.note("passed")
    return 0


class BrowserTest:
    def __init__(self, args):
        self.args = args
        self.started = time.monotonic()
        self.state = os.path.abspath(args.state)
        if os.path.isdir(self.state):
            shutil.rmtree(self.state)
        os.makedirs(self.state)
        self.processes = Processes()
        self.listener = Listener()

    def path(self, *names):
        return os.path.join(self.state, *names)

    def note(self, what):
        # For whoever reads the log: where the time goes. Nothing depends on it.
        print(f"{time.monotonic() - self.started:6.1f} s  {what}", flush=True)

    def end(self):
        self.listener.stop()
        self.processes.end()

    def print_logs(self):
        for name in ("chromium.log", "woken-chromium.log", "host-args.log", "wake-args.log"):
            if os.path.exists(self.path(name)):
                with open(self.path(name), encoding="utf-8", errors="replace") as f:
                    lines = [line for line in f if "dbus" not in line]
                print(f"--- {name} (last lines)", file=sys.stderr)
                sys.stderr.writelines(lines[-40:])

    def run(self):
        self.prepare()
        self.install()
        self.register_for_chromium()
        self.start_browser()
        self.converse()
        self.check_nm_send()

    def prepare(self):
        self.chromium = chromium_binary()
        self.wine = start_wine(self.path("wine"), os.path.abspath(self.args.doubles),
                               self.processes)
        self.note("Wine prefix ready")
        self.schtasks = self.path("schtasks")
        os.makedirs(self.schtasks)
        self.agent_env = dict(os.environ, KELVORA_SCHTASKS=windows_path(self.schtasks))
        self.in_prefix = self.path("in-prefix")
        write_script(self.in_prefix, prefix_script(self.wine.state, self.schtasks))

        source = os.path.join(self.args.source, "extension")
        address = self.listener.address
        self.extension = Extension("kelvora", source, self.path("extension"), address, self.state)
        self.stranger = Extension("stranger", source, self.path("stranger"), address, self.state)

        # The prefix is a fresh Windows user with Chrome installed where Chrome puts itself,
        # so the installer finds the browser and the profile as it would on Windows.
        _, local = self.wine.folder("LOCALAPPDATA")
        _, program_files = self.wine.folder("ProgramFiles")
        for shipped in ("Kelvora", os.path.join("Google", "Chrome")):
            shutil.rmtree(os.path.join(local, shipped), ignore_errors=True)
        profile = os.path.join(local, "Google", "Chrome", "User Data", PROFILE)
        os.makedirs(profile)
        with open(os.path.join(profile, "Preferences"), "w", encoding="utf-8") as f:
            json.dump(chrome_preferences(self.extension), f)

        # The browser the agent wakes: chrome.exe is a wrapper that starts Chromium with
        # the agent's arguments, in a profile of its own.
        application = os.path.join("Google", "Chrome", "Application")
        browser_dir = os.path.join(program_files, application)
        shutil.rmtree(browser_dir, ignore_errors=True)
        os.makedirs(browser_dir)
        woken_extension = self.extension.copy(self.path("woken-extension"))
        flags = chromium_flags(self.path("woken-profile"), [woken_extension])
        write_script(os.path.join(browser_dir, "chrome.exe"),
                     woken_browser_script(self.chromium, self.state, flags))

    def install(self):
        """The agent's own installer window, driven as a person would: the one profile
        found, install; then its registration as Chrome on Windows reads it."""
        agent = windows_path(self.args.agent)
        with open(self.path("installer.log"), "wb") as log:
            window = self.processes.start_group(self.wine.command(agent), log, env=self.agent_env)
        driver = windows_path(os.path.join(self.args.doubles, "installer-driver.exe"))
        lines = self.wine.run("driving the installer", driver, "wait", "items", "select", "0",
                              "click", INSTALL_BUTTON, "text", STATUS_LINE, "close",
                              env=self.agent_env).splitlines()
        expect_equal(lines[1:3], ["items 1", f"item Chrome · {PROFILE} · {self.extension.id}"],
                     "the profiles the installer found")
        expect_equal(lines[-1], "text " + INSTALLED, "the installer's status line")
        try:
            window.wait(timeout=STEP_SECONDS)
        except subprocess.TimeoutExpired as timeout_error:
            raise Failure("the installer did not end once its window was closed") from timeout_error
        self.note("agent installed through its window")

        manifest = installed_manifest(self.wine)
        expect_equal(sorted(manifest), ["allowed_origins", "description", "name", "path", "type"],
                     "the manifest's members")
        expect_equal(manifest["name"], HOST, "the manifest's host name")
        expect_equal(manifest["type"], "stdio", "the manifest's type")
        expect_equal(manifest["allowed_origins"], [self.extension.origin], "the manifest's origins")
        check(manifest["path"].lower().endswith("\\kelvora\\windows\\kelvora-windows.exe"),
              f"the manifest's path {manifest['path']!r} is not the installed agent")
        with open(self.wine.unix_path(manifest["path"]), "rb") as installed, \
                open(self.args.agent, "rb") as built:
            check(installed.read() == built.read(), "the installed agent is not the built one")
        self.manifest = manifest
        self.agent = manifest["path"]

    def register_for_chromium(self):
        # Chromium on Linux finds per-user hosts in its user data folder. The agent's own
        # manifest, but with a path that Linux can start, and the stranger's origin added,
        # so that turning the stranger away is the agent's own doing, not Chromium's.
        hosts = self.path("main-profile", "NativeMessagingHosts")
        os.makedirs(hosts)
        wrapper = self.path("kelvora-host")
        write_script(wrapper, host_script(self.in_prefix, self.agent, self.state))
        origins = self.manifest["allowed_origins"] + [self.stranger.origin]
        with open(os.path.join(hosts, HOST + ".json"), "w", encoding="utf-8") as f:
            json.dump(dict(self.manifest, path=wrapper, allowed_origins=origins), f, indent=2)

    def start_browser(self):
        self.channel = self.listener.channel(self.extension.id)
        self.stranger_channel = self.listener.channel(self.stranger.id)
        flags = chromium_flags(self.path("main-profile"),
                               [self.extension.folder, self.stranger.folder])
        with open(self.path("chromium.log"), "wb") as log:
            # A headless start loads unpacked extensions at its first navigation: the
            # listener's own page gives it one.
            self.processes.start_group([self.chromium, *flags, self.listener.address + "/"], log)
        wait_ready(self.listener, [self.channel, self.stranger_channel])
        self.note("Chromium up, both service workers called in")

    def converse(self):
        expected = {"ok": True, "version": version(), "enabled": False, "times": TIMES,
                    "browser": "chrome.exe", "profile": PROFILE}
        status = self.channel.send({"action": "status"}, "status")
        expect_equal(status, dict(expected, times=INSTALLED_TIMES), "status after install")
        self.note("status answered")

        on = self.channel.send({"action": "configure", "enabled": True, "times": TIMES},
                               "schedule on")
        token = on.get("token", "") if isinstance(on, dict) else ""
        check(TOKEN.fullmatch(token), f"schedule on: no wake token in {on!r}")
        expect_equal(on, dict(expected, token=token, enabled=True), "schedule on")
        check(task_names(self.schtasks), "schedule on registered no task")
        self.note("schedule on")

        self.wake(token)
        self.note("wake page reported the token")

        off = self.channel.send({"action": "configure", "enabled": False, "times": TIMES},
                                "schedule off")
        self.expected_off = dict(expected, token=token)
        expect_equal(off, self.expected_off, "schedule off")
        expect_equal(task_names(self.schtasks), [], "tasks after the schedule is off")
        self.note("schedule off")

        expect_equal(self.stranger_channel.send({"action": "status"}, "another extension"),
                     {"ok": False, "error": NOT_INSTALLED, "enabled": False},
                     "the answer to another extension")
        self.note("another extension turned away")

        calls = read_lines(self.path("host-args.log"))
        expect_equal([call.split("\t")[0] for call in calls],
                     [self.extension.origin] * 3 + [self.stranger.origin],
                     "the first argument of each host start")

    def wake(self, token):
        """The wake run as Task Scheduler starts it; the wake page must see the token."""
        with open(self.path("wake-run.log"), "wb") as log:
            process = self.processes.start_group(self.wine.command(self.agent, "--run"), log,
                                                 env=self.agent_env)
        try:
            process.wait(timeout=STEP_SECONDS)
        except subprocess.TimeoutExpired as timeout_error:
            raise Failure(f"the wake run did not end within {STEP_SECONDS} s") from timeout_error
        expect_equal(process.returncode, 0, "the wake run's exit code")

        pid_file = self.path("woken-chromium.pid")
        until = time.monotonic() + STEP_SECONDS
        while not os.path.exists(pid_file) and time.monotonic() < until:
            time.sleep(0.1)
        check(os.path.exists(pid_file), "the wake run started no browser")
        with open(pid_file, encoding="ascii") as f:
            self.processes.adopt_group(int(f.read()))

        try:
            report = self.listener.wakes.get(timeout=WAKE_SECONDS)
        except queue.Empty as empty:
            raise Failure(f"the wake page reported nothing within {WAKE_SECONDS} s") from empty
        expect_equal(report, {"extension": self.extension.id, "fragment": "#wake=" + token},
                     "the wake page's report")
        expect_equal(read_lines(self.path("wake-args.log")),
                     ["--profile-directory=" + PROFILE, "--new-window", "--start-minimized",
                      f"chrome-extension://{self.extension.id}/windows-wake.html#wake={token}"],
                     "the arguments the woken browser got")

    def check_nm_send(self):
        # nm-send, for people checking an installation by hand, finds the agent and the
        # origin through the registration, and gets what the browser got: once as a person
        # runs it, with only the prefix named, and once through the program that WINE names.
        plain = {k: v for k, v in os.environ.items() if k != "WINE"}
        plain["WINEPREFIX"] = self.wine.prefix
        nm_send = self.args.nm_send
        expect_equal(json.loads(run([nm_send], "nm-send", env=plain, timeout=STEP_SECONDS)),
                     self.expected_off, "nm-send's status")
        raw = run([nm_send, "--raw", "--origin", self.stranger.origin], "nm-send --raw",
                  env=dict(os.environ, WINE=self.in_prefix), timeout=STEP_SECONDS)
        expect_equal(raw, json.dumps({"ok": False, "error": NOT_INSTALLED, "enabled": False},
                                     ensure_ascii=False, separators=(",", ":")) + "\n",
                     "nm-send's raw answer to another origin")
        self.note("nm-send agrees")


def chrome_preferences(extension):
    """What Chrome keeps of an installed extension in a profile's Preferences, as far as
    the installer reads it."""
    with open(os.path.join(extension.folder, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    return {"extensions": {"settings": {extension.id: {
        "path": extension.id + "\\" + manifest["version"] + "_0",
        "manifest": {"name": manifest["name"], "version": manifest["version"]},
    }}}}


def task_names(schtasks):
    tasks = os.path.join(schtasks, "tasks")
    names = sorted(os.listdir(tasks)) if os.path.isdir(tasks) else []
    for name in names:
        check(name.startswith("Kelvora-AutoSync-"), f"unexpected task {name!r}")
    return names


def read_lines(path):
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return f.read().splitlines()


def prefix_script(wine_state, schtasks):
    return f"""#!/bin/sh
# Runs a Windows program in the browser test's Wine prefix, with the stand-in
# schtasks.exe's folder set, as the host and nm-send need it.
KELVORA_SCHTASKS={shlex.quote(windows_path(schtasks))}
export KELVORA_SCHTASKS
exec {shlex.quote(os.path.join(WINE_SCRIPTS, 'run'))} {shlex.quote(wine_state)} "$@"
"""


def host_script(in_prefix, agent, state):
    return f"""#!/bin/sh
# Chromium on Linux starts this as the native-messaging host: the installed agent under
# Wine, with the arguments Chromium gives and the browser's pipes as standard input and
# output.
(IFS="$(printf '\\t')"; printf '%s\\n' "$*") >>{shlex.quote(os.path.join(state, 'host-args.log'))}
exec {shlex.quote(in_prefix)} {shlex.quote(agent)} "$@"
"""


def woken_browser_script(chromium, state, flags):
    # Started by the agent through Wine's CreateProcessW. A headless Chromium loads the
    # unpacked extension only after its first navigation, so the page named on the command
    # line would be opened too early; with a virtual time budget and --dump-dom it waits
    # for the page and then ends by itself.
    return f"""#!/usr/bin/python3
# chrome.exe for the wake run: Chromium with the arguments the agent gave, in a profile
# of its own, headless. It leads a process group of its own, so that the test can end it
# and its helpers by that group's id.
import os, sys
try:
    os.setsid()
except OSError:
    pass  # already leading a group of its own
state = {state!r}
with open(os.path.join(state, "wake-args.log"), "w", encoding="utf-8") as f:
    f.writelines(arg + "\\n" for arg in sys.argv[1:])
# Put in place whole, by a rename: the test reads it as soon as the name is there, and a
# file still being written would give it no number.
pid_file = os.path.join(state, "woken-chromium.pid")
with open(pid_file + ".tmp", "w", encoding="ascii") as f:
    f.write(str(os.getpid()))
os.replace(pid_file + ".tmp", pid_file)
log = os.open(os.path.join(state, "woken-chromium.log"), os.O_WRONLY | os.O_CREAT | os.O_APPEND)
os.dup2(log, 1)
os.dup2(log, 2)
flags = {flags!r} + ["--virtual-time-budget=10000", "--dump-dom"]
os.execv({chromium!r}, [{chromium!r}, *sys.argv[1:], *flags])
"""


if __name__ == "__main__":
    sys.exit(main())
