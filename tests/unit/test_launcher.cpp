// The launcher's pure parts: the command line, the header reader and the
// failure text, on plain strings and files.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "launcher/launcher.h"

namespace {

struct TailCase {
  const char *commandLine;
  const char *tail;
  uint32_t silent;
  uint32_t skipSplash;
};

TEST(CommandLine, TailAndSwitches) {
  const TailCase cases[] = {
      {"\"C:\\Program Files\\setup.exe\" /s", "/s", 1, 0},
      {"setup.exe   /M4", "/M4", 0, 1},
      {"setup /m4", "/m4", 0, 1},
      {"setup /M5", "/M5", 0, 0},
      {"setup /M", "/M", 0, 0},
      {"setup -S", "-S", 0, 0},
      {"setup S", "S", 0, 0},
      {"setup /S /M4", "/S /M4", 1, 0},
      {"setup /SM4", "/SM4", 1, 0},
      {"setup /Silent", "/Silent", 1, 0},
      {"setup /M4x", "/M4x", 0, 1},
      {"setup", "", 0, 0},
      {"\"setup.exe\"", "", 0, 0},
      {"\"C:\\no closing quote /S", "", 0, 0},
      {"setup \t/S", "\t/S", 0, 0},  // tabs are not skipped
      {"\"a b\"/S", "/S", 1, 0},     // the tail starts right after the quote
      {"setup /", "/", 0, 0},
  };
  for (const TailCase &c : cases) {
    std::string line = c.commandLine;
    StubContext context = {};
    char *tail = FindArgumentTail(line.data());
    ReadSwitches(tail, &context);
    EXPECT_STREQ(tail, c.tail) << c.commandLine;
    EXPECT_EQ(context.Silent, c.silent) << c.commandLine;
    EXPECT_EQ(context.SkipSplash, c.skipSplash) << c.commandLine;
  }
}

struct LocationCase {
  std::string tail;      // argument tail as given
  DataLocation result;
  std::string cutTail;   // what OrcaMain would receive
  std::string path;      // the data path afterwards
  uint32_t offset;       // the data offset afterwards
};

TEST(CommandLine, DataLocation) {
  const std::string longPath(300, 'p');
  const LocationCase cases[] = {
      {"/S \x7f" "2048 C:\\two words\\pkg.dat", DATA_LOCATION_SET, "/S ",
       "C:\\two words\\pkg.dat", TARN_DATA_OFFSET + 2048},
      {"\x7f C:\\pkg.dat", DATA_LOCATION_SET, "", "C:\\pkg.dat", TARN_DATA_OFFSET},
      {"no argument here", DATA_LOCATION_NONE, "no argument here", "module.exe", TARN_DATA_OFFSET},
      // A number that ends the line leaves no path.
      {"x\x7f" "512", DATA_LOCATION_MALFORMED, "x", "", TARN_DATA_OFFSET + 512},
      {"\x7f", DATA_LOCATION_MALFORMED, "", "", TARN_DATA_OFFSET},
      // Non-digits make the argument malformed; the path is still copied.
      {"\x7f" "12ab C:\\p", DATA_LOCATION_MALFORMED, "", "C:\\p", TARN_DATA_OFFSET + (12 * 10 + 49) * 10 + 50},
      // A path that does not fit keeps its first 255 bytes and reports it.
      {"\x7f" "0 " + longPath, DATA_LOCATION_TOO_LONG, "", std::string(255, 'p'), TARN_DATA_OFFSET},
      // Exactly 255 bytes still fits.
      {"\x7f" "0 " + std::string(255, 'q'), DATA_LOCATION_SET, "", std::string(255, 'q'), TARN_DATA_OFFSET},
      // 32-bit arithmetic: 4294967296 wraps to 0.
      {"\x7f" "4294967296 p", DATA_LOCATION_SET, "", "p", TARN_DATA_OFFSET},
  };
  for (const LocationCase &c : cases) {
    std::vector<char> tail(c.tail.begin(), c.tail.end());
    tail.push_back(0);
    // Guard bytes after the 256-byte path catch any overrun.
    char path[PATH_BUFFER_SIZE + 16];
    memset(path, 0x55, sizeof path);
    strcpy(path, "module.exe");
    uint32_t offset = TARN_DATA_OFFSET;
    EXPECT_EQ(ApplyDataLocation(tail.data(), path, &offset), c.result) << c.tail;
    EXPECT_STREQ(tail.data(), c.cutTail.c_str()) << c.tail;
    EXPECT_EQ(std::string(path), c.path) << c.tail;
    EXPECT_EQ(offset, c.offset) << c.tail;
    for (size_t i = PATH_BUFFER_SIZE; i < sizeof path; ++i) ASSERT_EQ(path[i], 0x55) << c.tail;
  }
}

// Writes bytes to a temporary file and opens it through the platform seam.
class TempFile {
 public:
  explicit TempFile(const std::vector<uint8_t> &bytes) {
    char name[] = "/tmp/tarn-header-XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    close(fd);
    handle_ = _lopen(path_.c_str(), OF_READ);
  }
  ~TempFile() {
    _lclose(handle_);
    unlink(path_.c_str());
  }
  HFILE handle() const { return handle_; }

