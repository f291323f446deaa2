#pragma once

#include <cctype>
#include <cstring>
#include <string>

namespace platform {

// What an errno value says, as it reads after a colon in a message:
// "permission denied".
inline std::string error_text(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace platform
