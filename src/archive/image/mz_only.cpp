/* The DOS build's load image beside the MZ executable: none. The DOS
 * module is an MZ file, so a file that is no DOS executable is a bare
 * archive, searched from its first byte. */
#include "archive/archive.h"

uint32_t foreignImageEnd(uint8_t, uint8_t)
{
    return 0;
}
