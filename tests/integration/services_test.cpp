// The services beside the power source against mock daemons on a private
// system bus (tests/tools/world.py, see services.cmake): power-profiles-
// daemon on both its names (dbusmock's template for net.hadess.PowerProfiles,
// ours for the newer name), logind's inhibitor and systemd-localed.

#include "fakes/busloop.h"
#include "fakes/sdbusmessage.h"
#include "platform/bus/busmessage.h"
#include "platform/bus/busnames.h"
#include "platform/bus/busslot.h"
#include "platform/bus/localedwatch.h"
#include "platform/bus/logindinhibitor.h"
#include "platform/bus/powerprofilesdaemon.h"
#include "platform/bus/busconnection.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace DBus = BusNames::DBus;
namespace Profiles = BusNames::PowerProfiles;
namespace Login1 = BusNames::Login1;
namespace Locale1 = BusNames::Locale1;
// python-dbusmock's own control interface: AddMethod, which Release uses to teach a mock new
// methods, and EmitSignal are called through it.
constexpr const char* MockInterface = "org.freedesktop.DBus.Mock";
// Carries the methods that only the tests call: Release and Rejoin, added at run time, and Refuse.
constexpr const char* TestInterface = "org.plim.Test";
// Given to the inhibitor and built into Held as well, so the text logind's mock reports back can
// be compared whole.
constexpr const char* Why = "Keep Awake is checked";

// A second connection that plays the system: it drives the mocks with
// blocking calls, which is fine here and never in the program.
class TDriver {
public:
    TDriver()
    {
        // sd_bus_open_system makes a fresh connection each time and takes its address from
        // DBUS_SYSTEM_BUS_ADDRESS when that is set, which is how a private bus can stand in for
        // the machine's.
        if (sd_bus_open_system(&FBus) < 0)
            throw std::runtime_error("cannot reach the private system bus");
    }
    ~TDriver()
    {
        // Needs FBus still open, so it comes before the close. After a normal TearDown the list is
        // already empty and this does nothing.
        RejoinAll();
        sd_bus_flush_close_unref(FBus);
    }
    // FBus is released in the destructor, so a copy would release the same connection a second
    // time.
    TDriver(const TDriver&) = delete;
    TDriver& operator=(const TDriver&) = delete;

