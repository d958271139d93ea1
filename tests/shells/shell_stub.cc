// Stands in for every program on the PATH the shells test gives. It does
// nothing, so that the trace shows only what the shell itself did; as env,
// nice or time it runs the rest of its arguments, as those programs do, so
// that what they would start shows in the trace too.
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* slash = strrchr(argv[0], '/');
  const char* name = slash ? slash + 1 : argv[0];
  if (argc > 1 && (!strcmp(name, "env") || !strcmp(name, "nice") || !strcmp(name, "time"))) {
    execvp(argv[1], argv + 1);
    return 127;
  }
  return 0;
}
