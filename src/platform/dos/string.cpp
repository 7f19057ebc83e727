/* The string subset. Built with loop-to-call rewriting off, so that these
 * loops stay loops. Block moves use the string instructions (ES = DS; no
 * block is larger than the one data segment). */
#include <string.h>

extern "C" {

void* memcpy(void* dest, const void* src, size_t n)
{
    void* d = dest;
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
    return dest;
}

void* memmove(void* dest, const void* src, size_t n)
{
    char* d = (char*)dest;
    const char* s = (const char*)src;
    if (d <= s) {
        while (n--)
            *d++ = *s++;
    } else {
        while (n--)
            d[n] = s[n];
    }
    return dest;
}

void* memset(void* dest, int c, size_t n)
{
    void* d = dest;
    __asm__ volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
    return dest;
}

int memcmp(const void* a, const void* b, size_t n)
{
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    for (; n--; x++, y++)
        if (*x != *y)
            return *x - *y;
    return 0;
}

size_t strlen(const char* text)
{
    size_t n = 0;
    while (text[n])
        n++;
    return n;
}

char* strcpy(char* dest, const char* src)
{
    char* d = dest;
    while ((*d++ = *src++) != 0) {
    }
    return dest;
}

int strcmp(const char* a, const char* b)
{
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return (unsigned char)*a - (unsigned char)*b;
}

char* strchr(const char* text, int c)
{
    for (;; text++) {
        if (*text == (char)c)
            return (char*)text;
        if (!*text)
            return NULL;
    }
}

}
