#include "foundation/content.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "foundation/hash.h"
#include "foundation/hub.h"
#include "foundation/msgbox.h"
#include "foundation/sjis.h"
#include "foundation/texts.h"
#include "platform/files.h"
#include "platform/system.h"

namespace {

constexpr size_t kArchiveHeaderBytes = 28;
constexpr char kMagicV1[16] = "VelarnArcV1.000";
constexpr char kMagicV2[16] = "VelarnArcV2.000";

struct FolderIndexEntry {
  uint32_t key;
  uint32_t folder;       // index into Mount::folders
  std::string realName;  // the name on disk (UTF-8), for opening
};

struct Mount {
  std::string path;  // archive: the file; folder: the folder with a trailing '/'
  std::string name;  // mount name as given (CP932)
  int group = 0;
  int kind = 0;  // 1 archive, 0 folder
  // Archive table, sorted by key, in one block: count entries {key, offset, size}, then
  // buckets+1 starts of the key ranges that share their top bits (the search index).
  uint32_t count = 0;
  uint32_t bucketBits = 0;
  std::unique_ptr<uint32_t[]> table;
  std::vector<FolderIndexEntry> index;
  std::vector<std::string> folders;

  uint32_t Key(size_t i) const { return table[3 * i]; }
  uint32_t Offset(size_t i) const { return table[3 * i + 1]; }
  uint32_t Size(size_t i) const { return table[3 * i + 2]; }
  const uint32_t* Buckets() const { return table.get() + 3 * static_cast<size_t>(count); }
  size_t TableWords() const { return 3 * static_cast<size_t>(count) + (size_t{1} << bucketBits) + 1; }
  bool HasTable() const { return kind == 1 && table != nullptr; }
};

std::recursive_mutex& MountLock() {
  static std::recursive_mutex lock;
  return lock;
}
std::list<Mount> gMountList;
std::string gFastReadFolder;  // physical, ends in '/', or empty
std::string gFastReadReal;    // its real path, ends in '/', or empty

// ---- names ------------------------------------------------------------------------

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool EqualsNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'A' && *a <= 'Z') ? *a + 32 : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? *b + 32 : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// What the lookups need to know of a name, from one pass over it.
struct NameInfo {
  bool confined = true;    // not absolute, no drive, no ".." component
  bool separator = false;  // holds a folder
  bool audio = false;      // ".ogg" or ".wav"
  bool ascii = false;      // plain ASCII throughout
  bool haveKey = false;    // key already computed on the way
  uint32_t key = 0;
  const char* base;        // the final component
  const char* end;
};

// 0 ordinary, 1 NUL, 2 separator, 3 '.', 4 lead byte of a double-byte character.
constexpr std::array<uint8_t, 256> kNameClass = [] {
  std::array<uint8_t, 256> t{};
  t[0] = 1;
  t['\\'] = 2;
  t['/'] = 2;
  t['.'] = 3;
  for (int c = 0x81; c <= 0xFC; ++c)
    if (c <= 0x9F || c >= 0xE0) t[c] = 4;
  return t;
}();

NameInfo AnalyseSlow(const char* name);

// Most names are plain ASCII file names without a folder: those are told apart (and
// keyed) eight bytes at a time; everything else takes the character walk.
NameInfo Analyse(const char* name) {
  const size_t len = std::strlen(name);
  uint32_t key = 0;
  if (!PlainFileKeyHash(name, len, &key)) return AnalyseSlow(name);
  NameInfo info;
  info.base = name;
  info.end = name + len;
  info.ascii = true;
  info.key = key;
  info.haveKey = true;
  const bool drive = ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':';
  info.confined = !drive && !(len == 2 && name[0] == '.' && name[1] == '.');
  info.audio = len >= 4 && (EqualsNoCase(info.end - 4, ".ogg") || EqualsNoCase(info.end - 4, ".wav"));
  return info;
}

NameInfo AnalyseSlow(const char* name) {
  NameInfo info;
  info.base = name;
  if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':') info.confined = false;
  if (IsSeparator(name[0])) info.confined = false;
  const char* comp = name;
  const char* dot = nullptr;
  const char* p = name;
  for (;; ++p) {
    const uint8_t k = kNameClass[static_cast<uint8_t>(*p)];
    if (k == 0) continue;
    if (k == 3) {
      dot = p;
      continue;
    }
    if (k == 4) {
      if (p[1]) ++p;
      continue;
    }
    if (p - comp == 2 && comp[0] == '.' && comp[1] == '.') info.confined = false;
    if (k == 1) break;
    info.separator = true;
    comp = info.base = p + 1;
    dot = nullptr;
  }
  info.end = p;
  info.audio = dot && p - dot == 4 && (EqualsNoCase(dot, ".ogg") || EqualsNoCase(dot, ".wav"));
  return info;
}

bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<uint8_t>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// A name read from the disk as engine text: UTF-8 names are converted, others are taken
// as CP932 already.
std::string DiskNameToCp932(const std::string& disk) { return ValidUtf8(disk) ? Utf8ToCp932(disk) : disk; }

bool IsDirectory(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

// base ("" for the working folder, else ending in '/') + rel, each component matched
// without regard to ASCII letter case when the exact name is missing.
std::string ResolveNoCase(const std::string& base, const std::string& rel) {
  std::string path = base;
  size_t pos = 0;
  while (pos <= rel.size()) {
    size_t next = rel.find('/', pos);
    if (next == std::string::npos) next = rel.size();
    std::string comp = rel.substr(pos, next - pos);
    pos = next + 1;
    if (comp.empty()) continue;
    std::string exact = path + comp;
    if (!Exists(exact)) {
      DIR* dir = opendir(path.empty() ? "." : path.c_str());
      if (dir) {
        while (dirent* e = readdir(dir)) {
          if (strcasecmp(e->d_name, comp.c_str()) == 0) {
            exact = path + e->d_name;
            break;
          }
        }
        closedir(dir);
      }
    }
    path = exact;
    if (next < rel.size()) path += '/';
  }
  return path;
}

std::string StripTextMode(const char* mode) {
  std::string m;
  for (const char* p = mode; *p; ++p)
    if (*p != 't') m += *p;
  return m;
}

// ---- the game's folders ------------------------------------------------------------

// The folders content may come from: the working folder and the fast-read folder, each
// also by its real path (mounts keep real paths). Each ends in '/'.
std::vector<std::string> ContentRoots() {
  std::vector<std::string> roots;
  if (!gFastReadFolder.empty()) roots.push_back(gFastReadFolder);
  if (!gFastReadReal.empty()) roots.push_back(gFastReadReal);
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) roots.push_back(std::string(cwd) + (cwd[1] ? "/" : ""));
  return roots;
}

// The root a physical path lies under and the rest of the path, or false.
bool SplitAtRoot(const std::string& path, std::string* root, std::string* rel) {
  for (const std::string& r : ContentRoots()) {
    if (path.size() > r.size() && path.compare(0, r.size(), r) == 0) {
      *root = r;
      *rel = path.substr(r.size());
      return true;
    }
  }
  if (path.empty() || path[0] == '/') return false;
  root->clear();  // the working folder
  *rel = path;
  return true;
}

// A content file opened beneath the game folder it lies in: no link may lead out of it,
// and only regular files open (a FIFO never blocks). -1 otherwise.
int OpenContentFd(const std::string& path) {
  std::string root, rel;
  if (!SplitAtRoot(path, &root, &rel)) return -1;
  if (root.empty()) return plat::OpenFileBeneath(AT_FDCWD, rel);
  int dir = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  int fd = plat::OpenFileBeneath(dir, rel);
  ::close(dir);
  return fd;
}

// The real path of a file or folder found under root, when it lies inside root; else "".
std::string RealPathInside(const std::string& root, const std::string& folder) {
  char* real = realpath(folder.c_str(), nullptr);
  if (!real) return "";
  std::string r = real;
  std::free(real);
  char* top = realpath(root.empty() ? "." : root.c_str(), nullptr);
  if (!top) return "";
  std::string t = top;
  std::free(top);
  bool inside = r == t || (r.compare(0, t.size(), t) == 0 && (t == "/" || r[t.size()] == '/'));
  return inside ? r : "";
}

FILE* OpenPhysical(const std::string& path, const char* mode) {
  int fd = OpenContentFd(path);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, StripTextMode(mode).c_str());
  if (!f) ::close(fd);
  return f;
}

