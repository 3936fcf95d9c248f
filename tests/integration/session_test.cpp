// The session lock from dbusmock's logind on a private system bus
// (tests/tools/with-system-bus.sh): LockedHint followed as it changes, only
// from logind itself, through logind leaving and joining; and the status
// window's clock standing still while the session is locked.

#include "app/appsettings.h"
#include "app/plim.h"
#include "fakes/busloop.h"
#include "fakes/fakeapplication.h"
#include "fakes/fakebeeper.h"
#include "fakes/fakeclock.h"
#include "fakes/fakelauncher.h"
#include "fakes/fakemediaplayer.h"
#include "fakes/fakenotifier.h"
#include "fakes/fakepowerrequest.h"
#include "fakes/fakepowersource.h"
#include "fakes/sdbusmessage.h"
#include "fakes/testfiles.h"
#include "led/ledclock.h"
#include "platform/bus/busnames.h"
#include "platform/bus/logindsession.h"
#include "platform/bus/busconnection.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace DBus = BusNames::DBus;
namespace Login1 = BusNames::Login1;
constexpr const char* MockInterface = "org.freedesktop.DBus.Mock";
// This id appears three times over: in the mock's AddSession, in XDG_SESSION_ID through the
// fixture, and as the last part of SessionPath. Change all of them together.
constexpr const char* SessionId = "c7";
constexpr const char* SessionPath = "/org/freedesktop/login1/session/c7";

// The tests' own connection, through sd-bus: it plays the desktop's locker
// and any other peer, with blocking calls, which is fine here.
class TLogindDriver {
public:
    TLogindDriver()
    {
        if (sd_bus_open_system(&FBus) < 0)
            throw std::runtime_error("cannot reach the private system bus");
        // The mock's session; a second test finds it there.
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // The result is deliberately not checked, because adding a session that an earlier driver
        // already added is refused. A session that is really absent still shows up at once, since
        // SetLocked(false) below then throws. That call also clears a hint left locked by an
        // earlier test.
        sd_bus_call_method(FBus, Login1::Name, Login1::Path, MockInterface, "AddSession", &error, nullptr, "ssusb",
                           SessionId, "seat0", 1000u, "user", 1);
        sd_bus_error_free(&error);
        SetLocked(false);
    }
    ~TLogindDriver()
    {
        // A non-empty FOwner means the name is still given up. The mock outlives this driver, so a
        // test that ends after Release alone would otherwise leave the next one without logind.
        if (!FOwner.empty())
            Rejoin();
        sd_bus_flush_close_unref(FBus);
    }
    TLogindDriver(const TLogindDriver&) = delete;
    TLogindDriver& operator=(const TLogindDriver&) = delete;

    // As a locker tells logind: one PropertiesChanged.
    void SetLocked(bool locked)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // sd-bus reads a "b" argument from the variable arguments as an int, hence the cast.
        const int r = sd_bus_call_method(FBus, Login1::Name, SessionPath, Login1::SessionInterface, "SetLockedHint",
                                         &error, nullptr, "b", static_cast<int>(locked));
        Finish(r, error, "SetLockedHint");
    }

    // A PropertiesChanged sent straight to one connection by whoever this
    // connection is: the bus delivers it past the match rule's sender.
    void SignalLockedTo(const std::string& destination, bool locked)
    {
        TSdBusMessage m;
        int r = sd_bus_message_new_signal(FBus, m.Receive(), SessionPath, DBus::PropertiesInterface,
                                          DBus::PropertiesChanged);
        if (r >= 0)
            r = sd_bus_message_set_destination(m.Get(), destination.c_str());
        // The body is the interface name, a dictionary of one entry (LockedHint, a variant of type
        // "b", the value), then 0 for an empty list of invalidated properties. The 1 and the 0 are
        // the array lengths sd-bus expects ahead of the elements.
        if (r >= 0)
            r = sd_bus_message_append(m.Get(), "sa{sv}as", Login1::SessionInterface, 1, Login1::LockedHint, "b",
                                      static_cast<int>(locked), 0);
        if (r >= 0)
            r = sd_bus_send(FBus, m.Get(), nullptr);
        // sd_bus_send may only queue the message. Flushing writes it out before the test goes on
        // to look for its effect.
        if (r >= 0)
            r = sd_bus_flush(FBus);
        if (r < 0)
            throw std::runtime_error("sending PropertiesChanged");
    }

    // logind's mock gives up its name, as a logind that stops does, and
    // later takes it back.
    void Release()
    {
        // The unique name has to be read while the well-known one still has an owner. Afterwards
        // it is the only address at which the mock can be told to rejoin, so AddCode and Call both
        // send to FOwner.
        FOwner = NameOwner();
        AddCode("Release", "self.connection.release_name('org.freedesktop.login1')");
        AddCode("Rejoin", "self.connection.request_name('org.freedesktop.login1')");
        Call("Release");
    }
    void Rejoin()
    {
        Call("Rejoin");
        // Cleared only after the call has succeeded, so that the destructor does not rejoin a
        // second time.
        FOwner.clear();
    }

