/* Preloaded into a program run by a test (never linked into one): one file changes just before the
 * program opens it for reading the Nth time, so that a test can change a file between two readings the
 * program makes of it, as another program on the device may at any moment.
 *
 *   ORV_SWAP_FILE  the file (a host path)
 *   ORV_SWAP_AT    which opening for reading changes it, counted from 1 (fopen and open in all their forms)
 *   ORV_SWAP_WITH  the host path of a file moved into its place (same file system); unset or empty: the
 *                  file is removed
 *
 * The change happens once. Written in C without the system's declarations of the functions it stands in
 * for, whose C++ and large-file forms would rename or qualify them. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

typedef struct FileStream FileStream;

/* The functions stood in for, and rename. */
FileStream* fopen(const char* path, const char* mode);
FileStream* fopen64(const char* path, const char* mode);
int open(const char* path, int flags, ...);
int open64(const char* path, int flags, ...);
int openat(int folder, const char* path, int flags, ...);
int openat64(int folder, const char* path, int flags, ...);
int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int folder, const char* path, int flags);
int __openat64_2(int folder, const char* path, int flags);
int rename(const char* from, const char* to);

/* Linux's values. */
enum { kAccessModes = 03, kReadOnly = 0, kCreate = 0100, kTempFile = 020000000, kCurrentFolder = -100 };

static char g_folder[PATH_MAX]; /* the file's folder, links resolved */
static char g_name[NAME_MAX + 1];
static char g_with[PATH_MAX];
static long g_at;
static long g_opens;
static int g_armed;
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;

/* The folder of path (its part before the last "/"), links resolved, into out; 0 when it cannot be. */
static int resolvedFolder(const char* path, char* out) {
  char folder[PATH_MAX];
  const char* slash = strrchr(path, '/');
  size_t n = slash ? (size_t)(slash - path) : 0;
  if (!slash) {
    folder[0] = '.';
    n = 1;
  } else if (n == 0) {
    folder[0] = '/';
    n = 1;
  } else if (n >= sizeof folder) {
    return 0;
  } else {
    memcpy(folder, path, n);
  }
  folder[n] = 0;
  return realpath(folder, out) != NULL;
}

__attribute__((constructor)) static void arm(void) {
  const char* file = getenv("ORV_SWAP_FILE");
  const char* at = getenv("ORV_SWAP_AT");
  const char* with = getenv("ORV_SWAP_WITH");
  if (!file || !*file || !at || !resolvedFolder(file, g_folder)) return;
  const char* base = strrchr(file, '/');
  base = base ? base + 1 : file;
  if (strlen(base) >= sizeof g_name || (with && strlen(with) >= sizeof g_with)) return;
  strcpy(g_name, base);
  strcpy(g_with, with ? with : "");
  g_at = strtol(at, NULL, 10);
  g_armed = g_at > 0;
}

/* Before an opening for reading of path (relative to the folder open as `folder` when not absolute). */
static void opening(int folder, const char* path) {
  if (!g_armed || !path) return;
  const char* base = strrchr(path, '/');
  if (strcmp(base ? base + 1 : path, g_name) != 0) return;
  char full[PATH_MAX], resolved[PATH_MAX];
  if (path[0] != '/' && folder != kCurrentFolder) {
    char link[32] = "/proc/self/fd/";
    char digits[16];
    int d = 0;
    for (unsigned v = (unsigned)folder; d == 0 || v != 0; v /= 10) digits[d++] = (char)('0' + v % 10);
    size_t at = strlen(link);
    while (d > 0) link[at++] = digits[--d];
    link[at] = 0;
    const ssize_t n = readlink(link, full, sizeof full - 1);
    if (n <= 0 || (size_t)n + 1 + strlen(path) >= sizeof full) return;
    full[n] = '/';
    strcpy(full + n + 1, path);
  } else if (strlen(path) < sizeof full) {
    strcpy(full, path);
  } else {
    return;
  }
  if (!resolvedFolder(full, resolved) || strcmp(resolved, g_folder) != 0) return;
  pthread_mutex_lock(&g_lock);
  if (g_armed && ++g_opens == g_at) {
    g_armed = 0;
    char target[PATH_MAX + NAME_MAX + 2];
    strcpy(target, g_folder);
    strcat(target, "/");
    strcat(target, g_name);
    if (g_with[0]) rename(g_with, target);
    else unlink(target);
  }
  pthread_mutex_unlock(&g_lock);
}

static int readsStream(const char* mode) { return mode && !strpbrk(mode, "wa+"); }
static int readsFile(int flags) { return (flags & kAccessModes) == kReadOnly && !(flags & (kCreate | kTempFile)); }

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

static mode_t modeOf(int flags, va_list arguments) {
  return (flags & (kCreate | kTempFile)) ? (mode_t)va_arg(arguments, int) : 0;
}

FileStream* fopen(const char* path, const char* mode) {
  if (readsStream(mode)) opening(kCurrentFolder, path);
  FileStream* (*real)(const char*, const char*) = (FileStream * (*)(const char*, const char*)) next("fopen");
  return real(path, mode);
}

FileStream* fopen64(const char* path, const char* mode) {
  if (readsStream(mode)) opening(kCurrentFolder, path);
  FileStream* (*real)(const char*, const char*) = (FileStream * (*)(const char*, const char*)) next("fopen64");
  return real(path, mode);
}

int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  if (readsFile(flags)) opening(kCurrentFolder, path);
  int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))next("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  if (readsFile(flags)) opening(kCurrentFolder, path);
  int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))next("open64");
  return real(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  if (readsFile(flags)) opening(folder, path);
  int (*real)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))next("openat");
  return real(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = modeOf(flags, arguments);
  va_end(arguments);
  if (readsFile(flags)) opening(folder, path);
  int (*real)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))next("openat64");
  return real(folder, path, flags, mode);
}

int __open_2(const char* path, int flags) {
  if (readsFile(flags)) opening(kCurrentFolder, path);
  int (*real)(const char*, int) = (int (*)(const char*, int))next("__open_2");
  return real(path, flags);
}

int __open64_2(const char* path, int flags) {
  if (readsFile(flags)) opening(kCurrentFolder, path);
  int (*real)(const char*, int) = (int (*)(const char*, int))next("__open64_2");
  return real(path, flags);
}

int __openat_2(int folder, const char* path, int flags) {
  if (readsFile(flags)) opening(folder, path);
  int (*real)(int, const char*, int) = (int (*)(int, const char*, int))next("__openat_2");
  return real(folder, path, flags);
}

int __openat64_2(int folder, const char* path, int flags) {
  if (readsFile(flags)) opening(folder, path);
  int (*real)(int, const char*, int) = (int (*)(int, const char*, int))next("__openat64_2");
  return real(folder, path, flags);
}
