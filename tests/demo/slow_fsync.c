// Slow storage, for a test or a benchmark (LD_PRELOAD): every fsync and fdatasync first waits
// ZORVIK_SLOW_FSYNC_MS milliseconds (50 when unset), as on a worn SD card or a busy network disk.
// With ZORVIK_SLOW_FSYNC_LOG set, each call is also added to that file as one line:
// "<call> <main|worker> <path>", "main" when the process's first thread made it.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static pthread_mutex_t log_lock = PTHREAD_MUTEX_INITIALIZER;

static void slowly(int fd, const char* call) {
  const char* log = getenv("ZORVIK_SLOW_FSYNC_LOG");
  if (log) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    path[n < 0 ? 0 : n] = '\0';
    const int main_thread = (pid_t)syscall(SYS_gettid) == getpid();
    pthread_mutex_lock(&log_lock);
    FILE* f = fopen(log, "a");
    if (f) {
      fprintf(f, "%s %s %s\n", call, main_thread ? "main" : "worker", path);
      fclose(f);
    }
    pthread_mutex_unlock(&log_lock);
  }
  const char* ms = getenv("ZORVIK_SLOW_FSYNC_MS");
  const long delay = ms ? atol(ms) : 50;
  struct timespec t = {delay / 1000, (delay % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  slowly(fd, "fsync");
  return real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  slowly(fd, "fdatasync");
  return real(fd);
}
