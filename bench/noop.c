/* The floor to compare the hook with: a static program that reads its
   standard input to the end and exits. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  /* With arguments it becomes a launcher that reports the peak memory of
     the program named. A child's peak counts the memory of the process it
     was forked from, so forking from this tiny one, not from the benchmark,
     keeps the figure the program's own. */
  if (argc > 1) {
    pid_t pid = fork();
    if (pid == 0) {
      execv(argv[1], argv + 1);
      _exit(127);
    }
    int status;
    struct rusage usage;
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return 1;
    fprintf(stderr, "\nmaxrss_kib=%ld\n", usage.ru_maxrss);
    return 0;
  }
  char buffer[65536];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
