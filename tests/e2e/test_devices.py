#!/usr/bin/python3
"""UPower's charge limit and the devices with a battery of their own (a
mouse, a keyboard), against dbusmock's UPower with the properties of UPower
1.90 added: the Charge Limit menu item where a battery has a limit, the
tooltip's lines, the device's low-battery notice, and that none of it shows
where UPower reports neither."""

import re

import harness
from harness import Battery, Options, Program, SessionBus
from harness import holds_for, wait_for

UPOWER_DEVICE = harness.UPOWER_DEVICE
ENABLE = "EnableChargeThreshold"
TIME_OR_NAME = re.compile(r"^(Plim ! \(Battery Status\)|\s*\d{1,2}:\d{2}(:\d{2})?.*)$")


def notify(replaces, summary, body, urgency):
    return 'Notify "plim" %d "plim" "%s" "%s" [] {"urgency": %d} -1' % (replaces, summary, body, urgency)


def add_method(s, path, name, code):
    s.gdbus(harness.UPOWER, path, "org.freedesktop.DBus.Mock.AddMethod", UPOWER_DEVICE, name, "b", "", code)


def calls(s, path, name):
    """The arguments of each call the mock's device saw: ["true", "false"]."""
    out = s.gdbus(harness.UPOWER, path, "org.freedesktop.DBus.Mock.GetMethodCalls", name)
    return re.findall(r"\[<(true|false)>\]", out)


def add_mouse(s, name="plim_mouse", model="MX Master 3", percentage=55.0, kind=5):
    path = s.add_battery(name, percentage, 0)
    s.gdbus(harness.UPOWER, harness.UPOWER_PATH, "org.freedesktop.DBus.Mock.SetDeviceProperties", path,
            "{'Type': <uint32 %d>, 'PowerSupply': <false>, 'Model': <'%s'>}" % (kind, model))
    s.add_device_property("WarningLevel", "<uint32 1>", path)
    return path


class ChargeLimit(harness.PlimTest):
    """On mains at 80 %, with a battery that UPower says can be held there."""

    def session_on_mains(self, program=None):
        return self.session(program=program, battery=Battery(on_battery=False, percentage=80.0, time_to_full=0))

    def add_limit(self, s, enabled=False):
        battery = s.add_battery("plim_bat0", 80.0, 0, charging=True)
        for name, value in (("ChargeStartThreshold", "<uint32 75>"), ("ChargeEndThreshold", "<uint32 80>"),
                            ("ChargeThresholdEnabled", "<%s>" % ("true" if enabled else "false")),
                            ("ChargeThresholdSupported", "<true>")):
            s.add_device_property(name, value, battery)
        return battery

    def menu_height(self, s):
        height = s.open_menu()[4]
        s.key("Escape")
        s.wait_no_popups()
        return height

    def tooltip(self, s):
        s.hover()
        text = s.wait_tooltip()[1]
        s.leave()
        return text

    def test_the_item_asks_and_the_tooltip_says_held(self):
        with self.session_on_mains() as s:
            before = self.menu_height(s)
            self.assertEqual(self.tooltip(s), "Charging: 80.0 %\nPower 10.0 W", "as before without a limit")
            battery = self.add_limit(s)
            # As UPower does once the sysfs files are written, and then the
            # battery stops at its limit.
            add_method(s, battery, ENABLE,
                       "self.Set('%s', 'ChargeThresholdEnabled', args[0])" % UPOWER_DEVICE)
            wait_for(lambda: self.menu_height(s) > before, timeout=3, what="the Charge Limit item")
            self.assertLess(self.menu_height(s), before * 1.2, "one item more")

            s.menu_command("Charge Limit")
            wait_for(lambda: calls(s, battery, ENABLE) == ["true"], timeout=3, what="EnableChargeThreshold(true)")
            s.gdbus(harness.UPOWER, harness.DISPLAY_DEVICE, "org.freedesktop.DBus.Mock.UpdateProperties",
                    UPOWER_DEVICE, "{'State': <uint32 5>, 'EnergyRate': <0.0>}")
            wait_for(lambda: self.tooltip(s) == "Plugged in, held at 80 %", timeout=4, what="held at 80 %")
            self.assertEqual(s.window_name(s.window), "Charging", "the caption as on mains")

            # The check mark follows the battery: the next click turns it off.
            s.menu_command("Charge Limit")
            wait_for(lambda: calls(s, battery, ENABLE) == ["true", "false"], timeout=3,
                     what="EnableChargeThreshold(false)")
            self.assertTrue(s.plim_alive())

    def test_a_refusal_is_an_error_box(self):
        with self.session_on_mains() as s:
            battery = self.add_limit(s)
            add_method(s, battery, ENABLE,
                       "raise dbus.exceptions.DBusException('Operation is not allowed.', "
                       "name='org.freedesktop.DBus.Error.AccessDenied')")
            wait_for(lambda: s.gdbus(harness.UPOWER, battery, "org.freedesktop.DBus.Properties.Get",
                                     UPOWER_DEVICE, "ChargeThresholdSupported").find("true") >= 0,
                     timeout=3, what="the limit")
            # The detail reaches plim without waiting: try until the item is there.
            def refused():
                s.menu_command("Charge Limit")
                s.wait_no_popups()
                return calls(s, battery, ENABLE)
            wait_for(refused, timeout=5, what="EnableChargeThreshold asked")
            box = wait_for(lambda: [w for w in s.search(".") if w != s.window and
                                    TIME_OR_NAME.match(s.window_name(w) or "")],
                           timeout=3, what="an error box captioned with the title")[0]
            self.assertTrue(holds_for(s.plim_alive), "plim must keep running")
            s.activate(box)
            s.key("Return")
            wait_for(lambda: box not in s.search("."), timeout=2, what="the error box to close")
            # Still off, and asked for on again.
            s.menu_command("Charge Limit")
            wait_for(lambda: calls(s, battery, ENABLE) == ["true", "true"], timeout=3, what="a second request")

    def test_switched_off(self):
        with self.session_on_mains(program=Program(ini="[Menu]\nChargeLimit=0\n")) as s:
            before = self.menu_height(s)
            battery = self.add_limit(s, enabled=True)
            s.gdbus(harness.UPOWER, harness.DISPLAY_DEVICE, "org.freedesktop.DBus.Mock.UpdateProperties",
                    UPOWER_DEVICE, "{'State': <uint32 5>, 'EnergyRate': <0.0>}")
            wait_for(lambda: self.tooltip(s) == "Plugged in, held at 80 %", timeout=4, what="held at 80 %")
            self.assertEqual(self.menu_height(s), before, "no item")
            s.menu_command("Charge Limit")  # the key opens nothing
            self.assertTrue(holds_for(lambda: calls(s, battery, ENABLE) == [], 1.0))
            s.key("Escape")


