#pragma once

// The adder's whole run, as its program and the fuzz target call it.

namespace archiver {

// pkzip.exe's command line, parsed, planned, applied and reported; its exit
// status.
int adder_main(int argc, char** argv);

}  // namespace archiver
