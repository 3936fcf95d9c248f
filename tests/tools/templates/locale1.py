'''systemd-localed

The system's locale, as "LANG=..." and "LC_*=..." entries, and SetLocale,
which changes it and announces the change with PropertiesChanged, as
`localectl set-locale` has localed do.

Parameters: Locale (a list of entries).
'''

import dbus

BUS_NAME = 'org.freedesktop.locale1'
MAIN_OBJ = '/org/freedesktop/locale1'
MAIN_IFACE = 'org.freedesktop.locale1'
SYSTEM_BUS = True


def load(mock, parameters):
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        'Locale': dbus.Array(parameters.get('Locale', ['LANG=C.UTF-8']), signature='s'),
        'VConsoleKeymap': 'us',
        'VConsoleKeymapToggle': '',
        'X11Layout': 'us',
        'X11Model': '',
        'X11Variant': '',
        'X11Options': '',
    }, signature='sv'))
    mock.AddMethods(MAIN_IFACE, [
        ('SetLocale', 'asb', '',
         'self.UpdateProperties("%s", {"Locale": dbus.Array(args[0], signature="s")})' % MAIN_IFACE),
        ('SetVConsoleKeyboard', 'ssbb', '', ''),
        ('SetX11Keyboard', 'ssssbb', '', ''),
    ])
