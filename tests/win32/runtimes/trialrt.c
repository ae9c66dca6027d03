/* trialrt.c - a test runtime for `tarn try`: it writes and deletes registry
 * values and can keep running, as its script says.  Script lines (after the
 * stub decoded them; the first line is a title; unknown lines are skipped):
 *
 *   set <HKCU|HKLM> <key>|<name>|<text>   set a REG_SZ value (key created)
 *   dword <HKCU|HKLM> <key>|<name>|<n>    set a REG_DWORD value
 *   delete <HKCU|HKLM> <key>|<name>       delete a value
 *   remove <path>                         delete a file
 *   append <path>|<text>                  add text to the end of a file, in place
 *   wait <ms>                             keep running (pumping messages)
 *   return <n>                            OrcaMain's result (default 0)
 */
#include <windows.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __declspec(dllexport)
enum { OFF_SIZES = 0x54, OFF_PSCRIPT = 0xA4 };

static HKEY Root(const char *name) {
  return strncmp(name, "HKLM", 4) == 0 ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

/* "<root> <key>|<name>|<rest>": splits in place; rest may be NULL. */
static int Split(char *arg, HKEY *root, char **key, char **name, char **rest) {
  char *blank = strchr(arg, ' ');
  if (!blank) return 0;
  *blank = 0;
  *root = Root(arg);
  *key = blank + 1;
  char *bar = strchr(*key, '|');
  if (!bar) return 0;
  *bar = 0;
  *name = bar + 1;
  bar = strchr(*name, '|');
  if (bar) *bar = 0;
  if (rest) *rest = bar ? bar + 1 : NULL;
  return 1;
}

static void Act(char *line, uint32_t *result) {
  HKEY root, hKey;
  char *key, *name, *rest;
  if (!strncmp(line, "set ", 4) || !strncmp(line, "dword ", 6)) {
    int dword = line[0] == 'd';
    if (!Split(line + (dword ? 6 : 4), &root, &key, &name, &rest) || !rest) return;
    if (RegCreateKeyExA(root, key, 0, NULL, 0, KEY_SET_VALUE, NULL, &hKey, NULL) != ERROR_SUCCESS) return;
    if (dword) {
      DWORD v = strtoul(rest, NULL, 0);
      RegSetValueExA(hKey, name, 0, REG_DWORD, (const BYTE *)&v, sizeof v);
    } else {
      RegSetValueExA(hKey, name, 0, REG_SZ, (const BYTE *)rest, (DWORD)strlen(rest) + 1);
    }
    RegCloseKey(hKey);
  } else if (!strncmp(line, "delete ", 7)) {
    if (!Split(line + 7, &root, &key, &name, NULL)) return;
    if (RegOpenKeyExA(root, key, 0, KEY_SET_VALUE, &hKey) != ERROR_SUCCESS) return;
    RegDeleteValueA(hKey, name);
    RegCloseKey(hKey);
  } else if (!strncmp(line, "remove ", 7)) {
    DeleteFileA(line + 7);
  } else if (!strncmp(line, "append ", 7)) {
    char *bar = strchr(line + 7, '|');
    if (!bar) return;
    *bar = 0;
    HANDLE h = CreateFileA(line + 7, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written;
    WriteFile(h, bar + 1, (DWORD)strlen(bar + 1), &written, NULL);
    CloseHandle(h);
  } else if (!strncmp(line, "wait ", 5)) {
    DWORD end = GetTickCount() + strtoul(line + 5, NULL, 0);
    while ((LONG)(end - GetTickCount()) > 0) {
      MSG msg;
      while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      Sleep(20);
    }
  } else if (!strncmp(line, "return ", 7)) {
    *result = strtoul(line + 7, NULL, 0);
  }
}

EXPORT uint32_t WINAPI OrcaMain(void *pContext, char *pTail, uint32_t *pRestart, char *pCommand,
                                char *pSecond) {
  (void)pTail, (void)pRestart, (void)pCommand, (void)pSecond;
  const uint8_t *ctx = (const uint8_t *)pContext;
  uint32_t size, address;
  memcpy(&size, ctx + OFF_SIZES, 4);
  memcpy(&address, ctx + OFF_PSCRIPT, 4);
  if (!address) return 0xBAD;
  char *script = (char *)malloc(size + 1);
  if (!script) return 0xBAD;
  memcpy(script, (const char *)(uintptr_t)address, size);
  script[size] = 0;
  uint32_t result = 0;
  char *line = strchr(script, '\n');
  while (line) {
    line++;
    char *end = strchr(line, '\n');
    if (end) *end = 0;
    size_t n = strlen(line);
    if (n && line[n - 1] == '\r') line[n - 1] = 0;
    Act(line, &result);
    line = end;
  }
  free(script);
  return result;
}
