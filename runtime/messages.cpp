// messages.cpp - what the runtime tells the user in an interactive run:
// the question before a Cancel takes effect, and the box that says why an
// installation did not finish.  A silent run asks nothing and shows
// nothing; its exit code is the whole answer.
#include "runtime/runtime.h"

namespace {

HWND BoxOwner() {
  return State.hProgressWnd ? State.hProgressWnd : State.pContext->hMainWnd;
}

// What a result says, with "%s" where the failure's path goes.
const WCHAR *FailureLead(uint32_t result) {
  switch (result) {
    case EXIT_SCRIPT:
      return L"The installation data is damaged: its script cannot be used.";
    case EXIT_FOLDER:
      return L"The folder\n\n%s\n\ncould not be created.";
    case EXIT_CREATE:
      return L"The file\n\n%s\n\ncould not be created.";
    case EXIT_DAMAGED:
      return L"The installation data is damaged: %s could not be unpacked (wrong data or a wrong "
             L"checksum).";
    case EXIT_WRITE:
      return L"Writing the file\n\n%s\n\nfell short. The disk may be full.";
    case EXIT_CANCELLED:
      return L"The installation was cancelled.";
    case EXIT_VOLUME:
      return L"The volume\n\n%s\n\ncannot be used.";
    case EXIT_RECORD:
      return L"The record of the installation\n\n%s\n\nis missing or damaged: nothing can be removed.";
    case EXIT_DOWNGRADE:
      return L"A newer version (%s) of this program is installed. This package holds an older one; "
             L"it is not installed over it (/ALLOWDOWNGRADE allows that).";
    case EXIT_LOG:
      return L"The log file\n\n%s\n\ncould not be created.";
    case EXIT_REGISTER:
      return L"The program could not be registered with Windows.%s";
  }
  return L"The installation did not finish.";
}

}  // namespace

bool ConfirmCancel() {
  if (State.pContext->Silent) return true;
  if (State.asking) return false;
  State.asking = true;
  WCHAR title[256];
  GetTitle(title, 256);
  int answer = MessageBoxW(BoxOwner(),
                           L"Do you want to stop the installation?\n\n"
                           L"What it has installed so far will be removed.",
                           title, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  State.asking = false;
  return answer == IDYES;
}

void SetFailure(const WCHAR *pPath, const WCHAR *pWhy, DWORD error) {
  if (KeepWorkerFailure(pPath, pWhy, error)) return;  // [workers]
  CopyWide(State.failurePath, TARN_SCRIPT_PATH_SIZE, pPath);
  State.pFailureWhy = pWhy;
  State.failureError = error;
}

void ShowFailure(uint32_t result) {
  if (State.pContext->Silent || result == EXIT_DONE) return;
  // Static: the stack of a library without stack probes stays small.
  static WCHAR why[512], lead[TARN_SCRIPT_PATH_SIZE + 160], text[1024];
  why[0] = 0;
  if (State.pFailureWhy) {
    CopyWide(why, 512, State.pFailureWhy);
  } else if (State.failureError) {
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             State.failureError, 0, why, 512, nullptr);
    while (n > 0 && (why[n - 1] == L'\r' || why[n - 1] == L'\n' || why[n - 1] == L' ')) --n;
    why[n] = 0;
  }
  // wsprintfW writes at most 1024 units.
  wsprintfW(lead, FailureLead(result), State.failurePath);
  wsprintfW(text, L"%s%s%s\n\nNothing has been installed: what was written has been removed. (Exit code %u.)",
            lead, why[0] ? L" " : L"", why, result);
  WCHAR title[256];
  GetTitle(title, 256);
  MessageBoxW(BoxOwner(), text, title, MB_OK | MB_ICONERROR);
}
