// folder_beneath.cpp - openat, mkdirat and renameat under one folder, no
// link followed.
#include "tools/base/folder_beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace tarn {
namespace {

// Creates folders and files beneath a root by walking from one open folder descriptor to the next,
// so that a link met inside is refused instead of followed. Write and Copy share one sequence:
// Create opens a temporary file in the target's folder, the data goes in, the descriptor is
// closed, and Keep renames the file to its final name. When writing or closing fails, Discard
// removes the temporary file before the error is thrown. errno is saved ahead of such cleanup,
// because the cleanup calls may change it.
[[noreturn]] void Fail(const fs::path &shown, const std::string &what, int error) {
  throw ToolError(ShownPath(shown) + ": " + what + ": " + std::strerror(error), kExitUsage);
}

// Why `name` in `folder` could not be opened as a folder or file: a link
// there is named as such.
[[noreturn]] void FailOpening(int folder, const std::string &name, const fs::path &shown,
                              const std::string &what) {
  // Saved first, since fstatat below may overwrite errno.
  int error = errno;
  struct stat st;
  // Opening a link with O_NOFOLLOW gives ELOOP, or ENOTDIR when O_DIRECTORY is set too. A plain
  // file in a folder's place also gives ENOTDIR, so fstatat has to tell the two apart.
  if ((error == ELOOP || error == ENOTDIR) &&
      fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    throw ToolError(ShownPath(shown) + ": " + what +
                        ": it is a link, and nothing is written through a link inside the folder",
                    kExitUsage);
  Fail(shown, what, error);
}

}  // namespace

FolderBeneath::FolderBeneath(const fs::path &root) : root_(root) {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) throw ToolError(ShownPath(root) + ": cannot create the folder: " + ec.message(), kExitUsage);
  // No O_NOFOLLOW here: the root itself may be a link, unlike the folders below it.
  fd_ = FileDescriptor(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd_.valid()) Fail(root, "cannot open the folder", errno);
}

FileDescriptor FolderBeneath::OpenFolder(const fs::path &relative, bool create) const {
  // The walk starts from a duplicate, so the caller can close the result without closing the
  // root's descriptor. An empty `relative` returns this duplicate as it is.
  FileDescriptor folder(dup(fd_.get()));
  if (!folder.valid()) Fail(root_, "cannot open the folder", errno);
  fs::path walked = root_;
  for (const fs::path &part : relative) {
    const std::string name = part.string();
    walked /= part;
    // EEXIST is accepted whatever the name belongs to; the openat that follows refuses it if it is
    // a link or not a folder.
    if (create && mkdirat(folder.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
      Fail(walked, "cannot create the folder", errno);
    FileDescriptor next(openat(folder.get(), name.c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) FailOpening(folder.get(), name, walked, "cannot open the folder");
    // The move closes the parent's descriptor, so a deep path does not pile up open folders.
    folder = std::move(next);
  }
  return folder;
}

FolderBeneath::NewFile FolderBeneath::Create(const fs::path &relative) const {
  NewFile file;
  file.shown = Shown(relative);
  file.name = relative.filename().string();
  file.folder = OpenFolder(relative.parent_path(), true);
  // A short name of its own: one made by adding to the final name could
  // pass the file system's limit on a name's length.
  static thread_local std::mt19937 random{std::random_device{}()};
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0;; ++attempt) {
    file.temp = ".tarn-";
    // The - 1 leaves out the string's closing NUL, so the index runs from 0 to 61.
    for (int i = 0; i < 6; ++i) file.temp += kLetters[random() % (sizeof kLetters - 1)];
    // O_EXCL makes an existing name fail with EEXIST instead of being opened, and the loop then
    // draws another name.
    file.fd = openat(file.folder.get(), file.temp.c_str(),
                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (file.fd >= 0) return file;
    if (errno != EEXIST || attempt == 100) Fail(file.shown, "cannot create the file", errno);
  }
}

void FolderBeneath::Keep(NewFile &file) {
  // Both names are resolved in the same open folder, so the rename stays there even if the
  // folder's path changes meanwhile.
  if (renameat(file.folder.get(), file.temp.c_str(), file.folder.get(), file.name.c_str()) != 0)
    Fail(file.shown, "cannot rename into place", errno);
  // An empty `temp` marks the file as kept, and a later Discard does nothing.
  file.temp.clear();
}

void FolderBeneath::Discard(NewFile &file) {
  if (!file.temp.empty() && file.folder.valid()) unlinkat(file.folder.get(), file.temp.c_str(), 0);
  file.temp.clear();
}

void FolderBeneath::Write(const fs::path &relative, const Bytes &data) const {
  NewFile file = Create(relative);
  // Takes over the descriptor, so it is closed on the throwing paths too.
  FileDescriptor fd(file.fd);
  // write may take fewer bytes than it is given, so the loop resumes after those written. Empty
  // data skips it and yields an empty file.
  for (size_t at = 0; at < data.size();) {
    ssize_t n = write(fd.get(), data.data() + at, data.size() - at);
    if (n <= 0) {
      int error = errno;
      Discard(file);
      Fail(file.shown, "cannot write", error);
    }
    at += size_t(n);
  }
  // Some write errors show up only at close, so the result is checked before the file gets its
  // final name.
  if (fd.Close() != 0) {
    int error = errno;
    Discard(file);
    Fail(file.shown, "cannot write", error);
  }
  Keep(file);
}

void FolderBeneath::Copy(const fs::path &from, const fs::path &to) const {
  // The source is opened before Create runs, so a missing source or a link leaves no temporary
  // file behind. With `create` false, its missing folders are an error.
  FileDescriptor folder = OpenFolder(from.parent_path(), false);
  const std::string name = from.filename().string();
  FileDescriptor in(openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.valid()) FailOpening(folder.get(), name, Shown(from), "cannot read");
  NewFile file = Create(to);
  FileDescriptor out(file.fd);
  Bytes buffer(1 << 20);
  for (;;) {
    ssize_t n = read(in.get(), buffer.data(), buffer.size());
    ssize_t w = n > 0 ? write(out.get(), buffer.data(), size_t(n)) : 0;
    if (n < 0 || w != n) {
      int error = errno;
      Discard(file);
      Fail(n < 0 ? Shown(from) : file.shown, n < 0 ? "cannot read" : "cannot write", error);
    }
    // Zero bytes read means the end of the file, not a failure.
    if (n == 0) break;
  }
  if (out.Close() != 0) {
    int error = errno;
    Discard(file);
    Fail(file.shown, "cannot write", error);
  }
  Keep(file);
}

}  // namespace tarn
