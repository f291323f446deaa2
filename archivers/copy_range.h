#pragma once

// Putting bytes into a new file: carried over from an old one, holes kept
// as holes, or written from memory.

#include <cstddef>
#include <cstdint>

namespace archiver {

// Copies `len` bytes from `in` at `in_pos` to `out` at `out_pos`, inside
// the kernel where it can, leaving the holes of `in` holes in `out` (which
// must hold nothing yet in that stretch).
void copy_range(int in, std::uint64_t in_pos, int out, std::uint64_t out_pos, std::uint64_t len);

// Writes all of the bytes at `pos`.
void write_at(int fd, const void* data, std::size_t len, std::uint64_t pos);

}  // namespace archiver
