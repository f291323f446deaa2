#pragma once

// What the command line asks for, once --help and --version are answered:
// the usage error when the file specification is missing or empty; the
// entries in effect for `dizscrub --tags`; a preview for `dizscrub --dry-run
// FILESPEC`; the recurring texts for `dizscrub --suggest FILESPEC`; the run
// for cron and scripts for `dizscrub --batch FILESPEC`; the loose
// descriptions that match for `dizscrub --text FILESPEC`; otherwise a run
// over the first argument, the file specification. Each option counts only
// in exactly that form: with other arguments beside it, the first argument
// is the file specification.
enum class run_mode { usage, clean, dry_run, suggest, batch, text, list_tags };

struct command {
  run_mode mode;
  const char* filespec;  // for every mode but usage and list_tags
};

command read_command(int argc, char** argv);

// The exit status of a run whose file specification names a directory that
// does not exist or cannot be read, once it has said so: a plain run ends as
// one that found nothing, with 0; a preview or a list of suggestions that
// showed nothing of what was asked for fails, with 1, and so do the runs
// for cron and scripts (batch, text), whose status must tell a failure from
// success.
int unreadable_directory_status(run_mode mode);
