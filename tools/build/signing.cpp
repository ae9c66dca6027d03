// signing.cpp - running the author's signing command and checking what it
// gives back.
#include "tools/build/signing.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "tools/pe/pe_image.h"

namespace tarn {
namespace {

// A private temporary folder, removed with its contents.
struct SignFolder {
  fs::path path;
  SignFolder() {
    std::string pattern = (fs::temp_directory_path() / "tarn-sign-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      throw ToolError("cannot make a temporary folder for signing: " + std::string(std::strerror(errno)),
                      kExitUsage);
    path = pattern;
  }
  ~SignFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// A path as one word of /bin/sh: in single quotes, each quote closed,
// escaped and reopened.
std::string ShellQuote(const std::string &s) {
  std::string out = "'";
  for (char ch : s) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

// The command with {in} and {out} replaced; both must be there.
std::string Expand(const std::string &command, const fs::path &in, const fs::path &out) {
  if (command.find("{in}") == std::string::npos || command.find("{out}") == std::string::npos)
    throw ToolError("--sign: the command must name {in} and {out}: \"" + command + "\"", kExitUsage);
  std::string s;
  for (size_t i = 0; i < command.size();) {
    if (command.compare(i, 4, "{in}") == 0) {
      s += ShellQuote(in.string());
      i += 4;
    } else if (command.compare(i, 5, "{out}") == 0) {
      s += ShellQuote(out.string());
      i += 5;
    } else {
      s += command[i++];
    }
  }
  return s;
}

void RunCommand(const std::string &command, const std::string &what) {
  int status = std::system(command.c_str());
  if (status == -1) throw ToolError("--sign: cannot run the signing command for " + what, kExitUsage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw ToolError("--sign: the signing command failed for " + what + " (" +
                        (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                           : std::string("killed")) +
                        "): " + command,
                    kExitFailed);
}

// Where the signed file's certificate table is; a ToolError when it has
// none, or one that does not end the file.
CertificateTable CheckSigned(const Bytes &signed_, const std::string &what) {
  auto table = FindCertificateTable(signed_.data(), signed_.size());
  if (!table)
    throw ToolError("--sign: the signing command left " + what + " without a certificate table (no signature)");
  if (uint64_t(table->offset) + table->size != signed_.size())
    throw ToolError("--sign: the certificate table of the signed " + what +
                    " does not end the file (bytes follow the signature)");
  return *table;
}

}  // namespace

Bytes SignImage(const BuildConfig &c, const Bytes &image, const std::string &what) {
  if (!c.sign) return image;
  SignFolder folder;
  fs::path in = folder.path / "in.exe", out = folder.path / "out.exe";
  WriteWholeFile(in, image);
  RunCommand(Expand(*c.sign, in, out), what);
  Bytes signed_ = ReadWholeFile(out, "signed " + what, uint64_t(1) << 31);
  CertificateTable table = CheckSigned(signed_, what);
  // A signer appends the table (after padding to 8 bytes) and changes
  // only the checksum and the directory entry before it.
  if (table.offset < image.size())
    throw ToolError("--sign: the signing command changed " + what + " beyond appending a signature");
  return signed_;
}

void SignPackage(const BuildConfig &c, uint64_t firstLength) {
  if (!c.sign) return;
  if (c.split)
    throw ToolError("--sign: a split package cannot be signed: the stub reads its first volume to the end",
                    kExitUsage);
  const std::string what = "package " + ShownPath(c.output);
  Bytes package = ReadWholeFile(c.output, "package", uint64_t(1) << 40);
  try {
    Bytes signed_ = SignImage(c, package, what);
    CertificateTable table = CheckSigned(signed_, what);
    // The stub's length rule: entry 13 is where the table begins.
    if (c.lengthCheck && table.offset != firstLength)
      throw ToolError("--sign: the certificate table of the signed " + what + " begins at " +
                      std::to_string(table.offset) + ", not at the package's length " +
                      std::to_string(firstLength) + ": the stub would refuse it");
    fs::path temp = c.output;
    temp += ".signed";
    WriteWholeFile(temp, signed_);
    fs::rename(temp, c.output);
  } catch (...) {
    std::error_code ignored;
    fs::remove(c.output, ignored);
    throw;
  }
}

}  // namespace tarn
