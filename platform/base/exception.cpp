/*
 * Installing and reporting share one handler slot; while it is empty, errors go to standard error.
 */
#include "platform/base/exception.h"

#include <cstdio>
#include <utility>

namespace {

TExceptionHandler& HandlerSlot()
{
    // Built on first use, so static initialisers elsewhere can already call in.
    static TExceptionHandler handler;
    return handler;
}

} // namespace

void SetExceptionHandler(TExceptionHandler handler)
{
    HandlerSlot() = std::move(handler);
}

void HandleException(const std::exception& error)
{
    if (const auto& handler = HandlerSlot()) {
        handler(error);
        return;
    }
    std::fprintf(stderr, "%s.\n", error.what());
}