    // The values go through C varargs and must match the sd-bus signature in types: plain pointers
    // and integers, never a std::string. An array is its count followed by its elements, so "as",
    // 1, "performance" sends one string and "as", 0 an empty list. The reply's contents are
    // dropped; a failure throws from Finish.
    template <class... T>
    void Call(const char* name, const char* path, const char* interface, const char* method, const char* types,
              T... values)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(FBus, name, path, interface, method, &error, nullptr, types, values...);
        Finish(r, error, method);
    }

    // A string property of a mock.
    std::string Property(const char* name, const char* path, const char* interface, const char* property)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        char* value = nullptr;
        const int r = sd_bus_get_property_string(FBus, name, path, interface, property, &error, &value);
        // Throws on failure while value is still null, so nothing is left to free. On success
        // sd-bus has allocated the string and it is ours to free once copied.
        Finish(r, error, property);
        std::string result = value ? value : "";
        free(value);
        return result;
    }
    void SetProperty(const char* name, const char* path, const char* interface, const char* property,
                     const char* value)
    {
        // The v in "ssv" takes two arguments, the signature of its content and then the content,
        // hence the extra "s" before the value.
        Call(name, path, DBus::PropertiesInterface, DBus::Set, "ssv", interface, property, "s", value);
    }

    // logind's mock: the inhibitors it holds, as "what who why mode".
    std::vector<std::string> Inhibitors()
    {
        // A mock that has released its name still runs and still holds its list, so the KeepAwake
        // tests can see a lock closed while logind looks gone.
        sd_bus_error error = SD_BUS_ERROR_NULL;
        TSdBusMessage reply;
        // The mock by its own unique name while it has let go of logind's.
        std::string destination = Login1::Name;
        for (const TReleased& released : FReleased) {
            if (released.Name == Login1::Name)
                destination = released.Owner;
        }
        int r = sd_bus_call_method(FBus, destination.c_str(), Login1::Path, Login1::ManagerInterface, "ListInhibitors",
                                   &error, reply.Receive(), "");
        Finish(r, error, "ListInhibitors");
        std::vector<std::string> list;
        // Steps into the array so that each read below takes one struct; a read returns 0 at the
        // array's end. If entering fails the list stays empty.
        r = sd_bus_message_enter_container(reply.Get(), 'a', "(ssssuu)");
        // These will point into the reply's own memory, so they are copied into strings while
        // reply is alive. uid and pid are read only because the signature has them.
        const char *what, *who, *why, *mode;
        std::uint32_t uid, pid;
        while (r >= 0 && sd_bus_message_read(reply.Get(), "(ssssuu)", &what, &who, &why, &mode, &uid, &pid) > 0)
            list.push_back(std::string(what) + " " + who + " " + why + " " + mode);
        return list;
    }

    // A PropertiesChanged of one property sent straight to one connection,
    // past every match's sender.
    template <class... V>
    void ChangedTo(const std::string& destination, const char* path, const char* interface, const char* property,
                   const char* type, V... value)
    {
        // Each step runs only if the one before succeeded, so r keeps the first error and a single
        // check at the end covers them all.
        TSdBusMessage m;
        int r = sd_bus_message_new_signal(FBus, m.Receive(), path, DBus::PropertiesInterface, DBus::PropertiesChanged);
        if (r >= 0)
            r = sd_bus_message_set_destination(m.Get(), destination.c_str());
        // Traced with "as", 1, "LANG=en_US.UTF-8" for type and value: one changed property whose
        // variant holds a list of one string, then the closing 0 as the count of invalidated
        // names.
        if (r >= 0)
            r = sd_bus_message_append(m.Get(), "sa{sv}as", interface, 1, property, type, value..., 0);
        if (r >= 0)
            r = sd_bus_send(FBus, m.Get(), nullptr);
        // sd_bus_send may only queue the message, and a signal has no answer to wait for, so the
        // flush is what surely puts it on the wire.
        if (r >= 0)
            r = sd_bus_flush(FBus);
        if (r < 0)
            throw std::runtime_error("cannot send a signal");
    }

    bool Owned(const char* name)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        TSdBusMessage reply;
        const int r = sd_bus_call_method(FBus, DBus::Name, DBus::Path, DBus::Interface, "NameHasOwner", &error,
                                         reply.Receive(), "s", name);
        Finish(r, error, "NameHasOwner");
        int owned = 0;
        sd_bus_message_read(reply.Get(), "b", &owned);
        return owned != 0;
    }

    // The mock gives up its name and takes it back, as a daemon that stops
    // and starts does; the bus tells everyone with NameOwnerChanged.
    void Release(const char* name, const char* path)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        TSdBusMessage reply;
        // Asked before the name is given up: afterwards the unique name is the only way to reach
        // the mock, and the bus could no longer tell whose it was.
        int r = sd_bus_call_method(FBus, DBus::Name, DBus::Path, DBus::Interface, "GetNameOwner", &error,
                                   reply.Receive(), "s", name);
        Finish(r, error, "GetNameOwner");
        const char* owner = nullptr;
        sd_bus_message_read(reply.Get(), "s", &owner);
        const std::string unique = owner ? owner : "";
        // The code strings are Python that the mock runs on itself when the method is called; the
        // two empty strings are its in and out signatures. Adding Rejoin now leaves a single call
        // for later.
        for (const auto& [method, code] :
             {std::pair<const char*, std::string>{"Release", std::string("self.connection.release_name('") + name + "')"},
              {"Rejoin", std::string("self.connection.request_name('") + name + "')"}})
            Call(unique.c_str(), path, MockInterface, "AddMethod", "sssss", TestInterface, method, "", "",
                 code.c_str());
        Call(unique.c_str(), path, TestInterface, "Release", "");
        // Recorded only once the release has succeeded. The path is kept as a bare pointer, so
        // callers pass constants that outlive the driver.
        FReleased.push_back({name, path, unique});
    }
    void Rejoin(const char* name)
    {
        for (auto it = FReleased.begin(); it != FReleased.end(); ++it) {
            if (it->Name == name) {
                // Copied because erase destroys the entry. From RejoinAll, name itself points into
                // that entry, so nothing may read name after the erase.
                const TReleased released = *it;
                FReleased.erase(it);
                Call(released.Owner.c_str(), released.Path, TestInterface, "Rejoin", "");
                return;
            }
        }
        throw std::runtime_error(std::string(name) + " was not released");
    }
    void RejoinAll()
    {
        // Each Rejoin erases an entry, so the loop ends. The name released last is taken back
        // first.
        while (!FReleased.empty())
            Rejoin(FReleased.back().Name.c_str());
    }

