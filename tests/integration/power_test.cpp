// The UPower power source and the logind power request against dbusmock's
// upower and logind on a private system bus (tests/tools/with-system-bus.sh).

#include "fakes/busloop.h"
#include "fakes/sdbusmessage.h"
#include "fakes/testfiles.h"
#include "platform/bus/busmessage.h"
#include "platform/bus/busnames.h"
#include "platform/bus/busslot.h"
#include "platform/bus/logindpowerrequest.h"
#include "platform/base/exception.h"
#include "platform/bus/busconnection.h"
#include "platform/bus/upowerchargelimit.h"
#include "platform/bus/upowersource.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Changes the state of mocked daemons over one bus connection and checks what the real connection,
// power source and power requests make of it over another. A test usually sets the mock's values
// through TMockDriver, builds a TProgram, which takes the first reading in its constructor, makes
// a change and calls Sync or PumpUntil before it compares status, detail and broadcast counts. The
// mocks outlive a single test, so the PowerOnBus fixture sets the display device afresh before a
// test and gives back names and devices after it. The last three tests leave the shared bus alone
// and bring a dead address, a silent socket or a daemon of their own.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace DBus = BusNames::DBus;
constexpr const char* UPower = BusNames::UPower::Name;
constexpr const char* ManagerPath = BusNames::UPower::Path;
constexpr const char* DevicePath = BusNames::UPower::DisplayDevicePath;
constexpr const char* DeviceInterface = BusNames::UPower::DeviceInterface;
constexpr const char* Login1 = BusNames::Login1::Name;
constexpr const char* Login1Path = BusNames::Login1::Path;
constexpr const char* PropertiesInterface = DBus::PropertiesInterface;
// The control interface dbusmock puts on its mocked objects, beside the interfaces they imitate.
// Setup, signal emission and the record of calls go through it, while plain property changes use
// the standard Properties interface.
constexpr const char* MockInterface = "org.freedesktop.DBus.Mock";
// What BatteryLifeTime holds when there is no estimate to give: all 32 bits set, so it can't be
// confused with a real number of seconds such as 7200.
constexpr std::uint32_t Unknown = 0xFFFFFFFFu;

// A second connection that plays the system: it drives the mocks with
// blocking calls, which is fine here and never in the program.
class TMockDriver {
public:
    // Without an address this opens the system bus the environment names. Each driver gets a
    // connection and unique name of its own, which lets a second driver act as a stranger beside
    // the fixture's.
    explicit TMockDriver(const std::string& address = "")
    {
        int r;
        if (address.empty()) {
            r = sd_bus_open_system(&FBus);
        } else {
            // sd_bus_new gives a connection that isn't started. The address and the client role
            // must be set before sd_bus_start; as a bus client it says Hello and gets a unique
            // name. The first failing step leaves r negative and skips the rest.
            r = sd_bus_new(&FBus);
            if (r >= 0)
                r = sd_bus_set_address(FBus, address.c_str());
            if (r >= 0)
                r = sd_bus_set_bus_client(FBus, 1);
            if (r >= 0)
                r = sd_bus_start(FBus);
        }
        if (r < 0)
            throw std::runtime_error("cannot reach the private system bus");
    }
    // Flushes what is still queued before closing, then drops the reference. Copying is deleted
    // because two drivers holding the same pointer would both do this.
    ~TMockDriver() { sd_bus_flush_close_unref(FBus); }
    TMockDriver(const TMockDriver&) = delete;
    TMockDriver& operator=(const TMockDriver&) = delete;

