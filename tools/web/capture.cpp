// StdoutCapture in the page's build (corerun.h). Its C library's stdout
// cannot be replaced, so descriptor 1 is: onto a file of the in-memory
// file system, read back by text(). The file system's dup opens the
// stream's path again, with its flags: the file is appended to, so that a
// capture within a capture (and the return to it) keeps what it held.
// saved_ holds descriptor 1 as it was, memory_ reads the file, buffer_ is
// its name.
#include "qezx/corerun.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

StdoutCapture::StdoutCapture()
{
    std::fflush(stdout);
    static unsigned count;
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/.qezx-capture-%u", ++count);
    memory_ = std::fopen(path, "w+b");
    int keep = dup(1);
    int fd = open(path, O_WRONLY | O_APPEND);
    if (!memory_ || keep < 0 || fd < 0 || dup2(fd, 1) < 0) {
        if (memory_)
            std::fclose(memory_);
        if (keep >= 0)
            close(keep);
        memory_ = nullptr;
    } else {
        saved_ = fdopen(keep, "wb");
        buffer_ = strdup(path);
    }
    if (fd >= 0)
        close(fd);
}

StdoutCapture::~StdoutCapture()
{
    release();
}

void StdoutCapture::release()
{
    if (!memory_)
        return;
    std::fflush(stdout);
    dup2(fileno(saved_), 1);
    std::fclose(saved_);
    std::fclose(memory_);
    unlink(buffer_);
    std::free(buffer_);
    memory_ = nullptr;
    buffer_ = nullptr;
}

std::string StdoutCapture::text(bool clear)
{
    if (!memory_)
        return "";
    std::fflush(stdout);
    std::string out;
    struct stat st;
    if (fstat(fileno(memory_), &st) == 0 && st.st_size > 0) {
        out.resize((size_t)st.st_size);
        std::fseek(memory_, 0, SEEK_SET);
        out.resize(std::fread(&out[0], 1, out.size(), memory_));
    }
    if (clear)
        truncate(buffer_, 0);
    return out;
}
