// How much input is read at a time: a block of a file or a pipe (and the
// pipe's buffer, where the system lets it grow), and the compressed bytes of
// a gzip file or a zip member, and a zip directory's bytes.
#pragma once

#include <cstddef>

namespace trovek {

// 256 KiB: large enough that a read's system call costs little beside
// copying its bytes, and that a file's pieces are worth a thread each; small
// enough that the buffers of every thread (a block in, a block's records out)
// stay a few MiB, and that a small file still splits into pieces. A multiple
// of the page, so that a file read a block at a time is read at page offsets.
inline constexpr std::size_t kBlockSize = 256 * 1024;

}  // namespace trovek
