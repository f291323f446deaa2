#pragma once

// The one writer of the adder: it applies an edit plan to an archive,
// writing the new archive front to back in one pass over the old one's
// member spans in file order. Untouched stretches (the prefix, the members
// that stay, the bytes between them) are copied raw; a replaced member's
// headers are patched and its data packed anew in its place; a dropped
// member's span is left out. Then come the central records, those of the
// members that stay with their offsets moved as far as their members
// moved, and the end records, patched.

#include "edit_plan.h"
#include "zip_reader.h"

namespace edit {

// Writes into `out`, from its start, the archive that `p` makes of the one
// `r` reads from `in`, and says where it put what.
written write_edits(zip::reader& r, int in, const plan& p, int out);

}  // namespace edit
