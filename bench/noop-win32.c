/* The floor to compare the Windows hook with: a static program that reads
   its standard input to the end and exits. Linked twice, for the console
   and for the GUI subsystem, as the hook is. */
#include <windows.h>

int main(void) {
  char buffer[65536];
  DWORD got = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  while (in && in != INVALID_HANDLE_VALUE && ReadFile(in, buffer, sizeof buffer, &got, NULL) &&
         got > 0) {
  }
  return 0;
}
