/* noorca.c - a test runtime that is a library but has no OrcaMain.  Its
 * exports come close: "OrcaMain@20" (the stdcall name undecorated only by
 * its leading underscore) and "orcamain" in lower case, so that a lookup
 * that is not exact would find one of them.  Each would report being
 * called by its exit code, which the stub must never produce. */
#include <windows.h>
#include <stdint.h>

__declspec(dllexport) uint32_t WINAPI OrcaMain(void *p, char *t, uint32_t *r, char *c, char *s) {
  (void)p; (void)t; (void)r; (void)c; (void)s;
  return 0x4D1;
}

__declspec(dllexport) uint32_t orcamain(void) { return 0x4D2; }

__declspec(dllexport) int32_t WINAPI UpdateScreen(uint32_t value) {
  (void)value;
  return 0;
}
