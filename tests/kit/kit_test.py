#!/usr/bin/env python3
"""The kit (tools/windows-kit, run-tests.cmd) checked under Wine, as a Windows computer
would run it: unpacked into a fresh prefix of its own outside the build tree, with its own
wineserver and Xvfb and none of the suite's environment, and started as
`wine cmd /c run-tests.cmd`.

usage: kit_test.py --source DIR --build DIR --state DIR setup | cleanup
       kit_test.py --source DIR --build DIR --state DIR CLASS [CLASS...]

`setup` (a ctest fixture) packs the kit from the build (as `make windows-kit
WORKING_TREE=1` would, without building again), makes the prefix under /tmp and unpacks
the kit into it; `cleanup` ends its Wine and Xvfb and removes it. The classes share the
prefix one after another (a ctest lock). Every run's console and results zip are kept in
STATE/runs/.
"""

import argparse
import hashlib
import json
import os
import pwd
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET
import zipfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from kelvora import version  # noqa: E402

CHROME_KEY = r"HKCU\Software\Google\Chrome\NativeMessagingHosts\vn.kelvora.windows"
EDGE_KEY = r"HKCU\Software\Microsoft\Edge\NativeMessagingHosts\vn.kelvora.windows"
OVERRIDES_KEY = r"HKCU\Software\Wine\DllOverrides"
SMOKE = "real_tools_tests.exe"
CRASH_NAME = "core_crash_tests.exe"  # sorts between app_tests.exe and core_tests.exe
HANG_NAME = "hang_tests.exe"
# Bounds on every wait, generous for a loaded machine; none of them is asserted on.
FULL_RUN_SECONDS = 3600
SHORT_RUN_SECONDS = 900
WINE_SECONDS = 180
CLOSING = re.compile(r"^(\d+) passed, (\d+) failed, (\d+) skipped$", re.M)
RESULTS = re.compile(r'^Results to send back: "(.*)"$', re.M)

args = None


def read(path):
    with open(path, "rb") as f:
        return f.read()


