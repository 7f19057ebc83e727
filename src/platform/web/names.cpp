/* DOS names in the page's in-memory file system: each component matches an
 * existing entry ignoring ASCII case, the exact name first. The names of a
 * folder are read once and then kept: a run is the only one to change the
 * file system while it runs (one thread, files in memory), and it tells
 * of every name it makes or removes. */
#include "platform/host/cp437.h"
#include "platform/web/web.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <unordered_map>

namespace {

std::string folded(const char* name)
{
    std::string s(name);
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 0x20);
    return s;
}

/* Per folder: each folded name to the first name read or made that folds
 * to it. */
using Names = std::unordered_map<std::string, std::string>;
std::unordered_map<std::string, Names> known;

Names& namesOf(const char* folder)
{
    auto at = known.find(folder);
    if (at != known.end())
        return at->second;
    Names& names = known[folder];
    if (DIR* d = opendir(folder[0] ? folder : "/")) {
        while (struct dirent* e = readdir(d))
            names.emplace(folded(e->d_name), e->d_name);
        closedir(d);
    }
    return names;
}

/* The entry of folder that equals name ignoring case into name (the same
 * length); false when there is none. */
bool matchName(const char* folder, char* name)
{
    Names& names = namesOf(folder);
    auto at = names.find(folded(name));
    if (at == names.end())
        return false;
    memcpy(name, at->second.c_str(), at->second.size() + 1);
    return true;
}

bool isDots(const char* name)
{
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

} // namespace

void noteName(const char* folder, const char* name, bool made)
{
    auto at = known.find(folder);
    if (at == known.end())
        return;
    if (made)
        at->second.emplace(folded(name), name);
    else
        known.erase(at);  /* another name of that fold may stand there: read again */
}

void forgetNames(void)
{
    known.clear();
}

bool hasControlBytes(const char* name)
{
    for (const unsigned char* p = (const unsigned char*)name; *p; p++)
        if (*p < 0x20 || *p == 0x7F)
            return true;
    return false;
}

void WebName::path(char* out) const
{
    strcpy(out, folder);
    strcat(out, "/");
    strcat(out, last);
}

int WebName::walk(const char* dosName)
{
    folder[0] = 0;
    last[0] = 0;
    /* The name as the host would write it: its characters in UTF-8
     * (cp437.h), "/" for "\\". */
    char name[FS_NAME_SIZE];
    int converted = strlen(dosName) < FS_NAME_SIZE ? dosNameToHost(dosName, name, sizeof name) : -1;
    if (converted <= 0)
        return -1;
    size_t n = (size_t)converted;
    for (size_t i = 0; i < n; i++)
        if (name[i] == '\\')
            name[i] = '/';
    while (n > 1 && name[n - 1] == '/')
        name[--n] = 0;
    /* Folders are walked from the root: a relative name from the current
     * folder, which is one of the file system's own paths. */
    if (name[0] != '/') {
        if (!getcwd(folder, sizeof folder - FS_NAME_SIZE))
            return -1;
        if (strcmp(folder, "/") == 0)
            folder[0] = 0;
    }
    const char* p = name;
    for (;;) {
        while (*p == '/')
            p++;
        const char* end = strchr(p, '/');
        if (!end) {
            strcpy(last, *p ? p : ".");  /* the root itself: "." */
            return 0;
        }
        char component[FS_NAME_SIZE];
        memcpy(component, p, (size_t)(end - p));
        component[end - p] = 0;
        p = end;
        if (strcmp(component, ".") == 0)
            continue;
        if (strcmp(component, "..") == 0) {
            char* slash = strrchr(folder, '/');
            if (slash)
                *slash = 0;
            continue;
        }
        strcpy(last, component);
        struct stat st;
        if (find(&st) != 0 || !S_ISDIR(st.st_mode))
            return -1;
        strcat(folder, "/");
        strcat(folder, last);
    }
}

int WebName::find(struct stat* st)
{
    char at[sizeof folder + FS_NAME_SIZE];
    path(at);
    if (lstat(at, st) == 0)
        return 0;
    if (errno != ENOENT || isDots(last))
        return -1;
    char listed[FS_NAME_SIZE];
    strcpy(listed, last);
    if (!matchName(folder, listed) || strcmp(listed, last) == 0) {
        errno = ENOENT;
        return -1;
    }
    strcpy(last, listed);
    path(at);
    return lstat(at, st);
}
