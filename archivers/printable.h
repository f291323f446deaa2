#pragma once

// Names as the archivers print them: whatever bytes an archive or a command
// line holds, a message stays one line and sends the terminal no control.
// The escaping is the one everything the tool prints from an archive uses.

#include "platform/printable.h"

namespace archiver {

using platform::printable;

}  // namespace archiver
