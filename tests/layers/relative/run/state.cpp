// A run-layer file that reaches the driver through a relative path: the
// layer check refuses the "..", whatever folder it ends in.
#include "run/run.h"
#include "../driver/driver.h"
