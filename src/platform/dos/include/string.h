/* The string subset of the core. */
#ifndef QEZ_DOS_STRING_H
#define QEZ_DOS_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* memcpy(void* dest, const void* src, size_t n);
void* memmove(void* dest, const void* src, size_t n);
void* memset(void* dest, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
size_t strlen(const char* text);
char* strcpy(char* dest, const char* src);
int strcmp(const char* a, const char* b);
/* The terminating NUL belongs to the text: a search for 0 finds it instead of answering NULL, so a
   test for membership must exclude 0 first. */
char* strchr(const char* text, int c);

#ifdef __cplusplus
}
#endif

#endif