private:
    static void Finish(int r, sd_bus_error& error, const char* what)
    {
        // The text is built before the error is freed, since error.message belongs to it, and
        // thrown only after, so a failure doesn't leak it.
        const std::string message = r < 0 ? std::string(what) + ": " + (error.message ? error.message : "failed") : "";
        sd_bus_error_free(&error);
        if (r < 0)
            throw std::runtime_error(message);
    }

    // What it takes to reach a mock that has no well-known name: the name it gave up, its object
    // path and its unique name on the bus.
    struct TReleased {
        std::string Name;
        const char* Path;
        std::string Owner;
    };
    sd_bus* FBus = nullptr;
    std::vector<TReleased> FReleased;
};

// A round trip on the program's connection: every signal the bus sent before
// it has been handled once the answer is in.
void Sync(TBusConnection& bus)
{
    // The callback writes here by reference, so this and the slot have to stay in scope until the
    // pumping is over.
    bool answered = false;
    TBusSlot slot;
    // GetId is answered by the bus itself, so this works with every mock's name released. Messages
    // to one connection arrive in order, which makes the answer a marker behind the earlier
    // signals.
    ASSERT_TRUE(bus.Call(TBusMessage::MethodCall(DBus::Name, DBus::Path, DBus::Interface, "GetId"), &slot,
                         [&](TBusMessage&) { answered = true; }));
    bus.Arm();
    // A failed ASSERT returns from Sync only; the calling test is marked as failed but runs on.
    ASSERT_TRUE(PumpUntil([&] { return answered; }));
    // And the actions the answers posted.
    Fl::wait(0);
}

// The mocks outlive a single test, so state is put back in TearDown rather than built anew in
// SetUp.
class ServicesOnBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checked before the driver connects: outside the test world the calls that follow would
        // go to the machine's own system bus.
        ASSERT_NE(std::getenv("PLIM_WORLD_DIR"), nullptr) << "run under tests/tools/world.py (services.cmake)";
        Driver = std::make_unique<TDriver>();
    }
    void TearDown() override
    {
        // First, because the resets below address the daemons by their well-known names.
        Driver->RejoinAll();
        // Each test starts from the daemons' defaults.
        for (const auto& end : {std::pair{Profiles::Name, Profiles::Path}, {Profiles::LegacyName, Profiles::LegacyPath}})
            Driver->SetProperty(end.first, end.second, end.first, Profiles::ActiveProfile, "balanced");
        // Clears the "lap-detected" that the older name's test leaves behind.
        Driver->SetProperty(Profiles::LegacyName, Profiles::LegacyPath, Profiles::LegacyInterface,
                            Profiles::PerformanceDegraded, "");
        // A count of 0 sends an empty list, so a profile refused in one test isn't refused in the
        // next.
        Driver->Call(Profiles::Name, Profiles::Path, TestInterface, "Refuse", "as", 0);
    }

    std::unique_ptr<TDriver> Driver;
};

// The program's side: a connection that takes descriptors, and the services.
struct TProgram {
    // Declared before the service that refers to it, so it is built first and destroyed last.
    TBusConnection Bus{TestLoop(), bkSystem, true};
    TPowerProfilesDaemon Profiles{Bus};
    int Changes = 0;
    std::vector<std::string> Refusals;

    TProgram()
    {
        // Both callbacks hold this, so a TProgram has to stay where it was built. They are set
        // here, ahead of the Start each test calls.
        Profiles.OnChange = [this] { ++Changes; };
        Profiles.OnRefused = [this](const std::string& reason) { Refusals.push_back(reason); };
    }
};