 private:
  std::string path_;
  HFILE handle_;
};

std::vector<uint8_t> MakeHeader(uint32_t flags, const std::string &text, uint8_t textLength) {
  std::vector<uint8_t> h(TARN_HEADER_FIXED_SIZE, 0);
  memcpy(&h[1], &flags, 4);
  const int16_t gradient[6] = {1, 2, 3, -4, -5, -6};
  memcpy(&h[5], gradient, 12);
  for (int i = 0; i < 8; ++i) h[17 + i] = (uint8_t)(0xA0 + i);
  for (uint32_t i = 0; i < 16; ++i) {
    uint32_t v = 0x1000 + i;
    memcpy(&h[25 + 4 * i], &v, 4);
  }
  h[89] = 186;  // character set
  h[90] = 14;   // points
  h[91] = textLength;
  h.insert(h.end(), text.begin(), text.end());
  return h;
}

TEST(Header, FieldsAndFirstMember) {
  const std::string text("Arial\0Title of forty bytes\0Message!!!!\0", 40);
  std::vector<uint8_t> file = MakeHeader(0x40001108, text, 40);
  file.push_back(0xEE);  // the first member's first byte
  TempFile f(file);
  StubContext context = {};
  char buffer[PATH_BUFFER_SIZE];
  memset(buffer, 'x', sizeof buffer);
  ReadHeader(f.handle(), &context, buffer);

  EXPECT_EQ(context.Flags, 0x40001108u);
  EXPECT_EQ(context.SkipSplash, 1u);  // bit 30
  EXPECT_EQ(context.Gradient[0], 1);
  EXPECT_EQ(context.Gradient[5], -6);
  EXPECT_EQ(context.HeaderExtra[7], 0xA7);
  EXPECT_EQ(context.Sizes[0], 0x1000u);
  EXPECT_EQ(context.Sizes[15], 0x100Fu);
  EXPECT_EQ(context.CharSet, 186);
  EXPECT_EQ(context.PointSize, 14);
  EXPECT_EQ(context.TextLength, 40);
  EXPECT_EQ(context.pTextBlock, buffer);
  EXPECT_STREQ(TextBlockString(buffer, 0), "Arial");
  EXPECT_STREQ(TextBlockString(buffer, 1), "Title of forty bytes");
  EXPECT_STREQ(TextBlockString(buffer, 2), "Message!!!!");
  // The file stands at the first member: 92 + 40 bytes in.
  EXPECT_EQ(_llseek(f.handle(), 0, FILE_CURRENT), 132);
}

TEST(Header, EmptyTextBlockAndNoSkip) {
  TempFile f(MakeHeader(TARN_FLAG_FRAMED, "", 0));
  StubContext context = {};
  char buffer[PATH_BUFFER_SIZE];
  memset(buffer, 'x', sizeof buffer);
  ReadHeader(f.handle(), &context, buffer);
  EXPECT_EQ(context.SkipSplash, 0u);
  EXPECT_EQ(context.pTextBlock, buffer);
  EXPECT_EQ(_llseek(f.handle(), 0, FILE_CURRENT), TARN_HEADER_FIXED_SIZE);
  for (int i = 0; i < 3; ++i) EXPECT_STREQ(TextBlockString(buffer, i), "");
}

TEST(Header, TextBlockThatEndsNoStringStaysInsideItsBuffer) {
  // 255 bytes without a NUL, then a file that cannot supply a block at all.
  TempFile full(MakeHeader(0, std::string(255, 'A'), 255));
  StubContext context = {};
  char buffer[PATH_BUFFER_SIZE + 8];
  memset(buffer, 'x', sizeof buffer);
  ReadHeader(full.handle(), &context, buffer);
  EXPECT_EQ(strlen(TextBlockString(buffer, 0)), 255u);
  EXPECT_STREQ(TextBlockString(buffer, 1), "");
  EXPECT_STREQ(TextBlockString(buffer, 2), "");
  EXPECT_EQ(TextBlockString(buffer, 2), buffer + 255);

  // One string, then the file ends: the missing strings read as empty, and
  // nothing stale from before the read survives.
  TempFile cut(MakeHeader(0, std::string("Face\0Ti", 7), 200));
  memset(buffer, 'x', sizeof buffer);
  ReadHeader(cut.handle(), &context, buffer);
  EXPECT_STREQ(TextBlockString(buffer, 0), "Face");
  EXPECT_STREQ(TextBlockString(buffer, 1), "Ti");
  EXPECT_STREQ(TextBlockString(buffer, 2), "");
}

TEST(InitErrorText, DetailAndSystemText) {
  char text[INIT_ERROR_TEXT_SIZE];
  BuildInitErrorText(text, "(CRC)", nullptr);
  EXPECT_STREQ(text, "Could not initialize installation. (CRC)");
  BuildInitErrorText(text, "C:\\pkg.dat", "File not found.\r\n");
  EXPECT_STREQ(text, "Could not initialize installation. C:\\pkg.dat File not found.\r\n");
}

TEST(InitErrorText, LongTextIsCutAtTheBuffer) {
  char text[INIT_ERROR_TEXT_SIZE + 16];
  memset(text, 0x55, sizeof text);
  const std::string detail(300, 'd'), system(400, 's');
  BuildInitErrorText(text, detail.c_str(), system.c_str());
  std::string expected = "Could not initialize installation. " + detail + " " + system;
  expected.resize(INIT_ERROR_TEXT_SIZE - 1);
  EXPECT_EQ(std::string(text), expected);
  for (size_t i = INIT_ERROR_TEXT_SIZE; i < sizeof text; ++i) ASSERT_EQ(text[i], 0x55);
}

// The length check's rule.  A package built to 80,000 bytes (entry 13),
// then signed: a certificate table of 1,576 bytes appended at 80,000.
struct LengthCase {
  const char *label;
  uint32_t length, expected, certOffset, certSize;
  bool passes;
};
const LengthCase kLengthCases[] = {
    {"unsigned, as built", 80000, 80000, 0, 0, true},
    {"unsigned, a byte appended", 80001, 80000, 0, 0, false},
    {"unsigned, a byte cut", 79999, 80000, 0, 0, false},
    {"signed, as signed", 81576, 80000, 80000, 1576, true},
    {"signed, a byte appended", 81577, 80000, 80000, 1576, false},
    {"signed, a byte cut", 81575, 80000, 80000, 1576, false},
    {"signed, then cut back to the build", 80000, 80000, 80000, 1576, true},
    {"table not at entry 13 (padded by the signer)", 81580, 80000, 80004, 1576, false},
    {"table at entry 13 in a file cut inside the package", 79000, 80000, 80000, 1576, false},
    {"table that would wrap the 32-bit sum", 79000, 80000, 80000, 0xFFFFFFFFu - 999, false},
    {"table of size 0 at entry 13 in a longer file", 80010, 80000, 80000, 0, false},
    // A data file named on the command line gets no table (0, 0).
    {"data-location file, one byte longer", 80001, 80000, 0, 0, false},
    {"largest length", 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, true},
    {"table from 1 to the end of a 4 GiB file", 0xFFFFFFFFu, 1, 1, 0xFFFFFFFEu, true},
};

TEST(LengthCheck, SignedAndUnsignedFiles) {
  for (const LengthCase &c : kLengthCases)
    EXPECT_EQ(FileLengthPasses(c.length, c.expected, c.certOffset, c.certSize), c.passes)
        << c.label;
}

}  // namespace
