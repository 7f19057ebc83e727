// The page's program: qezx and qezpack in one binary. The page starts a
// fresh instance for every command and names the tool as argv[0], as a
// shell would.
#include "qezpack/entry.h"
#include "qezx/qezx.h"

#include <cstdio>
#include <cstring>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    /* The mask a shell gives a program: the page's C library starts with
     * 0777, which would leave every file a tool makes with mode 0. */
    umask(022);
    const char* name = argc > 0 ? argv[0] : "";
    const char* slash = std::strrchr(name, '/');
    if (slash)
        name = slash + 1;
    if (std::strcmp(name, "qezx") == 0)
        return qezxMain(argc, argv);
    if (std::strcmp(name, "qezpack") == 0)
        return qezpackMain(argc, argv);
    std::fprintf(stderr, "qez: '%s': no such tool (qezx or qezpack)\n", name);
    return 2;
}