    // type state percentage energy energy_full energy_rate time_to_empty
    // time_to_full is_present icon_name warning_level
    void SetupDisplayDevice(std::uint32_t type, std::uint32_t state, double percentage, std::int64_t timeToEmpty,
                            bool present, std::uint32_t warningLevel)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // The variadic arguments must match the signature in type as well as in number: x takes a
        // 64-bit integer, hence std::int64_t{0} and not a plain 0, and b takes an int, hence the
        // cast. Energy 40, full energy 50 and rate 10 are fixed here, and the detail test reads 40
        // and 10 back.
        const int r = sd_bus_call_method(FBus, UPower, ManagerPath, MockInterface, "SetupDisplayDevice", &error,
                                         nullptr, "uuddddxxbsu", type, state, percentage, 40.0, 50.0, 10.0,
                                         timeToEmpty, std::int64_t{0}, static_cast<int>(present), "battery",
                                         warningLevel);
        Finish(r, error, "SetupDisplayDevice");
    }

    void SetOnBattery(bool onBattery)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // OnBattery belongs to the manager object, not to the display device, so it has a setter
        // of its own. In ssv the variant is passed as its type string followed by the value.
        const int r = sd_bus_call_method(FBus, UPower, ManagerPath, PropertiesInterface, "Set", &error, nullptr,
                                         "ssv", UPower, "OnBattery", "b", static_cast<int>(onBattery));
        Finish(r, error, "Set OnBattery");
    }

    // One PropertiesChanged per call.
    template <class T>
    void SetDevice(const char* name, const char* type, T value)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // The type string must fit T, since nothing checks it at compile time: d with a double, u
        // with std::uint32_t, x with std::int64_t, b with an int. A bare 5400 for x would pass an
        // int where sd-bus reads 64 bits.
        const int r = sd_bus_call_method(FBus, UPower, DevicePath, PropertiesInterface, "Set", &error, nullptr,
                                         "ssv", DeviceInterface, name, type, value);
        Finish(r, error, name);
    }

    // One PropertiesChanged carrying all three.
    void UpdateDevice(double percentage, std::uint32_t state, std::int64_t timeToEmpty)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // An a{sv} is passed as its number of entries, here 3, and then key, variant type and
        // value for each. Sending the three together lets a test tell one broadcast per signal
        // from one per property.
        const int r = sd_bus_call_method(FBus, UPower, DevicePath, MockInterface, "UpdateProperties", &error,
                                         nullptr, "sa{sv}", DeviceInterface, 3, "Percentage", "d", percentage,
                                         "State", "u", state, "TimeToEmpty", "x", timeToEmpty);
        Finish(r, error, "UpdateProperties");
    }

    void EmitPrepareForSleep(bool sleeping)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // EmitSignal takes interface, signal name, the signal's signature and an array of
        // variants. The 1 after the signature is the length of that array, whose one element is
        // the boolean: true for going to sleep, false for waking.
        const int r = sd_bus_call_method(FBus, Login1, Login1Path, MockInterface, "EmitSignal", &error, nullptr,
                                         "sssav", BusNames::Login1::ManagerInterface, BusNames::Login1::PrepareForSleep, "b", 1,
                                         "b", static_cast<int>(sleeping));
        Finish(r, error, "EmitSignal PrepareForSleep");
    }

    // The unique name that owns a well-known name now.
    std::string NameOwner(const char* name)
    {
        // The bus answers GetNameOwner with an error when nobody owns the name, so this throws
        // then. Use Owned where a missing owner is an expected answer.
        sd_bus_error error = SD_BUS_ERROR_NULL;
        TSdBusMessage reply;
        int r = sd_bus_call_method(FBus, DBus::Name, DBus::Path, DBus::Interface,
                                   "GetNameOwner", &error, reply.Receive(), "s", name);
        Finish(r, error, "GetNameOwner");
        const char* owner = nullptr;
        sd_bus_message_read(reply.Get(), "s", &owner);
        // owner points into the reply, so the text is copied into a string before reply is
        // destroyed on return.
        std::string result = owner ? owner : "";
        return result;
    }

    // A signal sent straight to one connection, as any peer on the bus may
    // send one: the bus delivers it past every match rule's sender.
    template <class... T>
    void SignalTo(const char* destination, const char* path, const char* interface, const char* member,
                  const char* types, T... values)
    {
        // Values go to sd-bus as variadic arguments, so they must fit types exactly, array counts
        // included. The first failing step skips the rest and ends in the exception.
        TSdBusMessage m;
        int r = sd_bus_message_new_signal(FBus, m.Receive(), path, interface, member);
        // The destination turns the signal into a message for one connection. Without it the bus
        // would hand the signal out by match rules, and the receiver's own rules could keep it
        // away.
        if (r >= 0)
            r = sd_bus_message_set_destination(m.Get(), destination);
        if (r >= 0)
            r = sd_bus_message_append(m.Get(), types, values...);
        if (r >= 0)
            r = sd_bus_send(FBus, m.Get(), nullptr);
        // sd_bus_send may leave the message in the queue. The flush makes sure it has left this
        // connection before the test goes on to Sync.
        if (r >= 0)
            r = sd_bus_flush(FBus);
        if (r < 0)
            throw std::runtime_error(std::string("sending ") + member);
    }

    // The template's devices have no Capacity: this one gets it, at 0.
    void AddCapacity(const std::string& path = DevicePath)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // The result is dropped on purpose, because AddProperty fails when an earlier test already
        // added the property. SetOn then brings it to 0 in either case, and a real failure, such
        // as a wrong path, shows there as an exception.
        sd_bus_call_method(FBus, UPower, path.c_str(), MockInterface, "AddProperty", &error, nullptr, "ssv",
                           DeviceInterface, "Capacity", "d", 0.0);
        sd_bus_error_free(&error); // it had one already
        SetOn(path, "Capacity", "d", 0.0);
    }

    // A property the template's device lacks (UPower 1.90's charge limit, a
    // device's levels), added if need be and then set: one PropertiesChanged.
    template <class T>
    void AddPropertyOn(const std::string& path, const char* name, const char* type, T value)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // As in AddCapacity, failing because the property exists is fine. The Set that follows
        // gives it the value and reports real errors.
        sd_bus_call_method(FBus, UPower, path.c_str(), MockInterface, "AddProperty", &error, nullptr, "ssv",
                           DeviceInterface, name, type, value);
        sd_bus_error_free(&error); // it had one already
        SetOn(path, name, type, value);
    }

    // A method of a listed device's, as Python code run by the mock.
    void AddDeviceMethod(const std::string& path, const char* name, const char* in, const char* code)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // The five strings are interface, method name, input signature, output signature and
        // Python body. The output signature is empty, so the method returns nothing. Adding a name
        // again replaces its body, which the charge limit test uses to turn acceptance into
        // refusal.
        const int r = sd_bus_call_method(FBus, UPower, path.c_str(), MockInterface, "AddMethod", &error, nullptr,
                                         "sssss", DeviceInterface, name, in, "", code);
        Finish(r, error, "AddMethod");
    }

    // The arguments of each recorded call of method on the mock's object at
    // path, each a boolean.
    std::vector<std::vector<bool>> DeviceCalls(const std::string& path, const char* method)
    {
        return BoolCalls(UPower, path.c_str(), method);
    }

    // A battery UPower lists (and announces with DeviceAdded); its path.
    std::string AddBattery(const char* name, double percentage, std::int64_t seconds, bool charging)
    {
        // charging only picks the mock's method. Both take the same arguments; seconds is the time
        // to empty or to full accordingly.
        return AddDevice(charging ? "AddChargingBattery" : "AddDischargingBattery", name, percentage, seconds);
    }

    // A mains adapter: a power supply, yet no battery.
    std::string AddAC(const char* name)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        TSdBusMessage reply;
        // Goes through Added like the batteries, so the adapter too is taken away by RemoveDevices
        // at the end of the test.
        const int r = sd_bus_call_method(FBus, UPower, ManagerPath, MockInterface, "AddAC", &error, reply.Receive(), "ss",
                                         name, "Mains");
        return Added(r, error, reply.Get(), "AddAC");
    }

    void RemoveDevice(const std::string& path)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(FBus, UPower, ManagerPath, MockInterface, "RemoveDevice", &error, nullptr,
                                         "o", path.c_str());
        Finish(r, error, "RemoveDevice");
        // Forgetting the path keeps RemoveDevices from removing the device a second time. It comes
        // after Finish, so a failed removal leaves the path listed.
        FDevices.erase(std::remove(FDevices.begin(), FDevices.end(), path), FDevices.end());
    }

    // Takes away every device a test added.
    void RemoveDevices()
    {
        // Ends because RemoveDevice takes the path off the list; if the mock refuses, its
        // exception ends the loop.
        while (!FDevices.empty())
            RemoveDevice(FDevices.back());
    }

    // One PropertiesChanged of a listed device.
    template <class T>
    void SetOn(const std::string& path, const char* name, const char* type, T value)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // Like SetDevice, but for a path the caller names. The same pairing of type string and T
        // applies.
        const int r = sd_bus_call_method(FBus, UPower, path.c_str(), PropertiesInterface, "Set", &error, nullptr,
                                         "ssv", DeviceInterface, name, type, value);
        Finish(r, error, name);
    }

    // The arguments of each recorded call of method on logind's mock.
    std::vector<std::vector<bool>> LogindCalls(const char* method) { return BoolCalls(Login1, Login1Path, method); }

    // Reads the mock's record of calls, an array of structs holding a time and the arguments as
    // variants. One Suspend(false) comes back as {{false}}, and no calls at all as an empty
    // vector. The inner vector's length is the number of arguments, so a call with too many of
    // them doesn't compare equal either.
    std::vector<std::vector<bool>> BoolCalls(const char* name, const char* path, const char* method)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        TSdBusMessage reply;
        int r = sd_bus_call_method(FBus, name, path, MockInterface, "GetMethodCalls", &error, reply.Receive(), "s",
                                   method);
        Finish(r, error, "GetMethodCalls");
        std::vector<std::vector<bool>> calls;
        r = sd_bus_message_enter_container(reply.Get(), 'a', "(tav)");
        // Entering the struct gives a positive result while there is another call and 0 at the end
        // of the array, which ends the loop.
        while (r >= 0 && sd_bus_message_enter_container(reply.Get(), 'r', "tav") > 0) {
            std::uint64_t when = 0;
            // The time isn't used, but it must be read to bring the reader to the argument array
            // behind it.
            sd_bus_message_read(reply.Get(), "t", &when);
            std::vector<bool> args;
            sd_bus_message_enter_container(reply.Get(), 'a', "v");
            while (!sd_bus_message_at_end(reply.Get(), 0)) {
                const char* contents = nullptr;
                // Looks at the variant's content type without consuming it, because reading it as
                // a boolean would fail for other types. The else branch skips such a value, so the
                // loop still moves on.
                sd_bus_message_peek_type(reply.Get(), nullptr, &contents);
                if (contents && std::string(contents) == "b") {
                    int value = 0;
                    sd_bus_message_read(reply.Get(), "v", "b", &value);
                    args.push_back(value != 0);
                } else {
                    sd_bus_message_skip(reply.Get(), "v");
                    args.push_back(true); // not a boolean: never what we expect
                }
            }
            // Two exits, the first out of the argument array and the second out of the struct.
            // Without both, the next turn would look for a struct in the wrong container.
            sd_bus_message_exit_container(reply.Get());
            sd_bus_message_exit_container(reply.Get());
            calls.push_back(args);
        }
        return calls;
    }

    void ClearLogindCalls()
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // The mock keeps its record from test to test, so a test that expects an exact list of
        // calls must clear it first.
        const int r = sd_bus_call_method(FBus, Login1, Login1Path, MockInterface, "ClearCalls", &error, nullptr, "");
        Finish(r, error, "ClearCalls");
    }

    // NameHasOwner answers false for a name nobody owns instead of failing, so this can be polled
    // while a mock is still starting.
    bool Owned(const char* name)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        TSdBusMessage reply;
        int r = sd_bus_call_method(FBus, DBus::Name, DBus::Path, DBus::Interface,
                                   "NameHasOwner", &error, reply.Receive(), "s", name);
        Finish(r, error, "NameHasOwner");
        // sd-bus writes a D-Bus boolean as an int. A bool here would be too small for the pointer
        // it is given.
        int owned = 0;
        sd_bus_message_read(reply.Get(), "b", &owned);
        return owned != 0;
    }

    // The mock gives up its well-known name and takes it back, as a daemon
    // that stops and starts does; the bus tells everyone with NameOwnerChanged.
    void Release(const char* name, const char* path)
    {
        // The owner's unique name must be fetched first: once the well-known name is released, it
        // is the only way left to reach the mock. Both methods are installed before the release,
        // and the process keeps running, so its property values are still there on Rejoin.
        std::string owner = NameOwner(name);
        AddCode(owner, path, "Release", std::string("self.connection.release_name('") + name + "')");
        AddCode(owner, path, "Rejoin", std::string("self.connection.request_name('") + name + "')");
        Call(owner, path, "Release");
        // Noted only after the call succeeded, so FReleased holds names that really need handing
        // back.
        FReleased.push_back({name, path, owner});
    }

    void Rejoin(const char* name)
    {
        for (auto it = FReleased.begin(); it != FReleased.end(); ++it) {
            if (it->Name == name) {
                Call(it->Owner, it->Path.c_str(), "Rejoin");
                // Erased only after the call succeeded. The return has to follow directly: the
                // iterator is no longer valid, and when RejoinAll is the caller, name pointed into
                // the entry just erased.
                FReleased.erase(it);
                return;
            }
        }
        throw std::runtime_error(std::string(name) + " was not released");
    }

    // Hands back every name a failed test left released.
    void RejoinAll()
    {
        // Rejoin takes the entry off the list, so front() is another one in the next turn.
        while (!FReleased.empty())
            Rejoin(FReleased.front().Name.c_str());
    }

