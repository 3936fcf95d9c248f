// The desktop notifier against dbusmock's notification_daemon on a private
// session bus (tests/tools/world.py --notifications): what the server is
// asked, in what order, and that nothing waits on it or fails without it.

#include "fakes/busloop.h"
#include "fakes/sdbusmessage.h"
#include "platform/bus/busnames.h"
#include "platform/bus/desktopnotifier.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace DBus = BusNames::DBus;
constexpr const char* Notifications = BusNames::Notifications::Name;
constexpr const char* NotificationsPath = BusNames::Notifications::Path;
constexpr const char* MockInterface = "org.freedesktop.DBus.Mock";

// The calls the mock logged, without their time stamps, from a mark on. The
// signals it sends (NotificationClosed) are logged too; they are left out.
class TServerLog {
public:
    TServerLog() : FPath(std::string(Dir()) + "/notification_daemon-calls.log") { FMark = All().size(); }

    std::vector<std::string> Calls() const
    {
        const auto all = All();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(FMark, all.size())),
                                        all.end());
    }

    // Waits until count calls are in, and a little more for any extra one.
    std::vector<std::string> Await(std::size_t count) const
    {
        PumpUntil([&] { return Calls().size() >= count; });
        PumpUntil([] { return false; }, 150ms);
        return Calls();
    }

private:
    static const char* Dir()
    {
        const char* dir = std::getenv("PLIM_WORLD_DIR");
        if (!dir)
            throw std::runtime_error("run under tests/tools/world.py --notifications");
        return dir;
    }

    std::vector<std::string> All() const
    {
        std::vector<std::string> calls;
        std::ifstream in(FPath);
        static const std::regex stamp(R"(^[0-9.]+ )");
        for (std::string line; std::getline(in, line);) {
            line = std::regex_replace(line, stamp, "");
            if (line.rfind("Notify ", 0) == 0 || line.rfind("CloseNotification ", 0) == 0)
                calls.push_back(line);
        }
        return calls;
    }

    std::string FPath;
    std::size_t FMark = 0;
};

// The id in a logged "Notify" line's answer is not logged; the one the server
// gave is the one the next Notify replaces, or CloseNotification closes.
std::string Notify(const std::string& replaces, const std::string& summary, const std::string& body, int urgency)
{
    return "Notify \"plim\" " + replaces + " \"plim\" \"" + summary + "\" \"" + body + "\" [] {\"urgency\": " +
           std::to_string(urgency) + "} -1";
}

// The number a logged call ends with.
std::string LastWord(const std::string& call)
{
    return call.substr(call.find_last_of(' ') + 1);
}

// The id the server gave the first notice of a test: the replaced id of the
// second, or the one CloseNotification names.
std::string IdIn(const std::string& call)
{
    static const std::regex replaces(R"(^Notify "plim" ([0-9]+) )");
    std::smatch m;
    if (std::regex_search(call, m, replaces))
        return m[1];
    return LastWord(call);
}

TEST(NotifierOnSessionBus, NoticeReplacedThenClosed)
{
    const TServerLog log;
    TDesktopNotifier notifier(TestLoop(), "plim", "plim");
    EXPECT_EQ(notifier.Bus(), nullptr) << "no connection before the first notice";

    notifier.Notify("Battery low", "9 % left (0:14)", nuNormal);
    auto calls = log.Await(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], Notify("0", "Battery low", "9 % left (0:14)", 1));
    ASSERT_NE(notifier.Bus(), nullptr);
    EXPECT_TRUE(notifier.Bus()->Connected());

    // The id comes back asynchronously; the next notice takes its place.
    PumpUntil([] { return false; }, 200ms);
    notifier.Notify("Battery critical", "4 % left (0:06)", nuCritical);
    calls = log.Await(2);
    ASSERT_EQ(calls.size(), 2u);
    const std::string id = IdIn(calls[1]);
    EXPECT_NE(id, "0");
    EXPECT_EQ(calls[1], Notify(id, "Battery critical", "4 % left (0:06)", 2));

    notifier.Close();
    notifier.Close(); // nothing left to close
    calls = log.Await(3);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2], "CloseNotification " + id);

    // After a close, a new notice is a new one.
    notifier.Notify("Battery low", "9 % left", nuNormal);
    calls = log.Await(4);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3], Notify("0", "Battery low", "9 % left", 1));
}

