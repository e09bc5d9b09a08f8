#include "platform/settings_store.h"

#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace plat {
namespace {

constexpr int64_t kMaxSettingsBytes = int64_t{16} << 20;  // far above any real store

struct Entry {
  std::string type;
  std::string name;
  std::string value;
};

bool NeedsEscape(unsigned char c) { return c <= 0x20 || c == '%' || c == 0x7F; }

std::string Escape(const std::string& s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (NeedsEscape(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(const std::string& s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return false;
    int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// Lines: "<type> <name> <value>", each field escaped. Malformed lines are skipped.
void ParseEntries(const std::string& text, std::vector<Entry>& entries) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string type, name, value;
    if (!(fields >> type >> name)) continue;
    fields >> value;  // an empty value has no third field
    Entry e;
    e.type = type;
    if (!Unescape(name, e.name) || !Unescape(value, e.value)) continue;
    entries.push_back(std::move(e));
  }
}

// Writes that need not survive a power loss go to a side file beside the store,
// renamed into place without a sync: it outlives the end of the process, and the store
// itself is only ever replaced by a synced write. The side file holds the whole store
// under a header with the hash of the store file it was made from and of its own body;
// it counts only while both match, so a stale or torn one is ignored.
constexpr char kPendingMagic[] = "velarn-pending";

uint64_t Fnv1a(const std::string& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string PendingPath(const std::string& path) { return path + ".pending"; }

bool ReadText(const std::string& path, std::string& text) {
  std::vector<uint8_t> bytes;
  if (!ReadRegularFile(path.c_str(), &bytes, kMaxSettingsBytes)) return false;
  text.assign(bytes.begin(), bytes.end());
  return true;
}

// The store as it stands: the side file's body when it belongs to the store file on
// disk, else the store file. False when neither exists. base gets the store file's bytes.
bool LoadCurrent(const std::string& path, std::string& text, std::string* base = nullptr) {
  std::string main, pending;
  bool haveMain = ReadText(path, main);
  if (base) *base = main;
  if (ReadText(PendingPath(path), pending)) {
    size_t eol = pending.find('\n');
    std::istringstream header(pending.substr(0, eol == std::string::npos ? 0 : eol));
    std::string magic;
    uint64_t mainHash = 0, bodyHash = 0;
    if (eol != std::string::npos && header >> magic >> std::hex >> mainHash >> bodyHash && magic == kPendingMagic) {
      std::string body = pending.substr(eol + 1);
      if (mainHash == Fnv1a(main) && bodyHash == Fnv1a(body)) {
        text = std::move(body);
        return true;
      }
    }
  }
  if (haveMain) text = std::move(main);
  return haveMain;
}

bool LoadEntries(const std::string& path, std::vector<Entry>& entries) {
  std::string text;
  if (!LoadCurrent(path, text)) return false;
  ParseEntries(text, entries);
  return true;
}

bool MakeDirs(const std::string& dir) {
  std::string partial;
  size_t pos = 0;
  while (pos <= dir.size()) {
    size_t next = dir.find('/', pos);
    if (next == std::string::npos) next = dir.size();
    partial = dir.substr(0, next);
    if (!partial.empty() && mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    pos = next + 1;
  }
  struct stat st{};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

SettingsStore gDefaultStore;
SettingsStore* gStore = nullptr;

}  // namespace

std::string SettingsStore::SanitiseComponent(const std::string& component) {
  std::string out;
  for (unsigned char c : component) out += (c < 0x20 || c == '/' || c == '\\' || c == 0x7F) ? '_' : static_cast<char>(c);
  if (out.empty() || out == "." || out == "..") out = "_" + out;
  return out;
}

std::string SettingsStore::Root() const {
  if (!root_.empty()) return root_;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/velarn";
  const char* home = std::getenv("HOME");
  return std::string(home && home[0] ? home : ".") + "/.config/velarn";
}

std::string SettingsStore::FilePath(const std::string& global, const std::string& local) const {
  return Root() + "/" + SanitiseComponent(global) + "/" + SanitiseComponent(local);
}

bool SettingsStore::Read(const std::string& global, const std::string& local, const std::string& name,
                         SettingsValue& out) const {
  std::vector<Entry> entries;
  if (!LoadEntries(FilePath(global, local), entries)) return false;
  for (const Entry& e : entries) {
    if (!SameName(e.name, name)) continue;
    out.isString = e.type == "sz";
    out.data = e.value;
    return true;
  }
  return false;
}

bool SettingsStore::Write(const std::string& global, const std::string& local, const std::string& name,
                          const SettingsValue& value, bool flush) const {
  std::string dir = Root() + "/" + SanitiseComponent(global);
  if (!MakeDirs(dir)) return false;
  std::string path = dir + "/" + SanitiseComponent(local);
  std::string current, base;
  std::vector<Entry> entries;
  if (LoadCurrent(path, current, &base)) ParseEntries(current, entries);
  bool replaced = false;
  for (Entry& e : entries) {
    if (!SameName(e.name, name)) continue;
    e.type = value.isString ? "sz" : "bin";
    e.value = value.data;
    replaced = true;
    break;
  }
  if (!replaced) entries.push_back(Entry{value.isString ? "sz" : "bin", name, value.data});
  std::string text;
  for (const Entry& e : entries) text += e.type + " " + Escape(e.name) + " " + Escape(e.value) + "\n";

  // The first write of a store makes the file itself, synced: the side file always has
  // a synced store to fall back on.
  if (!flush && ::access(path.c_str(), F_OK) == 0) {
    char header[64];
    std::snprintf(header, sizeof header, "%s %016llx %016llx\n", kPendingMagic,
                  static_cast<unsigned long long>(Fnv1a(base)), static_cast<unsigned long long>(Fnv1a(text)));
    TempFileWriter w;
    return w.Create(PendingPath(path), 0600) && w.Write(header, std::strlen(header)) &&
           w.Write(text.data(), text.size()) && w.Commit(false, false);
  }
  // A flushed write takes everything pending with it; the side file goes in the same
  // folder sync as the rename.
  TempFileWriter w;
  if (!w.Create(path, 0600) || !w.Write(text.data(), text.size()) || !w.Commit(false)) return false;
  ::unlink(PendingPath(path).c_str());
  SyncFolderOf(path);
  return true;
}

SettingsStore& Settings() { return gStore ? *gStore : gDefaultStore; }
void SetSettings(SettingsStore* store) { gStore = store; }

}  // namespace plat
