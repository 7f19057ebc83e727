// qezpack: packs files and folders into a QEZ archive and, with a module in
// front, into a self-extracting installer that the module extracts as it
// was packed. It refuses what the module cannot extract, tests what it
// wrote, and leaves nothing behind when it fails (report.h tells how it
// fails).
//
// The run, in steps: read the lists of paths, find the module, settle the
// comment, claim the output (a temporary file beside it), walk and name the
// inputs, write the main header, write each entry as it is encoded, end the
// archive, test it, and rename it into place.
#include "qezpack/builtin.h"
#include "qezpack/encode.h"
#include "qezpack/entry.h"
#include "qezpack/files.h"
#include "qezpack/inputs.h"
#include "qezpack/module.h"
#include "qezpack/names.h"
#include "qezpack/options.h"
#include "qezpack/report.h"
#include "qezpack/verify.h"
#include "qezlib/writer.h"

#include "archive/archive.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qezpack;

namespace {

// What the module keeps of a name and of a comment: its buffers hold a NUL
// too.
constexpr size_t MAX_NAME = NAME_SIZE - 1;
constexpr size_t MAX_COMMENT = COMMENT_SIZE - 1;
// OUTPUT is read this far to tell whether it is an archive or installer.
constexpr size_t OUTPUT_HEAD = 8 << 20;

using FileId = std::pair<dev_t, ino_t>;

// Ignores case, so "setup.exe" and "SETUP.EXE" both count.
bool endsWithExe(const std::string& name)
{
    return name.size() >= 4 && upperAscii(name.substr(name.size() - 4)) == ".EXE";
}

std::string dateText(uint32_t dosTime)
{
    char text[20];
    formatDosTimestamp(text, dosTime);
    return text;
}

// The PATHs of the command line and of every --files-from list, in order;
// "." when there are none at all. A list has one name a line (CR LF taken
// as a line end), or with --null each name ended by a NUL.
std::vector<std::string> readLists(const Options& o)
{
    std::vector<std::string> args = o.paths;
    const char end = o.nullSeparated ? '\0' : '\n';
    // A last line without an end mark still counts, and empty lines are passed over.
    for (const std::string& list : o.filesFrom) {
        std::string text = readWholeFile(list);
        size_t start = 0;
        while (start < text.size()) {
            size_t eol = text.find(end, start);
            std::string line = text.substr(start, eol == std::string::npos ? std::string::npos : eol - start);
            start = eol == std::string::npos ? text.size() : eol + 1;
            // With --null a CR stays, since it can be part of a file name.
            if (!o.nullSeparated && !line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                args.push_back(line);
        }
    }
    // A list that was given but holds no names does not fall back to ".": the run then ends in
    // gatherAll with "nothing to pack" instead of packing the whole folder.
    if (args.empty() && o.filesFrom.empty())
        args.push_back(".");
    return args;
}

// Without a module the answer is a default Module, whose fields the callers leave alone by testing
// o.module first. The name checks only warn, as the file can still be renamed afterwards.
Module chooseModule(const Options& o)
{
    Module module;
    if (o.module == ModuleChoice::None)
        return module;
    module = loadModule(o);
    if (o.verbose && !o.dryRun)  // the plan names it
        std::printf("module: %s (%s%s%s)\n", shown(module.path).c_str(), module.dos ? "DOS, MZ" : "Linux, ELF",
                    module.foundWhere.empty() ? "" : ", ", module.foundWhere.c_str());
    if (module.dos && !endsWithExe(o.output))
        warn(shown(o.output) + ": a DOS installer whose name does not end in .EXE, which DOS cannot start; "
                               "name it " + shown(fileNameOf(o.output)) + ".EXE");
    if (!module.dos && endsWithExe(o.output))
        warn(shown(o.output) + ": the Linux module in a file named .EXE, which DOS cannot run (--dos makes a DOS "
                               "installer)");
    return module;
}

// The archive comment as stored: the built-in command line in front, a
// line break at the end; checked against what the module reads, and
// refused when the installer run without arguments would do nothing.
std::string finalComment(const Options& o)
{
    std::string c = o.comment;
    auto checkCommandLine = [](const std::string& args, const char* what) {
        if (args.size() > BUILT_IN_LINE_MAX)
            fail(std::string(what) + " has " + std::to_string(args.size()) + " characters; the module takes at most " +
                 std::to_string(BUILT_IN_LINE_MAX));
    };
    if (o.commandLineGiven) {
        if (o.commandLine.find_first_of("\r\n") != std::string::npos)
            fail("--command-line: the built-in command line is one line: no line break");
        if (o.commandLine.find('\0') != std::string::npos)
            fail("--command-line: a NUL byte");
        checkCommandLine(o.commandLine, "--command-line: the built-in command line");
        c = BUILT_IN_MARK + o.commandLine + "\n" + c;
    } else if (c.rfind(BUILT_IN_MARK, 0) == 0) {
        checkCommandLine(c.substr(2, c.find('\n') == std::string::npos ? std::string::npos : c.find('\n') - 2),
                         "the comment's first line behind \"))\", the built-in command line,");
    }
    if (c.find('\0') != std::string::npos)
        fail("the archive comment has a NUL byte, where the module would end it");
    if (!c.empty() && c.back() != '\n')
        c += '\n';
    if (c.size() > MAX_COMMENT)
        fail("the archive comment has " + std::to_string(c.size()) + " bytes; the module shows at most " +
             std::to_string(MAX_COMMENT));
    std::string fault = builtInLineFault(readBuiltInLine(c), o.password,
                                         o.commandLineGiven ? "--command-line" : "the comment's built-in command line");
    if (!fault.empty())
        fail(fault);
    return c;
}

// An existing OUTPUT is replaced only when it is an archive or installer,
// or with --force; answers its file, never to be packed.
std::vector<FileId> checkExistingOutput(const Options& o)
{
    struct stat st;
    // Only a missing file means there is nothing to replace; other errors, such as a folder that
    // may not be searched, end the run before anything is written.
    if (stat(o.output.c_str(), &st) != 0) {
        if (errno != ENOENT)
            fail(shown(o.output) + ": " + lastError());
        return {};
    }
    if (S_ISDIR(st.st_mode))
        fail(shown(o.output) + ": is a folder");
    if (!S_ISREG(st.st_mode))
        fail(shown(o.output) + ": exists and is no regular file; not replaced");
    if (!o.force) {
        std::vector<uint8_t> head;
        int fd = open(o.output.c_str(), O_RDONLY | O_CLOEXEC);
        // A file that cannot be opened or read leaves head empty, and the test below decides on
        // that.
        if (fd >= 0) {
            head.resize(OUTPUT_HEAD);
            ssize_t n = read(fd, head.data(), head.size());
            head.resize(n > 0 ? (size_t)n : 0);
            close(fd);
        }
        if (!isArchiveOrInstaller(head))
            fail(shown(o.output) + ": exists and is no QEZ archive or installer; not replaced (--force replaces it)");
    }
    // Device and inode, not the path, so the walk recognizes the old output however it is reached.
    return { { st.st_dev, st.st_ino } };
}

// The temporary file beside OUTPUT that becomes it at the end: removed by
// any failure or signal until then.
struct Claim {
    std::string temp;
    int fd = -1;
    uint64_t offset = 0;   // bytes written
    std::string what;      // OUTPUT, as messages name it

    void put(const uint8_t* data, size_t size)
    {
        writeAll(fd, data, size, what);
        offset += size;
    }
    void put(const qez::Bytes& b) { put(b.data(), b.size()); }
};

Claim claimOutput(const Options& o, std::vector<FileId>& never)
{
    Claim c;
    c.what = shown(o.output);
    std::string folder = folderOf(o.output);
    // In the same folder as OUTPUT, because rename cannot move a file across file systems. For the
    // folder "out" and the name "A.EXE" the pattern is "out/.A.EXE.XXXXXX".
    c.temp = folder + "/." + fileNameOf(o.output) + ".XXXXXX";
    // mkostemp replaces the X's in the string itself, so c.temp holds the real name afterwards.
    c.fd = mkostemp(c.temp.data(), O_CLOEXEC);
    if (c.fd < 0)
        fail(c.what + ": cannot write in " + shown(folder) + ": " + lastError());
    setPendingOutput(c.temp);
    // The mask can be read only by setting it, so it is put back at once. It belongs to the whole
    // process; this runs before the worker threads start.
    mode_t mask = umask(0);
    umask(mask);
    // mkostemp creates the file for its owner alone; this gives it the mode of an ordinary new
    // file. With a mask of 022 an installer gets 0755 and a bare archive 0644.
    fchmod(c.fd, (o.module != ModuleChoice::None ? 0777 : 0666) & ~mask);
    // The temporary file exists before the inputs are walked, so packing the folder that holds
    // OUTPUT would find it and pack it into itself.
    struct stat st;
    if (fstat(c.fd, &st) == 0)
        never.emplace_back(st.st_dev, st.st_ino);
    return c;
}

// Checks the size of each file before anything is encoded; the size of the whole archive is
// checked in writeEntry, once the encoded sizes are known. totalBytes counts the unpacked bytes
// and serves the progress line and the plan.
std::vector<Input> gatherAll(const Options& o, const std::vector<std::string>& args, const std::vector<FileId>& never,
                             uint64_t& totalBytes)
{
    GatherRules rules;
    rules.baseDir = o.baseDir;
    rules.excludes = o.excludes;
    rules.dirs = o.dirs;
    rules.never = never;
    std::vector<Input> inputs = gatherInputs(args, rules);
    if (inputs.empty())
        fail("nothing to pack");
    totalBytes = 0;
    for (const Input& in : inputs) {
        if (in.size > SIZE_LIMIT)
            fail(shown(in.source) + ": " + std::to_string(in.size) +
                 " bytes; the module takes files of at most 2,147,483,647 bytes (2 GiB - 1)");
        totalBytes += in.size;
    }
    return inputs;
}

// entries in the result are used by index beside inputs, so both must keep the same order and
// length. All faults are gathered into one message, so the user can mend them in one go.
NameReport nameAll(const Options& o, const std::vector<Input>& inputs)
{
    std::vector<std::vector<std::string>> paths;
    for (const Input& in : inputs)
        paths.push_back(in.parts);
    NameReport names = nameEntries(paths, o.names);
    if (!names.errors.empty()) {
        std::string list;
        for (const auto& e : names.errors)
            list += "\n  " + e;
        if (names.clashes > 0)
            list += "\n(DOS ignores case: rename one of each pair, or leave one out with --exclude)";
        // The clashes are counted among the errors, so only a larger number of errors means that
        // some names have another fault, which these two options address.
        if (o.names == NameMode::Strict && names.errors.size() > names.clashes)
            list += "\n(--dos-names gives them 8.3 names; --long-names keeps long names for a DOS with long names)";
        fail("names that the DOS module cannot extract as they are:" + list);
    }
    if (!o.quiet)
        for (const auto& line : names.mapped)
            std::printf("mapped: %s\n", line.c_str());
    return names;
}

// The dates: each entry's own, the archive's that of SOURCE_DATE_EPOCH or
// of the newest file; with SOURCE_DATE_EPOCH no entry is newer.
struct Dates {
    long long archive = 0;
    bool fromEnvironment = false;

    // With SOURCE_DATE_EPOCH at 1000, a file dated 2000 is stored as 1000 and one dated 500 keeps
    // 500.
    long long of(const Input& in) const { return fromEnvironment ? std::min(in.mtime, archive) : in.mtime; }
};

Dates archiveDates(const std::vector<Input>& inputs)
{
    Dates d;
    const char* sde = std::getenv("SOURCE_DATE_EPOCH");
    // A variable that is set but empty counts as not set.
    d.fromEnvironment = sde && *sde;
    if (d.fromEnvironment) {
        // strtoll reports a number out of range only through errno, and never clears it, so an
        // older error would look like a failure here.
        errno = 0;
        char* end = nullptr;
        long long v = std::strtoll(sde, &end, 10);
        // strtoll itself would take leading blanks and a sign; asking for a digit first refuses "
        // 5", "+5" and "-5". *end refuses anything behind the number, as in "5s".
        if (*end != 0 || errno != 0 || !std::isdigit((unsigned char)sde[0]))
            fail("SOURCE_DATE_EPOCH: '" + shown(sde) + "' is not a number of seconds");
        d.archive = v;
        return d;
    }
    // The flag lets the first input set the date whatever it is: a file from before 1970 has a
    // negative time, which would lose against the starting 0. With --dirs the dates of folders
    // count too.
    bool any = false;
    for (const Input& in : inputs)
        if (!any || in.mtime > d.archive)
            d.archive = in.mtime, any = true;
    if (!any)
        d.archive = (long long)time(nullptr);
    return d;
}

// Used by the dry run as well, so a bad archive name or a date out of range shows up there too.
qez::Header mainHeader(const Options& o, const std::string& comment, const Dates& dates)
{
    qez::Header main;
    main.name = o.archiveName.empty() ? fileNameOf(o.output) : o.archiveName;
    if (main.name.size() > MAX_NAME || main.name.find('\0') != std::string::npos)
        fail("--name: the archive name must be at most " + std::to_string(MAX_NAME) + " characters");
    main.comment = comment;
    bool clamped = false;
    main.timestamp = qez::dosDateTimeUtc(dates.archive, &clamped);
    if (clamped)
        warn("the archive date lies outside 1980 to 2107: stored as " + dateText(main.timestamp));
    main.fileType = FT_MAIN_HEADER;
    if (o.secured)
        main.flags |= qez::HDR_SECURED;
    // Tells readers of the archive that entry comments hold long names, which is where entryHeader
    // puts them.
    if (o.names == NameMode::LongNames)
        main.flags |= qez::HDR_LONGNAME_IN_COMMENT;
    return main;
}

// Joins what the walk, the naming and the encoding each found out about one entry. The sizes and
// the checksum are not set here; writeEntry passes them to headerBytes.
qez::Header entryHeader(const Options& o, const Input& in, const NamedEntry& name, const Encoded& e,
                        const Dates& dates)
{
    qez::Header h;
    h.name = name.stored;
    // The long name travels in the entry's comment field, while the name field holds the stored
    // name.
    h.comment = name.longName;
    h.method = e.method;
    h.fileType = e.fileType;
    h.passwordModifier = (uint8_t)o.modifier;
    // A folder has no data to garble, so it goes without the flag even when there is a password.
    if (!o.password.empty() && !in.directory)
        h.flags |= qez::HDR_GARBLED;
    bool outside = false;
    h.timestamp = qez::dosDateTimeUtc(dates.of(in), &outside);
    if (outside)
        warn(shown(in.source) + ": its date lies outside 1980 to 2107: stored as " + dateText(h.timestamp));
    h.fileMode = in.directory ? FILE_MODE_DIRECTORY
                              : (uint8_t)(FILE_MODE_ARCHIVE | (in.readOnly ? FILE_MODE_READ_ONLY : 0));
    return h;
}

void writeEntry(Claim& out, const qez::Header& h, const Encoded& e)
{
    // The entry is already encoded in full, so its sizes and checksum are known and the header
    // need not be filled in later.
    qez::Bytes header = qez::headerBytes(h, (uint32_t)e.data.size(), (uint32_t)e.originalSize, e.crc);
    // Tested before either part is written. offset includes the module in front, so the limit
    // applies to the whole file and not to the archive alone.
    if (out.offset + header.size() + e.data.size() > SIZE_LIMIT)
        fail(out.what + ": would reach 2 GiB, more than the module can read");
    out.put(header);
    e.data.copyTo(out.fd, out.what);
    // copyTo writes to the descriptor directly, past put, so the count is brought up to date here.
    out.offset += e.data.size();
}

// bytesRead is left for run to set, as the counter lives there.
EncodeSettings encodeSettings(const Options& o, unsigned jobs)
{
    EncodeSettings settings;
    settings.method = o.method;
    settings.level = o.level;
    settings.password = o.password;
    settings.modifier = (uint8_t)o.modifier;
    settings.text = o.text;
    settings.spillDir = folderOf(o.output);
    settings.threads = (int)jobs;
    return settings;
}

// Changes to the larger unit only from 10 of it on, so a rounded figure keeps at least two digits:
// 10239 prints as "10239 bytes" and 10240 as "10 kB".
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
    // Descriptor 1 is standard output: when it goes to a file or a pipe, no progress is printed.
    Progress(bool enabled, size_t files, uint64_t bytes)
        : enabled_(enabled && isatty(1)), files_(files), bytes_(bytes), start_(clock::now()), last_(start_)
    {
    }
    void update(size_t files, uint64_t bytes)
    {
        // A file can grow between the walk and its encoding, so the bytes read may pass the total;
        // the line must not show more than there is.
        bytes = std::min(bytes, bytes_);
        if (!enabled_)
            return;
        auto now = clock::now();
        double elapsed = std::chrono::duration<double>(now - start_).count();
        // Nothing is shown in the first half second, so a short pack stays silent, and after that
        // at most five lines a second. It also keeps the division below away from a time near
        // zero.
        if (elapsed < 0.5 || now - last_ < std::chrono::milliseconds(200))
            return;
        last_ = now;
        // The carriage return writes over the line before; the blanks at the end cover what is
        // left of a slightly longer one.
        std::printf("\r%zu of %zu files, %s of %s, %.1f MB/s   ", files, files_, sizeText(bytes).c_str(),
                    sizeText(bytes_).c_str(), bytes / 1048576.0 / elapsed);
        std::fflush(stdout);
        shown_ = true;
    }
    // The line, once shown, ends at the full count.
    void done()
    {
        if (shown_) {
            // Gets the last update past the 200 ms limit: a line was shown, so at least half a
            // second has gone by since start_.
            last_ = start_;
            update(files_, bytes_);
            std::printf("\n");
            // Keeps the destructor from printing a second line end.
            shown_ = false;
        }
        std::fflush(stdout);
    }
    // A failure's message goes on a line of its own.
    ~Progress()
    {
        if (shown_)
            std::printf("\n");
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
// writer, and hands them to write in order. A failure, of a worker or of
// write, stops the workers and is thrown once they are joined.
// At one job every entry is encoded and written on the calling thread, and
// no thread is started (a build may have none).
template <class Write, class Tick>
void encodeInOrder(const std::vector<Input>& inputs, const EncodeSettings& settings, unsigned jobs, Write&& write,
                   Tick&& tick)
{
    size_t n = inputs.size();
    if (jobs <= 1) {
        for (size_t i = 0; i < n; i++) {
            Encoded e = encodeEntry(inputs[i], settings);
            if (!e.error.empty())
                fail(e.error);
            write(i, e);
        }
        return;
    }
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
    std::exception_ptr failure;
    for (size_t i = 0; i < n && !failure; i++) {
        std::unique_ptr<Encoded> e;
        {
            std::unique_lock<std::mutex> lock(m);
            while (!cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return slots[i] != nullptr; }))
                tick(i);
            e = std::move(slots[i]);
        }
        try {
            if (!e->error.empty())
                fail(e->error);
            write(i, *e);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(m);
        written++;
        if (failure)
            stop = true;
        cv.notify_all();
    }
    for (auto& t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}


// The cores this process may run on: its affinity, which taskset or a
// container may keep below the machine's count.
unsigned usableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return (unsigned)CPU_COUNT(&set);
    return std::max(1u, std::thread::hardware_concurrency());
}

const char* kindText(uint8_t fileType)
{
    return fileType == qez::FT_DIRECTORY ? "folder" : fileType == qez::FT_TEXT ? "text" : "binary";
}

// --dry-run: everything a real run does before it writes, and what the
// installer would hold and show, on standard output.
void printPlan(const Options& o, const Module& module, const std::vector<Input>& inputs, const NameReport& names,
               const qez::Header& main, uint64_t totalBytes)
{
    std::printf("dry run: nothing is written\n");
    if (o.module == ModuleChoice::None)
        std::printf("module: none, a bare archive\n");
    else
        std::printf("module: %s (%s%s%s)\n", shown(module.path).c_str(), module.dos ? "DOS, MZ" : "Linux, ELF",
                    module.foundWhere.empty() ? "" : ", ", module.foundWhere.c_str());
    std::printf("output: %s, archive name %s, dated %s\n", shown(o.output).c_str(), shown(main.name).c_str(),
                dateText(main.timestamp).c_str());
    // A negative method leaves the choice to each file, 0 stores, and anything else is used for
    // all of them.
    if (o.method < 0)
        std::printf("method: each file compressed where that makes it smaller, level %d\n", o.level);
    else if (o.method == 0)
        std::printf("method: every file stored\n");
    else
        std::printf("method: %d for every file, level %d\n", o.method, o.level);
    if (!o.password.empty())
        std::printf("password: every file garbled; the installer needs -g%s\n", shownDos(o.password).c_str());
    std::printf("names: %s\n", o.names == NameMode::Strict     ? "as they are (8.3)"
                               : o.names == NameMode::DosNames ? "8.3 names made where needed"
                                                               : "long names for a DOS with long names, 8.3 for the others");
    for (size_t i = 0; i < inputs.size(); i++) {
        const NamedEntry& n = names.entries[i];
        std::printf("entry: %s (%s)", n.stored.c_str(), kindText(storedFileType(inputs[i], o.text)));
        if (!n.longName.empty() && n.longName != n.stored)
            std::printf(", long name %s", shownDos(n.longName).c_str());
        std::printf("\n");
    }
    std::printf("%zu entries, %llu bytes to pack\n", inputs.size(), (unsigned long long)totalBytes);
    // Read back from the finished header comment, so the plan shows the line as it would be
    // stored, whether it came from --command-line or from the comment.
    BuiltInLine line = readBuiltInLine(main.comment);
    if (!line.args.empty())
        std::printf("run without arguments: %s %s\n", shownDos(fileNameOf(o.output)).c_str(),
                    shownDos(line.text).c_str());
    else
        std::printf("run without arguments: no built-in command line\n");
    if (line.shownComment.empty()) {
        std::printf("comment shown: none\n");
        return;
    }
    std::printf("comment shown:\n");
    // Printed line by line to indent each one; a last line without a line break ends at the end of
    // the text.
    for (size_t at = 0; at < line.shownComment.size();) {
        size_t eol = line.shownComment.find('\n', at);
        if (eol == std::string::npos)
            eol = line.shownComment.size();
        std::printf("  %s\n", shownDos(line.shownComment.substr(at, eol - at)).c_str());
        at = eol + 1;
    }
}

int run(int argc, char** argv)
{
    Options o = parseOptions(argc, argv);
    if (!o.info.empty()) {
        std::fputs(o.info.c_str(), stdout);
        return 0;
    }
    std::vector<std::string> args = readLists(o);
    Module module = chooseModule(o);
    std::string comment = finalComment(o);
    std::vector<FileId> never = checkExistingOutput(o);
    Claim out;
    if (!o.dryRun)
        out = claimOutput(o, never);
    else if (access(folderOf(o.output).c_str(), W_OK) != 0)
        fail(shown(o.output) + ": cannot write in " + shown(folderOf(o.output)) + ": " + lastError());

    uint64_t totalBytes = 0;
    std::vector<Input> inputs = gatherAll(o, args, never, totalBytes);
    NameReport names = nameAll(o, inputs);
    Dates dates = archiveDates(inputs);
    qez::Header main = mainHeader(o, comment, dates);
    if (o.dryRun) {
        for (const Input& in : inputs)
            entryHeader(o, in, {}, Encoded("."), dates);  // its warnings
        printPlan(o, module, inputs, names, main, totalBytes);
        return 0;
    }

    if (o.module != ModuleChoice::None)
        out.put(module.bytes.data(), module.bytes.size());
    out.put(qez::headerBytes(main, 0, 0, 0));

    unsigned jobs = o.jobs ? o.jobs : usableCores();
    EncodeSettings settings = encodeSettings(o, jobs);
    Progress progress(!o.quiet, inputs.size(), totalBytes);
    std::atomic<uint64_t> bytesRead{ 0 };
    settings.bytesRead = &bytesRead;
    encodeInOrder(
        inputs, settings, jobs,
        [&](size_t i, const Encoded& e) {
            qez::Header h = entryHeader(o, inputs[i], names.entries[i], e, dates);
            writeEntry(out, h, e);
            if (o.verbose)
                std::printf("%-30s %10llu %10llu  %s%s\n", h.name.c_str(), (unsigned long long)e.originalSize,
                            (unsigned long long)e.data.size(),
                            inputs[i].directory ? "folder" : e.method == 0 ? "stored" : "compressed",
                            e.fileType == qez::FT_TEXT ? ", text" : "");
            progress.update(i + 1, bytesRead);
        },
        [&](size_t done) { progress.update(done, bytesRead); });
    const uint8_t endMarker[] = { HEADER_ID_FIRST, HEADER_ID_SECOND, 0, 0 };  // a basic header size of 0
    out.put(endMarker, sizeof endMarker);
    progress.done();
    if (close(out.fd) != 0)
        fail(out.what + ": cannot write: " + lastError());

    if (o.verify) {
        Verdict v = verifyArchive(out.temp, o.password, o.names == NameMode::LongNames);
        if (!v.ok)
            fail(out.what + ": the module's test of the written installer failed; nothing kept:\n" + v.failingLines);
    }
    if (rename(out.temp.c_str(), o.output.c_str()) != 0)
        fail(out.what + ": cannot write: " + lastError());
    setPendingOutput("");
    return 0;
}

} // namespace

int qezpackMain(int argc, char** argv)
{
    installSignalHandlers();
    try {
        return run(argc, argv);
    } catch (const Failure& f) {
        return reportFailure(f);
    } catch (const std::exception& e) {
        return reportFailure(Failure(e.what()));
    }
}
