/* reporter.c - a test runtime that writes down what the stub handed it.
 *
 * It reads StubContext only through the raw block by byte offset, as a
 * runtime built elsewhere would, and writes one line per fact to a report
 * file: the whole block as hex at entry, the strings behind its pointers,
 * its five arguments (the argument tail as hex, byte for byte), every call
 * of its hooks, and the outcome of each member it is told to extract.
 * Then it does what its script says.  Script lines (after the stub decoded
 * them; unknown lines are skipped):
 *
 *   report <path>             where the report goes (default: the data
 *                             path followed by ".report")
 *   return <n>                OrcaMain's result (decimal or 0x hex; default 0)
 *   restart <n>               the restart code to leave
 *   command <text>            the follow-up command to leave (cut at 127)
 *   file <stored> <path>      extract the next member to path
 *   skip <stored>             extract the next member to nowhere (hOut -1)
 *   memory <stored> <size>    extract the next member to a memory block
 *   close                     post WM_SYSCOMMAND SC_CLOSE to hMainWnd
 *   pump                      dispatch every waiting message
 *   cancel                    set Cancel to 1
 *   clear                     set Cancel and ErrorCode back to 0
 *   hold <marker> <go> <ms>   create the file <marker> holding the splash
 *                             window's screen rectangle ("x y width
 *                             height", or nothing without one), then keep
 *                             the screens up (pumping) until the file
 *                             <go> exists or <ms> milliseconds have
 *                             passed: the test takes its screenshot then
 *
 * Built twice: reporter.dll with all six exports, and
 * reporter_main_only.dll (REPORTER_MAIN_ONLY) with OrcaMain alone, whose
 * report then shows the stub's own writer in the FileWrite slot.
 */
#include <windows.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define EXPORT __declspec(dllexport)
#ifdef REPORTER_MAIN_ONLY
#define HOOK_EXPORT
#else
#define HOOK_EXPORT __declspec(dllexport)
#endif

enum {
  OFF_HMAINWND = 0x00, OFF_HSPLASHWND = 0x04, OFF_READPOS = 0x0C, OFF_VOLUMEBASE = 0x10,
  OFF_HDATAFILE = 0x20, OFF_CANCEL = 0x24, OFF_ERRORCODE = 0x28,
  OFF_SIZES = 0x54, OFF_PSCRIPT = 0xA4, OFF_PSPLASHDIB = 0xAC, OFF_PMEMOUT = 0xB0, OFF_PDATAPATH = 0xB4,
  OFF_INFLATEMEMBER = 0xB8, OFF_CRC32UPDATE = 0xBC, OFF_FILEWRITE = 0xD0,
  OFF_PTEXTBLOCK = 0xD4, OFF_ORCAMAIN = 0xEC, CONTEXT_SIZE = 0xF0
};

typedef int32_t(WINAPI *InflateMemberFn)(HFILE, HFILE, uint32_t, uint32_t *);
typedef uint32_t(WINAPI *Crc32UpdateFn)(const void *, uint32_t);

static uint8_t *Ctx;     /* the raw block */
static FILE *Report;

static uint32_t U32(uint32_t offset) {
  uint32_t v;
  memcpy(&v, Ctx + offset, 4);
  return v;
}

static void SetU32(uint32_t offset, uint32_t v) { memcpy(Ctx + offset, &v, 4); }

static void Line(const char *fmt, ...) {
  if (!Report) return;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(Report, fmt, ap);
  va_end(ap);
  fputc('\n', Report);
  fflush(Report);
}

static void HexField(const char *name, const void *p, size_t n) {
  if (!Report) return;
  fprintf(Report, "%s=", name);
  for (size_t i = 0; i < n; ++i) fprintf(Report, "%02x", ((const uint8_t *)p)[i]);
  fputc('\n', Report);
  fflush(Report);
}

static const char *StubFileWriteName = "_StubFileWrite@12";

