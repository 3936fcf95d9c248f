#pragma once
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

// Every failure the program reports is one of these; what() is the text shown.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No drawing resource (an off-screen surface) could be had.
class EOutOfResources : public Exception {
public:
    using Exception::Exception;
};

// The sound device or file could not be opened.
class EMCIDeviceError : public Exception {
public:
    using Exception::Exception;
};

// The settings file could not be written.
class EIniFileException : public Exception {
public:
    using Exception::Exception;
};

// The one place an error that escaped a handler goes. The application installs
// its error box here; until then the text goes to standard error.
using TExceptionHandler = std::function<void(const std::exception&)>;
void SetExceptionHandler(TExceptionHandler handler);
void HandleException(const std::exception& error);

// Runs one handler so that no exception reaches the event loop: an error ends
// the handler, is reported, and the program goes on.
template <class F>
void Guarded(F&& handler) noexcept
{
    try {
        handler();
    } catch (const std::exception& e) {
        try { HandleException(e); } catch (...) {}
    } catch (...) {
        try { HandleException(Exception("Unknown error")); } catch (...) {}
    }
}
