// workers.cpp - LZMA members decoded on worker threads, ahead of the
// installing thread.
//
// The stub reads members in order, on the installing thread only.  Ahead
// of the member being written, the LZMA members that follow (up to one per
// worker) are read now: FileWrite collects each one's stream into a job,
// and a thread of its own decodes it into the job's output, which holds
// the whole decoded stream.  When the install loop reaches the member, it
// waits for that job and writes the output as the stub would have, through
// WriteStream: files are created, split and added to in script order, as
// before, so the progress, the clean-up and the "like" and "same" lines
// are unchanged.  A Deflate member, or an LZMA one whose decoded length
// passes WORKER_OUTPUT_MAX, ends the reading ahead; it is decoded in place
// when its turn comes.
//
// Memory: each job holds its stream (its stored length) and its output
// (its decoded length), each at most WORKER_OUTPUT_MAX, and a decoder
// state (about 33 KB); jobs run one per processor, at most TARN_WORKERS_MAX, and fewer
// when the free physical memory does not hold twice that many outputs and
// streams of the largest size.
#include "lzma/lzma.h"
#include "runtime/runtime.h"

namespace {

enum : uint32_t {
  TARN_WORKERS_MAX = 16,
  WORKER_OUTPUT_MAX = 32u << 20,  // the longest stream decoded ahead
  WORKER_STACK = 64 * 1024
};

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
};

Job Jobs[TARN_WORKERS_MAX];
uint32_t JobHead, JobCount;  // a ring, in member order
uint32_t WorkerLimit;        // jobs at a time
Job *pCollecting;            // the job FileWrite fills, or none
uint32_t ReadStep;           // the plan's step after the last member read
bool ReadingStopped;         // a member could not be read ahead

uint32_t CrcTable[256];

void MakeCrcTable() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    CrcTable[n] = c;
  }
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
  *pJob = Job();
}

bool CountOnly(void *, const uint8_t *, uint32_t) { return true; }

// The worker: the whole stream into the output; the x86 filter, which the
// decoder would apply on a copy, is applied in place at the end.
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
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < pJob->expected; ++i)
    crc = CrcTable[(crc ^ pJob->pOutput[i]) & 0xFF] ^ (crc >> 8);
  pJob->good = ~crc == pJob->expectedCrc;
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

}  // namespace

void StartWorkers() {
  if (CrcTable[1] == 0) MakeCrcTable();
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  WorkerLimit = system.dwNumberOfProcessors;
  if (WorkerLimit > TARN_WORKERS_MAX) WorkerLimit = TARN_WORKERS_MAX;
  // Each job may hold an output and a stream of the largest size.
  MEMORYSTATUS memory;
  memory.dwLength = sizeof memory;
  GlobalMemoryStatus(&memory);
  uint32_t fits = static_cast<uint32_t>(memory.dwAvailPhys / 2 / (2 * static_cast<SIZE_T>(WORKER_OUTPUT_MAX)));
  if (WorkerLimit > fits) WorkerLimit = fits;
  // TARN_RUNTIME_WORKERS=n holds the run to n jobs (0 or 1: none read
  // ahead), for measurements and tests.
  char text[12];
  DWORD n = GetEnvironmentVariableA("TARN_RUNTIME_WORKERS", text, sizeof text);
  if (n > 0 && n < sizeof text) {
    uint32_t asked = 0;
    for (DWORD i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) asked = asked * 10 + (text[i] - '0');
    if (asked < WorkerLimit) WorkerLimit = asked;
  }
  // One processor: reading ahead would only add a copy.
  if (WorkerLimit < 2) WorkerLimit = 0;
  JobHead = JobCount = 0;
  pCollecting = nullptr;
  ReadStep = 0;
  ReadingStopped = false;
}

void StopWorkers() {
  for (uint32_t i = 0; i < TARN_WORKERS_MAX; ++i) FreeJob(&Jobs[i]);
  JobHead = JobCount = 0;
}

bool CollectingStream() { return pCollecting != nullptr; }

int32_t CollectStream(const uint8_t *pData, uint32_t count) {
  Job *pJob = pCollecting;
  if (count > pJob->stored - pJob->collected) return -1;  // more than the member holds
  for (uint32_t i = 0; i < count; ++i) pJob->pStream[pJob->collected + i] = pData[i];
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
    Job *pJob = &Jobs[(JobHead + JobCount) % TARN_WORKERS_MAX];
    *pJob = Job();
    pJob->step = k;
    pJob->stored = member.stored;
    pJob->expected = member.lzmaDecoded;
    pJob->expectedCrc = member.lzmaCrc;
    pJob->pStream = static_cast<uint8_t *>(Allocate(member.stored));
    pJob->pOutput = static_cast<uint8_t *>(Allocate(member.lzmaDecoded));
    pJob->pDecoder = static_cast<LzmaDecoder *>(Allocate(sizeof(LzmaDecoder)));
    if (!pJob->pStream || !pJob->pOutput || !pJob->pDecoder) {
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
    if (!pJob->hThread) DecodeJob(pJob);
  }
}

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
  // Waits with the windows answering.
  while (pJob->hThread &&
         MsgWaitForMultipleObjects(1, &pJob->hThread, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
    PumpMessages();
  if (pJob->readFailed) {
    pContext->ErrorCode = pJob->errorCode;
  } else if (!pJob->good) {
    State.lzmaDamaged = true;
  } else if (!pContext->Cancel) {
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
