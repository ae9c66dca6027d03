/* tarnrun.c - starts one program with an exact command line, watches it,
 * and reports what an observer outside the process can see.
 *
 *   tarnrun [--app PATH] [--click LIST] [--click-delay MS] [--timeout MS] [--any-process]
 *           [--relay-include LIST] [--relay-env CHANNELS] [--utf8] CMDFILE
 *   tarnrun --message CODE      prints the system's text for an error code
 *
 * CMDFILE holds the command line's bytes as they are to reach
 * CreateProcessA: Wine turns its own argv into a command line through the
 * Unicode code page, which would change bytes such as 0x7F-0xFF and drop
 * quotes, so the bytes travel in a file instead.  With --utf8 the file holds
 * UTF-8 and reaches CreateProcessW (without --app), for program paths that
 * the ANSI code page cannot hold.
 *
 * While the program runs, every visible dialog (#32770) it owns is read
 * (caption, owner, static text, buttons) and answered with BM_CLICK on the
 * button named by the next entry of --click (ok, cancel, yes, no, abort,
 * retry, ignore, close, first, none; the last entry repeats), at once or
 * --click-delay milliseconds after it was first seen.  Every other
 * visible top-level window is reported once when first seen.
 *
 * Output, one record per line on stdout, fields separated by tabs, values
 * escaped (\\ \t \r \n and \xHH for bytes below 0x20 or from 0x7F):
 *   start   pid= tid= acp=
 *   window  hwnd= pid= class= caption= owner= style= exstyle= rect=l,t,r,b
 *   box     hwnd= pid= caption= text= owner= owner_pid= owner_class= buttons= clicked=
 *   exit    code=          (32-bit value from GetExitCodeProcess)
 *   timeout ms=            (the program was then ended with TerminateProcess)
 *   message code= found= text=   (--message: FormatMessageA's text, found=0 when none)
 *   error   what= code=    (tarnrun itself failed; its exit status is 2)
 * Wine's own exit status keeps only 8 bits; the "exit" line has all 32.
 */
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_SEEN 256
#define MAX_CLICKS 32

static DWORD WatchedPid;
static BOOL AnyProcess;
static const char *ClickList[MAX_CLICKS];
static int ClickCount, ClickNext;

/* Windows already reported, so that each is reported once, and boxes
 * already answered, with the time of the last click for a retry. */
static HWND SeenWindows[MAX_SEEN];
static int SeenWindowCount;
static HWND AnsweredBoxes[MAX_SEEN];
static const char *AnsweredWith[MAX_SEEN];
static DWORD AnsweredAt[MAX_SEEN];   /* first seen, then last clicked */
static BOOL AnsweredClicked[MAX_SEEN];
static DWORD ClickDelayMs;
static int AnsweredCount;

static void PutEscaped(const char *p) {
  for (; *p; ++p) {
    unsigned char c = (unsigned char)*p;
    if (c == '\\') fputs("\\\\", stdout);
    else if (c == '\t') fputs("\\t", stdout);
    else if (c == '\r') fputs("\\r", stdout);
    else if (c == '\n') fputs("\\n", stdout);
    else if (c < 0x20 || c >= 0x7F) printf("\\x%02X", c);
    else putchar(c);
  }
}

static void PutField(const char *name, const char *value) {
  printf("\t%s=", name);
  PutEscaped(value);
}

static void PutHexField(const char *name, UINT_PTR value) {
  printf("\t%s=0x%lX", name, (unsigned long)value);
}

static void Fail(const char *what, DWORD code) {
  printf("error\twhat=%s\tcode=%lu\n", what, (unsigned long)code);
  fflush(stdout);
  ExitProcess(2);
}

static BOOL Contains(HWND *list, int count, HWND h, int *pIndex) {
  for (int i = 0; i < count; ++i)
    if (list[i] == h) {
      if (pIndex) *pIndex = i;
      return TRUE;
    }
  return FALSE;
}

