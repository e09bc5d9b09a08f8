// vlasm: assembles the text form into a script object, or disassembles one.
//   vlasm [-x] [-o out.vlo] source.vlasm     (-x writes the scrambled "X" form)
//   vlasm -d object.vlo                      (text to standard output)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include "vlasm/vlasm.h"
#include "shell/shell.h"

namespace {

bool ReadAll(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// Temporary file in the same folder, flushed to disk, then renamed over the target.
bool WriteFileSafely(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fflush(f) == 0 && ok;
  ok = fsync(fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

int Usage() {
  std::fprintf(stderr, "usage: vlasm [-x] [-o out.vlo] source.vlasm\n       vlasm -d object.vlo\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Built-in names resolve through the engine's own tables, every subsystem's.
  RegisterEngineBuiltins();
  bool disassemble = false, scramble = false;
  std::string output, input;
  for (int k = 1; k < argc; ++k) {
    if (!std::strcmp(argv[k], "-d")) disassemble = true;
    else if (!std::strcmp(argv[k], "-x")) scramble = true;
    else if (!std::strcmp(argv[k], "-o") && k + 1 < argc) output = argv[++k];
    else if (argv[k][0] == '-') return Usage();
    else if (input.empty()) input = argv[k];
    else return Usage();
  }
  if (input.empty()) return Usage();
  std::string text;
  if (!ReadAll(input.c_str(), text)) {
    std::fprintf(stderr, "vlasm: cannot read %s\n", input.c_str());
    return 1;
  }
  if (disassemble) {
    std::fputs(vlasm::Disassemble(reinterpret_cast<const uint8_t*>(text.data()), text.size()).c_str(), stdout);
    return 0;
  }
  vlasm::AsmResult r = vlasm::AssembleFile(input);
  if (!r.ok) {
    std::fprintf(stderr, "%s:%s\n", input.c_str(), r.error.c_str() + 4);
    return 1;
  }
  if (scramble) r.scrambled = true;
  if (output.empty()) {
    output = input;
    size_t dot = output.rfind('.');
    size_t slash = output.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) output.resize(dot);
    output += ".vlo";
  }
  if (!WriteFileSafely(output, r.Bytes())) {
    std::fprintf(stderr, "vlasm: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