private:
    std::string AddDevice(const char* method, const char* name, double percentage, std::int64_t seconds)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        TSdBusMessage reply;
        // The ssdx arguments are the device's name, a model name, the percentage and the seconds.
        // The model is fixed as Battery; a test that cares sets Model later with SetOn.
        const int r = sd_bus_call_method(FBus, UPower, ManagerPath, MockInterface, method, &error, reply.Receive(), "ssdx",
                                         name, "Battery", percentage, seconds);
        return Added(r, error, reply.Get(), method);
    }

    // Shared end of the calls that add a device. Finish throws on failure, so a path is read and
    // noted for RemoveDevices only when the device exists.
    std::string Added(int r, sd_bus_error& error, sd_bus_message* reply, const char* what)
    {
        Finish(r, error, what);
        const char* path = nullptr;
        sd_bus_message_read(reply, "s", &path);
        std::string result = path ? path : "";
        FDevices.push_back(result);
        return result;
    }

    // Paths of devices added through this driver and not yet removed. RemoveDevices empties it.
    std::vector<std::string> FDevices;

    // A name given up by Release, with what Rejoin needs to get it back: the object path the
    // helper methods sit on and the unique name of the process that had it.
    struct TReleased {
        std::string Name;
        std::string Path;
        std::string Owner;
    };

    // Turns a failed call into an exception naming the call, and frees the error in both cases.
    // The message is put together first, since error.message belongs to the error and is gone
    // after the free. If the call failed without a D-Bus error text, it says failed.
    static void Finish(int r, sd_bus_error& error, const char* what)
    {
        std::string message = r < 0 ? std::string(what) + ": " + (error.message ? error.message : "failed") : "";
        sd_bus_error_free(&error);
        if (r < 0)
            throw std::runtime_error(message);
    }

    void AddCode(const std::string& owner, const char* path, const char* method, const std::string& code)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // Addressed to the unique name and put under an interface of the tests' own, so the helper
        // methods don't mix with the interface the daemon is imitated through.
        const int r = sd_bus_call_method(FBus, owner.c_str(), path, MockInterface, "AddMethod", &error, nullptr,
                                         "sssss", "org.plim.Test", method, "", "", code.c_str());
        Finish(r, error, "AddMethod");
    }

    void Call(const std::string& owner, const char* path, const char* method)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(FBus, owner.c_str(), path, "org.plim.Test", method, &error, nullptr, "");
        Finish(r, error, method);
    }

    sd_bus* FBus = nullptr;
    // Names out at the moment, oldest first. While one is in here, calls to that well-known name
    // can't reach the mock.
    std::vector<TReleased> FReleased;
};

// The program's side: the real connection and source, counting broadcasts.
struct TProgram {
    // Declared before Source, which is built on it, so the connection exists first and is
    // destroyed last.
    TBusConnection Bus{TestLoop()};
    TUPowerSource Source{Bus};
    // Counts since construction, not since the last check, so tests compare either the total or
    // the difference from an earlier value.
    int Broadcasts = 0;
    int DetailChanges = 0;

    TProgram()
    {
        // The handlers are set before Start, so a broadcast made during start-up would be counted;
        // the mapping test relies on that to show that there is none. Both capture this, so a
        // TProgram must stay where it was built, and AnAnswerThatMissesTheStartUpSecond keeps it
        // behind a pointer for that.
        Source.OnPowerBroadcast = [this](const TPowerSnapshot&) { ++Broadcasts; };
        Source.OnDetailChange = [this](const TPowerSnapshot&) { ++DetailChanges; };
        Source.Start();
    }

    TSystemPowerStatus Status()
    {
        TSystemPowerStatus status;
        // Drops the result that tells whether the status is known. Tests that care call the source
        // directly; here an unknown status shows in its values, such as 255.
        Source.GetSystemPowerStatus(status);
        return status;
    }

    // A round trip on the program's own connection: every signal the bus sent
    // us before it has been handled (and broadcast) once the answer is in.
    void Sync()
    {
        // A failed ASSERT leaves Sync and not the test that called it; the test runs on with the
        // failure recorded.
        ASSERT_TRUE(Bus.Connected());
        bool answered = false;
        TBusSlot slot;
        // GetId is answered by the bus itself, so Sync also works while UPower is stopped or off
        // the bus. The bus delivers to one connection in order, and the driver's blocking call has
        // already returned, so the change's signal comes in ahead of this answer.
        ASSERT_TRUE(Bus.Call(TBusMessage::MethodCall(DBus::Name, DBus::Path, DBus::Interface, "GetId"), &slot,
                             [&](TBusMessage&) { answered = true; }));
        Bus.Arm();
        EXPECT_TRUE(PumpUntil([&] { return answered; }));
    }
};

class PowerOnBus : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, but TearDown still runs, which is why that one
    // checks Driver.
    void SetUp() override
    {
        // Checked before the driver connects. Without the script's environment the connection
        // would go to the machine's own system bus.
        ASSERT_NE(std::getenv("PLIM_WORLD_DIR"), nullptr) << "run under tests/tools/with-system-bus.sh";
        Driver = std::make_unique<TMockDriver>();
        // Discharging at 80 %, two hours left, no warning, on battery.
        Driver->SetupDisplayDevice(2, 2, 80.0, 7200, true, 1);
        // Brings Capacity back to 0 whatever an earlier test left, so the detail test can expect 0
        // at the start.
        Driver->AddCapacity();
        Driver->SetOnBattery(true);
    }

    void TearDown() override
    {
        if (Driver) {
            // Names first, because RemoveDevice calls UPower by its well-known name, which would
            // fail while that name is still released.
            Driver->RejoinAll();
            Driver->RemoveDevices();
        }
    }

    std::unique_ptr<TMockDriver> Driver;
};

// One row: what the mock is set to, then the status expected from it. The expected line status is
// 0 on battery and 1 on mains, the percent is 255 without a usable battery, and times are in
// seconds.
struct TMappingCase {
    const char* Name;
    bool OnBattery;
    std::uint32_t Type;
    std::uint32_t State;
    double Percentage;
    std::int64_t TimeToEmpty;
    bool Present;
    std::uint8_t ACLineStatus;
    std::uint8_t Percent;
    std::uint32_t LifeTime;
};

