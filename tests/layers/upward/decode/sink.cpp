// A decode file that includes only what lies below it.
#include "decode/decode.h"
#include "run/run.h"
#include <stdio.h>
