// Entry of the panel: hands the command line, UTF-8 already, to the
// panel.
#include <string>
#include <vector>

#include "panel/panel.h"

int main(int argc, char** argv) {
  return winhook::panel::panelMain(std::vector<std::string>(argv, argv + argc));
}
