/* File-system layer: every file operation by name, in the long-name form
 * (INT 21h 71xxh) while longNamesInUse, in the classic form otherwise.
 * Prints nothing; answers 0 or -1, or a null stream.
 * State: longNamesInUse, set by detectLongNames at start-up and cleared by
 * the run for switch J; read by every operation here, by the reader (long
 * names in the comment field) and by the extractor's gate for Windows 95
 * entries. openStream works on a FS_NAME_SIZE (260-byte) copy of the name
 * on its own stack.
 */
#ifndef QEZ_FS_H
#define QEZ_FS_H

#include "platform/platform.h"

/* FS_NAME_SIZE, the longest name the DOS calls take, is in platform.h. */
enum { ATTR_READ_ONLY = 0x01, ATTR_DIRECTORY = 0x10 };

extern bool longNamesInUse;
/* Puts the layer back to how a run starts: longNamesInUse false. */
inline void resetFsState(void) { longNamesInUse = false; }

void detectLongNames(void);
FILE* openStream(const char* name, const char* mode);
int closeStream(FILE* stream);
/* The close of an output whose data failed its check (dosCloseDamaged). */
int closeDamagedStream(FILE* stream);
int makeDirectory(const char* name);
int deleteFile(const char* name);
/* action 0: answers the attribute word; action 1: sets them. -1: failure. */
int fileAttributes(const char* name, int action, uint16_t attributes);
/* mode 0: does the name exist; bit 1 (2): may it be written. */
int fileAccess(const char* name, int mode);
bool fileExists(const char* name);
void foldNameCase(char* name);
int shortPathName(const char* name, char* buffer, unsigned size);

/* The separators of DOS names. A directory separator (backslash or slash)
 * stands between the directories of a path; a path part (a drive, a
 * directory, the base name) ends at one of them or at the colon after a
 * drive. */
inline bool isDirectorySeparator(char c) { return c == '\\' || c == '/'; }
inline bool isPathPartEnd(char c) { return isDirectorySeparator(c) || c == ':'; }

#endif
