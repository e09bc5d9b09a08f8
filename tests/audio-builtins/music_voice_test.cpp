// The music and voice channels through their built-ins.
#include <cstdio>

#include "audio-builtins/sound_builtins_fixture.h"
#include "foundation/fastread.h"

namespace {

// Drives the music and voice built-ins and checks the channel records, the streams behind them and
// the reported errors. A play resolves the script's name to a mounted file, stores the name in the
// channel and starts a stream unless a switch or skipping forbids it. Because the name is stored
// even then, ApplySoundSwitches can start the music later. Volumes are setting times modifier over
// 1000, with 800 for music and 900 for voice unless a test changes them. Waits work by asking to
// be called again, with their deadline kept in the current frame.
class MusicVoiceTest : public SoundBuiltinsTest {
 protected:
  void SetUp() override {
    SoundBuiltinsTest::SetUp();
    WriteWav("bgm01.wav", 2000);
    WriteWav("bgm02.wav", 2000);
    // Lies beside bgm02.wav so that the order of the extensions is tested; bgm03 exists as .ogg
    // alone and shows the fallback.
    WriteData("bgm02.ogg", "not looked at");
    WriteData("bgm03.ogg", "not looked at");
    WriteWav("loop01.wav", 2000);
    WriteWav("v001.wav", 300);
    WriteWav("v002.wav", 300);
    Mount();
  }
};

TEST_F(MusicVoiceTest, ScriptNamesResolveToBaseNamePlusWavThenOgg) {
  struct Case {
    const char* given;
    const char* resolved;  // null: missing
  } cases[] = {
      {"bgm01", "bgm01.wav"},
      {"music\\bgm02.mp3", "bgm02.wav"},  // folder and extension dropped, .wav first
      {"c:/x/bgm03", "bgm03.ogg"},
      {"a.b\\bgm03.x.y", nullptr},  // the base name is "bgm03.x"
      {"nothing", nullptr},
  };
  for (const Case& c : cases) {
    char out[SOUND_CHANNEL_NAME_MAX];
    // The two exist built-ins below must agree with this resolver for each name.
    EXPECT_EQ(ResolveSoundFile(c.given, out), c.resolved != nullptr) << c.given;
    // The buffer is compared only after a successful lookup; nothing is expected of its content
    // for a missing file.
    if (c.resolved) {
      EXPECT_STREQ(out, c.resolved) << c.given;
    }
    EXPECT_EQ(Call("voice_is_exist", {Str{c.given}}), c.resolved ? 1 : 0) << c.given;
    EXPECT_EQ(Call("sound_is_exist", {Str{c.given}}), c.resolved ? 1 : 0) << c.given;
  }
  // A trail byte 0x5C inside a double-byte character is no folder separator.
  char base[SOUND_CHANNEL_NAME_MAX];
  const std::string so = J(u8"ソ");  // 0x83 0x5C
  // If the 0x5C were taken for a backslash, the base name would shrink to "x". The expected result
  // keeps both bytes and drops only ".wav".
  SoundBaseName((so + "x.wav").c_str(), base);
  EXPECT_EQ(std::string(base), so + "x");
}

TEST_F(MusicVoiceTest, MusicPlaysAtSettingTimesModifierAndTheSameFileDoesNotRestart) {
  EXPECT_EQ(Call("music", {Str{"BGM01"}}), 0);
  const int32_t first = gMusicChannel.id;
  ASSERT_NE(first, 0);
  // The channel keeps the letter case the script used, with the extension of the file that was
  // found.
  EXPECT_STREQ(gMusicChannel.name, "BGM01.wav");
  EXPECT_EQ(gMusicChannel.loop, 1);  // the default loop argument
  StreamView v = View(first);
  EXPECT_EQ(v.volume, 800);
  EXPECT_EQ(v.loop, -1);

  Call("music_vol", {500});
  EXPECT_EQ(View(first).volume, 400);
  // The running stream is kept, and since nothing new starts, the modifier 500 is not used up.
  Call("music", {Str{"bgm01"}});  // same file in another case while it plays
  EXPECT_EQ(gMusicChannel.id, first);
  EXPECT_EQ(gMusicChannel.modifier, 500);

  // A different file: the old stream stops, the new one takes the modifier once.
  Call("music", {Str{"bgm02"}, 0});
  EXPECT_EQ(GetStreamStatus(first), 0);
  EXPECT_NE(gMusicChannel.id, first);
  // 800 * 500 / 1000 = 400. The play then sets the modifier back to 1000 without changing the
  // volume of the stream it has started.
  EXPECT_EQ(View(gMusicChannel.id).volume, 400);
  EXPECT_EQ(View(gMusicChannel.id).loop, 0);
  EXPECT_EQ(gMusicChannel.modifier, 1000);
  ServicePass();
  EXPECT_EQ(Call("music_stat"), 1);

  // Empty name: stop and forget.
  const int32_t second = gMusicChannel.id;
  Call("music", {Str{""}});
  EXPECT_EQ(gMusicChannel.id, 0);
  EXPECT_STREQ(gMusicChannel.name, "");
  EXPECT_EQ(GetStreamStatus(second), 0);
  EXPECT_EQ(Call("music_stat"), 0);
}

TEST_F(MusicVoiceTest, ExtMusicAndReplaceQueueTheLoopPart) {
  Call("extmusic", {Str{"bgm01"}, Str{"loop01.wav"}});
  const int32_t id = gMusicChannel.id;
  StreamView v = View(id);
  EXPECT_EQ(v.name, "bgm01.wav");
  EXPECT_EQ(v.loopPart, "loop01.wav");
  EXPECT_STREQ(gMusicChannel.loopPartName, "loop01.wav");

  // A missing loop part names that file and leaves the music as it was.
  Call("extmusic", {Str{"bgm02"}, Str{"gone"}});
  EXPECT_EQ(TakeErrors(), std::vector<std::string>{J(u8"music : ファイル[gone]が存在しません")});
  EXPECT_EQ(gMusicChannel.id, id);
  EXPECT_STREQ(gMusicChannel.name, "bgm01.wav");

  // A replace keeps the stream and its id and queues the new file on it. The channel's names and
  // loop value change at once, and the old loop part is cleared.
  Call("music_replace", {Str{"bgm02"}, 0});
  EXPECT_EQ(gMusicChannel.id, id);
  EXPECT_STREQ(gMusicChannel.name, "bgm02.wav");
  EXPECT_STREQ(gMusicChannel.loopPartName, "");
  EXPECT_EQ(gMusicChannel.loop, 0);
  WithStream(id, [](SoundStream& s) { EXPECT_STREQ(s.queuedName, "bgm02.wav"); });

  Call("extmusic_replace", {Str{"bgm01"}, Str{"missing"}});
  EXPECT_EQ(TakeErrors(), std::vector<std::string>{J(u8"music_replace : ファイル[missing]が存在しません")});
  EXPECT_STREQ(gMusicChannel.name, "bgm02.wav");
}

TEST_F(MusicVoiceTest, SkipToChoiceRecordsMusicAndTheSwitchesStartItLater) {
  gSkipToChoice = 1;
  // The play is only recorded while skipping; clearing the flag does not start it, the call to
  // ApplySoundSwitches does.
  Call("music", {Str{"bgm01"}});
  EXPECT_EQ(gMusicChannel.id, 0);
  EXPECT_STREQ(gMusicChannel.name, "bgm01.wav");
  gSkipToChoice = 0;
  ApplySoundSwitches();
  ASSERT_NE(gMusicChannel.id, 0);
  EXPECT_EQ(View(gMusicChannel.id).name, "bgm01.wav");

  // Music switched off: stopped, the names stay; on again: restarted.
  gTestSettings.playMusic = 0;
  const int32_t old = gMusicChannel.id;
  ApplySoundSwitches();
  EXPECT_EQ(gMusicChannel.id, 0);
  EXPECT_EQ(GetStreamStatus(old), 0);
  EXPECT_STREQ(gMusicChannel.name, "bgm01.wav");
  Call("music", {Str{"bgm02"}});  // recorded, not played while off
  EXPECT_EQ(gMusicChannel.id, 0);
  gTestSettings.playMusic = 1;
  // Starts bgm02, the name recorded last, and not the music that was playing when the switch went
  // off.
  ApplySoundSwitches();
  EXPECT_EQ(View(gMusicChannel.id).name, "bgm02.wav");
}

TEST_F(MusicVoiceTest, PushAndPop) {
  Call("music_push");  // nothing remembered
  Call("music", {Str{"bgm01"}});
  // Remembers the name, the loop part and the loop value, so the pop brings back bgm01 with an
  // empty loop part after the extmusic call.
  Call("music_push");
  Call("extmusic", {Str{"bgm02"}, Str{"loop01"}});
  Call("music_pop");
  EXPECT_STREQ(gMusicChannel.name, "bgm01.wav");
  EXPECT_STREQ(gMusicChannel.loopPartName, "");
  const int32_t id = gMusicChannel.id;
  Call("music_pop");  // the same names and loop: nothing happens
  EXPECT_EQ(gMusicChannel.id, id);
  // A pop does not use up what was remembered, so the field has to be emptied by hand to reach the
  // case with nothing to restore.
  gMusicChannel.rememberedName[0] = '\0';
  Call("music_pop");  // nothing remembered: stop and forget
  EXPECT_EQ(gMusicChannel.id, 0);
  EXPECT_STREQ(gMusicChannel.name, "");
}

TEST_F(MusicVoiceTest, PauseResumeFrequencyAndStatReachTheMusicStream) {
  Call("music", {Str{"v001"}, 0});
  // A voice runs beside the music so that the checks further down can show its stream was not
  // paused or retuned.
  Call("voice_raw", {Str{"v002"}});
  const int32_t id = gMusicChannel.id;
  Call("music_pause");
  Call("music_frequency", {22050});
  WithStream(id, [](SoundStream& s) {
    EXPECT_EQ(s.pause, 1);
    EXPECT_EQ(s.freq, 22050u);
  });
  Call("music_resume");
  WithStream(id, [](SoundStream& s) { EXPECT_EQ(s.resumeRequested, 1); });
  WithStream(gVoiceChannel.id, [](SoundStream& s) {
    EXPECT_EQ(s.pause, 0);
    EXPECT_EQ(s.freqChanged, 0);
  });
  // Marks the stream as ended by hand. The status then reads -1 until the reset, after which it is
  // 1 again.
  WithStream(id, [](SoundStream& s) { s.ended = 1; });
  EXPECT_EQ(Call("music_stat"), -1);
  Call("music_stat_reset");
  EXPECT_EQ(Call("music_stat"), 1);
}

TEST_F(MusicVoiceTest, FadesAndFadeOuts) {
  Call("music", {Str{"bgm01"}});
  const int32_t id = gMusicChannel.id;
  Call("music_vol", {500});
  Call("music_fade", {250, 700});
  // The fade argument takes the place of the modifier and is not multiplied with it: 800 * 250 /
  // 1000 = 200, not 100. The modifier itself stays at 500.
  EXPECT_EQ(View(id).fadeTarget, 200);
  EXPECT_EQ(View(id).fadeDuration, 700);
  EXPECT_EQ(gMusicChannel.modifier, 500);

  ServicePass();
  Call("music_fadeout", {300});
  // The channel forgets the stream at once, so the checks on the fading stream use the saved id.
  EXPECT_EQ(gMusicChannel.id, 0);
  EXPECT_EQ(gMusicChannel.modifier, 1000);
  EXPECT_STREQ(gMusicChannel.name, "");
  EXPECT_EQ(GetStreamStatus(id), 1);  // the stream fades, it is not cut
  EXPECT_EQ(View(id).fadeDuration, 300);
  EXPECT_EQ(View(id).fadeTarget, 0);

  // While skipping the fade-out is immediate.
  Call("music", {Str{"bgm02"}});
  const int32_t second = gMusicChannel.id;
  ServicePass();
  gSkipAll = 1;
  Call("music_fadeout", {300});
  gSkipAll = 0;
  EXPECT_EQ(GetStreamStatus(second), 0);
}

TEST_F(MusicVoiceTest, FadeOutWaitWithZeroKeepsNamesWithTimeWaitsAndForgets) {
  Call("music", {Str{"bgm01"}});
  Call("music_vol", {300});
  const int32_t first = gMusicChannel.id;
  // A time of 0 stops the stream in this call and sets no deadline. The name and the modifier 300
  // stay, unlike a fade-out with a time, which clears the name.
  EXPECT_FALSE(CallFull("music_fadeout_wait", {0}).retry);
  EXPECT_EQ(GetStreamStatus(first), 0);
  EXPECT_EQ(gMusicChannel.id, 0);
  EXPECT_STREQ(gMusicChannel.name, "bgm01.wav");
  EXPECT_EQ(gMusicChannel.modifier, 300);
  EXPECT_EQ(gCurrentFrame->waitUntil, 0);

  Call("music", {Str{"bgm02"}});
  const int32_t id = gMusicChannel.id;
  // The first call starts the fade and stores the deadline 5000 + 400 = 5400. Later calls compare
  // the script time with it: 5399 still waits, 5400 is done. The channel's id is already 0 by
  // then, so the frame's deadline alone carries the wait.
  EXPECT_TRUE(CallFull("music_fadeout_wait", {400}).retry);
  EXPECT_EQ(gCurrentFrame->waitUntil, 5400);
  EXPECT_EQ(View(id).fadeDuration, 400);
  EXPECT_EQ(gMusicChannel.id, 0);
  EXPECT_STREQ(gMusicChannel.name, "");
  gScriptTime = 5399;
  EXPECT_TRUE(CallFull("music_fadeout_wait", {400}).retry);
  gScriptTime = 5400;
  EXPECT_FALSE(CallFull("music_fadeout_wait", {400}).retry);
  // The deadline must be cleared on completion, or the next wait in this frame would find an old
  // one.
  EXPECT_EQ(gCurrentFrame->waitUntil, 0);

  // A deadline more than twelve hours ahead counts as passed.
  gCurrentFrame->waitUntil = gScriptTime + 43200001;
  // Twelve hours are 12 * 3,600,000 = 43,200,000 ms, so this deadline is one past the limit and a
  // stale value cannot block the script.
  EXPECT_FALSE(CallFull("music_fadeout_wait", {400}).retry);
}

TEST_F(MusicVoiceTest, WaitsPollEveryTenMsUntilTheStreamHasPlayedThrough) {
  struct Case {
    const char* play;
    const char* wait;
    // A pointer, because the id changes with each play and must be read afresh after it.
    int32_t* id;
  } cases[] = {
      {"music", "music_wait", &gMusicChannel.id},
      {"voice_raw", "voice_wait", &gVoiceChannel.id},
  };
  for (const Case& c : cases) {
    // Loop 0 lets the short file run out by itself; the looped play further down can be finished
    // only by skipping.
    Call(c.play, {Str{"v001"}, 0});
    ASSERT_NE(*c.id, 0) << c.play;
    gScriptTime = 7000;
    EXPECT_TRUE(CallFull(c.wait).retry) << c.wait;
    // 7000 + 10: the wait checks again every 10 ms and does not compute the end of the file.
    EXPECT_EQ(gCurrentFrame->waitUntil, 7010);
    PassFor(1500);
    EXPECT_FALSE(CallFull(c.wait).retry) << c.wait;
    EXPECT_EQ(gCurrentFrame->waitUntil, 0);

    // Skipping stops the stream and finishes at once.
    Call(c.play, {Str{"bgm01"}, 1});
    const int32_t id = *c.id;
    gSkipAll = 1;
    EXPECT_FALSE(CallFull(c.wait).retry);
    gSkipAll = 0;
    EXPECT_EQ(*c.id, 0);
    EXPECT_EQ(GetStreamStatus(id), 0);
  }
}

TEST_F(MusicVoiceTest, VoicePanPresetModifierAndNoWaitName) {
  Call("voice_pan", {-300});  // before any voice: a preset
  Call("voice_vol", {500});
  Call("voice", {Str{"v001"}});
  const int32_t id = gVoiceChannel.id;
  ASSERT_NE(id, 0);
  EXPECT_EQ(View(id).pan, -300);
  EXPECT_EQ(View(id).volume, 450);
  // A voice plays once by default, whereas music loops by default.
  EXPECT_EQ(View(id).loop, 0);
  EXPECT_EQ(gVoiceChannel.panPreset, 0);
  EXPECT_EQ(gVoiceChannel.modifier, 1000);
  EXPECT_EQ(CallS("voice_get_fn$"), "v001");
  EXPECT_EQ(Call("voice_stat"), 1);

  // "##nw##" in any case is recorded but neither plays nor stops the voice.
  Call("voice_pan", {200});  // a live voice: panned, no preset
  EXPECT_EQ(View(id).pan, 200);
  // Both values differ from the defaults 0 and 1000, so the checks would reveal it if the no-wait
  // name used them up.
  gVoiceChannel.panPreset = 77;
  gVoiceChannel.modifier = 600;
  Call("voice_raw", {Str{"##NW##"}});
  EXPECT_EQ(gVoiceChannel.id, id);
  EXPECT_EQ(GetStreamStatus(id), 1);
  EXPECT_EQ(CallS("voice_get_fn$"), "##NW##");
  EXPECT_EQ(gVoiceChannel.panPreset, 77);
  EXPECT_EQ(gVoiceChannel.modifier, 600);

  // The next voice stops the old one; the preset goes to the next stream.
  Call("voice", {Str{"v002"}, 1});
  EXPECT_EQ(GetStreamStatus(id), 0);
  EXPECT_EQ(View(gVoiceChannel.id).pan, 77);
  // The modifier 600 is still there for this voice: 900 * 600 / 1000 = 540.
  EXPECT_EQ(View(gVoiceChannel.id).volume, 540);
  EXPECT_EQ(View(gVoiceChannel.id).loop, -1);

  Call("voice_fade", {100, 250});
  EXPECT_EQ(View(gVoiceChannel.id).fadeTarget, 90);
  const int32_t last = gVoiceChannel.id;
  Call("voice_fadeout", {200});
  EXPECT_EQ(gVoiceChannel.id, 0);
  EXPECT_EQ(View(last).fadeDuration, 200);
  Call("voice_vol", {10});
  Call("voice_stop");
  // The stop resets the modifier although no voice was attached to the channel.
  EXPECT_EQ(gVoiceChannel.modifier, 1000);
}

TEST_F(MusicVoiceTest, VoiceGatesByPlayer) {
  struct Case {
    const char* builtin;
    int32_t voice, female;
    bool skip, plays;
  } cases[] = {
      {"voice", 900, 1, false, true},
      {"voice", 900, 0, false, false},     // female voices off (no male flag)
      {"voice", 0, 1, false, false},       // voice volume 0
      {"voice", 900, 1, true, false},      // skipping
      {"voice_raw", 900, 0, false, true},  // no switch test
      {"voice_raw", 0, 0, false, true},
      {"voice_raw", 900, 1, true, false},
  };
  for (const Case& c : cases) {
    gTestSettings.voice = c.voice;
    gTestSettings.female = c.female;
    gSkipAll = c.skip ? 1 : 0;
    // Any value other than 1000 will do: the check after the call shows that a voice that is held
    // back uses up the modifier as well.
    gVoiceChannel.modifier = 700;
    Call(c.builtin, {Str{"v001"}});
    gSkipAll = 0;
    EXPECT_EQ(gVoiceChannel.id != 0, c.plays) << c.builtin << " " << c.voice << " " << c.female << " " << c.skip;
    EXPECT_EQ(gVoiceChannel.modifier, 1000);
    // Leaves id 0 for the next row; otherwise a refused voice could not be told from one still
    // playing.
    Call("voice_stop");
  }
}

TEST_F(MusicVoiceTest, VoiceGoesThroughTheMessageWindowAndFastVoiceCompresses) {
  // Static so that the lambda below can use it without a capture; it outlives the test, hence the
  // clear.
  static std::vector<std::string> codes;
  codes.clear();
  SoundBuiltinHooks hooks;
  hooks.execVoiceControlCode = [](const char* code) { codes.push_back(code); };
  SetSoundBuiltinHooks(hooks);
  Call("voice", {Str{"v001"}, 1});
  Call("voice", {Str{"x\\v002"}});
  // The code is "v", the loop digit and the name as given: loop 1 with v001 makes "v1v001". The
  // hook only collects the codes, so the name is recorded but no stream starts.
  EXPECT_EQ(codes, (std::vector<std::string>{"v1v001", "v0x\\v002"}));
  EXPECT_EQ(CallS("voice_get_fn$"), "x\\v002");
  EXPECT_EQ(gVoiceChannel.id, 0);

  // The message window's player: male switch, mute, force.
  gTestSettings.male = 0;
  // With the male switch off this call is refused. The next one differs only in the third
  // argument, which overrides the switch.
  PlayMessageVoice("v001", 0, 0, 1, 0);
  EXPECT_EQ(gVoiceChannel.id, 0);
  PlayMessageVoice("v001", 0, 1, 1, 0);
  EXPECT_NE(gVoiceChannel.id, 0);
  // The last argument silences the voice even though the third one is set, and the voice started
  // before is gone from the channel too.
  PlayMessageVoice("v001", 0, 1, 0, 1);
  EXPECT_EQ(gVoiceChannel.id, 0);

  SetDevelopmentSwitches(0, 0, 1, 0, 0, 1);
  PlayMessageVoice("v001", 0, 1, 0, 0);
  EXPECT_EQ(View(gVoiceChannel.id).timeCompression, 1);
}

TEST_F(MusicVoiceTest, MissingFilesAreReportedOnlyWhenAskedFor) {
  Call("music", {Str{"bgm01"}});
  const int32_t id = gMusicChannel.id;
  Call("music", {Str{"dir\\nope.ogg"}});
  Call("voice_raw", {Str{"nov"}});
  Call("music_replace", {Str{"nor"}});
  // The reports come in call order and quote the name as the script gave it, folder included.
  // voice_raw reports under "voice".
  EXPECT_EQ(TakeErrors(), (std::vector<std::string>{J(u8"music : ファイル[dir\\nope.ogg]が存在しません"),
                                                     J(u8"voice : ファイル[nov]が存在しません"),
                                                     J(u8"music_replace : ファイル[nor]が存在しません")}));
  EXPECT_EQ(gMusicChannel.id, id);  // the previous music plays on
  EXPECT_EQ(GetStreamStatus(id), 1);
  SetDevelopmentSwitches(0, 0, 0, 0, 0, 0);
  Call("music", {Str{"nope"}});
  EXPECT_TRUE(TakeErrors().empty());

  // The log option writes the same text as a line of the debug log, without a report.
  SetDevelopmentSwitches(1, 0, 0, 0, 0, 0);
  const std::string log = MakeSaveDataPath("debugout.log");
  // An old log could already hold the line and let the search below succeed without a new write.
  std::remove(log.c_str());
  Call("voice_raw", {Str{"logged"}});
  EXPECT_TRUE(TakeErrors().empty());
  const std::string text = audiotest::ReadFileBytes(log);
  EXPECT_NE(text.find(J(u8"voice : ファイル[logged]が存在しません") + "\r\n"), std::string::npos) << text;
  std::remove(log.c_str());
}

TEST_F(MusicVoiceTest, SettingsHooksChangeOnlyTheirChannel) {
  Call("music", {Str{"bgm01"}});
  Call("music_vol", {500});
  Call("voice_raw", {Str{"v001"}, 1});
  Call("voice_vol", {200});
  ApplyMusicVolume(600);
  ApplyVoiceVolume(1000);
  // The modifiers set earlier still count after the settings change: 600 * 500 / 1000 = 300 for
  // music and 1000 * 200 / 1000 = 200 for voice.
  EXPECT_EQ(View(gMusicChannel.id).volume, 300);
  EXPECT_EQ(View(gVoiceChannel.id).volume, 200);
}

// The device failure latches for the process, so it runs in a child of its own.
TEST_F(MusicVoiceTest, WithoutADeviceNothingPlaysAndWaitsFinish) {
  // The device is released first so that the next play has to open it again and fails. The child
  // exits with 0 only if every condition holds: no ids, empty names, status 0 and waits that do
  // not ask for another call. std::_Exit ends it without running destructors or exit handlers.
  EXPECT_EXIT(
      {
        ReleaseDirectSound();
        dev_.failOpen = true;
        Call("voice", {Str{"v001"}});
        Call("voice_raw", {Str{"v001"}});
        Call("music", {Str{"bgm01"}});
        Call("sound", {Str{"v001"}});
        Call("voice_ch", {3, Str{"v001"}});
        const bool ok = gVoiceChannel.id == 0 && gMusicChannel.id == 0 && gSoundChannels[0].id == 0 &&
                        gVoiceBank.ids[3] == 0 && CallS("voice_get_fn$").empty() && CallS("voice_ch_get_fn$", {3}).empty() &&
                        Call("voice_stat") == 0 && Call("voice_ch_stat", {3}) == 0 && !CallFull("music_wait").retry &&
                        !CallFull("sound_wait").retry;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