def kit_files(build):
    """(kind, path in the kit, built file, label) from the build's list."""
    out = []
    with open(os.path.join(build, "kit-files.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            out.append(tuple(fields + [""] * (4 - len(fields))))
    return out


class Prefix:
    """The kit's Wine prefix under /tmp, as setup left it (STATE/prefix.json)."""

    def __init__(self, state):
        with open(os.path.join(state, "prefix.json")) as f:
            self.__dict__.update(json.load(f))

    @staticmethod
    def environment(root, display):
        # Only what Wine itself needs: no variable of the suite's. The two library
        # overrides keep a fresh prefix from offering to fetch Mono and Gecko.
        # Wine names files on Linux in the locale's encoding; the tests' names hold
        # Vietnamese letters, which only a UTF-8 locale can name.
        user = pwd.getpwuid(os.getuid()).pw_name
        return {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": os.path.join(root, "home"), "USER": user,
                "LOGNAME": user, "WINEPREFIX": os.path.join(root, "prefix"),
                "WINEDEBUG": "-all", "WINEARCH": "win64", "DISPLAY": display,
                "WINEDLLOVERRIDES": "mscoree=;mshtml=;winemenubuilder.exe=d"}

    @property
    def drive_c(self):
        return os.path.join(self.root, "prefix", "drive_c")

    def unix(self, windows_path):
        assert windows_path[:3].upper() == "C:\\", windows_path
        return os.path.join(self.drive_c, *windows_path[3:].split("\\"))

    def wine(self, *command, timeout=WINE_SECONDS, env=None, stdout=None):
        return subprocess.run([*self.layout, self.loader, *command], env={**self.env, **(env or {})},
                              cwd=self.root, stdin=subprocess.DEVNULL,
                              stdout=stdout or subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=timeout)

    def reg_query(self, key):
        """The key's values as reg.exe lists them, or None when it does not exist."""
        done = self.wine("reg", "query", key, "/s")
        if done.returncode != 0:
            return None
        return sorted(line.strip() for line in done.stdout.decode(errors="replace").splitlines()
                      if line.strip())

    def reg_set(self, key, values):
        """The key made afresh with these values: name (None for the default) -> text."""
        self.wine("reg", "delete", key, "/f")
        for name, value in values.items():
            where = ["/ve"] if name is None else ["/v", name]
            done = self.wine("reg", "add", key, *where, "/d", value, "/f")
            assert done.returncode == 0, done.stdout

    def reg_delete(self, key):
        self.wine("reg", "delete", key, "/f")
        assert self.reg_query(key) is None, key

    def run_kit(self, *arguments, timeout=SHORT_RUN_SECONDS, env=None, label="run"):
        """run-tests.cmd as a person starts it from cmd; (exit code, console text)."""
        os.makedirs(os.path.join(args.state, "runs"), exist_ok=True)
        log = os.path.join(args.state, "runs", f"{label}.console.txt")
        started = time.monotonic()
        with open(log, "wb") as out:
            try:
                done = self.wine("cmd", "/c", r"C:\kit\run-tests.cmd", *arguments,
                                 timeout=timeout, env=env, stdout=out)
                code = done.returncode
            except subprocess.TimeoutExpired:
                self.stop_wine()
                raise AssertionError(f"run-tests.cmd {' '.join(arguments)} did not end within "
                                     f"{timeout} s; its console is in {log}")
        seconds = time.monotonic() - started
        text = read(log).decode("utf-8", errors="replace").replace("\r\n", "\n")
        with open(os.path.join(args.state, "runs", f"{label}.seconds"), "w") as f:
            f.write(f"{seconds:.1f}\n")
        found = RESULTS.search(text)
        if found:
            shutil.copyfile(self.unix(found.group(1)),
                            os.path.join(args.state, "runs", f"{label}.results.zip"))
        return code, text

    def results(self, console, label):
        """The results zip that the console names, as run_kit kept it in STATE/runs."""
        found = RESULTS.search(console)
        assert found, "the console names no results zip:\n" + console
        return (zipfile.ZipFile(os.path.join(args.state, "runs", f"{label}.results.zip")),
                found.group(1))

    def start_wine(self):
        """One warm wineserver, and the prefix booted by a process whose output goes nowhere,
        so that Wine's own services hold no pipe of a later run (tests/wine/start)."""
        subprocess.run([self.server, "-p60"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       start_new_session=True, timeout=60)
        fresh = not os.path.exists(os.path.join(self.env["WINEPREFIX"], "system.reg"))
        self.wine("wineboot", *(["-i"] if fresh else []), stdout=subprocess.DEVNULL)

    def stop_wine(self):
        subprocess.run([self.server, "-k"], env=self.env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def system_schtasks(self):
        return hashlib.sha256(read(os.path.join(self.drive_c, "windows", "system32",
                                                "schtasks.exe"))).hexdigest()


def setup():
    state = args.state
    shutil.rmtree(state, ignore_errors=True)
    os.makedirs(state)
    dist = os.path.join(state, "dist")
    done = subprocess.run([sys.executable, os.path.join(args.source, "tools", "windows-kit"),
                           "--working-tree", "--no-build", "--build", args.build, "--out", dist],
                          capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        sys.exit(f"tools/windows-kit failed:\n{done.stdout}{done.stderr}")
    print(done.stdout.strip())

    root = tempfile.mkdtemp(prefix="kelvora-kit-", dir="/tmp")
    os.makedirs(os.path.join(root, "home"))
    # Xvfb of its own, for the window tests; it picks a free display itself.
    reader, writer = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-nolisten", "tcp", "-screen",
                             "0", "1280x1024x24"], pass_fds=(writer,), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(writer)
    number = b""
    deadline = time.monotonic() + 30
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([reader], [], [], 1)
        if ready:
            chunk = os.read(reader, 16)
            if not chunk:
                break
            number += chunk
    os.close(reader)
    if not number.strip():
        xvfb.kill()
        sys.exit("Xvfb did not report its display")
    display = ":" + number.decode().strip()

    loader = "/usr/lib/wine/wine64" if os.access("/usr/lib/wine/wine64", os.X_OK) else \
        shutil.which("wine64") or shutil.which("wine")
    server = "/usr/lib/wine/wineserver" if os.access("/usr/lib/wine/wineserver", os.X_OK) else \
        shutil.which("wineserver")
    # Wine with a fixed address layout where the system allows it (tests/wine/env says why).
    layout = ["setarch", "-R"] if subprocess.run(["setarch", "-R", "true"],
                                                 capture_output=True).returncode == 0 else []
    record = {"root": root, "xvfb": xvfb.pid, "display": display, "loader": loader,
              "server": server, "layout": layout, "env": Prefix.environment(root, display)}
    with open(os.path.join(state, "prefix.json"), "w") as f:
        json.dump(record, f)
    prefix = Prefix(state)
    os.makedirs(prefix.env["WINEPREFIX"])
    prefix.start_wine()
    # With a display, Wine's debugger holds a crashed program in a dialog until someone
    # closes it (Windows' error reporting, which the runner turns off, would not); off, as
    # for any run with no one at the screen.
    prefix.wine("reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog", "/t",
                "REG_DWORD", "/d", "0", "/f")
    with zipfile.ZipFile(os.path.join(dist, "kelvora-windows-tests.zip")) as z:
        z.extractall(os.path.join(prefix.drive_c, "kit"))
    print(f"kit unpacked into {prefix.drive_c}/kit; display {display}; "
          f"fixed layout {'yes' if layout else 'not allowed here'}")


def cleanup():
    try:
        prefix = Prefix(args.state)
    except FileNotFoundError:
        return
    prefix.stop_wine()
    try:
        os.killpg(prefix.xvfb, signal.SIGTERM)
    except ProcessLookupError:
        pass
    shutil.rmtree(prefix.root, ignore_errors=True)


class KitCase(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.prefix = Prefix(args.state)
        self.files = kit_files(args.build)

    def assert_ran_clean(self, console):
        """The prefix's system32 and the runner's own registry choices as before the run."""
        self.assertEqual(self.prefix.system_schtasks(), self.system_before, console)
        self.assertEqual(self.prefix.reg_query(OVERRIDES_KEY), self.overrides_before, console)

    def remember_system(self):
        self.system_before = self.prefix.system_schtasks()
        self.overrides_before = self.prefix.reg_query(OVERRIDES_KEY)

    def plant_scheduler(self):
        """The stand-in schtasks.exe as System32's, and Wine told to start that file; both
        put back when the case ends."""
        system = os.path.join(self.prefix.drive_c, "windows", "system32", "schtasks.exe")
        own = read(system)
        self.addCleanup(lambda: open(system, "wb").write(own))
        shutil.copyfile(os.path.join(args.build, "doubles", "schtasks.exe"), system)
        done = self.prefix.wine("reg", "add", OVERRIDES_KEY, "/v", "schtasks.exe", "/d",
                                "native", "/f")
        self.assertEqual(done.returncode, 0, done.stdout)
        self.addCleanup(self.prefix.wine, "reg", "delete", OVERRIDES_KEY, "/v", "schtasks.exe",
                        "/f")

    def closing(self, console):
        lines = CLOSING.findall(console)
        self.assertEqual(len(lines), 1, console)
        return tuple(int(n) for n in lines[0])


class Package(KitCase):
    def test_the_zip_holds_what_the_build_lists_and_its_sum_is_beside_it(self):
        dist = os.path.join(args.state, "dist")
        archive = os.path.join(dist, "kelvora-windows-tests.zip")
        data = read(archive)
        self.assertEqual(read(archive + ".sha256").decode(),
                         f"{hashlib.sha256(data).hexdigest()}  kelvora-windows-tests.zip\n")
        with zipfile.ZipFile(archive) as z:
            self.assertIsNone(z.testzip())
            names = z.namelist()
            self.assertEqual(names, sorted(names))
            expected = {inside for _, inside, _, _ in self.files} | \
                {"KIT.txt", "README.txt", "run-tests.cmd"}
            self.assertEqual(set(names), expected)
            for _, inside, built, _ in self.files:
                self.assertEqual(z.read(inside), read(built), inside)
            runner = z.read("run-tests.cmd")
            self.assertNotIn(b"\n", runner.replace(b"\r\n", b""), "a bare LF in run-tests.cmd")
            kit = z.read("KIT.txt").decode()
            self.assertTrue(kit.startswith(f"Kelvora Windows agent {version()}, test kit"), kit)
            self.assertIn("Commit: " + subprocess.run(
                ["git", "-C", args.source, "rev-parse", "HEAD"], capture_output=True,
                text=True).stdout.strip(), kit)
            self.assertIn(hashlib.sha256(z.read("Kelvora-Windows.exe")).hexdigest(), kit)
            # Packed from the build tree as it is, the agent is not called a release build.
            self.assertIn("Kelvora-Windows.exe: built in the working tree at this commit", kit)
            self.assertNotIn("release build of this commit", kit)
        # The same build packs to the same bytes.
        packed = []
        for out in ("dist-once", "dist-again"):
            out = os.path.join(args.state, out)
            subprocess.run([sys.executable, os.path.join(args.source, "tools", "windows-kit"),
                            "--working-tree", "--no-build", "--build", args.build, "--out", out],
                           check=True, capture_output=True, timeout=600)
            packed.append(read(os.path.join(out, "kelvora-windows-tests.zip")))
        self.assertEqual(packed[0], packed[1])

    def test_a_tree_with_uncommitted_changes_is_refused_without_working_tree(self):
        with tempfile.TemporaryDirectory(prefix="kelvora-kit-clone-") as clone:
            subprocess.run(["git", "clone", "-q", "--shared", args.source, clone], check=True,
                           timeout=120)
            # The packer as it is here, which may itself be a change not yet committed.
            shutil.copy(os.path.join(args.source, "tools", "windows-kit"),
                        os.path.join(clone, "tools", "windows-kit"))
            with open(os.path.join(clone, "new-file.txt"), "w") as f:
                f.write("not committed\n")
            out = os.path.join(clone, "out")
            done = subprocess.run([sys.executable, os.path.join(clone, "tools", "windows-kit"),
                                   "--no-build", "--build", args.build, "--out", out],
                                  capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertIn("uncommitted changes", done.stderr)
            self.assertIn("new-file.txt", done.stderr)
            self.assertFalse(os.path.exists(out))


class FullRun(KitCase):
    def carried(self):
        """The windows tier's ctest entries that the kit runs, by name."""
        programs = {built: label for kind, inside, built, label in self.files
                    if kind == "test" and os.path.basename(inside) != SMOKE}
        listed = subprocess.run(["ctest", "--test-dir", args.build, "--show-only=json-v1"],
                                capture_output=True, text=True, check=True, timeout=300)
        names = set()
        for test in json.loads(listed.stdout)["tests"]:
            properties = {p["name"]: p["value"] for p in test.get("properties", [])}
            label = [b for b, l in programs.items() if b in test.get("command", [])]
            if not label or programs[label[0]] not in properties.get("LABELS", []):
                continue
            self.assertFalse(test["name"].endswith((".whole", ".NOT_BUILT")),
                             f"{test['name']}: a program ctest could not list case by case")
            if not properties.get("DISABLED"):
                names.add(test["name"])
        return names, programs

    def test_every_case_of_the_carried_programs_runs_and_the_keys_come_back(self):
        expected, programs = self.carried()
        self.assertTrue(expected)
        # Chrome's key is there before the run with values of its own; Edge's is not.
        self.prefix.reg_set(CHROME_KEY, {None: r"C:\Users\someone\native-host.json",
                                         "Kept": "a value the tests know nothing of"})
        self.prefix.reg_delete(EDGE_KEY)
        chrome_before = self.prefix.reg_query(CHROME_KEY)
        self.remember_system()

        code, console = self.prefix.run_kit(timeout=FULL_RUN_SECONDS, label="full")
        passed, failed, skipped = self.closing(console)
        # The smoke against the real tools runs only when asked for.
        self.assertNotIn(SMOKE + ":", console)
        with open(os.path.join(args.state, "runs", "full.ratio"), "w") as f:
            f.write(f"{passed + failed + skipped} cases counted / {len(expected)} ctest entries\n")
        results, where = self.prefix.results(console, "full")
        pending, entries = journal_pending(self.prefix.unix(where.rsplit("\\", 1)[0] +
                                                            r"\journal.txt"))
        with open(os.path.join(args.state, "runs", "full.journal"), "w") as f:
            f.write("".join("\t".join(e[2:6]) + "\n" for e in entries))
        self.assertEqual(pending, [], console)
        self.assertEqual(failed, 0, console)
        self.assertEqual(code, 0, console)
        self.assertEqual(passed + skipped, len(expected), console)
        self.assertEqual(self.prefix.reg_query(CHROME_KEY), chrome_before, console)
        self.assertIsNone(self.prefix.reg_query(EDGE_KEY), console)
        self.assert_ran_clean(console)

        # The results: one report and one log per program, the console's copy, and the
        # very cases that ctest lists.
        self.assertRegex(where, r"\\kelvora-tests-[0-9a-f]{12}\\kelvora-test-results\.zip$")
        ran = set()
        for built, label in programs.items():
            stem = os.path.splitext(os.path.basename(built))[0]
            self.assertIn(f"{stem}.log", results.namelist())
            report = ET.fromstring(results.read(f"{stem}.xml"))
            for case in report.iter("testcase"):
                if case.get("status") != "notrun":
                    ran.add(f"{label}.{case.get('classname')}.{case.get('name')}")
            self.assertIn(f"{os.path.basename(built)}: ", console)
        self.assertEqual(ran, expected)
        copy = results.read("console.txt").decode("utf-8", errors="replace").replace("\r\n", "\n")
        for line in copy.splitlines():
            self.assertIn(line, console)
        self.assertIn(f"{passed} passed, {failed} failed, {skipped} skipped", copy)


class Misbehaving(KitCase):
    def put(self, name):
        shutil.copyfile(os.path.join(args.build, "kit-check", "misbehave.exe"),
                        os.path.join(self.prefix.drive_c, "kit", "tests", name))
        self.addCleanup(os.unlink, os.path.join(self.prefix.drive_c, "kit", "tests", name))

    def test_a_program_that_crashes_halfway_leaves_the_keys_as_they_were(self):
        self.put(CRASH_NAME)
        # This time Edge's key is there and Chrome's is not, nor any key above it up to
        # HKCU\Software: those that the crash makes go with it.
        self.prefix.reg_set(EDGE_KEY, {None: r"C:\Users\someone\edge-host.json"})
        self.prefix.reg_delete(r"HKCU\Software\Google")
        edge_before = self.prefix.reg_query(EDGE_KEY)
        self.remember_system()
        # The cases that write the keys, before and after the crash; the crash writes both.
        code, console = self.prefix.run_kit(
            "app_tests.exe", CRASH_NAME, "e2e_tests.exe", label="crash",
            env={"GTEST_FILTER": "Install.*:Installer.InstallThenRemove"})
        self.assertEqual(code, 1, console)
        self.assertRegex(console, CRASH_NAME + r": ended with code 3221225477 \(0xC0000005\) "
                                               r"and left no whole report, counted as 1 failed")
        lines = console.splitlines()
        order = [i for name in ("app_tests.exe", CRASH_NAME, "e2e_tests.exe")
                 for i, line in enumerate(lines) if line.startswith(name + ": ")]
        self.assertEqual(order, sorted(order), console)
        passed, failed, _ = self.closing(console)
        self.assertGreater(passed, 0, console)
        self.assertEqual(failed, 1, console)
        self.assertEqual(self.prefix.reg_query(EDGE_KEY), edge_before, console)
        self.assertIsNone(self.prefix.reg_query(CHROME_KEY), console)
        self.assertIsNone(self.prefix.reg_query(r"HKCU\Software\Google"), console)
        self.assert_ran_clean(console)

    def test_a_program_that_never_ends_is_stopped_at_the_time_limit(self):
        self.put(HANG_NAME)
        self.remember_system()
        code, console = self.prefix.run_kit("--time-limit", "5", HANG_NAME, label="hang")
        self.assertEqual(code, 1, console)
        self.assertIn(HANG_NAME + ": still running after 5 s, stopped; counted as 1 failed",
                      console)
        self.assertEqual(self.closing(console), (0, 1, 0))
        self.assert_ran_clean(console)

    def test_a_run_ended_halfway_is_refused_until_restore_puts_everything_back(self):
        self.put(CRASH_NAME)
        self.put(HANG_NAME)
        self.prefix.reg_set(CHROME_KEY, {None: r"C:\Users\someone\native-host.json"})
        self.prefix.reg_delete(EDGE_KEY)
        chrome_before = self.prefix.reg_query(CHROME_KEY)
        self.remember_system()
        # The window "closed" while the second program runs: closing a console window ends
        # every program on it, the runner first.
        temp = os.path.join(self.prefix.drive_c, "users", self.prefix.env["USER"], "Temp")
        earlier = set(os.listdir(temp))
        log = open(os.path.join(args.state, "runs", "closed.console.txt"), "wb")
        self.addCleanup(log.close)
        runner = subprocess.Popen(
            [*self.prefix.layout, self.prefix.loader, "cmd", "/c", r"C:\kit\run-tests.cmd",
             CRASH_NAME, HANG_NAME], env=self.prefix.env, cwd=self.prefix.root,
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + SHORT_RUN_SECONDS
        work = None
        while work is None and time.monotonic() < deadline and runner.poll() is None:
            for name in set(os.listdir(temp)) - earlier:
                if os.path.exists(os.path.join(temp, name, "results", "hang_tests.log")):
                    work = name
            time.sleep(0.5)
        for image in ("cmd.exe", "kit-tool.exe", HANG_NAME):
            self.prefix.wine("taskkill", "/f", "/im", image)
        runner.wait(timeout=60)
        self.assertIsNotNone(work, "the run never reached its second program")
        windows_work = "C:\\users\\" + self.prefix.env["USER"] + "\\Temp\\" + work
        # Whatever the outcome, the classes after this one find nothing left to put back.
        self.addCleanup(self.prefix.run_kit, "--restore", windows_work, label="cleanup-restore")
        self.assertNotEqual(self.prefix.reg_query(CHROME_KEY), chrome_before)
        self.assertIsNotNone(self.prefix.reg_query(EDGE_KEY))
        self.assertNotEqual(self.prefix.system_schtasks(), self.system_before)

        code, console = self.prefix.run_kit(label="refused")
        self.assertEqual(code, 2, console)
        self.assertIn(f'run-tests.cmd --restore "{windows_work}"', console)
        self.assertNotRegex(console, r"\d+ passed")

        code, console = self.prefix.run_kit("--restore", windows_work, label="restore")
        self.assertEqual(code, 0, console)
        self.assertEqual(self.prefix.reg_query(CHROME_KEY), chrome_before, console)
        self.assertIsNone(self.prefix.reg_query(EDGE_KEY), console)
        self.assert_ran_clean(console)
        pending, entries = journal_pending(self.prefix.unix(windows_work + r"\journal.txt"))
        self.assertEqual(pending, [], console)
        self.assertTrue(entries)


    def test_a_runner_without_the_rest_of_the_kit_says_so_and_runs_nothing(self):
        lonely = os.path.join(self.prefix.drive_c, "lonely")
        os.makedirs(lonely, exist_ok=True)
        shutil.copy(os.path.join(self.prefix.drive_c, "kit", "run-tests.cmd"), lonely)
        done = self.prefix.wine("cmd", "/c", r"C:\lonely\run-tests.cmd")
        console = done.stdout.decode(errors="replace")
        self.assertEqual(done.returncode, 2, console)
        self.assertIn("This is not a whole kit", console)
        self.assertIn("Extract the whole kelvora-windows-tests.zip", console)
        self.assertNotRegex(console, r"Saved:|passed")


class SavedTask(KitCase):
    """kit-tool save-task, which --real-tools runs against the real Task Scheduler, here
    against the stand-in schtasks.exe put in System32 as the runner puts it there."""

    TASK = "Kelvora-AutoSync-S-1-5-21-1-2-3-1001"

    def setUp(self):
        super().setUp()
        self.plant_scheduler()
        self.folder = tempfile.mkdtemp(dir=self.prefix.drive_c, prefix="saved-task-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.windows = "C:\\" + os.path.basename(self.folder)

    def save(self, script, *more):
        with open(os.path.join(self.folder, "script.txt"), "w", encoding="utf-8") as f:
            f.write(script)
        done = self.prefix.wine(r"C:\kit\runner\kit-tool.exe", "save-task", self.TASK,
                                self.windows + r"\task.xml", *more,
                                env={"KELVORA_SCHTASKS": self.windows})
        saved = os.path.join(self.folder, "task.xml")
        return done.returncode, done.stdout.decode("utf-8", errors="replace"), \
            read(saved) if os.path.exists(saved) else None

    def test_the_task_is_saved_as_utf16_with_a_byte_order_mark(self):
        document = ('<?xml version="1.0" encoding="UTF-16"?><Task version="1.3"><Actions>'
                    '<Exec><Command>C:\\Users\\Nguyễn\\Kelvora-Windows.exe</Command></Exec>'
                    '</Actions></Task>')
        code, out, saved = self.save(f"/Query\t0\t0\t0\t{document}\n")
        self.assertEqual(code, 0, out)
        self.assertEqual(saved, b"\xff\xfe" + (document + "\r\n").encode("utf-16-le"))
        with open(os.path.join(self.folder, "log.txt"), encoding="utf-8") as f:
            self.assertEqual(f.read(), f"/Query\t/XML\t/TN\t{self.TASK}\n")

    def test_no_such_task_and_no_task_document(self):
        code, out, saved = self.save("")
        self.assertEqual((code, saved), (1, None), out)
        self.assertIn("cannot find", out)
        code, out, saved = self.save("/Query\t0\t0\t0\tINFO: nothing to show\n")
        self.assertEqual((code, saved), (2, None), out)
        self.assertIn("gave no task document", out)

    def test_a_query_that_never_answers_is_given_up_at_the_limit(self):
        code, out, saved = self.save("/Query\t0\t0\t0\t\thang\n", "--seconds", "3")
        self.assertEqual((code, saved), (2, None), out)
        self.assertIn("gave no answer within 3 s", out)


class RealTools(KitCase):
    def test_without_a_real_task_scheduler_the_smoke_is_skipped_and_not_passed(self):
        self.assertTrue(os.path.exists(os.path.join(self.prefix.drive_c, "kit", "tests", SMOKE)))
        self.remember_system()
        code, console = self.prefix.run_kit("--real-tools", "core_tests.exe", label="real-tools",
                                            env={"GTEST_FILTER": "Utf8.*"})
        self.assertEqual(code, 3, console)
        self.assertIn(f"{SMOKE}: skipped: schtasks.exe answered a query for a task that does "
                      "not exist, so there is no real Task Scheduler here. Not counted as "
                      "passed.", console)
        passed, failed, skipped = self.closing(console)
        self.assertEqual((failed, skipped), (0, 0), console)
        core = re.search(r"^core_tests\.exe: (\d+) passed", console, re.M)
        self.assertIsNotNone(core, console)
        self.assertEqual(passed, int(core.group(1)), console)
        self.assertNotIn(f"{SMOKE}: could not start", console)
        self.assert_ran_clean(console)


def journal_pending(path):
    """The ids of a journal's entries not marked done (runner's journal.txt)."""
    entries, done = [], set()
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            fields = line.split("\t")
            if fields[0] == "entry":
                entries.append(fields)
            elif fields[0] == "done":
                done.add(fields[1])
    return [e for e in entries if e[1] not in done], entries


def linux_processes(fragment, prefix):
    """The Linux processes of the kit's prefix whose command line holds `fragment` (Wine
    runs each Windows process as one)."""
    found = []
    mark = ("WINEPREFIX=" + prefix.env["WINEPREFIX"]).encode()
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            line = read(f"/proc/{pid}/cmdline").replace(b"\0", b" ").decode(errors="replace")
            if fragment in line and mark in read(f"/proc/{pid}/environ").split(b"\0"):
                found.append(int(pid))
        except OSError:
            continue
    return found


class Faults(KitCase):
    """Each way the runner can go wrong on a computer that is not ours, shown against the
    runner as shipped."""

    def setUp(self):
        super().setUp()
        self.temp = os.path.join(self.prefix.drive_c, "users", self.prefix.env["USER"], "Temp")
        self.earlier = set(os.listdir(self.temp))

    def put(self, name):
        path = os.path.join(self.prefix.drive_c, "kit", "tests", name)
        shutil.copyfile(os.path.join(args.build, "kit-check", "misbehave.exe"), path)
        self.addCleanup(os.unlink, path)

    def new_work(self):
        """The work folders made since the case began, as Windows paths."""
        return ["C:\\users\\" + self.prefix.env["USER"] + "\\Temp\\" + name
                for name in sorted(set(os.listdir(self.temp)) - self.earlier)]

    def start_kit(self, *arguments, label, env=None):
        log = open(os.path.join(args.state, "runs", f"{label}.console.txt"), "wb")
        self.addCleanup(log.close)
        return subprocess.Popen(
            [*self.prefix.layout, self.prefix.loader, "cmd", "/c", r"C:\kit\run-tests.cmd",
             *arguments], env={**self.prefix.env, **(env or {})}, cwd=self.prefix.root,
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)

    def await_file(self, runner, test):
        deadline = time.monotonic() + SHORT_RUN_SECONDS
        while time.monotonic() < deadline and runner.poll() is None:
            found = test()
            if found:
                return found
            time.sleep(0.2)
        return None

    def console_of(self, label):
        return read(os.path.join(args.state, "runs", f"{label}.console.txt")).decode(
            "utf-8", errors="replace").replace("\r\n", "\n")

    # --- With a Task Scheduler: the stand-in, scripted, as the system's schtasks.exe. ----

    def scheduler(self, script="", task_exists=False):
        """The stand-in schtasks.exe as System32's, logging to C:\\scheduler (the runner's
        environment names it); the user's task there when task_exists."""
        self.plant_scheduler()
        self.folder = os.path.join(self.prefix.drive_c, "scheduler")
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(os.path.join(self.folder, "tasks"))
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        sid = self.prefix.wine(r"C:\kit\runner\kit-tool.exe", "sid").stdout.decode().strip()
        self.assertTrue(sid.startswith("S-1-"), sid)
        self.task = "Kelvora-AutoSync-" + sid
        self.write_script(script)
        if task_exists:
            open(os.path.join(self.folder, "tasks", self.task), "w").close()
        self.remember_system()
        return {"KELVORA_SCHTASKS": r"C:\scheduler", "GTEST_FILTER": "Utf8.*:RealTools.*"}

    def write_script(self, script):
        with open(os.path.join(self.folder, "script.txt"), "w", encoding="utf-8") as f:
            f.write(script)

    def scheduler_log(self):
        path = os.path.join(self.folder, "log.txt")
        return read(path).decode("utf-8") if os.path.exists(path) else ""

    def task_exists(self):
        return os.path.exists(os.path.join(self.folder, "tasks", self.task))

    def test_a_put_back_that_fails_is_reported_kept_and_done_by_restore(self):
        document = '<?xml version="1.0" encoding="UTF-16"?><Task version="1.3"></Task>'
        env = self.scheduler(f"/Query /XML\t0\t0\t0\t{document}\n"
                             "/Create\t1\t0\t0\tERROR: Access is denied.\n", task_exists=True)
        code, console = self.prefix.run_kit("--real-tools", "core_tests.exe", env=env,
                                            label="create-fails")
        self.assertEqual(code, 2, console)
        self.assertRegex(console, rf"Could not put back your task {self.task}: schtasks /Create "
                                  r"failed: ERROR: Access is denied\. \(exit code 1\)")
        [work] = self.new_work()
        pending, _ = journal_pending(self.prefix.unix(work + r"\journal.txt"))
        self.assertEqual([e[2:4] for e in pending], [["task", self.task]], console)
        # Everything else is back all the same.
        self.assert_ran_clean(console)

        code, refused = self.prefix.run_kit(env=env, label="create-fails-refused")
        self.assertEqual(code, 2, refused)
        self.assertIn(f"your task {self.task}", refused)
        self.assertIn(f'run-tests.cmd --restore "{work}"', refused)

        self.write_script(f"/Query /XML\t0\t0\t0\t{document}\n")
        code, restored = self.prefix.run_kit("--restore", work, env=env, label="create-restore")
        self.assertEqual(code, 0, restored)
        self.assertIn(f"Put back: your task {self.task}", restored)
        self.assertEqual(journal_pending(self.prefix.unix(work + r"\journal.txt"))[0], [])
        self.assertTrue(self.task_exists())
        self.assertEqual(self.scheduler_log().count("/Create\t/XML\t"), 2)

    def test_a_failed_delete_is_reported_and_kept(self):
        env = self.scheduler("/Delete\t1\t0\t0\tERROR: Access is denied.\n")
        code, console = self.prefix.run_kit("--real-tools", "core_tests.exe", env=env,
                                            label="delete-fails")
        self.assertEqual(code, 2, console)
        self.assertIn(f"Saved: there is no task {self.task}; it is deleted after the run.", console)
        self.assertRegex(console, rf"Could not put back your task {self.task}: schtasks /Delete "
                                  r"failed: ERROR: Access is denied\. \(exit code 1\)")
        self.assertNotIn(f"Deleted: your task", console)
        [work] = self.new_work()
        self.write_script("")
        code, restored = self.prefix.run_kit("--restore", work, env=env, label="delete-restore")
        self.assertEqual(code, 0, restored)
        self.assertEqual(journal_pending(self.prefix.unix(work + r"\journal.txt"))[0], [])

    def test_a_task_made_again_otherwise_than_saved_is_reported_and_kept(self):
        saved = ('<?xml version="1.0" encoding="UTF-16"?><Task version="1.3"><Triggers>'
                 "<CalendarTrigger><StartBoundary>2026-01-01T06:00:00+07:00</StartBoundary>"
                 "</CalendarTrigger></Triggers></Task>")
        other = saved.replace("06:00:00", "07:30:00")
        # The save reads the first document; Task Scheduler gives the other back after the
        # put-back's /Create.
        env = self.scheduler(f"/Query /XML\t0\t0\t0\t{saved}\tonce\n"
                             f"/Query /XML\t0\t0\t0\t{other}\n", task_exists=True)
        code, console = self.prefix.run_kit("--real-tools", "core_tests.exe", env=env,
                                            label="create-differs")
        self.assertEqual(code, 2, console)
        self.assertRegex(console, rf"Could not put back your task {self.task}: Task Scheduler "
                                  r"holds it otherwise than saved: [^\n]*StartBoundary")
        self.assertNotIn(f"Put back: your task", console)
        [work] = self.new_work()
        pending, _ = journal_pending(self.prefix.unix(work + r"\journal.txt"))
        self.assertEqual([e[2:4] for e in pending], [["task", self.task]], console)
        # Once Task Scheduler holds what was saved, --restore finds it put back.
        self.write_script(f"/Query /XML\t0\t0\t0\t{saved}\n")
        code, restored = self.prefix.run_kit("--restore", work, env=env, label="differs-restore")
        self.assertEqual(code, 0, restored)
        self.assertIn(f"Put back: your task {self.task}", restored)
        self.assertEqual(journal_pending(self.prefix.unix(work + r"\journal.txt"))[0], [])

    def test_the_users_agent_folder_is_lent_to_the_smoke_only_where_there_is_none(self):
        env = self.scheduler()
        # In the smoke's place, a program that lends the folder a configuration, as the
        # smoke's wake cases do, and crashes before it can take it away.
        smoke = os.path.join(self.prefix.drive_c, "kit", "tests", SMOKE)
        own = read(smoke)
        self.addCleanup(lambda: open(smoke, "wb").write(own))
        shutil.copyfile(os.path.join(args.build, "kit-check", "misbehave.exe"), smoke)
        top = os.path.join(self.prefix.drive_c, "users", self.prefix.env["USER"], "AppData",
                           "Local", "Kelvora")
        self.assertFalse(os.path.exists(top))
        self.addCleanup(shutil.rmtree, top, ignore_errors=True)
        folder = "C:\\users\\" + self.prefix.env["USER"] + "\\AppData\\Local\\Kelvora\\Windows"

        code, console = self.prefix.run_kit("--real-tools", "core_tests.exe", env=env,
                                            label="lend")
        self.assertEqual(code, 1, console)
        self.assertRegex(console, SMOKE + r": ended with code 3221225477")
        self.assertIn(f"Saved: there is no folder {folder}", console)
        self.assertIn(f"Deleted: the folder {folder}, which did not exist before the run",
                      console)
        self.assertFalse(os.path.exists(top), console)
        [work] = self.new_work()
        pending, entries = journal_pending(self.prefix.unix(work + r"\journal.txt"))
        self.assertEqual(pending, [], console)
        self.assertIn(["folder", folder], [e[2:4] for e in entries], console)

        # The user's own folder is left as it is, and not recorded.
        os.makedirs(os.path.join(top, "Windows"))
        config = os.path.join(top, "Windows", "config.json")
        with open(config, "w", encoding="utf-8") as f:
            f.write('{"Enabled":false}')
        self.earlier = set(os.listdir(self.temp))
        code, console = self.prefix.run_kit("--real-tools", "core_tests.exe", env=env,
                                            label="lend-own")
        self.assertEqual(code, 1, console)
        self.assertIn(f"Your agent folder {folder} exists: the smoke leaves it alone", console)
        self.assertEqual(read(config), b'{"Enabled":false}', console)
        self.assertEqual(os.listdir(top), ["Windows"], console)
        [work] = self.new_work()
        _, entries = journal_pending(self.prefix.unix(work + r"\journal.txt"))
        self.assertNotIn("folder", [e[2] for e in entries], console)

    def test_a_key_that_does_not_come_back_whole_is_reported_and_kept(self):
        # A journal whose saved values the registry cannot all hold at once: two names that
        # differ only in case, of which the import leaves one.
        def value(name, text):
            data = (text + "\0").encode("utf-16-le")
            return f"{name.encode().hex()},1,{data.hex()}"
        work = "kelvora-tests-partial-" + str(os.getpid())
        folder = os.path.join(self.temp, work)
        os.makedirs(folder)
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        subkey = CHROME_KEY.removeprefix("HKCU\\")
        saved = ";".join([value("Name", "one"), value("name", "two")])
        journal = os.path.join(folder, "journal.txt")
        with open(journal, "w", encoding="utf-8", newline="") as f:
            f.write(f"entry\t1\tkey\t{subkey}\t\tpresent\t{saved}\tSoftware\r\n")
        # Whatever the outcome, the classes after this one find nothing left to put back.
        self.addCleanup(lambda: open(journal, "a", newline="").write("done\t1\r\n"))
        self.addCleanup(self.prefix.wine, "reg", "delete", CHROME_KEY, "/f")
        windows_work = "C:\\users\\" + self.prefix.env["USER"] + "\\Temp\\" + work

        code, console = self.prefix.run_kit("--restore", windows_work, label="partial")
        self.assertEqual(code, 2, console)
        self.assertIn(f"Could not put back the registry key {CHROME_KEY}: it does not hold the "
                      "saved values after the import (error 13", console)
        self.assertEqual(journal_pending(self.prefix.unix(windows_work + r"\journal.txt"))[0]
                         [0][1], "1", console)

    def test_a_query_refused_stops_before_the_smoke_and_changes_nothing(self):
        env = self.scheduler("/Query /XML\t1\t0\t0\tERROR: Access is denied.\n",
                             task_exists=True)
        code, console = self.prefix.run_kit("--real-tools", "core_tests.exe", env=env,
                                            label="query-refused")
        self.assertEqual(code, 2, console)
        self.assertIn(f"{SMOKE}: not run: your own task {self.task} could not be saved first, "
                      "so nothing was changed", console)
        self.assertIn("Access is denied", console)
        self.assertNotRegex(console, SMOKE + r": \d+ passed")
        log = self.scheduler_log()
        self.assertNotIn("/Delete", log)
        self.assertNotIn("/Create", log)
        self.assertTrue(self.task_exists())
        self.assert_ran_clean(console)

    def test_a_window_closed_during_the_save_of_the_task_leaves_the_task_alone(self):
        env = self.scheduler("/Query /XML\t0\t0\t0\t\thang\n", task_exists=True)
        runner = self.start_kit("--real-tools", "core_tests.exe", label="closed-in-save", env=env)
        saving = self.await_file(runner, lambda: "/Query\t/XML\t" in self.scheduler_log())
        for image in ("cmd.exe", "kit-tool.exe", "schtasks.exe"):
            self.prefix.wine("taskkill", "/f", "/im", image)
        runner.wait(timeout=60)
        self.assertTrue(saving, self.console_of("closed-in-save"))
        [work] = self.new_work()
        self.write_script("")
        code, restored = self.prefix.run_kit("--restore", work, env=env, label="closed-restore")
        self.assertEqual(code, 0, restored)
        self.assertNotIn("task", restored.replace("kelvora-tests", ""))
        self.assertNotIn("/Delete", self.scheduler_log())
        self.assertTrue(self.task_exists())
        self.assert_ran_clean(restored)

    def test_a_smoke_whose_cases_all_skip_ran_no_case(self):
        # real_tools_tests finds the stand-in as the system's tool and skips every case.
        env = self.scheduler()
        code, console = self.prefix.run_kit("--real-tools", "core_tests.exe", env=env,
                                            label="smoke-skips")
        self.assertEqual(code, 3, console)
        self.assertRegex(console, SMOKE + r": 0 passed, 0 failed, [1-9]\d* skipped")
        self.assertIn(f"{SMOKE}: every case skipped, so the smoke ran no case. Not counted as "
                      "passed.", console)
        self.assert_ran_clean(console)

    # --- Without one ----------------------------------------------------------------------

    def test_ctrl_c_during_a_program_stops_the_run_and_puts_everything_back(self):
        self.put(HANG_NAME)
        self.prefix.reg_set(CHROME_KEY, {None: r"C:\Users\someone\native-host.json"})
        chrome_before = self.prefix.reg_query(CHROME_KEY)
        self.remember_system()
        runner = self.start_kit(HANG_NAME, "core_tests.exe", label="ctrl-c",
                                env={"GTEST_FILTER": "Utf8.*"})
        hanging = self.await_file(runner, lambda: linux_processes("\\tests\\" + HANG_NAME, self.prefix))
        self.assertTrue(hanging, self.console_of("ctrl-c"))
        # Wine turns SIGINT into the console's Ctrl+C for the process that gets it.
        for pid in linux_processes("kit-tool.exe", self.prefix):
            os.kill(pid, signal.SIGINT)
        code = runner.wait(timeout=120)
        console = self.console_of("ctrl-c")
        self.assertEqual(code, 4, console)
        self.assertIn(f"{HANG_NAME}: interrupted after", console)
        self.assertIn("The run was interrupted (Ctrl+C): what had not run yet did not run; "
                      "everything it changed is put back.", console)
        self.assertNotIn("core_tests.exe:", console)
        self.assertEqual(self.closing(console), (0, 1, 0))
        self.assertEqual(self.prefix.reg_query(CHROME_KEY), chrome_before, console)
        self.assert_ran_clean(console)
        self.assertEqual(linux_processes("\\tests\\" + HANG_NAME, self.prefix), [])

    def test_a_program_that_starts_a_child_and_hangs_is_ended_with_its_child(self):
        name = "spawn_tests.exe"
        self.put(name)
        self.addCleanup(self.prefix.wine, "taskkill", "/f", "/im", name)
        self.remember_system()
        code, console = self.prefix.run_kit("--time-limit", "5", name, label="spawn")
        self.assertEqual(code, 1, console)
        self.assertIn(f"{name}: still running after 5 s, stopped; counted as 1 failed", console)
        self.assertEqual(linux_processes("\\tests\\" + name, self.prefix), [], console)
        self.assert_ran_clean(console)

    def user_temp(self, temp):
        """TEMP and TMP as the user's environment gives them to every program (Wine takes
        them from the registry, never from Linux)."""
        for name in ("TEMP", "TMP"):
            done = self.prefix.wine("reg", "add", r"HKCU\Environment", "/v", name, "/d", temp,
                                    "/f")
            self.assertEqual(done.returncode, 0, done.stdout)

    def test_a_temp_folder_with_an_ampersand_or_vietnamese_letters_and_a_space(self):
        self.addCleanup(self.user_temp, "C:\\users\\" + self.prefix.env["USER"] + "\\Temp")
        for label, top, temp in (
                ("temp-ampersand", r"C:\R&D", r"C:\R&D\Temp"),
                ("temp-vietnamese", "C:\\users\\Nguyễn Văn",
                 "C:\\users\\Nguyễn Văn\\AppData\\Local\\Temp")):
            os.makedirs(self.prefix.unix(temp), exist_ok=True)
            self.addCleanup(shutil.rmtree, self.prefix.unix(top), ignore_errors=True)
            self.user_temp(temp)
            self.remember_system()
            code, console = self.prefix.run_kit("core_tests.exe", label=label,
                                                env={"GTEST_FILTER": "Utf8.*"})
            self.assertEqual(code, 0, console)
            self.assertIn(f"Work folder: {temp}\\kelvora-tests-", console)
            self.assertRegex(console, r"core_tests\.exe: [1-9]\d* passed, 0 failed")
            passed, failed, _ = self.closing(console)
            self.assertEqual(failed, 0, console)
            self.assert_ran_clean(console)
            zips = [f for f in os.listdir(self.prefix.unix(temp)) if f.startswith("kelvora-tests-")]
            self.assertEqual(len(zips), 1, console)
            self.assertTrue(os.path.exists(os.path.join(self.prefix.unix(temp), zips[0],
                                                        "kelvora-test-results.zip")))

    def test_an_option_without_its_value_is_refused_before_any_set_up(self):
        for label, arguments, says in (
                ("no-limit", ("--time-limit",), "--time-limit needs a number of seconds"),
                ("bad-limit", ("--time-limit", "soon", "core_tests.exe"),
                 "--time-limit needs a number of seconds"),
                ("no-folder", ("--restore",), "--restore needs the folder of the run")):
            code, console = self.prefix.run_kit(*arguments, label=label,
                                                env={"GTEST_FILTER": "Utf8.*"})
            self.assertEqual(code, 2, console)
            self.assertIn(says, console)
            self.assertNotIn("Work folder:", console)
            self.assertNotRegex(console, r"passed|Saved:")
            self.assertEqual(self.new_work(), [], console)

    def test_two_runs_at_once_one_refuses_and_says_why(self):
        self.put(HANG_NAME)
        self.remember_system()
        runs = [self.start_kit("--time-limit", "10", HANG_NAME, label=f"together-{i}")
                for i in (1, 2)]
        codes = sorted(r.wait(timeout=SHORT_RUN_SECONDS) for r in runs)
        consoles = [self.console_of(f"together-{i}") for i in (1, 2)]
        self.assertEqual(codes, [1, 2], consoles)
        refused = [c for c in consoles if "Another run of the kit is going on" in c]
        self.assertEqual(len(refused), 1, consoles)
        self.assertNotIn("Work folder:", refused[0])
        self.assertEqual(len(self.new_work()), 1, consoles)
        self.assert_ran_clean(consoles)
    # --- The window at the end ------------------------------------------------------------

    def on_terminal(self, command, label, key_after=None, env=None):
        """wine COMMAND on a terminal of its own, as a console window; what it showed, its
        exit code, and whether it waited for a key (sent once `key_after` was shown)."""
        import pty
        leader, follower = pty.openpty()
        runner = subprocess.Popen([*self.prefix.layout, self.prefix.loader, *command],
                                  env={**self.prefix.env, **(env or {})}, cwd=self.prefix.root,
                                  stdin=follower,
                                  stdout=follower, stderr=follower, start_new_session=True)
        os.close(follower)
        shown, waited = b"", False
        deadline = time.monotonic() + SHORT_RUN_SECONDS
        while time.monotonic() < deadline:
            ready, _, _ = select.select([leader], [], [], 1)
            if ready:
                try:
                    chunk = os.read(leader, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
                if key_after and not waited and key_after.encode() in shown:
                    # Still running, and waiting for someone to press a key.
                    time.sleep(1)
                    waited = runner.poll() is None
                    os.write(leader, b"x")
            elif runner.poll() is not None:
                break
        code = runner.wait(timeout=60)
        os.close(leader)
        with open(os.path.join(args.state, "runs", f"{label}.console.txt"), "wb") as f:
            f.write(shown)
        return shown.decode("utf-8", errors="replace"), code, waited

    def test_the_window_holds_after_a_double_click_and_not_with_input_from_nul(self):
        hold = "Press a key to close this window."
        # Explorer starts a .cmd as "cmd.exe /c <file>" on a console of its own, and
        # run-tests.cmd passes that command line on without its quotes. Wine's cmd.exe has
        # no %cmdcmdline%, so the runner is given it here as run-tests.cmd would.
        explorer = {"KELVORA_KIT_STARTED_BY": r"C:\WINDOWS\system32\cmd.exe /c C:\kit\run-tests.cmd "}
        shown, code, waited = self.on_terminal(
            [r"C:\kit\runner\kit-tool.exe", "run", "--time-limit"], "double-click",
            key_after=hold, env=explorer)
        self.assertEqual(code, 2, shown)
        self.assertIn("--time-limit needs a number of seconds", shown)
        self.assertTrue(waited, shown)
        # The same with its input from NUL: nobody is there to press a key.
        shown, code, waited = self.on_terminal(
            ["cmd", "/c", r"C:\kit\runner\kit-tool.exe run --time-limit < NUL"], "input-nul",
            env=explorer)
        self.assertEqual(code, 2, shown)
        self.assertIn("--time-limit needs a number of seconds", shown)
        self.assertNotIn(hold, shown)
        # And a prompt's command line (no /c), on the console.
        shown, code, waited = self.on_terminal(
            [r"C:\kit\runner\kit-tool.exe", "run", "--time-limit"], "prompt",
            env={"KELVORA_KIT_STARTED_BY": r"C:\WINDOWS\system32\cmd.exe "})
        self.assertEqual(code, 2, shown)
        self.assertNotIn(hold, shown)


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("what", nargs="+")
    args = parser.parse_args()
    if args.what == ["setup"]:
        setup()
        return
    if args.what == ["cleanup"]:
        cleanup()
        return
    suite = unittest.TestSuite()
    for name in args.what:
        if "." in name:  # one case: Class.test_name
            suite.addTests(unittest.defaultTestLoader.loadTestsFromName(name, sys.modules[__name__]))
        else:
            suite.addTests(unittest.defaultTestLoader.loadTestsFromTestCase(globals()[name]))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
