// workers.cpp - LZMA members decoded on worker threads, ahead of the
// installing thread, and most of them written there too.
//
// The stub reads members in order, on the installing thread only.  Ahead
// of the member being written, the LZMA members that follow (up to one per
// worker) are read now: FileWrite collects each one's stream into a job,
// and a thread of its own decodes it into the job's output, which holds
// the whole decoded stream.  A file or group member whose outputs have no
// base ("like") is then written by its worker: each output is created
// (its folders made, a file there set aside and journalled) only once the
// whole stream has decoded to its length and CRC-32, so workers create and
// write files side by side.  When the install loop reaches such a member
// it waits for its job and gives the run what the worker did, in script
// order: the names for the progress, the record's and the log's lines, and
// the job's failure if it had one.  The rest (a piece's file, an output
// with a base, a group whose lengths are not its stream's) the installing
// thread writes from the job's output as the stub would have, through
// WriteStream.  Either way a failed or cancelled run takes back every
// file from the journal, whichever thread made it, and "same" copies and
// "like" bases are read only once the member that wrote them was taken.
// A Deflate member, or an LZMA one too large for a job, ends the reading
// ahead; it is decoded in place when its turn comes.
//
// Memory: each job holds its stream (its stored length), its output (its
// decoded length), each at most WORKER_OUTPUT_MAX, and a decoder state
// (about 33 KB); jobs run one per processor, at most TARN_WORKERS_MAX, and
// no more at a time than the pool's budget holds: half the free physical
// memory (or TARN_RUNTIME_MEMORY bytes, for tests and measurements).
#include "lzma/lzma.h"
#include "runtime/runtime.h"

namespace {

enum : uint32_t {
  TARN_WORKERS_MAX = 16,
  WORKER_OUTPUT_MAX = 32u << 20,  // the longest stream decoded ahead
  WORKER_STACK = 256 * 1024,  // the file calls of a worker's writes need more than the decoder
  WRITE_HELPERS_MAX = 7,       // threads that help a job create its files
  WRITES_PER_HELPER = 64       // ... one per this many files
};

// What stopped a worker writing its outputs (its failure is in the job).
enum JobFault : uint8_t { FAULT_NONE, FAULT_FOLDER, FAULT_CREATE, FAULT_WRITE };

struct Job {
  uint32_t step;            // the member's step in the plan
  uint32_t stored;          // the member's stored length
  uint32_t expected;        // the lzma line's decoded length and CRC-32
  uint32_t expectedCrc;
  uint8_t *pStream;         // the collected stream, `collected` bytes
  uint32_t collected;
  uint8_t *pOutput;         // the decoded bytes (the decoder's window)
  LzmaDecoder *pDecoder;
  HANDLE hThread;
  bool readFailed;          // the stub's reading failed: nothing to decode
  uint8_t errorCode;        // ... with this ErrorCode
  bool good;                // decoded to the expected length and CRC-32
  uint32_t memory;          // bytes the job holds, against the budget
  // A job that writes its member's outputs (outputs first..end-1)
  bool writes;
  uint32_t first, end;
  uint8_t *pMade;           // per output: COPY_MADE, and COPY_REPLACED when a file was set aside
  uint32_t *pOffsets;       // per output: where its bytes start in pOutput
  uint32_t *pCopies;        // the "same" outputs it writes too (copyCount of them)
  uint32_t copyCount;
  volatile LONG nextItem;   // the next write its writers take
  volatile LONG faulted;    // a writer failed: the rest stop
  JobFault fault;           // the first failure, at output faultOutput
  uint32_t faultOutput;
  WCHAR faultPath[TARN_SCRIPT_PATH_SIZE];
  const WCHAR *pFaultWhy;
  DWORD faultError;
};

Job Jobs[TARN_WORKERS_MAX];
uint32_t JobHead, JobCount;  // a ring, in member order
uint32_t WorkerLimit;        // jobs at a time
Job *pCollecting;            // the job FileWrite fills, or none
uint32_t ReadStep;           // the plan's step after the last member read
bool ReadingStopped;         // a member could not be read ahead
uint32_t Budget;             // bytes the jobs may hold at a time
uint32_t Held;               // ... and hold now
CRITICAL_SECTION OutputsSection;
bool OutputsSectionReady;
// Per output of the plan, for "same" copies a worker wrote from its
// member's bytes: COPY_MADE, with COPY_REPLACED when a file was set aside
// for it; taken at the copy's turn.  Null when it could not be had.
uint8_t *pCopiedAhead;
enum : uint8_t { COPY_MADE = 1, COPY_REPLACED = 2 };

// CRC-32 four bytes a step: CrcTable[k][n] is byte n's CRC followed by k
// zero bytes.
uint32_t CrcTable[4][256];

void MakeCrcTable() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    CrcTable[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n)
    for (uint32_t k = 1; k < 4; ++k) CrcTable[k][n] = (CrcTable[k - 1][n] >> 8) ^ CrcTable[0][CrcTable[k - 1][n] & 0xFF];
}

