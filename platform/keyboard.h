#pragma once

namespace platform {

// Waits for one key on standard input and returns its byte, or -1 at the end
// of input (which returns at once, so a run fed from /dev/null never hangs).
// Exactly one byte is consumed: keys typed or piped ahead stay for the next
// wait, and so does the rest of a cursor key's sequence. On a terminal the
// byte is read without echo and without line editing, Ctrl-C arriving as a
// character like every other key but two: the terminal's QUIT character
// (Ctrl-\) ends the program by SIGQUIT, MS-DOS's break request, and its
// SUSP character (Ctrl-Z) stops it. The terminal's mode is restored right
// after the key, and also when a signal ends the program during the wait. A
// stop signal during the wait (SUSP, SIGTSTP, SIGTTIN, SIGTTOU) restores the
// mode before the program stops, and raw mode comes back when it is
// continued in the foreground.
int read_key();

}  // namespace platform
