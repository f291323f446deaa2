#pragma once

#include <string>
#include <vector>

#include "clean/text_rules.h"
#include "driver/archiver.h"

struct pass_result;

// What goes back into an archive after its pass, decided once from what the
// pass made of it: the clean and batch runs carry it out with the adder,
// the dry run shows it.
//
// The description goes back when it came out of this archive and its
// rewrite succeeded, and, where untouched texts keep their bytes, only when
// it changed. The comment goes back when it changed, the other descriptions
// that changed go back, and the members that boards added are deleted.
struct put_back_plan {
  bool diz = false;
  bool diz_changed = false;  // the description going back has other bytes
  bool comment = false;
  std::vector<std::string> others;   // work files of the other descriptions
  std::vector<std::string> removed;  // stored names to delete

  // The other descriptions and the deletions, which go back in one run.
  bool others_or_removed() const { return !others.empty() || !removed.empty(); }
  bool empty() const { return !diz && !comment && !others_or_removed(); }
  // A run would put other bytes into the archive.
  bool changes() const { return diz_changed || comment || others_or_removed(); }
};

put_back_plan plan_put_back(const pass_result& r, const text_rules& description);

// What the adder took of the plan.
struct put_back_outcome {
  bool diz = false;
  bool comment = false;
  bool others_and_removed = false;  // the other descriptions and the deletions
};

// Carries the plan out with the adder, in one run at most: the description
// alone as ever (-a ARCHIVE file_id.diz) when the comment did not change,
// the comment alone (-z ARCHIVE comment.$$$) when the description is not to
// go back, and both (-a ARCHIVE file_id.diz -z comment.$$$) otherwise. When
// an adder fails to take the comment, one line on standard error says that
// it stays as it was, and the description goes back alone. The other
// descriptions and the deletions join the same run:
// "-a ARCHIVE [file_id.diz] OTHERS... [-z comment.$$$] [-d REMOVED...]";
// when the adder does not take that run, one line says that they stay as
// they were, and the description and the comment go back as above.
put_back_outcome put_back(archive_calls& calls, const put_back_plan& plan);
