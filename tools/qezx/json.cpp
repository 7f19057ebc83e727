/*
 * Turns one file's survey into a single line of JSON. surveyJson builds the document from the top
 * and stops early when the file could not be opened or holds no archive, so the keys present
 * depend on how far the survey came. Texts from the archive go through putText, which writes a
 * readable form and the stored bytes side by side, and dump makes the final string.
 */
#include "json.h"

#include "archive/archive.h"
#include "entries/entries.h"

#include <nlohmann/json.hpp>

// Keys stay in the order written: a reader sees the file before its entries.
using json = nlohmann::ordered_json;

namespace {

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type matters: a plain char of 80h or more could be negative and index before
    // digits. The byte E1h gives "e1".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A text from the archive: UTF-8 decoded from code page 437, and the bytes
// as stored, in hex.
void putText(json& j, const char* key, const std::string& bytes)
{
    j[key] = cp437ToUtf8(bytes);
    j[std::string(key) + "_hex"] = hex(bytes);
}

json dateTime(uint32_t stored)
{
    return { { "stored", stored }, { "iso", isoDateTime(stored) } };
}

const char* kindText(const Survey& s)
{
    // A program with no archive, no module of ours and no damage is named as a plain program; any
    // one of these makes it an installer below.
    if (!s.found && !s.ourModule && s.kind != FileKind::Other && s.damage.empty())
        return s.kind == FileKind::DosProgram ? "DOS program" : "ELF program";
    switch (s.kind) {
    case FileKind::DosProgram:
        return "DOS installer";
    case FileKind::ElfProgram:
        return "Linux installer";
    default:
        return s.found || !s.damage.empty() ? "bare archive" : "other";
    }
}

json entryJson(const EntryFacts& e)
{
    json j;
    putText(j, "name", e.storedName);
    // Without a long name the key is null and there is no long_name_hex.
    if (e.longName.empty())
        j["long_name"] = nullptr;
    else
        putText(j, "long_name", e.longName);
    putText(j, "path", e.name);
    putText(j, "comment", e.storedComment);
    j["size"] = e.originalSize;
    j["compressed_size"] = e.compressedSize;
    j["method"] = e.method;
    // Eight hex digits and the ending NUL.
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", (unsigned)e.fileCrc);
    j["crc32"] = crc;
    j["date_time"] = dateTime(e.timestamp);
    char attributes[5] = "";
    formatAttributes(attributes, e.fileMode);
    j["attributes"] = { { "value", e.fileMode }, { "text", attributes } };
    // A host number beyond the table gets an empty name; its value is still written.
    j["host"] = { { "value", e.hostOs },
                  { "name", e.hostOs < HOST_NAME_COUNT ? hostNames[e.hostOs] : "" } };
    j["file_type"] = e.fileType;
    j["text"] = e.fileType == FT_TEXT;
    j["directory"] = e.fileType == FT_DIRECTORY;
    j["scrambled"] = e.garbled;
    j["header_offset"] = e.headerOffset;
    j["data_offset"] = e.dataOffset;
    return j;
}

// An indent of -1 keeps the document on one line.
std::string dump(const json& doc)
{
    // A file name from the command line need not be UTF-8.
    return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

std::string surveyJson(const std::string& file, const Survey& s)
{
    json doc;
    doc["file"] = file;
    doc["kind"] = kindText(s);
    // Here the document ends with only file, kind, status and error.
    if (!s.openError.empty()) {
        doc["status"] = "unreadable";
        doc["error"] = s.openError;
        return dump(doc);
    }
    doc["image_end"] = s.imageEnd;
    if (s.noArchive()) {
        doc["status"] = "no archive";
        doc["error"] = "no QEZ archive (" + s.noArchiveWhy() + ")";
        return dump(doc);
    }
    // Without a main header the archive key is left out, but entries and status still follow.
    if (s.mainRead) {
        json a;
        a["offset"] = s.main.headerOffset;
        putText(a, "name", s.main.storedName);
        a["date_time"] = dateTime(s.main.timestamp);
        const std::string& c = s.main.storedComment;
        putText(a, "comment", c);
        // rfind from position 0 tests for the mark as a prefix. The line runs from the mark to the
        // first CR or LF; with neither, npos less the mark's length is still a huge count, and
        // substr stops at the comment's end.
        if (c.rfind(BUILT_IN_MARK, 0) == 0)
            a["built_in"] = cp437ToUtf8(c.substr(BUILT_IN_MARK_LENGTH, c.find_first_of("\r\n") - BUILT_IN_MARK_LENGTH));
        else
            a["built_in"] = nullptr;
        a["long_names_in_comment"] = (s.main.flags & HDR_LONGNAME_IN_COMMENT) != 0;
        a["secured"] = (s.main.flags & HDR_SECURED) != 0;
        a["password_modifier"] = s.main.passwordModifier;
        a["host"] = { { "value", s.main.hostOs },
                      { "name", s.main.hostOs < HOST_NAME_COUNT ? hostNames[s.main.hostOs] : "" } };
        doc["archive"] = a;
    }
    // Made as an array so that an archive without entries shows [] and not null.
    json entries = json::array();
    for (const EntryFacts& e : s.entries)
        entries.push_back(entryJson(e));
    doc["entries"] = entries;
    doc["status"] = s.damage.empty() ? "ok" : "damaged";
    if (!s.damage.empty())
        doc["damage"] = s.damage;
    return dump(doc);
}
