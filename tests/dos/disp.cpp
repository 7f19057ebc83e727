// A display program for the checks under DOSBox: appends its arguments,
// each followed by "|", as one line to DISP.LOG.
#include "platform/clib.h"

int main(int argc, char** argv)
{
    FILE* log = fopen("DISP.LOG", "r+b");
    if (!log)
        log = fopen("DISP.LOG", "wb");
    if (!log)
        return 1;
    fseek(log, 0, SEEK_END);
    for (int i = 1; i < argc; i++) {
        fputs(argv[i], log);
        fputc('|', log);
    }
    fputs("\r\n", log);
    return fclose(log) == 0 ? 0 : 1;
}