// Asks over the driver's connection, so a test compares what the daemon really holds with what the
// program believes.
std::string Legacy(TDriver& d, const char* property = Profiles::ActiveProfile)
{
    return d.Property(Profiles::LegacyName, Profiles::LegacyPath, Profiles::LegacyInterface, property);
}
// The same for the newer name; reading both shows which daemon a choice went to.
std::string Newer(TDriver& d)
{
    return d.Property(Profiles::Name, Profiles::Path, Profiles::Interface, Profiles::ActiveProfile);
}

TEST_F(ServicesOnBus, TheOlderNameServesWhereTheNewerIsMissing)
{
    // Released before the program connects, so the newer name is missing from its very first look.
    Driver->Release(Profiles::Name, Profiles::Path);
    TProgram p;
    p.Profiles.Start();
    ASSERT_TRUE(PumpUntil([&] { return p.Profiles.Available(); }));
    EXPECT_EQ(p.Profiles.Source(), Profiles::LegacyName);
    EXPECT_EQ(p.Profiles.ActiveProfile(), ppBalanced);
    for (const TPowerProfile profile : {ppPowerSaver, ppBalanced, ppPerformance})
        EXPECT_TRUE(p.Profiles.Offered(profile)) << profile;
    EXPECT_EQ(p.Profiles.PerformanceDegraded(), "");

    // A choice goes to the daemon; its own signal brings it back.
    const int changes = p.Changes;
    p.Profiles.SetActiveProfile(ppPerformance);
    ASSERT_TRUE(PumpUntil([&] { return p.Profiles.ActiveProfile() == ppPerformance; }));
    EXPECT_EQ(Legacy(*Driver), "performance");
    EXPECT_GT(p.Changes, changes);

    // The daemon's own changes are followed too.
    Driver->SetProperty(Profiles::LegacyName, Profiles::LegacyPath, Profiles::LegacyInterface,
                        Profiles::PerformanceDegraded, "lap-detected");
    ASSERT_TRUE(PumpUntil([&] { return p.Profiles.PerformanceDegraded() == "lap-detected"; }));
    Driver->SetProperty(Profiles::LegacyName, Profiles::LegacyPath, Profiles::LegacyInterface,
                        Profiles::ActiveProfile, "power-saver");
    ASSERT_TRUE(PumpUntil([&] { return p.Profiles.ActiveProfile() == ppPowerSaver; }));

    // The newer name, once it answers, is the one asked.
    Driver->Rejoin(Profiles::Name);
    ASSERT_TRUE(PumpUntil([&] { return p.Profiles.Source() == Profiles::Name; }));
    // The older daemon was left at power-saver and "lap-detected"; the newer one was never
    // touched. Balanced and an empty reason show that the values were read anew and not carried
    // over.
    EXPECT_EQ(p.Profiles.ActiveProfile(), ppBalanced);
    EXPECT_EQ(p.Profiles.PerformanceDegraded(), "");
}

TEST_F(ServicesOnBus, TheNewerNameComesFirst)
{
    TProgram p;
    p.Profiles.Start();
    ASSERT_TRUE(PumpUntil([&] { return p.Profiles.Source() == Profiles::Name; }));
    Sync(p.Bus); // the older name's answer is in as well
    EXPECT_EQ(p.Profiles.Source(), Profiles::Name);
    p.Profiles.SetActiveProfile(ppPowerSaver);
    ASSERT_TRUE(PumpUntil([&] { return p.Profiles.ActiveProfile() == ppPowerSaver; }));
    EXPECT_EQ(Newer(*Driver), "power-saver");
    // The choice went to the source alone; the other daemon keeps its own profile.
    EXPECT_EQ(Legacy(*Driver), "balanced");

    // The newer name gone, the older one serves on; both gone, none.
    Driver->Release(Profiles::Name, Profiles::Path);
    ASSERT_TRUE(PumpUntil([&] { return p.Profiles.Source() == Profiles::LegacyName; }));
    // Balanced is the older daemon's value; the power-saver chosen above stayed with the newer
    // one.
    EXPECT_EQ(p.Profiles.ActiveProfile(), ppBalanced);
    Driver->Release(Profiles::LegacyName, Profiles::LegacyPath);
    ASSERT_TRUE(PumpUntil([&] { return !p.Profiles.Available(); }));
    // With no daemon the profile reads -1, which stands for none.
    EXPECT_EQ(p.Profiles.ActiveProfile(), -1);
    EXPECT_FALSE(p.Profiles.Offered(ppBalanced));
    p.Profiles.SetActiveProfile(ppPerformance); // quietly nothing
    Driver->RejoinAll();
    // RejoinAll brings the older name back first, as it was released last, yet the newer one still
    // ends up as the source.
    ASSERT_TRUE(PumpUntil([&] { return p.Profiles.Source() == Profiles::Name; }));
}

