// A run-layer file that reaches up into decode: the layer check refuses it.
#include "run/run.h"
#include "platform/clib.h"
#include "decode/decode.h"
