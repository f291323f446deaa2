#pragma once

// Names and paths in the archivers' lines, escaped as everything the tool
// prints from an archive is.

#include "platform/printable.h"

namespace archiver {

using platform::printable;

}  // namespace archiver
