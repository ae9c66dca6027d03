// context.cpp - the one StubContext and the stub-wide values beside it.
#include "launcher/stub_context.h"

StubContext Context;
HWND hBackgroundWnd;
