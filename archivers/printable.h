#pragma once

// Names as the archivers print them: whatever bytes an archive or a command
// line holds, a message stays one line and sends the terminal no control.

#include <string>
#include <string_view>

namespace archiver {

// The text with control characters below 0x20 and DEL replaced by '?', so
// that any path prints on one line, and every byte that is not part of a
// valid UTF-8 character, or is part of a C1 control, shown as \x9b, so that
// none reaches the terminal as a control.
std::string printable(std::string_view text);

}  // namespace archiver
