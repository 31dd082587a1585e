// The registry: keys and values kept in one file under the device root (".registry"), written
// through on every change, so values persist across runs of a program. Key and value names are
// compared ignoring case and keep the case they were created with. Values are stored as the bytes
// given (a REG_SZ is UTF-16 text, normally with its terminating zero). A corrupt registry file is
// reported (registryError(), stderr) and every call then fails with ERROR_BADDB; the file is never
// replaced or changed. So is a file that cannot be read, anything but a regular file in its place (a
// folder, a named pipe, a device), a file with a line longer than 4 MiB, a file of more than 16 MiB
// (refused before it is read), one of more than 65536 keys or 65536 values, and one that holds a key or
// value beyond the sizes a registry allows: a key name over 255 characters, a key path over 32767 or
// deeper than 512 names below its root, a value name over 16383 characters, value data over 1 MiB. A
// change beyond those sizes fails with ERROR_INVALID_PARAMETER; one that would make the file larger than
// 16 MiB, or hold more keys or values, is not saved (ERROR_CANTWRITE). Reading the file costs time and
// memory in proportion to its size; a lookup never walks a key's siblings, and a call through a handle
// finds its key without going down the key's path again.
//
// Every program on the device root shares the file: a change holds the registry's lock (a lock on the
// root's folder) from its reading of the file to the end of its save, and waits while another program
// holds it. A wait of more than a second says on standard error what it waits for (the root, and the
// process that holds the lock); one of 10 s, or one that a close request meets (endRegistryWaits), fails
// the change as a save that cannot be made (ERROR_CANTWRITE, registrySaveError() naming the lock and its
// holder), the file left as it was. Reading, and opening a key that is there, never wait.
#pragma once

#include <string>

#include "compat/base/types.h"
#include "compat/kernel/errors.h"
#include "compat/kernel/sync.h"

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u

// Access rights are accepted and not enforced (the handheld platform ignores them too).
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu

#define REG_OPTION_NON_VOLATILE 0u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

using REGSAM = DWORD;
using PHKEY = HKEY*;

// Every call returns ERROR_SUCCESS or an error code (ERROR_FILE_NOT_FOUND for a missing key or
// value, ERROR_MORE_DATA for a buffer that is too small, ERROR_INVALID_HANDLE, ERROR_KEY_DELETED,
// ERROR_BADDB for a corrupt registry file, ERROR_CANTWRITE when the file cannot be written).
LONG RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyEx(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options, REGSAM access,
                    LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LONG RegCloseKey(HKEY key);
LONG RegFlushKey(HKEY key);
// With data null, only the type and the size are answered. With a buffer that is too small,
// ERROR_MORE_DATA and the size needed in *dataSize.
LONG RegQueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LONG RegSetValueEx(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegDeleteValue(HKEY key, LPCWSTR valueName);
// Deletes a subkey with everything below it.
LONG RegDeleteKey(HKEY key, LPCWSTR subKey);
// Subkeys in sorted order, values in the order they were created; ERROR_NO_MORE_ITEMS past the end.
// Name sizes are in characters (with the terminator on input, without it on output).
LONG RegEnumKeyEx(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPWSTR keyClass,
                  LPDWORD classChars, FILETIME* lastWrite);
LONG RegEnumValue(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved, LPDWORD type, LPBYTE data,
                  LPDWORD dataSize);
LONG RegQueryInfoKey(HKEY key, LPWSTR keyClass, LPDWORD classChars, LPDWORD reserved, LPDWORD subKeys,
                     LPDWORD maxSubKeyChars, LPDWORD maxClassChars, LPDWORD values, LPDWORD maxValueNameChars,
                     LPDWORD maxValueBytes, LPDWORD securityDescriptor, FILETIME* lastWrite);

// Narrow forms: names and REG_SZ / REG_EXPAND_SZ / REG_MULTI_SZ text in the device code page.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize);
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);

namespace orv::kernel {
// Why the registry cannot be used ("" when it can): names the file, the line and the fault.
std::string registryError();
// Why the last save of the registry file failed (a change answered ERROR_CANTWRITE, or a batch's end()
// false), naming the file; "" after a save that worked. A failed save changes nothing: the changes it
// held are forgotten and the registry is again what the file holds.
std::string registrySaveError();

// Changes made while a batch lives reach the file together, in one save, when it ends: a kill or a full
// disk leaves all of them or none. The calls inside answer as if saved; end() (or the destructor) saves
// and says whether that worked. Batches nest (the outermost saves) and hold the changes of every thread.
class RegistryBatch {
 public:
  RegistryBatch();
  ~RegistryBatch();
  RegistryBatch(const RegistryBatch&) = delete;
  RegistryBatch& operator=(const RegistryBatch&) = delete;
  // Saves what changed (nothing when nothing did; an inner batch leaves it to the outermost); false
  // when the save failed, with the reason in registrySaveError().
  bool end();

 private:
  bool ended_ = false;
  bool saved_ = true;
};
// The program is asked to close (its first closing signal): a wait for the registry's lock under way ends
// at once, failing its change; the waits that begin later keep their bound. Safe on any thread.
void endRegistryWaits();
// For a device root that takes no file (one the user may only read, which the program said at its start):
// from now on a change whose save the root refuses (orv::base::isWriteRefusal) is held by this process for
// the rest of its run and answered as saved, instead of failing and being forgotten. Nothing reaches the
// file, and nothing is said again.
void holdRegistryChanges();
// The registry file of the current device root.
std::string registryFilePath();
}  // namespace orv::kernel
