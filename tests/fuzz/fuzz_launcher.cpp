// fuzz_launcher.cpp - libFuzzer target for the launcher's readers of outside
// input: the installation data header (ReadHeader, TextBlockString) and the
// command line (FindArgumentTail, ReadSwitches, ApplyDataLocation).
//
// Input: the header's bytes as the data file holds them, and the same bytes
// as a command line (up to the first NUL).  Every buffer the readers fill is
// a heap block of exactly the size they are promised, so that the sanitizer
// sees the first byte too far.  Checked besides: what the header reader
// leaves agrees with the tool's own header parser whenever that accepts the
// bytes, the three strings end inside the text block, the argument tail
// lies inside the line, and the data-location verdicts mean what they say.
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "launcher/launcher.h"
#include "tools/package/header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // --- the header ---
  static int fd = memfd_create("header", 0);
  if (fd < 0 || ftruncate(fd, 0) || (size && pwrite(fd, data, size, 0) != ssize_t(size))) abort();
  lseek(fd, 0, SEEK_SET);
  StubContext context = {};
  char *text = static_cast<char *>(malloc(PATH_BUFFER_SIZE));
  ReadHeader(fd, &context, text);
  if (context.pTextBlock != text || text[PATH_BUFFER_SIZE - 1] != 0) abort();
  for (int i = 0; i < 3; ++i) {
    const char *s = TextBlockString(text, i);
    if (s < text || s + strlen(s) >= text + PATH_BUFFER_SIZE) abort();
  }
  if (size >= TARN_HEADER_FIXED_SIZE) {
    try {
      tarn::PackageHeader h = tarn::ParseHeader(data, size, "fuzz");
      if (h.flags != context.Flags || memcmp(h.sizes.data(), context.Sizes, sizeof context.Sizes) ||
          memcmp(h.gradient.data(), context.Gradient, sizeof context.Gradient) ||
          h.charSet != context.CharSet || h.pointSize != context.PointSize ||
          memcmp(h.extra.data(), context.HeaderExtra, sizeof context.HeaderExtra) ||
          h.text.size() != context.TextLength || memcmp(h.text.data(), text, h.text.size()))
        abort();
      if (bool(h.flags & TARN_FLAG_NO_SPLASH) != bool(context.SkipSplash)) abort();
    } catch (const tarn::ToolError &) {
    }
  }
  free(text);

  // --- the command line ---
  size_t length = strnlen(reinterpret_cast<const char *>(data), size);
  char *line = static_cast<char *>(malloc(length + 1));
  memcpy(line, data, length);
  line[length] = 0;
  char *tail = FindArgumentTail(line);
  if (tail < line || tail > line + length) abort();
  context = StubContext();
  ReadSwitches(tail, &context);
  if (context.Silent > 1 || context.SkipSplash > 1) abort();
  char *path = static_cast<char *>(malloc(PATH_BUFFER_SIZE));
  memset(path, 0x55, PATH_BUFFER_SIZE);
  uint32_t offset = TARN_DATA_OFFSET;
  char *mark = strchr(tail, 0x7F);
  DataLocation verdict = ApplyDataLocation(tail, path, &offset);
  switch (verdict) {
    case DATA_LOCATION_NONE:
      if (mark || offset != TARN_DATA_OFFSET || path[0] != 0x55) abort();
      break;
    case DATA_LOCATION_SET:
    case DATA_LOCATION_MALFORMED:
    case DATA_LOCATION_TOO_LONG:
      // The argument is cut off the tail; the path ends inside its buffer.
      if (!mark || *mark != 0 || !memchr(path, 0, PATH_BUFFER_SIZE)) abort();
      if (verdict == DATA_LOCATION_SET && (!path[0] || strlen(path) >= PATH_BUFFER_SIZE)) abort();
      if (verdict == DATA_LOCATION_TOO_LONG && strlen(path) != PATH_BUFFER_SIZE - 1) abort();
      break;
    default:
      abort();
  }
  free(path);
  free(line);
  return 0;
}
