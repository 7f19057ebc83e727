// qezpack's program entry.
#include "qezpack/entry.h"

int main(int argc, char** argv)
{
    return qezpackMain(argc, argv);
}
