#pragma once

#include <string>
#include <string_view>

namespace platform {

// Text from an archive (a path, a member's name, a piece of a description or
// comment) as the tool prints it, on one line and with nothing in it that a
// terminal would obey: every control byte below 20h and DEL as \xHH, the
// backslash as \\, and as \xHH each byte that does not belong to a UTF-8
// character a terminal shows as itself. That covers the C1 controls both as
// single bytes (9Bh opens a control sequence on a terminal that takes
// eight-bit controls) and in UTF-8 (U+009B), and the bytes of code page 437
// text, which are not UTF-8. Every other character is printed as it is.
std::string printable(std::string_view text);

}  // namespace platform
