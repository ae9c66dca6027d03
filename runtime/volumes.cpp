// volumes.cpp - DiskPrompt: keeping the stub's reads on the right file of
// a package that is split over several volumes, and asking for a volume
// that is not where it should be.
//
// The stub calls DiskPrompt whenever a read of hDataFile yields nothing,
// and also with (0, 0) each time the decoder looks ahead past a member's
// last Deflate byte.  After a 0 answer it seeks hDataFile to
// ReadPos - VolumeBase.  ReadPos counts only the Deflate bytes the stub has
// read through its buffer, not the member framing and CRC trailers it read
// directly, so it is not the file position.  Hence:
//   - while the open file still has bytes, the answer is 0 with VolumeBase
//     set so that the seek lands exactly where the file stands;
//   - when it is exhausted, the next volume from the script is opened and
//     its base (the ReadPos at which its bytes begin) goes to VolumeBase;
//   - with no further volume the answer is 1.
#include "runtime/runtime.h"

namespace {

enum { IDC_PROMPT_TEXT = 100, IDC_PROMPT_FOLDER = 101 };

// Where continuation volumes are looked for: the package's folder at
// first, then whatever folder the user last gave.
char volumeFolder[RUNTIME_PATH_SIZE];

struct PromptData {
  const char *pName;
  char *pFolder;
};

// An in-memory dialog template: DLGTEMPLATE, menu, class, title, font,
// then each DLGITEMTEMPLATE on a 4-byte boundary with its class atom,
// title and creation-data size.  The message and the folder are set at
// WM_INITDIALOG.
struct TemplateWriter {
  WORD *p;
  void Word(WORD w) { *p++ = w; }
  void Dword(DWORD d) { Word(LOWORD(d)); Word(HIWORD(d)); }
  void Text(const char *s) {
    do Word(static_cast<unsigned char>(*s)); while (*s++);
  }
  void Align() {
    if (reinterpret_cast<uintptr_t>(p) & 2) Word(0);
  }
  void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD atom,
            const char *pTitle = "") {
    Align();
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    Word(static_cast<WORD>(x)); Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx)); Word(static_cast<WORD>(cy));
    Word(id);
    Word(0xFFFF); Word(atom);
    Text(pTitle);
    Word(0);  // no creation data
  }
};

const DLGTEMPLATE *BuildPromptTemplate(DWORD *pBuffer) {
  TemplateWriter w = {reinterpret_cast<WORD *>(pBuffer)};
  w.Dword(DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
  w.Dword(0);
  w.Word(4);  // items
  w.Word(0); w.Word(0); w.Word(240); w.Word(82);
  w.Word(0);  // no menu
  w.Word(0);  // the dialog class
  w.Text("Next disk");
  w.Word(8);
  w.Text("MS Shell Dlg");
  w.Item(SS_LEFT | SS_NOPREFIX, 7, 7, 226, 26, IDC_PROMPT_TEXT, 0x0082);
  w.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 38, 226, 12, IDC_PROMPT_FOLDER, 0x0081);
  w.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 127, 60, 50, 14, IDOK, 0x0080, "OK");
  w.Item(BS_PUSHBUTTON | WS_TABSTOP, 183, 60, 50, 14, IDCANCEL, 0x0080, "Cancel");
  return reinterpret_cast<const DLGTEMPLATE *>(pBuffer);
}

// Puts the prompt just below the progress window, so that both can be
// seen, as long as it stays on the screen; else it stays centred.
void PlaceBelowOwner(HWND hDlg) {
  HWND hOwner = GetWindow(hDlg, GW_OWNER);
  if (!hOwner || hOwner != State.hProgressWnd) return;
  RECT owner, self;
  GetWindowRect(hOwner, &owner);
  GetWindowRect(hDlg, &self);
  int width = self.right - self.left, height = self.bottom - self.top;
  int x = (owner.left + owner.right - width) / 2;
  int y = owner.bottom + 8;
  if (x < 0 || y + height > GetSystemMetrics(SM_CYSCREEN)) return;
  SetWindowPos(hDlg, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK PromptProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const PromptData *pData = reinterpret_cast<const PromptData *>(lParam);
      SetWindowLongPtrA(hDlg, DWLP_USER, lParam);
      char text[RUNTIME_PATH_SIZE + 128];
      wsprintfA(text, "Please insert the disk that holds %s, or type the folder where it is, and choose OK.",
                pData->pName);
      SetDlgItemTextA(hDlg, IDC_PROMPT_TEXT, text);
      SetDlgItemTextA(hDlg, IDC_PROMPT_FOLDER, pData->pFolder);
      SendDlgItemMessageA(hDlg, IDC_PROMPT_FOLDER, EM_LIMITTEXT, RUNTIME_PATH_SIZE - 2, 0);
      PlaceBelowOwner(hDlg);
      // A close command on the stub's windows arrives through this modal
      // loop; the timer notices it and ends the prompt.
      SetTimer(hDlg, 1, 200, nullptr);
      return TRUE;
    }
    case WM_TIMER:
      if (State.pContext->Cancel) EndDialog(hDlg, IDCANCEL);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        PromptData *pData = reinterpret_cast<PromptData *>(GetWindowLongPtrA(hDlg, DWLP_USER));
        GetDlgItemTextA(hDlg, IDC_PROMPT_FOLDER, pData->pFolder, RUNTIME_PATH_SIZE);
        EndDialog(hDlg, IDOK);
      } else if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(hDlg, IDCANCEL);
      }
      return TRUE;
  }
  return FALSE;
}

