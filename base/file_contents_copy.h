// Copying the bytes of one open file into another, for the writers that stage a copy before
// they publish it.
#pragma once

namespace orvanel {

// Copies every byte from the current offset of `from` to the end into `to` at its current
// offset, in the kernel when it can (copy_file_range), else through a buffer. Returns 0, or
// the errno of the read or write that failed; EINTR is retried.
int copyFileContents(int from, int to);

}  // namespace orvanel
