// qezpack: packs files and folders into a QEZ archive and, with a module in
// front, into a self-extracting installer that the module extracts as it
// was packed. It refuses what the module cannot extract, tests what it
// wrote, and leaves nothing behind when it fails.
#include "qezpack/builtin.h"
#include "qezpack/encode.h"
#include "qezpack/inputs.h"
#include "qezpack/module.h"
#include "qezpack/names.h"
#include "qezpack/options.h"
#include "qezpack/report.h"
#include "qezpack/verify.h"
#include "qezlib/writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qezpack;

namespace {

std::string folderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool endsWithExe(const std::string& name)
{
    return name.size() >= 4 && upperAscii(name.substr(name.size() - 4)) == ".EXE";
}

void writeAll(int fd, const std::string& output, const uint8_t* data, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(output + ": cannot write: " + lastError());
        }
        data += n;
        size -= (size_t)n;
    }
}

// The archive comment as stored: the built-in command line in front, a
// line break at the end; checked against what the module reads.
std::string finalComment(const Options& o)
{
    std::string c = o.comment;
    auto checkCommandLine = [](const std::string& args, const char* what) {
        if (args.size() > qez::MAX_COMMAND_LINE)
            fail(std::string(what) + " has " + std::to_string(args.size()) +
                 " characters; the module takes at most 80");
    };
    if (o.commandLineGiven) {
        if (o.commandLine.find_first_of("\r\n") != std::string::npos)
            fail("--command-line: the built-in command line is one line: no line break");
        if (o.commandLine.find('\0') != std::string::npos)
            fail("--command-line: a NUL byte");
        checkCommandLine(o.commandLine, "--command-line: the built-in command line");
        c = "))" + o.commandLine + "\n" + c;
    } else if (c.rfind("))", 0) == 0) {
        checkCommandLine(c.substr(2, c.find('\n') == std::string::npos ? std::string::npos : c.find('\n') - 2),
                         "the comment's first line behind \"))\", the built-in command line,");
    }
    if (c.find('\0') != std::string::npos)
        fail("the archive comment has a NUL byte, where the module would end it");
    if (!c.empty() && c.back() != '\n')
        c += '\n';
    if (c.size() > qez::MAX_COMMENT_LENGTH)
        fail("the archive comment has " + std::to_string(c.size()) + " bytes; the module shows at most " +
             std::to_string(qez::MAX_COMMENT_LENGTH));
    return c;
}

long long archiveTime(const std::vector<Input>& inputs, bool& fromEnvironment)
{
    const char* sde = std::getenv("SOURCE_DATE_EPOCH");
    fromEnvironment = sde && *sde;
    if (fromEnvironment) {
        errno = 0;
        char* end = nullptr;
        long long v = std::strtoll(sde, &end, 10);
        if (*end != 0 || errno != 0 || !std::isdigit((unsigned char)sde[0]))
            fail(std::string("SOURCE_DATE_EPOCH: '") + sde + "' is not a number of seconds");
        return v;
    }
    long long newest = 0;
    bool any = false;
    for (const Input& in : inputs)
        if (!any || in.mtime > newest)
            newest = in.mtime, any = true;
    return any ? newest : (long long)time(nullptr);
}

std::string dosDateText(uint32_t t)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", (t >> 25) + 1980, (t >> 21) & 15,
                  (t >> 16) & 31, (t >> 11) & 31, (t >> 5) & 63, (t & 31) * 2);
    return buf;
}

std::string sizeText(uint64_t bytes)
{
    char buf[32];
    if (bytes >= 10u << 20)
        std::snprintf(buf, sizeof buf, "%.0f MB", bytes / 1048576.0);
    else if (bytes >= 10u << 10)
        std::snprintf(buf, sizeof buf, "%.0f kB", bytes / 1024.0);
    else
        std::snprintf(buf, sizeof buf, "%llu bytes", (unsigned long long)bytes);
    return buf;
}

