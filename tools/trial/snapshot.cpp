// snapshot.cpp - file trees with SHA-256 (OpenSSL), Wine's registry files.
#include "tools/trial/snapshot.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <fstream>
#include <memory>
#include <sstream>

namespace tarn::trial {

// Records the regular files of a folder and the registry values of a prefix, and lists how two
// such states differ. ScanTree notes size, time and inode but no hash, which keeps a scan cheap;
// DiffTrees hashes a file when one of these differs or the file is new. ReadRegistry feeds two
// registry files through ParseRegistryFile into one map of key, value name and data, which
// DiffRegistry compares. Both diffs append to the caller's Changes without clearing it.
FileTree ScanTree(const fs::path &root, const std::vector<std::string> &skip) {
  FileTree tree;
  tree.root = root;
  std::error_code ec;
  auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // The skip list applies to folders directly under the root; a deeper folder of the same name
    // is still scanned.
    if (it.depth() == 0 && it->is_directory()) {
      std::string name = it->path().filename().string();
      bool skipped = false;
      for (const auto &s : skip) skipped |= name == s;
      if (skipped) {
        it.disable_recursion_pending();
        continue;
      }
    }
    struct stat st;
    // lstat does not follow links, so a symlink is left out even when it leads to a regular file.
    if (lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    FileState f;
    f.size = uint64_t(st.st_size);
    f.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    f.inode = st.st_ino;
    // Keyed by the path below the root, so trees scanned at different places can be compared.
    tree.files[it->path().lexically_relative(root).generic_string()] = f;
  }
  return tree;
}

// Gives lowercase hex, or "" when the file cannot be opened or read; the diff takes an empty hash
// as unknown.
std::string FileSha256(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || !EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr)) return "";
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), std::streamsize(buffer.size()));
    // The last read usually comes up short and fails the stream, yet its bytes still count, hence
    // gcount.
    if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), size_t(in.gcount()));
  }
  if (in.bad()) return "";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  std::string hex;
  char two[3];
  for (unsigned i = 0; i < length; i++) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

namespace {

std::string WindowsPath(const std::string &drive, const std::string &rel) {
  std::string path = drive + "\\" + rel;
  for (char &c : path)
    if (c == '/') c = '\\';
  return path;
}

// The contents `before` had, from the original when it is still that file.
std::string BeforeSha(const FileState &before, const fs::path &original, const std::string &rel) {
  // A hash already known wins. Otherwise the original may stand in for the old file while it still
  // has the recorded inode; with another inode its bytes prove nothing and the result is "".
  if (!before.sha.empty()) return before.sha;
  if (original.empty()) return "";
  struct stat st;
  fs::path path = original / rel;
  if (lstat(path.c_str(), &st) != 0 || st.st_ino != before.inode) return "";
  return FileSha256(path);
}

}  // namespace

// Also fills the hashes in `after`, so a tree passed on as the `before` of a later diff can supply
// old hashes by itself. sharedWrite is set to true here but never reset, so the caller must
// initialise it.
void DiffTrees(FileTree &before, FileTree &after, const fs::path &original, const std::string &drive,
               Changes &changes, bool &sharedWrite) {
  for (auto &[rel, now] : after.files) {
    auto was = before.files.find(rel);
    if (was == before.files.end()) {
      now.sha = FileSha256(after.root / rel);
      changes.filesCreated.push_back({WindowsPath(drive, rel), std::nullopt, now.size, "", now.sha});
      continue;
    }
    FileState &old = was->second;
    // Same size, time and inode count as unchanged, and the file is not read. The hash carried
    // over may be empty.
    if (old.size == now.size && old.mtimeNs == now.mtimeNs && old.inode == now.inode) {
      now.sha = old.sha;
      continue;
    }
    now.sha = FileSha256(after.root / rel);
    std::string oldSha = old.sha;
    struct stat st;
    fs::path path = original / rel;
    // A hard-linked file shares its inode with the original. If both trees show inode 50 and the
    // original has 50 too, the write went through the link and the old bytes are gone, so oldSha
    // stays empty. If `after` shows 71 instead, the file was replaced and the original can still
    // be hashed.
    if (oldSha.empty() && !original.empty() && lstat(path.c_str(), &st) == 0 && st.st_ino == old.inode) {
      // Written in place through a link: the original changed with it.
      if (old.inode == now.inode)
        sharedWrite = true;
      else
        oldSha = FileSha256(path);
    }
    if (!oldSha.empty() && oldSha == now.sha) continue;  // rewritten with the same bytes
    changes.filesChanged.push_back({WindowsPath(drive, rel), old.size, now.size, oldSha, now.sha});
  }
  for (auto &[rel, old] : before.files) {
    if (after.files.count(rel)) continue;
    changes.filesRemoved.push_back(
        {WindowsPath(drive, rel), old.size, std::nullopt, BeforeSha(old, original, rel), ""});
  }
}

