#include <atomic>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <unordered_map>

#include "compat/base/wtext.h"
#include "compat/kernel/errors.h"
#include "internal.h"

namespace orv::kernel {
namespace {

struct Table {
  std::mutex lock;
  std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> objects;
  std::uintptr_t next = 0x1000;
  std::map<std::u16string, std::weak_ptr<Object>> named;
};

// Never destroyed: static initialisers and exit routines of the programs use handles too.
Table& table() {
  static Table* t = new Table;
  return *t;
}

// A thread's recent look-ups, so that taking a mutex or setting an event it uses again and again does
// not take the table's lock each time. Raised (under the table's lock, before the change) whenever a
// handle leaves the table or is given to another object: every remembered look-up is then stale.
std::atomic<std::uint64_t> g_tableChanges{0};
struct RecentLookUp {
  std::uintptr_t handle = 0;
  std::uint64_t changes = 0;
  std::weak_ptr<Object> object;  // the object is not kept alive by being remembered
};
thread_local RecentLookUp t_recent[16];

thread_local DWORD t_lastError = 0;

}  // namespace

std::mutex& waitLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

HANDLE newHandle(std::shared_ptr<Object> object) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.lock);
  std::uintptr_t h = t.next;
  t.next += 4;
  if (t.next >= 0x7FFFFFF0u) t.next = 0x1000;  // after a billion handles, start again
  std::shared_ptr<Object>& slot = t.objects[h];
  if (slot) g_tableChanges.fetch_add(1, std::memory_order_acq_rel);
  slot = std::move(object);
  return reinterpret_cast<HANDLE>(h);
}

std::shared_ptr<Object> fromHandle(HANDLE handle) {
  const auto key = reinterpret_cast<std::uintptr_t>(handle);
  RecentLookUp& recent = t_recent[(key >> 2) % std::size(t_recent)];
  // Read before the table: a handle that leaves it after this read was still there when it was read.
  const std::uint64_t changes = g_tableChanges.load(std::memory_order_acquire);
  if (recent.handle == key && recent.changes == changes)
    if (std::shared_ptr<Object> o = recent.object.lock()) return o;
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.lock);
  auto it = t.objects.find(key);
  if (it == t.objects.end()) return nullptr;
  recent = RecentLookUp{key, changes, it->second};
  return it->second;
}

std::shared_ptr<Object> removeHandle(HANDLE handle) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.lock);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.objects.end()) return nullptr;
  g_tableChanges.fetch_add(1, std::memory_order_acq_rel);
  std::shared_ptr<Object> o = std::move(it->second);
  t.objects.erase(it);
  return o;
}

std::shared_ptr<Object> findOrAddNamedObject(LPCWSTR name, std::shared_ptr<Object> fresh, bool* existed) {
  *existed = false;
  if (!name || !*name) return fresh;
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.lock);
  std::u16string key(name);
  auto it = t.named.find(key);
  if (it != t.named.end()) {
    if (std::shared_ptr<Object> old = it->second.lock()) {
      *existed = true;
      Object& o = *old;
      Object& f = *fresh;
      return typeid(o) == typeid(f) ? old : nullptr;
    }
  }
  t.named[key] = fresh;
  return fresh;
}

}  // namespace orv::kernel

DWORD GetLastError() { return orv::kernel::t_lastError; }
void SetLastError(DWORD error) { orv::kernel::t_lastError = error; }

BOOL CloseHandle(HANDLE handle) {
  if (handle == reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2))) return TRUE;  // current thread
  std::shared_ptr<orv::kernel::Object> o = orv::kernel::removeHandle(handle);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;  // the object goes when its last reference does
}
