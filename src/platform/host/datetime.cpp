/* Host stand-ins for DOS file date-times (5700h, 5701h): the DOS date-time
 * is local time, kept as the file's modification time. */
#include "platform/platform.h"
#include "platform/host/host.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

static int daysInMonth(int year, int month)
{
    static const int days[12] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

static int clampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

/* The time zone is read once: without TZ the C library looks at
 * /etc/localtime again at every conversion; naming it in TZ (the same zone)
 * makes it keep what it read. */
static void settleTimeZone(void)
{
    static bool settled;
    if (settled)
        return;
    settled = true;
    if (!getenv("TZ"))
        setenv("TZ", ":/etc/localtime", 0);
    tzset();
}

int fileGetDateTime(FILE* stream, uint32_t* dateTime)
{
    struct stat st;
    if (streamStat(stream, &st) != 0)
        return -1;
    settleTimeZone();
    struct tm tm;
    time_t t = st.st_mtime;
    if (!localtime_r(&t, &tm))
        return -1;
    int year = tm.tm_year + 1900;
    if (year < 1980) {
        *dateTime = (1u << 21) | (1u << 16);  /* 1980-01-01 00:00:00 */
        return 0;
    }
    if (year > 2107) {
        *dateTime = (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
        return 0;
    }
    *dateTime = (uint32_t)(year - 1980) << 25 | (uint32_t)(tm.tm_mon + 1) << 21 |
                (uint32_t)tm.tm_mday << 16 | (uint32_t)tm.tm_hour << 11 |
                (uint32_t)tm.tm_min << 5 | (uint32_t)(tm.tm_sec / 2);
    return 0;
}

int fileSetDateTime(FILE* stream, uint32_t dateTime)
{
    /* Invalid fields are applied as the nearest valid time, not rolled over
     * into another day. */
    settleTimeZone();
    struct tm tm = {};
    int year = (int)(dateTime >> 25) + 1980;
    int month = clampInt((int)(dateTime >> 21) & 0x0F, 1, 12);
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = clampInt((int)(dateTime >> 16) & 0x1F, 1, daysInMonth(year, month));
    tm.tm_hour = clampInt((int)(dateTime >> 11) & 0x1F, 0, 23);
    tm.tm_min = clampInt((int)(dateTime >> 5) & 0x3F, 0, 59);
    tm.tm_sec = clampInt((int)(dateTime & 0x1F) * 2, 0, 59);
    tm.tm_isdst = -1;
    time_t t = mktime(&tm);
    if (t == (time_t)-1)
        return -1;
    fflush(stream);
    struct timespec times[2];
    times[0].tv_sec = t;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return setStreamTimes(stream, times) == 0 ? 0 : -1;
}
