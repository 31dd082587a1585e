// Tick count and sleep.
#pragma once

#include <cstdint>
#include <functional>

#include "compat/base/types.h"

#ifndef INFINITE
#define INFINITE 0xFFFFFFFFu
#endif

// Milliseconds on the process clock, 32-bit, wrapping about every 49.7 days.
DWORD GetTickCount();
// Suspends the calling thread; Sleep(0) gives up the rest of the time slice, Sleep(INFINITE) never returns.
void Sleep(DWORD milliseconds);

namespace orv::base {

// Replaces the source of GetTickCount (for a manual clock in tests); an empty function restores
// the real monotonic clock.
void setTickCountSource(std::function<DWORD()> source);
// The real monotonic clock in milliseconds (64-bit, never wraps), whatever source GetTickCount uses.
std::uint64_t monotonicMilliseconds();

}  // namespace orv::base
