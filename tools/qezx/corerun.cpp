/*
 * Supplies two fixed consoles for the core and a scope that installs one, remembering the active
 * one in current so that scopes can nest.
 */
#include "corerun.h"

#include <cstdio>

namespace {

const ConsoleIo* current;

void dropBytes(void*, const char*, unsigned) {}
void writeOut(void*, const char* bytes, unsigned length) { std::fwrite(bytes, 1, length, stdout); }

} // namespace

const ConsoleIo* silentConsole()
{
    static const ConsoleIo silent = { dropBytes, nullptr, nullptr, true };
    return &silent;
}

const ConsoleIo* plainConsole()
{
    static const ConsoleIo plain = { writeOut, nullptr, nullptr, true };
    return &plain;
}

// previous_ takes current before the body overwrites it, so scopes must end in reverse order.
ConsoleScope::ConsoleScope(const ConsoleIo* io) : previous_(current)
{
    current = io;
    setConsole(io);
}

ConsoleScope::~ConsoleScope()
{
    current = previous_;
    setConsole(previous_);
}