TEST_F(PowerOnBus, FirstReadingMapsUPowerValues)
{
    // The time is known only when on battery, discharging and not 0: 7200 s is kept on battery but
    // becomes Unknown on mains, even in the row that discharges there. Percentages round to the
    // nearest whole number with halves going up, so 42.4 gives 42, 42.5 gives 43 and 99.6 gives
    // 100.
    const TMappingCase cases[] = {
        {"on battery, discharging", true, 2, 2, 80.0, 7200, true, 0, 80, 7200},
        {"on mains, charging: no time", false, 2, 1, 80.0, 7200, true, 1, 80, Unknown},
        {"on mains, fully charged", false, 2, 4, 100.0, 0, true, 1, 100, Unknown},
        {"on mains, yet discharging (a weak charger): no time", false, 2, 2, 80.0, 7200, true, 1, 80, Unknown},
        {"half a percent rounds up", true, 2, 2, 42.5, 600, true, 0, 43, 600},
        {"99.6 rounds to a full 100", false, 2, 1, 99.6, 0, true, 1, 100, Unknown},
        {"42.4 rounds down", true, 2, 2, 42.4, 60, true, 0, 42, 60},
        {"discharging with no estimate yet", true, 2, 2, 30.0, 0, true, 0, 30, Unknown},
        {"no battery present", false, 2, 0, 0.0, 0, false, 1, 255, Unknown},
        {"display device is not a battery", false, 1, 0, 0.0, 0, true, 1, 255, Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Driver->SetupDisplayDevice(c.Type, c.State, c.Percentage, c.TimeToEmpty, c.Present, 1);
        Driver->SetOnBattery(c.OnBattery);

        // A fresh program for each row, built after the mock is set, so the values come from the
        // first reading at start-up and not from change signals.
        TProgram program;
        TSystemPowerStatus status;
        EXPECT_TRUE(program.Source.GetSystemPowerStatus(status));
        EXPECT_EQ(status.ACLineStatus, c.ACLineStatus);
        EXPECT_EQ(status.BatteryLifePercent, c.Percent);
        EXPECT_EQ(status.BatteryLifeTime, c.LifeTime);
        EXPECT_EQ(program.Broadcasts, 0) << "the first reading is no broadcast";
    }
}

TEST_F(PowerOnBus, BroadcastsOncePerChangeThatMatters)
{
    TProgram program;
    ASSERT_EQ(program.Status().BatteryLifePercent, 80);

    struct TStep {
        const char* Name;
        std::function<void()> Change;
        int Broadcasts;
        std::function<void(const TSystemPowerStatus&)> Then;
    };
    // The steps build on each other, so their order matters. After 42.5 the shown percent is 43,
    // and 42.7 still rounds to 43, hence no broadcast. The combined signal leaves the time at 0,
    // so returning to discharging alone can't bring an estimate back.
    const TStep steps[] = {
        {"percent 80 -> 42.5", [&] { Driver->SetDevice("Percentage", "d", 42.5); }, 1,
         [](const TSystemPowerStatus& s) { EXPECT_EQ(s.BatteryLifePercent, 43); }},
        {"42.5 -> 42.7 keeps the whole percent", [&] { Driver->SetDevice("Percentage", "d", 42.7); }, 0,
         [](const TSystemPowerStatus& s) { EXPECT_EQ(s.BatteryLifePercent, 43); }},
        {"time estimate alone", [&] { Driver->SetDevice("TimeToEmpty", "x", std::int64_t{5400}); }, 0,
         [](const TSystemPowerStatus& s) { EXPECT_EQ(s.BatteryLifeTime, 5400u); }},
        {"percent, state and time in one signal", [&] { Driver->UpdateDevice(30.0, 1, 0); }, 1,
         [](const TSystemPowerStatus& s) {
             EXPECT_EQ(s.BatteryLifePercent, 30);
             EXPECT_EQ(s.BatteryLifeTime, Unknown);
         }},
        {"state alone", [&] { Driver->SetDevice("State", "u", std::uint32_t{2}); }, 1,
         [](const TSystemPowerStatus& s) { EXPECT_EQ(s.BatteryLifeTime, Unknown) << "time is still 0"; }},
        {"warning level alone", [&] { Driver->SetDevice("WarningLevel", "u", std::uint32_t{3}); }, 1, nullptr},
        {"plugged in", [&] { Driver->SetOnBattery(false); }, 1,
         [](const TSystemPowerStatus& s) { EXPECT_EQ(s.ACLineStatus, 1); }},
        {"plugged in, told again", [&] { Driver->SetOnBattery(false); }, 0, nullptr},
        {"an unrelated property", [&] { Driver->SetDevice("EnergyRate", "d", 12.5); }, 0, nullptr},
        {"battery removed", [&] { Driver->SetDevice("IsPresent", "b", 0); }, 1,
         [](const TSystemPowerStatus& s) { EXPECT_EQ(s.BatteryLifePercent, 255); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        // The difference is checked, not the total, so a step that broadcasts wrongly fails by
        // itself and doesn't drag the later ones along.
        const int before = program.Broadcasts;
        step.Change();
        program.Sync();
        EXPECT_EQ(program.Broadcasts - before, step.Broadcasts);
        // Steps without anything to check in the status have nullptr here, which makes an empty
        // function; calling that would throw.
        if (step.Then)
            step.Then(program.Status());
    }
}

TEST_F(PowerOnBus, UPowerLeavingAndJoiningBroadcastsOnceEach)
{
    TProgram program;
    ASSERT_EQ(program.Status().ACLineStatus, 0);

    Driver->Release(UPower, ManagerPath);
    EXPECT_TRUE(PumpUntil([&] { return program.Broadcasts >= 1; }));
    // PumpUntil shows that at least one broadcast came. Sync then brings in what else is on its
    // way, so the exact count after it would catch a second one.
    program.Sync();
    EXPECT_EQ(program.Broadcasts, 1);
    TSystemPowerStatus status;
    EXPECT_FALSE(program.Source.GetSystemPowerStatus(status));
    EXPECT_EQ(status.ACLineStatus, 255);
    EXPECT_EQ(status.BatteryLifePercent, 255);
    EXPECT_EQ(status.BatteryLifeTime, Unknown);

    // The broadcast for the join carries the values already read back: the
    // status and the detail of one snapshot.
    TPowerSnapshot carried;
    // Replaces TProgram's own handler, so it has to do the counting too. carried keeps the
    // snapshot as it was handed over, to show that the values were read before the broadcast and
    // not after it.
    program.Source.OnPowerBroadcast = [&](const TPowerSnapshot& power) {
        ++program.Broadcasts;
        carried = power;
    };
    Driver->Rejoin(UPower);
    EXPECT_TRUE(PumpUntil([&] { return program.Broadcasts >= 2; }));
    program.Sync();
    EXPECT_EQ(program.Broadcasts, 2);
    EXPECT_EQ(carried.Status.BatteryLifePercent, 80);
    EXPECT_EQ(carried.Status.BatteryLifeTime, 7200u);
    EXPECT_TRUE(carried.Detail.Reachable);
    EXPECT_EQ(carried.Detail.Percentage, 80.0);
    // The mock kept its values while it was off the bus, so the same 80 % and 7200 s come back.
    EXPECT_TRUE(program.Source.GetSystemPowerStatus(status));
    EXPECT_EQ(status.ACLineStatus, 0);
    EXPECT_EQ(status.BatteryLifeTime, 7200u);

    // And it is listening again.
    Driver->SetOnBattery(false);
    program.Sync();
    // The third broadcast, after leaving and joining, is the plugging in. It shows that property
    // signals are followed again after the name came back.
    EXPECT_EQ(program.Broadcasts, 3);
}

TEST_F(PowerOnBus, StartsWithoutUPowerAndPicksItUpLater)
{
    Driver->Release(UPower, ManagerPath);
    const auto started = Clock::now();
    TProgram program;
    // With no owner for the name there is nothing to wait for, so Start must return before its
    // one-second limit would run out.
    EXPECT_LT(Clock::now() - started, 1000ms);
    TSystemPowerStatus status;
    EXPECT_FALSE(program.Source.GetSystemPowerStatus(status));
    EXPECT_EQ(status.ACLineStatus, 255);

    Driver->Rejoin(UPower);
    EXPECT_TRUE(PumpUntil([&] { return program.Broadcasts >= 1; }));
    program.Sync();
    // Here the first values do make a broadcast, unlike a first reading during start-up: the
    // program has already shown an unknown status, and this changes it.
    EXPECT_EQ(program.Broadcasts, 1);
    EXPECT_TRUE(program.Source.GetSystemPowerStatus(status));
    EXPECT_EQ(status.BatteryLifePercent, 80);
}

// UPower running but too busy to answer within the start-up second: its
// answer, when it comes, must still count, or the display stays blank for
// the whole session (no NameOwnerChanged will ever come to ask again).
TEST_F(PowerOnBus, AnAnswerThatMissesTheStartUpSecondCountsWhenItComes)
{
    const char* pidText = std::getenv("PLIM_UPOWER_PID");
    ASSERT_TRUE(pidText && *pidText);
    const pid_t upower = static_cast<pid_t>(std::stol(pidText));
    // Lets the mock run again when the scope ends, also when a failed ASSERT or an exception
    // leaves it early. A mock left stopped would hang the driver's next call, beginning with
    // TearDown.
    struct TResume {
        pid_t Pid;
        ~TResume() { kill(Pid, SIGCONT); }
    };
    std::unique_ptr<TProgram> program;
    {
        // SetUp's calls have been answered by now, so the mock already holds the values expected
        // later. It keeps its name on the bus while stopped; calls to it simply wait.
        ASSERT_EQ(kill(upower, SIGSTOP), 0);
        TResume resume{upower};
        const auto started = Clock::now();
        program = std::make_unique<TProgram>();
        // The start-up second plus half a second of slack for a busy machine.
        EXPECT_LT(Clock::now() - started, 1500ms);
        TSystemPowerStatus status;
        EXPECT_FALSE(program->Source.GetSystemPowerStatus(status));
    }
    // The scope above has ended, so the mock runs again and answers the calls that waited for it.
    // The late answer counts as a change and makes the one broadcast.
    EXPECT_TRUE(PumpUntil([&] { return program->Broadcasts >= 1; }));
    program->Sync();
    EXPECT_EQ(program->Broadcasts, 1);
    TSystemPowerStatus status;
    EXPECT_TRUE(program->Source.GetSystemPowerStatus(status));
    EXPECT_EQ(status.ACLineStatus, 0);
    EXPECT_EQ(status.BatteryLifePercent, 80);
    EXPECT_EQ(status.BatteryLifeTime, 7200u);
}

// While UPower is held stopped, another connection answers Plim's calls
// first, guessing their serials, with mains power. Only UPower's own answers
// count: once it runs again, the display shows what UPower says.
TEST_F(PowerOnBus, ForgedAnswersWithGuessedSerialsDontCount)
{
    const char* pidText = std::getenv("PLIM_UPOWER_PID");
    ASSERT_TRUE(pidText && *pidText);
    const pid_t upower = static_cast<pid_t>(std::stol(pidText));
    // Same duty as in the test before: SIGCONT on every way out of the scope.
    struct TResume {
        pid_t Pid;
        ~TResume() { kill(Pid, SIGCONT); }
    };
    TBusConnection stranger{TestLoop()};
    // A connection gets its unique name only once the bus has answered its Hello, so the loop runs
    // until then, for three seconds at most.
    ASSERT_TRUE(stranger.RunUntil([&] { return !stranger.UniqueName().empty(); }, 3000ms));
    std::unique_ptr<TProgram> program;
    {
        ASSERT_EQ(kill(upower, SIGSTOP), 0);
        TResume resume{upower};
        program = std::make_unique<TProgram>();
        const std::string plim = program->Bus.UniqueName();
        ASSERT_FALSE(plim.empty());
        // One return for each serial from 1 to 100, sent while the program's calls to UPower are
        // still open. They carry mains power and 5 %, unlike the real battery power and 80 %, so
        // an accepted one would show up in the checks below.
        for (std::uint32_t serial = 1; serial <= 100; ++serial) {
            TBusMessage forged = TBusMessage::MethodReturn(serial);
            forged.SetDestination(plim);
            forged.Append()
                .OpenArray("{sv}")
                .OpenDictEntry().String("OnBattery").OpenVariant("b").Bool(false).Close().Close()
                .OpenDictEntry().String("Percentage").OpenVariant("d").Double(5.0).Close().Close()
                .Close();
            ASSERT_TRUE(stranger.Send(forged));
        }
        // A round trip on the stranger's connection: the bus has passed the
        // forgeries on once it is answered; one on Plim's, and they are read.
        bool answered = false;
        TBusSlot slot;
        ASSERT_TRUE(stranger.Call(TBusMessage::MethodCall(DBus::Name, DBus::Path, DBus::Interface, "GetId"), &slot,
                                  [&](TBusMessage&) { answered = true; }));
        stranger.Arm();
        ASSERT_TRUE(PumpUntil([&] { return answered; }));
        program->Sync();
        EXPECT_EQ(program->Broadcasts, 0);
        TSystemPowerStatus status;
        // Still unknown after the forgeries were read: none of them was taken as the answer to an
        // open call.
        EXPECT_FALSE(program->Source.GetSystemPowerStatus(status));
    }
    // Taking no forgery must not use up the open calls either. The real answer still arrives and
    // makes exactly one broadcast.
    EXPECT_TRUE(PumpUntil([&] { return program->Broadcasts >= 1; }));
    program->Sync();
    EXPECT_EQ(program->Broadcasts, 1);
    EXPECT_EQ(program->Status().ACLineStatus, 0);
    EXPECT_EQ(program->Status().BatteryLifePercent, 80);
}

TEST_F(PowerOnBus, ResumeBroadcastsOnceAndGoingToSleepDoesNot)
{
    TProgram program;
    Driver->EmitPrepareForSleep(true);
    program.Sync();
    // Going to sleep is noted without a broadcast; the one counted below belongs to waking.
    EXPECT_EQ(program.Broadcasts, 0);
    Driver->EmitPrepareForSleep(false);
    program.Sync();
    EXPECT_EQ(program.Broadcasts, 1);
}

// Any user can send signals straight to Plim's unique name, claiming to be
// UPower, the bus or logind. Only the names' real owners count: the fakes
// change nothing, and the real signals still do.
TEST_F(PowerOnBus, SignalsCountOnlyFromTheNamesOwner)
{
    TProgram program;
    const std::string unique = program.Bus.UniqueName();
    ASSERT_FALSE(unique.empty());
    const char* plim = unique.c_str();
    // A second connection to the same bus, with a unique name that owns neither UPower nor logind.
    TMockDriver stranger;
    const std::string upowerOwner = Driver->NameOwner(UPower);

    const struct {
        const char* Name;
        std::function<void()> Send;
    } fakes[] = {
        {"a critical battery", [&] {
             // The 3 counts the dictionary entries, and the final 0 is the length of the empty
             // list of invalidated properties that ends PropertiesChanged.
             stranger.SignalTo(plim, DevicePath, PropertiesInterface, DBus::PropertiesChanged, "sa{sv}as",
                               DeviceInterface, 3, "Percentage", "d", 3.0, "WarningLevel", "u", std::uint32_t{4},
                               "TimeToEmpty", "x", std::int64_t{120}, 0);
         }},
        {"mains power", [&] {
             stranger.SignalTo(plim, ManagerPath, PropertiesInterface, DBus::PropertiesChanged, "sa{sv}as", UPower,
                               1, "OnBattery", "b", 0, 0);
         }},
        {"UPower leaving the bus", [&] {
             // An empty new owner is how the bus says that a name has gone. The old owner is
             // UPower's real one, so the content matches a genuine signal and only the sender
             // differs.
             stranger.SignalTo(plim, DBus::Path, DBus::Interface, DBus::NameOwnerChanged, "sss", UPower,
                               upowerOwner.c_str(), "");
         }},
        {"a sleep", [&] {
             // Both halves are sent, since a resume counts only after a sleep was seen to begin.
             // Taken for real, the pair would make a broadcast and set LastSleep.Known.
             stranger.SignalTo(plim, Login1Path, BusNames::Login1::ManagerInterface,
                               BusNames::Login1::PrepareForSleep, "b", 1);
             stranger.SignalTo(plim, Login1Path, BusNames::Login1::ManagerInterface,
                               BusNames::Login1::PrepareForSleep, "b", 0);
         }},
    };
    for (const auto& fake : fakes) {
        SCOPED_TRACE(fake.Name);
        fake.Send();
        program.Sync();
        EXPECT_EQ(program.Broadcasts, 0);
        // The full set of values is checked after each fake, so it doesn't matter which field that
        // fake aimed at.
        const TPowerDetail detail = program.Source.GetPowerDetail();
        EXPECT_TRUE(detail.Reachable);
        EXPECT_TRUE(detail.OnBattery);
        EXPECT_DOUBLE_EQ(detail.Percentage, 80.0);
        EXPECT_EQ(detail.WarningLevel, wlNone);
        EXPECT_FALSE(detail.LastSleep.Known);
    }

    // The owners themselves are still heard.
    Driver->SetDevice("Percentage", "d", 42.5);
    Driver->EmitPrepareForSleep(true);
    Driver->EmitPrepareForSleep(false);
    program.Sync();
    EXPECT_EQ(program.Status().BatteryLifePercent, 43);
    EXPECT_TRUE(program.Source.GetPowerDetail().LastSleep.Known);
    // 80 to 42.5 changes the whole percent to 43 and makes one broadcast, the resume makes the
    // other. Going to sleep and the fakes add none.
    EXPECT_EQ(program.Broadcasts, 2) << "the percent and the resume";
}

// The detail follows every change of the display device, also the ones that
// make no broadcast, and tells of each once; the broadcasts stay as they were.
TEST_F(PowerOnBus, DetailFollowsEveryDisplayDeviceChange)
{
    TProgram program;
    const TPowerDetail first = program.Source.GetPowerDetail();
    EXPECT_TRUE(first.Reachable);
    EXPECT_TRUE(first.OnBattery);
    EXPECT_TRUE(first.Present);
    EXPECT_EQ(first.State, bsDischarging);
    EXPECT_DOUBLE_EQ(first.Percentage, 80.0);
    EXPECT_EQ(first.TimeToEmpty, 7200);
    EXPECT_EQ(first.TimeToFull, 0);
    EXPECT_DOUBLE_EQ(first.EnergyRate, 10.0);
    EXPECT_DOUBLE_EQ(first.Energy, 40.0);
    EXPECT_DOUBLE_EQ(first.Capacity, 0.0);
    EXPECT_EQ(first.WarningLevel, wlNone);
    // The display device is a summary and not a listed battery, so the list is empty until a test
    // adds one.
    EXPECT_TRUE(first.Batteries.empty());
    EXPECT_FALSE(first.LastSleep.Known);

    struct TStep {
        const char* Name;
        std::function<void()> Change;
        int Broadcasts;
        std::function<void(const TPowerDetail&)> Then;
    };
    // 79.6 still rounds to 80, so the status and the broadcast count stay put while the detail
    // moves. Warning level, state and mains power change what a broadcast carries, so those steps
    // expect both.
    const TStep steps[] = {
        {"the rate", [&] { Driver->SetDevice("EnergyRate", "d", 12.5); }, 0,
         [](const TPowerDetail& d) { EXPECT_DOUBLE_EQ(d.EnergyRate, 12.5); }},
        {"a tenth of a percent", [&] { Driver->SetDevice("Percentage", "d", 79.6); }, 0,
         [](const TPowerDetail& d) { EXPECT_DOUBLE_EQ(d.Percentage, 79.6); }},
        {"the health", [&] { Driver->SetDevice("Capacity", "d", 87.5); }, 0,
         [](const TPowerDetail& d) { EXPECT_DOUBLE_EQ(d.Capacity, 87.5); }},
        {"the time to empty", [&] { Driver->SetDevice("TimeToEmpty", "x", std::int64_t{5400}); }, 0,
         [](const TPowerDetail& d) { EXPECT_EQ(d.TimeToEmpty, 5400); }},
        {"the time to full", [&] { Driver->SetDevice("TimeToFull", "x", std::int64_t{3600}); }, 0,
         [](const TPowerDetail& d) { EXPECT_EQ(d.TimeToFull, 3600); }},
        {"the warning level", [&] { Driver->SetDevice("WarningLevel", "u", std::uint32_t{wlLow}); }, 1,
         [](const TPowerDetail& d) { EXPECT_EQ(d.WarningLevel, wlLow); }},
        {"charging", [&] { Driver->SetDevice("State", "u", std::uint32_t{bsCharging}); }, 1,
         [](const TPowerDetail& d) { EXPECT_EQ(d.State, bsCharging); }},
        {"plugged in", [&] { Driver->SetOnBattery(false); }, 1,
         [](const TPowerDetail& d) { EXPECT_FALSE(d.OnBattery); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        const int before = program.Broadcasts;
        const int detailBefore = program.DetailChanges;
        step.Change();
        program.Sync();
        EXPECT_EQ(program.Broadcasts - before, step.Broadcasts);
        // Exactly one detail change per step, also for the steps that broadcast as well.
        EXPECT_EQ(program.DetailChanges - detailBefore, 1);
        step.Then(program.Source.GetPowerDetail());
    }
}

// Each battery that powers the machine, as EnumerateDevices lists it at start
// and DeviceAdded, DeviceRemoved and their own signals tell later. None of it
// broadcasts.
TEST_F(PowerOnBus, BatteriesFollowTheDeviceList)
{
    const std::string bat0 = Driver->AddBattery("plim_bat0", 60.0, 3600, false);
    Driver->AddAC("plim_ac");
    TProgram program;
    // Asks for a new snapshot at each call, so the checks below see the current list and not one
    // kept from before.
    auto batteries = [&] { return program.Source.GetPowerDetail().Batteries; };
    ASSERT_TRUE(PumpUntil([&] { return batteries().size() == 1; })) << "read after start-up, not waited for";
    EXPECT_EQ(batteries()[0].Path, bat0);
    EXPECT_DOUBLE_EQ(batteries()[0].Percentage, 60.0);
    EXPECT_EQ(batteries()[0].State, bsDischarging);

    const std::string bat1 = Driver->AddBattery("plim_bat1", 40.5, 1800, true);
    // Waits for the result instead of using Sync, because a new device must be announced and then
    // read, which can take more than the one round trip Sync covers.
    ASSERT_TRUE(PumpUntil([&] { return batteries().size() == 2; }));
    EXPECT_EQ(batteries()[1].Path, bat1);
    EXPECT_DOUBLE_EQ(batteries()[1].Percentage, 40.5);
    EXPECT_EQ(batteries()[1].State, bsCharging);

    // The mock's batteries come without Capacity, so it is added before a value is set.
    Driver->AddCapacity(bat0);
    Driver->SetOn(bat0, "Percentage", "d", 55.5);
    Driver->SetOn(bat0, "Capacity", "d", 91.0);
    program.Sync();
    EXPECT_DOUBLE_EQ(batteries()[0].Percentage, 55.5);
    EXPECT_DOUBLE_EQ(batteries()[0].Capacity, 91.0);

    // A battery that powers no machine (a mouse's) is no battery of ours.
    Driver->SetOn(bat1, "PowerSupply", "b", 0);
    program.Sync();
    ASSERT_EQ(batteries().size(), 1u);
    Driver->SetOn(bat1, "PowerSupply", "b", 1);
    program.Sync();
    EXPECT_EQ(batteries().size(), 2u);

    Driver->RemoveDevice(bat0);
    program.Sync();
    ASSERT_EQ(batteries().size(), 1u);
    // With bat0 gone the list closes up, and bat1 moves from index 1 to 0.
    EXPECT_EQ(batteries()[0].Path, bat1);
    EXPECT_EQ(program.Broadcasts, 0);

    // UPower leaving takes them; coming back lists them again.
    Driver->Release(UPower, ManagerPath);
    EXPECT_TRUE(PumpUntil([&] { return program.Broadcasts >= 1; }));
    EXPECT_TRUE(batteries().empty());
    Driver->Rejoin(UPower);
    // One battery and not two: bat0 was removed before UPower left, so the list read anew holds
    // bat1 alone.
    EXPECT_TRUE(PumpUntil([&] { return batteries().size() == 1; }));
}

// What a sleep cost: the charge before PrepareForSleep(true) and after
// PrepareForSleep(false), and the time between. UPower reads the battery
// anew after waking; that first reading is the charge the sleep left, and
// nothing after it, nor anything after plugging in or out, is.
TEST_F(PowerOnBus, SleepCostFromPrepareForSleep)
{
    {
        TProgram program;
        // A resume without a sleep before it has no starting charge to compare with. The program
        // lives in a scope of its own, so the main part starts with no sleep recorded.
        Driver->EmitPrepareForSleep(false);
        program.Sync();
        EXPECT_FALSE(program.Source.GetPowerDetail().LastSleep.Known) << "a resume never seen to begin";
    }
    TProgram program;
    Driver->EmitPrepareForSleep(true);
    program.Sync();
    Driver->EmitPrepareForSleep(false);
    program.Sync();
    // The time asleep is the meter's, tested on a clock of its own.
    TSleepCost sleep = program.Source.GetPowerDetail().LastSleep;
    // Known as soon as the resume is in, with the charge after it set to the last known 80 until a
    // new reading comes.
    EXPECT_TRUE(sleep.Known);
    EXPECT_GE(sleep.Seconds, 0);
    EXPECT_LT(sleep.Seconds, 10);
    EXPECT_DOUBLE_EQ(sleep.PercentBefore, 80.0);
    EXPECT_DOUBLE_EQ(sleep.PercentAfter, 80.0);
    EXPECT_EQ(program.Broadcasts, 1) << "the resume, as before";

    auto after = [&] { return program.Source.GetPowerDetail().LastSleep.PercentAfter; };
    // A change of the device that carries no charge must not be taken as the reading after waking.
    Driver->SetDevice("TimeToEmpty", "x", std::int64_t{5400});
    program.Sync();
    EXPECT_DOUBLE_EQ(after(), 80.0) << "no new charge yet";
    // The first new charge after waking: 80 before and 76 after, so the sleep cost 4 percent. The
    // 77 set next comes too late to count.
    Driver->SetDevice("Percentage", "d", 76.0);
    program.Sync();
    sleep = program.Source.GetPowerDetail().LastSleep;
    EXPECT_DOUBLE_EQ(sleep.PercentBefore, 80.0);
    EXPECT_DOUBLE_EQ(sleep.PercentAfter, 76.0);
    Driver->SetDevice("Percentage", "d", 77.0);
    program.Sync();
    EXPECT_DOUBLE_EQ(after(), 76.0) << "the first reading after waking, and no later one";

    // Waking at a desk and plugging in before UPower has read the battery:
    // charging is no cost of the sleep.
    Driver->EmitPrepareForSleep(true);
    Driver->EmitPrepareForSleep(false);
    Driver->SetOnBattery(false);
    Driver->SetDevice("Percentage", "d", 100.0);
    program.Sync();
    sleep = program.Source.GetPowerDetail().LastSleep;
    EXPECT_DOUBLE_EQ(sleep.PercentBefore, 77.0);
    EXPECT_DOUBLE_EQ(sleep.PercentAfter, 77.0);
}

// What a daemon or a driver sends past UPower's ranges is held to them where
// it comes in: the detail, the batteries and what a sleep cost.
TEST_F(PowerOnBus, ValuesPastUPowersRangesAreHeldToThem)
{
    const std::string bat0 = Driver->AddBattery("plim_bat0", 60.0, 3600, false);
    Driver->AddCapacity(bat0);
    TProgram program;
    ASSERT_TRUE(PumpUntil([&] { return program.Source.GetPowerDetail().Batteries.size() == 1; }));
    // Leaves the sleep cost waiting for its first reading, which the first step then delivers.
    // That step must therefore stay first.
    Driver->EmitPrepareForSleep(true);
    Driver->EmitPrepareForSleep(false);

    struct TStep {
        const char* Name;
        std::function<void()> Change;
        std::function<void(const TPowerDetail&)> Then;
    };
    const TStep steps[] = {
        {"a charge far past 100, just after a resume", [&] { Driver->SetDevice("Percentage", "d", 1e30); },
         [](const TPowerDetail& d) {
             EXPECT_DOUBLE_EQ(d.Percentage, 100.0);
             EXPECT_DOUBLE_EQ(d.LastSleep.PercentAfter, 100.0);
         }},
        {"a charge below 0", [&] { Driver->SetDevice("Percentage", "d", -5.0); },
         [](const TPowerDetail& d) { EXPECT_DOUBLE_EQ(d.Percentage, 0.0); }},
        {"a negative rate", [&] { Driver->SetDevice("EnergyRate", "d", -3.0); },
         [](const TPowerDetail& d) { EXPECT_DOUBLE_EQ(d.EnergyRate, 0.0); }},
        {"a health past 100", [&] { Driver->SetDevice("Capacity", "d", 250.0); },
         [](const TPowerDetail& d) { EXPECT_DOUBLE_EQ(d.Capacity, 100.0); }},
        {"negative times", [&] {
             Driver->SetDevice("TimeToEmpty", "x", std::int64_t{-60});
             // The lowest 64-bit value, which has no positive counterpart, must come out as 0 just
             // like the plain -60.
             Driver->SetDevice("TimeToFull", "x", std::numeric_limits<std::int64_t>::min());
         },
         [](const TPowerDetail& d) {
             EXPECT_EQ(d.TimeToEmpty, 0);
             EXPECT_EQ(d.TimeToFull, 0);
         }},
        {"a battery's own values", [&] {
             // The limits hold for listed batteries as well: 1e300 becomes 100, while -1 and -40
             // become 0.
             Driver->SetOn(bat0, "Percentage", "d", 1e300);
             Driver->SetOn(bat0, "Capacity", "d", -1.0);
             Driver->SetOn(bat0, "EnergyFull", "d", -40.0);
         },
         [](const TPowerDetail& d) {
             ASSERT_EQ(d.Batteries.size(), 1u);
             EXPECT_DOUBLE_EQ(d.Batteries[0].Percentage, 100.0);
             EXPECT_DOUBLE_EQ(d.Batteries[0].Capacity, 0.0);
             EXPECT_DOUBLE_EQ(d.Batteries[0].EnergyFull, 0.0);
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        step.Change();
        program.Sync();
        step.Then(program.Source.GetPowerDetail());
    }
}

// A handler that opens a modal box runs a nested event loop; the bus must go
// on delivering there, and afterwards, without mistaking it for a lost bus.
TEST_F(PowerOnBus, BroadcastHandlerMayRunANestedLoopOrThrow)
{
    TProgram program;
    std::vector<std::string> reported;
    // Collects what escapes from the handler. It holds a reference to the local vector, so it has
    // to be taken off again before the test ends.
    SetExceptionHandler([&](const std::exception& e) { reported.push_back(e.what()); });

    int nestedSeen = -1;
    program.Source.OnPowerBroadcast = [&](const TPowerSnapshot&) {
        ++program.Broadcasts;
        // Only the first broadcast nests; the second is delivered inside the loop it runs and just
        // counts, or this would nest again. By then the percent has gone from 50 to 20 and
        // nestedSeen is 2. The exception is thrown after the nested loop has done its work.
        if (program.Broadcasts == 1) {
            Driver->SetDevice("Percentage", "d", 20.0);
            PumpUntil([&] { return program.Broadcasts >= 2; });
            nestedSeen = program.Broadcasts;
            throw Exception("Handler failed");
        }
    };
    Driver->SetDevice("Percentage", "d", 50.0);
    EXPECT_TRUE(PumpUntil([&] { return program.Broadcasts >= 2; }));
    EXPECT_EQ(nestedSeen, 2);
    SetExceptionHandler(nullptr);
    EXPECT_EQ(reported, std::vector<std::string>{"Handler failed"});

    // The exception must not have cost the connection or its subscriptions: the next change still
    // arrives as the third broadcast.
    ASSERT_TRUE(program.Bus.Connected());
    Driver->SetOnBattery(false);
    program.Sync();
    EXPECT_EQ(program.Broadcasts, 3);
    EXPECT_EQ(program.Status().ACLineStatus, 1);
}

TEST_F(PowerOnBus, SuspendIsAskedOfLogindWithoutInteraction)
{
    Driver->ClearLogindCalls();
    TBusConnection bus{TestLoop()};
    TLogindPowerRequest request(bus);
    // With these arguments the request becomes logind's Suspend with its interactive flag false,
    // so the expected record is one call with the single argument false.
    request.SetSystemPowerState(false, true);
    std::vector<std::vector<bool>> calls;
    EXPECT_TRUE(PumpUntil([&] {
        calls = Driver->LogindCalls("Suspend");
        return !calls.empty();
    }));
    EXPECT_EQ(calls, (std::vector<std::vector<bool>>{{false}}));

    // Without logind the request goes nowhere, quietly, and costs no wait.
    Driver->ClearLogindCalls();
    Driver->Release(Login1, Login1Path);
    const auto asked = Clock::now();
    request.SetSystemPowerState(false, true);
    EXPECT_LT(Clock::now() - asked, 100ms);
    // The condition is never true, so this simply runs the loop for 200 ms and gives a call that
    // was wrongly queued the time to go out.
    PumpUntil([] { return false; }, 200ms);
    EXPECT_TRUE(bus.Connected());
    Driver->Rejoin(Login1);
    // Asked only after Rejoin, because the driver reaches the mock's record through the well-known
    // name. Nothing was kept back and sent on the return either.
    EXPECT_TRUE(Driver->LogindCalls("Suspend").empty());
}

// A device with a battery of its own (a mouse, a keyboard): listed at start
// and through DeviceAdded and DeviceRemoved, followed through its own
// signals, never waited for, and never a broadcast.
TEST_F(PowerOnBus, DevicesWithABatteryOfTheirOwnFollowTheList)
{
    // Starts from a battery that powers the machine and turns it into a mouse: type 5, no power
    // supply, a model name, and the two levels the mock's battery lacks. When the program is
    // already running, these arrive as separate changes.
    auto makeMouse = [&](const char* name, const char* model) {
        const std::string path = Driver->AddBattery(name, 55.0, 0, false);
        Driver->SetOn(path, "Type", "u", std::uint32_t{5});
        Driver->SetOn(path, "PowerSupply", "b", 0);
        Driver->SetOn(path, "Model", "s", model);
        Driver->AddPropertyOn(path, "WarningLevel", "u", std::uint32_t{1});
        Driver->AddPropertyOn(path, "BatteryLevel", "u", std::uint32_t{1});
        return path;
    };
    const std::string mouse = makeMouse("plim_mouse", "MX Master 3");
    Driver->AddAC("plim_ac");
    TProgram program;
    auto devices = [&] { return program.Source.GetPowerDetail().Peripherals; };
    ASSERT_TRUE(PumpUntil([&] { return devices().size() == 1; })) << "read after start-up, not waited for";
    EXPECT_EQ(devices()[0].Path, mouse);
    EXPECT_EQ(devices()[0].Type, 5u);
    EXPECT_EQ(devices()[0].Model, "MX Master 3");
    EXPECT_DOUBLE_EQ(devices()[0].Percentage, 55.0);
    EXPECT_EQ(devices()[0].State, bsDischarging);
    EXPECT_EQ(devices()[0].WarningLevel, wlNone);
    EXPECT_TRUE(program.Source.GetPowerDetail().Batteries.empty()) << "a mouse's battery powers no machine";

    // Its own signals, one at a time as a daemon sends them.
    const int detailBefore = program.DetailChanges;
    Driver->SetOn(mouse, "Percentage", "d", 9.0);
    Driver->SetOn(mouse, "WarningLevel", "u", std::uint32_t{3});
    program.Sync();
    EXPECT_DOUBLE_EQ(devices()[0].Percentage, 9.0);
    EXPECT_EQ(devices()[0].WarningLevel, wlLow);
    // At least one more, not exactly two: the test leaves open how the two signals are counted and
    // asks for the final values.
    EXPECT_GE(program.DetailChanges, detailBefore + 1);
    Driver->SetOn(mouse, "BatteryLevel", "u", std::uint32_t{blCritical});
    // The temporary string lives until the end of the whole statement, and SetOn waits for the
    // answer, so the pointer stays valid for as long as it is used.
    Driver->SetOn(mouse, "Model", "s", std::string(10000, 'M').c_str());
    program.Sync();
    EXPECT_EQ(devices()[0].BatteryLevel, blCritical);
    EXPECT_LE(devices()[0].Model.size(), 96u) << "a book for a model is cut short where it comes in";
    // A value of the wrong type changes nothing.
    Driver->SetOn(mouse, "WarningLevel", "s", "low");
    program.Sync();
    EXPECT_EQ(devices()[0].WarningLevel, wlLow);

    // A second one comes, the first goes.
    const std::string keyboard = makeMouse("plim_keyboard", "K380");
    Driver->SetOn(keyboard, "Type", "u", std::uint32_t{6});
    // makeMouse announces the keyboard as type 5 first, and the 6 follows in a signal of its own,
    // so the wait asks for both the count and the type. plim_keyboard sorts before plim_mouse,
    // which puts it at index 0.
    ASSERT_TRUE(PumpUntil([&] { return devices().size() == 2 && devices()[0].Type == 6u; }));
    EXPECT_EQ(devices()[0].Path, keyboard) << "in the order of their paths";
    Driver->RemoveDevice(mouse);
    ASSERT_TRUE(PumpUntil([&] { return devices().size() == 1; }));
    EXPECT_EQ(devices()[0].Path, keyboard);
    Driver->SetOn(keyboard, "IsPresent", "b", 0);
    program.Sync();
    EXPECT_TRUE(devices().empty()) << "a device that is not there has no charge to show";
    EXPECT_EQ(program.Broadcasts, 0);
}

// UPower 1.90's charge limit: read from each battery, asked of each battery
// that has one with EnableChargeThreshold, the answer awaited on the loop; a
// refusal is told once for the request, after the bus round.
TEST_F(PowerOnBus, TheChargeLimitIsReadAndAskedFor)
{
    const std::string bat0 = Driver->AddBattery("plim_bat0", 80.0, 0, true);
    const std::string bat1 = Driver->AddBattery("plim_bat1", 60.0, 0, true);
    // Both batteries get the same thresholds, and just bat0 is marked as supporting them, so the
    // test can tell whether support is looked at before asking.
    for (const std::string& path : {bat0, bat1}) {
        Driver->AddPropertyOn(path, "ChargeStartThreshold", "u", std::uint32_t{75});
        Driver->AddPropertyOn(path, "ChargeEndThreshold", "u", std::uint32_t{80});
        Driver->AddPropertyOn(path, "ChargeThresholdEnabled", "b", 0);
        Driver->AddPropertyOn(path, "ChargeThresholdSupported", "b", path == bat0 ? 1 : 0);
    }
    // As UPower does once the sysfs files are written: the property follows.
    Driver->AddDeviceMethod(bat0, BusNames::UPower::EnableChargeThreshold, "b",
                            "self.Set('org.freedesktop.UPower.Device', 'ChargeThresholdEnabled', args[0])");
    TProgram program;
    TUPowerChargeLimit limit(program.Bus, program.Source);
    std::vector<std::string> refusals;
    // Packs a refusal into one string that is easy to compare: on or off for what was asked, the
    // number of the reason, then the daemon's text. An empty text leaves a space at the end, as in
    // the last check.
    limit.OnRefused = [&](bool enabled, TChargeLimitRefusal why, const std::string& reason) {
        refusals.push_back(std::string(enabled ? "on " : "off ") + std::to_string(why) + " " + reason);
    };
    // at() throws if the list is shorter than expected, so a missing battery fails the test
    // instead of reading past the end.
    auto battery = [&](std::size_t i) { return program.Source.GetPowerDetail().Batteries.at(i); };
    ASSERT_TRUE(PumpUntil([&] { return program.Source.GetPowerDetail().Batteries.size() == 2; }));
    EXPECT_TRUE(battery(0).ChargeThresholdSupported);
    EXPECT_FALSE(battery(0).ChargeThresholdEnabled);
    EXPECT_EQ(battery(0).ChargeStartThreshold, 75u);
    EXPECT_EQ(battery(0).ChargeEndThreshold, 80u);
    EXPECT_FALSE(battery(1).ChargeThresholdSupported);

    const auto asked = Clock::now();
    limit.SetChargeLimit(true);
    EXPECT_LT(Clock::now() - asked, 100ms) << "asked, not waited for";
    // The mock's method sets the property, whose signal changes the detail. The wait covers the
    // whole way from the request to the state shown.
    ASSERT_TRUE(PumpUntil([&] { return battery(0).ChargeThresholdEnabled; }));
    EXPECT_EQ(Driver->DeviceCalls(bat0, BusNames::UPower::EnableChargeThreshold),
              (std::vector<std::vector<bool>>{{true}}));
    EXPECT_TRUE(Driver->DeviceCalls(bat1, BusNames::UPower::EnableChargeThreshold).empty())
        << "only a battery that has a limit is asked";
    limit.SetChargeLimit(false);
    ASSERT_TRUE(PumpUntil([&] { return !battery(0).ChargeThresholdEnabled; }));
    // Gives a late refusal the chance to arrive before the list is expected to be empty.
    program.Sync();
    EXPECT_TRUE(refusals.empty());

    // Refused, as polkit refuses a session that is not the active local one.
    Driver->AddDeviceMethod(bat0, BusNames::UPower::EnableChargeThreshold, "b",
                            "raise dbus.exceptions.DBusException('Operation is not allowed.', "
                            "name='org.freedesktop.DBus.Error.AccessDenied')");
    limit.SetChargeLimit(true);
    ASSERT_TRUE(PumpUntil([&] { return !refusals.empty(); }));
    program.Sync();
    // One entry for the one request. bat1 isn't marked as supporting a limit yet, so bat0's answer
    // is the only one here.
    EXPECT_EQ(refusals, std::vector<std::string>{"on 0 Operation is not allowed."});
    EXPECT_FALSE(battery(0).ChargeThresholdEnabled);

    // A UPower without the method says so as well.
    Driver->SetOn(bat1, "ChargeThresholdSupported", "b", 1);
    program.Sync();
    refusals.clear();
    // Now both are asked: bat0 still raises its error, and bat1 has no such method at all. Two
    // failures must make a single refusal, and the Sync after the wait lets a second one show
    // itself.
    limit.SetChargeLimit(true);
    ASSERT_TRUE(PumpUntil([&] { return !refusals.empty(); }));
    program.Sync();
    EXPECT_EQ(refusals.size(), 1u) << "one refusal for the request, whatever each battery said";

    // No battery with a limit: told at once.
    Driver->SetOn(bat0, "ChargeThresholdSupported", "b", 0);
    Driver->SetOn(bat1, "ChargeThresholdSupported", "b", 0);
    program.Sync();
    refusals.clear();
    limit.SetChargeLimit(true);
    // Checked without running the loop, since with no battery to ask there is no answer to wait
    // for and the refusal comes from within the call.
    EXPECT_EQ(refusals, std::vector<std::string>{"on 2 "});
}

TEST(PowerWithoutBus, NoDaemonMeansUndeterminedAtOnce)
{
    const TTempDir temp("plim-power");
    const std::string dir = temp.Path().string();
    // Must be set before the connection is made. Nothing listens on the path, so connecting fails
    // at once and the start-up wait doesn't apply.
    TScopedEnv address("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir + "/nobody-listens");

    const auto started = Clock::now();
    TBusConnection bus{TestLoop()};
    TUPowerSource source(bus);
    int broadcasts = 0;
    source.OnPowerBroadcast = [&](const TPowerSnapshot&) { ++broadcasts; };
    source.Start();
    EXPECT_LT(Clock::now() - started, 200ms);
    EXPECT_FALSE(bus.Connected());

    TSystemPowerStatus status;
    EXPECT_FALSE(source.GetSystemPowerStatus(status));
    EXPECT_EQ(status.ACLineStatus, 255);
    EXPECT_EQ(status.BatteryLifePercent, 255);
    EXPECT_EQ(status.BatteryLifeTime, Unknown);

    TLogindPowerRequest request(bus);
    request.SetSystemPowerState(false, true);
    // Runs the loop for a while, so a broadcast put off to a later round would still be counted.
    PumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(broadcasts, 0);
}

// A daemon that takes the connection and then never answers: start-up must
// still end after its one second.
TEST(PowerWithoutBus, SilentDaemonCostsAtMostTheStartUpSecond)
{
    const TTempDir temp("plim-power");
    const std::string dir = temp.Path().string();
    const std::string path = dir + "/silent";
    // A listening socket that never accepts. The kernel completes the connect from the backlog, so
    // the client believes it has a daemon and then waits for a first answer that doesn't come.
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Strictly less, because copy adds no terminator: the zeroed structure must keep at least one
    // byte behind the path.
    ASSERT_LT(path.size(), sizeof(addr.sun_path));
    path.copy(addr.sun_path, path.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    TScopedEnv address("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + path);

    const auto started = Clock::now();
    TBusConnection bus{TestLoop()};
    TUPowerSource source(bus);
    source.Start();
    const auto took = Clock::now() - started;
    // The lower limit shows that the wait for the daemon really took place. A quick failure to
    // connect would pass the upper limit alone.
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 1500ms);

    TSystemPowerStatus status;
    EXPECT_FALSE(source.GetSystemPowerStatus(status));
    EXPECT_EQ(status.ACLineStatus, 255);

    // Nothing afterwards may wait on it either.
    TLogindPowerRequest request(bus);
    const auto asked = Clock::now();
    request.SetSystemPowerState(false, true);
    EXPECT_LT(Clock::now() - asked, 100ms);
    close(listener);
}

// Starts a process and stops it when the object goes.
class TChild {
public:
    TChild(const std::vector<std::string>& argv, const std::string& output)
    {
        // The pointers lead into argv's strings, which outlive the spawn call. The list must end
        // in a null pointer, and argv needs at least the program's name, since args[0] is what
        // gets looked up on the PATH.
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Sends the child's standard output to the file, emptied first. This is how the bus
        // daemon's printed address reaches the test.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // After a failed spawn the pid isn't to be relied on, so it is set to -1, which Running
        // and Stop understand as no process.
        if (posix_spawnp(&FPid, args[0], &actions, nullptr, args.data(), environ) != 0)
            FPid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TChild() { Stop(); }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    // Tells that the process was started and not yet stopped through this object. It doesn't
    // notice a child that ended by itself.
    bool Running() const { return FPid > 0; }
    void Stop(int signal = SIGTERM)
    {
        // Makes a second call harmless, such as the destructor's after an explicit Stop. It also
        // keeps -1 away from kill, which would take it to mean all processes it may signal.
        if (FPid <= 0)
            return;
        kill(FPid, signal);
        // Waits until the process is gone and collects it, so no zombie remains and the caller can
        // rely on the daemon being dead.
        waitpid(FPid, nullptr, 0);
        FPid = -1;
    }

private:
    pid_t FPid = -1;
};

// Connection lost: a daemon killed outright tells nobody anything; one that
// stops in order drops UPower's connection first. One broadcast either way.
TEST(PowerBusLost, SnapshotTurnsUndeterminedWithOneBroadcast)
{
    // A bus daemon of the test's own for each signal, so the one the other tests share isn't
    // harmed.
    for (const int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal == SIGKILL ? "daemon killed" : "daemon stopped");
        const TTempDir temp("plim-power");
        const std::string dir = temp.Path().string();
        {
            std::ofstream conf(dir + "/system.conf");
            conf << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig><type>system</type><listen>unix:path="
                 << dir
                 << "/socket</listen><auth>EXTERNAL</auth>"
                    "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                    "<allow send_type=\"method_call\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                    "<allow eavesdrop=\"true\"/></policy></busconfig>\n";
        }
        // Without forking, the started process is the daemon itself, so Stop's signal reaches the
        // right one. It prints its address on standard output, which goes to the file read below.
        TChild daemon({"dbus-daemon", "--config-file=" + dir + "/system.conf", "--nofork", "--print-address=1"},
                      dir + "/address");
        ASSERT_TRUE(daemon.Running());
        std::string address;
        // The file may be missing or still empty while the daemon starts, so it is opened anew on
        // each try until a whole address is there.
        ASSERT_TRUE(PumpUntil([&] {
            std::ifstream in(dir + "/address");
            return static_cast<bool>(std::getline(in, address)) && !address.empty();
        }));
        // Set before the mock is started, because TChild hands on the current environment and
        // --system looks there for the bus. The program's connection takes it from there too.
        TScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS", address);

        TChild upower({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "upower", "-p",
                       "{\"OnBattery\": true}"},
                      "/dev/null");
        {
            TMockDriver driver(address);
            // Starting Python takes a while, hence up to ten seconds. The program must not be
            // built before the name is owned, or its first reading would find no UPower.
            ASSERT_TRUE(PumpUntil([&] { return driver.Owned(UPower); }, 10000ms));
        }

        TProgram program;
        ASSERT_EQ(program.Status().ACLineStatus, 0);
        // Every listener still subscribed hears of the loss once, beside the
        // power source; one that let go hears nothing.
        int heard = 0;
        // The returned object is the subscription, so it must be kept as long as the listener is
        // wanted. The one in the inner scope ends there, and its handler fails the test if it runs
        // all the same.
        const TBusConnection::TSubscription listener = program.Bus.SubscribeDisconnect([&] { ++heard; });
        {
            const TBusConnection::TSubscription dropped =
                program.Bus.SubscribeDisconnect([] { ADD_FAILURE() << "a dropped listener ran"; });
        }

        daemon.Stop(signal);
        EXPECT_TRUE(PumpUntil([&] { return !program.Bus.Connected(); }));
        // Runs the loop a little longer, so a second broadcast would be seen. With SIGTERM both
        // UPower leaving and the connection ending can be noticed, yet they must add up to one.
        PumpUntil([] { return false; }, 100ms);
        EXPECT_EQ(program.Broadcasts, 1);
        EXPECT_EQ(heard, 1);
        TSystemPowerStatus status;
        EXPECT_FALSE(program.Source.GetSystemPowerStatus(status));
        EXPECT_EQ(status.ACLineStatus, 255);

        TLogindPowerRequest request(program.Bus);
        request.SetSystemPowerState(false, true); // quietly nothing
    }
}

} // namespace
