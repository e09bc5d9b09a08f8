#include "platform/settings_store.h"

#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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
bool LoadEntries(const std::string& path, std::vector<Entry>& entries) {
  std::vector<uint8_t> bytes;
  if (!ReadRegularFile(path.c_str(), &bytes, kMaxSettingsBytes)) return false;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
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
  std::vector<Entry> entries;
  LoadEntries(path, entries);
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

  FileChunk chunk{text.data(), text.size()};
  return WriteFileAtomically(path.c_str(), &chunk, 1, flush, 0600);
}

SettingsStore& Settings() { return gStore ? *gStore : gDefaultStore; }
void SetSettings(SettingsStore* store) { gStore = store; }

}  // namespace plat
