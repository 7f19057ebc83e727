/* Entry selection: fileSpecs, built once from the file arguments, and the
 * test of each file header against them by path part and wildcard name. */
#include "entries/entries.h"
#include "archive/archive.h"
#include "fs/fs.h"
#include "run/run.h"
#include "platform/platform.h"

char* fileSpecs[MAX_FILE_SPECS];
int fileSpecCount;

/* Copies text into a SPEC_BUFFER_SIZE working buffer, cut at 511 characters. */
static void copySpec(char* work, const char* text)
{
    size_t n = strlen(text);
    if (n > SPEC_BUFFER_SIZE - 1)
        n = SPEC_BUFFER_SIZE - 1;
    memcpy(work, text, n);
    work[n] = 0;
}

void buildFileSpecs(void)
{
    static char defaultSpec[] = "*.*";
    char* const* args = switches.fileArgs;
    int count = switches.fileArgCount;
    char* const defaultArgs[1] = { defaultSpec };
    if (count == 0) {
        args = defaultArgs;
        count = 1;
    }
    char work[SPEC_BUFFER_SIZE];
    for (int i = 0; i < count; i++) {
        copySpec(work, args[i]);
        foldNameCase(work);
        addFileSpec(work);
    }
}

int findFileSpec(const char* text)
{
    for (int i = 0; i < fileSpecCount; i++)
        if (equalIgnoringCase(fileSpecs[i], text))
            return i + 1;
    return 0;
}

void addFileSpec(const char* text)
{
    if (findFileSpec(text) != 0)
        return;
    /* Every spec comes from one of at most 64 file arguments; the guard only
     * keeps the table itself safe. */
    if (fileSpecCount >= MAX_FILE_SPECS)
        return;
    size_t n = strlen(text);
    char* copy = (char*)malloc(n + 1);
    if (!copy)
        reportFatal(MSG_OUT_OF_MEMORY);
    memcpy(copy, text, n + 1);
    fileSpecs[fileSpecCount++] = copy;
}

/* "/" and "\\" are one separator in a spec's path part where paths are
 * typed with "/"; elsewhere the path part compares as typed. */
static bool sameSeparators(char specChar, char nameChar)
{
    return isDirectorySeparator(specChar) && isDirectorySeparator(nameChar) && slashTypesPaths();
}

bool specSelected[MAX_FILE_SPECS];

int unmatchedSpecCount(void)
{
    int n = 0;
    for (int i = 0; i < fileSpecCount; i++)
        n += !specSelected[i];
    return n;
}

int selectEntry(void)
{
    char work[SPEC_BUFFER_SIZE];
    int first = 0;
    for (int i = 0; i < fileSpecCount; i++) {
        copySpec(work, fileSpecs[i]);
        uint16_t a = basePosition(work);
        if (sw(SW_P) || a > 0) {
            if (a != header.entryNamePos)
                continue;
            bool samePath = true;
            for (uint16_t k = 0; k < a && samePath; k++)
                samePath = foldLetter(work[k]) == foldLetter(header.name[k]) ||
                           sameSeparators(work[k], header.name[k]);
            if (!samePath)
                continue;
        }
        if (matchWildcard(header.baseName, work + a)) {
            specSelected[i] = true;
            if (first == 0)
                first = i + 1;
        }
    }
    return first;
}

bool matchWildcard(const char* name, const char* pattern)
{
    if (strcmp(pattern, "*.*") == 0)
        return true;
    const char* n = name;
    const char* p = pattern;
    while (*p) {
        switch (*p) {
        case '*':
            while (*n && *n != '.')
                n++;
            while (*p && *p != '.')
                p++;
            break;
        case '.':
            if (*n == 0) {
                p++;
                break;
            }
            if (*n != '.')
                return false;
            n++;
            p++;
            break;
        case '?':
            if (*n != 0 && *n != '.')
                n++;
            p++;
            break;
        default:
            if (*n == 0 || foldLetter(*n) != foldLetter(*p))
                return false;
            n++;
            p++;
            break;
        }
    }
    return *n == 0;
}
