// How a command-line tool starts and ends, the same for every tool: what it does with a closed standard
// stream, a reader of its output that goes away, a file that reaches the size limit and memory the system
// refuses.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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
// meets them (EPIPE, EFBIG), which the tool tells as a failed write, instead of ending it. (Memory the
// system refuses that nothing takes, from the moment this library loads, ends the process by endForMemory
// instead of an abort: a std::bad_alloc that leaves a thread's routine, main or a noexcept function, on any
// thread, or one the runtime found no memory to throw.)
void startTool();

// Why the system refused to start a thread with a stack of `stack` bytes (0: the default stack), as an errno
// value for strerror: `error` as it said it, save that its EAGAIN stands for two causes, told apart here by
// mapping such a stack: no memory left for it (a limit on the address space: ENOMEM, "Cannot allocate
// memory") or no more threads allowed to the user (EAGAIN, "Resource temporarily unavailable").
int threadRefusalCause(int error, std::size_t stack = 0);

// A thread running `routine`; when the system refuses to start one, a thread that is not joinable, with the
// cause (threadRefusalCause's, as strerror says it) in *why for the caller to tell in its own words.
std::thread startThread(std::function<void()> routine, std::string* why);

// SIGINT, SIGTERM and SIGHUP: the signals that ask a program or a run to end.
sigset_t endingSignals();

// Takes `signals` on a detached thread of its own from here on: they are blocked in the calling thread, and
// so in every thread it starts later, and `taken` runs on that thread with each one's number as it comes.
// (A handler serves a signal on whichever thread the system picks, and a sanitizer's runtime holds it until
// that thread comes back from where it is blocked, which may be never.) False, with the cause in *why and
// the signals' mask as it was, when the system refuses the thread.
bool takeSignals(const sigset_t& signals, std::function<void(int)> taken, std::string* why);

// Starts the program `args` (args[0] looked up on PATH when it holds no '/') taking signals as a program
// started afresh does: none blocked, and `ending` at their default action (a parent whose signals a thread
// takes keeps them blocked, and may catch them). With `ownGroup` it leads a process group of its own; with
// `output` at 0 or more, that descriptor is its standard output. Its process, or -1 with the cause (an errno
// value) in *error.
pid_t startProgram(const std::vector<std::string>& args, const sigset_t& ending, bool ownGroup, int output, int* error);

// Waits for the child `pid` to end without reaping it: its number stays its own, never another process's,
// until the caller reaps it, so that a thread that ends the run may still signal it meanwhile.
void waitUnreaped(pid_t pid);

// Ends the process at once by the default action of signal `number` (one that ends it, as SIGINT, SIGTERM
// or SIGHUP do), from any thread, whatever its mask: the exit status names the signal.
[[noreturn]] void endBySignal(int number);

// What a program or tool says after its name when the system refuses it memory: the cause, and what
// becomes of its files.
const char* memoryRefusal();

// Says memoryRefusal() on standard error, once for the process however many threads come here, and ends it
// at once with status 1. Every file the process saves replaces the old one whole, so what it saved before
// is kept; what it had not saved yet is lost. Allocates nothing, and flushes no stream (another thread may
// hold one).
[[noreturn]] void endForMemory();

// What a tool whose product is its standard output returns from main: `status`, or 1 when a part of what
// it wrote there was lost (its reader went away, the device filled), said once on standard error.
int endTool(int status);

}  // namespace orv::base
