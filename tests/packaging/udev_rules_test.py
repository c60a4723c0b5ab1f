#!/usr/bin/env python3
"""Applies a udev rules file to made-up devices as udev would, and checks the tags and
properties each device ends up with, and the node's group and mode. No device of the kit's vendor is plugged in where the
tests run, so the devices are property sets: the node's own subsystem and kernel name, and its
parent devices with their attributes, nearest first.

Only the keys the rules file needs are understood; any other key fails the test rather than
being skipped, so a rule that this reading cannot follow is never taken as checked.

Usage: udev_rules_test.py RULES_FILE
"""
import fnmatch
import re
import shutil
import subprocess
import sys

TOKEN = re.compile(r'\s*([A-Z_]+)(?:\{([^}]*)\})?\s*(==|!=|\+=|-=|:=|=)\s*"((?:[^"\\]|\\.)*)"\s*,?')


def rules(text):
    """The rules of the file, each a list of (key, attribute, operator, value)."""
    logical = text.replace("\\\n", "")
    for number, line in enumerate(logical.splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        tokens, pos = [], 0
        while pos < len(line):
            match = TOKEN.match(line, pos)
            if not match:
                raise ValueError(f"line {number}: cannot read '{line[pos:]}'")
            tokens.append(match.groups())
            pos = match.end()
        yield tokens


def matches(pattern, value):
    # udev patterns are shell globs; "|" separates alternatives.
    return value is not None and any(fnmatch.fnmatchcase(value, p) for p in pattern.split("|"))


def apply(rule_list, device):
    """The tags, properties and node owner (GROUP, MODE) the device has after the rules ran
    over it."""
    tags, env, node = set(), dict(device.get("env", {})), {}
    for tokens in rule_list:
        own = [t for t in tokens if t[2] in ("==", "!=")]
        parent_keys = [t for t in own if t[0] in ("ATTRS", "SUBSYSTEMS")]
        ok = True
        for key, attr, op, value in own:
            if key == "SUBSYSTEM":
                found = matches(value, device["subsystem"])
            elif key == "KERNEL":
                found = matches(value, device["kernel"])
            elif key == "ENV":
                found = matches(value, env.get(attr))
            elif key == "TAG":
                found = any(matches(value, tag) for tag in tags)
            elif key in ("ATTRS", "SUBSYSTEMS"):
                continue
            else:
                raise ValueError(f"match key {key} is not understood here")
            ok = ok and (found == (op == "=="))
        # Every parent key must hold on one and the same device of the chain.
        if parent_keys:
            ok = ok and any(
                all(
                    matches(value, node["attrs"].get(attr) if key == "ATTRS" else node["subsystem"])
                    == (op == "==")
                    for key, attr, op, value in parent_keys
                )
                for node in [device] + device["parents"]
            )
        if not ok:
            continue
        for key, attr, op, value in tokens:
            if op in ("==", "!="):
                continue
            if key == "TAG" and op in ("+=", "="):
                if op == "=":
                    tags.clear()
                tags.add(value)
            elif key == "TAG" and op == "-=":
                tags.discard(value)
            elif key == "ENV" and op in ("=", ":="):
                env[attr] = value
            elif key in ("GROUP", "MODE") and op in ("=", ":="):
                node[key] = value
            else:
                raise ValueError(f"assignment {key}{op} is not understood here")
    return tags, env, node


def usb_device(vendor, product):
    return {"subsystem": "usb", "attrs": {"idVendor": vendor, "idProduct": product}}


def hidraw(vendor, product):
    hid = {"subsystem": "hid", "attrs": {}}
    interface = {"subsystem": "usb", "attrs": {"bInterfaceNumber": "00"}}
    return {"subsystem": "hidraw", "kernel": "hidraw0", "attrs": {},
            "parents": [hid, interface, usb_device(vendor, product)]}


def tty(vendor, product):
    port = {"subsystem": "usb-serial", "attrs": {"port_number": "0"}}
    interface = {"subsystem": "usb", "attrs": {"bInterfaceNumber": "00"}}
    return {"subsystem": "tty", "kernel": "ttyUSB0", "attrs": {},
            "parents": [port, interface, usb_device(vendor, product)]}


# The master module's node for the gateway service's group; udev's default (root, 0600 for
# hidraw) everywhere else.
GATEWAY_GROUP = {"GROUP": "ferrolink", "MODE": "0660"}

# device, whether the user at the seat gets it (uaccess), whether ModemManager keeps away, the
# node's group and mode.
CASES = [
    ("master module's hidraw 10c4:83b4", hidraw("10c4", "83b4"), True, False, GATEWAY_GROUP),
    ("serial adapter tty 10c4:ea60", tty("10c4", "ea60"), True, True, {}),
    ("serial adapter tty 10c4:8a5e", tty("10c4", "8a5e"), True, True, {}),
    ("other hidraw of the vendor 10c4:8468", hidraw("10c4", "8468"), False, False, {}),
    ("hidraw of another vendor 046d:83b4", hidraw("046d", "83b4"), False, False, {}),
    ("tty of another vendor 0403:6001", tty("0403", "6001"), False, False, {}),
    ("the USB device 10c4:ea60 itself",
     dict(usb_device("10c4", "ea60"), kernel="1-1", parents=[]), False, False, {}),
]


def udevadm_verdict(path):
    """udevadm's own check of the file where this udev has one (udev 253 and later)."""
    udevadm = shutil.which("udevadm")
    if not udevadm or subprocess.run([udevadm, "verify", "--help"],
                                     capture_output=True).returncode != 0:
        print("udevadm verify is not available here: only the reading below checks the file")
        return True
    result = subprocess.run([udevadm, "verify", path], capture_output=True, text=True)
    print(result.stdout + result.stderr, end="")
    return result.returncode == 0


def main():
    path = sys.argv[1]
    with open(path, encoding="utf-8") as file:
        rule_list = list(rules(file.read()))
    failures = 0 if udevadm_verdict(path) else 1
    for name, device, uaccess, mm_ignore, owner in CASES:
        tags, env, node = apply(rule_list, device)
        got = ("uaccess" in tags, env.get("ID_MM_DEVICE_IGNORE") == "1", node)
        if got != (uaccess, mm_ignore, owner):
            print(f"FAIL: {name}: uaccess {got[0]}, ModemManager ignores it {got[1]}, "
                  f"node {got[2]}; expected {uaccess}, {mm_ignore}, {owner}")
            failures += 1
    if failures:
        sys.exit(1)
    print("every device gets what the rules should give it")


if __name__ == "__main__":
    main()