class Devices(harness.PlimTest):

    def test_the_tooltip_lists_them_as_they_come_and_go(self):
        with self.session() as s:
            s.hover()
            self.assertEqual(s.wait_tooltip()[1], "Discharging: 80.0 %\nTime left 2:00\nPower 10.0 W")
            s.leave()
            mouse = add_mouse(s)
            keyboard = add_mouse(s, "plim_keyboard", "K380", 40.0, kind=6)
            s.add_device_property("BatteryLevel", "<uint32 3>", keyboard)
            s.hover()
            (wid, _, _, _, _), _ = s.wait_tooltip()
            wait_for(lambda: s.window_text(wid) == "Discharging: 80.0 %\nTime left 2:00\nPower 10.0 W\n"
                                                   "Keyboard K380: low\nMouse MX Master 3: 55 %",
                     timeout=3, what="both devices")
            # An open tooltip follows them.
            s.set_device("Percentage", "<54.0>", mouse)
            wait_for(lambda: s.window_text(wid).endswith("Mouse MX Master 3: 54 %"), timeout=3,
                     what="the new charge")
            s.gdbus(harness.UPOWER, harness.UPOWER_PATH, "org.freedesktop.DBus.Mock.RemoveDevice", keyboard)
            wait_for(lambda: s.window_text(wid) == "Discharging: 80.0 %\nTime left 2:00\nPower 10.0 W\n"
                                                   "Mouse MX Master 3: 54 %",
                     timeout=3, what="the keyboard gone")

    def test_switched_off_in_the_tooltip(self):
        with self.session(program=Program(ini="[Display]\nDevices=0\n")) as s:
            add_mouse(s)
            self.assertTrue(holds_for(lambda: s.plim_alive(), 0.5))
            s.hover()
            self.assertEqual(s.wait_tooltip()[1], "Discharging: 80.0 %\nTime left 2:00\nPower 10.0 W")


class DeviceNotice(harness.PlimTest):

    def session_with_server(self, program=None):
        return self.session(program=program,
                            world=Options(session_bus=SessionBus({"notification_daemon": {}})))

    def assertNotices(self, s, expected, settle=0.5):
        try:
            wait_for(lambda: len(s.notices()) >= len(expected), timeout=3, what="%d notices" % len(expected))
        except harness.HarnessError:
            pass
        holds_for(lambda: len(s.notices()) <= len(expected), settle)
        self.assertEqual(s.notices(), expected)

    def test_a_notice_of_its_own_once_a_discharge(self):
        with self.session_with_server() as s:
            # The machine's own notice first.
            s.gdbus(harness.UPOWER, harness.DISPLAY_DEVICE, "org.freedesktop.DBus.Mock.UpdateProperties",
                    UPOWER_DEVICE, "{'Percentage': <9.0>, 'TimeToEmpty': <int64 840>}")
            s.set_device("WarningLevel", "<uint32 3>")
            battery_low = notify(0, "Battery low", "9 % left (0:14)", 1)
            self.assertNotices(s, [battery_low])

            mouse = add_mouse(s)
            s.set_device("Percentage", "<9.0>", mouse)
            s.set_device("WarningLevel", "<uint32 3>", mouse)
            # Not in the machine's notice's place (that one is id 1).
            mouse_low = notify(0, "Mouse battery low: 9 %", "MX Master 3", 1)
            self.assertNotices(s, [battery_low, mouse_low])
            s.set_device("WarningLevel", "<uint32 1>", mouse)
            s.set_device("WarningLevel", "<uint32 3>", mouse)
            self.assertNotices(s, [battery_low, mouse_low])
            # Charging it closes its notice and nothing else.
            s.set_device("State", "<uint32 1>", mouse)
            self.assertNotices(s, [battery_low, mouse_low, "CloseNotification 2"])

    def test_switched_off_apart_from_the_machines(self):
        with self.session_with_server(program=Program(ini="[Notify]\nLowDevice=0\n")) as s:
            mouse = add_mouse(s)
            s.set_device("Percentage", "<9.0>", mouse)
            s.set_device("WarningLevel", "<uint32 3>", mouse)
            self.assertNotices(s, [], settle=1.0)
            s.gdbus(harness.UPOWER, harness.DISPLAY_DEVICE, "org.freedesktop.DBus.Mock.UpdateProperties",
                    UPOWER_DEVICE, "{'Percentage': <9.0>, 'TimeToEmpty': <int64 840>}")
            s.set_device("WarningLevel", "<uint32 3>")
            self.assertNotices(s, [notify(0, "Battery low", "9 % left (0:14)", 1)])


if __name__ == "__main__":
    harness.main()
