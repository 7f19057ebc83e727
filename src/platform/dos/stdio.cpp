/* Buffered streams on DOS handles. A stream either reads or writes through
 * its buffer at any one time (lastOp); the buffer is emptied or written out
 * when the direction changes and before a seek. Text streams write LF as
 * CR LF, read CR LF as LF and end at Ctrl-Z. Standard output on a device
 * is written out at every line end and at the end of every print call, so
 * that prompts and the percent indicator show at once; standard output is
 * also written out before standard input is read. */
#include "platform/dos/dos.h"

#include <string.h>

enum {
    F_OPEN = 0x01,
    F_READ = 0x02,
    F_WRITE = 0x04,
    F_TEXT = 0x08,
    F_DEVICE = 0x10,
    F_ERROR = 0x20,
    F_EOF = 0x40
};

/* Files get a buffer from the pool at their first read or write, unless the
 * caller gave one (the archive has its own); when the pool is empty a file
 * goes unbuffered. The module reads and writes one file at a time besides
 * the archive (the others it opens only for their date), so one pool
 * buffer serves. */
enum { STREAM_COUNT = 6, STDIN_BUFFER = 128, STDOUT_BUFFER = 256, POOL_BUFFERS = 1,
       FILE_BUFFER = 512 };

struct DosFile {
    int16_t handle;
    uint8_t flags;
    char lastOp;          /* 0, 'r' (buffer holds input) or 'w' (output pending) */
    char* buffer;
    uint16_t size;        /* at most 0xFFF0 */
    uint16_t pos;         /* reading: next byte; writing: bytes pending */
    uint16_t filled;      /* reading: bytes in the buffer */
    long bufferPos;       /* reading: file position of buffer[0] */
    long handlePos;       /* where DOS's file pointer stands */
    char ownBuffer;       /* the one-byte buffer of an unbuffered stream */
};

static char stdinBuffer[STDIN_BUFFER];
static char stdoutBuffer[STDOUT_BUFFER];
static char poolBuffers[POOL_BUFFERS][FILE_BUFFER];
static DosFile* poolOwner[POOL_BUFFERS];

/* In the bss, which costs no bytes of the file: startStreams opens the two
 * standard streams. */
static DosFile streams[STREAM_COUNT];

extern "C" {
FILE* const stdin = &streams[0];
FILE* const stdout = &streams[1];
}

/* --- Handles -------------------------------------------------------------- */

/* A read or write of count bytes at data: the bytes moved, or -1. */
static long handleTransfer(uint16_t function, int handle, const void* data, unsigned count)
{
    Int21 r = { function, (uint16_t)handle, (uint16_t)count, nearOffset(data), 0, 0 };
    return int21(r) ? r.ax : -1;
}

static long handleRead(int handle, void* data, unsigned count)
{
    return handleTransfer(0x3F00, handle, data, count);
}

static long handleWrite(int handle, const void* data, unsigned count)
{
    return handleTransfer(0x4000, handle, data, count);
}

static long handleSeek(int handle, long offset, int whence)
{
    Int21 r = { (uint16_t)(0x4200 | whence), (uint16_t)handle, (uint16_t)((uint32_t)offset >> 16),
                (uint16_t)offset, 0, 0 };
    if (!int21(r))
        return -1;
    return (long)((uint32_t)r.dx << 16 | r.ax);
}

/* Open (3Dxxh) or create (3C00h) by name: the handle, or -1. */
static int nameHandle(uint16_t function, const char* name)
{
    Int21 r = { function, 0, 0, nearOffset(name), 0, 0 };
    return int21(r) ? r.ax : -1;
}

int dosOpenHandle(const char* name, uint8_t access)
{
    return nameHandle((uint16_t)(0x3D00 | access), name);
}

static int dosCreateHandle(const char* name)
{
    return nameHandle(0x3C00, name);
}

int dosCloseHandle(int handle)
{
    Int21 r = { 0x3E00, (uint16_t)handle, 0, 0, 0, 0 };
    return int21(r) ? 0 : -1;
}

int dosDeviceInfo(int handle, uint16_t* info)
{
    Int21 r = { 0x4400, (uint16_t)handle, 0, 0, 0, 0 };
    if (!int21(r))
        return -1;
    *info = r.dx;
    return 0;
}

