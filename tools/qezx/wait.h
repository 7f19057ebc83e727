// While set, the core's waits return at once (see wait.cpp).
#pragma once
extern bool waitsSkipped;
