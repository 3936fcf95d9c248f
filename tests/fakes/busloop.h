#pragma once
// Aids for tests that talk to a private bus through the program's own loop.
#include "platform/fltk/fltkeventloop.h"

#include <FL/Fl.H>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

// The program's loop, for the bus connections a test makes.
inline TEventLoop& TestLoop()
{
    static TFltkEventLoop loop;
    return loop;
}

// Runs FLTK's loop, as the program does, until done() or the time is up.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(3000))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        Fl::wait(0.05);
    }
    return true;
}

// Sets an environment variable for the life of the object: a bus address that
// nobody listens on, say.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const std::string& value) : FName(name)
    {
        if (const char* old = std::getenv(name))
            FOld = std::make_unique<std::string>(old);
        setenv(name, value.c_str(), 1);
    }
    ~TScopedEnv()
    {
        if (FOld)
            setenv(FName, FOld->c_str(), 1);
        else
            unsetenv(FName);
    }
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    const char* FName;
    std::unique_ptr<std::string> FOld;
};