TEST_F(ServicesOnBus, ARefusedProfileIsReportedAndChangesNothing)
{
    // One entry in the list, so only performance is refused.
    Driver->Call(Profiles::Name, Profiles::Path, TestInterface, "Refuse", "as", 1, "performance");
    TProgram p;
    p.Profiles.Start();
    ASSERT_TRUE(PumpUntil([&] { return p.Profiles.Source() == Profiles::Name; }));
    p.Profiles.SetActiveProfile(ppPerformance);
    // The refusal is the event to wait for; the profile itself isn't meant to change, so waiting
    // on it would prove nothing.
    ASSERT_TRUE(PumpUntil([&] { return !p.Refusals.empty(); }));
    EXPECT_EQ(p.Refusals, std::vector<std::string>{"Not authorized to switch the profile."});
    EXPECT_EQ(p.Profiles.ActiveProfile(), ppBalanced);
    EXPECT_EQ(Newer(*Driver), "balanced");
}

TEST_F(ServicesOnBus, ProfileSignalsCountOnlyFromTheNamesOwner)
{
    TProgram p;
    p.Profiles.Start();
    ASSERT_TRUE(PumpUntil([&] { return p.Profiles.Source() == Profiles::Name; }));
    Sync(p.Bus);
    // The driver doesn't own the profiles name. Addressing the program's unique name delivers the
    // signal without any match having to let it through, so the receiver itself must look at the
    // sender.
    Driver->ChangedTo(p.Bus.UniqueName(), Profiles::Path, Profiles::Interface, Profiles::ActiveProfile, "s",
                      "performance");
    // Being ignored leaves no event to wait for, so a round trip stands in before the profile is
    // checked.
    Sync(p.Bus);
    EXPECT_EQ(p.Profiles.ActiveProfile(), ppBalanced);
}

TEST_F(ServicesOnBus, WithoutTheDaemonNothingShowsUntilItComes)
{
    Driver->Release(Profiles::Name, Profiles::Path);
    Driver->Release(Profiles::LegacyName, Profiles::LegacyPath);
    TProgram p;
    p.Profiles.Start();
    // Nothing announces that a daemon is absent. The second round trip also covers questions sent
    // only while the first was being handled.
    Sync(p.Bus);
    Sync(p.Bus);
    EXPECT_FALSE(p.Profiles.Available());
    Driver->Rejoin(Profiles::LegacyName);
    ASSERT_TRUE(PumpUntil([&] { return p.Profiles.Source() == Profiles::LegacyName; }));
}

// ---- Keep Awake -------------------------------------------------------------

struct TAwake {
    // Before the inhibitor, which uses it to the end.
    TBusConnection Bus{TestLoop(), bkSystem, true};
    TLogindInhibitor Inhibitor{Bus, "Plim", Why};
    std::vector<std::string> Refusals;

    TAwake()
    {
        Inhibitor.OnRefused = [this](const std::string& reason) { Refusals.push_back(reason); };
        Inhibitor.Start();
    }
};

// The form Inhibitors() builds, "what who why mode", here "sleep:idle Plim Keep Awake is checked
// block". Comparing whole lists also catches a second lock.
const std::vector<std::string> Held = {std::string("sleep:idle Plim ") + Why + " block"};

