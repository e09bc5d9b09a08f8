// Headless runs driven by an input script (see platform/headless/input_script.h).
#pragma once
#include <cstdint>
#include <string>

// Before WinMain: reads the script, installs the virtual clock, runs the sound service
// from the interpreter's idle time and, when mixPath is not empty, writes the null
// device's mix there as a WAV file. False with the reason in *error.
bool InstallScriptedRun(const std::string& inputPath, const std::string& mixPath, std::string* error);
// True once a scripted run is installed: start-up then seeds the random generator with
// kScriptedRunSeed instead of the time, so the same script plays the same game.
bool IsScriptedRun();
constexpr uint32_t kScriptedRunSeed = 2026;
