// qezpack's messages and the clean ending of a failed run.
#include "qezpack/report.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qezpack {

// A plain array, not a std::string, so that onSignal can read it at whatever point the signal
// comes. A zero first byte means that no output is pending.
static char pendingPath[4096];

void setPendingOutput(const std::string& path)
{
    std::snprintf(pendingPath, sizeof pendingPath, "%s", path.c_str());
}

void removePendingOutput()
{
    if (pendingPath[0])
        unlink(pendingPath);
    pendingPath[0] = 0;
}

void fail(const std::string& message) { throw Failure(message); }

void usageError(const std::string& message)
{
    throw Failure(message + "\nTry 'qezpack --help' for more information.", 2);
}

int reportFailure(const Failure& f)
{
    // What stdout still holds is written out first, so that earlier output comes before the
    // message where both streams go to one terminal or log.
    std::fflush(stdout);
    std::fprintf(stderr, "qezpack: %s\n", f.what());
    std::fflush(stderr);
    removePendingOutput();
    return f.code;
}

void warn(const std::string& message)
{
    std::fflush(stdout);
    std::fprintf(stderr, "qezpack: warning: %s\n", message.c_str());
}

static std::string escaped(std::string_view name, bool backslashes)
{
    std::string out;
    for (char c : name) {
        unsigned char u = (unsigned char)c;
        // Indexed by the byte less 7: a line feed, 10, takes letters[3] and is shown as \n.
        static const char letters[] = "abtnvfr";  // \a (7) to \r (13)
        if (c == '\\' && backslashes) {
            out += "\\\\";
        } else if (u >= 7 && u <= 13) {
            out += '\\';
            out += letters[u - 7];
        } else if (u < 0x20 || u == 0x7F) {
            char octal[8];
            // Padded to three digits, so that a digit that follows in the name is not read as part
            // of the escape: ESC, 0x1B, followed by 1 gives \0331.
            std::snprintf(octal, sizeof octal, "\\%03o", u);
            out += octal;
        } else {
            // Bytes from 0x80 up come through unchanged, which leaves UTF-8 names readable.
            out += c;
        }
    }
    return out;
}

std::string shown(std::string_view name) { return escaped(name, true); }
std::string shownDos(std::string_view text) { return escaped(text, false); }

std::string lastError() { return std::strerror(errno); }

static void onSignal(int sig)
{
    if (pendingPath[0])
        unlink(pendingPath);
    // With the default action back, the raised signal ends the process as a signal does, so the
    // parent sees the signal and not an ordinary exit code.
    signal(sig, SIG_DFL);
    raise(sig);
}

void installSignalHandlers()
{
    for (int sig : { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE }) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;  // ignored by whoever started us (nohup, trap ''): stays so
        struct sigaction sa = {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
}

} // namespace qezpack