private:
    std::string NameOwner()
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        TSdBusMessage reply;
        const int r = sd_bus_call_method(FBus, DBus::Name, DBus::Path, DBus::Interface, "GetNameOwner", &error,
                                         reply.Receive(), "s", Login1::Name);
        Finish(r, error, "GetNameOwner");
        const char* owner = nullptr;
        sd_bus_message_read(reply.Get(), "s", &owner);
        // The string read belongs to the reply, so it is copied out before the reply goes. A read
        // that fails leaves the pointer null and gives an empty name.
        return owner ? owner : "";
    }
    void AddCode(const char* method, const char* code)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(FBus, FOwner.c_str(), Login1::Path, MockInterface, "AddMethod", &error,
                                         nullptr, "sssss", "org.plim.Test", method, "", "", code);
        Finish(r, error, "AddMethod");
    }
    void Call(const char* method)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r =
            sd_bus_call_method(FBus, FOwner.c_str(), Login1::Path, "org.plim.Test", method, &error, nullptr, "");
        Finish(r, error, method);
    }
    static void Finish(int r, sd_bus_error& error, const char* what)
    {
        // The text is copied first because error.message is freed with the error. Freeing comes
        // before the throw, so both outcomes release it, and callers must not use the error
        // afterwards.
        const std::string message = r < 0 ? std::string(what) + ": " + (error.message ? error.message : "failed") : "";
        sd_bus_error_free(&error);
        if (r < 0)
            throw std::runtime_error(message);
    }

    sd_bus* FBus = nullptr;
    std::string FOwner; // while released
};

// A round trip on the program's connection: everything the bus sent before
// it has been handled, and what that posted has run, once it is answered.
void Sync(TBusConnection& bus)
{
    bool answered = false;
    TBusSlot slot;
    // GetId is answered by the bus itself, so this also works while logind is away. A failed
    // ASSERT leaves only this function, and the calling test goes on.
    ASSERT_TRUE(bus.Call(TBusMessage::MethodCall(DBus::Name, DBus::Path, DBus::Interface, "GetId"), &slot,
                         [&](TBusMessage&) { answered = true; }));
    bus.Arm();
    EXPECT_TRUE(PumpUntil([&] { return answered; }));
    PumpUntil([] { return true; });
}

class SessionOnBus : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(std::getenv("PLIM_WORLD_DIR"), nullptr) << "run under with-system-bus.sh"; }

    // Set for the whole test, before any TLogindSession is made in its body. A test that needs
    // another session overrides it in an inner scope.
    TScopedEnv Id{"XDG_SESSION_ID", SessionId};
    TLogindDriver Driver;
};

} // namespace

TEST_F(SessionOnBus, LockedHintIsFollowedWithoutWaiting)
{
    // Locked before the program's connection exists, so no change signal can reach it: the first
    // true has to come from the session's own question.
    Driver.SetLocked(true);
    TBusConnection bus{TestLoop()};
    TLogindSession session(bus);
    int changes = 0;
    session.OnChange = [&] { ++changes; };
    const auto started = Clock::now();
    session.Start();
    EXPECT_LT(Clock::now() - started, 100ms) << "start-up asks and goes on";
    EXPECT_FALSE(session.Unseen());

    // Locked before we started: known once logind has answered.
    ASSERT_TRUE(PumpUntil([&] { return session.Unseen(); }));
    EXPECT_EQ(session.SessionPath(), SessionPath);
    EXPECT_EQ(changes, 1);
    // Starting locked with one change counted, false makes 2, the first true 3, the repeated true
    // adds nothing, and the last false makes 4.
    const bool steps[] = {false, true, true, false};
    for (const bool locked : steps) {
        Driver.SetLocked(locked);
        ASSERT_TRUE(PumpUntil([&] { return session.Unseen() == locked; }));
    }
    // The wait for the repeated true is met at once, so the loop alone does not show that all
    // signals were handled. This round trip does, before the count is compared.
    Sync(bus);
    EXPECT_EQ(changes, 4) << "a hint set again to its value is no change";
}

