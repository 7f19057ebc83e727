// The qezx program: its run is qezxMain.
#include "qezx.h"

int main(int argc, char** argv)
{
    return qezxMain(argc, argv);
}
