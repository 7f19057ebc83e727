// The core's test run over the written file, in this process, its console
// kept in memory.
#include "qezpack/verify.h"
#include "qezpack/report.h"

#include "driver/driver.h"

#include <cstdio>
#include <sstream>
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

// The module's console for the test run: its texts kept, no answers.
struct TestConsole {
    std::string out;
    static void write(void* context, const char* bytes, unsigned length)
    {
        static_cast<TestConsole*>(context)->out.append(bytes, length);
    }
    static int read(void*) { return EOF; }
};

static Verdict testRun(const std::string& path, const std::string& password, const char* switches)
{
    Verdict v;
    TestConsole console;
    ConsoleIo io = { TestConsole::write, TestConsole::read, &console, true };
    setConsole(&io);
    std::string g = "-g" + password;
    std::string prog = "qezpack", test = switches;
    std::vector<char*> args = { prog.data(), test.data() };
    if (!password.empty())
        args.push_back(g.data());
    args.push_back(nullptr);
    int code = runModule((int)args.size() - 1, args.data(), path.c_str(), nullptr);
    setConsole(nullptr);
    v.ok = code == 0;
    if (!v.ok)
        v.failingLines = failing(console.out);
    return v;
}

} // namespace qezpack
