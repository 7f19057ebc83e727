// Encoding one entry, in pieces: bounded memory whatever the file size.
#include "qezpack/encode.h"
#include "qezpack/files.h"
#include "qezpack/report.h"
#include "qezlib/compress.h"
#include "qezlib/writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qezpack {

static Failure systemError(const std::string& what)
{
    return Failure(what + ": " + lastError());
}

SpillBuffer::~SpillBuffer()
{
    if (file_ >= 0)
        close(file_);
}

SpillBuffer::SpillBuffer(SpillBuffer&& other) noexcept
    : dir_(std::move(other.dir_)), memory_(std::move(other.memory_)), file_(other.file_), size_(other.size_)
{
    other.file_ = -1;
    other.size_ = 0;
}

void SpillBuffer::append(const uint8_t* data, size_t size)
{
    if (file_ < 0 && memory_.size() + size <= SPILL_MEMORY) {
        memory_.insert(memory_.end(), data, data + size);
        size_ += size;
        return;
    }
    if (file_ < 0) {
        std::string name = dir_ + "/.qezpack-spill-XXXXXX";
        file_ = mkostemp(name.data(), O_CLOEXEC);
        if (file_ < 0)
            throw systemError(shown(dir_) + ": cannot make a temporary file");
        unlink(name.c_str());
    }
    writeAll(file_, data, size, "a temporary file in " + shown(dir_));
    size_ += size;
}

void SpillBuffer::clear()
{
    memory_.clear();
    memory_.shrink_to_fit();
    if (file_ >= 0)
        close(file_);
    file_ = -1;
    size_ = 0;
}

void SpillBuffer::copyTo(int fd, const std::string& what) const
{
    writeAll(fd, memory_.data(), memory_.size(), what);
    if (file_ < 0)
        return;
    std::vector<uint8_t> buf(1 << 16);
    for (off_t at = 0;;) {
        ssize_t n = pread(file_, buf.data(), buf.size(), at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw systemError("cannot read a temporary file");
        }
        if (n == 0)
            break;
        writeAll(fd, buf.data(), (size_t)n, what);
        at += n;
    }
}

namespace {

constexpr size_t PIECE = 1 << 16;

Failure changed(const Input& in)
{
    return Failure(shown(in.source) + ": changed while it was read");
}

// The folder last opened on this thread, kept for the next file in it.
struct FolderCache {
    std::string path;
    int fd = -1;
    ~FolderCache() { if (fd >= 0) close(fd); }
};

// Opens the folder at the absolute path real, one part at a time from the
// root, each part with O_NOFOLLOW relative to the folder before it: a link
// anywhere on the way is an error (ELOOP or ENOTDIR).
int openFolderWithoutLinks(const std::string& real)
{
    int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    size_t at = 1;
    while (fd >= 0 && at < real.size()) {
        size_t slash = real.find('/', at);
        if (slash == std::string::npos)
            slash = real.size();
        std::string part = real.substr(at, slash - at);
        at = slash + 1;
        if (part.empty())
            continue;
        int next = openat(fd, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int e = errno;
        close(fd);
        errno = e;
        fd = next;
    }
    return fd;
}

// Opens the file that was walked, and only that: relative to its folder's
// descriptor, without following a link, without blocking on a FIFO, and
// with the device and inode the walk recorded.
int openAsWalked(const Input& in)
{
    thread_local FolderCache folder;
    size_t slash = in.real.find_last_of('/');
    std::string dir = slash == 0 ? "/" : in.real.substr(0, slash), name = in.real.substr(slash + 1);
    if (folder.fd < 0 || folder.path != dir) {
        if (folder.fd >= 0)
            close(folder.fd);
        folder.path = dir;
        folder.fd = openFolderWithoutLinks(dir);
    }
    int fd = folder.fd < 0 ? -1 : openat(folder.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT || errno == ENXIO)
            throw changed(in);
        throw systemError(shown(in.source) + ": cannot read");
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        throw systemError(shown(in.source) + ": cannot read");
    }
    if (st.st_dev != in.device || st.st_ino != in.inode || !S_ISREG(st.st_mode) || (uint64_t)st.st_size != in.size) {
        close(fd);
        throw changed(in);
    }
    return fd;
}

struct FileCloser {
    int fd;
    ~FileCloser() { if (fd >= 0) close(fd); }
};

// Reads up to size bytes of the file, but no more than one byte beyond the
// size the walk saw (so that a growing file is noticed, not read on);
// answers 0 at its end.
size_t readSome(const Input& in, int fd, uint64_t readSoFar, uint8_t* buf, size_t size)
{
    if (readSoFar > in.size)
        return 0;
    size = (size_t)std::min<uint64_t>(size, in.size + 1 - readSoFar);
    for (;;) {
        ssize_t n = read(fd, buf, size);
        if (n >= 0)
            return (size_t)n;
        if (errno != EINTR)
            throw systemError(shown(in.source) + ": cannot read");
    }
}

// Reads the file in pieces and hands each piece on, its CR LF made LF when
// text is set; answers the bytes handed on. A file of another size than
// the walk saw has changed.
template <class F>
uint64_t readPieces(const Input& in, int fd, bool text, std::atomic<uint64_t>* counter, F&& each)
{
    std::vector<uint8_t> buf(PIECE), conv;
    bool pendingCr = false;
    uint64_t total = 0, raw = 0;
    for (;;) {
        size_t n = readSome(in, fd, raw, buf.data(), buf.size());
        if (n == 0)
            break;
        raw += (uint64_t)n;
        if (raw > in.size)
            throw changed(in);
        if (counter)
            *counter += (uint64_t)n;
        const uint8_t* piece = buf.data();
        size_t size = n;
        if (text) {
            conv.clear();
            for (size_t i = 0; i < size; i++) {
                if (pendingCr) {
                    pendingCr = false;
                    if (buf[i] != '\n')
                        throw changed(in);
                }
                if (buf[i] == '\r')
                    pendingCr = true;
                else
                    conv.push_back(buf[i]);
            }
            piece = conv.data();
            size = conv.size();
        }
        total += size;
        each(piece, size);
    }
    if (pendingCr || raw != in.size)
        throw changed(in);
    return total;
}

// True when every byte is 7-bit text whose CRs all stand before an LF.
bool scanText(const Input& in, int fd)
{
    std::vector<uint8_t> buf(PIECE);
    bool pendingCr = false, any = false;
    for (uint64_t raw = 0;;) {
        size_t n = readSome(in, fd, raw, buf.data(), buf.size());
        if (n == 0)
            break;
        raw += n;
        any = true;
        for (size_t i = 0; i < n; i++) {
            uint8_t c = buf[i];
            if (pendingCr && c != '\n')
                return false;
            pendingCr = c == '\r';
            if (c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != 0x0C))
                return false;
        }
    }
    return any && !pendingCr;
}

