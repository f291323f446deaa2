#pragma once

#include <cstddef>
#include <string>

// The work files that a pass reads whole and writes back whole (the archive
// comment, the other descriptions, the member list), each opened by its own
// name only and held to the rule of a private work file (clean/rewrite.h).

// Reads the whole file, at most `limit` bytes; false and why not when it
// cannot be opened or read, breaks the rule, or is longer than `limit`
// (`too_long` ends the sentence that says so: "is longer than a comment
// may be").
bool read_private_file(const char* name, std::size_t limit, const char* too_long, std::string& text,
                       std::string& why);

// Writes the bytes over the file, which must already stand there under the
// same rule; one that an extractor left readable to others is closed to
// them first. It writes over the bytes the file has and then cuts it to the
// new length, rather than emptying it first: a journalling file system
// flushes a file that was emptied and written again when it is closed.
// `what` names the text in the refusal ("the new comment").
bool write_private_file(const char* name, const char* what, const std::string& text,
                        std::string& why);
