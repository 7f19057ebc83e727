// Archives that several suites run the module on: the host's golden tables
// and the DOSBox batches compare the same cases.
#pragma once

#include "support/harness.h"

namespace qeztest::recipes {

// Two stored files, one with a path, and a one-line comment.
inline Bytes twoFiles()
{
    return archiveOf({ storedFile("README.TXT", "hello\n"), storedFile("DOCS\\A.TXT", "doc\n") },
                     "Welcome\n");
}

// Nothing behind the module.
inline Bytes noArchive() { return {}; }

// Cut inside the first file header: the header CRC read meets the end.
inline Bytes truncatedHeader()
{
    Bytes a = twoFiles();
    return Bytes(a.begin(), a.begin() + 60);
}

// A lone end marker passes the search but is no main header.
inline Bytes endMarkerFirst() { return { 0x60, 0xEA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 }; }

// A file header whose stored CRC is wrong.
inline Bytes badFileHeaderCrc()
{
    qez::ArchiveWriter w;
    qez::Header main;
    main.name = "X";
    w.mainHeader(main);
    qez::Entry e = storedFile("A.TXT", "a");
    e.header.badHeaderCrc = true;
    w.entry(e);
    w.endMarker();
    return w.bytes();
}

// An archive behind stray bytes: a 60 EA whose size word is above 2600,
// then a plausible header with a wrong CRC; its comment is "found\n".
inline Bytes straysBefore(const std::vector<qez::Entry>& entries = {})
{
    qez::ArchiveWriter w;
    w.prefix({ 0x11, 0x60, 0xEA, 0x29, 0x0A, 0x60, 0x60, 0xEA, 0x05, 0x00, 1, 2, 3, 4, 5, 0, 0, 0, 0 });
    qez::Header main;
    main.name = "X";
    main.comment = "found\n";
    main.timestamp = qez::dosDateTime(2001, 2, 3, 4, 5, 6);
    w.mainHeader(main);
    for (const auto& e : entries)
        w.entry(e);
    w.endMarker();
    return w.bytes();
}

} // namespace qeztest::recipes
