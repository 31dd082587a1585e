// The resource tables modules register, and the find, load and lock calls over them.
#include "compat/kernel/resource.h"

#include <dlfcn.h>
#include <link.h>

#include <map>
#include <mutex>
#include <tuple>

#include "compat/kernel/errors.h"

namespace {

using Key = std::tuple<HMODULE, WORD, WORD>;  // module, type, id

struct Tables {
  std::mutex lock;
  std::map<Key, const orv::kernel::ResourceEntry*> entries;
};

Tables& tables() {
  static Tables* t = new Tables;
  return *t;
}

// The running program: the first object the dynamic loader lists, at the start of its first segment
// (where dladdr places the code of the program).
HMODULE program() {
  static HMODULE self = [] {
    ElfW(Addr) base = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
          ElfW(Addr) lowest = ~ElfW(Addr){0};
          for (int i = 0; i < info->dlpi_phnum; ++i)
            if (info->dlpi_phdr[i].p_type == PT_LOAD && info->dlpi_phdr[i].p_vaddr < lowest)
              lowest = info->dlpi_phdr[i].p_vaddr;
          *static_cast<ElfW(Addr)*>(out) = info->dlpi_addr + (lowest & ~ElfW(Addr){0xFFF});
          return 1;  // the first object only
        },
        &base);
    return reinterpret_cast<HMODULE>(base);
  }();
  return self;
}

// A name or type given as a number.
bool number(LPCWSTR p, WORD* out) {
  auto v = reinterpret_cast<ULONG_PTR>(p);
  if ((v >> 16) != 0) return false;
  *out = static_cast<WORD>(v);
  return true;
}

}  // namespace

namespace orv::kernel {

HMODULE moduleOfAddress(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info)) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

void registerResources(HMODULE module, const orv::kernel::ResourceEntry* entries, std::size_t count) {
  Tables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  for (std::size_t i = 0; i < count; ++i) t.entries[Key{module, entries[i].type, entries[i].id}] = &entries[i];
}

}  // namespace orv::kernel

HRSRC FindResource(HMODULE module, LPCWSTR name, LPCWSTR type) {
  WORD id = 0, kind = 0;
  if (!number(name, &id) || !number(type, &kind)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  if (!module) module = program();
  Tables& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.entries.find(Key{module, kind, id});
  if (it == t.entries.end()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HRSRC>(const_cast<orv::kernel::ResourceEntry*>(it->second));
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) { return reinterpret_cast<HGLOBAL>(resource); }

LPVOID LockResource(HGLOBAL loaded) {
  return loaded ? const_cast<void*>(reinterpret_cast<const orv::kernel::ResourceEntry*>(loaded)->data) : nullptr;
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
  return resource ? reinterpret_cast<const orv::kernel::ResourceEntry*>(resource)->size : 0;
}
