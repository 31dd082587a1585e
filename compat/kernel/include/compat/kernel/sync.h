// Threads, events, mutexes, semaphores and waits. Every handle is closed with CloseHandle; an object
// lives on while a handle to it is open or a thread is waiting on it.
#pragma once

#include <functional>
#include <string>

#include "compat/base/ticks.h"  // INFINITE, Sleep, GetTickCount
#include "compat/base/types.h"
#include "compat/kernel/errors.h"

#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64

#define STILL_ACTIVE 0x00000103u
#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u

// Thread priorities of the handheld platform (recorded, not applied).
#define THREAD_PRIORITY_TIME_CRITICAL 0
#define THREAD_PRIORITY_HIGHEST 1
#define THREAD_PRIORITY_ABOVE_NORMAL 2
#define THREAD_PRIORITY_NORMAL 3
#define THREAD_PRIORITY_BELOW_NORMAL 4
#define THREAD_PRIORITY_LOWEST 5
#define THREAD_PRIORITY_ABOVE_IDLE 6
#define THREAD_PRIORITY_IDLE 7
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

BOOL CloseHandle(HANDLE handle);

// Threads. The stack size is a minimum (at least 256 KiB are always given). Thread ids are non-zero.
// The handle stays valid after the thread ends, until it is closed; closing it does not stop the thread.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId);
// Lowers the suspend count of a thread created suspended; it starts when the count reaches 0.
// Returns the previous count, or 0xFFFFFFFF for a bad handle.
DWORD ResumeThread(HANDLE thread);
// STILL_ACTIVE while the thread runs, then the value its routine returned.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
DWORD GetThreadId(HANDLE thread);
// A pseudo handle for the calling thread (needs no closing).
HANDLE GetCurrentThread();
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// Events: manual reset (stays set until reset, every waiter passes) or automatic reset (one waiter
// passes and clears it). A name shares one object process-wide; GetLastError() then reports
// ERROR_ALREADY_EXISTS.
HANDLE CreateEvent(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Mutexes: the owner may take one again (one release per take). A mutex whose owner thread ends
// while owning it is abandoned: the next wait that takes it answers WAIT_ABANDONED(+index).
HANDLE CreateMutex(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name);
// Fails with ERROR_NOT_OWNER when the calling thread does not own the mutex.
BOOL ReleaseMutex(HANDLE mutex);

// Counting semaphores. Releasing past the maximum fails with ERROR_TOO_MANY_POSTS and changes nothing.
HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCWSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

// Waits. Time-outs in milliseconds; 0 only tests; INFINITE has no limit. Results: WAIT_OBJECT_0 + i
// (the lowest signalled index, or all of them with waitAll), WAIT_ABANDONED_0 + i, WAIT_TIMEOUT, or
// WAIT_FAILED with GetLastError() set (ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

namespace orv::kernel {
// Waits that are time passing. A program driven on a clock that only its own thread moves (a script's
// clock) waits on that same thread, and what it waits for may need the clock to move (sound that
// plays at the clock's pace). The library that keeps the clock names that thread and a `follow`
// function. Each wait of that thread, before it sleeps, calls follow(most) without any kernel lock
// held: follow moves the clock by at most `most` milliseconds (INFINITE: no limit) and returns how far
// it moved it, 0 when nothing needs the clock to move. After a move the wait looks at its objects
// again and asks again; after 0 it sleeps until an object is signalled or rouseClockFollower is
// called. A wait with a limit counts the milliseconds moved against its limit, and real time only
// while it sleeps. Waits made inside follow do not call it. A thread id of 0 (or no function)
// names none.
void setClockFollower(DWORD threadId, std::function<DWORD(DWORD most)> follow);
// Makes a wait of the named thread that found nothing to follow ask again: something may now need
// the clock to move.
void rouseClockFollower();
// Runs fn on a thread CreateThread made as its routine ends (before its handle is signalled), where a
// library lets go of what it keeps for the thread: the OS thread may run another thread's routine next,
// and the thread-local records of the first must not carry over to it.
void atRoutineEnd(void (*fn)());
// The POSIX threads that ended a routine and wait for another (each ends after 100 ms idle): alive in the
// process's count of threads, running nothing.
int idleThreads();
// Why the system last refused a thread to CreateThread in this process (its own words: "Resource
// temporarily unavailable" when the user may run no more threads, "Cannot allocate memory" when no memory
// is left for the thread's stack); empty while it has refused none. A start that fails can name this as
// its cause.
std::string threadRefusal();
}  // namespace orv::kernel

// Atomic operations on 32-bit values; each returns the new value (Exchange and CompareExchange the old).
LONG InterlockedIncrement(LONG volatile* value);
LONG InterlockedDecrement(LONG volatile* value);
LONG InterlockedExchange(LONG volatile* target, LONG value);
LONG InterlockedExchangeAdd(LONG volatile* target, LONG value);
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand);
