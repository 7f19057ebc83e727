// Checks of the DOS run-time beneath the core: print conversions, streams
// (buffering, seeks, r+b, text mode), standard input, the heap, and the
// DOS services of platform.h. Built for DOS (run under DOSBox) and for the
// host, where the same checks hold for the C library's own functions.
// Prints "ok NAME" or "FAIL NAME: ..." per check and "checks: N failed: M".
//
//   rtcheck              all checks (QEZ$DISP.EXE must be in the folder)
//   rtcheck nocomspec    the display program is not run without COMSPEC
//   rtcheck nul          standard output to NUL and back
//   rtcheck break        a Ctrl-Break (INT 23h as DOS issues it) ends the run
//                        through the installed handler and the exit handlers
//   rtcheck overrun      the lowest bytes of the stack area are written over,
//                        as an overrun would: the exit code becomes 255
//   rtcheck ctrlz        standard input (a file with Ctrl-Z in it) ends at the
//                        Ctrl-Z, as a DOS text stream does
//   rtcheck oldcpu       the start-up's way out on a processor older than the
//                        386, with standard error made OLDCPU.TXT
#include "platform/platform.h"
#ifdef QEZ_DOS_BUILD
#include "platform/dos/dos.h"
#endif

namespace {

int checks, failures;

void check(const char* name, bool ok, const char* detail = "")
{
    checks++;
    if (ok) {
        printf("ok %s\n", name);
    } else {
        failures++;
        printf("FAIL %s %s\n", name, detail);
    }
}

void checkText(const char* name, const char* got, const char* want)
{
    char detail[300];
    snprintf(detail, sizeof detail, "got [%s] want [%s]", got, want);
    check(name, strcmp(got, want) == 0, detail);
}

void checkNumber(const char* name, long got, long want)
{
    char detail[80];
    snprintf(detail, sizeof detail, "got %ld want %ld", got, want);
    check(name, got == want, detail);
}

#ifdef QEZ_DOS_BUILD
// The INT 21h hook (below) and what it noted last.
void hookInt21();
void unhookInt21();
DosRegs seen();
#endif

void formats()
{
    char b[128];
    snprintf(b, sizeof b, "%5d|%-5d|%05d|%d", 42, -7, -3, 0);
    checkText("format d", b, "   42|-7   |-0003|0");
    snprintf(b, sizeof b, "%u %lu %ld %ld", 4294967295u, 4000000000ul, -2147483647L - 1, 123456789L);
    checkText("format u lu ld", b, "4294967295 4000000000 -2147483648 123456789");
    snprintf(b, sizeof b, "%lX %X %04X %08lX", 0xDEADBEEFul, 255u, 0xAu, 0x1234ul);
    checkText("format X", b, "DEADBEEF FF 000A 00001234");
    snprintf(b, sizeof b, "%04u-%02u-%02u %02u:%02u", 1997u, 3u, 14u, 5u, 123u);
    checkText("format date", b, "1997-03-14 05:123");
    snprintf(b, sizeof b, "%c%c%%", 'a', 0xE9);
    checkText("format c", b, "a\xE9%");
    snprintf(b, sizeof b, "%-12s|%12s|%s|", "AB", "CD", "");
    checkText("format s", b, "AB          |          CD||");
#ifdef QEZ_DOS_BUILD
    // The module prints no other conversions: any other is shown as
    // written and takes no argument.
    const char* notOurs = "%.3s|%x|%d";
    snprintf(b, sizeof b, notOurs, 5);
    checkText("format not ours", b, "%.3s|%x|5");
#endif
    snprintf(b, sizeof b, "%4d%%\b\b", 100);
    checkText("format percent", b, " 100%\b\b");
    snprintf(b, sizeof b, " %5d file(s)", -32768);
    checkText("format negative", b, " -32768 file(s)");

    int n = snprintf(b, 8, "%s", "0123456789");
    checkNumber("snprintf cut length", n, 10);
    checkText("snprintf cut text", b, "0123456");
    b[0] = 'x';
    n = snprintf(b, 1, "abc");
    checkNumber("snprintf size 1", n, 3);
    checkText("snprintf size 1 text", b, "");
    checkNumber("snprintf size 0", snprintf(NULL, 0, "%d", 12345), 5);
}

void strings()
{
    char b[16];
    strcpy(b, "abcdefgh");
    memmove(b + 2, b, 5);
    checkText("memmove up", b, "ababcdeh");
    strcpy(b, "abcdefgh");
    memmove(b, b + 3, 5);
    checkText("memmove down", b, "defghfgh");
    check("memcmp", memcmp("abc", "abd", 3) < 0 && memcmp("abd", "abc", 3) > 0 &&
                        memcmp("abc", "abc", 3) == 0);
    check("strcmp unsigned", strcmp("\xE9", "a") > 0 && strcmp("a", "ab") < 0 && strcmp("", "") == 0);
    const char* t = "a\\b";
    check("strchr", strchr(t, '\\') == t + 1 && strchr(t, 0) == t + 3 && strchr(t, 'z') == NULL);
    memset(b, 'q', 3);
    b[3] = 0;
    checkText("memset", b, "qqq");
    checkNumber("strlen", (long)strlen("hello"), 5);
}

const unsigned PATTERN_SIZE = 70000;
uint8_t patternAt(unsigned i) { return (uint8_t)(i * 7 + (i >> 8)); }
uint8_t big[40000];
char archiveBuffer[8192];

void files()
{
    FILE* f = fopen("TEST1.BIN", "wb");
    check("open wb", f != NULL);
    if (!f)
        return;
    static const unsigned chunks[] = { 1, 3, 511, 512, 513, 30000, 1 };
    unsigned at = 0;
    bool writes = true;
    for (unsigned c : chunks) {
        for (unsigned i = 0; i < c; i++)
            big[i] = patternAt(at + i);
        writes = writes && fwrite(big, 1, c, f) == c;
        at += c;
    }
    for (; at < PATTERN_SIZE; at++)
        writes = writes && fputc(patternAt(at), f) == patternAt(at);
    check("fwrite chunks", writes);
    checkNumber("fclose wb", fclose(f), 0);

    f = fopen("TEST1.BIN", "rb");
    check("open rb", f != NULL);
    if (!f)
        return;
    check("setvbuf", setvbuf(f, archiveBuffer, _IOFBF, sizeof archiveBuffer) == 0);
#ifdef QEZ_DOS_BUILD
    hookInt21();
    int first = fgetc(f);
    unhookInt21();
    DosRegs read = seen();
    check("setvbuf buffer is read into", first == patternAt(0) && read.ax == 0x3F00 &&
                                             read.cx == sizeof archiveBuffer &&
                                             read.dx == nearOffset(archiveBuffer));
    fseek(f, 0, SEEK_SET);
#endif
    bool same = true;
    for (unsigned i = 0; i < 10; i++)
        same = same && fgetc(f) == patternAt(i);
    check("fgetc", same);
    same = fread(big, 1, 30000, f) == 30000;
    for (unsigned i = 0; i < 30000 && same; i++)
        same = big[i] == patternAt(10 + i);
    check("fread through buffer", same);
    check("fseek set", fseek(f, 5, SEEK_SET) == 0 && fgetc(f) == patternAt(5));
    check("fseek cur", fseek(f, 100, SEEK_CUR) == 0 && fgetc(f) == patternAt(106));
    check("fseek far", fseek(f, 20000, SEEK_SET) == 0 && fgetc(f) == patternAt(20000));
    check("fseek back", fseek(f, -10000, SEEK_CUR) == 0 && fgetc(f) == patternAt(10001));
    check("last byte then EOF",
          fseek(f, PATTERN_SIZE - 1, SEEK_SET) == 0 && fgetc(f) == patternAt(PATTERN_SIZE - 1) &&
              fgetc(f) == EOF);
    check("beyond the end", fseek(f, 80000, SEEK_SET) == 0 && fgetc(f) == EOF);
    check("after EOF", fseek(f, 0, SEEK_SET) == 0 && fgetc(f) == patternAt(0));
    fseek(f, 25000, SEEK_SET);
    same = fread(big, 1, sizeof big, f) == sizeof big;
    for (unsigned i = 0; i < sizeof big && same; i++)
        same = big[i] == patternAt(25000 + i);
    check("large fread", same);
    checkNumber("short fread", (long)fread(big, 1, sizeof big, f), PATTERN_SIZE - 65000);
    uint32_t stamp = 0;
    check("date of a stream", fileGetDateTime(f, &stamp) == 0 && stamp != 0);
    check("file is no device", !streamIsDevice(f));
    fclose(f);

    f = fopen("TEST1.BIN", "r+b");
    check("open r+b", f != NULL);
    if (!f)
        return;
    bool rw = fseek(f, 1000, SEEK_SET) == 0 && fgetc(f) == patternAt(1000) && fputc('X', f) == 'X' &&
              fseek(f, 1001, SEEK_SET) == 0 && fgetc(f) == 'X' && fgetc(f) == patternAt(1002);
    check("r+b read write read", rw);
    fclose(f);
    f = fopen("TEST1.BIN", "rb");
    fseek(f, 1000, SEEK_SET);
    check("r+b written", f && fgetc(f) == patternAt(1000) && fgetc(f) == 'X' &&
                              fgetc(f) == patternAt(1002));
    if (f)
        fclose(f);

    f = fopen("TEXT.TXT", "w");
    check("open w", f != NULL && fputs("a\nb\n", f) >= 0 && fputc('\n', f) == '\n' &&
                        fwrite("c\n", 1, 2, f) == 2 && fclose(f) == 0);
    f = fopen("TEXT.TXT", "rb");
    char text[32] = {};
    size_t n = f ? fread(text, 1, sizeof text - 1, f) : 0;
    char shown[80];
    snprintf(shown, sizeof shown, "%ld bytes", (long)n);
#ifdef QEZ_DOS_BUILD
    check("text mode writes CR LF", n == 11 && strcmp(text, "a\r\nb\r\n\r\nc\r\n") == 0, shown);
#else
    check("text mode writes LF", n == 7 && strcmp(text, "a\nb\n\nc\n") == 0, shown);
#endif
    if (f)
        fclose(f);
    f = fopen("TEXT.TXT", "wb");
    check("wb empties", f && fclose(f) == 0);
    f = fopen("TEXT.TXT", "rb");
    check("emptied", f && fgetc(f) == EOF);
    if (f)
        fclose(f);

    check("missing file", fopen("MISSING.BIN", "rb") == NULL);
    FILE* several[4];
    bool all = true;
    for (FILE*& s : several)
        all = all && (s = fopen("TEST1.BIN", "rb")) != NULL;
    check("four open at once", all);
    for (FILE* s : several)
        if (s)
            fclose(s);
#ifdef QEZ_DOS_BUILD
    check("device NUL refused", fopen("NUL", "wb") == NULL && fopen("NUL", "rb") == NULL);
    check("device CON refused", fopen("CON", "rb") == NULL && dosOpen("CON", "w") == NULL);
#endif
}

void services()
{
    checkNumber("make directory", dosMakeDirectory("SUBDIR"), 0);
    checkNumber("make directory again", dosMakeDirectory("SUBDIR"), -1);
    int attributes = dosAttributes("SUBDIR", 0, 0);
    check("directory attribute", attributes >= 0 && (attributes & 0x10) != 0);
    check("file attribute", dosAttributes("TEST1.BIN", 0, 0) >= 0 &&
                                (dosAttributes("TEST1.BIN", 0, 0) & 0x10) == 0);
    checkNumber("attributes of nothing", dosAttributes("NOTHING.TXT", 0, 0), -1);
    checkNumber("delete", dosDeleteFile("TEST1.BIN"), 0);
    checkNumber("delete again", dosDeleteFile("TEST1.BIN"), -1);
    FILE* f = dosOpen("SUBDIR\\IN.TXT", "wb");
    check("open in directory", f != NULL && dosClose(f) == 0);
    checkNumber("delete in directory", dosDeleteFile("SUBDIR\\IN.TXT"), 0);

    uint16_t info = 0xFFFF;
    check("stdin is a file", stdinDeviceInfo(&info) == 0 && (info & 0x80) == 0);
    check("stdout is a file", !streamIsDevice(stdout));
#ifdef QEZ_DOS_BUILD
    check("switch characters", isSwitchCharacter('-') && isSwitchCharacter('/') && !isSwitchCharacter('\\'));
    check("specs compare their paths as typed", !slashTypesPaths());
    checkText("program name", programNameOf("C:\\DIR\\SETUP.EXE"), "SETUP.EXE");
    checkText("program name plain", programNameOf("SETUP.EXE"), "SETUP.EXE");
    char own[128];
    check("own path", ownExecutablePath(own, sizeof own, NULL) == 0 &&
                          strcmp(programNameOf(own), "RTCHECK.EXE") == 0);
    // DOSBox has none of the long-name calls: each must come back failed.
    uint16_t flags = 0;
    char shortName[260];
    check("long-name calls fail",
          lfnVolumeInfo("C:\\", &flags) == -1 && lfnShortPath("SUBDIR", shortName, 260) == -1 &&
              lfnCreate("LONGNAME.TXT") == -1 && lfnMakeDirectory("LONGDIR") == -1 &&
              lfnDeleteFile("SUBDIR") == -1 && lfnAttributes("SUBDIR", 0, 0) == -1);
#else
    check("switch characters", isSwitchCharacter('-') && !isSwitchCharacter('/'));
    check("paths are typed with a slash", slashTypesPaths());
#endif
}

void input()
{
    // Standard input is a text stream on both: CR LF arrives as LF, a lone
    // CR as itself.
    char got[32];
    int n = 0;
    for (int c; n < 31 && (c = readStandardInput()) != EOF;)
        got[n++] = (char)c;
    got[n] = 0;
    checkText("stdin text", got, "yes\nno\rmore\n\nend");
}

#ifdef QEZ_DOS_BUILD
// The input file holds "y\r\n\x1Ano\r\n": the Ctrl-Z ends the text, and
// every later read stays at the end.
void ctrlZ()
{
    char got[32];
    int n = 0;
    for (int c; n < 31 && (c = fgetc(stdin)) != EOF;)
        got[n++] = (char)c;
    got[n] = 0;
    checkText("stdin ends at Ctrl-Z", got, "y\n");
    check("stdin stays at its end", fgetc(stdin) == EOF && fgetc(stdin) == EOF);
    char rest[8];
    checkNumber("fread at Ctrl-Z", (long)fread(rest, 1, sizeof rest, stdin), 0);
}
#endif

void heap()
{
    char* blocks[32];
    bool ok = true;
    for (int i = 0; i < 32; i++) {
        blocks[i] = (char*)malloc(10);
        ok = ok && blocks[i] != NULL;
        if (blocks[i])
            memset(blocks[i], 'a' + i % 26, 10);
    }
    for (int i = 0; i < 32 && ok; i++)
        for (int k = 0; k < 10; k++)
            ok = ok && blocks[i][k] == 'a' + i % 26;
    check("malloc blocks apart", ok);
#ifdef QEZ_DOS_BUILD
    check("malloc refuses too much", malloc(40000) == NULL);
#endif
}

// The display program logs its arguments (see disp.cpp).
void display()
{
    DisplayReport r = {};
    const char* plain = "QEZ$DISP.EXE C:\\Q.EXE README.TXT 100 0 50 E\r";
    runDisplayProgram(plain, (unsigned)strlen(plain), &r);
    const char* pipe = "QEZ$DISP.EXE C:\\Q.EXE A|B 1 0 0 E\r";
    runDisplayProgram(pipe, (unsigned)strlen(pipe), &r);
    const char* percent = "QEZ$DISP.EXE C:\\Q.EXE %PATH% 1 0 0 E\r";
    runDisplayProgram(percent, (unsigned)strlen(percent), &r);
    const char* redirect = "QEZ$DISP.EXE C:\\Q.EXE A>B 1 0 0 E\r";
    runDisplayProgram(redirect, (unsigned)strlen(redirect), &r);
    // 123 characters with the final carriage return: the longest text run.
    char name[100];
    memset(name, 'N', 92);
    name[92] = 0;
    char longest[200];
    snprintf(longest, sizeof longest, "QEZ$DISP.EXE C:\\Q.EXE %s 1 2 3 +\r", name);
    checkNumber("longest text", (long)strlen(longest), 123);
    runDisplayProgram(longest, (unsigned)strlen(longest), &r);
    char tooLong[200];
    snprintf(tooLong, sizeof tooLong, "QEZ$DISP.EXE C:\\Q.EXE %sN 1 2 3 +\r", name);
    runDisplayProgram(tooLong, (unsigned)strlen(tooLong), &r);

    FILE* log = fopen("DISP.LOG", "rb");
    char text[400] = {};
    if (log) {
        fread(text, 1, sizeof text - 1, log);
        fclose(log);
    }
    char want[400];
    snprintf(want, sizeof want, "C:\\Q.EXE|README.TXT|100|0|50|E|\r\nC:\\Q.EXE|%s|1|2|3|+|\r\n",
             name);
    checkText("display program runs", text, want);
}

void noComspec()
{
    DisplayReport r = {};
    const char* plain = "QEZ$DISP.EXE C:\\Q.EXE README.TXT 100 0 50 E\r";
    runDisplayProgram(plain, (unsigned)strlen(plain), &r);
    check("nothing run without COMSPEC", fopen("DISP.LOG", "rb") == NULL);
}

#ifdef QEZ_DOS_BUILD
int breakCalls;
void countBreak(int) { breakCalls++; }

// INT 23h and INT 24h as DOS issues them.
void breakAndCriticalError()
{
    installBreakHandler(countBreak);
    __asm__ volatile("int $0x23" : : : "memory");
    checkNumber("break reaches the handler", breakCalls, 1);
    signal(SIGINT, SIG_IGN);
    __asm__ volatile("int $0x23" : : : "memory");
    checkNumber("ignored break", breakCalls, 1);
    uint32_t answer = 0;
    __asm__ volatile("movl $0, %%eax\n\tint $0x24" : "=a"(answer) : : "memory");
    checkNumber("critical error answers Fail", (long)(answer & 0xFF), 3);
}

long clockHundredths()
{
    DosRegs r = dosRegs(0x2C00);
    dosCall(r);
    return ((long)(r.cx >> 8) * 3600 + (r.cx & 0xFF) * 60 + (r.dx >> 8)) * 100 + (r.dx & 0xFF);
}

void waits()
{
    long before = clockHundredths();
    waitSeconds(1);
    long after = clockHundredths();
    long waited = after >= before ? after - before : after + 8640000L - before;
    char detail[40];
    snprintf(detail, sizeof detail, "%ld hundredths", waited);
    check("wait of one second", waited >= 100 && waited < 400, detail);
}

FILE* partial;
void removePartial(void)
{
    fclose(partial);
    dosDeleteFile("PART.TMP");
    printf("exit handler\n");
}
void onBreak(int)
{
    signal(SIGINT, SIG_IGN);
    printf("break handled\n");
    exit(1);
}
#endif

#ifdef QEZ_DOS_BUILD
// An INT 21h hook that notes the registers of the long-name calls (AH =
// 71h), of 5701h, of reads (3Fh) and of EXEC (4B00h) as DOS receives them,
// the flags word included, and then goes on to DOS. The notes live in the
// code segment. A write (40h) on the handle in faultHandle can be made to
// come back short by one byte (faultKind 1) or failed with carry set, as
// after a critical error answered Fail (faultKind 2).
extern "C" void seeDosCall(void);
extern "C" char seenRegs[], seenTail[], previousInt21[], faultHandle[], faultKind[];
__asm__(R"(
        .pushsection .text
        .code16
        .globl  seeDosCall, seenRegs, seenTail, previousInt21, faultHandle, faultKind
seeDosCall:
        cmpb    $0x40, %ah
        jne     5f
        cmpw    %cs:faultHandle, %bx
        jne     5f
        cmpb    $0, %cs:faultKind
        je      5f
        pushw   %bp
        movw    %sp, %bp
        cmpb    $1, %cs:faultKind
        jne     4f
        movw    %cx, %ax
        decw    %ax
        andw    $0xFFFE, 6(%bp)
        popw    %bp
        iret
4:      movw    $0x53, %ax
        orw     $1, 6(%bp)
        popw    %bp
        iret
5:      cmpb    $0x71, %ah
        je      1f
        cmpb    $0x3F, %ah
        je      1f
        cmpw    $0x5701, %ax
        je      1f
        cmpw    $0x4B00, %ax
        jne     2f
1:      movw    %ax, %cs:seenRegs
        movw    %bx, %cs:seenRegs+2
        movw    %cx, %cs:seenRegs+4
        movw    %dx, %cs:seenRegs+6
        movw    %si, %cs:seenRegs+8
        movw    %di, %cs:seenRegs+10
        movw    %ds, %cs:seenRegs+12
        movw    %es, %cs:seenRegs+14
        pushw   %bp
        movw    %sp, %bp
        pushw   %ax
        movw    6(%bp), %ax             /* the flags INT 21h pushed */
        movw    %ax, %cs:seenRegs+16
        popw    %ax
        popw    %bp
        cmpw    $0x4B00, %ax
        jne     2f
        cmpw    $0, %cs:seenTail+2      /* the first EXEC only, not those */
        jne     2f                      /* of the program it starts */
        pushw   %ax                     /* EXEC: where its command tail is */
        movw    %es:2(%bx), %ax
        movw    %ax, %cs:seenTail
        movw    %es:4(%bx), %ax
        movw    %ax, %cs:seenTail+2
        popw    %ax
2:      ljmp    *%cs:previousInt21
seenRegs:
        .space  18
seenTail:
        .space  4
faultHandle:
        .word   0xFFFF
faultKind:
        .word   0
previousInt21:
        .long   0
        .code16gcc
        .popsection
)");

void pokeCodeWord(const char* at, uint16_t value)
{
    __asm__ volatile("movw %w1, %%fs\n\tmovw %w0, %%fs:(%2)"
                     : : "r"(value), "r"(dosCodeSegment), "r"((uint32_t)(uintptr_t)at) : "memory");
}

// What DOS saw of the last noted call.
DosRegs seen()
{
    DosRegs r;
    uint16_t* words = &r.ax;
    for (unsigned i = 0; i < 9; i++)
        words[i] = peekWord(dosCodeSegment, (uint16_t)((uintptr_t)seenRegs + 2 * i));
    return r;
}

// The text at the segment and offset of a register pair.
bool farTextIs(uint16_t segment, uint16_t offset, const char* want)
{
    char got[64];
    copyFarText(got, sizeof got, segment, offset);
    return strcmp(got, want) == 0;
}

void checkRegs(const char* name, const DosRegs& got, const DosRegs& want, uint16_t mask)
{
    static const char* const names[] = { "AX", "BX", "CX", "DX", "SI", "DI", "DS", "ES", "FL" };
    const uint16_t* g = &got.ax;
    const uint16_t* w = &want.ax;
    char detail[200] = "";
    size_t used = 0;
    bool ok = true;
    for (unsigned i = 0; i < 9; i++) {
        if (!(mask & (1u << i)))
            continue;
        uint16_t value = i == 8 ? (uint16_t)(g[i] & CARRY) : g[i];
        if (value != w[i]) {
            ok = false;
            used += (size_t)snprintf(detail + used, sizeof detail - used, "%s=%04X want %04X ",
                                     names[i], value, w[i]);
            if (used >= sizeof detail)
                break;
        }
    }
    check(name, ok, detail);
}

enum { R_AX = 1, R_BX = 2, R_CX = 4, R_DX = 8, R_SI = 16, R_DI = 32, R_DS = 64, R_ES = 128, R_CF = 256 };

DosRegs want(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, uint16_t si, uint16_t di)
{
    DosRegs r = dosRegs(ax);
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    r.si = si;
    r.di = di;
    r.flags = CARRY;
    return r;
}

// Writes that DOS answers short or failed reach the caller: a block write
// answers fewer, a byte write EOF, a close that cannot write out EOF.
void writeFaults()
{
    FILE* f = fopen("FAULT.BIN", "wb");
    check("fault file", f != NULL);
    if (!f)
        return;
    hookInt21();
    pokeCodeWord(faultHandle, (uint16_t)streamHandle(f));
    pokeCodeWord(faultKind, 1);
    checkNumber("short block write", (long)fwrite(big, 1, 2000, f), 1999);
    pokeCodeWord(faultKind, 2);
    checkNumber("failed block write", (long)fwrite(big, 1, 2000, f), 0);
    pokeCodeWord(faultKind, 0);
    checkNumber("small write is buffered", (long)fwrite(big, 1, 100, f), 100);
    pokeCodeWord(faultKind, 1);
    check("close with a short write-out", fclose(f) == EOF);

    f = fopen("FAULT.TXT", "w");
    pokeCodeWord(faultHandle, f ? (uint16_t)streamHandle(f) : 0xFFFF);
    pokeCodeWord(faultKind, 2);
    unsigned written = 0;
    while (f && written < 2000 && fputc(written % 50 == 49 ? '\n' : 'a', f) != EOF)
        written++;
    char detail[40];
    snprintf(detail, sizeof detail, "%u bytes taken", written);
    check("failed text write", f && written < 2000, detail);
    if (f)
        fclose(f);
    f = fopen("FAULT.TXT", "w");
    pokeCodeWord(faultHandle, f ? (uint16_t)streamHandle(f) : 0xFFFF);
    pokeCodeWord(faultKind, 0);
    check("text write is buffered", f && fputs("a\nb\n", f) >= 0);
    pokeCodeWord(faultKind, 2);
    check("close with a failed write-out", f && fclose(f) == EOF);
    pokeCodeWord(faultKind, 0);
    pokeCodeWord(faultHandle, 0xFFFF);
    unhookInt21();
    dosDeleteFile("FAULT.BIN");
    dosDeleteFile("FAULT.TXT");
}

// The registers of each long-name call and of 5701h as DOS gets them: the
// long-name calls with the carry flag set on entry.
// DOS 2.11 keeps the name of the program it loads at (the memory top of
// PSP offset 2, less 38h paragraphs):9; under DOSBox that memory is free,
// so the checks write names there (and put back what was there).
void pokeFarByte(uint16_t segment, uint16_t offset, uint8_t value)
{
    __asm__ volatile("movw %w1, %%fs\n\tmovb %b0, %%fs:(%2)"
                     : : "q"(value), "r"(segment), "r"((uint32_t)offset) : "memory");
}

void ownPathOfDos2()
{
    enum { AREA = 9 + 600 };
    const uint16_t segment = (uint16_t)(dosMemoryTop - 0x38);
    static uint8_t saved[AREA];
    for (unsigned i = 0; i < AREA; i++)
        saved[i] = peekByte(segment, (uint16_t)i);
    const uint16_t version = dosVersionWord;

    static char longName[600];
    memset(longName, 'D', 507);
    strcpy(longName + 507, ".EXE");        // 511 characters: kept whole
    static char tooLong[600];
    memset(tooLong, 'D', 508);
    strcpy(tooLong + 508, ".EXE");         // 512: cut to 511, which end in "D.EX"
    struct Row {
        uint16_t version;
        const char* text;
        int answer;
    };
    const Row rows[] = {
        { 0x020B, "C:\\INSTALL\\SETUP.EXE", 0 },
        { 0x020B, "C:\\INSTALL\\SETUP.COM", -1 },
        { 0x020B, "C:\\INSTALL\\setup.exe", -1 },
        { 0x020B, ".EXE", 0 },
        { 0x020B, "EXE", -1 },
        { 0x020B, longName, 0 },
        { 0x020B, tooLong, -1 },
        { 0x020A, "C:\\INSTALL\\SETUP.EXE", -1 },
        { 0x0200, "C:\\INSTALL\\SETUP.EXE", -1 },
        { 0x0100, "C:\\INSTALL\\SETUP.EXE", -1 },
    };
    static char path[512];
    for (const Row& row : rows) {
        size_t n = strlen(row.text);
        for (size_t i = 0; i <= n; i++)
            pokeFarByte(segment, (uint16_t)(9 + i), (uint8_t)row.text[i]);
        dosVersionWord = row.version;
        memset(path, 'x', sizeof path);
        int answer = ownExecutablePath(path, sizeof path, NULL);
        dosVersionWord = version;
        char name[80];
        snprintf(name, sizeof name, "own path of DOS %u.%02u, %.20s (%u characters)", row.version >> 8,
                 row.version & 0xFF, row.text, (unsigned)n);
        check(name, answer == row.answer && (answer != 0 || strcmp(path, row.text) == 0), path);
    }
    for (unsigned i = 0; i < AREA; i++)
        pokeFarByte(segment, (uint16_t)i, saved[i]);
}

DosRegs int21Before;

void hookInt21()
{
    int21Before = dosRegs(0x3521);
    dosCall(int21Before);
    pokeCodeWord(previousInt21, int21Before.bx);
    pokeCodeWord(previousInt21 + 2, int21Before.es);
    DosRegs set = dosRegs(0x2521);
    set.ds = dosCodeSegment;
    set.dx = (uint16_t)(uintptr_t)seeDosCall;
    dosCall(set);
}

void unhookInt21()
{
    DosRegs set = dosRegs(0x2521);
    set.ds = int21Before.es;
    set.dx = int21Before.bx;
    dosCall(set);
}

// The command tail that EXEC hands the command processor: the switch
// character, "c", a blank, the text (with its carriage return) and a
// closing carriage return; its length byte counts up to the first one.
void commandTailSeenByDos()
{
    DosRegs sw = dosRegs(0x3700);
    dosCall(sw);
    const char* text = "QEZ$DISP.EXE C:\\Q.EXE TAIL.TXT 7 0 3 T\r";
    unsigned n = (unsigned)strlen(text);
    DisplayReport report = {};
    pokeCodeWord(seenTail + 2, 0);
    hookInt21();
    runDisplayProgram(text, n, &report);
    unhookInt21();
    uint16_t tailOffset = peekWord(dosCodeSegment, (uint16_t)(uintptr_t)seenTail);
    uint16_t tailSegment = peekWord(dosCodeSegment, (uint16_t)((uintptr_t)seenTail + 2));
    check("EXEC called", tailSegment != 0);
    if (tailSegment == 0)
        return;
    char want[130];
    snprintf(want, sizeof want, "%cc %s\r", (char)sw.dx, text);
    bool same = peekByte(tailSegment, tailOffset) == 3 + n - 1;
    for (unsigned i = 0; i < 3 + n + 1 && same; i++)
        same = peekByte(tailSegment, (uint16_t)(tailOffset + 1 + i)) == (uint8_t)want[i];
    char shown[200];
    size_t used = (size_t)snprintf(shown, sizeof shown, "at %04X:%04X length %u:", tailSegment, tailOffset,
                                   peekByte(tailSegment, tailOffset));
    for (unsigned i = 1; i <= 3 + n + 1 && used + 4 < sizeof shown; i++) {
        uint8_t c = peekByte(tailSegment, (uint16_t)(tailOffset + i));
        used += (size_t)snprintf(shown + used, sizeof shown - used, c < 0x20 ? "<%02X>" : "%c", c);
    }
    check("command tail", same, shown);
}

void registersSeenByDos()
{
    hookInt21();

    const uint16_t ALL = R_AX | R_BX | R_CX | R_DX | R_SI | R_DI | R_DS | R_ES | R_CF;
    static const char root[] = "C:\\";
    uint16_t flags;
    lfnVolumeInfo(root, &flags);
    DosRegs r = seen();
    checkRegs("71A0h registers", r, want(0x71A0, 0, 40, nearOffset(root), 0, 0),
              R_AX | R_CX | R_DX | R_DS | R_ES | R_CF);
    check("71A0h root name", farTextIs(r.ds, r.dx, "C:\\"));

    static const char name[] = "LONG FILE NAME.TXT";
    lfnCreate(name);
    checkRegs("716Ch registers", seen(), want(0x716C, 0x0002, 0x0000, 0x0012, nearOffset(name), 0),
              ALL & ~R_DI);
    lfnDeleteFile(name);
    checkRegs("7141h registers", seen(), want(0x7141, 0, 0x0025, nearOffset(name), 0x0000, 0),
              ALL & ~R_BX & ~R_DI);
    char out[260];
    lfnShortPath(name, out, sizeof out);
    checkRegs("7160h registers", seen(), want(0x7160, 0, 0x0001, 0, nearOffset(name), nearOffset(out)),
              ALL & ~R_BX & ~R_DX);
    lfnMakeDirectory(name);
    checkRegs("7139h registers", seen(), want(0x7139, 0, 0, nearOffset(name), 0, 0),
              R_AX | R_DX | R_DS | R_CF);
    lfnAttributes(name, 1, 0x21);
    checkRegs("7143h registers", seen(), want(0x7143, 1, 0x21, nearOffset(name), 0, 0),
              R_AX | R_BX | R_CX | R_DX | R_DS | R_CF);

    FILE* f = fopen("STAMP.BIN", "wb");
    if (f) {
        fputc('x', f);
        fileSetDateTime(f, 0x2233A455ul);
        DosRegs stamp = want(0x5701, (uint16_t)streamHandle(f), 0xA455, 0x2233, 0, 0);
        stamp.flags = 0;
        checkRegs("5701h registers (CX time, DX date)", seen(), stamp, R_AX | R_BX | R_CX | R_DX);
        fclose(f);
    }
    check("5701h stream", f != NULL);
    unhookInt21();
}
#endif

int finish()
{
    printf("checks: %d failed: %d\n", checks, failures);
    return failures ? 1 : 0;
}

#ifdef QEZ_DOS_BUILD
// The start-up's processor test (start.S), which runs before anything of
// 32 bits: its verdict on the FLAGS samples of each kind of processor, and
// on the samples of the one it runs on.
extern "C" void cpuFlagsSample(void), cpuOlderThan386(void), cpuTooOld(void);

bool olderThan386(uint16_t cleared, uint16_t set)
{
    bool carry;
    __asm__ volatile("callw cpuOlderThan386" : "=@ccc"(carry), "+a"(cleared) : "b"(set));
    return carry;
}

void processorTest()
{
    // Bits 12 to 15 asked clear, then set (bit 1 always reads 1).
    check("8086 and 80186 keep bits 12-15 set", olderThan386(0xF002, 0xF002));
    check("a 286 keeps them clear", olderThan386(0x0002, 0x0002));
    check("a 386 lets IOPL and NT change", !olderThan386(0x0002, 0x7002));
    check("a 386 in V86 mode with IOPL 3 fixed", !olderThan386(0x3002, 0x7002));
    uint16_t cleared, set;
    __asm__ volatile("callw cpuFlagsSample" : "=a"(cleared), "=b"(set));
    char samples[40];
    snprintf(samples, sizeof samples, "%04X %04X", cleared, set);
    check("the processor here passes as a 386", !olderThan386(cleared, set), samples);
}

// The start-up's way out on an older processor, with standard error made
// OLDCPU.TXT: its line there, exit code 1.
[[noreturn]] void tooOld()
{
    FILE* f = fopen("OLDCPU.TXT", "wb");
    Int21 r = { 0x4600, (uint16_t)streamHandle(f), 2, 0, 0, 0 };
    int21(r);
    __asm__ volatile("jmp cpuTooOld");
    __builtin_unreachable();
}
#endif

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "nul") == 0) {
        printf("before\n");
        stdoutToNul();
        printf("hidden\n");
        stdoutToConsole();
        return 0;
    }
#ifdef QEZ_DOS_BUILD
    if (argc > 1 && strcmp(argv[1], "overrun") == 0) {
        memset(__heap_end, 0, 4);
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "oldcpu") == 0)
        tooOld();
    if (argc > 1 && strcmp(argv[1], "ctrlz") == 0) {
        ctrlZ();
        return finish();
    }
    if (argc > 1 && strcmp(argv[1], "break") == 0) {
        partial = fopen("PART.TMP", "wb");
        fputs("partly written", partial);
        atexit(removePartial);
        installBreakHandler(onBreak);
        printf("before break\n");
        __asm__ volatile("int $0x23" : : : "memory");
        printf("after break\n");
        return 0;
    }
#endif
    if (argc > 1 && strcmp(argv[1], "nocomspec") == 0) {
        noComspec();
        return finish();
    }
    formats();
    strings();
    files();
    services();
    input();
    heap();
#ifdef QEZ_DOS_BUILD
    display();
    processorTest();
    breakAndCriticalError();
    registersSeenByDos();
    commandTailSeenByDos();
    ownPathOfDos2();
    writeFaults();
    waits();
#endif
    return finish();
}
