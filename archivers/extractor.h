#pragma once

// The extractor's whole run, as its program and the fuzz target call it.

namespace archiver {

// pkunzip.exe's command line, parsed and carried out; its exit status.
int extractor_main(int argc, char** argv);

}  // namespace archiver
