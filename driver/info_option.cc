#include "driver/info_option.h"

#include <unistd.h>

#include <cstring>
#include <string_view>

#include "platform/fd.h"

namespace {

// Written as it stands, with bare line feeds: these two answers are for the
// sysop's shell, not part of the MS-DOS program's text-mode output.
constexpr std::string_view help_text =
    "Usage: scrub FILESPEC\n"
    "Takes the group tags out of the description (file_id.diz) of every archive\n"
    "that matches FILESPEC, an MS-DOS wildcard such as '*.ZIP'; quote it so that\n"
    "the shell does not expand it.\n"
    "\n"
    "  scrub '*.ZIP'              clean every ZIP here, waiting for a key after each\n"
    "  scrub '*.ZIP' </dev/null   the same without waiting\n"
    "  scrub 'incoming/*.ZIP'     the archives in another directory\n"
    "  scrub --help               this text\n"
    "  scrub --version            the version\n"
    "\n"
    "The archivers run are \\dos\\pkunzip.exe and \\dos\\pkzip.exe of the drive whose\n"
    "root is $SCRUB_DRIVE, or the folder that ships with scrub. See scrub(1).\n";

constexpr std::string_view version_text = "scrub " SCRUB_VERSION "\n";

int print(std::string_view text) {
  return platform::write_all(STDOUT_FILENO, text.data(), text.size()) ? 0 : 1;
}

}  // namespace

std::optional<int> info_option(int argc, char** argv) {
  if (argc != 2) return std::nullopt;
  if (std::strcmp(argv[1], "--help") == 0) return print(help_text);
  if (std::strcmp(argv[1], "--version") == 0) return print(version_text);
  return std::nullopt;
}
