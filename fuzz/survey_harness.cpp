// libFuzzer harness: qezx's survey of a file, with and without salvaging,
// testing every entry, and qezx's salvage run over it (as --salvage -t). Each input is a file on disk (written to one scratch
// file): after its options byte either the file's bytes as they are (when
// they begin with MZ or a header ID) or records of input_format.h. Before
// the survey every header of the file gets its correct CRC-32, so that
// mutations of sizes and offsets reach past the header check, also of
// headers inside stored data. The checks: the survey ends (libFuzzer's
// timeout catches a loop), it only moves forward (each entry's header lies
// beyond the one before), and each skipped range runs forward inside the
// file.
#include "input_format.h"

#include "corerun.h"
#include "driver/driver.h"
#include "salvage.h"
#include "survey.h"

#include "archive/archive.h"
#include "run/run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

// qezx's wait flag (tools/qezx/wait.h); the stand-in's wait never waits.
bool waitsSkipped;

namespace {

enum : uint8_t { SALVAGE = 1, PASSWORD = 2, TEST = 4, SELECTED = 8, SALVAGE_RUN = 16 };

std::string scratch;
FILE* sink;

// Every plausible header (60 EA, a possible size, room for it) gets the
// CRC-32 of its basic header.
void fixHeaderCrcs(std::vector<uint8_t>& f)
{
    for (size_t p = 0; p + 8 <= f.size(); p++) {
        if (f[p] != HEADER_ID_FIRST || f[p + 1] != HEADER_ID_SECOND)
            continue;
        size_t size = f[p + 2] | f[p + 3] << 8;
        if (size < (size_t)MIN_FIXED_HEADER || size > (size_t)MAX_BASIC_HEADER || p + 8 + size > f.size())
            continue;
        uint32_t crc = qezfuzz::crc32(&f[p + 4], size);
        for (int k = 0; k < 4; k++)
            f[p + 4 + size + k] = (uint8_t)(crc >> (8 * k));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!freopen("/dev/null", "w", stdout))
        abort();
    char name[] = "/tmp/qezx-survey-fuzz.XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        abort();
    close(fd);
    scratch = name;
    atexit([] { unlink(scratch.c_str()); });
    sink = fopen("/dev/null", "wb");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t options = data[0];
    std::vector<uint8_t> file;
    bool raw = size >= 3 && ((data[1] == 'M' && data[2] == 'Z') ||
                             (data[1] == HEADER_ID_FIRST && data[2] == HEADER_ID_SECOND));
    if (raw)
        file.assign(data + 1, data + size);
    else
        file = qezfuzz::archiveOfInput(data, size);
    fixHeaderCrcs(file);
    FILE* f = fopen(scratch.c_str(), "wb");
    if (!f || fwrite(file.data(), 1, file.size(), f) != file.size() || fclose(f) != 0)
        abort();

    startRun(scratch.c_str());
    if (options & PASSWORD) {
        switches.flag[SW_G] = true;
        switches.password = qezfuzz::PASSWORD;
    }
    SurveyOptions so;
    so.checkData = (options & TEST) != 0 || (options & SALVAGE) != 0;
    so.salvage = (options & SALVAGE) != 0;
    so.selectedOnly = (options & SELECTED) != 0;
    so.dataOut = sink;
    Survey s = surveyArchive(scratch.c_str(), so);

    uint64_t last = 0;
    bool first = true;
    for (const EntryFacts& e : s.entries) {
        if (e.headerOffset >= file.size() || (!first && e.headerOffset <= last))
            abort();  // an entry where the survey went back, or outside the file
        last = e.headerOffset;
        first = false;
    }
    for (const SkippedRange& r : s.skipped)
        if (r.from >= r.to || r.to > file.size())
            abort();  // a range that runs backwards or past the end

    // qezx's salvage as --salvage -t runs it: the survey again, and each
    // entry it reached tested with the module's texts.
    if (options & SALVAGE_RUN) {
        startRun(scratch.c_str());
        switches.flag[SW_T] = true;
        switches.flag[SW_I] = true;
        hadArguments = true;
        if (options & PASSWORD) {
            switches.flag[SW_G] = true;
            switches.password = qezfuzz::PASSWORD;
        }
        qezx::salvageRun(scratch.c_str());
    }
    return 0;
}
