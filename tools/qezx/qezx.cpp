// qezx: the module's core run over a file that is given, instead of over the
// running program: a DOS installer (the archive behind the MZ load image), a
// host installer (behind the ELF image) or a bare archive. Everything after
// FILE is the module's own command line, with its texts and exit codes.
// Nothing in the file is ever executed: the display program is never run.
#include "driver/driver.h"
#include "platform/host/host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifndef QEZX_VERSION
#define QEZX_VERSION "0"
#endif

namespace {

const char HELP[] =
    "Usage: qezx FILE [COMMAND] [SWITCHES] [DIRECTORY/] [FILES...]\n"
    "Lists, tests or extracts the archive in FILE as the installer itself would,\n"
    "without running anything from FILE.\n"
    "\n"
    "FILE is a DOS installer (an archive behind an MZ program), a Linux installer\n"
    "made with the host module, or a bare archive. Everything after FILE is the\n"
    "installer's own command line: its commands, switches, texts and exit codes\n"
    "are the module's; \"qezx FILE -?\" shows them. A target directory ends in \"/\".\n"
    "\n"
    "Examples:\n"
    "  qezx SETUP.EXE -l             list the contents\n"
    "  qezx SETUP.EXE -t             test every entry against its CRC-32\n"
    "  qezx SETUP.EXE -x -y out/     extract with paths into out/, no questions\n"
    "\n"
    "Switch d (display program) is accepted, but qezx never runs a display\n"
    "program: its reports are dropped.\n"
    "\n"
    "Options (before FILE):\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "  --           ends qezx's options: the next argument is FILE\n"
    "(--help and --version count only as the one argument.)\n"
    "\n"
    "Exit status: the module's (0 success, 1 any error); 2 for a usage error.\n";

const char VERSION[] =
    "qezx (QEZSFX) " QEZX_VERSION "\n"
    "Copyright (c) 2026 The QEZSFX developers.\n"
    "License: MIT (see the file LICENSE).\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

int usageError(const std::string& why)
{
    std::fprintf(stderr, "qezx: %s\nTry 'qezx --help' for more information.\n", why.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int first = 1;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(HELP, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(VERSION, stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--") == 0)
        first = 2;
    else if (argc > 1 && argv[1][0] == '-' && argv[1][1] != 0)
        return usageError(std::string("unrecognized option '") + argv[1] + "' (FILE comes first)");
    if (first >= argc)
        return usageError("missing FILE");

    const char* file = argv[first];
    // The core keeps its own path in PATH_SIZE bytes; a longer one would
    // make it fall back to a file of the current directory.
    if (std::strlen(file) >= PATH_SIZE) {
        std::fprintf(stderr, "qezx: %.40s...: name longer than %d characters\n", file,
                     PATH_SIZE - 1);
        return 1;
    }
    struct stat st;
    if (stat(file, &st) != 0) {
        std::fprintf(stderr, "qezx: %s: %s\n", file, std::strerror(errno));
        return 1;
    }
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "qezx: %s: not a regular file\n", file);
        return 1;
    }
    FILE* probe = std::fopen(file, "rb");
    if (!probe) {
        std::fprintf(stderr, "qezx: %s: %s\n", file, std::strerror(errno));
        return 1;
    }
    std::fclose(probe);

    // The module sees FILE as its own file and the rest as its command line.
    useArchiveFile(file);
    std::vector<char*> moduleArgs;
    moduleArgs.push_back(argv[first]);
    for (int i = first + 1; i < argc; i++)
        moduleArgs.push_back(argv[i]);
    moduleArgs.push_back(nullptr);
    return runProgram((int)moduleArgs.size() - 1, moduleArgs.data());
}
