/*
 * Answers a request for the usage or the version before main reads the word file, takes a lock or
 * runs an archiver: main asks here right after its start-up and, when it is given a status, exits
 * with it. The usage is put together from two fixed texts with the text from grammar_help between
 * them. Both answers go straight to the standard output descriptor, and the outcome of that write
 * becomes the exit status.
 */
#include "driver/info_option.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

#include "clean/word_grammar.h"
#include "platform/fd.h"

namespace {

// Written as it stands, with bare line feeds: these two answers are for the
// sysop's shell, not part of the MS-DOS program's text-mode output.
constexpr std::string_view help_text =
    "Usage: dizscrub FILESPEC\n"
    "Takes the group tags out of the description (file_id.diz) of every archive\n"
    "that matches FILESPEC, an MS-DOS wildcard such as '*.ZIP'; quote it so that\n"
    "the shell does not expand it. The runs with an option take exactly one\n"
    "FILESPEC; dizscrub reads only ZIP archives and leaves other formats alone.\n"
    "\n"
    "  dizscrub '*.ZIP'              clean every ZIP here, a key wait after each\n"
    "  dizscrub '*.ZIP' </dev/null   the same without waiting\n"
    "  dizscrub 'incoming/*.ZIP'     the archives in another directory\n"
    "  dizscrub --dry-run '*.ZIP'    list what a run would drop; no archive changes\n"
    "  dizscrub --suggest '*.ZIP'    word-file lines for what recurs across products\n"
    "  dizscrub --batch '*.ZIP'      for cron: no key wait; lists what changed, sums\n"
    "                                up; silent when nothing changed and nothing\n"
    "                                failed; status 1 if an archive could not be\n"
    "                                cleaned\n"
    "  dizscrub --text '*.DIZ'       clean loose description files in place\n"
    "  dizscrub --batch --recursive '/srv/files/*.ZIP'\n"
    "                                every directory below /srv/files too, as one\n"
    "                                run (with any of the runs above)\n"
    "  dizscrub --tags               the tag entries in effect, as a word file\n"
    "  dizscrub --help               this text\n"
    "  dizscrub --version            the version\n"
    "\n"
    "The tags come from a word file: $DIZSCRUB_TAGS, else ~/.config/dizscrub/tags\n"
    "(under $XDG_CONFIG_HOME when set), else /etc/dizscrub/tags, else the built-in\n"
    "lists. A line each; letters match without regard to case; a TEXT typed in\n"
    "UTF-8 is taken in code page 437; a line starting with '#' is a comment;\n"
    "'[descriptions]', '[comments]' or '[all]' says where the entries after it\n"
    "apply. A bad word file stops the run before any archive is touched.\n"
    "\n";

// After the word file's keywords, which come from its grammar table.
constexpr std::string_view help_tail =
    "\n"
    "For example:\n"
    "\n"
    "  # the boards our files come through\n"
    "  include-defaults\n"
    "  strip Downloaded from The Rusty Anchor BBS\n"
    "  strip-word MOTH\n"
    "  keep TradeWars\n"
    "\n"
    "The archivers run are \\dos\\pkunzip.exe and \\dos\\pkzip.exe of the drive whose\n"
    "root is $DIZSCRUB_DRIVE, or the folder that ships with dizscrub.\n"
    "See dizscrub(1).\n"
    "\n"
    "In the wait for a key, Ctrl-C is a key like any other. The terminal's QUIT\n"
    "character (Ctrl-\\) ends the run at once and leaves the archive that waits for\n"
    "its adder as it was; SUSP (Ctrl-Z) stops the run until fg.\n";

// DIZSCRUB_VERSION has to expand to a string literal, since the compiler joins it to the literals
// on either side.
constexpr std::string_view version_text = "dizscrub " DIZSCRUB_VERSION "\n";

int print(std::string_view text) {
  // The senses are opposite: true from write_all becomes 0, the shell's success.
  return platform::write_all(STDOUT_FILENO, text.data(), text.size()) ? 0 : 1;
}

}  // namespace

std::optional<int> info_option(int argc, char** argv) {
  // The count includes the program's name, so 2 means one argument. For `--help '*.ZIP'` it is 3
  // and the caller gets nothing; with no argument it is 1, and argv[1], null then, must not reach
  // strcmp.
  if (argc != 2) return std::nullopt;
  // The joined text is a temporary string that lasts until print has returned, so the view print
  // takes of it stays valid.
  if (std::strcmp(argv[1], "--help") == 0)
    return print(std::string(help_text) + grammar_help() + std::string(help_tail));
  if (std::strcmp(argv[1], "--version") == 0) return print(version_text);
  // Any other lone argument, a FILESPEC or `--tags` alike, is left for read_command.
  return std::nullopt;
}
