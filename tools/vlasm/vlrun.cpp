// vlrun: runs a script program headless and prints its variables.
//   vlrun [folder] [--start NAME] [--print NAME]... [--dump] [--max-passes N] [--product]
// The folder holds the objects (loose, or in scenario sets); the start object's entry
// function runs in thread 0 until every thread has ended. --print shows a variable by
// its script name (e.g. @score, #flag@CONFIG); --dump lists every eternal and global
// record by hash. Message boxes are answered with their first button.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

#include "foundation/content.h"
#include "vm/builtins_general.h"
#include "vm/services.h"
#include "foundation/sjis.h"
#include "vm/error.h"
#include "vm/headless_run.h"
#include "vm/object.h"
#include "vm/runmode.h"
#include "vm/variables.h"

int main(int argc, char** argv) {
  std::string folder, start = "start";
  std::vector<std::string> prints;
  bool dump = false, product = false;
  int32_t maxPasses = 1000000;
  for (int k = 1; k < argc; ++k) {
    std::string a = argv[k];
    if (a == "--start" && k + 1 < argc) start = argv[++k];
    else if (a == "--print" && k + 1 < argc) prints.push_back(argv[++k]);
    else if (a == "--dump") dump = true;
    else if (a == "--product") product = true;
    else if (a == "--max-passes" && k + 1 < argc) maxPasses = std::atoi(argv[++k]);
    else if (a[0] != '-' && folder.empty()) folder = a;
    else {
      std::fprintf(stderr, "usage: vlrun [folder] [--start NAME] [--print NAME]... [--dump] [--max-passes N] [--product]\n");
      return 2;
    }
  }
  if (!folder.empty() && chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "vlrun: cannot enter %s\n", folder.c_str());
    return 1;
  }
  SetRunMode(product ? 2 : 0);
  InstallVmServices();
  RegisterGeneralBuiltins();
  // Unattended: a report that would be repeated on Retry is shown once.
  SetScriptRetryLimit(1);
  MountArchiveOrFolder(".", 0);
  if (!DataFileExists((start + ".vlo").c_str())) {
    std::fprintf(stderr, "vlrun: no object %s in %s\n", start.c_str(), folder.empty() ? "." : folder.c_str());
    return 1;
  }
  HeadlessRunOptions options;
  options.startObject = start.c_str();
  options.maxPasses = maxPasses;
  HeadlessRunResult r = RunProgramHeadless(options);
  for (const std::string& name : prints) {
    std::string cp932 = Utf8ToCp932(name);
    ScriptValue* v = FindVariableByName(cp932.c_str());
    std::printf("%s = %s\n", name.c_str(), v ? FormatScriptValue(*v).c_str() : "(none)");
  }
  if (dump) {
    std::printf("[eternal]\n%s[global]\n%s", DumpVariableTable(gEternalVars).c_str(),
                DumpVariableTable(gGlobalVars).c_str());
  }
  if (!r.finished) std::fprintf(stderr, "vlrun: threads still running after %d passes\n", r.passes);
  ShutdownScriptState();
  return r.finished ? 0 : 3;
}
