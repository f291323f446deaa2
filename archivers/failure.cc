/*
 * Throws a failure that ends in errno's text, with errno saved before the string work.
 */
#include "failure.h"

#include <cerrno>
#include <cstring>

namespace archiver {

void fail_errno(const std::string& message) {
  int saved = errno;
  throw failure(message + ": " + std::strerror(saved));
}

}  // namespace archiver