// ----------------------------------------------------------------- registry

namespace {

// Three bytes are enough, as Unquote passes at most four hex digits (0xFFFF). For example, 0xE9
// becomes C3 A9.
void AppendUtf8(std::string &out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// A quoted string of a registry file from s[i] (the opening quote); leaves
// i after the closing quote.
std::string Unquote(const std::string &s, size_t &i) {
  std::string out;
  for (i++; i < s.size() && s[i] != '"'; i++) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    char e = s[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      // Kept as a visible backslash and 0, so that no NUL byte enters the text.
      case '0': out += "\\0"; break;
      case 'x': {
        uint32_t c = 0;
        size_t n = 0;
        // Stops after four digits, so in \x00e9a the final "a" is ordinary text.
        while (n < 4 && i + 1 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1]))) {
          c = c * 16 + uint32_t(std::stoi(std::string(1, s[++i]), nullptr, 16));
          n++;
        }
        AppendUtf8(out, c);
        break;
      }
      default: out += e;
    }
  }
  // Without a closing quote i ends at s.size(), which makes ParseRegistryFile drop a line whose
  // name is unterminated.
  if (i < s.size()) i++;
  return out;
}

std::string UnescapeKey(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\\') i++;
    out += s[i];
  }
  return out;
}

const char *TypeName(unsigned long type) {
  switch (type) {
    case 0: return "REG_NONE";
    case 1: return "REG_SZ";
    case 2: return "REG_EXPAND_SZ";
    case 3: return "REG_BINARY";
    case 4: return "REG_DWORD";
    case 7: return "REG_MULTI_SZ";
    case 11: return "REG_QWORD";
    default: return nullptr;
  }
}

RegistryValue ParseData(const std::string &data) {
  RegistryValue v;
  size_t i = 0;
  if (!data.empty() && data[0] == '"') {
    v.type = "REG_SZ";
    v.data = Unquote(data, i);
  } else if (data.rfind("dword:", 0) == 0) {
    v.type = "REG_DWORD";
    v.data = "0x" + data.substr(6);
  } else if (data.rfind("str(", 0) == 0 || data.rfind("hex(", 0) == 0) {
    size_t close = data.find("):");
    // Offset 4 skips "str(" or "hex(", and the number is hexadecimal: "hex(b):" gives 11,
    // REG_QWORD. A type without a name, such as 5, is shown as "type 5".
    unsigned long type = close == std::string::npos ? 0 : std::strtoul(data.c_str() + 4, nullptr, 16);
    const char *name = TypeName(type);
    v.type = name ? name : "type " + std::to_string(type);
    if (close == std::string::npos) {
      v.data = data;
    } else if (data[0] == 's') {
      i = close + 2;
      v.data = i < data.size() && data[i] == '"' ? Unquote(data, i) : data.substr(close + 2);
    } else {
      v.data = "hex:" + data.substr(close + 2);
    }
  } else if (data.rfind("hex:", 0) == 0) {
    v.type = "REG_BINARY";
    v.data = data;
  } else {
    v.type = "?";
    v.data = data;
  }
  return v;
}

}  // namespace

