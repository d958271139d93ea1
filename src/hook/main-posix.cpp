// Program entry: hands the command line, UTF-8 already, to the hook.
#include <string>
#include <vector>

#include "hook/hook.h"

int main(int argc, char** argv) {
  return winhook::hookMain(std::vector<std::string>(argv, argv + argc));
}
