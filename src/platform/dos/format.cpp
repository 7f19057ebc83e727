/* The print conversions of the module's texts, and no more: flags "-" and
 * "0", a width in digits, "l" (long and int are both 32 bits here), and
 * %s %c %d %u %X %%. Anything else is printed as it stands. Widths and
 * lengths are 16-bit numbers. */
#include "platform/dos/dos.h"

#include <stdarg.h>
#include <string.h>

int streamPut(FILE* f, char c);
void streamEndOfCall(FILE* f);

namespace {

struct Sink {
    FILE* stream;      /* a stream, or NULL for the text buffer */
    char* out;
    size_t size;
    size_t count;      /* characters produced, also beyond size */
};

void put(Sink& s, char c)
{
    if (s.stream)
        streamPut(s.stream, c);
    else if (s.count + 1 < s.size)
        s.out[s.count] = c;
    s.count++;
}

void repeat(Sink& s, char c, int16_t n)
{
    for (; n > 0; n--)
        put(s, c);
}

int format(Sink& s, const char* f, va_list args)
{
    while (char c = *f++) {
        if (c != '%') {
            put(s, c);
            continue;
        }
        const char* start = f - 1;
        bool left = false;
        char pad = ' ';
        for (;; f++) {
            if (*f == '-')
                left = true;
            else if (*f == '0')
                pad = '0';
            else
                break;
        }
        int16_t width = 0;
        while (*f >= '0' && *f <= '9')
            width = (int16_t)(width * 10 + (*f++ - '0'));
        if (*f == 'l')
            f++;
        char conversion = *f;
        if (conversion == 0 || !strchr("csduX", conversion)) {
            /* %% and what is no conversion of ours: shown as written, but
             * for the first of two per cents. */
            if (conversion)
                f++;
            if (conversion == '%')
                start = f - 1;
            while (start < f)
                put(s, *start++);
            continue;
        }
        f++;

        /* Every argument is one 32-bit word: int, long and pointers. */
        uint32_t value = va_arg(args, uint32_t);
        char digits[11];
        char* end = digits + sizeof digits;
        const char* text = end - 1;
        char sign = 0;
        if (conversion == 'c') {
            *(end - 1) = (char)value;
        } else if (conversion == 's') {
            text = (const char*)(uintptr_t)value;
        } else {
            if (conversion == 'd' && (int32_t)value < 0) {
                sign = '-';
                value = 0u - value;
            }
            unsigned base = conversion == 'X' ? 16 : 10;
            char* p = end;
            do {
                *--p = "0123456789ABCDEF"[value % base];
                value /= base;
            } while (value != 0);
            text = p;
        }
        int16_t length = (int16_t)(conversion == 's' ? strlen(text) : (size_t)(end - text));
        int16_t fill = (int16_t)(width - length - (sign ? 1 : 0));
        if (conversion == 'c' || conversion == 's' || left)
            pad = ' ';  /* zeros only for numbers, and only in front */
        if (sign && pad == '0') {
            put(s, sign);
            sign = 0;
        }
        if (!left)
            repeat(s, pad, fill);
        if (sign)
            put(s, sign);
        for (int16_t i = 0; i < length; i++)
            put(s, text[i]);
        if (left)
            repeat(s, ' ', fill);
    }
    return (int)s.count;
}

} // namespace

extern "C" int vsnprintf(char* out, size_t size, const char* f, va_list args)
{
    Sink s = { NULL, out, size, 0 };
    int n = format(s, f, args);
    if (size > 0)
        out[s.count < size ? s.count : size - 1] = 0;
    return n;
}

extern "C" int snprintf(char* out, size_t size, const char* f, ...)
{
    va_list args;
    va_start(args, f);
    int n = vsnprintf(out, size, f, args);
    va_end(args);
    return n;
}

extern "C" int vprintf(const char* f, va_list args)
{
    Sink s = { stdout, NULL, 0, 0 };
    int n = format(s, f, args);
    streamEndOfCall(stdout);
    return n;
}

extern "C" int printf(const char* f, ...)
{
    va_list args;
    va_start(args, f);
    int n = vprintf(f, args);
    va_end(args);
    return n;
}