// A value belongs to the last key header read, and lines before the first header are ignored. A
// key without values makes no entry, so the diff does not see it. Repeated values overwrite
// earlier ones in `into`.
void ParseRegistryFile(const std::string &text, const std::string &rootName, Registry &into) {
  std::istringstream in(text);
  std::string line, key;
  bool inKey = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      // The last bracket ends the key, so a key name may contain "]" and text after the bracket is
      // dropped.
      size_t close = line.rfind(']');
      if (close == std::string::npos) continue;
      key = rootName + "\\" + UnescapeKey(line.substr(1, close - 1));
      inKey = true;
      continue;
    }
    if (!inKey || (line[0] != '"' && line[0] != '@')) continue;
    // Long hex values go on over lines that end in "\".
    while (!line.empty() && line.back() == '\\') {
      std::string next;
      if (!std::getline(in, next)) break;
      // The backslash and the next line's indent go: "hex:01,\" followed by "  02" becomes
      // "hex:01,02".
      line.pop_back();
      size_t start = next.find_first_not_of(' ');
      line += start == std::string::npos ? "" : next.substr(start);
    }
    std::string name;
    size_t i = 0;
    // "@" is the key's default value, stored under the empty name.
    if (line[0] == '@') {
      i = 1;
    } else {
      name = Unquote(line, i);
    }
    if (i >= line.size() || line[i] != '=') continue;
    into[key][name] = ParseData(line.substr(i + 1));
  }
}

Registry ReadRegistry(const fs::path &prefix) {
  Registry registry;
  // A file that cannot be opened reads as empty text and adds no entries.
  for (auto [file, root] : {std::pair{"user.reg", "HKCU"}, std::pair{"system.reg", "HKLM"}}) {
    std::ifstream in(prefix / file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    ParseRegistryFile(text.str(), root, registry);
  }
  return registry;
}

namespace {

// Keys Wine itself rewrites whenever a session starts (the display and
// monitor entries of its graphics driver): not the package's doing.
bool WineBookkeeping(const std::string &key) {
  static const char *const kKeys[] = {
      "HKLM\\System\\CurrentControlSet\\Control\\Class\\{4D36E968-E325-11CE-BFC1-08002BE10318}",
      "HKLM\\System\\CurrentControlSet\\Control\\Class\\{4D36E96E-E325-11CE-BFC1-08002BE10318}",
  };
  for (const char *k : kKeys) {
    size_t n = std::strlen(k);
    // Ignores case and matches the key itself or a subkey; the backslash test keeps out a sibling
    // whose name merely starts the same.
    if (key.size() >= n && strncasecmp(key.c_str(), k, n) == 0 && (key.size() == n || key[n] == '\\')) return true;
  }
  return false;
}

}  // namespace

void DiffRegistry(const Registry &before, const Registry &after, Changes &changes) {
  // Stands in for a key found on one side, so that its values all come out as created or removed.
  static const std::map<std::string, RegistryValue> kNone;
  for (const auto &[key, values] : after) {
    if (WineBookkeeping(key)) continue;
    auto was = before.find(key);
    const auto &old = was == before.end() ? kNone : was->second;
    for (const auto &[name, value] : values) {
      auto v = old.find(name);
      if (v == old.end())
        changes.valuesCreated.push_back({key, name, "", value.type, "", value.data});
      else if (!(v->second == value))
        changes.valuesChanged.push_back({key, name, v->second.type, value.type, v->second.data, value.data});
    }
  }
  // The first pass walks `after` and cannot meet values that are gone, so this one looks for them
  // from `before`.
  for (const auto &[key, values] : before) {
    if (WineBookkeeping(key)) continue;
    auto now = after.find(key);
    const auto &cur = now == after.end() ? kNone : now->second;
    for (const auto &[name, value] : values)
      if (!cur.count(name)) changes.valuesRemoved.push_back({key, name, value.type, "", value.data, ""});
  }
}

}  // namespace tarn::trial
