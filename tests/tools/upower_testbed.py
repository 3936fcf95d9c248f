#!/usr/bin/python3
"""A faked sysfs for the real UPower daemon: a umockdev testbed with power
supplies, changed on request. World starts it (under umockdev's preload
library, which it needs to send uevents) and talks to it through its
standard input and output, one JSON object a line each way:

    {"add": "BAT0", "attributes": {"type": "Battery", ...}}   a power supply
    {"set": "BAT0", "attributes": {"status": "Discharging"}}  changed, and told
    {"remove": "BAT1"}                                         taken away

Each command is answered {"ok": true} once done, or {"error": "..."}. The first
line out is {"root": DIR}, the testbed's root for UMOCKDEV_DIR. It ends when
its input closes.
"""

import json
import sys

import gi

gi.require_version("UMockdev", "1.0")
from gi.repository import UMockdev  # noqa: E402


def main():
    testbed = UMockdev.Testbed.new()
    paths = {}
    print(json.dumps({"root": testbed.get_root_dir()}), flush=True)
    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            command = json.loads(line)
            if "add" in command:
                name = command["add"]
                flat = []
                for key, value in command.get("attributes", {}).items():
                    flat += [key, str(value)]
                properties = []
                for key, value in command.get("properties", {}).items():
                    properties += [key, str(value)]
                paths[name] = testbed.add_device("power_supply", name, None, flat, properties)
                # A daemon already running hears of it as of a hot-plug.
                testbed.uevent(paths[name], "add")
            elif "set" in command:
                path = paths[command["set"]]
                for key, value in command.get("attributes", {}).items():
                    testbed.set_attribute(path, key, str(value))
                testbed.uevent(path, "change")
            elif "remove" in command:
                testbed.uevent(paths[command["remove"]], "remove")
                testbed.remove_device(paths.pop(command["remove"]))
            else:
                raise ValueError("unknown command")
            answer = {"ok": True}
        except Exception as e:  # noqa: BLE001 - told to the caller
            answer = {"error": "%s: %s" % (type(e).__name__, e)}
        print(json.dumps(answer), flush=True)


if __name__ == "__main__":
    main()
