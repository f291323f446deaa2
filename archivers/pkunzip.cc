// pkunzip.exe: takes the description, or the comment, out of a ZIP archive.
#include "extractor.h"

int main(int argc, char** argv) { return archiver::extractor_main(argc, argv); }
