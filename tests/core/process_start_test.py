#!/usr/bin/python3
"""The first moments of both programs, run as built: a signal that comes
while the program starts, and what the environment makes of the working
directory.

A signal is sent while the program is held at a known point of its start,
before the event loop runs: writing to a full standard error pipe (the line
saying the sample settings were copied), or waiting for an X server that
does not answer. That it is held there is read from /proc.

    process_start_test.py <ostrel> <ostreld> <sample settings>
"""

import fcntl
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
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

    def seed_on_start(self):
        """No settings anywhere but an installed sample: the program copies
        it and says so on standard error before its event loop runs."""
        os.remove(os.path.join(self.cwd, "ostrel.cfg"))
        data = os.path.join(self.dir, "data")
        os.makedirs(os.path.join(data, "ostrel"))
        shutil.copy(SAMPLE, os.path.join(data, "ostrel", "ostrel.cfg"))
        self.env.update(XDG_DATA_HOME=data, XDG_DATA_DIRS=data)


def full_pipe():
    """A pipe whose buffer is full: the next write to it waits for a reader."""
    read, write = os.pipe()
    flags = fcntl.fcntl(write, fcntl.F_GETFL)
    fcntl.fcntl(write, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    try:
        while True:
            os.write(write, b"x" * 4096)
    except BlockingIOError:
        pass
    fcntl.fcntl(write, fcntl.F_SETFL, flags)
    return read, write


def waiting_call(pid):
    """The system call the process waits in and its first argument, as
    /proc/PID/syscall gives them; None while it runs."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
    except OSError:
        return None
    return tuple(fields[:2]) if len(fields) > 2 else None


def write_call_number():
    """This machine's number of write(2), from a process held writing to a full pipe."""
    read, write = full_pipe()
    shell = subprocess.Popen([sys.executable, "-c", "import os; os.write(2, b'x')"], stderr=write)
    os.close(write)
    try:
        until(lambda: waiting_call(shell.pid) is not None and waiting_call(shell.pid)[1] == "0x2",
              "a process waiting to write to its standard error")
        return waiting_call(shell.pid)[0]
    finally:
        shell.kill()
        shell.wait()
        os.close(read)


class NotifyListener:
    """The service's readiness notices, as systemd receives them."""

    def __init__(self, directory):
        self.path = os.path.join(directory, "notify")
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.socket.bind(self.path)
        self.socket.settimeout(20)
        self.states = []

    def wait_for(self, state):
        while state not in self.states:
            try:
                message = self.socket.recv(4096).decode()
            except socket.timeout:
                raise Failure("no %s notice (notices so far: %s)" % (state, self.states))
            self.states += [line for line in message.split("\n") if line.endswith("=1")]


def drain(fd):
    while os.read(fd, 65536):
        pass
    os.close(fd)


def held_while_writing(scratch, program, signum):
    """Starts `program` so that it waits writing to a full standard error,
    sends `signum` there, then lets it go on; returns the process."""
    scratch.seed_on_start()
    read, write = full_pipe()
    child = scratch.spawn(program, stderr=write)
    os.close(write)
    try:
        until(lambda: waiting_call(child.pid) == (WRITE, "0x2") or child.poll() is not None,
              "the program waiting to write to its standard error")
        if child.poll() is not None:
            raise Failure("ended with status %d before it was held" % child.returncode)
        child.send_signal(signum)
        time.sleep(0.05)  # room for a default action to end it
    finally:
        threading.Thread(target=drain, args=(read,), daemon=True).start()
    return child


def ended_with(child, status):
    try:
        child.wait(30)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
        raise Failure("did not end")
    if child.returncode != status:
        how = (" (killed by %s)" % signal.Signals(-child.returncode).name
               if child.returncode < 0 else "")
        raise Failure("ended with status %d%s, not %d" % (child.returncode, how, status))


def ends_on_a_signal_held_at_start(program, signum):
    scratch = Scratch()
    try:
        ended_with(held_while_writing(scratch, program, signum), 0)
    finally:
        scratch.close()


def service_rereads_on_a_sighup_held_at_start():
    scratch = Scratch()
    try:
        notices = NotifyListener(scratch.dir)
        scratch.env["NOTIFY_SOCKET"] = notices.path
        child = held_while_writing(scratch, OSTRELD, signal.SIGHUP)
        try:
            if child.poll() is not None:
                ended_with(child, 0)  # says how it ended
            notices.wait_for("READY=1")
            notices.wait_for("RELOADING=1")
            if child.poll() is not None:
                raise Failure("ended with status %d after the reload" % child.returncode)
        finally:
            child.send_signal(signal.SIGTERM)
        ended_with(child, 0)
    finally:
        scratch.close()


def window_showing_a_start_error_ends_on(signum):
    """No settings anywhere and no sample: error 53, whose box waits for OK
    before the event loop could take a signal."""
    scratch = Scratch()
    try:
        os.remove(os.path.join(scratch.cwd, "ostrel.cfg"))
        empty = os.path.join(scratch.dir, "empty")
        os.makedirs(empty)
        scratch.env.update(XDG_DATA_HOME=empty, XDG_DATA_DIRS=empty)
        child = scratch.spawn(OSTREL, stderr=subprocess.PIPE)
        said = b""
        while b"Run-time error '53'" not in said:
            line = child.stderr.readline()
            if not line:
                child.wait(20)
                raise Failure("ended with status %d without the report: %s"
                              % (child.returncode, said.decode()))
            said += line
        child.send_signal(signum)
        ended_with(child, 1)
    finally:
        scratch.close()


def free_display():
    """A listening socket where X clients look for display :N, and N."""
    for number in range(500, 600):
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            listener.bind("\0/tmp/.X11-unix/X%d" % number)
        except OSError:
            listener.close()
            continue
        if os.path.exists("/tmp/.X11-unix/X%d" % number):
            listener.close()
            continue
        listener.listen(4)
        listener.settimeout(20)
        return listener, number
    raise Failure("no free display number")


def window_ends_on_a_signal_while_connecting(signum):
    scratch = Scratch()
    listener, number = free_display()
    try:
        scratch.env.update(QT_QPA_PLATFORM="xcb", DISPLAY=":%d" % number)
        child = scratch.spawn(OSTREL, stderr=subprocess.PIPE)
        try:
            connection, _ = listener.accept()
        except socket.timeout:
            child.kill()
            raise Failure("the program never connected to the display")
        # Its connection set-up came: it waits for the server's answer now.
        connection.recv(12)
        child.send_signal(signum)
        time.sleep(0.05)
        connection.close()
        listener.close()
        ended_with(child, 1)
        said = child.stderr.read().decode()
        if "there is no display" not in said:
            raise Failure("did not say there is no display: " + said)
    finally:
        listener.close()
        scratch.close()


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
    ("ostreld ends on a SIGTERM held while it starts",
     lambda: ends_on_a_signal_held_at_start(OSTRELD, signal.SIGTERM)),
    ("ostreld rereads its settings on a SIGHUP held while it starts, and runs on",
     service_rereads_on_a_sighup_held_at_start),
    ("ostrel ends on a SIGTERM held while it starts",
     lambda: ends_on_a_signal_held_at_start(OSTREL, signal.SIGTERM)),
    ("ostrel ends on a SIGHUP held while it starts",
     lambda: ends_on_a_signal_held_at_start(OSTREL, signal.SIGHUP)),
    ("ostrel waiting for its display outlives a SIGTERM and says there is none",
     lambda: window_ends_on_a_signal_while_connecting(signal.SIGTERM)),
    ("ostrel waiting for its display outlives a SIGHUP and says there is none",
     lambda: window_ends_on_a_signal_while_connecting(signal.SIGHUP)),
    ("ostrel showing its start-up error box ends on a SIGTERM with the report's status 1",
     lambda: window_showing_a_start_error_ends_on(signal.SIGTERM)),
    ("ostrel makes no folder named by a relative XDG_RUNTIME_DIR",
     lambda: no_folder_for_a_relative_runtime_dir(OSTREL)),
    ("ostreld makes no folder named by a relative XDG_RUNTIME_DIR",
     lambda: no_folder_for_a_relative_runtime_dir(OSTRELD)),
]


def main():
    global WRITE
    WRITE = write_call_number()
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
