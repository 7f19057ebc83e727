/* Entry processing: selection, listing, extract and test, the overwrite
 * policy and directories.
 * State: fileSpecs (up to 64 heap copies), the list totals, each described
 * below; and outputPath (512 bytes, extract.cpp), the target directory and
 * the stored part of the entry being extracted, written and read by
 * extractEntry only.
 */
#ifndef QEZ_ENTRIES_H
#define QEZ_ENTRIES_H

#include "platform/clib.h"

enum {
    MAX_FILE_SPECS = 64,
    SPEC_BUFFER_SIZE = 512       /* working copy of a spec: 511 characters */
};

/* --- Selection ------------------------------------------------------------
 * fileSpecs: heap copies of exactly their length, in order of first
 * appearance, no two equal ignoring case; written by buildFileSpecs only,
 * held until exit. */
extern char* fileSpecs[MAX_FILE_SPECS];
extern int fileSpecCount;
void buildFileSpecs(void);
/* 1-based index of the first spec equal to text ignoring case; 0: none. */
int findFileSpec(const char* text);
void addFileSpec(const char* text);
/* 1-based index of the first spec that selects the current header; 0: none.
 * Every spec that selects it is marked in specSelected. */
int selectEntry(void);
extern bool specSelected[MAX_FILE_SPECS];
/* The specs that have selected no entry so far. */
int unmatchedSpecCount(void);
bool matchWildcard(const char* name, const char* pattern);

/* --- Listing --------------------------------------------------------------
 * totalOriginal, totalCompressed: sums over the listed entries, wrapping
 * modulo 2^32; written by listEntry, read by printListTotals. */
extern int32_t totalOriginal;
extern int32_t totalCompressed;
void listEntry(void);
void printListHeader(void);
void printListTotals(void);
/* out: 5 bytes; "---W" with A, S, H and R put in for the bits 20h, 04h,
 * 02h and 01h of mode. */
void formatAttributes(char* out, uint16_t mode);

/* --- Extract and test ------------------------------------------------------ */
bool extractEntry(void);
bool testEntry(void);
/* True when the entry is refused (encrypted without switch G, or from
 * Windows 95 without long names or switch J): the refusal is printed and
 * the entry skipped. */
bool entryRefused(void);
void skipEntry(void);
void runEntryData(void);
int setFileTimestamp(const char* path, uint32_t dateTime);
int setFileAttributes(const char* path, uint16_t mode);

/* The stored part of an output path without its drives and leading
 * separators; true when what is left climbs out of the target directory
 * ("..", "...") or names a DOS device in any component. */
const char* dropPathPrefix(const char* stored);
bool isUnsafePath(const char* rest);
/* True when the path component c (length bytes) names a DOS device: CON,
 * PRN, AUX, NUL, COM1-9, LPT1-9, CLOCK$, in any case, with or without an
 * extension. Also asked by qezpack, which stores no such name. */
bool namesDevice(const char* c, unsigned length);

/* --- Overwrite policy and directories ------------------------------------- */
enum class TargetAnswer { Proceed, Skip };
/* True when the last checkTarget printed "Can't make directory": the
 * extractor then does not say it again for a directory entry. Written by
 * checkTarget and makeDirectories, read by extractEntry. */
extern bool directoryNotMadeShown;
TargetAnswer checkTarget(const char* path);
uint32_t readFileTimestamp(const char* path);
void makeDirectories(const char* path, uint16_t fileType);
unsigned skipPathPrefix(const char* path);
/* Answers the position of the next separator, the end of the path for a
 * directory entry's last component, or -1 for none. */
int nextSeparator(const char* path, unsigned position, uint16_t fileType);

/* --- Reset ------------------------------------------------------------------
 * Puts the layer back to how a run starts: no file specs (their copies
 * freed: a host program may run the core many times; on DOS free does
 * nothing), none selected, the totals 0, no "Can't make directory" shown. */
inline void resetEntriesState(void)
{
    for (int i = 0; i < fileSpecCount; i++)
        free(fileSpecs[i]);
    fileSpecCount = 0;
    memset(specSelected, 0, sizeof specSelected);
    totalOriginal = 0;
    totalCompressed = 0;
    directoryNotMadeShown = false;
}

#endif
