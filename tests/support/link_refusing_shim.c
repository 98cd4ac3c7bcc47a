/* LD_PRELOAD shim used by the configuration lock tests: link() and linkat() fail with EPERM, as
   on a file system that refuses hard links, and every open that creates a file whose name ends
   in ".lock" is appended to the file named by DORV_SHIM_LOG. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Replaces link under LD_PRELOAD without ever calling the real one, so no hard link is made and
   every caller sees EPERM. */
int link(const char* from, const char* to) {
  (void)from;
  (void)to;
  errno = EPERM;
  return -1;
}

/* linkat is refused the same way whatever its flags, so a caller that switches from link to linkat
   fails as well. */
int linkat(int a, const char* from, int b, const char* to, int flags) {
  (void)a, (void)from, (void)b, (void)to, (void)flags;
  errno = EPERM;
  return -1;
}

/* Logs only opens that pass O_CREAT on a name ending in ".lock". The n < 5 test keeps path + n - 5
   inside the string, e.g. "a.lock" with n=6 compares from offset 1. */
static void note(const char* path, int flags) {
  size_t n = strlen(path);
  if (!(flags & O_CREAT) || n < 5 || strcmp(path + n - 5, ".lock") != 0) return;
  const char* log = getenv("DORV_SHIM_LOG");
  if (!log) return;
  /* The real open is looked up with RTLD_NEXT so that opening the log does not go back through
     this shim's own open and note. */
  int (*real_open)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  int fd = real_open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  /* snprintf truncates a path longer than the buffer. */
  char line[4200];
  int len = snprintf(line, sizeof line, "created %s\n", path);
  /* The write result is tested only so that it counts as used; a failed log write is ignored. */
  if (write(fd, line, (size_t)len) < 0) { /* nothing to do */ }
  close(fd);
}

/* The mode argument exists only when O_CREAT or O_TMPFILE is set, so it is read only then.
   O_TMPFILE spans several flag bits, so the whole mask must match. Otherwise 0 is forwarded. */
#define FORWARD(name)                                                                  \
  int name(const char* path, int flags, ...) {                                         \
    mode_t mode = 0;                                                                   \
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {                                             \
      va_list ap;                                                                      \
      va_start(ap, flags);                                                             \
      mode = va_arg(ap, mode_t);                                                       \
      va_end(ap);                                                                      \
    }                                                                                  \
    note(path, flags);                                                                 \
    int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #name); \
    return real(path, flags, mode);                                                    \
  }

/* Both names are wrapped because a caller may reach either symbol. */
FORWARD(open)
FORWARD(open64)

#define FORWARD_AT(name)                                                               \
  int name(int dir, const char* path, int flags, ...) {                                \
    mode_t mode = 0;                                                                   \
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {                                             \
      va_list ap;                                                                      \
      va_start(ap, flags);                                                             \
      mode = va_arg(ap, mode_t);                                                       \
      va_end(ap);                                                                      \
    }                                                                                  \
    note(path, flags);                                                                 \
    int (*real)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, #name); \
    return real(dir, path, flags, mode);                                               \
  }

FORWARD_AT(openat)
FORWARD_AT(openat64)
