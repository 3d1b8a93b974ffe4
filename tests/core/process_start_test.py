#!/usr/bin/python3
"""The first moments of both programs, run as built: what the environment
makes of the working directory.

    process_start_test.py <ostrel> <ostreld> <sample settings>
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

OSTREL, OSTRELD, SAMPLE = (os.path.abspath(path) for path in sys.argv[1:4])


class Failure(Exception):
    pass


def until(condition, what, seconds=20):
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            raise Failure("never: " + what)
        time.sleep(0.01)


class Scratch:
    """A working directory with the sample settings, a temporary directory
    for the simulated port and a clean environment for one program."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="ostrel-start-")
        self.cwd = os.path.join(self.dir, "cwd")
        self.tmp = os.path.join(self.dir, "tmp")
        os.makedirs(self.cwd)
        os.makedirs(self.tmp)
        shutil.copy(SAMPLE, os.path.join(self.cwd, "ostrel.cfg"))
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        self.env.update(QT_QPA_PLATFORM="offscreen", QT_QPA_PLATFORMTHEME="",
                        TMPDIR=self.tmp, XDG_CONFIG_HOME=os.path.join(self.dir, "config"),
                        XDG_RUNTIME_DIR=os.path.join(self.dir, "run"))
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)

    def register(self):
        """The simulated port's register file when XDG_RUNTIME_DIR is not used."""
        return os.path.join(self.tmp, "ostrel-%d" % os.geteuid(), "port-888")

    def spawn(self, program, **popen):
        return subprocess.Popen([program, "--port", "simulated"], cwd=self.cwd, env=self.env,
                                stdout=subprocess.DEVNULL, **popen)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def no_folder_for_a_relative_runtime_dir(program):
    scratch = Scratch()
    try:
        scratch.env["XDG_RUNTIME_DIR"] = "relative-run"
        child = scratch.spawn(program, stderr=subprocess.DEVNULL)
        try:
            # Started: the simulated port's register is there (under TMPDIR,
            # since the relative value names no directory).
            until(lambda: os.path.exists(scratch.register()) or child.poll() is not None,
                  "the program started")
            if child.poll() is not None:
                raise Failure("ended with status %d before it started" % child.returncode)
        finally:
            child.send_signal(signal.SIGTERM)
            child.wait(20)
        made = os.listdir(scratch.cwd)
        if made != ["ostrel.cfg"]:
            raise Failure("the working directory holds %s" % sorted(made))
    finally:
        scratch.close()


CASES = [
    ("ostrel makes no folder named by a relative XDG_RUNTIME_DIR",
     lambda: no_folder_for_a_relative_runtime_dir(OSTREL)),
    ("ostreld makes no folder named by a relative XDG_RUNTIME_DIR",
     lambda: no_folder_for_a_relative_runtime_dir(OSTRELD)),
]


def main():
    failed = 0
    for name, case in CASES:
        try:
            case()
            print("PASS: " + name)
        except Failure as failure:
            failed += 1
            print("FAIL: %s: %s" % (name, failure))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
