/* Runs a command and reports its wall time and peak resident set size.
 * A small wrapper instead of measuring from the driver: a child's peak RSS
 * starts at the size of whoever forked it, so the forking process must be
 * tiny for small programs to be measured truly.
 *
 * Usage: measure_run RESULT_FILE TIMEOUT_SECONDS COMMAND [ARG...]
 * Writes "<wall seconds> <peak KiB> <exit status or -signal or timeout>
 * <user+system CPU seconds>" to
 * RESULT_FILE; the command's stdin, stdout and stderr are inherited. */
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static pid_t child;
static volatile sig_atomic_t timed_out;

static void on_alarm(int sig) {
  (void)sig;
  timed_out = 1;
  kill(child, SIGKILL);
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: measure_run RESULT_FILE TIMEOUT_SECONDS COMMAND [ARG...]\n");
    return 2;
  }
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    execvp(argv[3], argv + 3);
    _exit(127);
  }
  signal(SIGALRM, on_alarm);
  alarm((unsigned)atoi(argv[2]));
  int status = 0;
  struct rusage ru;
  while (wait4(child, &status, 0, &ru) < 0) {
    if (errno != EINTR) return 2;
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  FILE* f = fopen(argv[1], "w");
  if (!f) return 2;
  double secs = (double)(t1.tv_sec - t0.tv_sec) + (double)(t1.tv_nsec - t0.tv_nsec) / 1e9;
  double cpu = (double)(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               (double)(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  if (timed_out)
    fprintf(f, "%.6f %ld timeout %.6f\n", secs, ru.ru_maxrss, cpu);
  else if (WIFEXITED(status))
    fprintf(f, "%.6f %ld %d %.6f\n", secs, ru.ru_maxrss, WEXITSTATUS(status), cpu);
  else
    fprintf(f, "%.6f %ld %d %.6f\n", secs, ru.ru_maxrss, -WTERMSIG(status), cpu);
  fclose(f);
  return 0;
}