TEST_F(ServicesOnBus, KeepAwakeHoldsLogindsLockUntilLetGo)
{
    TAwake a;
    ASSERT_TRUE(PumpUntil([&] { return a.Inhibitor.Available(); }));
    EXPECT_FALSE(a.Inhibitor.Active());
    a.Inhibitor.SetActive(true);
    // Active tells what is wanted and turns true at once; Lock is the descriptor and comes only
    // with logind's answer.
    EXPECT_TRUE(a.Inhibitor.Active());
    ASSERT_TRUE(PumpUntil([&] { return a.Inhibitor.Lock() >= 0; }));
    EXPECT_EQ(Driver->Inhibitors(), Held);
    // A command started meanwhile doesn't inherit it.
    EXPECT_TRUE(fcntl(a.Inhibitor.Lock(), F_GETFD) & FD_CLOEXEC);
    struct stat st{};
    ASSERT_EQ(fstat(a.Inhibitor.Lock(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the mock hands over a pipe";

    a.Inhibitor.SetActive(false);
    EXPECT_FALSE(a.Inhibitor.Active());
    EXPECT_EQ(a.Inhibitor.Lock(), -1);
    // The lock lasts as long as our end of the pipe is open. The mock notices the close in its own
    // time, so this is polled.
    EXPECT_TRUE(PumpUntil([&] { return Driver->Inhibitors().empty(); }));
    EXPECT_TRUE(a.Refusals.empty());
}

TEST_F(ServicesOnBus, KeepAwakeLetsGoWhenItEnds)
{
    {
        // The block ends with the lock still held and no SetActive(false), so letting go is left
        // to the destructors.
        TAwake a;
        a.Inhibitor.SetActive(true);
        ASSERT_TRUE(PumpUntil([&] { return a.Inhibitor.Lock() >= 0; }));
        EXPECT_EQ(Driver->Inhibitors(), Held);
    }
    EXPECT_TRUE(PumpUntil([&] { return Driver->Inhibitors().empty(); }));
}

TEST_F(ServicesOnBus, KeepAwakeLetGoBeforeTheAnswerHoldsNothing)
{
    TAwake a;
    a.Inhibitor.SetActive(true);
    // No event loop turn lies between the two calls, so the answer to the first can't have been
    // handled yet.
    a.Inhibitor.SetActive(false);
    Sync(a.Bus);
    // The lock came, nobody wanted it, and it closed with its message.
    EXPECT_EQ(a.Inhibitor.Lock(), -1);
    EXPECT_TRUE(PumpUntil([&] { return Driver->Inhibitors().empty(); }));
}

TEST_F(ServicesOnBus, KeepAwakeWithoutLogindIsRefused)
{
    TAwake a;
    // Seen available first, so that the wait after the release proves a change and not merely a
    // slow start.
    ASSERT_TRUE(PumpUntil([&] { return a.Inhibitor.Available(); }));
    Driver->Release(Login1::Name, Login1::Path);
    ASSERT_TRUE(PumpUntil([&] { return !a.Inhibitor.Available(); }));
    a.Inhibitor.SetActive(true);
    ASSERT_TRUE(PumpUntil([&] { return !a.Refusals.empty(); }));
    // A refusal also takes back the wish, unlike a restart of logind, where Active stays true.
    EXPECT_FALSE(a.Inhibitor.Active());
    EXPECT_EQ(a.Inhibitor.Lock(), -1);
}

TEST_F(ServicesOnBus, KeepAwakeAsksALogindThatRestartsAgain)
{
    TAwake a;
    a.Inhibitor.SetActive(true);
    ASSERT_TRUE(PumpUntil([&] { return a.Inhibitor.Lock() >= 0; }));
    Driver->Release(Login1::Name, Login1::Path);
    // Losing the name's owner drops the lock but not the wish, which is what brings the lock back
    // below.
    ASSERT_TRUE(PumpUntil([&] { return a.Inhibitor.Lock() < 0; }));
    EXPECT_TRUE(a.Inhibitor.Active()) << "still wanted";
    // The old owner's lock was let go of.
    EXPECT_TRUE(PumpUntil([&] { return Driver->Inhibitors().empty(); }));
    Driver->Rejoin(Login1::Name);
    // No second SetActive: the name's return alone has to make the inhibitor ask again.
    ASSERT_TRUE(PumpUntil([&] { return a.Inhibitor.Lock() >= 0; }));
    EXPECT_EQ(Driver->Inhibitors(), Held);
}

// ---- The system's locale ----------------------------------------------------

struct TLocale {
    TBusConnection Bus{TestLoop()};
    TLocaledWatch Watch{Bus};
    std::vector<std::string> Told;

    TLocale()
    {
        Watch.OnTimeLocaleChange = [this](const std::string& locale) { Told.push_back(locale); };
        Watch.Start();
        // Whatever Start sent goes out ahead of this round trip, so the watch is in place before a
        // test changes the locale.
        Sync(Bus);
    }
};

TEST_F(ServicesOnBus, LocaleChangesAreToldWithTheTimesLocale)
{
    TLocale l;
    EXPECT_TRUE(l.Told.empty()) << "nothing is read at start";
    // LC_TIME wins over LANG by its name and not its position, so both orders are tried; with
    // neither set the locale is "C".
    const struct {
        std::vector<const char*> Entries;
        const char* Told;
    } cases[] = {
        {{"LANG=en_US.UTF-8"}, "en_US.UTF-8"},
        {{"LANG=de_DE.UTF-8", "LC_TIME=en_GB.UTF-8"}, "en_GB.UTF-8"},
        {{"LC_TIME=fr_FR.UTF-8", "LANG=de_DE.UTF-8"}, "fr_FR.UTF-8"},
        {{}, "C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Told);
        // Emptied for each case, so the comparison at the end also shows that one change is told
        // exactly once.
        l.Told.clear();
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // The message is built by hand because the number of entries varies, while TDriver::Call
        // takes its arguments as fixed at compile time.
        sd_bus* bus = nullptr;
        ASSERT_GE(sd_bus_open_system(&bus), 0);
        TSdBusMessage call;
        ASSERT_GE(sd_bus_message_new_method_call(bus, call.Receive(), Locale1::Name, Locale1::Path,
                                                 Locale1::Interface, "SetLocale"),
                  0);
        std::vector<char*> entries;
        for (const char* e : c.Entries)
            entries.push_back(const_cast<char*>(e));
        // sd_bus_message_append_strv stops at a null pointer. The case without entries holds just
        // this one and sends an empty array.
        entries.push_back(nullptr);
        ASSERT_GE(sd_bus_message_append_strv(call.Get(), entries.data()), 0);
        // SetLocale's second argument, interactive, is false: no prompt for authorization.
        ASSERT_GE(sd_bus_message_append(call.Get(), "b", 0), 0);
        ASSERT_GE(sd_bus_call(bus, call.Get(), 0, &error, nullptr), 0) << error.message;
        sd_bus_error_free(&error);
        sd_bus_flush_close_unref(bus);
        ASSERT_TRUE(PumpUntil([&] { return !l.Told.empty(); }));
        EXPECT_EQ(l.Told, std::vector<std::string>{c.Told});
    }
}

TEST_F(ServicesOnBus, LocaleSignalsCountOnlyFromTheNamesOwner)
{
    TLocale l;
    // Sent by the driver, which isn't localed's owner. The value is well formed, so only its
    // sender can be the reason to ignore it.
    Driver->ChangedTo(l.Bus.UniqueName(), Locale1::Path, Locale1::Interface, Locale1::Locale, "as", 1,
                      "LANG=en_US.UTF-8");
    Sync(l.Bus);
    EXPECT_TRUE(l.Told.empty());
}

TEST_F(ServicesOnBus, ALocaleToldByNameOnlyIsAskedFor)
{
    TLocale l;
    // A real change first, so localed's mock holds en_US.UTF-8 when it is asked later.
    Driver->Call(Locale1::Name, Locale1::Path, Locale1::Interface, "SetLocale", "asb", 1, "LANG=en_US.UTF-8", 0);
    ASSERT_TRUE(PumpUntil([&] { return !l.Told.empty(); }));
    // Forgets that first report; otherwise the wait below would be over at once.
    l.Told.clear();
    // localed's own kind of signal, the value left out.
    Driver->Call(Locale1::Name, Locale1::Path, MockInterface, "EmitSignal", "sssav", DBus::PropertiesInterface,
                 DBus::PropertiesChanged, "sa{sv}as", 3, "s", Locale1::Interface, "a{sv}", 0, "as", 1, "Locale");
    // The emitted signal carried three arguments: the interface, an empty map of changed values
    // and a list naming Locale as invalidated. It has no locale in it, so the one told here must
    // have been fetched from the daemon.
    ASSERT_TRUE(PumpUntil([&] { return !l.Told.empty(); }));
    EXPECT_EQ(l.Told, std::vector<std::string>{"en_US.UTF-8"});
}

} // namespace
