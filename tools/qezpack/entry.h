// qezpack as a call: the whole program for the given command line, its
// exit code answered. main (program.cpp) calls it, and so does the page's
// build, which holds qezx too.
#pragma once

int qezpackMain(int argc, char** argv);
