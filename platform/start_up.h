#pragma once

namespace platform {

// Puts right what a run may inherit from whoever started it, before the run
// opens anything: a closed standard handle (0, 1 or 2) is opened on
// /dev/null, so that no file the run opens later takes its number and
// reaches a child program as its input or output; and SIGCHLD goes back to
// its default action, since with it ignored the ended children are never
// waited for and every program run would count as failed.
void start_up();

}  // namespace platform