static int ButtonId(const char *name) {
  static const struct { const char *name; int id; } ids[] = {
    {"ok", IDOK}, {"cancel", IDCANCEL}, {"abort", IDABORT}, {"retry", IDRETRY},
    {"ignore", IDIGNORE}, {"yes", IDYES}, {"no", IDNO}, {"close", 8},
    {"help", 9}, {"tryagain", 10}, {"continue", 11}};
  for (unsigned i = 0; i < sizeof ids / sizeof ids[0]; ++i)
    if (!lstrcmpiA(name, ids[i].name)) return ids[i].id;
  return -1;
}

/* Collects the buttons and the static text of one dialog. */
typedef struct {
  char buttons[1024];
  char statics[8192];
  HWND hButtons[16];
  int buttonIds[16];
  int buttonCount;
} DialogParts;

static BOOL CALLBACK CollectChild(HWND h, LPARAM lParam) {
  DialogParts *parts = (DialogParts *)lParam;
  char cls[64], text[4096];
  if (!GetClassNameA(h, cls, sizeof cls)) return TRUE;
  GetWindowTextA(h, text, sizeof text);
  if (!lstrcmpiA(cls, "Button") && IsWindowVisible(h)) {
    if (parts->buttonCount < 16) {
      parts->hButtons[parts->buttonCount] = h;
      parts->buttonIds[parts->buttonCount] = GetDlgCtrlID(h);
      parts->buttonCount++;
    }
    if (parts->buttons[0]) strncat(parts->buttons, "|", sizeof parts->buttons - strlen(parts->buttons) - 1);
    strncat(parts->buttons, text, sizeof parts->buttons - strlen(parts->buttons) - 1);
  } else if (!lstrcmpiA(cls, "Static") && text[0] && !parts->statics[0]) {
    /* The icon is a static without text. */
    lstrcpynA(parts->statics, text, sizeof parts->statics);
  }
  return TRUE;
}

/* The button named by want, or the first one ("first", or a name the box
 * lacks); none for "none". */
static HWND ChooseButton(const DialogParts *parts, const char *want) {
  if (!lstrcmpiA(want, "none") || !parts->buttonCount) return NULL;
  int id = ButtonId(want);
  for (int i = 0; i < parts->buttonCount; ++i)
    if (parts->buttonIds[i] == id) return parts->hButtons[i];
  return parts->hButtons[0];
}

/* Presses the chosen button of answered box i (a sent BM_CLICK, which the
 * box handles as a mouse click once its modal loop runs). */
static void ClickBox(int i) {
  DialogParts parts;
  memset(&parts, 0, sizeof parts);
  EnumChildWindows(AnsweredBoxes[i], CollectChild, (LPARAM)&parts);
  HWND hClick = ChooseButton(&parts, AnsweredWith[i]);
  AnsweredAt[i] = GetTickCount();
  AnsweredClicked[i] = TRUE;
  if (hClick) SendMessageTimeoutA(hClick, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 2000, NULL);
}

static void ReportBox(HWND h, DWORD pid) {
  char caption[1024], ownerClass[256] = "";
  DialogParts parts;
  memset(&parts, 0, sizeof parts);
  GetWindowTextA(h, caption, sizeof caption);
  EnumChildWindows(h, CollectChild, (LPARAM)&parts);
  /* A message box keeps its text in control 0xFFFF; other dialogs give
   * their first static with text. */
  HWND hText = GetDlgItem(h, 0xFFFF);
  if (hText) GetWindowTextA(hText, parts.statics, sizeof parts.statics);

  HWND hOwner = GetWindow(h, GW_OWNER);
  DWORD ownerPid = 0;
  if (hOwner) {
    GetWindowThreadProcessId(hOwner, &ownerPid);
    GetClassNameA(hOwner, ownerClass, sizeof ownerClass);
  }

  /* Answer with the next entry of the list, the last one repeating. */
  const char *want = ClickCount ? ClickList[ClickNext < ClickCount ? ClickNext : ClickCount - 1] : "ok";
  ClickNext++;
  HWND hClick = ChooseButton(&parts, want);
  char clicked[256] = "";
  if (hClick) GetWindowTextA(hClick, clicked, sizeof clicked);

  printf("box");
  PutHexField("hwnd", (UINT_PTR)h);
  printf("\tpid=%lu", (unsigned long)pid);
  PutField("caption", caption);
  PutField("text", parts.statics);
  PutHexField("owner", (UINT_PTR)hOwner);
  printf("\towner_pid=%lu", (unsigned long)ownerPid);
  PutField("owner_class", ownerClass);
  PutField("buttons", parts.buttons);
  PutField("clicked", hClick ? clicked : "");
  putchar('\n');
  fflush(stdout);

  if (AnsweredCount < MAX_SEEN) {
    AnsweredBoxes[AnsweredCount] = h;
    AnsweredWith[AnsweredCount] = want;
    AnsweredAt[AnsweredCount] = GetTickCount();
    AnsweredClicked[AnsweredCount] = FALSE;
    AnsweredCount++;
    if (!ClickDelayMs) ClickBox(AnsweredCount - 1);
  }
}

