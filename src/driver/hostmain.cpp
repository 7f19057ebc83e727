/* The program entry on the host: the arguments come typed in UTF-8 and
 * reach the run as the DOS names they stand for (platform/host/cp437.h);
 * one with a character that code page 437 lacks stays as typed. */
#include "driver/driver.h"
#include "platform/host/cp437.h"

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; i++)
        hostNameToDos(argv[i]);
    return runModule(argc, argv, NULL, NULL);
}
