// qezpack's command line.
#pragma once

#include "qezpack/names.h"

#include <string>
#include <vector>

namespace qezpack {

enum class ModuleChoice { None, Path, Dos, Host };

struct Options {
    std::string program;                  // argv[0], as qezpack was started
    std::string output;
    std::vector<std::string> paths;       // as given, relative to baseDir
    std::string baseDir = ".";
    ModuleChoice module = ModuleChoice::None;
    std::string modulePath;               // --sfx
    std::string comment;                  // archive comment, escapes resolved
    bool commentGiven = false;
    std::string commandLine;              // --command-line
    bool commandLineGiven = false;
    int method = -1;                      // -1: compress unless not smaller
    int level = 3;
    std::string password;
    int modifier = 0;
    bool text = false, dirs = false, secured = false;
    std::string archiveName;              // default: OUTPUT's file name
    NameMode names = NameMode::Strict;
    std::vector<std::string> excludes;
    std::vector<std::string> filesFrom;
    bool nullSeparated = false;           // --null: the lists' names end in NUL, not a line end
    unsigned jobs = 0;                    // 0: one per core
    bool verify = true, force = false, quiet = false, verbose = false;
    bool dryRun = false;                  // every check and the plan, nothing written
    std::string info;                     // --help, --help-all, --version: the text to print, and nothing else
};

// Parses argv; a usage error is a Failure with exit code 2.
Options parseOptions(int argc, char** argv);

// "\n" becomes a line feed and "\\" one backslash; other text stays.
std::string unescapeComment(const std::string& text);

} // namespace qezpack
