// The DOSBox runner and its host counterpart.
#include "dosbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace dosbox {

const std::string DOS_MODULE = QEZSFX_EXE_PATH;

namespace {

std::string slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void spill(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
}

std::string stripCr(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'))
            out += s[i];
    return out;
}

void replaceAll(std::string& s, const std::string& from, const std::string& to)
{
    if (from.empty())
        return;
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
}

std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 0x20);
    return s;
}

// Files under dir, by upper-cased relative path with "\" between folders;
// folders appear with a trailing "\" and no content.
std::map<std::string, std::string> filesUnder(const fs::path& dir, bool text)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(dir))
        return files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        std::string rel = upper(fs::relative(e.path(), dir).string());
        for (char& c : rel)
            if (c == '/')
                c = '\\';
        if (e.is_directory())
            files[rel + "\\"] = "";
        else
            files[rel] = text ? stripCr(slurp(e.path())) : slurp(e.path());
    }
    return files;
}

// An argument on a DOS command line: quoted when it holds blanks.
std::string dosWord(const std::string& a)
{
    return a.find_first_of(" \t") == std::string::npos && !a.empty() ? a : "\"" + a + "\"";
}

std::string caseName(const char* kind, size_t i, const char* ext)
{
    return std::string(kind) + std::to_string(i + 1) + ext;
}

} // namespace

std::string runSession(const std::string& folder, const std::string& batch)
{
    fs::path drive = fs::path(folder) / "c";
    spill(drive / "RUN.BAT", batch + "ECHO done >DONE.TXT\r\n");
    std::string conf =
        "[sdl]\nfullscreen=false\noutput=surface\n"
        "[dosbox]\nmemsize=16\n"
        "[cpu]\ncore=auto\ncycles=max\n"
        "[mixer]\nnosound=true\n"
        "[speaker]\npcspeaker=false\n"
        "[autoexec]\nmount c \"" + drive.string() + "\"\nc:\ncall RUN.BAT\nexit\n";
    spill(fs::path(folder) / "dosbox.conf", conf);

    std::string command = "cd '" + folder + "' && HOME='" + folder +
                          "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 300 "
                          "dosbox -conf dosbox.conf -noconsole >dosbox.log 2>&1";
    int rc = std::system(command.c_str());
    std::string log = slurp(fs::path(folder) / "dosbox.log");
    if (rc != 0 || !fs::exists(drive / "DONE.TXT"))
        throw std::runtime_error("DOSBox did not finish the batch (exit " + std::to_string(rc) +
                                 "):\n" + log);
    return log;
}

bool dosboxAvailable()
{
    return std::system("command -v dosbox >/dev/null 2>&1") == 0;
}

BatchResult runUnderDosbox(const std::vector<Case>& cases, const std::string& firstCommands)
{
    qeztest::Scratch work;
    fs::path drive = fs::path(work.path()) / "c";
    fs::create_directories(drive);
    Bytes module = qez::readFile(DOS_MODULE);

    std::string batch = "@ECHO OFF\r\n" + firstCommands;
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        std::string exe = caseName("Q", i, ".EXE");
        std::string dir = caseName("C", i, "");
        qez::writeFile((drive / exe).string(), qez::joinModule(module, c.archive()));
        spill(drive / caseName("I", i, ".TXT"), c.input);
        fs::create_directories(drive / dir);
        for (const auto& [name, content] : c.before)
            spill(drive / dir / name, content);
        std::string line = "..\\" + exe;
        for (const auto& a : c.dosArgs.empty() ? c.args : c.dosArgs)
            line += " " + dosWord(a);
        batch += "CD " + dir + "\r\n" + line + " <..\\" + caseName("I", i, ".TXT") + " >..\\" +
                 caseName("O", i, ".TXT") + "\r\n" + "IF ERRORLEVEL 1 ECHO 1 >..\\" +
                 caseName("R", i, ".TXT") + "\r\n" + "CD ..\r\n";
    }
    BatchResult result;
    result.log = runSession(work.path(), batch);
    for (size_t i = 0; i < cases.size(); i++) {
        Outcome o;
        o.out = stripCr(slurp(drive / caseName("O", i, ".TXT")));
        replaceAll(o.out, "C:\\" + caseName("Q", i, ".EXE"), "{PATH}");
        // DOSBox's shell creates the file of a redirection even when the IF
        // is false; only a written file says exit code 1.
        o.code = slurp(drive / caseName("R", i, ".TXT")).find('1') != std::string::npos ? 1 : 0;
        o.files = filesUnder(drive / caseName("C", i, ""), cases[i].textFiles);
        result.outcomes.push_back(o);
    }
    return result;
}

Outcome runOnHost(const Case& c, size_t index)
{
    qeztest::Scratch work;
    std::string installer = work / caseName("Q", index, ".EXE");
    qeztest::makeInstaller(installer, c.archive(), qeztest::MODULE_DOS5);
    fs::path dir = fs::path(work.path()) / "C";
    fs::create_directories(dir);
    for (const auto& [name, content] : c.before)
        spill(dir / name, content);
    qeztest::RunOptions o;
    o.args = c.args;
    o.input = c.input;
    o.cwd = dir.string();
    qeztest::RunResult r = qeztest::run(installer, o);
    Outcome out;
    out.out = r.out;
    replaceAll(out.out, installer, "{PATH}");
    out.code = r.code;
    out.files = filesUnder(dir, c.textFiles);
    return out;
}

std::string readText(const std::string& path) { return slurp(path); }
std::string withoutCr(const std::string& text) { return stripCr(text); }

} // namespace dosbox
