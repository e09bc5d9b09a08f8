// vlarc [-1|-2] FOLDER OUT.arc: packs every file under FOLDER (by bare name) into an
// archive of version 1 or 2 (2 by default).
#include <cstdio>
#include <cstring>

#include "vlarc/arc_writer.h"

int main(int argc, char** argv) {
  int version = 2;
  int arg = 1;
  if (arg < argc && (std::strcmp(argv[arg], "-1") == 0 || std::strcmp(argv[arg], "-2") == 0)) {
    version = argv[arg][1] - '0';
    ++arg;
  }
  if (argc - arg != 2) {
    std::fprintf(stderr, "usage: vlarc [-1|-2] FOLDER OUT.arc\n");
    return 2;
  }
  std::vector<vlarc::Member> members;
  std::vector<uint8_t> bytes;
  std::string error;
  if (!vlarc::CollectFolder(argv[arg], members, &error) || !vlarc::BuildArchive(members, version, bytes, &error)) {
    std::fprintf(stderr, "vlarc: %s\n", error.c_str());
    return 1;
  }
  if (!vlarc::WriteFileAtomically(argv[arg + 1], bytes)) {
    std::fprintf(stderr, "vlarc: cannot write %s\n", argv[arg + 1]);
    return 1;
  }
  std::printf("%s: %zu members, version %d, %zu bytes\n", argv[arg + 1], members.size(), version, bytes.size());
  return 0;
}
