#pragma once

#include <cstddef>
#include <cstdint>

#include "clean/piece.h"
#include "clean/text_filter.h"
#include "clean/text_rules.h"
#include "platform/file_stamp.h"
#include "platform/text_stream.h"
#include "protocol/archivers.h"

// The description and the scratch file, both in the current directory. Both
// stay there between archives and after the run.
inline constexpr const char diz_name[] = "file_id.diz";
inline constexpr const char tmp_name[] = "temp.$$$";

// The archive comment, when a run cleans it too, goes out of the archive
// into this work file in the current directory and back in from it, beside
// the description and the scratch file.
inline constexpr const char comment_name[] = "comment.$$$";

// The longest comment an archive can hold.
inline constexpr std::size_t max_comment = protocol::max_comment;

// Every step takes the two work files only as private files of the runner
// (platform/file_rule.h): they hold descriptions of archives that others may
// not read, and a file that someone else owns, or that is a second name of
// another file, must never be read into an archive or written over. What a
// step reads from either of them is bounded like a description, 64 MiB, the
// largest one the extractor gives.
inline constexpr platform::file_rule work_rule = platform::file_rule::private_file;
inline constexpr std::uint64_t work_file_max = 64u << 20;

// What the rewrite keeps from one step to the next: the description's saved
// stamp, the stream of the new description (open from the filter pass until
// it is closed after the key wait), the current piece, and whether the copy
// pass found the text other than the rewrite writes it (line ends, a 1Ah).
// One frame serves every archive of a run.
//
// What a step writes, the scratch copy and the new description, must pass
// the extractor's test for a description (platform/archive_marks.h) once it
// is complete: a step whose work file would look like an archive fails,
// empties both work files and sets output_was_archive, which the caller
// clears before each archive.
struct rewrite_frame {
  platform::file_stamp stamp;
  platform::text_writer diz;
  str80 piece;
  bool copy_altered = false;
  bool output_was_archive = false;
};

// The steps of the rewrite, in the order they run. Each says whether it
// succeeded; a step that fails leaves the files for the caller to judge, and
// the caller runs no later step that would write the description.

// Saves the description's date and time.
bool get_stamp(rewrite_frame& f);

// Copies the description into the scratch file: its text, with every line
// end as CR LF, and nothing from a 1Ah on. Fails when the copy would look
// like an archive.
bool copy_pass(rewrite_frame& f);

// Writes the pieces of the scratch file that the rules keep back into the
// emptied description, which is left open, telling the listener of every
// piece. When the rules keep untouched texts, the description is emptied
// only at the first piece that goes, so that one that loses none keeps its
// bytes. The outcome says whether it failed (reading the scratch file or
// writing the description), how many pieces went and whether the
// description's bytes changed.
text_outcome filter_pass(rewrite_frame& f, const text_rules& rules,
                         piece_listener* listener = nullptr);

// Waits for one key, shows nothing, discards it.
void wait_key();

// Closes the new description if it is open; false when its bytes did not
// all reach it, or when it would look like an archive.
bool close_diz(rewrite_frame& f);

// Gives the closed description its saved date and time again.
bool set_stamp(rewrite_frame& f);
