// StdoutCapture over a memory stream put in stdout's place (corerun.h).
#include "corerun.h"

#include <cstdio>
#include <cstdlib>

StdoutCapture::StdoutCapture()
{
    // Text already buffered goes out first, ahead of anything printed after the capture.
    std::fflush(stdout);
    memory_ = open_memstream(&buffer_, &size_);
    if (memory_) {
        saved_ = stdout;
        stdout = memory_;
    }
}

StdoutCapture::~StdoutCapture()
{
    release();
}

void StdoutCapture::release()
{
    if (!memory_)
        return;
    stdout = saved_;
    // Closing may still write to or move the buffer, so free comes after it; the buffer is the
    // caller's to free.
    std::fclose(memory_);
    std::free(buffer_);
    memory_ = nullptr;
    buffer_ = nullptr;
}

std::string StdoutCapture::text(bool clear)
{
    if (!memory_)
        return "";
    // buffer_ and size_ are current only after a flush.
    std::fflush(memory_);
    std::string out(buffer_, size_);
    if (clear && size_ > 0)
        std::fseek(memory_, 0, SEEK_SET);
    return out;
}
