// The OS layer of the speech engines: binary and counting semaphores, mutexes (plain and
// recursive), manual-reset events, tasks and memory blocks. Every operation takes a caller-owned
// RalParms block, reads its inputs from it, writes its outputs and results back and returns a
// result code (0 or one of the codes below). Identifiers handed out are opaque pointer-sized values.
#pragma once

#include <cstdint>

// Result codes.
constexpr std::int32_t kRalOk = 0;
constexpr std::int32_t kRalBinarySemaphoreCreateFailed = 10002;
constexpr std::int32_t kRalBinarySemaphoreDeleteFailed = 10003;
constexpr std::int32_t kRalBinarySemaphoreSignalFailed = 10004;
constexpr std::int32_t kRalBinarySemaphoreSignalRefused = 10005;
constexpr std::int32_t kRalEventDeleteFailed = 10008;
constexpr std::int32_t kRalCountAboveMaximum = 10009;
constexpr std::int32_t kRalAccessDenied = 10016;
constexpr std::int32_t kRalOutOfMemory = 10017;
constexpr std::int32_t kRalBlockNotFound = 10019;
constexpr std::int32_t kRalInvalidArgument = 10021;
constexpr std::int32_t kRalNoEntryRoutine = 10023;
constexpr std::int32_t kRalInvalidThreadId = 10024;
constexpr std::int32_t kRalInvalidPriority = 10026;
constexpr std::int32_t kRalMutexCreateFailed = 10030;
constexpr std::int32_t kRalMutexDeleteFailed = 10031;
constexpr std::int32_t kRalMutexReleaseFailed = 10032;
constexpr std::int32_t kRalWaitFailed = 10033;
constexpr std::int32_t kRalPlatformError101 = 10040;
constexpr std::int32_t kRalTaken = 10041;
constexpr std::int32_t kRalTimedOut = 10042;
constexpr std::int32_t kRalCannotCreate = 10044;
constexpr std::int32_t kRalTaskNotFound = 10049;
constexpr std::int32_t kRalUnknownPlatformError = 10050;
constexpr std::int32_t kRalEventTimedOut = 10051;

// System call codes written into the header.
constexpr std::uint16_t kRalCallNone = 1;
constexpr std::uint16_t kRalCallMemoryFree = 3;
constexpr std::uint16_t kRalCallMemoryAllocate = 4;
constexpr std::uint16_t kRalCallTaskPriorityStep = 8;
constexpr std::uint16_t kRalCallCloseHandle = 1500;
constexpr std::uint16_t kRalCallCreateMutex = 1501;
constexpr std::uint16_t kRalCallCreateEvent = 1502;
constexpr std::uint16_t kRalCallCreateThread = 1503;
constexpr std::uint16_t kRalCallReleaseMutex = 1508;
constexpr std::uint16_t kRalCallSignal = 1509;
constexpr std::uint16_t kRalCallSetPriority = 1510;
constexpr std::uint16_t kRalCallSleep = 1511;
constexpr std::uint16_t kRalCallWaitObject = 1515;
constexpr std::uint16_t kRalCallWaitEvent = 1517;
constexpr std::uint16_t kRalCallSetEvent = 1518;
constexpr std::uint16_t kRalCallResetEvent = 1519;

// Time-outs are milliseconds (the low 32 bits of the field); all bits set means no limit.
constexpr std::uintptr_t kRalNoTimeout = 0xFFFFFFFFu;

// Task priorities: 1 highest to 5 lowest.
using RalTaskEntry = void (*)(void* argument);

// The caller's event record: the event identifier (0: none), a second identifier that is only
// traced, and a pulse value set to 0 at creation.
struct RalEvent {
  std::uintptr_t eventId;
  std::uintptr_t secondId;
  std::uintptr_t pulse;
};

