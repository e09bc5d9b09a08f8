/*
 * Packs files into one archive image: a 28-byte header, a table sorted by name key, then the file
 * contents in table order. CollectFolder reads a folder tree into members, BuildArchive lays them
 * out in memory, and WriteFileAtomically puts the bytes on disk. Members carry only a file name
 * without its folder, so two files of the same name in different subfolders collide and
 * BuildArchive refuses them.
 */
#include "vlarc/arc_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "foundation/hash.h"
#include "foundation/sjis.h"

namespace vlarc {
namespace {

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

bool Collect(const std::string& folder, std::vector<Member>& members, std::string* error) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    if (error) *error = "cannot open folder " + folder;
    return false;
  }
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) names.emplace_back(e->d_name);
  closedir(dir);
  // readdir gives no fixed order; sorting makes the member list repeatable.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // Also skips "." and "..", which would otherwise make the recursion endless.
    if (name.empty() || name[0] == '.') continue;
    std::string full = folder + "/" + name;
    struct stat st{};
    if (stat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (!Collect(full, members, error)) return false;
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    std::ifstream in(full, std::ios::binary);
    Member m;
    // The key is hashed from these CP932 bytes, so the conversion must come before BuildArchive.
    m.name = Utf8ToCp932(name);
    m.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    members.push_back(std::move(m));
  }
  return true;
}

}  // namespace

bool BuildArchive(const std::vector<Member>& members, int version, std::vector<uint8_t>& out, std::string* error) {
  struct Keyed {
    uint32_t key;
    const Member* member;
  };
  std::vector<Keyed> keyed;
  for (const Member& m : members) keyed.push_back(Keyed{FileKeyHash(m.name.c_str()), &m});
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  // After the sort equal keys are neighbours, so one pass finds them. Different names with the
  // same hash are refused as well.
  for (size_t i = 1; i < keyed.size(); ++i) {
    if (keyed[i].key == keyed[i - 1].key) {
      if (error) *error = "same key for " + keyed[i - 1].member->name + " and " + keyed[i].member->name;
      return false;
    }
  }
  const uint64_t n = keyed.size();
  // Version 1 has 8-byte entries and one extra at the end; other versions have 12-byte entries
  // that hold the size. Three members give 28 + 32 = 60 or 28 + 36 = 64.
  const uint64_t tableEnd = 28 + (version == 1 ? (n + 1) * 8 : n * 12);
  uint64_t total = tableEnd;
  for (const Keyed& k : keyed) total += k.member->data.size();
  // Offsets are stored in 32 bits; the sum is kept in 64 so that it can't wrap before this test.
  // out is untouched until the checks have passed.
  if (total > 0xFFFFFFFFull) {
    if (error) *error = "archive would pass 4 GiB";
    return false;
  }
  out.assign(static_cast<size_t>(tableEnd), 0);
  // 15 characters and the closing zero fill the 16 bytes before the count.
  std::memcpy(out.data(), version == 1 ? "VelarnArcV1.000" : "VelarnArcV2.000", 16);
  PutU32(out, 16, static_cast<uint32_t>(n));
  uint64_t offset = tableEnd;
  for (size_t i = 0; i < keyed.size(); ++i) {
    const auto& data = keyed[i].member->data;
    size_t at = 28 + i * (version == 1 ? 8 : 12);
    PutU32(out, at, keyed[i].key);
    PutU32(out, at + 4, static_cast<uint32_t>(offset));
    if (version != 1) PutU32(out, at + 8, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    offset += data.size();
  }
  // Version 1 stores no sizes, so this last entry gives the end of the data. Two members of 10 and
  // 5 bytes have offsets 52 and 62, and the end is 67.
  if (version == 1) PutU32(out, 28 + n * 8 + 4, static_cast<uint32_t>(offset));
  return true;
}

bool CollectFolder(const std::string& folder, std::vector<Member>& members, std::string* error) {
  return Collect(folder, members, error);
}

bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The temporary file sits beside the target because rename can't cross file systems; the process
  // id keeps two running processes apart.
  std::string temp = path + ".tmp" + std::to_string(getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is tried again from the same place, and a short write just moves done
    // forward.
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) ok = false;
    else done += static_cast<size_t>(w);
  }
  // The data is flushed to disk before the rename, so the final name does not come to stand for
  // contents still waiting to be written.
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace vlarc
