/* The program entry. */
#include "driver/driver.h"

int main(int argc, char** argv)
{
    return runProgram(argc, argv);
}