struct RalParms {
  std::int32_t slRALRC;        // result of the call
  std::uintptr_t systemError;  // raw result of the last system call (handle, wait result, error)
  std::uint16_t systemCall;    // code of the system service called last
  // The operation's own fields, in order (field 4 onwards), with a named view per operation.
  union {
    std::uintptr_t field[5];
    struct {
      std::uintptr_t initialValue;  // in: 0 or 1
      std::uintptr_t semaphoreId;   // out
    } binaryCreate;
    struct {
      std::uintptr_t semaphoreId;
      std::uintptr_t timeout;  // test only
    } semaphore;               // binary and counting: delete, signal, test
    struct {
      std::uintptr_t initialCount;
      std::uintptr_t maximumCount;
      std::uintptr_t semaphoreId;  // out
    } countingCreate;
    struct {
      std::uintptr_t mutexId;  // out of create; in for delete, signal, test
      std::uintptr_t timeout;  // test only
    } mutex;
    struct {
      std::uintptr_t idAddress;       // address of the caller's identifier word (std::uintptr_t)
      std::uintptr_t ownerOrTimeout;  // create: initial-owner flag; test: time-out
    } recursiveMutex;
    struct {
      std::uintptr_t initialState;  // non-zero: set
      std::uintptr_t eventRecord;   // address of the caller's RalEvent
    } eventCreate;
    struct {
      std::uintptr_t eventRecord;  // address of the caller's RalEvent
      std::uintptr_t unused;
      std::uintptr_t timeout;  // wait only
    } event;
    struct {
      std::uintptr_t taskId;  // out
      std::uintptr_t entry;   // RalTaskEntry
      std::uintptr_t argument;
      std::uintptr_t priority;   // 1 to 5
      std::uintptr_t stackSize;  // bytes; 0 for the default
    } taskCreate;
    struct {
      std::uintptr_t value;  // ralTaskDelay: milliseconds; ralTaskExit: exit code
    } task;
    struct {
      std::uintptr_t taskId;
      std::uintptr_t priority;
    } prioritySet;
    struct {
      std::uintptr_t size;
    } memoryAllocate;
    struct {
      std::uintptr_t block;
      std::uintptr_t fill;    // ralMemorySet
      std::uintptr_t length;  // ralMemorySet
    } memory;
  };
  char taskName[12];  // ralTaskCreate: 8-bit name ending in a NUL (copied, not used)
};

// Binary semaphores: an automatic-reset event; signals do not accumulate.
std::int32_t ralBinarySemaphoreCreate(RalParms* p);
std::int32_t ralBinarySemaphoreDelete(RalParms* p);
std::int32_t ralBinarySemaphoreSignal(RalParms* p);
// 10041 taken, 10042 timed out, 10050 other.
std::int32_t ralBinarySemaphoreTest(RalParms* p);

// Counting semaphores: a count with a maximum, guarded by a lock and woken by a binary semaphore.
std::int32_t ralCountingSemaphoreCreate(RalParms* p);
std::int32_t ralCountingSemaphoreDelete(RalParms* p);
// 10009 when the count would pass the maximum (nothing changes).
std::int32_t ralCountingSemaphoreSignal(RalParms* p);
// Returns 10041 / 10042 / another wait result; slRALRC stays 0.
std::int32_t ralCountingSemaphoreTest(RalParms* p);

// Mutexes: the owner may take one again; one release per take.
std::int32_t ralMutexSemaphoreCreate(RalParms* p);
std::int32_t ralMutexSemaphoreDelete(RalParms* p);
std::int32_t ralMutexSemaphoreSignal(RalParms* p);
std::int32_t ralMutexSemaphoreTest(RalParms* p);
std::int32_t ralRecMutexSemaphoreCreate(RalParms* p);
std::int32_t ralRecMutexSemaphoreDelete(RalParms* p);
std::int32_t ralRecMutexSemaphoreSignal(RalParms* p);
std::int32_t ralRecMutexSemaphoreTest(RalParms* p);

// Events (manual reset). A record without an event gives 10021; a wait that times out 10051. In
// both cases the code is returned and slRALRC keeps 0.
std::int32_t ralEventCreate(RalParms* p);
std::int32_t ralEventDelete(RalParms* p);
std::int32_t ralEventWait(RalParms* p);
std::int32_t ralEventSignal(RalParms* p);
std::int32_t ralEventUnSignal(RalParms* p);

// Tasks. A task runs its entry routine on a thread of its own and ends when it returns.
std::int32_t ralTaskCreate(RalParms* p);
std::int32_t ralTaskDelay(RalParms* p);
// Writes its trace lines and returns 0; the task goes on running.
std::int32_t ralTaskExit(RalParms* p);
std::int32_t ralTaskPrioritySet(RalParms* p);

// Memory blocks from the process heap, kept in the block list. Sizes of 0 or 2^31 and above give
// 10021 and null.
void* ralMemoryAllocate(RalParms* p);
// 10019 in slRALRC for an address that is not in the block list.
void ralMemoryFree(RalParms* p);
void* ralMemorySet(RalParms* p);
