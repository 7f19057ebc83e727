/* Buffered streams on DOS handles: the stdio subset of the core. */
#ifndef QEZ_DOS_STDIO_H
#define QEZ_DOS_STDIO_H

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EOF (-1)
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#define _IOFBF 0
#define _IOLBF 1
#define _IONBF 2

typedef struct DosFile FILE;

extern FILE* const stdin;
extern FILE* const stdout;

/* The mode must begin with "r" or "w", and without "b" the stream is text. A device name, or a
   fifth file open besides the two standard streams, answers NULL. */
FILE* fopen(const char* name, const char* mode);
int fclose(FILE* stream);
/* Only _IONBF or a size of 0 is told apart: the other modes need the caller's buffer, at most
   0xFFF0 bytes, which must stay valid until the stream is closed or given another. */
int setvbuf(FILE* stream, char* buffer, int mode, size_t size);
size_t fread(void* data, size_t size, size_t count, FILE* stream);
size_t fwrite(const void* data, size_t size, size_t count, FILE* stream);
int fgetc(FILE* stream);
int fputc(int c, FILE* stream);
int fputs(const char* text, FILE* stream);
int fseek(FILE* stream, long offset, int whence);
int fflush(FILE* stream);

int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int vprintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
int snprintf(char* out, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int vsnprintf(char* out, size_t size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));

#ifdef __cplusplus
}
#endif

#endif