static bool handleIsDevice(int handle)
{
    uint16_t info;
    return dosDeviceInfo(handle, &info) == 0 && (info & 0x80);
}

/* --- Buffers ------------------------------------------------------------------- */

static void ensureBuffer(DosFile* f)
{
    if (f->buffer)
        return;
    for (int i = 0; i < POOL_BUFFERS; i++) {
        if (!poolOwner[i]) {
            poolOwner[i] = f;
            f->buffer = poolBuffers[i];
            f->size = FILE_BUFFER;
            return;
        }
    }
    f->buffer = &f->ownBuffer;
    f->size = 1;
}

static void releaseBuffer(DosFile* f)
{
    for (int i = 0; i < POOL_BUFFERS; i++)
        if (poolOwner[i] == f)
            poolOwner[i] = NULL;
    f->buffer = NULL;
    f->size = 0;
}

static int writeOut(DosFile* f)
{
    if (f->lastOp != 'w')
        return 0;
    unsigned pending = f->pos;
    f->pos = 0;
    f->lastOp = 0;
    if (pending == 0)
        return 0;
    long n = handleWrite(f->handle, f->buffer, pending);
    if (n > 0)
        f->handlePos += n;
    if (n != (long)pending) {
        f->flags |= F_ERROR;
        return EOF;
    }
    return 0;
}

/* Gives up buffered input; DOS's pointer goes back to the reading position. */
static void dropInput(DosFile* f)
{
    if (f->lastOp != 'r')
        return;
    long position = f->bufferPos + (long)f->pos;
    if (f->pos != f->filled && !(f->flags & F_DEVICE)) {
        long at = handleSeek(f->handle, position, SEEK_SET);
        if (at >= 0)
            f->handlePos = at;
    }
    f->pos = f->filled = 0;
    f->lastOp = 0;
}

static bool fill(DosFile* f)
{
    if (f->lastOp == 'w' && writeOut(f) != 0)
        return false;
    ensureBuffer(f);
    if (f == stdin)
        writeOut(stdout);
    f->bufferPos = f->handlePos;
    f->pos = f->filled = 0;
    f->lastOp = 'r';
    long n = handleRead(f->handle, f->buffer, f->size);
    if (n <= 0) {
        f->flags |= n < 0 ? F_ERROR : F_EOF;
        return false;
    }
    f->handlePos += n;
    f->filled = (unsigned)n;
    return true;
}

static int getRaw(DosFile* f)
{
    if (f->lastOp != 'r' || f->pos >= f->filled) {
        if (!fill(f))
            return EOF;
    }
    return (uint8_t)f->buffer[f->pos++];
}

static int putRaw(DosFile* f, char c)
{
    if (f->lastOp == 'r')
        dropInput(f);
    ensureBuffer(f);
    if (f->lastOp == 'w' && f->pos >= f->size && writeOut(f) != 0)
        return EOF;
    f->lastOp = 'w';
    f->buffer[f->pos++] = c;
    return (uint8_t)c;
}

static int putText(DosFile* f, int c)
{
    if (c == '\n' && (f->flags & F_TEXT) && putRaw(f, '\r') == EOF)
        return EOF;
    return putRaw(f, (char)c);
}

/* The end of one print call on a device stream. */
static void endOfCall(DosFile* f)
{
    if (f->flags & F_DEVICE)
        writeOut(f);
}

/* --- The stdio subset ---------------------------------------------------------- */