static void ReportWindow(HWND h, DWORD pid, const char *cls) {
  char caption[1024];
  RECT r;
  GetWindowTextA(h, caption, sizeof caption);
  GetWindowRect(h, &r);
  printf("window");
  PutHexField("hwnd", (UINT_PTR)h);
  printf("\tpid=%lu", (unsigned long)pid);
  PutField("class", cls);
  PutField("caption", caption);
  PutHexField("owner", (UINT_PTR)GetWindow(h, GW_OWNER));
  PutHexField("style", (UINT_PTR)(DWORD)GetWindowLongA(h, GWL_STYLE));
  PutHexField("exstyle", (UINT_PTR)(DWORD)GetWindowLongA(h, GWL_EXSTYLE));
  printf("\trect=%ld,%ld,%ld,%ld\n", r.left, r.top, r.right, r.bottom);
  fflush(stdout);
}

static BOOL CALLBACK VisitWindow(HWND h, LPARAM lParam) {
  (void)lParam;
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  if (pid == GetCurrentProcessId()) return TRUE;
  if (!AnyProcess && pid != WatchedPid) return TRUE;
  if (!IsWindowVisible(h)) return TRUE;
  char cls[256];
  if (!GetClassNameA(h, cls, sizeof cls)) return TRUE;
  if (!lstrcmpA(cls, "#32770")) {
    int i;
    if (!Contains(AnsweredBoxes, AnsweredCount, h, &i)) {
      ReportBox(h, pid);
    } else if (!AnsweredClicked[i] ? GetTickCount() - AnsweredAt[i] >= ClickDelayMs
                                   : GetTickCount() - AnsweredAt[i] > 500) {
      /* Due, or still there half a second after the click: a box that was
       * not pumping messages yet gets the click again, without a new
       * record. */
      ClickBox(i);
    }
  } else if (!Contains(SeenWindows, SeenWindowCount, h, NULL)) {
    if (SeenWindowCount < MAX_SEEN) SeenWindows[SeenWindowCount++] = h;
    ReportWindow(h, pid, cls);
  }
  return TRUE;
}

/* Splits "a,b,c" in place into ClickList. */
static void ParseClicks(char *p) {
  ClickCount = 0;
  while (*p && ClickCount < MAX_CLICKS) {
    ClickList[ClickCount++] = p;
    while (*p && *p != ',') ++p;
    if (*p) *p++ = 0;
  }
}

static char *ReadCommandFile(const char *path) {
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) Fail("open-cmdfile", GetLastError());
  DWORD size = GetFileSize(h, NULL), got = 0;
  /* CreateProcessA may write into the command line: give it its own copy. */
  char *p = (char *)calloc(size + 1, 1);
  if (!p || !ReadFile(h, p, size, &got, NULL) || got != size) Fail("read-cmdfile", GetLastError());
  CloseHandle(h);
  return p;
}

/* Sets HKCU\Software\Wine\Debug RelayInclude, which a new process reads
 * when its relay tracing starts. */
static void SetRelayInclude(const char *list) {
  HKEY hKey;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\Debug", 0, NULL, 0, KEY_SET_VALUE, NULL,
                      &hKey, NULL) != ERROR_SUCCESS)
    Fail("relay-key", GetLastError());
  RegSetValueExA(hKey, "RelayInclude", 0, REG_SZ, (const BYTE *)list, lstrlenA(list) + 1);
  RegCloseKey(hKey);
}

