#pragma once

// What the command line asks for, once --help and --version are answered:
// the usage error when the file specification is missing or empty; the
// entries in effect for `dizscrub --tags`; a preview for `dizscrub --dry-run
// FILESPEC`; the recurring texts for `dizscrub --suggest FILESPEC`; the run
// for cron and scripts for `dizscrub --batch FILESPEC`; the loose
// descriptions that match for `dizscrub --text FILESPEC`; otherwise a run
// over the first argument, the file specification. Any of these runs but
// --tags takes `--recursive` before the file specification, before or after
// the mode's option (`dizscrub [--dry-run|--suggest|--batch|--text]
// --recursive FILESPEC`): it then visits
// every directory below the file specification's too. A run with one of
// these options takes exactly one file specification: more than one is a
// file specification that the shell expanded (misuse). The plain run reads
// only its first argument.
enum class run_mode { usage, misuse, clean, dry_run, suggest, batch, text, list_tags };

struct command {
  run_mode mode;
  const char* filespec;  // for every mode but usage, misuse and list_tags
  bool recursive = false;
  const char* option = nullptr;  // the mode's option of a misused run, if any
};

command read_command(int argc, char** argv);

// Says in one line on standard error that the shell expanded the file
// specification of a misused run and how to quote it; the exit status, 1.
int refuse_expanded(const command& cmd);

// The exit status of a run whose file specification names a directory that
// does not exist or cannot be read, once it has said so: a plain run ends as
// one that found nothing, with 0; a preview or a list of suggestions that
// showed nothing of what was asked for fails, with 1, and so do the runs
// for cron and scripts (batch, text), whose status must tell a failure from
// success.
int unreadable_directory_status(run_mode mode);
