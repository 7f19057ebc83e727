// Stored names: the classic-name rules of DOS, the short names made for
// --dos-names and --long-names, and the checks across one directory.
#include "qezpack/names.h"
#include "qezpack/report.h"

#include "entries/entries.h"
#include "format/qez.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace qezpack {

// Turns host paths into the names an installer stores and gathers the reasons why some cannot be
// stored. nameEntries merges the paths into a tree, so that a directory shared by several paths is
// judged and named once, then works through each directory's children: case clashes, the rules of
// whyNotShort and whyNotLong, and mappedShort for names that need a substitute. Only when every
// part has its short name does pathOf join the parts into full paths. Problems are collected in
// the report instead of stopping the work, and a refused part keeps an empty short name, so
// entries are usable only while errors is empty.
std::string upperAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = foldLetter(c);
    return out;
}

// Bytes outside printable ASCII are shown in hex, since they could garble the message: 0xC3
// becomes "the byte 0xC3". The unsigned copy keeps bytes from 0x80 up from turning negative.
static std::string quoted(char c)
{
    unsigned char u = (unsigned char)c;
    if (u < 0x20 || u > 0x7E) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", u);
        return std::string("the byte ") + hex;
    }
    if (c == ' ')
        return "a blank";
    return std::string("the character '") + c + "'";
}

// The module's own test: a name it would refuse to write.
static bool namesDevice(std::string_view part)
{
    return ::namesDevice(part.data(), (unsigned)part.size());
}

// Blanks between or around the dots do not save a name, so ". ." counts as dots only. A name of
// blanks alone gives false and is left to the callers' other tests.
static bool dotsOnly(std::string_view part)
{
    size_t dots = 0;
    for (char c : part) {
        if (c == '.')
            dots++;
        else if (c != ' ')
            return false;
    }
    return dots > 0;
}