// The progress line: on a terminal only, for packs that take a while.
class Progress {
public:
    Progress(bool enabled, size_t files, uint64_t bytes)
        : enabled_(enabled && isatty(1)), files_(files), bytes_(bytes), start_(clock::now()), last_(start_)
    {
    }
    void update(size_t files, uint64_t bytes)
    {
        bytes = std::min(bytes, bytes_);
        if (!enabled_)
            return;
        auto now = clock::now();
        double elapsed = std::chrono::duration<double>(now - start_).count();
        if (elapsed < 0.5 || now - last_ < std::chrono::milliseconds(200))
            return;
        last_ = now;
        std::printf("\r%zu of %zu files, %s of %s, %.1f MB/s   ", files, files_, sizeText(bytes).c_str(),
                    sizeText(bytes_).c_str(), bytes / 1048576.0 / elapsed);
        std::fflush(stdout);
        shown_ = true;
    }
    void done()
    {
        if (shown_)
            std::printf("\r%60s\r", "");
        std::fflush(stdout);
    }

private:
    using clock = std::chrono::steady_clock;
    bool enabled_, shown_ = false;
    size_t files_;
    uint64_t bytes_;
    clock::time_point start_, last_;
};

// Encodes the entries on worker threads, a bounded number ahead of the
// writer, and hands them to write in order.
template <class Write, class Tick>
void encodeInOrder(const std::vector<Input>& inputs, const EncodeSettings& settings, unsigned jobs, Write&& write,
                   Tick&& tick)
{
    size_t n = inputs.size();
    std::vector<std::unique_ptr<Encoded>> slots(n);
    std::mutex m;
    std::condition_variable cv;
    size_t next = 0, written = 0;
    bool stop = false;
    const size_t ahead = (size_t)jobs * 2;
    auto worker = [&] {
        for (;;) {
            size_t i;
            {
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [&] { return stop || next >= n || next < written + ahead; });
                if (stop || next >= n)
                    return;
                i = next++;
            }
            auto e = std::make_unique<Encoded>(encodeEntry(inputs[i], settings));
            std::lock_guard<std::mutex> lock(m);
            slots[i] = std::move(e);
            cv.notify_all();
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::min<size_t>(jobs, n); t++)
        threads.emplace_back(worker);
    std::string error;
    for (size_t i = 0; i < n && error.empty(); i++) {
        std::unique_ptr<Encoded> e;
        {
            std::unique_lock<std::mutex> lock(m);
            while (!cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return slots[i] != nullptr; }))
                tick(i);
            e = std::move(slots[i]);
        }
        if (!e->error.empty())
            error = e->error;
        else
            error = write(i, *e);
        std::lock_guard<std::mutex> lock(m);
        written++;
        if (!error.empty())
            stop = true;
        cv.notify_all();
    }
    for (auto& t : threads)
        t.join();
    if (!error.empty())
        fail(error);
}

} // namespace