TEST_F(SessionOnBus, OnlyLogindItselfLocksTheSession)
{
    TBusConnection bus{TestLoop()};
    TLogindSession session(bus);
    session.Start();
    ASSERT_TRUE(PumpUntil([&] { return !session.SessionPath().empty(); }));
    Sync(bus);

    // Anyone on the bus may send a signal straight to us.
    TLogindDriver stranger;
    stranger.SignalLockedTo(bus.UniqueName(), true);
    // Without the round trip a false here would prove nothing, as the signal might still be on its
    // way.
    Sync(bus);
    EXPECT_FALSE(session.Unseen());

    Driver.SetLocked(true);
    ASSERT_TRUE(PumpUntil([&] { return session.Unseen(); }));
    // The reverse case: a stranger must not be able to unlock a locked session either.
    stranger.SignalLockedTo(bus.UniqueName(), false);
    Sync(bus);
    EXPECT_TRUE(session.Unseen());
}

TEST_F(SessionOnBus, LogindLeavingUnlocksAndLogindJoiningIsAskedAgain)
{
    Driver.SetLocked(true);
    TBusConnection bus{TestLoop()};
    TLogindSession session(bus);
    session.Start();
    ASSERT_TRUE(PumpUntil([&] { return session.Unseen(); }));

    Driver.Release();
    ASSERT_TRUE(PumpUntil([&] { return !session.Unseen(); }));
    EXPECT_TRUE(session.SessionPath().empty());
    // Nobody sets the hint again after this, so the lock seen next comes from asking the returned
    // logind, which still holds true.
    Driver.Rejoin();
    ASSERT_TRUE(PumpUntil([&] { return session.Unseen(); }));
    Driver.SetLocked(false);
    ASSERT_TRUE(PumpUntil([&] { return !session.Unseen(); }));
}

TEST_F(SessionOnBus, NoSuchSessionOrNoLogindLocksNothing)
{
    {
        // The braces end this override, so that the second half has the valid id again and lacks
        // only logind.
        TScopedEnv other("XDG_SESSION_ID", "c404");
        TBusConnection bus{TestLoop()};
        TLogindSession session(bus);
        session.Start();
        Sync(bus);
        EXPECT_FALSE(session.Unseen());
        EXPECT_TRUE(bus.Connected());
    }
    // There is no Rejoin in this test; the driver's destructor does it.
    Driver.Release();
    TBusConnection bus{TestLoop()};
    TLogindSession session(bus);
    session.Start();
    Sync(bus);
    EXPECT_FALSE(session.Unseen());
    EXPECT_TRUE(session.SessionPath().empty());
}

// The status window's clock, with the real session lock beside fakes of
// everything else.
TEST_F(SessionOnBus, ALockedSessionStopsTheTickAndUnlockingStartsItAgain)
{
    const TTempDir temp("plim-session");
    TCallLog log;
    TFakeApplication app{&log};
    TFakePowerSource power{&log};
    TFakeBeeper beeper{&log};
    TFakeMediaPlayer player{&log};
    TFakePowerRequest request{&log};
    TFakeLauncher launcher;
    TFakeNotifier notifier{&log};
    TFakeClock time{9, 30, 0};

    TBusConnection bus{TestLoop()};
    TLogindSession session(bus);
    session.Start();
    TForm1Services services{app, power, beeper, player, request, launcher,
                            LocateAppFiles(PlimFileNames(), temp.Path().string() + "/plim"), power, notifier};
    // The form is given a pointer to the session, which is declared earlier and therefore
    // destroyed after the form.
    services.ScreenWatches = {&session};
    TForm1 form(services, TPlimOptions());
    ASSERT_TRUE(PumpUntil([&] { return !session.SessionPath().empty(); }));
    Sync(bus);
    EXPECT_TRUE(form.LEDClock1->Enabled());

    Driver.SetLocked(true);
    ASSERT_TRUE(PumpUntil([&] { return !form.LEDClock1->Enabled(); }));
    // While the tick stands still the chime's wake-up runs in its place, and it stops again on
    // unlocking.
    EXPECT_TRUE(form.ChimeWake().Running());

    // The time moves from 9:30:00 to 9:42:17 while the tick is stopped, so a title left from
    // before the lock cannot match below.
    time.Set(9, 42, 17, 300);
    Driver.SetLocked(false);
    ASSERT_TRUE(PumpUntil([&] { return form.LEDClock1->Enabled(); }));
    EXPECT_FALSE(form.ChimeWake().Running());
    EXPECT_EQ(app.Title(), FormatLongTime(9, 42, 17));
    EXPECT_NE(form.LEDClock1->Caption().find(app.Title()), std::string::npos);
}
