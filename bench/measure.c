/* Runs a command and writes what it cost to a file, for bench/pass_vs_c.py:
 *
 *   quorvan_measure OUT COMMAND [ARGS...]
 *
 * OUT gets one JSON object: {"status":S,"wall_s":S,"user_s":S,"sys_s":S,
 * "maxrss_kib":K,"end_ns":N}. wall_s runs from just before the fork to the
 * command reaped; user_s, sys_s and maxrss_kib are wait4's, so they take in
 * every child the command reaped itself (the program writes each block of
 * records through a child of its own); end_ns is the end on the system clock,
 * to set against file times. The command's stdout and stderr are this
 * program's. A small process of its own, so that the command's peak memory
 * does not start from the size of whoever runs it (a process image replaced
 * by exec keeps its former peak as the new one's floor).
 */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds(const struct timespec* t) { return (double)t->tv_sec + (double)t->tv_nsec * 1e-9; }
static double tv_seconds(const struct timeval* t) { return (double)t->tv_sec + (double)t->tv_usec * 1e-6; }

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: quorvan_measure OUT COMMAND [ARGS...]\n");
    return 2;
  }
  struct timespec start, end, real_end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid < 0) {
    perror("quorvan_measure: fork");
    return 2;
  }
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    fprintf(stderr, "quorvan_measure: cannot run %s: %s\n", argv[2], strerror(errno));
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      perror("quorvan_measure: wait4");
      return 2;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  clock_gettime(CLOCK_REALTIME, &real_end);
  FILE* out = fopen(argv[1], "w");
  if (!out) {
    perror(argv[1]);
    return 2;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  fprintf(out, "{\"status\":%d,\"wall_s\":%.6f,\"user_s\":%.6f,\"sys_s\":%.6f,\"maxrss_kib\":%ld,\"end_ns\":%lld}\n",
          code, seconds(&end) - seconds(&start), tv_seconds(&usage.ru_utime), tv_seconds(&usage.ru_stime),
          usage.ru_maxrss, (long long)real_end.tv_sec * 1000000000LL + real_end.tv_nsec);
  return fclose(out) == 0 ? 0 : 2;
}
