// run.cpp - the run sequence: from the header to the end of the process.
#include "launcher/launcher.h"

int RunInstallation(char * /*pTail*/, HINSTANCE /*hInstance*/) {
  uint32_t exitCode = 1;
  ExitProcess(exitCode);
}
