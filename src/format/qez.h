/* The QEZ format's facts as plain constants: what a header holds and what
 * the compressed stream is made of. Shared by the module's core (which
 * reads archives), the archive writer and compressor in tools/qezlib, and
 * the test support, so that reader and writer cannot drift apart. Includes
 * nothing but the fixed-width types; any layer may include it.
 */
#ifndef QEZ_FORMAT_QEZ_H
#define QEZ_FORMAT_QEZ_H

#include <stdint.h>

/* --- Headers -------------------------------------------------------------- */

constexpr uint16_t HEADER_ID = 0xEA60;       /* the bytes 60 EA before every header */
constexpr uint8_t HEADER_ID_FIRST = HEADER_ID & 0xFF;   /* 60 */
constexpr uint8_t HEADER_ID_SECOND = HEADER_ID >> 8;    /* EA */
/* Every CRC-32 starts from this register; a block is intact when its stored
 * CRC equals the register's complement after it. */
constexpr uint32_t CRC_PRESET = 0xFFFFFFFFUL;
constexpr int MAX_BASIC_HEADER = 2600;       /* largest basicHeaderSize */
constexpr int MIN_FIXED_HEADER = 28;         /* fixed fields of a basic header */

/* flags */
constexpr uint8_t HDR_GARBLED = 0x01;
constexpr uint8_t HDR_SLASH_PATHS = 0x10;
constexpr uint8_t HDR_SECURED = 0x40;               /* main header only */
constexpr uint8_t HDR_LONGNAME_IN_COMMENT = 0x80;   /* main header only */

/* fileType */
constexpr uint8_t FT_BINARY = 0;
constexpr uint8_t FT_TEXT = 1;
constexpr uint8_t FT_DIRECTORY = 3;
constexpr uint8_t FT_MAIN_HEADER = 2;        /* what the main header holds; no meaning in an entry */

/* fileMode: the DOS attributes of an entry written by a DOS host */
constexpr uint8_t FILE_MODE_READ_ONLY = 0x01;
constexpr uint8_t FILE_MODE_DIRECTORY = 0x10;
constexpr uint8_t FILE_MODE_ARCHIVE = 0x20;

/* hostOs values with a meaning of their own; names exist for 0 to 10. */
constexpr uint8_t HOST_MSDOS = 0;
constexpr uint8_t HOST_UNIX = 2;
constexpr uint8_t HOST_WIN95 = 10;
constexpr int HOST_NAME_COUNT = 11;

/* What the module keeps of a header: a name of 511 and a comment of 2047
 * characters, each with its NUL (a longer one is cut); and a built-in
 * command line (the comment's first line after "))") of 80 characters,
 * followed by its last word's NUL and the NUL that ends the words. */
constexpr int NAME_SIZE = 512;
constexpr int COMMENT_SIZE = 2048;
constexpr int BUILT_IN_ARGS_SIZE = 80 + 2;
/* A comment whose first line begins so holds a built-in command line. */
constexpr char BUILT_IN_MARK[] = "))";
constexpr int BUILT_IN_MARK_LENGTH = 2;

/* Names ignore case as DOS does: only the letters a to z fold, to A to Z;
 * every other byte, 0x80 to 0xFF included, stays as it is. */
constexpr char foldLetter(char c)
{
    return c >= 'a' && c <= 'z' ? (char)(c - 0x20) : c;
}

/* --- The module ------------------------------------------------------------
 * Its banner: the first line (%s: the program's name) and the maker's
 * notice with the empty line after it. BANNER_MARK is what tells a file
 * that holds the module. */
#define QEZ_BANNER_MARK "QEZ Archive Self-Extractor"
constexpr char BANNER_MARK[] = QEZ_BANNER_MARK;
constexpr char BANNER_LINE[] = "QEZSFX 2.60 - " QEZ_BANNER_MARK ". %s -? for help.\n";
constexpr char BANNER_NOTICE[] =
    "Copyright (c) 2026 The QEZSFX developers. Free to distribute with any archive.\n\n";

/* --- The compressed stream ------------------------------------------------ */

constexpr int WINDOW_SIZE = 26624;           /* the window; farthest distance back + 1 */
constexpr int MAX_POSITION = WINDOW_SIZE - 1;
constexpr int MIN_MATCH = 3;
constexpr int MAX_MATCH = 256;
/* Symbols 0 to 255 are literals; symbol c above them is a match of
 * c - MATCH_BASE bytes (256 is a match of MIN_MATCH). */
constexpr int MATCH_BASE = 256 - MIN_MATCH;
constexpr int SYMBOL_COUNT = 256 + MAX_MATCH - MIN_MATCH + 1;   /* 510 */
constexpr int LENGTH_CODE_COUNT = 19;        /* zero runs 0..2, then code lengths 1..16 */
constexpr int POSITION_CODE_COUNT = 17;      /* position classes 0..16 */
constexpr int MAX_CODE_LENGTH = 16;          /* longest code of any of the three codes */
constexpr int MAX_BLOCK_SYMBOLS = 65535;     /* the block's 16-bit count; 0 stands for 65,536 */
/* A small code's length list: after the length code's third length a 2-bit
 * count of zero lengths follows; the position code's list has none. */
constexpr int LENGTH_CODE_ZERO_RUN_AFTER = 3;
constexpr int NO_ZERO_RUN = -1;

static_assert(SYMBOL_COUNT == 510, "256 literals and match lengths 3 to 256");

#endif