extern "C" FILE* fopen(const char* name, const char* mode)
{
    bool reading = mode[0] == 'r', writing = mode[0] == 'w';
    if (!reading && !writing)
        return NULL;
    bool both = strchr(mode, '+') != NULL;
    bool text = strchr(mode, 'b') == NULL;

    DosFile* f = NULL;
    for (int i = 2; i < STREAM_COUNT && !f; i++)
        if (!(streams[i].flags & F_OPEN))
            f = &streams[i];
    if (!f)
        return NULL;

    /* Handles of our files are not inherited by programs we start (DOS 3+). */
    uint8_t private_ = dosVersionWord >= 0x0300 ? 0x80 : 0x00;
    uint8_t access = both ? 2 : writing ? 1 : 0;
    int handle;
    if (writing) {
        /* Devices are refused before anything is created. */
        handle = dosOpenHandle(name, private_);
        if (handle >= 0) {
            bool device = handleIsDevice(handle);
            dosCloseHandle(handle);
            if (device)
                return NULL;
        }
        handle = dosCreateHandle(name);
        if (handle < 0)
            return NULL;
        if (handleIsDevice(handle)) {
            dosCloseHandle(handle);
            return NULL;
        }
        if (private_) {
            dosCloseHandle(handle);
            handle = dosOpenHandle(name, (uint8_t)(access | private_));
            if (handle < 0)
                return NULL;
        }
    } else {
        handle = dosOpenHandle(name, (uint8_t)(access | private_));
        if (handle < 0)
            return NULL;
        if (handleIsDevice(handle)) {
            dosCloseHandle(handle);
            return NULL;
        }
    }

    f->handle = (int16_t)handle;
    f->flags = (uint8_t)(F_OPEN | (reading || both ? F_READ : 0) | (writing || both ? F_WRITE : 0) |
                         (text ? F_TEXT : 0));
    f->lastOp = 0;
    f->buffer = NULL;
    f->size = 0;
    f->pos = f->filled = 0;
    f->bufferPos = f->handlePos = 0;
    return f;
}

extern "C" int fclose(FILE* f)
{
    if (!f || !(f->flags & F_OPEN))
        return EOF;
    int rc = writeOut(f);
    if (dosCloseHandle(f->handle) != 0)
        rc = EOF;
    releaseBuffer(f);
    f->flags = 0;
    f->lastOp = 0;
    return rc;
}

extern "C" int setvbuf(FILE* f, char* buffer, int mode, size_t size)
{
    if (writeOut(f) != 0)
        return -1;
    dropInput(f);
    releaseBuffer(f);
    if (mode == _IONBF || size == 0) {
        f->buffer = &f->ownBuffer;
        f->size = 1;
    } else {
        if (!buffer || size > 0xFFF0)
            return -1;
        f->buffer = buffer;
        f->size = (unsigned)size;
    }
    return 0;
}

extern "C" int fgetc(FILE* f)
{
    if (!(f->flags & F_READ))
        return EOF;
    int c = getRaw(f);
    /* A text stream ends at Ctrl-Z; it stays unread, so the end holds. */
    if (c == 0x1A && (f->flags & F_TEXT)) {
        f->pos--;
        f->flags |= F_EOF;
        return EOF;
    }
    if (c == '\r' && (f->flags & F_TEXT)) {
        if ((f->pos < f->filled || fill(f)) && f->buffer[f->pos] == '\n') {
            f->pos++;
            c = '\n';
        }
    }
    return c;
}

extern "C" size_t fread(void* data, size_t size, size_t count, FILE* f)
{
    if (size == 0 || count == 0 || !(f->flags & F_READ))
        return 0;
    size_t total = size * count, done = 0;
    uint8_t* out = (uint8_t*)data;
    ensureBuffer(f);
    if (f->flags & F_TEXT) {
        for (int c; done < total && (c = fgetc(f)) != EOF;)
            out[done++] = (uint8_t)c;
        return done / size;
    }
    while (done < total) {
        if (f->lastOp == 'r' && f->pos < f->filled) {
            unsigned n = f->filled - f->pos;
            if (n > total - done)
                n = (unsigned)(total - done);
            memcpy(out + done, f->buffer + f->pos, n);
            f->pos += n;
            done += n;
            continue;
        }
        if (total - done >= f->size) {
            /* A large read goes straight to the caller. */
            if (f->lastOp == 'w' && writeOut(f) != 0)
                break;
            f->lastOp = 0;
            unsigned ask = total - done > 0xFE00 ? 0xFE00 : (unsigned)(total - done);
            long n = handleRead(f->handle, out + done, ask);
            if (n <= 0) {
                f->flags |= n < 0 ? F_ERROR : F_EOF;
                break;
            }
            f->handlePos += n;
            done += (size_t)n;
            continue;
        }
        if (!fill(f))
            break;
    }
    return done / size;
}

extern "C" int fputc(int c, FILE* f)
{
    if (!(f->flags & F_WRITE))
        return EOF;
    int rc = putText(f, c);
    if (c == '\n')
        endOfCall(f);
    return rc;
}

