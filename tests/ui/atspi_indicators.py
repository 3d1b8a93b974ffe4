#!/usr/bin/python3
"""What a screen reader finds of the main window's indicators, through AT-SPI.

Run inside a11y_session.sh while the program runs with bit 0 a toggle bit:
  atspi_indicators.py <ostrelctl>
Each indicator "Line N" must have a role a reader speaks (not "unknown") and
be "checked" exactly while its line is high, before and after a click on bit 0
through ostrelctl. Prints PASS or FAIL: ... and exits 0 or 1.
"""
import os
import subprocess
import sys
import time

import pyatspi


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


def find_lines():
    """The accessibles named Line 0 .. Line 5 of the application "ostrel"."""
    for _ in range(200):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None or app.name != "ostrel":
                continue
            found = pyatspi.findAllDescendants(
                app, lambda a: a.name.startswith("Line "))
            lines = {a.name: a for a in found}
            if all("Line %d" % i in lines for i in range(6)):
                return lines
        time.sleep(0.05)
    fail("no application ostrel with the indicators Line 0 .. Line 5 on the accessibility bus")


def checked(accessible):
    return accessible.getState().contains(pyatspi.STATE_CHECKED)


def register():
    """The simulated port's data register (port 888)."""
    with open(os.environ["XDG_RUNTIME_DIR"] + "/ostrel/port-888", "rb") as f:
        return f.read(1)[0]


def check_against_register(lines):
    """Every indicator checked exactly when its line is high."""
    levels = register()
    for i in range(6):
        if checked(lines["Line %d" % i]) != bool(levels >> i & 1):
            return "Line %d is %s while line %d is %s" % (
                i, "checked" if checked(lines["Line %d" % i]) else "not checked", i,
                "high" if levels >> i & 1 else "low")
    return None


def main():
    ctl = sys.argv[1]
    lines = find_lines()
    for i in range(6):
        role = lines["Line %d" % i].getRoleName()
        if role in ("unknown", "invalid", "", "filler", "panel"):
            fail("Line %d has the role %r, which a screen reader does not speak" % (i, role))
    wrong = check_against_register(lines)
    if wrong:
        fail(wrong)
    was = checked(lines["Line 0"])
    # The control interface comes up once the window is on screen.
    for _ in range(100):
        if subprocess.run([ctl, "click", "0"], capture_output=True).returncode == 0:
            break
        time.sleep(0.05)
    else:
        fail("ostrelctl click 0 found no Ostrel")
    for _ in range(100):
        if checked(lines["Line 0"]) != was:
            break
        time.sleep(0.05)
    else:
        fail("Line 0 kept its state when its line was toggled")
    wrong = check_against_register(lines)
    if wrong:
        fail(wrong)
    print("PASS: the indicators are %r with their state" % lines["Line 0"].getRoleName())


main()
