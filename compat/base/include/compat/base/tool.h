// How a command-line tool starts and ends, the same for every tool: what it does with a closed standard
// stream, a reader of its output that goes away and a file that reaches the size limit.
#pragma once

#include <cstddef>

namespace orv::base {

// The most a tool reads of an input file named on its command line (klatt-wav's frames, recog-gen's
// description): far more than any such file holds, so that a file named by mistake is refused before it
// fills the memory.
inline constexpr std::size_t kLargestNamedInput = std::size_t{64} << 20;

// Opens the null device on each of the standard descriptors 0, 1 and 2 that is closed, so that none of
// the program's own files or pipes ever takes one of them: a closed stream loses only what is written to
// it.
void keepStandardStreams();

// First in a tool's main: keeps the standard streams (above), and makes a reader of standard output or
// error that goes away (SIGPIPE) and a file that reaches the size limit (SIGXFSZ) fail only the write that
// meets them (EPIPE, EFBIG), which the tool tells as a failed write, instead of ending it.
void startTool();

// What a tool whose product is its standard output returns from main: `status`, or 1 when a part of what
// it wrote there was lost (its reader went away, the device filled), said once on standard error.
int endTool(int status);

}  // namespace orv::base
