#include <map>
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

thread_local DWORD t_lastError = 0;

}  // namespace

std::mutex& WaitLock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

HANDLE NewHandle(std::shared_ptr<Object> object) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.lock);
  std::uintptr_t h = t.next;
  t.next += 4;
  if (t.next >= 0x7FFFFFF0u) t.next = 0x1000;  // after a billion handles, start again
  t.objects[h] = std::move(object);
  return reinterpret_cast<HANDLE>(h);
}

std::shared_ptr<Object> FromHandle(HANDLE handle) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.lock);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

std::shared_ptr<Object> RemoveHandle(HANDLE handle) {
  Table& t = table();
  std::lock_guard<std::mutex> lock(t.lock);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.objects.end()) return nullptr;
  std::shared_ptr<Object> o = std::move(it->second);
  t.objects.erase(it);
  return o;
}

std::shared_ptr<Object> FindOrAddNamedObject(LPCWSTR name, std::shared_ptr<Object> fresh, bool* existed) {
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
  std::shared_ptr<orv::kernel::Object> o = orv::kernel::RemoveHandle(handle);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;  // the object goes when its last reference does
}
