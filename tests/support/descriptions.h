#pragma once

#include <string>

namespace test_support {

// A description with group tags, and what cleaning leaves of it.
inline const std::string tagged =
    "Some Tool 1.0 - does a thing\r\n"
    " Courier: Moth of Iron Crane\r\n"
    "For sysops everywhere.\r\n"
    " .:. Passed thru Old Anvils .:.\r\n";
inline const std::string cleaned =
    "Some Tool 1.0 - does a thing\r\n"
    "For sysops everywhere.\r\n";

}  // namespace test_support
