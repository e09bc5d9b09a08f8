// Writes archives of either version from named members (names are CP932, bare file names).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vlarc {

struct Member {
  std::string name;
  std::vector<uint8_t> data;
};

// The archive bytes; members are keyed and laid out in key order. False (with a reason)
// when two names share a key or the archive would pass 4 GiB.
bool BuildArchive(const std::vector<Member>& members, int version, std::vector<uint8_t>& out, std::string* error);
// Every regular file under the folder (recursively, by bare name; hidden entries skipped).
bool CollectFolder(const std::string& folder, std::vector<Member>& members, std::string* error);
// Written to a temporary file beside the target, synced and renamed over it.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace vlarc