/* The text FormatMessageA gives for an error code, as a launcher would ask
 * for it (system table, the user's default language). */
static int PrintMessage(DWORD code) {
  char *pText = NULL;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, NULL, code,
                           0x400, (LPSTR)&pText, 0, NULL);
  printf("message\tcode=%lu\tfound=%d", (unsigned long)code, n && pText ? 1 : 0);
  PutField("text", n && pText ? pText : "");
  putchar('\n');
  if (pText) LocalFree(pText);
  return 0;
}

int main(int argc, char **argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  const char *app = NULL, *cmdFile = NULL, *relayEnv = NULL;
  DWORD timeoutMs = 20000;
  BOOL utf8 = FALSE;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--app") && i + 1 < argc) app = argv[++i];
    else if (!strcmp(argv[i], "--click") && i + 1 < argc) ParseClicks(argv[++i]);
    else if (!strcmp(argv[i], "--timeout") && i + 1 < argc) timeoutMs = strtoul(argv[++i], NULL, 10);
    else if (!strcmp(argv[i], "--any-process")) AnyProcess = TRUE;
    else if (!strcmp(argv[i], "--utf8")) utf8 = TRUE;
    else if (!strcmp(argv[i], "--click-delay") && i + 1 < argc) ClickDelayMs = strtoul(argv[++i], NULL, 10);
    else if (!strcmp(argv[i], "--relay-include") && i + 1 < argc) SetRelayInclude(argv[++i]);
    else if (!strcmp(argv[i], "--relay-env") && i + 1 < argc) relayEnv = argv[++i];
    else if (!strcmp(argv[i], "--version")) { printf("tarnrun 1\n"); return 0; }
    else if (!strcmp(argv[i], "--message") && i + 1 < argc) return PrintMessage(strtoul(argv[++i], NULL, 10));
    else cmdFile = argv[i];
  }
  if (!cmdFile) Fail("usage", 0);
  char *cmdLine = ReadCommandFile(cmdFile);

  /* Relay tracing only for the watched program, not for this runner: the
   * new process takes WINEDEBUG from the environment block it is given. */
  if (relayEnv) SetEnvironmentVariableA("WINEDEBUG", relayEnv);

  STARTUPINFOA si;
  PROCESS_INFORMATION pi;
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  if (utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, cmdLine, -1, NULL, 0);
    WCHAR *wide = (WCHAR *)calloc(n + 1, sizeof(WCHAR));
    if (!wide) Fail("utf8-cmdline", 0);
    MultiByteToWideChar(CP_UTF8, 0, cmdLine, -1, wide, n);
    STARTUPINFOW siw;
    memset(&siw, 0, sizeof siw);
    siw.cb = sizeof siw;
    if (!CreateProcessW(NULL, wide, NULL, NULL, FALSE, 0, NULL, NULL, &siw, &pi))
      Fail("createprocess", GetLastError());
  } else if (!CreateProcessA(app, cmdLine, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) {
    Fail("createprocess", GetLastError());
  }
  if (relayEnv) SetEnvironmentVariableA("WINEDEBUG", NULL);
  WatchedPid = pi.dwProcessId;
  printf("start\tpid=%lu\ttid=%lu\tacp=%u\n", (unsigned long)pi.dwProcessId,
         (unsigned long)pi.dwThreadId, GetACP());
  fflush(stdout);

  DWORD started = GetTickCount();
  for (;;) {
    DWORD elapsed = GetTickCount() - started;
    if (elapsed >= timeoutMs) {
      /* One last look: a box on screen when time runs out is still news. */
      EnumWindows(VisitWindow, 0);
      printf("timeout\tms=%lu\n", (unsigned long)timeoutMs);
      fflush(stdout);
      TerminateProcess(pi.hProcess, 0xDEAD);
      WaitForSingleObject(pi.hProcess, 2000);
      return 0;
    }
    EnumWindows(VisitWindow, 0);
    if (WaitForSingleObject(pi.hProcess, 10) == WAIT_OBJECT_0) break;
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  printf("exit\tcode=%lu\n", (unsigned long)code);
  fflush(stdout);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 0;
}
