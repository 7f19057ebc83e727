// The core's test run over the written file, in a child process whose
// standard output comes back through a pipe.
#include "qezpack/verify.h"
#include "qezpack/report.h"

#include "driver/driver.h"
#include "platform/host/host.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qezpack {

// The lines that tell the failure: every line but the head, the passing
// entries' "Testing" and "OK" lines, and the count line.
static std::string failing(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    size_t first = 0;
    while (first < lines.size() && lines[first].rfind("Testing ", 0) != 0)
        first++;
    if (first == lines.size())
        first = 0;
    std::string kept;
    int count = 0;
    for (size_t i = first; i < lines.size() && count < 30; i++) {
        // The match on "OK   " is exact, trailing spaces included. This i++ steps over the
        // "Testing" line and the loop's own i++ over the "OK" line.
        if (lines[i].rfind("Testing ", 0) == 0 && i + 1 < lines.size() && lines[i + 1] == "OK   ") {
            i++;
            continue;
        }
        if (lines[i].empty())
            continue;
        kept += "  " + lines[i] + "\n";
        count++;
    }
    return kept;
}

static Verdict testRun(const std::string& path, const std::string& password, const char* switches);

Verdict verifyArchive(const std::string& path, const std::string& password, bool shortNamesToo)
{
    // The second run takes place only after the first has passed, so the failing lines come from
    // one run alone.
    Verdict v = testRun(path, password, "-ti");
    if (v.ok && shortNamesToo)
        v = testRun(path, password, "-tij");
    return v;
}

static Verdict testRun(const std::string& path, const std::string& password, const char* switches)
{
    Verdict v;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        fail("cannot test the installer: " + lastError());
    // fork copies the stdio buffers. Text left in stdout would be written a second time by the
    // child, into the pipe, and be taken for the core's output.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = fork();
    if (child < 0)
        fail("cannot test the installer: " + lastError());
    if (child == 0) {
        // Standard input is empty for the child, so a read meets the end of file instead of
        // waiting at the terminal.
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0)
            dup2(null, 0);
        dup2(fds[1], 1);
        useArchiveFile(path.c_str());
        std::string g = "-g" + password;
        std::string prog = "qezpack", test = switches;
        // args points into prog, test and g, which therefore stay in scope until _exit. The
        // closing null pointer is not counted in argc.
        std::vector<char*> args = { prog.data(), test.data() };
        if (!password.empty())
            args.push_back(g.data());
        args.push_back(nullptr);
        int code = runProgram((int)args.size() - 1, args.data());
        std::fflush(stdout);
        // _exit skips the exit handlers and stdio flushing copied from the parent, which is why
        // stdout is flushed by hand just before.
        _exit(code);
    }
    // While the parent holds a write end open, read never reports the end of the output.
    close(fds[1]);
    std::string out;
    char buf[65536];
    for (;;) {
        // The pipe is emptied before waitpid: a child blocked on a full pipe would never end, and
        // both processes would wait for ever.
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, (size_t)n);
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    v.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!v.ok) {
        v.failingLines = failing(out);
        if (WIFSIGNALED(status))
            v.failingLines += "  (the test ended by signal " + std::to_string(WTERMSIG(status)) + ")\n";
    }
    return v;
}

} // namespace qezpack
