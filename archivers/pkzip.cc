// pkzip.exe: puts files into a ZIP archive, sets its comment, deletes
// members.
#include "adder.h"

int main(int argc, char** argv) { return archiver::adder_main(argc, argv); }