// Lower-case letters pass because the caller upper-cases an accepted name. The dot is absent, so
// callers must deal with it themselves.
static bool shortChar(char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    return c != 0 && std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// The tests build on each other: dots pass the character loop, so they are counted afterwards, and
// with at most one left the split into base and extension is unambiguous. The text returned is the
// reason that follows the path in an error line.
std::string whyNotShort(std::string_view part)
{
    if (part.empty())
        return "an empty name";
    if (dotsOnly(part))
        return "a name of dots only";
    for (char c : part)
        if (c != '.' && !shortChar(c))
            return "has " + quoted(c);
    size_t dot = part.find('.');
    if (dot != std::string_view::npos && part.find('.', dot + 1) != std::string_view::npos)
        return "has more than one dot";
    std::string_view base = part.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : part.substr(dot + 1);
    if (base.empty())
        return "has no name before its dot";
    if (dot != std::string_view::npos && ext.empty())
        return "ends in a dot";
    if (base.size() > 8 || ext.size() > 3)
        return "is longer than 8.3";
    if (namesDevice(part))
        return "names a DOS device";
    return "";
}

std::string whyNotLong(std::string_view part)
{
    if (part.empty())
        return "an empty name";
    if (dotsOnly(part))
        return "a name of dots only";
    // The cast matters where char is signed: without it, bytes from 0x80 up would be negative,
    // compare below 0x20 and be refused, and with them the accented letters.
    for (char c : part)
        if ((unsigned char)c < 0x20 || std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos)
            return "has " + quoted(c);
    if (part.back() == '.' || part.back() == ' ' || part.front() == ' ')
        return "begins with a blank or ends in a blank or dot";
    if (namesDevice(part))
        return "names a DOS device";
    return "";
}

namespace {

// One file or directory in the tree. Nodes refer to each other by index into the vector, not by
// pointer, because the vector moves its elements as it grows.
struct Node {
    std::string longPart;
    // Stays empty until the name is accepted as it is or given a substitute.
    std::string shortPart;
    std::string hostPath;  // "/"-separated, for messages
    int parent = -1;
    std::vector<int> children;
    std::map<std::string, int> byLong;
    bool mapped = false;
};

// Builds an 8.3 name that is not in used. Blanks and dots are dropped, other characters DOS
// refuses become "_", and the extension is what follows the last dot, cut to three:
// "archive.tar.gz" becomes "ARCHIV~1.GZ". The caller must add the result to used before asking for
// the next name.
std::string mappedShort(const std::string& part, const std::set<std::string>& used)
{
    auto clean = [](std::string_view s) {
        std::string out;
        for (char c : s) {
            if (c == ' ' || c == '.')
                continue;
            out += shortChar(c) ? c : '_';
        }
        return upperAscii(out);
    };
    std::string_view rest(part);
    // Without this, ".profile" would be all extension and no base; so it becomes "PROFIL~1".
    while (!rest.empty() && rest.front() == '.')
        rest.remove_prefix(1);
    size_t dot = rest.rfind('.');
    std::string base = clean(rest.substr(0, dot));
    std::string ext = dot == std::string_view::npos ? "" : clean(rest.substr(dot + 1)).substr(0, 3);
    if (base.empty())
        base = "_";
    for (unsigned n = 1;; n++) {
        std::string tail = "~" + std::to_string(n);
        // The base gives way as the number grows, so the two together stay within eight
        // characters: "ARCHIV~9" is followed by "ARCHI~10".
        std::string name = base.substr(0, 8 - tail.size()) + tail;
        if (!ext.empty())
            name += "." + ext;
        if (!used.count(name))
            return name;
    }
}

std::string pathOf(const std::vector<Node>& nodes, int at, bool shortForm)
{
    std::string out;
    // Climbs from the node to the root and puts each part in front. Node 0 is the root, which has
    // no name, so the climb stops before it.
    for (int n = at; n > 0; n = nodes[n].parent)
        out = (shortForm ? nodes[n].shortPart : nodes[n].longPart) + (out.empty() ? "" : "\\" + out);
    return out;
}

} // namespace

NameReport nameEntries(const std::vector<std::vector<std::string>>& paths, NameMode mode)
{
    // Node 0 is the nameless root above all the paths.
    std::vector<Node> nodes(1);
    std::vector<int> leaf;
    for (const auto& parts : paths) {
        int at = 0;
        for (const std::string& part : parts) {
            auto found = nodes[at].byLong.find(part);
            if (found != nodes[at].byLong.end()) {
                at = found->second;
                continue;
            }
            Node n;
            n.longPart = part;
            n.parent = at;
            n.hostPath = at == 0 ? part : nodes[at].hostPath + "/" + part;
            // This may move all nodes, so no reference or iterator into them is used across it;
            // nodes[at] is looked up afresh afterwards.
            nodes.push_back(n);
            int index = (int)nodes.size() - 1;
            nodes[at].byLong[part] = index;
            nodes[at].children.push_back(index);
            at = index;
        }
        leaf.push_back(at);
    }

    NameReport report;
    for (size_t d = 0; d < nodes.size(); d++) {
        std::vector<int> children = nodes[d].children;
        // Sorted so that the numbers in substitute names depend on the names alone and not on the
        // order in which the paths were given.
        std::sort(children.begin(), children.end(),
                  [&](int a, int b) { return nodes[a].longPart < nodes[b].longPart; });
        std::map<std::string, int> byUpper;
        for (int c : children) {
            // The first name of a spelling stays in the map and later ones are reported against
            // it, so README, Readme and readme make two clashes.
            auto [it, fresh] = byUpper.emplace(upperAscii(nodes[c].longPart), c);
            if (!fresh) {
                report.errors.push_back(shown(nodes[it->second].hostPath) + " and " + shown(nodes[c].hostPath) +
                                        ": the same name to DOS, which ignores case");
                report.clashes++;
            }
        }
        // Short names need to be unique only within their directory, so each directory starts with
        // an empty set.
        std::set<std::string> used;
        std::vector<int> toMap;
        for (int c : children) {
            Node& n = nodes[c];
            if (mode == NameMode::LongNames) {
                std::string why = whyNotLong(n.longPart);
                if (!why.empty()) {
                    report.errors.push_back(shown(n.hostPath) + ": " + why);
                    continue;
                }
            }
            std::string why = whyNotShort(n.longPart);
            if (why.empty()) {
                n.shortPart = upperAscii(n.longPart);
                used.insert(n.shortPart);
            } else if (mode == NameMode::Strict) {
                report.errors.push_back(shown(n.hostPath) + ": " + why);
            } else {
                // Put off until all names that are already short have been entered in used.
                // Otherwise "longfilename.txt" could take LONGFI~1.TXT although a file of that
                // name stands beside it; this way it gets LONGFI~2.TXT.
                toMap.push_back(c);
            }
        }
        for (int c : toMap) {
            nodes[c].shortPart = mappedShort(nodes[c].longPart, used);
            nodes[c].mapped = true;
            used.insert(nodes[c].shortPart);
        }
    }
    // Runs after all directories are done, because the short path of a node also needs the short
    // names of its parents. A renamed directory gets one line of its own, however many paths lead
    // through it.
    for (size_t n = 1; n < nodes.size(); n++)
        if (nodes[n].mapped)
            report.mapped.push_back(shown(nodes[n].hostPath) + " -> " + pathOf(nodes, (int)n, true));

    for (size_t i = 0; i < leaf.size(); i++) {
        NamedEntry e;
        e.stored = pathOf(nodes, leaf[i], true);
        if (mode == NameMode::LongNames)
            e.longName = pathOf(nodes, leaf[i], false);
        // The limit covers the whole path with its backslashes, so parts that are each valid can
        // still add up to too much. Exactly 64 characters are allowed.
        if (e.stored.size() > SHORT_PATH_LIMIT)
            report.errors.push_back(shown(nodes[leaf[i]].hostPath) + ": its DOS path " + e.stored + " is longer than " +
                                    std::to_string(SHORT_PATH_LIMIT) + " characters");
        // Outside LongNames mode longName is empty and passes.
        if (e.longName.size() > LONG_PATH_LIMIT)
            report.errors.push_back(shown(nodes[leaf[i]].hostPath) + ": its long path is longer than " +
                                    std::to_string(LONG_PATH_LIMIT) + " characters");
        report.entries.push_back(e);
    }
    return report;
}

} // namespace qezpack
