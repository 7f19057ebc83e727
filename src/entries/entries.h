/* Entry processing: selection, listing, extract and test, the overwrite
 * policy and directories, and the progress display.
 * State: fileSpecs (up to 64 heap copies), the list totals, progressTotal,
 * displayCommand (200 bytes).
 */
#ifndef QEZ_ENTRIES_H
#define QEZ_ENTRIES_H

#include "platform/clib.h"

enum { MAX_FILE_SPECS = 64, DISPLAY_COMMAND_SIZE = 200 };

/* --- Selection ------------------------------------------------------------ */
extern char* fileSpecs[MAX_FILE_SPECS];
extern int fileSpecCount;
void buildFileSpecs(void);
int findFileSpec(const char* text);
void addFileSpec(const char* text);
int selectEntry(void);
bool matchWildcard(const char* name, const char* pattern);

/* --- Listing -------------------------------------------------------------- */
extern int32_t totalOriginal;
extern int32_t totalCompressed;
void listEntry(void);
void printListHeader(void);
void printListTotals(void);
void formatAttributes(char* out, uint16_t mode);
uint16_t perMille(int32_t part, int32_t whole);

/* --- Extract and test ------------------------------------------------------ */
bool extractEntry(void);
bool testEntry(void);
bool checkEntryGates(void);
void skipEntry(void);
void runEntryData(void);
int setFileTimestamp(const char* path, uint32_t dateTime);
int setFileAttributes(const char* path, uint16_t mode);

/* The stored part of an output path without its drives and leading
 * separators; true when what is left climbs out of the target directory
 * ("..", "...") or names a DOS device in any component. */
const char* dropPathPrefix(const char* stored);
bool isUnsafePath(const char* rest);

/* --- Overwrite policy and directories ------------------------------------- */
enum TargetAnswer { TARGET_PROCEED, TARGET_SKIP };
TargetAnswer checkTarget(const char* path);
uint32_t readFileTimestamp(const char* path);
void makeDirectories(const char* path, uint16_t fileType);
unsigned skipPathPrefix(const char* path);
/* Answers the position of the next separator, the end of the path for a
 * directory entry's last component, or -1 for none. */
int nextSeparator(const char* path, unsigned position, uint16_t fileType);

/* --- Progress display ------------------------------------------------------ */
extern int32_t progressTotal;
extern char displayCommand[DISPLAY_COMMAND_SIZE];
void showProgress(int32_t done);

#endif
