// The recognizer's narrow seam to the OS layer (miravel/platform): trace output, two-state
// semaphores, tasks and the thread's processor clock. Everything the recognizer needs of the operating system goes
// through these few functions.
#pragma once

#include <cstdint>

namespace miravel::recognizer::os {

// Trace components and levels.
constexpr int kTraceLoader = 4;
constexpr int kTraceInterface = 6;

// Level of a component; 0 (nothing written) unless a sink was set.
int traceLevel(int component);
// Formats and delivers one line to the sink, if any.
void trace(int component, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Installs a sink and one level for every component (tests and hosts). Null sink: off.
using TraceSink = void (*)(const char* line, void* user);
void setTraceSink(TraceSink sink, void* user, int level);

// Results of the waits, as the OS layer gives them.
constexpr int kTaken = 10041;
constexpr int kTimedOut = 10042;
constexpr std::uint32_t kForever = 0xFFFFFFFFu;

struct Semaphore;                             // a two-state (binary) semaphore
int semCreate(Semaphore** out, int initial);  // 0 or an OS code
int semDelete(Semaphore* s);
int semSignal(Semaphore* s);
int semTest(Semaphore* s, std::uint32_t ms);  // kTaken, kTimedOut or an OS code

using TaskEntry = void (*)(void* arg);
// Starts a task running entry(arg). The task id is stored through id.
int taskCreate(std::uint32_t* id, TaskEntry entry, void* arg, int priority, std::uint32_t stackSize, const char* name);
void taskDelay(std::uint32_t ms);

// Processor time the calling thread has used, in seconds (what a benchmark times a step by).
double threadSeconds();

}  // namespace miravel::recognizer::os
