/* The program entry: one run of the module over its own file, whose exit
 * code ends the process. */
#include "driver/driver.h"

int main(int argc, char** argv)
{
    return runModule(argc, argv, NULL, NULL);
}
