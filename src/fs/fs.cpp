/* The file-system layer: each operation in the long-name form while
 * longNamesInUse, in the classic form otherwise. The flag is read afresh
 * at every call, so switch J turns every later call to the classic form. */
#include "fs/fs.h"
#include "run/run.h"
#include "platform/platform.h"

bool longNamesInUse;

void detectLongNames(void)
{
    longNamesInUse = false;
    if ((dosVersion() >> 8) < 7)
        return;
    uint16_t flags;
    if (lfnVolumeInfo("C:\\", &flags) == 0 && (flags & 0x4000))
        longNamesInUse = true;
}

int shortPathName(const char* name, char* buffer, unsigned size)
{
    if (size < 80)
        return 0;
    int n = lfnShortPath(name, buffer, size);
    return n < 0 ? 0 : n;
}

FILE* openStream(const char* name, const char* mode)
{
    char work[FS_NAME_SIZE];
    size_t n = strlen(name);
    if (n >= FS_NAME_SIZE)
        return NULL;
    memcpy(work, name, n + 1);
    if (longNamesInUse) {
        bool creates = strchr(mode, 'a') != NULL || strchr(mode, 'w') != NULL;
        if (creates && fileAccess(name, 0) != 0) {
            if (lfnCreate(name) != 0)
                return NULL;
        }
        /* After a failed lookup the buffer still holds the caller's name. */
        if (shortPathName(name, work, FS_NAME_SIZE) == 0)
            memcpy(work, name, n + 1);
    }
    return dosOpen(work, mode);
}

int closeStream(FILE* stream)
{
    return dosClose(stream);
}

int closeDamagedStream(FILE* stream)
{
    return dosCloseDamaged(stream);
}

int makeDirectory(const char* name)
{
    return longNamesInUse ? lfnMakeDirectory(name) : dosMakeDirectory(name);
}

int deleteFile(const char* name)
{
    return longNamesInUse ? lfnDeleteFile(name) : dosDeleteFile(name);
}

int fileAttributes(const char* name, int action, uint16_t attributes)
{
    int rc = longNamesInUse ? lfnAttributes(name, action, attributes)
                            : dosAttributes(name, action, attributes);
    if (rc < 0)
        return -1;
    return action == 0 ? rc : 0;
}

int fileAccess(const char* name, int mode)
{
    int word = fileAttributes(name, 0, 0);
    if (word < 0)
        return -1;
    if ((mode & 2) && (word & ATTR_READ_ONLY))
        return -1;
    return 0;
}

bool fileExists(const char* name)
{
    return fileAccess(name, 0) == 0;
}

void foldNameCase(char* name)
{
    if (!longNamesInUse)
        upperCase(name);
}
