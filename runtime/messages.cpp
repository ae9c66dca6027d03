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
TextId FailureLead(uint32_t result) {
  switch (result) {
    case EXIT_SCRIPT:
      return TEXT_FAILED_SCRIPT;
    case EXIT_FOLDER:
      return TEXT_FAILED_FOLDER;
    case EXIT_CREATE:
      return TEXT_FAILED_FILE;
    case EXIT_DAMAGED:
      return TEXT_FAILED_DAMAGED;
    case EXIT_WRITE:
      return TEXT_FAILED_WRITE;
    case EXIT_CANCELLED:
      return TEXT_FAILED_CANCELLED;
    case EXIT_VOLUME:
      return TEXT_FAILED_VOLUME;
    case EXIT_RECORD:
      return TEXT_FAILED_RECORD;
    case EXIT_DOWNGRADE:
      return TEXT_FAILED_DOWNGRADE;
    case EXIT_LOG:
      return TEXT_FAILED_LOG;
    case EXIT_REGISTER:
      return TEXT_FAILED_REGISTER;
  }
  return TEXT_FAILED_OTHER;
}

}  // namespace

bool ConfirmCancel() {
  if (State.pContext->Silent) return true;
  if (State.asking) return false;
  State.asking = true;
  WCHAR title[256];
  GetTitle(title, 256);
  static WCHAR question[TARN_TEXT_LIMIT + 1];
  FormatText(question, TARN_TEXT_LIMIT + 1, TEXT_CANCEL_QUESTION);
  int answer = MessageBoxW(BoxOwner(), question, title, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  State.asking = false;
  return answer == IDYES;
}

void SetFailure(const WCHAR *pPath, TextId why, DWORD error) {
  static WCHAR text[TARN_TEXT_LIMIT + 1];
  FormatText(text, TARN_TEXT_LIMIT + 1, why);
  SetFailure(pPath, text, error);
}

void SetFailure(const WCHAR *pPath, const WCHAR *pWhy, DWORD error) {
  if (KeepWorkerFailure(pPath, pWhy, error)) return;
  CopyWide(State.failurePath, TARN_SCRIPT_PATH_SIZE, pPath);
  State.pFailureWhy = pWhy;
  State.failureError = error;
}

void ShowFailure(uint32_t result) {
  if (State.pContext->Silent || result == EXIT_DONE) return;
  // Static: the stack of a library without stack probes stays small.  The
  // lead (a text and the path), the reason (a text or the system's) and the
  // end (a text and the code), each whole.
  const uint32_t kWhySize = TARN_TEXT_LIMIT + 1;
  const uint32_t kTextSize = 3 * TARN_TEXT_LIMIT + TARN_SCRIPT_PATH_SIZE + 16;
  static WCHAR why[kWhySize], text[kTextSize];
  why[0] = 0;
  if (State.pFailureWhy) {
    CopyWide(why, kWhySize, State.pFailureWhy);
  } else if (State.failureError) {
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             State.failureError, 0, why, kWhySize, nullptr);
    while (n > 0 && (why[n - 1] == L'\r' || why[n - 1] == L'\n' || why[n - 1] == L' ')) --n;
    why[n] = 0;
  }
  uint32_t n = FormatText(text, kTextSize, FailureLead(result), State.failurePath);
  if (why[0]) {
    CopyWide(text + n, kTextSize - n, L" ");
    CopyWide(text + n + 1, kTextSize - n - 1, why);
    n = WideLength(text);
  }
  CopyWide(text + n, kTextSize - n, L"\n\n");
  n = WideLength(text);
  FormatText(text + n, kTextSize - n, TEXT_FAILED_END, nullptr, nullptr, result);
  WCHAR title[256];
  GetTitle(title, 256);
  MessageBoxW(BoxOwner(), text, title, MB_OK | MB_ICONERROR);
}
