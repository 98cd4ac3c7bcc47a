/* LD_PRELOAD shim used by the import test: while tracing is on, every getenv and open call is
   appended to the file named by DORV_TRACE_LOG. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Logging state. The log path is copied once so that later logging never needs getenv, which is
   itself wrapped here. */
static int tracing = 0;
static char log_path[4096];

/* Turns tracing on or off. The path is read from DORV_TRACE_LOG on the first enable that finds it
   empty; strncpy with size - 1 keeps the final NUL of the zeroed static buffer. */
void dorv_trace(int on) {
  if (on && !log_path[0]) {
    /* This call goes through the wrapped getenv, but note returns at once because log_path is
       still empty. */
    const char* p = getenv("DORV_TRACE_LOG");
    if (p) strncpy(log_path, p, sizeof log_path - 1);
  }
  tracing = on;
}

/* Clears tracing while it writes, so that the open and write done here are not logged in turn,
   then sets it back. It is reached only with tracing on. */
static void note(const char* what, const char* arg) {
  if (!tracing || !log_path[0]) return;
  tracing = 0;
  /* The real open is taken from the next library, which keeps the log's own open out of the
     wrappers. */
  int (*real_open)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  int fd = real_open(log_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) {
    char line[4200];
    int n = snprintf(line, sizeof line, "%s %s\n", what, arg ? arg : "");
    if (n > 0) (void)!write(fd, line, (size_t)n);
    close(fd);
  }
  tracing = 1;
}

/* Looks up the real function, logs the name, then forwards it; secure_getenv below is logged under
   the same "getenv" tag. */
char* getenv(const char* name) {
  char* (*real)(const char*) = (char* (*)(const char*))dlsym(RTLD_NEXT, "getenv");
  note("getenv", name);
  return real(name);
}
char* secure_getenv(const char* name) {
  char* (*real)(const char*) = (char* (*)(const char*))dlsym(RTLD_NEXT, "secure_getenv");
  note("getenv", name);
  return real(name);
}
/* Each open variant logs its path as "open <path>" before calling the real function with the same
   flags and mode. */
#define OPEN_WRAPPER(fn)                                                        \
  int fn(const char* path, int flags, ...) {                                    \
    va_list ap;                                                                 \
    va_start(ap, flags);                                                        \
    int mode = va_arg(ap, int);                                                 \
    va_end(ap);                                                                 \
    int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #fn); \
    note("open", path);                                                         \
    return real(path, flags, mode);                                             \
  }
/* open, open64, openat, openat64 and fopen all log under "open", so the log does not tell them
   apart. */
OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)
#define OPENAT_WRAPPER(fn)                                                      \
  int fn(int dirfd, const char* path, int flags, ...) {                         \
    va_list ap;                                                                 \
    va_start(ap, flags);                                                        \
    int mode = va_arg(ap, int);                                                 \
    va_end(ap);                                                                 \
    int (*real)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, #fn); \
    note("open", path);                                                         \
    return real(dirfd, path, flags, mode);                                      \
  }
OPENAT_WRAPPER(openat)
OPENAT_WRAPPER(openat64)
FILE* fopen(const char* path, const char* mode) {
  /* fopen is wrapped on its own and logs its path under "open" like the others. */
  FILE* (*real)(const char*, const char*) = (FILE* (*)(const char*, const char*))dlsym(RTLD_NEXT, "fopen");
  note("open", path);
  return real(path, mode);
}
