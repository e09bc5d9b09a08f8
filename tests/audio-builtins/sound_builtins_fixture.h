// Calls the sound built-ins through the dispatcher on thread 0 of a fresh script state,
// over the null sound device, a fake clock and a mounted "data" folder; the streaming
// service runs one pass at a time on the test's thread.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "audio/audio_fixture.h"
#include "audio/sound_builtins.h"
#include "audio/sound_state.h"
#include "foundation/settings.h"
#include "foundation/sjis.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/headless_run.h"
#include "vm/interp.h"
#include "vm/runmode.h"
#include "vm/skip.h"
#include "vm/thread.h"
#include "vm/value.h"

inline std::string J(const char8_t* utf8) { return Utf8ToCp932(reinterpret_cast<const char*>(utf8)); }

// The user's settings as the tests set them.
struct TestSoundSettings {
  int32_t music = 800, voice = 900, sound = 500;
  int32_t male = 1, female = 1, playMusic = 1, playSound = 1;
};
inline TestSoundSettings gTestSettings;

struct Str {
  std::string text;
};
using Arg = std::variant<int32_t, Str>;

struct CallResult {
  bool retry = false;
  int32_t i = 0;
  std::string s;
};

class SoundBuiltinsTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    plat::MarkMainThread();
    SetRunMode(0);  // development: reports are observed
    SetDevelopmentSwitches(0, 0, 1, 0, 0, 0);
    errors_ = &errorsStore_;
    ScriptErrorHooks hooks;
    hooks.observe = [](const char* text) { errors_->push_back(text); };
    SetScriptErrorHooks(hooks);
    UnregisterAllBuiltins();
    ASSERT_TRUE(RegisterSoundBuiltins());
    EnsureScriptState();
    gTestSettings = {};
    SoundSettingsSource src;
    src.getMusicVolume = [] { return gTestSettings.music; };
    src.getVoiceVolume = [] { return gTestSettings.voice; };
    src.getSoundVolume = [] { return gTestSettings.sound; };
    src.isMaleVoiceOn = [] { return gTestSettings.voice ? gTestSettings.male : 0; };
    src.isFemaleVoiceOn = [] { return gTestSettings.voice ? gTestSettings.female : 0; };
    src.isMusicOn = [] { return gTestSettings.music ? gTestSettings.playMusic : 0; };
    src.isSoundOn = [] { return gTestSettings.sound ? gTestSettings.playSound : 0; };
    SetSoundSettingsSource(src);
    SetSoundBuiltinHooks({});
    ClearSoundChannels();
    gMusicChannel.loop = 0;
    for (SoundChannel& c : gSoundChannels) c.loop = 0;
    ClearSkipFlags();
    gScriptTime = 5000;
  }
  void TearDown() override {
    ClearSkipFlags();
    ShutdownScriptState();
    UnregisterAllBuiltins();
    SetScriptErrorHooks({});
    SetSoundSettingsSource({});
    SetSoundBuiltinHooks({});
    SetDevelopmentSwitches(0, 0, 0, 0, 0, 0);
    ClearSoundChannels();
    AudioTest::TearDown();
  }

  // A short 16-bit stereo WAV of the given length in the data folder.
  void WriteWav(const std::string& name, uint32_t ms = 200) {
    const uint32_t frames = 44100 * ms / 1000;
    WriteData(name, audiotest::PcmWav(2, 44100, 16, audiotest::Bytes(audiotest::Tone(frames, 2, 44100, 440))));
  }

  // One service pass that really runs (a pass is due 80 ms after the last one, which an
  // earlier test may have left close to this test's clock).
  void ServicePass() {
    for (int k = 0; k < 3; ++k)
      if (Pass()) return;
    ADD_FAILURE() << "no service pass ran";
  }

  // Calls the built-in by name with the arguments in script order.
  static CallResult CallFull(const char* name, std::vector<Arg> args = {}) {
    CallResult out;
    const BuiltinEntry* e = FindBuiltinByName(name);
    EXPECT_NE(e, nullptr) << name;
    if (!e) return out;
    const int32_t height = GetStackHeight();
    for (size_t k = args.size(); k-- > 0;) {
      if (auto* i = std::get_if<int32_t>(&args[k])) PushInt(*i);
      else PushStringBytes(std::get<Str>(args[k]).text.data(), std::get<Str>(args[k]).text.size());
    }
    SetVMState(VM_RUN);
    CallBuiltin(e->hash, static_cast<int32_t>(args.size()), false);
    if (gVMState == VM_YIELD) {
      EXPECT_EQ(GetStackHeight(), height + static_cast<int32_t>(args.size())) << name;
      // Not finished: the arguments stay for the repeated call; the test repeats it itself.
      out.retry = true;
      for (size_t k = 0; k < args.size(); ++k) PopValue();
      gCurrentFrame->pc += 8;
      SetVMState(VM_RUN);
      return out;
    }
    EXPECT_EQ(GetStackHeight(), height + 1) << name;
    const ScriptValue* top = GetStackTop();
    if (top->type == VT_STRING) out.s.assign(top->str->text, static_cast<size_t>(top->str->size - 1));
    else out.i = top->i;
    PopValue();
    return out;
  }
  static int32_t Call(const char* name, std::vector<Arg> args = {}) {
    CallResult r = CallFull(name, std::move(args));
    EXPECT_FALSE(r.retry) << name;
    return r.i;
  }
  static std::string CallS(const char* name, std::vector<Arg> args = {}) { return CallFull(name, std::move(args)).s; }

  // Fields of a live stream.
  struct StreamView {
    bool exists = false;
    std::string name, loopPart;
    int32_t volume = 0, loop = 0, pan = 0, fadeDuration = 0, fadeTarget = 0, timeCompression = 0;
  };
  static StreamView View(int32_t id) {
    StreamView v;
    v.exists = WithStream(id, [&](SoundStream& s) {
      v.name = s.name;
      v.loopPart = s.loopPartName;
      v.volume = s.volume;
      v.loop = s.loop;
      v.pan = s.pan;
      v.fadeDuration = s.fadeDuration;
      v.fadeTarget = s.fadeStartVolume + s.fadeDelta;
      v.timeCompression = s.timeCompression;
    });
    return v;
  }

  // The reports since the last look, without their location prefix, and forgets them.
  std::vector<std::string> TakeErrors() {
    std::vector<std::string> out;
    for (const std::string& e : errorsStore_) {
      const size_t nl = e.find(" : \n");
      out.push_back(nl == std::string::npos ? e : e.substr(nl + 4));
    }
    errorsStore_.clear();
    return out;
  }

  static inline std::vector<std::string>* errors_ = nullptr;
  std::vector<std::string> errorsStore_;
};