static void ReportContext(void) {
  HexField("context", Ctx, CONTEXT_SIZE);
  HMODULE hStub = GetModuleHandleA(NULL);
  uint32_t stubWrite = (uint32_t)(uintptr_t)GetProcAddress(hStub, StubFileWriteName);
  Line("stub.module=0x%08x", (uint32_t)(uintptr_t)hStub);
  Line("stub.StubFileWrite=0x%08x", stubWrite);
  Line("context.address=0x%08x", (uint32_t)(uintptr_t)Ctx);

  char cls[64] = "";
  HWND hMain = (HWND)(uintptr_t)U32(OFF_HMAINWND);
  if (hMain) GetClassNameA(hMain, cls, sizeof cls);
  Line("hMainWnd.class=%s", cls);
  Line("hMainWnd.iswindow=%d", hMain ? IsWindow(hMain) : 0);

  const char *pPath = (const char *)(uintptr_t)U32(OFF_PDATAPATH);
  Line("pDataPath.text=%s", pPath ? pPath : "");
  const uint8_t *pText = (const uint8_t *)(uintptr_t)U32(OFF_PTEXTBLOCK);
  if (pText) HexField("pTextBlock.bytes", pText, 256);
  const uint8_t *pScript = (const uint8_t *)(uintptr_t)U32(OFF_PSCRIPT);
  if (pScript) HexField("pScript.bytes", pScript, U32(OFF_SIZES));
  /* The byte after each decoded block: the stub leaves a 0 there. */
  if (pScript) Line("pScript.after=%u", pScript[U32(OFF_SIZES)]);
  const uint8_t *pDib = (const uint8_t *)(uintptr_t)U32(OFF_PSPLASHDIB);
  if (pDib) Line("pSplashDib.after=%u", pDib[U32(OFF_SIZES + 15 * 4)]);

  HFILE hData = (HFILE)U32(OFF_HDATAFILE);
  Line("hDataFile.position=%ld", _llseek(hData, 0, FILE_CURRENT));
}

static void ReportArguments(const char *pTail, const uint32_t *pRestart, const char *pCommand,
                            const char *pSecond) {
  Line("arg.context=0x%08x", (uint32_t)(uintptr_t)Ctx);
  HexField("arg.tail", pTail, pTail ? strlen(pTail) : 0);
  Line("arg.restart=0x%08x", pRestart ? *pRestart : 0xDEADBEEFu);
  Line("arg.command.first=%d", pCommand ? (unsigned char)pCommand[0] : -1);
  Line("arg.command.null=%d", pCommand == NULL);
  Line("arg.second.null=%d", pSecond == NULL);
  Line("arg.second.distinct=%d", pSecond != pCommand);
}

static void ReportMember(const char *what, int32_t result, uint32_t crc) {
  Line("member %s result=%d crc=0x%08x cancel=%u error=%u readpos=%u volumebase=%u written=%u counted=%u",
       what, result, crc, U32(OFF_CANCEL), Ctx[OFF_ERRORCODE], U32(OFF_READPOS), U32(OFF_VOLUMEBASE),
       U32(0x1C), U32(0x18));
}