int64_t StreamLength(FILE* f) {
  struct stat st{};
  return fstat(fileno(f), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

uint64_t FileTimeOf(FILE* f) {
  struct stat st{};
  if (fstat(fileno(f), &st) != 0) return 0;
  // 100 ns units since 1601-01-01.
  return (static_cast<uint64_t>(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull +
         static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100u;
}

// ---- archives ------------------------------------------------------------------------

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

[[noreturn]] void ArchiveDamaged(const char* name, FILE* f) {
  std::fclose(f);
  ShowErrorBox(kMsgArchiveDamaged, name);
  plat::ExitProcess(-1);
}

// Reads and checks the header and table; any inconsistency ends the process.
void LoadArchive(FILE* f, const char* name, Mount& m) {
  const uint64_t fileSize = static_cast<uint64_t>(StreamLength(f));
  uint8_t header[kArchiveHeaderBytes];
  if (std::fread(header, 1, sizeof header, f) != sizeof header) ArchiveDamaged(name, f);
  int version = std::memcmp(header, kMagicV1, 16) == 0 ? 1 : std::memcmp(header, kMagicV2, 16) == 0 ? 2 : 0;
  if (version == 0) ArchiveDamaged(name, f);
  const uint64_t n = ReadU32(header + 16);
  const uint64_t pairBytes = version == 1 ? (n + 1) * 8 : n * 12;
  const uint64_t tableEnd = kArchiveHeaderBytes + pairBytes;
  if (tableEnd > fileSize) ArchiveDamaged(name, f);  // the table cannot be there

  std::vector<uint8_t> raw(static_cast<size_t>(pairBytes));
  if (!raw.empty() && std::fread(raw.data(), 1, raw.size(), f) != raw.size()) ArchiveDamaged(name, f);

  uint32_t bits = 0;
  while (bits < 24 && (uint64_t{1} << bits) * 8 < n) ++bits;  // about eight keys per bucket
  const size_t buckets = size_t{1} << bits;
  auto table = std::make_unique<uint32_t[]>(static_cast<size_t>(n) * 3 + buckets + 1);
  uint32_t* entries = table.get();
  uint64_t dataEnd = tableEnd;
  for (uint64_t i = 0; i < n; ++i) {
    uint64_t off, size;
    if (version == 1) {
      entries[3 * i] = ReadU32(&raw[i * 8]);
      off = ReadU32(&raw[i * 8 + 4]);
      uint64_t nextOff = ReadU32(&raw[(i + 1) * 8 + 4]);
      if (nextOff < off) ArchiveDamaged(name, f);
      size = nextOff - off;
    } else {
      entries[3 * i] = ReadU32(&raw[i * 12]);
      off = ReadU32(&raw[i * 12 + 4]);
      size = ReadU32(&raw[i * 12 + 8]);
    }
    if (off < tableEnd) ArchiveDamaged(name, f);
    if (i > 0 && entries[3 * i] < entries[3 * (i - 1)]) ArchiveDamaged(name, f);  // lookups need the order
    entries[3 * i + 1] = static_cast<uint32_t>(off);
    entries[3 * i + 2] = static_cast<uint32_t>(size);
    dataEnd = std::max(dataEnd, off + size);
  }
  if (version == 1) {
    dataEnd = ReadU32(&raw[n * 8 + 4]);
    if (dataEnd < tableEnd) ArchiveDamaged(name, f);
  }
  // The file must end exactly where the member data ends.
  if (dataEnd != fileSize) ArchiveDamaged(name, f);
  uint32_t* starts = entries + 3 * n;
  size_t i = 0;
  for (size_t b = 0; b <= buckets; ++b) {
    while (i < n && (static_cast<uint64_t>(entries[3 * i]) >> (32 - bits)) < b) ++i;
    starts[b] = static_cast<uint32_t>(i);
  }
  m.count = static_cast<uint32_t>(n);
  m.bucketBits = bits;
  m.table = std::move(table);
}

// First entry with the key, or -1: the bucket of its top bits, then a search inside it.
int64_t FindKey(const Mount& m, uint32_t key) {
  const uint32_t bucket = static_cast<uint32_t>(static_cast<uint64_t>(key) >> (32 - m.bucketBits));
  const size_t end = m.Buckets()[bucket + 1];
  size_t lo = m.Buckets()[bucket], hi = end;
  // Buckets hold about eight keys; a crowded one (a crafted archive) is first narrowed by
  // halves: the first key not below the one sought then lies in [lo, hi].
  while (hi - lo > 16) {
    size_t mid = lo + (hi - lo) / 2;
    if (m.Key(mid) < key) lo = mid + 1;
    else hi = mid;
  }
  for (; lo < end; ++lo)
    if (m.Key(lo) >= key) return m.Key(lo) == key ? static_cast<int64_t>(lo) : -1;
  return -1;
}

// ---- folders -------------------------------------------------------------------------

bool SkippedExtension(const std::string& cp932Name) {
  static const char* const kSkipped[] = {".lnk", ".exe", ".com", ".dll", ".log", ".sue", ".vix",
                                         ".vdb", ".vls", ".vlh", ".db",  ".txt", ".bat"};
  const char* dot = nullptr;
  for (const char* p = cp932Name.c_str(); *p; p += SjisCharLen(p))
    if (*p == '.') dot = p;
  if (!dot) return false;
  for (const char* ext : kSkipped)
    if (EqualsNoCase(dot, ext)) return true;
  return false;
}

bool SkippedFolder(const std::string& name) {
  return name.back() == '.' || EqualsNoCase(name.c_str(), "debuginfo") || EqualsNoCase(name.c_str(), "vdb") ||
         name.find("backup") != std::string::npos;
}

struct ScanState {
  std::unordered_map<uint32_t, std::vector<uint32_t>> byKey;  // for the duplicate check
  std::set<std::pair<dev_t, ino_t>> visited;                  // no loops through links
  std::string root;                                           // the game folder of the mount
};

void ScanFolder(Mount& m, const std::string& folder, ScanState& state) {
  struct stat dst{};
  if (stat(folder.c_str(), &dst) != 0 || !state.visited.insert({dst.st_dev, dst.st_ino}).second) return;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) names.emplace_back(e->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());

  m.folders.push_back(folder);
  const auto folderId = static_cast<uint32_t>(m.folders.size() - 1);
  size_t before = m.index.size();
  std::vector<std::string> subfolders;
  for (const std::string& name : names) {
    if (name.empty() || name[0] == '.') continue;  // hidden entries
    std::string full = folder + "/" + name;
    struct stat st{};
    if (lstat(full.c_str(), &st) != 0) continue;
    // A link is indexed only when it leads to a place inside the game folder.
    if (S_ISLNK(st.st_mode) && (RealPathInside(state.root, full).empty() || stat(full.c_str(), &st) != 0)) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!SkippedFolder(name)) subfolders.push_back(full);
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    std::string cp932 = DiskNameToCp932(name);
    if (SkippedExtension(cp932)) continue;
    uint32_t key = Crc32LowerString(cp932.c_str());
    auto& same = state.byKey[key];
    for (uint32_t earlier : same) {
      ShowRetryErrorBox(kMsgDuplicateFile, cp932.c_str(), Utf8ToCp932(m.folders[m.index[earlier].folder]).c_str(),
                        Utf8ToCp932(folder).c_str());
    }
    same.push_back(static_cast<uint32_t>(m.index.size()));
    m.index.push_back(FolderIndexEntry{key, folderId, name});
    PumpMessages();
  }
  // Files come before the subfolders' files, as a depth-first walk of each folder.
  for (const std::string& sub : subfolders) ScanFolder(m, sub, state);
  if (m.index.size() == before && folderId == m.folders.size() - 1) m.folders.pop_back();
}

// ---- mounts --------------------------------------------------------------------------

Mount* FindMount(const char* name) {
  std::string lower = SjisLower(name);
  for (Mount& m : gMountList)
    if (SjisLower(m.name) == lower) return &m;
  return nullptr;
}

void ClearMountRecord(Mount& m) {
  m.table.reset();
  m.count = 0;
  m.index.clear();
  m.index.shrink_to_fit();
  m.folders.clear();
}

int OpenMount(const char* name, Mount& m) {
  std::string phys = PhysicalName(name);
  std::string archive;
  FILE* f = nullptr;
  if (!gFastReadFolder.empty()) {
    archive = ResolveNoCase(gFastReadFolder, phys + ".arc");
    f = OpenPhysical(archive, "rb");
  }
  if (!f) {
    archive = ResolveNoCase("", phys + ".arc");
    f = OpenPhysical(archive, "rb");
  }
  if (f) {
    LoadArchive(f, name, m);
    std::fclose(f);
    char* real = realpath(archive.c_str(), nullptr);
    m.path = real ? real : archive;
    std::free(real);
    m.name = name;
    m.kind = 1;
    return 1;
  }
  ClearMountRecord(m);
  // The folder, by its real path, only when it lies inside its game folder.
  std::string folder, root;
  if (!gFastReadFolder.empty() && IsDirectory(ResolveNoCase(gFastReadFolder, phys))) {
    root = gFastReadFolder;
    folder = RealPathInside(root, ResolveNoCase(gFastReadFolder, phys));
  }
  if (folder.empty() && IsDirectory(ResolveNoCase("", phys))) {
    root.clear();
    folder = RealPathInside(root, ResolveNoCase("", phys));
  }
  if (folder.empty()) return -1;
  m.name = name;
  m.path = folder + "/";
  m.kind = 0;
  ScanState state;
  state.root = root;
  ScanFolder(m, folder, state);
  return m.index.empty() ? -1 : 0;
}

// ---- lookups -------------------------------------------------------------------------

enum class Op { Open, Size, Time, Resolve };

struct Hit {
  FILE* file = nullptr;
  int64_t size = 0;
  uint64_t time = 0;
  std::string path;
};

// Tries one physical file for the operation.
bool TryFile(const std::string& path, Op op, const char* mode, Hit& hit) {
  FILE* f = OpenPhysical(path, op == Op::Open ? mode : "rb");
  if (!f) return false;
  hit.size = StreamLength(f);
  hit.time = FileTimeOf(f);
  hit.path = path;
  if (op == Op::Open) hit.file = f;
  else std::fclose(f);
  return true;
}

inline bool TryFastRead(const char* name, Op op, const char* mode, Hit& hit) {
  if (gFastReadFolder.empty()) return false;
  return TryFile(ResolveNoCase(gFastReadFolder, PhysicalName(name)), op, mode, hit);
}

uint32_t KeyOf(const NameInfo& info) {
  if (info.haveKey) return info.key;
  const auto size = static_cast<size_t>(info.end - info.base);
  return info.ascii ? Crc32LowerAscii(info.base, size) : Crc32LowerBytes(info.base, size);
}

bool Lookup(const char* name, Op op, const char* mode, Hit& hit) {
  if (!name || !*name) return false;
  const NameInfo info = Analyse(name);
  if (!info.confined) return false;
  std::lock_guard<std::recursive_mutex> lock(MountLock());
  const bool audio = info.audio;
  if (!audio && TryFastRead(name, op, mode, hit)) return true;
  if ((op == Op::Open || op == Op::Resolve) && info.separator) return false;
  bool haveKey = false;
  uint32_t key = 0;
  for (Mount& m : gMountList) {
    if (m.kind == 0 && !m.index.empty()) {
      if (op == Op::Size && !audio && m.group == 1) continue;
      if (!haveKey) key = KeyOf(info), haveKey = true;
      for (const FolderIndexEntry& e : m.index) {
        if (e.key != key) continue;
        std::string path = m.folders[e.folder] + "/" + e.realName;
        if (op == Op::Resolve) {
          hit.path = path;
          return true;
        }
        if (TryFile(path, op, mode, hit)) return true;
      }
    } else if (m.HasTable()) {
      if (op == Op::Time) continue;
      if (!haveKey) key = KeyOf(info), haveKey = true;
      int64_t i = FindKey(m, key);
      if (i < 0) continue;
      hit.size = m.Size(static_cast<size_t>(i));
      if (op == Op::Resolve) hit.path = m.path;
      if (op != Op::Open) return true;
      FILE* f = OpenPhysical(m.path, mode);
      if (!f) continue;
      if (fseeko(f, static_cast<off_t>(m.Offset(static_cast<size_t>(i))), SEEK_SET) != 0) {
        std::fclose(f);
        continue;
      }
      hit.file = f;
      return true;
    }
  }
  if (audio && TryFastRead(name, op, mode, hit)) return true;
  return false;
}

}  // namespace

bool IsConfinedName(const char* name) { return name && Analyse(name).confined; }

std::string PhysicalName(const char* name) {
  std::string cp932;
  for (const char* p = name; *p;) {
    size_t n = SjisCharLen(p);
    if (n == 1 && *p == '\\') cp932 += '/';
    else cp932.append(p, n);
    p += n;
  }
  return Cp932ToUtf8(cp932);
}

int MountArchiveOrFolder(const char* name, int group) {
  if (!name || !*name || !IsConfinedName(name)) return -1;
  std::lock_guard<std::recursive_mutex> lock(MountLock());
  if (Mount* m = FindMount(name)) {
    if (m->HasTable()) return 1;
    ClearMountRecord(*m);
    return OpenMount(name, *m);
  }
  Mount fresh;
  fresh.group = group;
  int result = OpenMount(name, fresh);
  if (result != -1) gMountList.push_back(std::move(fresh));
  return result;
}

bool UnmountArchiveOrFolder(const char* name) {
  std::lock_guard<std::recursive_mutex> lock(MountLock());
  Mount* m = FindMount(name);
  if (!m) return false;
  ClearMountRecord(*m);
  return true;
}

void SetFastReadFolder(const char* folder) {
  std::lock_guard<std::recursive_mutex> lock(MountLock());
  gFastReadFolder = (folder && *folder) ? PhysicalName(folder) : std::string();
  if (!gFastReadFolder.empty() && gFastReadFolder.back() != '/') gFastReadFolder += '/';
  gFastReadReal.clear();
  if (char* real = gFastReadFolder.empty() ? nullptr : realpath(gFastReadFolder.c_str(), nullptr)) {
    gFastReadReal = std::string(real) + (real[1] ? "/" : "");
    std::free(real);
  }
}

const char* GetFastReadFolder() { return gFastReadFolder.c_str(); }

FILE* OpenDataFileSized(const char* name, const char* mode, int64_t* size) {
  Hit hit;
  if (!Lookup(name, Op::Open, mode, hit)) return nullptr;
  if (size) *size = hit.size;
  return hit.file;
}

FILE* OpenDataFile(const char* name, const char* mode) { return OpenDataFileSized(name, mode, nullptr); }

FILE* FfopenSized(const char* name, const char* mode, int64_t* size) {
  for (;;) {
    if (FILE* f = OpenDataFileSized(name, mode, size)) return f;
    // Never ask from another thread (the audio service thread): report the miss instead.
    if (!plat::IsMainThread()) return nullptr;
    ShowRetryErrorBox(kMsgFfopenFailed, name);
  }
}

FILE* Ffopen(const char* name, const char* mode) { return FfopenSized(name, mode, nullptr); }

FILE* OpenContentPath(const char* path) {
  if (!path || !*path) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(MountLock());  // the roots
  return OpenPhysical(path, "rb");
}

int32_t GetDataFileSize(const char* name) {
  Hit hit;
  if (!Lookup(name, Op::Size, "rb", hit)) return 0;
  return static_cast<int32_t>(std::min<int64_t>(hit.size, INT32_MAX));
}

uint64_t GetDataFileTime(const char* name) {
  Hit hit;
  return Lookup(name, Op::Time, "rb", hit) ? hit.time : 0;
}

char* ResolveDataFilePath(const char* name, char out[260]) {
  Hit hit;
  out[0] = '\0';
  if (!Lookup(name, Op::Resolve, "rb", hit) || hit.path.size() >= 260) return nullptr;
  std::memcpy(out, hit.path.c_str(), hit.path.size() + 1);
  return out;
}

int DataFileExists(const char* name) {
  char path[260];
  return ResolveDataFilePath(name, path) ? 1 : 0;
}

bool ReadDataFile(const char* name, std::vector<uint8_t>& out) {
  int64_t size = 0;
  FILE* f = OpenDataFileSized(name, "rb", &size);
  if (!f) return false;
  out.resize(static_cast<size_t>(size));
  bool ok = out.empty() || std::fread(out.data(), 1, out.size(), f) == out.size();
  std::fclose(f);
  if (!ok) out.clear();
  return ok;
}

size_t MountedArchiveMembers() {
  std::lock_guard<std::recursive_mutex> lock(MountLock());
  size_t n = 0;
  for (const Mount& m : gMountList) n += m.HasTable() ? m.count : 0;
  return n;
}

size_t MountedArchiveTableBytes() {
  std::lock_guard<std::recursive_mutex> lock(MountLock());
  size_t n = 0;
  for (const Mount& m : gMountList) n += m.HasTable() ? m.TableWords() * 4 : 0;
  return n;
}

void ResetMounts() {
  std::lock_guard<std::recursive_mutex> lock(MountLock());
  gMountList.clear();
  gFastReadFolder.clear();
  gFastReadReal.clear();
}