// Asks for the folder holding the volume; false when the user cancelled
// (or the run was cancelled meanwhile).  pFolder is updated on OK.
bool AskForVolume(const char *pName, char *pFolder) {
  DWORD buffer[256];
  PromptData data = {pName, pFolder};
  HWND hOwner = State.hProgressWnd ? State.hProgressWnd : State.pContext->hMainWnd;
  INT_PTR answer = DialogBoxIndirectParamA(hRuntimeInstance, BuildPromptTemplate(buffer), hOwner,
                                           PromptProc, reinterpret_cast<LPARAM>(&data));
  return answer == IDOK && !State.pContext->Cancel;
}

// The folder of the package file, with its trailing separator.
void PackageFolder(char *pOut) {
  pOut[0] = 0;
  const char *pPath = State.pContext->pDataPath;
  if (!pPath) return;
  int last = -1;
  for (int i = 0; i < RUNTIME_PATH_SIZE - 1 && pPath[i]; ++i)
    if (pPath[i] == '\\' || pPath[i] == '/') last = i;
  for (int i = 0; i <= last; ++i) pOut[i] = pPath[i];
  pOut[last + 1] = 0;
}

// Stops the member for good: the stub would otherwise ask again for every
// byte it still wants.
int32_t GiveUp(bool *pReason) {
  *pReason = true;
  State.pContext->Cancel = 1;
  return 1;
}

int32_t OpenNextVolume() {
  StubContext *pContext = State.pContext;
  ScriptEntry volume;
  if (State.volumeIndex >= State.info.volumeCount ||
      !FindScriptEntry(State.script, "volume", State.volumeIndex, &volume)) {
    // Past the last byte of the last volume.  Harmless for a look-ahead;
    // when the member still wants bytes the decoder reports damaged data.
    return 1;
  }
  if (!volumeFolder[0]) PackageFolder(volumeFolder);

  HFILE hVolume;
  for (;;) {
    char path[RUNTIME_PATH_SIZE];
    lstrcpynA(path, volumeFolder, RUNTIME_PATH_SIZE);
    hVolume = JoinPath(path, volume.name) ? _lopen(path, OF_READ) : HFILE_ERROR;
    if (hVolume != HFILE_ERROR) break;
    if (pContext->Silent) return GiveUp(&State.volumeMissing);
    char name[RUNTIME_PATH_SIZE];
    CopyLine(name, RUNTIME_PATH_SIZE, volume.name);
    if (!AskForVolume(name, volumeFolder)) return GiveUp(&State.promptCancelled);
  }

  // The volume must hold the position the stub will seek to.
  LONG length = _llseek(hVolume, 0, FILE_END);
  uint32_t offset = pContext->ReadPos - volume.number;
  if (length < 0 || volume.number > pContext->ReadPos || offset > static_cast<uint32_t>(length)) {
    _lclose(hVolume);
    return GiveUp(&State.volumeMismatch);
  }
  // Volumes after the first are ours to close; the package file is the
  // stub's.
  if (State.volumeIndex > 0) _lclose(pContext->hDataFile);
  pContext->hDataFile = hVolume;
  pContext->VolumeBase = volume.number;
  ++State.volumeIndex;
  return 0;
}

}  // namespace

void ResetVolumes() {
  State.volumeIndex = 0;
  State.volumeMissing = State.volumeMismatch = State.promptCancelled = false;
  volumeFolder[0] = 0;
}

extern "C" __declspec(dllexport) int32_t WINAPI DiskPrompt(int32_t remaining, int32_t wanted) {
  (void)remaining;
  (void)wanted;
  StubContext *pContext = State.pContext;
  if (!pContext) return 1;
  if (State.volumeMissing || State.volumeMismatch || State.promptCancelled) return 1;
  HFILE hData = pContext->hDataFile;
  LONG position = _llseek(hData, 0, FILE_CURRENT);
  LONG length = position >= 0 ? _llseek(hData, 0, FILE_END) : -1;
  if (position >= 0) _llseek(hData, position, FILE_BEGIN);
  if (position >= 0 && length > position) {
    // Still data here (the look-ahead at a member's end, or the framing
    // that follows it): keep reading this file where it stands.
    pContext->VolumeBase = pContext->ReadPos - static_cast<uint32_t>(position);
    return 0;
  }
  return OpenNextVolume();
}