extern "C" size_t fwrite(const void* data, size_t size, size_t count, FILE* f)
{
    if (size == 0 || count == 0 || !(f->flags & F_WRITE))
        return 0;
    size_t total = size * count, done = 0;
    const uint8_t* in = (const uint8_t*)data;
    if (f->flags & F_TEXT) {
        while (done < total && putText(f, in[done]) != EOF)
            done++;
    } else {
        if (f->lastOp == 'r')
            dropInput(f);
        ensureBuffer(f);
        while (done < total) {
            if (f->lastOp == 'w' && f->pos >= f->size && writeOut(f) != 0)
                break;
            if ((f->lastOp != 'w' || f->pos == 0) && total - done >= f->size) {
                /* A large write goes straight from the caller's data. */
                unsigned ask = total - done > 0xFE00 ? 0xFE00 : (unsigned)(total - done);
                long n = handleWrite(f->handle, in + done, ask);
                if (n > 0) {
                    f->handlePos += n;
                    done += (size_t)n;
                }
                if (n != (long)ask) {
                    f->flags |= F_ERROR;
                    break;
                }
                continue;
            }
            f->lastOp = 'w';
            unsigned n = f->size - f->pos;
            if (n > total - done)
                n = (unsigned)(total - done);
            memcpy(f->buffer + f->pos, in + done, n);
            f->pos += n;
            done += n;
        }
    }
    endOfCall(f);
    return done / size;
}

extern "C" int fputs(const char* text, FILE* f)
{
    if (!(f->flags & F_WRITE))
        return EOF;
    for (; *text; text++) {
        if (putText(f, *text) == EOF)
            return EOF;
    }
    endOfCall(f);
    return 0;
}

extern "C" int fflush(FILE* f)
{
    if (!f) {
        flushAllStreams();
        return 0;
    }
    return writeOut(f);
}

extern "C" int fseek(FILE* f, long offset, int whence)
{
    if (!(f->flags & F_OPEN) || (f->flags & F_DEVICE))
        return -1;
    long target;
    if (whence == SEEK_SET)
        target = offset;
    else if (whence == SEEK_CUR)
        target = (f->lastOp == 'r' ? f->bufferPos + (long)f->pos
                  : f->lastOp == 'w' ? f->handlePos + (long)f->pos
                                     : f->handlePos) + offset;
    else if (whence == SEEK_END)
        target = -1;
    else
        return -1;
    f->flags &= (uint8_t)~F_EOF;

    /* A target inside the buffered input only moves the reading position. */
    if (whence != SEEK_END && f->lastOp == 'r' && target >= f->bufferPos &&
        target <= f->bufferPos + (long)f->filled) {
        f->pos = (unsigned)(target - f->bufferPos);
        return 0;
    }
    if (writeOut(f) != 0)
        return -1;
    f->pos = f->filled = 0;
    f->lastOp = 0;
    long at = whence == SEEK_END ? handleSeek(f->handle, offset, SEEK_END)
              : target < 0       ? -1
                                 : handleSeek(f->handle, target, SEEK_SET);
    if (at < 0)
        return -1;
    f->handlePos = at;
    return 0;
}

/* --- For the rest of the back end ------------------------------------------------ */

int streamHandle(FILE* f)
{
    return f && (f->flags & F_OPEN) ? f->handle : -1;
}

void flushAllStreams(void)
{
    for (int i = 0; i < STREAM_COUNT; i++)
        if (streams[i].flags & F_OPEN)
            writeOut(&streams[i]);
}

void startStreams(void)
{
    DosFile* in = &streams[0];
    in->flags = F_OPEN | F_READ | F_TEXT;
    in->buffer = stdinBuffer;
    in->size = STDIN_BUFFER;
    DosFile* out = &streams[1];
    out->handle = 1;
    out->flags = F_OPEN | F_WRITE | F_TEXT;
    out->buffer = stdoutBuffer;
    out->size = STDOUT_BUFFER;
    stdoutChanged();
}

void stdoutChanged(void)
{
    if (handleIsDevice(1))
        stdout->flags |= F_DEVICE;
    else
        stdout->flags &= (uint8_t)~F_DEVICE;
}

/* The print routines write through these (format.cpp). */
int streamPut(FILE* f, char c) { return (f->flags & F_WRITE) ? putText(f, (uint8_t)c) : EOF; }
void streamEndOfCall(FILE* f) { endOfCall(f); }
