#pragma once

// What the command line asks for, once --help and --version are answered:
// the usage error when the file specification is missing or empty; the
// entries in effect for `dizscrub --tags`; a preview for `dizscrub --dry-run
// FILESPEC`; the run for cron and scripts for `dizscrub --batch FILESPEC`;
// the loose descriptions that match for `dizscrub --text FILESPEC`;
// otherwise a run over the first argument, the file specification. Each
// option counts only in exactly that form: with other arguments beside it,
// the first argument is the file specification.
enum class run_mode { usage, clean, dry_run, batch, text, list_tags };

struct command {
  run_mode mode;
  const char* filespec;  // for every mode but usage and list_tags
};

command read_command(int argc, char** argv);