static void Pump(void) {
  MSG msg;
  while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

static uint32_t Number(const char *p) { return (uint32_t)strtoul(p, NULL, 0); }

/* The script as the stub decoded it, bounded by Sizes[0]; copied so that
 * lines can be cut in place. */
static char *CopyScript(void) {
  uint32_t n = U32(OFF_SIZES);
  const char *p = (const char *)(uintptr_t)U32(OFF_PSCRIPT);
  char *s = (char *)malloc(n + 1);
  if (!s) return NULL;
  if (p) memcpy(s, p, n);
  else n = 0;
  s[n] = 0;
  return s;
}

static char *NextLine(char **pCursor) {
  char *p = *pCursor;
  if (!*p) return NULL;
  char *q = p;
  while (*q && *q != '\n') ++q;
  if (*q) *q++ = 0;
  size_t n = strlen(p);
  if (n && p[n - 1] == '\r') p[n - 1] = 0;
  *pCursor = q;
  return p;
}

static void OpenReport(char *script) {
  char path[MAX_PATH + 16];
  const char *pData = (const char *)(uintptr_t)U32(OFF_PDATAPATH);
  snprintf(path, sizeof path, "%s.report", pData ? pData : "tarn");
  char *cursor = script, *line;
  while ((line = NextLine(&cursor)) != NULL)
    if (!strncmp(line, "report ", 7)) snprintf(path, sizeof path, "%s", line + 7);
  Report = fopen(path, "w");
}

static void Extract(const char *what, HFILE hOut, uint32_t stored, uint8_t *pMem, uint32_t size) {
  InflateMemberFn inflate = (InflateMemberFn)(uintptr_t)U32(OFF_INFLATEMEMBER);
  uint32_t crc = 0;
  SetU32(OFF_PMEMOUT, (uint32_t)(uintptr_t)pMem);
  int32_t result = inflate((HFILE)U32(OFF_HDATAFILE), hOut, stored, &crc);
  uint32_t end = U32(OFF_PMEMOUT);
  SetU32(OFF_PMEMOUT, 0);
  ReportMember(what, result, crc);
  if (pMem) {
    Line("memory used=%u", end - (uint32_t)(uintptr_t)pMem);
    Crc32UpdateFn crc32 = (Crc32UpdateFn)(uintptr_t)U32(OFF_CRC32UPDATE);
    crc32(NULL, 0);
    Line("memory crc=0x%08x", crc32(pMem, size));
  }
}

static void Act(char *line, uint32_t *pResult, uint32_t *pRestart, char *pCommand) {
  if (!strncmp(line, "return ", 7)) {
    *pResult = Number(line + 7);
  } else if (!strncmp(line, "restart ", 8)) {
    if (pRestart) *pRestart = Number(line + 8);
  } else if (!strncmp(line, "command ", 8)) {
    if (pCommand) snprintf(pCommand, 128, "%s", line + 8);
  } else if (!strncmp(line, "file ", 5)) {
    char *name = strchr(line + 5, ' ');
    if (!name) return;
    HFILE h = _lcreat(name + 1, 0);
    Extract(name + 1, h, Number(line + 5), NULL, 0);
    if (h != HFILE_ERROR) _lclose(h);
  } else if (!strncmp(line, "skip ", 5)) {
    Extract("(skip)", HFILE_ERROR, Number(line + 5), NULL, 0);
  } else if (!strncmp(line, "memory ", 7)) {
    char *size = strchr(line + 7, ' ');
    uint32_t n = size ? Number(size + 1) : 0;
    uint8_t *p = (uint8_t *)malloc(n + 1);
    if (p) Extract("(memory)", HFILE_ERROR, Number(line + 7), p, n);
    free(p);
  } else if (!strcmp(line, "close")) {
    PostMessageA((HWND)(uintptr_t)U32(OFF_HMAINWND), WM_SYSCOMMAND, SC_CLOSE, 0);
    Line("posted SC_CLOSE");
  } else if (!strcmp(line, "pump")) {
    Pump();
    Line("pumped cancel=%u", U32(OFF_CANCEL));
  } else if (!strcmp(line, "cancel")) {
    SetU32(OFF_CANCEL, 1);
  } else if (!strcmp(line, "clear")) {
    SetU32(OFF_CANCEL, 0);
    Ctx[OFF_ERRORCODE] = 0;
  } else if (!strncmp(line, "hold ", 5)) {
    char marker[MAX_PATH], go[MAX_PATH];
    unsigned ms = 0;
    if (sscanf(line + 5, "%259s %259s %u", marker, go, &ms) != 3) return;
    Pump();  /* the splash's first paint is done before the marker */
    /* Written under another name first: the marker appears whole. */
    HWND hSplash = (HWND)(uintptr_t)U32(OFF_HSPLASHWND);
    RECT r;
    char partial[MAX_PATH + 8];
    snprintf(partial, sizeof partial, "%s.part", marker);
    FILE *f = fopen(partial, "w");
    if (f && hSplash && GetWindowRect(hSplash, &r))
      fprintf(f, "%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (f) fclose(f);
    MoveFileA(partial, marker);
    DWORD start = GetTickCount();
    while (GetFileAttributesA(go) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < ms) {
      Pump();
      Sleep(10);
    }
    Line("held");
  }
}

int32_t WINAPI DiskPrompt(int32_t remaining, int32_t wanted);
int32_t WINAPI UpdateScreen(uint32_t value);
int32_t WINAPI DisplayGraphics(HWND hWnd, HDC hdc);
int32_t WINAPI FileWrite(HFILE hFile, const void *pData, uint32_t count);
int32_t WINAPI HandleFtp(UINT message, WPARAM wParam, LPARAM lParam);
uint32_t WINAPI OrcaMain(void *pContext, char *pTail, uint32_t *pRestart, char *pCommand, char *pSecond);

/* Where this library's own routines are, to compare with the slots. */
static void ReportOwnAddresses(void) {
  Line("self.OrcaMain=0x%08x", (uint32_t)(uintptr_t)&OrcaMain);
  Line("self.UpdateScreen=0x%08x", (uint32_t)(uintptr_t)&UpdateScreen);
  Line("self.DisplayGraphics=0x%08x", (uint32_t)(uintptr_t)&DisplayGraphics);
  Line("self.DiskPrompt=0x%08x", (uint32_t)(uintptr_t)&DiskPrompt);
  Line("self.FileWrite=0x%08x", (uint32_t)(uintptr_t)&FileWrite);
  Line("self.HandleFtp=0x%08x", (uint32_t)(uintptr_t)&HandleFtp);
}

EXPORT uint32_t WINAPI OrcaMain(void *pContext, char *pTail, uint32_t *pRestart, char *pCommand,
                                char *pSecond) {
  Ctx = (uint8_t *)pContext;
  char *script = CopyScript();
  if (!script) return 0xBAD;
  OpenReport(script);
  Line("begin");
  ReportContext();
  ReportOwnAddresses();
  ReportArguments(pTail, pRestart, pCommand, pSecond);

  free(script);
  script = CopyScript();
  uint32_t result = 0;
  char *cursor = script, *line;
  NextLine(&cursor);  /* the first line is the script's own title */
  while ((line = NextLine(&cursor)) != NULL) Act(line, &result, pRestart, pCommand);
  free(script);
  Line("end result=0x%08x", result);
  if (Report) fclose(Report);
  Report = NULL;
  return result;
}

/* The hooks log every call.  DiskPrompt serves a one-file package: while
 * the file has bytes it keeps the stub reading where the file stands (see
 * the sample runtime for why), else it has nothing to give. */
HOOK_EXPORT int32_t WINAPI DiskPrompt(int32_t remaining, int32_t wanted) {
  HFILE h = (HFILE)U32(OFF_HDATAFILE);
  LONG pos = _llseek(h, 0, FILE_CURRENT);
  LONG len = _llseek(h, 0, FILE_END);
  _llseek(h, pos, FILE_BEGIN);
  int32_t answer = 1;
  if (pos >= 0 && len > pos) {
    SetU32(OFF_VOLUMEBASE, U32(OFF_READPOS) - (uint32_t)pos);
    answer = 0;
  }
  Line("call DiskPrompt remaining=%d wanted=%d readpos=%u position=%ld answer=%d", remaining, wanted,
       U32(OFF_READPOS), pos, answer);
  return answer;
}

HOOK_EXPORT int32_t WINAPI UpdateScreen(uint32_t value) {
  Line("call UpdateScreen value=%u", value);
  return 0;
}

HOOK_EXPORT int32_t WINAPI DisplayGraphics(HWND hWnd, HDC hdc) {
  Line("call DisplayGraphics hwnd=0x%08x hdc=%d", (uint32_t)(uintptr_t)hWnd, hdc != NULL);
  return 0;
}

HOOK_EXPORT int32_t WINAPI FileWrite(HFILE hFile, const void *pData, uint32_t count) {
  int32_t n = (int32_t)_lwrite(hFile, (LPCCH)pData, count);
  Line("call FileWrite count=%u result=%d", count, n);
  return n;
}

HOOK_EXPORT int32_t WINAPI HandleFtp(UINT message, WPARAM wParam, LPARAM lParam) {
  Line("call HandleFtp message=0x%x wparam=0x%x lparam=0x%x", message, (unsigned)wParam,
       (unsigned)lParam);
  return 0;
}
