// Headless runs driven by an input script (see platform/headless/input_script.h).
#pragma once
#include <string>

// Before WinMain: reads the script, installs the virtual clock, runs the sound service
// from the interpreter's idle time and, when mixPath is not empty, writes the null
// device's mix there as a WAV file. False with the reason in *error.
bool InstallScriptedRun(const std::string& inputPath, const std::string& mixPath, std::string* error);
