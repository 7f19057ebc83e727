// The module's console in memory, for every test that runs the core in its
// own process (unit tests, the in-process run tests, the fuzz targets):
// everything the core shows is kept, and its answers come from a given
// text. The capture is the core's console from construction to
// destruction; the platform's console is put back after.
#pragma once

#include "run/run.h"

#include <string>

namespace qeztest {

class ConsoleCapture {
public:
    // input: what standard input holds (EOF after it); keep: false drops
    // every byte shown (a fuzz target wants none of them).
    explicit ConsoleCapture(std::string input = "", bool keep = true)
        : input_(std::move(input)), keep_(keep)
    {
        io_.write = write;
        io_.read = read;
        io_.context = this;
        setConsole(&io_);
    }
    ~ConsoleCapture() { setConsole(nullptr); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    // What was shown so far.
    const std::string& text() const { return out_; }
    // What was shown so far, forgotten here.
    std::string take()
    {
        std::string t;
        t.swap(out_);
        return t;
    }
    // The answers still to read are replaced by input.
    void setInput(std::string input)
    {
        input_ = std::move(input);
        read_ = 0;
    }

private:
    static void write(void* context, const char* bytes, unsigned length)
    {
        ConsoleCapture* c = static_cast<ConsoleCapture*>(context);
        if (c->keep_)
            c->out_.append(bytes, length);
    }
    static int read(void* context)
    {
        ConsoleCapture* c = static_cast<ConsoleCapture*>(context);
        return c->read_ < c->input_.size() ? (unsigned char)c->input_[c->read_++] : EOF;
    }

    ConsoleIo io_;
    std::string out_;
    std::string input_;
    size_t read_ = 0;
    bool keep_;
};

} // namespace qeztest
