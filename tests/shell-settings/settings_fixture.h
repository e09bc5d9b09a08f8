// A settings store in a temporary folder, an environment text per test, the stock user
// settings, the scripted dialog host and recording sound hooks.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/env.h"
#include "foundation/registry.h"
#include "platform/dialog_host.h"
#include "platform/settings_store.h"
#include "shell/usersettings.h"
#include "vm/skip.h"

// Equality is defaulted so that a test can compare the whole recorded list with an expected one.
struct SoundCall {
  std::string what;
  int32_t value;
  bool operator==(const SoundCall&) const = default;
};
// The hooks are lambdas without captures, so they reach the record through this function. The list
// lives as long as the process, which is why SetUp empties it.
inline std::vector<SoundCall>& SoundCalls() {
  static std::vector<SoundCall> calls;
  return calls;
}

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/velarn-settings-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    store_ = new plat::SettingsStore(dir_);
    plat::SetSettings(store_);
    Env("");
    ResetUserSettings();
    gFastModeFlag = 0;
    SoundCalls().clear();
    // The hooks go in after the resets above. A later Env call in a test saves them around its own
    // reset, so the recorders stay in place.
    SettingsSoundHooks& h = GetSettingsSoundHooks();
    h.applyMusicVolume = [](int32_t v) { SoundCalls().push_back({"music", v}); };
    h.applySoundVolume = [](int32_t v) { SoundCalls().push_back({"sound", v}); };
    h.applyVoiceVolume = [](int32_t v) { SoundCalls().push_back({"voice", v}); };
    h.applySoundSwitches = [] { SoundCalls().push_back({"switches", 0}); };
    Host().scripts.clear();
    Host().opened.clear();
    plat::SetDialogHost(nullptr);
  }
  void TearDown() override {
    Host().scripts.clear();
    ResetUserSettings();
    // The global pointer is cleared before the store is deleted, so it never points at freed
    // memory.
    plat::SetSettings(nullptr);
    delete store_;
    std::filesystem::remove_all(dir_);
    FreeEnvList();
    ResetEnvCaches();
  }
  // Replaces the environment file with these lines.
  void Env(const std::string& text) {
    // The old list and the values cached from it go first; otherwise a default read under the
    // previous text could outlive it.
    FreeEnvList();
    ResetEnvCaches();
    ReadEnvText(text.data(), text.size());
    SettingsSoundHooks keep = GetSettingsSoundHooks();
    ResetUserSettings();
    GetSettingsSoundHooks() = keep;
  }
  static int32_t Reg(const char* name, int32_t def = -12345) {
    return ReadRegInt(GetRegGlobal(), GetRegLocal(), name, def);
  }
  static void SetReg(const char* name, int32_t value) { WriteRegInt(GetRegGlobal(), GetRegLocal(), name, value); }
  // Reads with two different defaults. A missing value gives back both defaults and fails both
  // comparisons, while a stored -12345 is still found by the second read.
  static bool Stored(const char* name) { return Reg(name, -12345) != -12345 || Reg(name, -54321) != -54321; }
  static plat::ScriptedDialogHost& Host() { return plat::HeadlessDialogHost(); }

  std::string dir_;
  plat::SettingsStore* store_ = nullptr;
};
