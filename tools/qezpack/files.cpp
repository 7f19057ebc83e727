// Whole-file reads and the one write loop.
#include "qezpack/files.h"
#include "qezpack/report.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qezpack {

// Reads a file or standard input whole, writes buffers out in full and splits paths at the last
// slash. Both loops repeat a call broken off by EINTR. For "-" the reader works on a duplicate of
// descriptor 0, so closing it leaves standard input open.
std::string readWholeFile(const std::string& path)
{
    const std::string what = path == "-" ? "standard input" : shown(path);
    int fd = path == "-" ? dup(0) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(what + ": cannot read: " + lastError());
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Taken before close, which may overwrite errno.
            std::string why = lastError();
            close(fd);
            fail(what + ": cannot read: " + why);
        }
        if (n == 0)
            break;
        out.append(buf, (size_t)n);
    }
    close(fd);
    return out;
}

void writeAll(int fd, const uint8_t* data, size_t size, const std::string& what)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(what + ": cannot write: " + lastError());
        }
        // write may accept only part of the buffer; the loop goes on with the rest.
        data += n;
        size -= (size_t)n;
    }
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // For "/a" the folder is "/", not an empty string.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace qezpack
