// Bus addresses as the environment gives them, and the match rules that
// tell which handler a signal is for.
#include "fakes/busloop.h"
#include "platform/bus/busaddress.h"
#include "platform/bus/busmatchrule.h"
#include "platform/bus/busmessage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(BusAddress, TheSocketFormsAreTakenInOrderAndTheRestLeftOut)
{
    // With the slash in front this makes 109 characters, more than the 108 bytes Linux gives
    // sun_path.
    const std::string longPath(108, 'x');
    const struct {
        const char* Name;
        std::string Text;
        // An address here reads as abstract or not, then the name, then the guid where one is
        // given.
        std::vector<TBusAddress> Expected;
    } cases[] = {
        {"a path", "unix:path=/run/dbus/system_bus_socket", {{false, "/run/dbus/system_bus_socket"}}},
        {"an abstract name with a guid", "unix:abstract=/tmp/dbus-AbC,guid=0123", {{true, "/tmp/dbus-AbC", "0123"}}},
        {"escapes", "unix:path=/tmp/a%20b%2c%3B%3d", {{false, "/tmp/a b,;="}}},
        {"several, in turn", "unix:path=/a;unix:abstract=b", {{false, "/a"}, {true, "b"}}},
        {"other transports skipped", "tcp:host=localhost,port=1;unix:path=/a;launchd:env=X", {{false, "/a"}}},
        {"listening forms skipped", "unix:tmpdir=/tmp;unix:runtime=yes;unix:dir=/tmp", {}},
        {"a bad escape", "unix:path=/a%2;unix:path=/b%zz;unix:path=/c", {{false, "/c"}}},
        {"path and abstract both", "unix:path=/a,abstract=b", {}},
        {"a key twice", "unix:path=/a,path=/b", {}},
        {"a key without value", "unix:path", {}},
        {"an empty path", "unix:path=", {}},
        {"a zero inside", "unix:path=/a%00b", {}},
        {"too long for a socket", "unix:path=/" + longPath, {}},
        {"empty entries", ";;unix:path=/a;", {{false, "/a"}}},
        {"nothing", "", {}},
        {"no transport", "path=/a", {}},
    };
    // A bad entry is dropped alone: of /a%2, /b%zz and /c the first ends inside its escape, the
    // second has no hex digits, and /c remains. In the escapes row %2c, %3B and %3d must be
    // decoded after the text is split, or the comma and semicolon they stand for would cut the
    // path short.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ParseBusAddresses(c.Text), c.Expected);
    }
}

TEST(BusAddress, TheDefaultsWhenTheEnvironmentNamesNone)
{
    {
        const TScopedEnv system("DBUS_SYSTEM_BUS_ADDRESS", "");
        // Both usual places of the system bus socket come back, and their order is part of the
        // check.
        EXPECT_EQ(BusAddresses(bkSystem), (std::vector<TBusAddress>{{false, "/run/dbus/system_bus_socket"},
                                                                     {false, "/var/run/dbus/system_bus_socket"}}));
        const TScopedEnv session("DBUS_SESSION_BUS_ADDRESS", "");
        const TScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/1000");
        // The session bus has no fixed place: /bus is added to XDG_RUNTIME_DIR, here
        // /run/user/1000.
        EXPECT_EQ(BusAddresses(bkSession), (std::vector<TBusAddress>{{false, "/run/user/1000/bus"}}));
    }
    // Set outside the block, once the earlier override of the same variable has been destroyed, so
    // the two don't overlap.
    const TScopedEnv session("DBUS_SESSION_BUS_ADDRESS", "unix:abstract=s");
    EXPECT_EQ(BusAddresses(bkSession), (std::vector<TBusAddress>{{true, "s"}}));
}

TBusMessage Signal(const char* sender, const char* path, const char* member, const char* arg0)
{
    TBusMessage m = TBusMessage::Signal(path, "org.freedesktop.DBus.Properties", member);
    m.SetSender(sender);
    // A null arg0 leaves the body empty, which makes a signal without arguments rather than one
    // with an empty string.
    if (arg0)
        m.Append().String(arg0);
    return m;
}

TEST(BusMatchRule, SignalsMatchByPathInterfaceMemberAndFirstArgument)
{
    TBusMatchRule rule;
    // Asserted, because the rows below mean nothing if the rule wasn't taken.
    ASSERT_TRUE(rule.Parse("type='signal',sender='org.freedesktop.UPower',path='/org/x',"
                           "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',"
                           "arg0='org.freedesktop.UPower'"));
    // The first row matches although its sender is :1.5 and the rule names org.freedesktop.UPower:
    // Matches does not hold a unique name against a well-known one. The row with .Device appended
    // shows that the first argument is compared whole, not as a prefix.
    const struct {
        const char* Name;
        TBusMessage Message;
        bool Matches;
    } cases[] = {
        {"the signal", Signal(":1.5", "/org/x", "PropertiesChanged", "org.freedesktop.UPower"), true},
        {"another path", Signal(":1.5", "/org/y", "PropertiesChanged", "org.freedesktop.UPower"), false},
        {"another member", Signal(":1.5", "/org/x", "Other", "org.freedesktop.UPower"), false},
        {"another first argument", Signal(":1.5", "/org/x", "PropertiesChanged", "org.freedesktop.UPower.Device"),
         false},
        {"no argument", Signal(":1.5", "/org/x", "PropertiesChanged", nullptr), false},
        {"a call, not a signal", TBusMessage::MethodCall("a.b", "/org/x", "org.freedesktop.DBus.Properties",
                                                         "PropertiesChanged"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(rule.Matches(c.Message), c.Matches);
    }

    // The bus's own name is checked here; only the bus sends as it.
    ASSERT_TRUE(rule.Parse("type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged'"));
    EXPECT_TRUE(rule.Matches(Signal("org.freedesktop.DBus", "/a", "NameOwnerChanged", nullptr)));
    // A peer's unique name in place of the bus's own must fail, though the member fits.
    EXPECT_FALSE(rule.Matches(Signal(":1.9", "/a", "NameOwnerChanged", nullptr)));

    // In turn: nothing at all, no type, a key that isn't taken, a value without quotes and a quote
    // that is not closed.
    for (const char* bad : {"", "sender='a.b'", "type='signal',eavesdrop='true'", "type='signal',path=/a",
                            "type='signal',path='/a"})
        EXPECT_FALSE(rule.Parse(bad)) << bad;
}

} // namespace