int main(int argc, char** argv)
{
    installSignalHandlers();
    Options o = parseOptions(argc, argv);

    std::vector<std::string> args = o.paths;
    for (const std::string& list : o.filesFrom) {
        std::string text;
        if (!readWholeFile(list, text))
            fail((list == "-" ? "standard input" : shown(list)) + ": cannot read: " + lastError());
        size_t start = 0;
        while (start < text.size()) {
            size_t eol = text.find('\n', start);
            std::string line = text.substr(start, eol == std::string::npos ? std::string::npos : eol - start);
            start = eol == std::string::npos ? text.size() : eol + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                args.push_back(line);
        }
    }
    if (args.empty() && o.filesFrom.empty())
        args.push_back(".");

    Module module;
    if (o.module != ModuleChoice::None) {
        module = loadModule(o);
        if (o.verbose)
            std::printf("module: %s (%s%s%s)\n", shown(module.path).c_str(),
                        module.dos ? "DOS, MZ" : "Linux, ELF", module.foundWhere.empty() ? "" : ", ",
                        module.foundWhere.c_str());
        if (module.dos && !endsWithExe(o.output))
            warn(shown(o.output) + ": a DOS installer whose name does not end in .EXE, which DOS cannot start; "
                                   "name it " + shown(fileNameOf(o.output)) + ".EXE");
        if (!module.dos && endsWithExe(o.output))
            warn(shown(o.output) + ": the Linux module in a file named .EXE, which DOS cannot run (--dos makes a DOS "
                            "installer)");
    }

    std::string comment = finalComment(o);
    std::string fault = builtInLineFault(readBuiltInLine(comment), o.password,
                                         o.commandLineGiven ? "--command-line" : "the comment's built-in command line");
    if (!fault.empty())
        fail(fault);

    // OUTPUT: only an archive or installer is replaced without --force.
    std::vector<std::pair<dev_t, ino_t>> never;
    struct stat st;
    if (stat(o.output.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            fail(shown(o.output) + ": is a folder");
        if (!S_ISREG(st.st_mode))
            fail(shown(o.output) + ": exists and is no regular file; not replaced");
        never.emplace_back(st.st_dev, st.st_ino);
        if (!o.force) {
            std::string head;
            int fd = open(o.output.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                head.resize(8 << 20);
                ssize_t n = read(fd, head.data(), head.size());
                head.resize(n > 0 ? (size_t)n : 0);
                close(fd);
            }
            if (!isArchiveOrInstaller(std::vector<uint8_t>(head.begin(), head.end())))
                fail(shown(o.output) + ": exists and is no QEZ archive or installer; not replaced (--force replaces it)");
        }
    } else if (errno != ENOENT) {
        fail(shown(o.output) + ": " + lastError());
    }
    std::string folder = folderOf(o.output);
    std::string temp = folder + "/." + fileNameOf(o.output) + ".XXXXXX";
    int out = mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0)
        fail(shown(o.output) + ": cannot write in " + shown(folder) + ": " + lastError());
    setPendingOutput(temp);
    mode_t mask = umask(0);
    umask(mask);
    fchmod(out, (o.module != ModuleChoice::None ? 0777 : 0666) & ~mask);
    if (fstat(out, &st) == 0)
        never.emplace_back(st.st_dev, st.st_ino);

    GatherRules rules;
    rules.baseDir = o.baseDir;
    rules.excludes = o.excludes;
    rules.dirs = o.dirs;
    rules.never = never;
    std::vector<Input> inputs = gatherInputs(args, rules);
    if (inputs.empty())
        fail("nothing to pack");
    uint64_t totalBytes = 0;
    for (const Input& in : inputs) {
        if (in.size > SIZE_LIMIT)
            fail(shown(in.source) + ": " + std::to_string(in.size) +
                 " bytes; the module takes files of at most 2,147,483,647 bytes (2 GiB - 1)");
        totalBytes += in.size;
    }

    std::vector<std::vector<std::string>> paths;
    for (const Input& in : inputs)
        paths.push_back(in.parts);
    NameReport names = nameEntries(paths, o.names);
    if (!names.errors.empty()) {
        std::string list;
        for (const auto& e : names.errors)
            list += "\n  " + e;
        fail("names that the DOS module cannot extract as they are:" + list +
             (o.names == NameMode::Strict ? "\n(--dos-names gives them 8.3 names; --long-names keeps long names "
                                            "for a DOS with long names)"
                                          : ""));
    }
    if (!o.quiet)
        for (const auto& line : names.mapped)
            std::printf("mapped: %s\n", line.c_str());

    bool fromEnvironment = false;
    long long newest = archiveTime(inputs, fromEnvironment);
    bool clamped = false;
    qez::Header main;
    main.name = o.archiveName.empty() ? fileNameOf(o.output) : o.archiveName;
    if (main.name.size() > qez::MAX_NAME_LENGTH || main.name.find('\0') != std::string::npos)
        fail("--name: the archive name must be at most 511 characters");
    main.comment = comment;
    main.timestamp = qez::dosDateTimeUtc(newest, &clamped);
    if (clamped)
        warn("the archive date lies outside 1980 to 2107: stored as " + dosDateText(main.timestamp));
    main.fileType = 2;
    if (o.secured)
        main.flags |= qez::HDR_SECURED;
    if (o.names == NameMode::LongNames)
        main.flags |= qez::HDR_LONGNAME_IN_COMMENT;

    uint64_t offset = 0;
    auto put = [&](const qez::Bytes& b) {
        writeAll(out, o.output, b.data(), b.size());
        offset += b.size();
    };
    if (o.module != ModuleChoice::None)
        put(module.bytes);
    put(qez::headerBytes(main, 0, 0, 0));

    EncodeSettings settings;
    settings.method = o.method;
    settings.level = o.level;
    settings.password = o.password;
    settings.modifier = (uint8_t)o.modifier;
    settings.text = o.text;
    settings.spillDir = folder;
    unsigned jobs = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    settings.threads = (int)jobs;

    Progress progress(!o.quiet, inputs.size(), totalBytes);
    std::atomic<uint64_t> bytesRead{ 0 };
    settings.bytesRead = &bytesRead;
    encodeInOrder(inputs, settings, jobs, [&](size_t i, Encoded& e) -> std::string {
        const Input& in = inputs[i];
        qez::Header h;
        h.name = names.entries[i].stored;
        h.comment = names.entries[i].longName;
        h.method = e.method;
        h.fileType = e.fileType;
        h.passwordModifier = (uint8_t)o.modifier;
        if (!o.password.empty() && !in.directory)
            h.flags |= qez::HDR_GARBLED;
        long long t = fromEnvironment ? std::min(in.mtime, newest) : in.mtime;
        bool outside = false;
        h.timestamp = qez::dosDateTimeUtc(t, &outside);
        if (outside)
            warn(shown(in.source) + ": its date lies outside 1980 to 2107: stored as " + dosDateText(h.timestamp));
        h.fileMode = in.directory ? 0x10 : (in.readOnly ? 0x21 : 0x20);
        qez::Bytes header = qez::headerBytes(h, (uint32_t)e.data.size(), (uint32_t)e.originalSize, e.crc);
        if (offset + header.size() + e.data.size() > SIZE_LIMIT)
            return shown(o.output) + ": would reach 2 GiB, more than the module can read";
        put(header);
        try {
            e.data.copyTo(out);
        } catch (const std::exception& x) {
            return shown(o.output) + ": " + x.what();
        }
        offset += e.data.size();
        if (o.verbose)
            std::printf("%-30s %10llu %10llu  %s%s\n", h.name.c_str(), (unsigned long long)e.originalSize,
                        (unsigned long long)e.data.size(),
                        in.directory ? "folder" : e.method == 0 ? "stored" : "compressed",
                        e.fileType == qez::FT_TEXT ? ", text" : "");
        progress.update(i + 1, bytesRead);
        return "";
    }, [&](size_t done) { progress.update(done, bytesRead); });
    put({ 0x60, 0xEA, 0x00, 0x00 });
    progress.done();
    if (close(out) != 0)
        fail(shown(o.output) + ": cannot write: " + lastError());

    if (o.verify) {
        Verdict v = verifyArchive(temp, o.password, o.names == NameMode::LongNames);
        if (!v.ok)
            fail(shown(o.output) + ": the module's test of the written installer failed; nothing kept:\n" + v.failingLines);
    }
    if (rename(temp.c_str(), o.output.c_str()) != 0)
        fail(shown(o.output) + ": cannot write: " + lastError());
    setPendingOutput("");
    return 0;
}