// The same, and the file read again from its start.
bool isSevenBitText(const Input& in, int fd)
{
    bool text = scanText(in, fd);
    if (lseek(fd, 0, SEEK_SET) != 0)
        throw systemError(shown(in.source) + ": cannot read");
    return text;
}

} // namespace

uint8_t storedFileType(const Input& in, bool text)
{
    if (in.directory)
        return qez::FT_DIRECTORY;
    int fd = openAsWalked(in);
    FileCloser closer{ fd };
    return text && isSevenBitText(in, fd) ? qez::FT_TEXT : qez::FT_BINARY;
}

Encoded encodeEntry(const Input& in, const EncodeSettings& s)
{
    Encoded out(s.spillDir);
    if (in.directory) {
        out.fileType = qez::FT_DIRECTORY;
        return out;
    }
    try {
        int fd = openAsWalked(in);
        FileCloser closer{ fd };
        bool text = s.text && isSevenBitText(in, fd);
        out.fileType = text ? qez::FT_TEXT : qez::FT_BINARY;

        bool compressing = s.method > 0 || (s.method < 0 && in.size > MIN_STREAM);
        uint64_t storedAt = 0;
        auto store = [&](const uint8_t* data, size_t size) {
            std::vector<uint8_t> piece(data, data + size);
            qez::garbleInPlace(piece.data(), size, s.password, s.modifier, storedAt);
            storedAt += size;
            out.data.append(piece.data(), size);
        };
        std::vector<uint8_t> kept;  // a small original, stored again if it does not shrink
        bool keeping = s.method < 0;
        uint32_t crc = 0;
        std::unique_ptr<qez::StreamCompressor> compressor;
        if (compressing) {
            qez::CompressOptions options;
            options.level = s.level;
            // A file of four segments or more is cut among threads too, so
            // that one large file does not hold the tree back at its end.
            options.threads = in.size >= (1u << 20) ? s.threads : 1;
            compressor = std::make_unique<qez::StreamCompressor>(options, store);
        }
        uint64_t total = readPieces(in, fd, text, s.bytesRead, [&](const uint8_t* data, size_t size) {
            crc = qez::crc32(data, size, crc);
            if (keeping) {
                if (kept.size() + size <= SPILL_MEMORY)
                    kept.insert(kept.end(), data, data + size);
                else
                    keeping = false, kept.clear(), kept.shrink_to_fit();
            }
            if (compressor)
                compressor->write(data, size);
            else
                store(data, size);
        });
        if (compressor)
            compressor->finish();
        out.crc = crc;
        out.originalSize = total;
        out.method = compressing ? (uint8_t)(s.method < 0 ? 1 : s.method) : 0;
        if (s.method < 0 && compressing && out.data.size() >= total) {
            // Not smaller: stored instead, from the copy or the file again.
            out.data.clear();
            storedAt = 0;
            out.method = 0;
            if (keeping) {
                store(kept.data(), kept.size());
            } else {
                if (lseek(fd, 0, SEEK_SET) != 0)
                    throw systemError(shown(in.source) + ": cannot read");
                uint32_t again = 0;
                uint64_t size = readPieces(in, fd, text, nullptr, [&](const uint8_t* data, size_t n) {
                    again = qez::crc32(data, n, again);
                    store(data, n);
                });
                if (again != crc || size != total)
                    throw changed(in);
            }
        }
        if (out.data.size() > SIZE_LIMIT)
            throw Failure(shown(in.source) + ": its stored data would reach 2 GiB, the module's limit");
    } catch (const std::exception& e) {
        out.error = e.what();
    }
    return out;
}

} // namespace qezpack
