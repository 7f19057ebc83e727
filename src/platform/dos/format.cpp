/* The print conversions of the core's texts: flags "-" and "0", widths
 * (also "*"), precision for texts and numbers, %s %c %d %i %u %x %X %%,
 * with "l" for long. Anything else is printed as it stands. */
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

void repeat(Sink& s, char c, int n)
{
    for (; n > 0; n--)
        put(s, c);
}

int format(Sink& s, const char* f, va_list args)
{
    while (*f) {
        if (*f != '%') {
            put(s, *f++);
            continue;
        }
        const char* start = f++;
        bool left = false, zero = false;
        for (;; f++) {
            if (*f == '-')
                left = true;
            else if (*f == '0')
                zero = true;
            else
                break;
        }
        int width = 0;
        if (*f == '*') {
            width = va_arg(args, int);
            if (width < 0) {
                left = true;
                width = -width;
            }
            f++;
        } else {
            while (*f >= '0' && *f <= '9')
                width = width * 10 + (*f++ - '0');
        }
        int precision = -1;
        if (*f == '.') {
            f++;
            precision = 0;
            if (*f == '*') {
                precision = va_arg(args, int);
                f++;
            } else {
                while (*f >= '0' && *f <= '9')
                    precision = precision * 10 + (*f++ - '0');
            }
        }
        if (*f == 'l')
            f++;  /* long and int are both 32 bits here */

        char digits[12];
        const char* text = digits;
        int length = 0;
        char sign = 0;
        char conversion = *f;
        if (conversion)
            f++;
        switch (conversion) {
        case '%':
            put(s, '%');
            continue;
        case 'c':
            digits[0] = (char)va_arg(args, int);
            length = 1;
            break;
        case 's':
            text = va_arg(args, const char*);
            if (!text)
                text = "(null)";
            while (text[length] && (precision < 0 || length < precision))
                length++;
            precision = -1;
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X': {
            uint32_t value;
            if (conversion == 'd' || conversion == 'i') {
                long v = va_arg(args, long);
                if (v < 0) {
                    sign = '-';
                    value = 0u - (uint32_t)v;
                } else {
                    value = (uint32_t)v;
                }
            } else {
                value = va_arg(args, unsigned long);
            }
            unsigned base = conversion == 'x' || conversion == 'X' ? 16 : 10;
            const char* hex = conversion == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
            char* p = digits + sizeof digits;
            while (value != 0 || (p == digits + sizeof digits && precision != 0)) {
                *--p = hex[value % base];
                value /= base;
            }
            text = p;
            length = (int)(digits + sizeof digits - p);
            break;
        }
        default:
            /* Not a conversion of ours: shown as written. */
            for (; start < f; start++)
                put(s, *start);
            continue;
        }

        int zeros = precision > length ? precision - length : 0;
        int body = (sign ? 1 : 0) + zeros + length;
        if (zero && !left && precision < 0 && conversion != 's' && conversion != 'c') {
            zeros += width - body > 0 ? width - body : 0;
            body = width > body ? width : body;
        }
        if (!left)
            repeat(s, ' ', width - body);
        if (sign)
            put(s, sign);
        repeat(s, '0', zeros);
        for (int i = 0; i < length; i++)
            put(s, text[i]);
        if (left)
            repeat(s, ' ', width - body);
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
