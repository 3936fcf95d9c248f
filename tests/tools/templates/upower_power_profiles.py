'''power-profiles-daemon 0.20 and later, on its newer name alone

dbusmock's power_profiles_daemon template serves the name every version
keeps (net.hadess.PowerProfiles); this one serves the name the daemon has
had since 0.20, with the properties a client reads. As the real daemon, it
refuses a profile it doesn't know; it refuses those of "Refused" too (a
polkit refusal), which org.plim.Test.Refuse changes.

Parameters: ActiveProfile, PerformanceDegraded, Profiles (names), Refused
(names).
'''

import dbus

from dbusmock import mockobject

BUS_NAME = 'org.freedesktop.UPower.PowerProfiles'
MAIN_OBJ = '/org/freedesktop/UPower/PowerProfiles'
MAIN_IFACE = 'org.freedesktop.UPower.PowerProfiles'
SYSTEM_BUS = True

# dbusmock's own Set, which this template's takes the place of.
_MOCK_SET = mockobject.DBusMockObject.Set


def _profiles(names):
    return dbus.Array([dbus.Dictionary({'Profile': name, 'Driver': 'dbusmock'}, signature='sv')
                       for name in names], signature='a{sv}')


def load(mock, parameters):
    mock.refused = set(parameters.get('Refused', []))
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        'ActiveProfile': parameters.get('ActiveProfile', 'balanced'),
        'PerformanceDegraded': parameters.get('PerformanceDegraded', ''),
        'Profiles': _profiles(parameters.get('Profiles', ['power-saver', 'balanced', 'performance'])),
        'Actions': dbus.Array([], signature='s'),
        'ActiveProfileHolds': dbus.Array([], signature='a{sv}'),
        'Version': '0.30',
    }, signature='sv'))
    mock.AddMethods('org.plim.Test', [
        ('Refuse', 'as', '', 'self.refused = set(args[0])'),
    ])


@dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ssv', out_signature='')
def Set(self, interface_name, property_name, value):
    if interface_name == MAIN_IFACE and property_name == 'ActiveProfile':
        if value in getattr(self, 'refused', ()):
            raise dbus.exceptions.DBusException('Not authorized to switch the profile.',
                                                name='org.freedesktop.DBus.Error.AccessDenied')
        known = [p['Profile'] for p in self.props[MAIN_IFACE]['Profiles']]
        if value not in known:
            raise dbus.exceptions.DBusException('Invalid profile name \'%s\'' % value,
                                                name='org.freedesktop.DBus.Error.InvalidArgs')
    _MOCK_SET(self, interface_name, property_name, value)