uint32_t Crc32(const uint8_t *p, uint32_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (; count >= 4; p += 4, count -= 4) {
    crc ^= static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
    crc = CrcTable[3][crc & 0xFF] ^ CrcTable[2][(crc >> 8) & 0xFF] ^ CrcTable[1][(crc >> 16) & 0xFF] ^
          CrcTable[0][crc >> 24];
  }
  for (; count > 0; ++p, --count) crc = CrcTable[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void *Allocate(uint32_t size) {
  return VirtualAlloc(nullptr, size ? size : 1, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void Release(void *p) {
  if (p) VirtualFree(p, 0, MEM_RELEASE);
}

void FreeJob(Job *pJob) {
  if (pJob->hThread) {
    WaitForSingleObject(pJob->hThread, INFINITE);
    CloseHandle(pJob->hThread);
  }
  Release(pJob->pStream);
  Release(pJob->pOutput);
  Release(pJob->pDecoder);
  Release(pJob->pMade);
  Release(pJob->pOffsets);
  Release(pJob->pCopies);
  Held -= pJob->memory;
  *pJob = Job();
}

bool CountOnly(void *, const uint8_t *, uint32_t) { return true; }

// The path of output o under the target; false when it does not fit
// (SettleTarget checked every joined path).
bool JoinedPath(uint32_t o, WCHAR *pPath) {
  CopyWide(pPath, TARN_SCRIPT_PATH_SIZE, State.target);
  return JoinWide(pPath, State.plan.pOutputs[o].name);
}

// A writing thread's own: its job, the failure SetFailure keeps for it
// (KeepWorkerFailure finds it by the thread's TLS slot), its folder cache.
struct Writer {
  Job *pJob;
  WCHAR failurePath[TARN_SCRIPT_PATH_SIZE];
  const WCHAR *pFailureWhy;
  DWORD failureError;
  WCHAR knownFolder[TARN_SCRIPT_PATH_SIZE];
};
DWORD WriterSlot = TLS_OUT_OF_INDEXES;

// The first failure of a job's writers is the job's; the rest stop.
void Fail(Writer *pWriter, JobFault fault, uint32_t o) {
  Job *pJob = pWriter->pJob;
  if (InterlockedCompareExchange(&pJob->faulted, 1, 0) != 0) return;
  pJob->fault = fault;
  pJob->faultOutput = o;
  CopyWide(pJob->faultPath, TARN_SCRIPT_PATH_SIZE, pWriter->failurePath);
  pJob->pFaultWhy = pWriter->pFailureWhy;
  pJob->faultError = pWriter->failureError;
}

// Creates output o (journalled) and writes its length bytes from pData;
// false, with the job's fault, when that fails.
bool WriteOne(Writer *pWriter, uint32_t o, const uint8_t *pData, uint32_t length, bool *pReplaced) {
  WCHAR path[TARN_SCRIPT_PATH_SIZE];
  if (!JoinedPath(o, path) || !CreateParentFoldersKnown(path, pWriter->knownFolder)) {
    Fail(pWriter, FAULT_FOLDER, o);
    return false;
  }
  HANDLE h = CreateJournalled(path, pReplaced);
  if (h == INVALID_HANDLE_VALUE) {
    Fail(pWriter, FAULT_CREATE, o);
    return false;
  }
  DWORD written = 0;
  bool whole = length == 0 || (WriteFile(h, pData, length, &written, nullptr) && written == length);
  CloseHandle(h);
  if (whole) return true;
  // Named as a short write on the installing thread is: by the file.
  CopyWide(pWriter->failurePath, TARN_SCRIPT_PATH_SIZE, path);
  pWriter->pFailureWhy = nullptr;
  pWriter->failureError = 0;
  Fail(pWriter, FAULT_WRITE, o);
  return false;
}

// Takes the job's writes one by one (shared with its helpers): first its
// outputs, then the "same" copies of them, from the same bytes (no file
// is read back); stops at a failure or a cancel.
void WriteItems(Writer *pWriter) {
  Job *pJob = pWriter->pJob;
  const StubContext *pContext = State.pContext;
  const uint32_t outputs = pJob->end - pJob->first;
  for (;;) {
    uint32_t i = static_cast<uint32_t>(InterlockedIncrement(&pJob->nextItem)) - 1;
    if (i >= outputs + pJob->copyCount || pJob->faulted || pContext->Cancel) return;
    uint32_t o = i < outputs ? pJob->first + i : State.plan.pOutputs[pJob->pCopies[i - outputs]].origin - 1;
    const ScriptOutput &output = State.plan.pOutputs[o];
    uint32_t length = output.kind == LINE_IN ? output.length : pJob->expected;
    const uint8_t *pData = pJob->pOutput + pJob->pOffsets[o - pJob->first];
    bool replaced;
    if (i < outputs) {
      if (!WriteOne(pWriter, o, pData, length, &replaced)) return;
      pJob->pMade[i] = static_cast<uint8_t>(COPY_MADE | (replaced ? COPY_REPLACED : 0));
    } else {
      uint32_t c = pJob->pCopies[i - outputs];
      if (!WriteOne(pWriter, c, pData, length, &replaced)) return;
      pCopiedAhead[c] = static_cast<uint8_t>(COPY_MADE | (replaced ? COPY_REPLACED : 0));
    }
  }
}

DWORD WINAPI HelpWriting(LPVOID pParameter) {
  static_assert(sizeof(Writer) < 3000, "a writer stays on its thread's stack");
  Writer writer = Writer();
  writer.pJob = static_cast<Job *>(pParameter);
  TlsSetValue(WriterSlot, &writer);
  WriteItems(&writer);
  TlsSetValue(WriterSlot, nullptr);
  return 0;
}

// The job's writes, with helper threads when it has many files (file
// creation, not the bytes, is what takes the time).
void WriteOutputs(Job *pJob) {
  uint32_t at = 0;
  for (uint32_t o = pJob->first; o < pJob->end; ++o) {
    const ScriptOutput &output = State.plan.pOutputs[o];
    pJob->pOffsets[o - pJob->first] = at;
    at += output.kind == LINE_IN ? output.length : pJob->expected;
  }
  pJob->copyCount = 0;
  if (pCopiedAhead)
    for (uint32_t c = 0; c < State.info.outputCount; ++c) {
      const ScriptOutput &copy = State.plan.pOutputs[c];
      if (copy.kind == LINE_SAME && copy.origin > pJob->first && copy.origin <= pJob->end)
        pJob->pCopies[pJob->copyCount++] = c;
    }
  uint32_t items = pJob->end - pJob->first + pJob->copyCount;
  HANDLE helpers[WRITE_HELPERS_MAX];
  uint32_t helperCount = 0;
  while (helperCount < WRITE_HELPERS_MAX && helperCount + 1 < WorkerLimit &&
         (helperCount + 1) * WRITES_PER_HELPER < items) {
    helpers[helperCount] = CreateThread(nullptr, WORKER_STACK, HelpWriting, pJob, 0, nullptr);
    if (!helpers[helperCount]) break;
    ++helperCount;
  }
  HelpWriting(pJob);
  if (helperCount) WaitForMultipleObjects(helperCount, helpers, TRUE, INFINITE);
  for (uint32_t i = 0; i < helperCount; ++i) CloseHandle(helpers[i]);
}

// The worker: the whole stream into the output; the x86 filter, which the
// decoder would apply on a copy, is applied in place at the end.  Then,
// for a job that writes, its outputs.
DWORD WINAPI DecodeJob(LPVOID pParameter) {
  Job *pJob = static_cast<Job *>(pParameter);
  pJob->good = false;
  if (pJob->collected < LZ_HEADER_SIZE) return 0;
  uint8_t header[LZ_HEADER_SIZE];
  for (uint32_t i = 0; i < LZ_HEADER_SIZE; ++i) header[i] = pJob->pStream[i];
  const bool x86 = (header[0] & LZ_FILTER_MASK) == LZ_FILTER_X86;
  if (x86) header[0] &= ~LZ_FILTER_MASK;
  LzmaDecoder *d = pJob->pDecoder;
  LzmaInit(d, pJob->pOutput, pJob->expected ? pJob->expected : 1, pJob->expected, CountOnly, nullptr);
  LzmaResult r = LzmaFeed(d, header, LZ_HEADER_SIZE);
  if (r >= LZ_OK) r = LzmaFeed(d, pJob->pStream + LZ_HEADER_SIZE, pJob->collected - LZ_HEADER_SIZE);
  if (r >= LZ_OK) r = LzmaFinish(d);
  if (r != LZ_DONE || d->total != pJob->expected) return 0;
  if (x86) {
    X86Filter filter = {0, static_cast<uint32_t>(0) - 5, 0};
    X86Decode(&filter, pJob->pOutput, pJob->expected);
  }
  pJob->good = Crc32(pJob->pOutput, pJob->expected) == pJob->expectedCrc;
  if (pJob->good && pJob->writes) WriteOutputs(pJob);
  return 0;
}

// The first member step (a "file", "piece" or "group" one, not a copy)
// from step `from` on; false at the end of the plan.
bool NextMember(uint32_t from, uint32_t *pStep) {
  for (uint32_t k = from; k < State.info.stepCount; ++k)
    if (IsMemberLine(State.plan.pSteps[k].kind)) {
      *pStep = k;
      return true;
    }
  return false;
}

// A decimal number from the environment; false when the variable is not set.
bool NumberFromEnvironment(const char *pName, uint32_t *pValue) {
  char text[12];
  DWORD n = GetEnvironmentVariableA(pName, text, sizeof text);
  if (n == 0 || n >= sizeof text) return false;
  uint32_t value = 0;
  for (DWORD i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  *pValue = value;
  return true;
}

}  // namespace

OutputsLock::OutputsLock() {
  // First taken on the installing thread, before any worker exists.
  if (!OutputsSectionReady) {
    InitializeCriticalSection(&OutputsSection);
    OutputsSectionReady = true;
  }
  EnterCriticalSection(&OutputsSection);
}

OutputsLock::~OutputsLock() { LeaveCriticalSection(&OutputsSection); }

bool KeepWorkerFailure(const WCHAR *pPath, const WCHAR *pWhy, DWORD error) {
  if (WriterSlot == TLS_OUT_OF_INDEXES) return false;
  Writer *pWriter = static_cast<Writer *>(TlsGetValue(WriterSlot));
  if (!pWriter) return false;  // the installing thread, or a worker that only decodes
  CopyWide(pWriter->failurePath, TARN_SCRIPT_PATH_SIZE, pPath);
  pWriter->pFailureWhy = pWhy;
  pWriter->failureError = error;
  return true;
}

void StartWorkers() {
  if (CrcTable[0][1] == 0) MakeCrcTable();
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  WorkerLimit = system.dwNumberOfProcessors;
  if (WorkerLimit > TARN_WORKERS_MAX) WorkerLimit = TARN_WORKERS_MAX;
  // The jobs' budget: half the free physical memory.
  MEMORYSTATUS memory;
  memory.dwLength = sizeof memory;
  GlobalMemoryStatus(&memory);
  Budget = static_cast<uint32_t>(memory.dwAvailPhys / 2);
  // TARN_RUNTIME_WORKERS=n holds the run to n jobs (0 or 1: none read
  // ahead) and TARN_RUNTIME_MEMORY=bytes the jobs' budget, for
  // measurements and tests.
  uint32_t asked;
  if (NumberFromEnvironment("TARN_RUNTIME_WORKERS", &asked) && asked < WorkerLimit) WorkerLimit = asked;
  if (NumberFromEnvironment("TARN_RUNTIME_MEMORY", &asked) && asked < Budget) Budget = asked;
  // One processor: reading ahead would only add a copy.
  if (WorkerLimit < 2) WorkerLimit = 0;
  Held = 0;
  // Each writing thread's Writer (none on the installing thread).
  if (WriterSlot == TLS_OUT_OF_INDEXES) WriterSlot = TlsAlloc();
  if (WriterSlot == TLS_OUT_OF_INDEXES) WorkerLimit = 0;
  pCopiedAhead = WorkerLimit ? static_cast<uint8_t *>(Allocate(State.info.outputCount)) : nullptr;
  JobHead = JobCount = 0;
  pCollecting = nullptr;
  ReadStep = 0;
  ReadingStopped = false;
}

void StopWorkers() {
  // Cancelled or failed: the workers stop at their next output, and what
  // they made is in the journal for the clean-up.
  for (uint32_t i = 0; i < TARN_WORKERS_MAX; ++i) FreeJob(&Jobs[i]);
  JobHead = JobCount = 0;
  Release(pCopiedAhead);
  pCopiedAhead = nullptr;
}

bool TakeCopied(uint32_t o) {
  if (!pCopiedAhead || !(pCopiedAhead[o] & COPY_MADE)) return false;
  WCHAR path[TARN_SCRIPT_PATH_SIZE], shown[TARN_SCRIPT_PATH_SIZE];
  ++State.created;
  if (!JoinedPath(o, path)) return true;  // made, so it fitted
  if (WidenLine(shown, TARN_SCRIPT_PATH_SIZE, State.plan.pOutputs[o].name)) ShowName(shown);
  NoteWritten(path, (pCopiedAhead[o] & COPY_REPLACED) != 0);
  return true;
}

bool CollectingStream() { return pCollecting != nullptr; }

int32_t CollectStream(const uint8_t *pData, uint32_t count) {
  Job *pJob = pCollecting;
  if (count > pJob->stored - pJob->collected) return -1;  // more than the member holds
  // A string move: far faster than a byte loop for the stub's 32 KB flushes.
  uint8_t *pTo = pJob->pStream + pJob->collected;
  uint32_t n = count;
  asm volatile("rep movsb" : "+D"(pTo), "+S"(pData), "+c"(n) : : "memory");
  pJob->collected += count;
  return static_cast<int32_t>(count);
}

void ReadAhead() {
  StubContext *pContext = State.pContext;
  while (!ReadingStopped && JobCount < WorkerLimit && !pContext->Cancel &&
         pContext->ErrorCode == TARN_ERROR_NONE) {
    uint32_t k;
    if (!NextMember(ReadStep, &k)) return;
    const ScriptStep &member = State.plan.pSteps[k];
    // Its turn decodes it.
    if (!member.lzma || member.lzmaDecoded > WORKER_OUTPUT_MAX || member.stored > WORKER_OUTPUT_MAX)
      return;
    // A job the budget does not hold now waits for the ones before it to
    // be taken; alone, its turn decodes it in place.
    uint32_t outputs = member.kind == LINE_GROUP ? member.outputs : 1;
    uint32_t need = member.stored + member.lzmaDecoded + sizeof(LzmaDecoder) + 5 * outputs +
                    4 * State.info.outputCount;
    if (need > Budget - Held || Held > Budget) return;
    Job *pJob = &Jobs[(JobHead + JobCount) % TARN_WORKERS_MAX];
    *pJob = Job();
    pJob->step = k;
    pJob->stored = member.stored;
    pJob->expected = member.lzmaDecoded;
    pJob->expectedCrc = member.lzmaCrc;
    pJob->memory = need;
    Held += need;
    pJob->pStream = static_cast<uint8_t *>(Allocate(member.stored));
    pJob->pOutput = static_cast<uint8_t *>(Allocate(member.lzmaDecoded));
    pJob->pDecoder = static_cast<LzmaDecoder *>(Allocate(sizeof(LzmaDecoder)));
    pJob->pMade = static_cast<uint8_t *>(Allocate(outputs));
    pJob->pOffsets = static_cast<uint32_t *>(Allocate(outputs * sizeof(uint32_t)));
    pJob->pCopies = static_cast<uint32_t *>(Allocate(State.info.outputCount * sizeof(uint32_t)));
    // Its worker writes a file (not continued by pieces) or a group whose
    // outputs have no base and take up its stream exactly.
    const ScriptStep *pNext = k + 1 < State.info.stepCount ? &State.plan.pSteps[k + 1] : nullptr;
    pJob->writes = member.kind == LINE_GROUP || (member.kind == LINE_FILE && !(pNext && pNext->kind == LINE_PIECE));
    pJob->first = member.output;
    pJob->end = member.output + outputs;
    uint32_t sum = 0;
    for (uint32_t o = pJob->first; o < pJob->end; ++o) {
      const ScriptOutput &output = State.plan.pOutputs[o];
      if (output.like != 0) pJob->writes = false;
      sum += output.length;
      if (sum < output.length) pJob->writes = false;
    }
    if (member.kind == LINE_GROUP && sum != member.lzmaDecoded) pJob->writes = false;
    if (!pJob->pStream || !pJob->pOutput || !pJob->pDecoder || !pJob->pMade || !pJob->pOffsets ||
        !pJob->pCopies) {
      FreeJob(pJob);
      ReadingStopped = true;  // no memory: the rest in place
      return;
    }
    ReadStep = k + 1;
    ++JobCount;
    pCollecting = pJob;
    pContext->pMemOut = nullptr;
    pContext->InflateMember(pContext->hDataFile, HFILE_ERROR, member.stored, nullptr);
    pCollecting = nullptr;
    if (pContext->ErrorCode != TARN_ERROR_NONE || pContext->Cancel) {
      // Told when its turn comes; nothing more is read.
      pJob->readFailed = true;
      pJob->errorCode = pContext->ErrorCode;
      pContext->ErrorCode = TARN_ERROR_NONE;
      ReadingStopped = true;
      return;
    }
    pJob->hThread = CreateThread(nullptr, WORKER_STACK, DecodeJob, pJob, 0, nullptr);
    if (!pJob->hThread) {
      // No thread: decoded here, and written at its turn.
      pJob->writes = false;
      DecodeJob(pJob);
    }
  }
}

namespace {

// Waits for the job at the head, the windows answering; true when its
// stream was read and decoded whole, else the run's failure set from it.
bool AwaitJob(Job *pJob) {
  while (pJob->hThread &&
         MsgWaitForMultipleObjects(1, &pJob->hThread, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
    PumpMessages();
  if (pJob->readFailed) {
    State.pContext->ErrorCode = pJob->errorCode;
    return false;
  }
  if (!pJob->good) {
    State.lzmaDamaged = true;
    return false;
  }
  return true;
}

}  // namespace

bool TakeReadAhead(uint32_t k, HFILE hOut) {
  if (JobCount == 0) {
    // Read in place: the reading ahead goes on after this member.
    uint32_t next;
    if (NextMember(ReadStep, &next) && next == k) ReadStep = k + 1;
    return false;
  }
  Job *pJob = &Jobs[JobHead];
  if (pJob->step != k) return false;  // not this member (cannot happen: both go in order)
  StubContext *pContext = State.pContext;
  if (AwaitJob(pJob) && !pContext->Cancel) {
    // As the stub would: the output in writes of 64 KB; a short write ends it.
    for (uint32_t done = 0; done < pJob->expected;) {
      uint32_t n = pJob->expected - done < 65536 ? pJob->expected - done : 65536;
      int32_t written = WriteStream(hOut, pJob->pOutput + done, n);
      if (written != static_cast<int32_t>(n)) {
        pContext->ErrorCode = TARN_ERROR_SHORT_WRITE;
        pContext->Cancel = 1;
        break;
      }
      done += n;
      UpdateProgress();
    }
  }
  FreeJob(pJob);
  JobHead = (JobHead + 1) % TARN_WORKERS_MAX;
  --JobCount;
  return true;
}

bool TakeWritten(uint32_t k) {
  if (JobCount == 0 || Jobs[JobHead].step != k || !Jobs[JobHead].writes) return false;
  Job *pJob = &Jobs[JobHead];
  StubContext *pContext = State.pContext;
  if (AwaitJob(pJob)) {
    // What the worker made, in script order, as if made now.
    for (uint32_t o = pJob->first; o < pJob->end; ++o) {
      uint8_t made = pJob->pMade[o - pJob->first];
      if (!(made & COPY_MADE)) continue;
      WCHAR path[TARN_SCRIPT_PATH_SIZE], shown[TARN_SCRIPT_PATH_SIZE];
      ++State.created;
      if (!JoinedPath(o, path)) continue;  // made, so it fitted
      if (WidenLine(shown, TARN_SCRIPT_PATH_SIZE, State.plan.pOutputs[o].name)) ShowName(shown);
      NoteWritten(path, (made & COPY_REPLACED) != 0);
    }
    if (pJob->fault != FAULT_NONE) SetFailure(pJob->faultPath, pJob->pFaultWhy, pJob->faultError);
    if (pJob->fault == FAULT_FOLDER) State.folderFailed = true;
    if (pJob->fault == FAULT_CREATE) State.createFailed = true;
    if (pJob->fault == FAULT_WRITE) {
      // Named by the file that fell short (ShowName: the run's failure
      // names the name shown last), as on the installing thread.
      WCHAR shown[TARN_SCRIPT_PATH_SIZE];
      if (WidenLine(shown, TARN_SCRIPT_PATH_SIZE, State.plan.pOutputs[pJob->faultOutput].name)) ShowName(shown);
      pContext->ErrorCode = TARN_ERROR_SHORT_WRITE;
      pContext->Cancel = 1;
    }
  }
  FreeJob(pJob);
  JobHead = (JobHead + 1) % TARN_WORKERS_MAX;
  --JobCount;
  State.doneStored += State.plan.pSteps[k].stored;
  UpdateProgress();
  return true;
}
