/*
 * Sends debug text to standard error when ORV_DEBUG_OUTPUT is set, and to one replaceable
 * listener.
 */
#include "compat/kernel/debug.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace {

std::mutex g_mutex;
std::function<void(const char*)> g_listener;

}  // namespace

void OutputDebugStringA(const char* text) {
  if (!text) return;
  if (std::getenv("ORV_DEBUG_OUTPUT")) std::fputs(text, stderr);
  // Held through the call, so a listener must not call either function here.
  std::lock_guard lock(g_mutex);
  if (g_listener) g_listener(text);
}

namespace orv::kernel {

void setDebugListener(std::function<void(const char*)> listener) {
  std::lock_guard lock(g_mutex);
  g_listener = std::move(listener);
}

}  // namespace orv::kernel
