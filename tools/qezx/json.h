// The listing for scripts: one JSON document for one file's survey.
#pragma once

#include "survey.h"

#include <string>

// One line of JSON: the file, its kind, the archive's facts and its entries.
std::string surveyJson(const std::string& file, const Survey& survey);
