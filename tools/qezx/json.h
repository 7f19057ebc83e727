// The listing for scripts: one JSON document for one file's survey, whole,
// or in three parts written as the survey goes (head, each entry, tail), so
// that a long archive's entries need not be held.
#pragma once

#include "survey.h"

#include <string>

// The status: with tested, the file's verdict as --test gives it ("ok",
// "damaged", "locked", "no archive", "unreadable") and, for a verdict that
// is no damage, its line; else "ok" or "damaged" from the headers alone.
struct JsonStatus {
    bool tested = false;
    std::string status;
    std::string error;
};

// One line of JSON: the file, its kind, the archive's facts and its entries.
std::string surveyJson(const std::string& file, const Survey& survey, const JsonStatus& status = {});

// The same document in parts, for a survey whose main header was read:
// jsonHead once the main header is read, jsonEntry for each entry (a comma
// between two), jsonTail at the end.
std::string jsonHead(const std::string& file, const Survey& survey);
std::string jsonEntry(const EntryFacts& e, bool tested);
std::string jsonTail(const Survey& survey, const JsonStatus& status);
