#pragma once

// Sounds the half-second tone and prints the usage message on standard
// output; for a command line without a file specification.
void usage_error();

// Writes the credits screen in colour at the cursor of the text screen, where
// no redirection of standard output reaches it.
void credits();