// Asked before the server has answered: the second notice and the close wait
// for the id, so that they replace or close the right notice.
TEST(NotifierOnSessionBus, WhatComesBeforeTheAnswerWaitsForIt)
{
    {
        const TServerLog log;
        TDesktopNotifier notifier(TestLoop(), "plim", "plim");
        notifier.Notify("Battery low", "9 % left", nuNormal);
        notifier.Close();
        const auto calls = log.Await(2);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0], Notify("0", "Battery low", "9 % left", 1));
        EXPECT_EQ(calls[1], "CloseNotification " + IdIn(calls[1]));
        EXPECT_NE(IdIn(calls[1]), "0");
    }
    {
        const TServerLog log;
        TDesktopNotifier notifier(TestLoop(), "plim", "plim");
        notifier.Notify("Battery low", "9 % left", nuNormal);
        notifier.Notify("Battery critical", "8 % left", nuCritical);
        notifier.Notify("Battery critical", "7 % left", nuCritical);
        const auto calls = log.Await(2);
        ASSERT_EQ(calls.size(), 2u) << "the latest waiting notice goes, once";
        EXPECT_EQ(calls[0], Notify("0", "Battery low", "9 % left", 1));
        EXPECT_EQ(calls[1], Notify(IdIn(calls[1]), "Battery critical", "7 % left", 2));
        EXPECT_NE(IdIn(calls[1]), "0");
    }
}

// A server that has stopped answering costs the program nothing: the call
// returns at once, and the notice arrives when the server does.
TEST(NotifierOnSessionBus, AStalledServerIsNotWaitedFor)
{
    const char* pidText = std::getenv("PLIM_NOTIFICATION_DAEMON_PID");
    ASSERT_TRUE(pidText && *pidText);
    const pid_t server = static_cast<pid_t>(std::stol(pidText));
    const TServerLog log;
    TDesktopNotifier notifier(TestLoop(), "plim", "plim");
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    struct TResume {
        pid_t Pid;
        ~TResume() { kill(Pid, SIGCONT); }
    } resume{server};
    const auto asked = Clock::now();
    notifier.Notify("Battery low", "9 % left", nuNormal);
    notifier.Close();
    EXPECT_LT(Clock::now() - asked, 100ms);
    PumpUntil([] { return false; }, 300ms);
    EXPECT_TRUE(log.Calls().empty());
    kill(server, SIGCONT);
    const auto calls = log.Await(2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], "CloseNotification " + IdIn(calls[1]));
}

TEST(NotifierWithoutServer, NoSessionBusIsSilent)
{
    const TScopedEnv address("DBUS_SESSION_BUS_ADDRESS",
                             std::string("unix:path=") + std::getenv("PLIM_WORLD_DIR") + "/nobody-listens");
    TDesktopNotifier notifier(TestLoop(), "plim", "plim");
    const auto asked = Clock::now();
    notifier.Notify("Battery low", "9 % left", nuNormal);
    notifier.Close();
    EXPECT_LT(Clock::now() - asked, 100ms);
    EXPECT_EQ(notifier.Bus(), nullptr);
    PumpUntil([] { return false; }, 100ms);
}

// The server's name unowned on a running bus: the bus answers with an error,
// which is silence to us; a later notice reaches the server once it is back.
TEST(NotifierWithoutServer, NoServerOnTheBusIsSilent)
{
    sd_bus* driver = nullptr;
    ASSERT_GE(sd_bus_open_user(&driver), 0);
    auto call = [&](const char* method) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(driver, Notifications, NotificationsPath, "org.plim.Test", method, &error,
                                         nullptr, "");
        sd_bus_error_free(&error);
        return r;
    };
    auto addMethod = [&](const char* method, const std::string& code) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(driver, Notifications, NotificationsPath, MockInterface, "AddMethod", &error,
                                         nullptr, "sssss", "org.plim.Test", method, "", "", code.c_str());
        sd_bus_error_free(&error);
        return r;
    };
    // The mock, reached by its unique name while it has let go of the
    // well-known one.
    TSdBusMessage reply;
    ASSERT_GE(sd_bus_call_method(driver, DBus::Name, DBus::Path, DBus::Interface,
                                 "GetNameOwner", nullptr, reply.Receive(), "s", Notifications),
              0);
    const char* ownerText = nullptr;
    sd_bus_message_read(reply.Get(), "s", &ownerText);
    const std::string owner = ownerText ? ownerText : "";
    ASSERT_GE(addMethod("Release", std::string("self.connection.release_name('") + Notifications + "')"), 0);
    ASSERT_GE(addMethod("Rejoin", std::string("self.connection.request_name('") + Notifications + "')"), 0);
    ASSERT_GE(call("Release"), 0);

    const TServerLog log;
    {
        TDesktopNotifier notifier(TestLoop(), "plim", "plim");
        notifier.Notify("Battery low", "9 % left", nuNormal);
        PumpUntil([] { return false; }, 200ms);
        notifier.Close(); // no id: nothing to close
        PumpUntil([] { return false; }, 100ms);
        ASSERT_NE(notifier.Bus(), nullptr);
        EXPECT_TRUE(notifier.Bus()->Connected());

        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_call_method(driver, owner.c_str(), NotificationsPath, "org.plim.Test", "Rejoin", &error, nullptr, "");
        sd_bus_error_free(&error);
        notifier.Notify("Battery critical", "4 % left", nuCritical);
        const auto calls = log.Await(1);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], Notify("0", "Battery critical", "4 % left", 2));
    }
    sd_bus_flush_close_unref(driver);
}

} // namespace
