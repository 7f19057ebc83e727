// Running the module's core inside qezx: a fresh run state for each file,
// fatal ends that come back to the caller instead of ending the process,
// and standard output kept aside while the core's own texts are not wanted.
#pragma once

#include <cstdio>
#include <string>

// Puts the core back to how a run over path starts: the run state, the
// file specs of a former run, the host's directory descriptors, the own
// path (path) and program name. The switches are all off.
void startCore(const char* path);

// Runs fn; false when the core ended it through its fatal path. Whatever fn
// holds on its own stack when the core gives up is not unwound: keep it to
// plain values.
template <class F>
bool guarded(F&& fn);

// The core's standard output written into memory from construction to
// release (the stream stdout stands for is replaced; descriptor 1 is left
// alone), and text() answers it.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    // What was written so far (and, with clear, forgets it).
    std::string text(bool clear = false);
    // The last line that is not empty, without its line end.
    std::string lastLine();
    void release();

private:
    FILE* saved_ = nullptr;
    FILE* memory_ = nullptr;
    char* buffer_ = nullptr;
    size_t size_ = 0;
};

// A stream of its own on the real standard output, for data while the
// core's texts are captured.
FILE* realStdout();

// --- guarded -----------------------------------------------------------------
#include <csetjmp>

namespace corerun {
extern std::jmp_buf* target;
void jumpBack();
void enter(std::jmp_buf* buf, std::jmp_buf** previous, void (**previousHook)(void));
void leave(std::jmp_buf* previous, void (*previousHook)(void));
}

template <class F>
bool guarded(F&& fn)
{
    std::jmp_buf buf;
    std::jmp_buf* previous;
    void (*previousHook)(void);
    corerun::enter(&buf, &previous, &previousHook);
    bool finished = false;
    if (setjmp(buf) == 0) {
        fn();
        finished = true;
    }
    corerun::leave(previous, previousHook);
    return finished;
}
