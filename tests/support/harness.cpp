// Test support: scratch folders, installers and process runs.
#include "support/harness.h"

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <ctime>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace qeztest {

// Turns archive bytes and a module into a runnable installer, executes it in a child process and
// hands back its standard output and exit code. archiveOf and the entry helpers make the bytes,
// makeInstaller joins them to the module, and run forks, feeds input and collects the result, for
// which a Scratch can supply the folder. golden then fills a template with the text expected for
// that installer's path. Runs get TZ=UTC, matching the UTC conversions of the two DOS time
// functions.
const std::string MODULE = QEZSFX_PATH;
const std::string MODULE_DOS5 = QEZSFX_DOS5_PATH;
const std::string QEZPACK = QEZPACK_PATH;

Scratch::Scratch()
{
    std::string tmpl = (fs::temp_directory_path() / "qeztest-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer with its own terminating
    // zero.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

Scratch::~Scratch()
{
    // Failures go into ec, because an exception leaving a destructor would end the test process.
    std::error_code ec;
    // Read-only folders made by a test must not keep their contents.
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void Scratch::write(const std::string& rel, const std::string& text) const
{
    fs::path p = fs::path(path_) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A missing file reads as an empty string, like an empty one; exists tells them apart.
std::string Scratch::read(const std::string& rel) const
{
    std::ifstream in(fs::path(path_) / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Scratch::exists(const std::string& rel) const
{
    std::error_code ec;
    // symlink_status looks at the link itself, so a dangling symlink counts as existing.
    return fs::exists(fs::symlink_status(fs::path(path_) / rel, ec));
}

std::vector<std::string> Scratch::tree() const
{
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        out.push_back(fs::relative(it->path(), path_).string());
    // Directory walks come in no fixed order; sorting lets a test compare against a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

// mkdtemp makes the folder with mode 0700, which another user cannot enter. What lies inside keeps
// its own mode.
void Scratch::openToEveryone() const
{
    chmod(path_.c_str(), 0777);
}

// Yields 0 when the file cannot be examined.
uint32_t dosTimeOfFile(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return 0;
    time_t t = st.st_mtime;
    struct tm tm;
    gmtime_r(&t, &tm);
    return qez::dosDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                            tm.tm_min, tm.tm_sec);
}

// Unpacks year since 1980, month, day, hour, minute and halved seconds from the top bits down.
// 0x226E52C4 gives 17, 3, 14, 10, 22 and 4, which is 1997-03-14 10:22:08; tm wants years since
// 1900 (97) and months from 0 (2).
void setFileDosTime(const std::string& path, uint32_t d)
{
    struct tm tm = {};
    tm.tm_year = (int)(d >> 25) + 80;
    tm.tm_mon = (int)((d >> 21) & 15) - 1;
    tm.tm_mday = (int)((d >> 16) & 31);
    tm.tm_hour = (int)((d >> 11) & 31);
    tm.tm_min = (int)((d >> 5) & 63);
    tm.tm_sec = (int)(d & 31) * 2;
    struct timespec times[2];
    times[0].tv_sec = timegm(&tm);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void makeInstaller(const std::string& path, const Bytes& archive, const std::string& module)
{
    qez::writeFile(path, qez::joinModule(qez::readFile(module), archive), true);
}

// Setup failures in the child show up as exit codes: 123 held descriptors, 124 user change, 125
// terminal, 126 folder, 127 exec. Standard error is not captured.
RunResult run(const std::string& program, const RunOptions& o)
{
    int inPipe[2], outPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        close(inPipe[0]);
        // With its own copy of the write end open, the program would never see the end of its
        // input.
        close(inPipe[1]);
        close(outPipe[0]);
        close(outPipe[1]);
        // The folder changes before execv, so a relative program path is looked up from the new
        // folder.
        std::string cwd = o.cwd.empty() ? fs::path(program).parent_path().string() : o.cwd;
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        // A program started from here starts as from a shell: no signal
        // that this process ignores is ignored there.
        for (int s : { SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE })
            signal(s, SIG_DFL);
        setenv("TZ", "UTC", 1);
        // putenv keeps the pointer it gets, hence the copy. Coming after setenv, an entry here can
        // override TZ.
        for (const auto& e : o.env)
            putenv(strdup(e.c_str()));
        if (o.fileSizeLimit >= 0) {
            struct rlimit rl = { (rlim_t)o.fileSizeLimit, (rlim_t)o.fileSizeLimit };
            setrlimit(RLIMIT_FSIZE, &rl);
        }
        // Opened before the limit drops, so the limit cannot stop them. With 0 to 2 open, 10 held
        // descriptors take 3 to 12, and a limit of 13 then leaves none free.
        for (int i = 0; i < o.heldDescriptors; i++)
            if (open("/dev/null", O_RDONLY) < 0)
                _exit(123);
        if (o.openFileLimit >= 0) {
            struct rlimit rl = { (rlim_t)o.openFileLimit, (rlim_t)o.openFileLimit };
            setrlimit(RLIMIT_NOFILE, &rl);
        }
        // The terminal replaces the pipe as standard input, so o.input does not reach the program.
        // openpty needs free descriptors under the limit set above.
        if (o.rawTerminal) {
            int master, slave;
            struct termios t;
            if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
                _exit(125);
            tcgetattr(slave, &t);
            cfmakeraw(&t);
            tcsetattr(slave, TCSANOW, &t);
            dup2(slave, 0);
            close(slave);
        }
        if (o.unprivileged && geteuid() == 0) {
            // The group goes first: after setuid the process has lost the right to change it.
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(124);
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : o.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // _exit skips the exit handlers and buffered output copied from the test process.
        _exit(127);
    }
    close(inPipe[0]);
    // The read loop below ends when no write end is left open, this one included.
    close(outPipe[1]);
    // A program may exit without reading its input; the write then fails and stops the feeder
    // instead of killing the test process.
    signal(SIGPIPE, SIG_IGN);
    // Input is fed from a thread while output is read here. Done in turn, both processes could
    // block on full pipes.
    std::thread feeder([&] {
        size_t off = 0;
        while (off < o.input.size()) {
            ssize_t n = write(inPipe[1], o.input.data() + off, o.input.size() - off);
            if (n <= 0)
                break;
            off += (size_t)n;
        }
        if (!o.holdInput)
            close(inPipe[1]);
    });
    std::thread killer;
    if (o.signalAfterMs >= 0)
        killer = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(o.signalAfterMs));
            kill(pid, o.signalNumber);
        });
    RunResult r;
    char buf[65536];
    for (ssize_t n; (n = read(outPipe[0], buf, sizeof buf)) > 0;)
        r.out.append(buf, (size_t)n);
    close(outPipe[0]);
    feeder.join();
    int status = 0;
    waitpid(pid, &status, 0);
    // The held end stays open until the program has exited, so it sees no end of input while
    // running.
    if (o.holdInput)
        close(inPipe[1]);
    if (killer.joinable())
        killer.join();
    // A run killed by SIGINT (2) reports 130.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& input)
{
    RunOptions o;
    o.args = args;
    o.input = input;
    return run(program, o);
}

static std::string baseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string banner(const std::string& path)
{
    return "QEZSFX 2.60 - QEZ Archive Self-Extractor. " + baseName(path) +
           " -? for help.\n"
           "Copyright (c) 2026 The QEZSFX developers. Free to distribute with any archive.\n\n";
}

std::string bannerAndProcessing(const std::string& path)
{
    return banner(path) + "Processing archive: " + path + "\n";
}

static void replaceAll(std::string& s, const std::string& from, const std::string& to)
{
    // Stepping past the inserted text keeps a replacement that contains the marker from being
    // expanded again. from must not be empty.
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
}

// For /tmp/x/SETUP, {PATH} becomes the whole path and {PROG} becomes SETUP.
std::string golden(const std::string& text, const std::string& path)
{
    std::string s = text;
    replaceAll(s, "{HEAD}", bannerAndProcessing(path));
    replaceAll(s, "{BANNER}", banner(path));
    replaceAll(s, "{PATH}", path);
    replaceAll(s, "{PROG}", baseName(path));
    return s;
}

qez::Header testMainHeader(const std::string& comment, uint32_t date, uint8_t mainFlags)
{
    qez::Header main;
    main.name = "TEST.QEZ";
    main.comment = comment;
    main.timestamp = date;
    main.fileType = FT_MAIN_HEADER;
    main.flags = mainFlags;
    return main;
}

// The writer is filled in archive order: main header, entries as listed, end marker. An empty list
// still gives a header and a marker.
Bytes archiveOf(const std::vector<qez::Entry>& entries, const std::string& comment,
                uint32_t date, uint8_t mainFlags)
{
    qez::ArchiveWriter w;
    w.mainHeader(testMainHeader(comment, date, mainFlags));
    for (const auto& e : entries)
        w.entry(e);
    w.endMarker();
    return w.bytes();
}

qez::Entry storedFile(const std::string& name, const std::string& data, uint32_t date)
{
    qez::Entry e;
    e.header.name = name;
    e.header.timestamp = date;
    e.data.assign(data.begin(), data.end());
    return e;
}

// Starts as a stored file without data, then changes the type and the mode.
qez::Entry directoryEntry(const std::string& name, uint32_t date)
{
    qez::Entry e = storedFile(name, "", date);
    e.header.fileType = qez::FT_DIRECTORY;
    e.header.fileMode = 0x10;
    return e;
}

} // namespace qeztest
