// The four fixed sound-effect channels and the two numbered banks.
#include <cstdio>

#include "audio-builtins/sound_builtins_fixture.h"

namespace {

// Calls the sound-effect built-ins by script name, then compares the channel or bank record, the
// stream snapshot from View and the collected error texts. A fixed channel has its own modifier
// and pan preset, while the channels of a numbered bank share one modifier. A value set before a
// play waits in the record until that play uses it up. Stream volume comes out as setting times
// modifier over 1000, so a modifier of 1000 is neutral. SetUp runs the base set-up first, then
// writes the wave files, then mounts.
class ChannelsTest : public SoundBuiltinsTest {
 protected:
  void SetUp() override {
    SoundBuiltinsTest::SetUp();
    WriteWav("se01.wav", 300);
    WriteWav("se02.wav", 2000);
    WriteWav("lp.wav", 2000);
    Mount();
  }
  // Builds the built-in's name from two C strings, which cannot be joined with + directly. The
  // result is a temporary that lives to the end of the full expression, so taking c_str() inside a
  // Call argument is valid.
  static std::string N(const char* prefix, const char* suffix) { return std::string(prefix) + suffix; }
};

// The order must match gSoundChannels, because the tests pair both by index: "sound3" is record 2.
const char* const kChannels[] = {"sound", "sound2", "sound3", "sound4"};

TEST_F(ChannelsTest, EachFixedChannelPlaysStopsAndReportsOnItsOwn) {
  for (int c = 0; c < 4; ++c) {
    const char* ch = kChannels[c];
    SoundChannel& rec = gSoundChannels[c];
    // The modifier 400 is stored before any stream exists. With the fixture's sound setting of 500
    // the play below starts at 500 * 400 / 1000 = 200.
    Call(N(ch, "_vol").c_str(), {400});
    Call(N(ch, "_pan").c_str(), {-500});  // no stream yet: only the preset sticks
    // The folder is dropped and the extension replaced, giving "SE02.wav". The channel keeps the
    // script's letter case, while the stream carries the name of the file found, "se02.wav".
    Call(ch, {Str{"fx\\SE02.ogg"}});
    ASSERT_NE(rec.id, 0) << ch;
    // A copy is needed: rec is a reference, and its id changes with the next play while the old
    // stream still has to be queried.
    const int32_t id = rec.id;
    StreamView v = View(id);
    EXPECT_EQ(v.name, "se02.wav");
    EXPECT_EQ(v.volume, 200);
    EXPECT_EQ(v.loop, 0);
    EXPECT_EQ(v.pan, -500);
    // The play has used up both stored values, so the modifier is back at 1000 and the preset at
    // 0.
    EXPECT_EQ(rec.modifier, 1000);
    EXPECT_EQ(rec.panPreset, 0);
    EXPECT_EQ(Call(N(ch, "_stat").c_str()), 1);
    EXPECT_EQ(CallS(N(ch, "_get_fn$").c_str()), "SE02.wav");
    // This also holds for the later channels, because each pass ends with its own channel stopped.
    for (int other = 0; other < 4; ++other) {
      if (other != c) {
        EXPECT_EQ(gSoundChannels[other].id, 0) << ch;
      }
    }

    Call(N(ch, "_vol").c_str(), {100});
    EXPECT_EQ(View(id).volume, 50);
    // A fade target is scaled like a volume: 500 * 600 / 1000 = 300.
    Call(N(ch, "_fade").c_str(), {600, 120});
    EXPECT_EQ(View(id).fadeTarget, 300);
    Call(N(ch, "_pan").c_str(), {250});
    EXPECT_EQ(View(id).pan, 250);
    // On a fixed channel a pan moves the live stream and is stored as the preset too, so the next
    // play starts at 250. The voice bank differs: there a live pan leaves the preset alone.
    EXPECT_EQ(rec.panPreset, 250);

    // A new play stops the old stream and uses the preset once more.
    Call(N("ext", ch).c_str(), {Str{"se01"}, Str{"lp"}});
    EXPECT_EQ(GetStreamStatus(id), 0);
    v = View(rec.id);
    EXPECT_EQ(v.name, "se01.wav");
    EXPECT_EQ(v.loopPart, "lp.wav");
    EXPECT_EQ(v.loop, -1);
    EXPECT_EQ(v.pan, 250);
    EXPECT_EQ(v.volume, 50);  // the modifier set since the last play applies to this one
    EXPECT_EQ(rec.modifier, 1000);
    EXPECT_EQ(rec.loop, 1);

    // Stop keeps the names; get_fn$ is empty without a playing stream.
    Call(N(ch, "_vol").c_str(), {10});
    Call(N(ch, "_stop").c_str());
    EXPECT_EQ(rec.id, 0);
    // The stop resets the modifier even though 10 was set just before it.
    EXPECT_EQ(rec.modifier, 1000);
    EXPECT_STREQ(rec.name, "se01.wav");
    EXPECT_EQ(CallS(N(ch, "_get_fn$").c_str()), "");
    EXPECT_EQ(Call(N(ch, "_stat").c_str()), 0);

    // Missing file: reported with the channel's name; modifier and preset stay.
    Call(N(ch, "_vol").c_str(), {300});
    Call(N(ch, "_pan").c_str(), {90});
    Call(ch, {Str{"gone"}});
    char expect[128];
    std::snprintf(expect, sizeof expect, "%s%s", ch, J(u8" : ファイル[gone]が存在しません").c_str());
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{expect});
    EXPECT_EQ(rec.modifier, 300);
    EXPECT_EQ(rec.panPreset, 90);
    // A failed play empties the channel's name, unlike the banks, which keep the name that was
    // asked for.
    EXPECT_STREQ(rec.name, "");
    Call(N(ch, "_stop").c_str());
    rec.panPreset = 0;
  }
}

TEST_F(ChannelsTest, FixedChannelWaitFadeoutAndGetFnAfterPlayingThrough) {
  Call("sound3", {Str{"se01"}});
  const int32_t id = gSoundChannels[2].id;
  EXPECT_TRUE(CallFull("sound3_wait").retry);
  // An unfinished wait asks to be called again and sets its next check 10 ms ahead: script time
  // 5000 gives 5010.
  EXPECT_EQ(gCurrentFrame->waitUntil, 5010);
  PassFor(1500);
  // The name is empty although no stop was called; a stream that has played through counts as not
  // playing.
  EXPECT_EQ(CallS("sound3_get_fn$"), "");
  EXPECT_FALSE(CallFull("sound3_wait").retry);
  EXPECT_EQ(GetStreamStatus(id), 0);

  Call("sound4", {Str{"se02"}, 1});
  const int32_t four = gSoundChannels[3].id;
  Call("sound4_vol", {200});
  Call("sound4_fadeout", {900});
  // The fade-out detaches the stream from the channel at once and resets the modifier. The stream
  // goes on fading under its old id, which is why that id was saved first.
  EXPECT_EQ(gSoundChannels[3].id, 0);
  EXPECT_EQ(gSoundChannels[3].modifier, 1000);
  EXPECT_EQ(View(four).fadeDuration, 900);
}

TEST_F(ChannelsTest, EffectsObeyTheSwitchesAndTheSkipToChoice) {
  gTestSettings.playSound = 0;
  Call("sound2", {Str{"se02"}});
  EXPECT_EQ(gSoundChannels[1].id, 0);
  EXPECT_STREQ(gSoundChannels[1].name, "se02.wav");  // recorded even while off
  gTestSettings.playSound = 1;
  gSkipToChoice = 1;
  // While skipping to a choice, neither a fixed channel nor a bank channel starts a stream.
  Call("sound2", {Str{"se02"}});
  Call("sound_ch", {5, Str{"se02"}});
  gSkipToChoice = 0;
  EXPECT_EQ(gSoundChannels[1].id, 0);
  EXPECT_EQ(gSoundBank.ids[5], 0);

  // Sound switched off from the settings: the fixed channels stop, the bank plays on.
  Call("sound", {Str{"se02"}});
  Call("sound2", {Str{"se02"}});
  Call("sound_ch", {5, Str{"se02"}});
  const int32_t one = gSoundChannels[0].id;
  Call("sound_vol", {500});
  // The new setting is combined with the channel's current modifier: 800 * 500 / 1000 = 400. The
  // second channel stays at 500 * 1000 / 1000 = 500.
  ApplySoundVolume(800);  // only channel `sound`
  EXPECT_EQ(View(one).volume, 400);
  EXPECT_EQ(View(gSoundChannels[1].id).volume, 500);
  gTestSettings.playSound = 0;
  ApplySoundSwitches();
  EXPECT_EQ(gSoundChannels[0].id, 0);
  EXPECT_EQ(gSoundChannels[1].id, 0);
  EXPECT_EQ(GetStreamStatus(one), 0);
  EXPECT_EQ(GetStreamStatus(gSoundBank.ids[5]), 1);
}

TEST_F(ChannelsTest, BankChannelsOutOfRangeAreRefusedWithTheirMessage) {
  struct Case {
    const char* name;
    std::vector<Arg> rest;
    const char8_t* message;
  } cases[] = {
      {"voice_ch", {Str{"se01"}}, u8"voice_ch : chは0～20です"},
      {"voice_ch_stop", {}, u8"voice_ch_stop : chは0～20です"},
      {"voice_ch_vol", {100}, u8"voice_ch_vol : chは0～20です"},
      {"voice_ch_fade", {100, 10}, u8"voice_ch_fade : chは0～20です"},
      {"voice_ch_fadeout", {10}, u8"voice_ch_fadeout : chは0～20です"},
      {"voice_ch_stat", {}, u8"voice_ch_stat : chは0～20です"},
      {"voice_ch_wait", {}, u8"voice_ch_wait : chは0～20です"},
      {"voice_ch_get_fn$", {}, u8"voice_ch_get_fn : chは0～20です"},
      {"sound_ch", {Str{"se01"}}, u8"sound_ch : chは0～20です"},
      {"sound_ch_stop", {}, u8"sound_ch_stop : chは0～20です"},
      {"sound_ch_vol", {100}, u8"sound_ch_vol : chは0～20です"},
      {"sound_ch_pan", {100}, u8"sound_ch_pan : chは0～20です"},
      {"sound_ch_fade", {100, 10}, u8"sound_ch_fade : chは0～20です"},
      {"sound_ch_fadeout", {10}, u8"sound_ch_fadeout : chは0～20です"},
      {"sound_ch_stat", {}, u8"sound_ch_stat : chは0～20です"},
      {"sound_ch_wait", {}, u8"sound_ch_wait : chは0～20です"},
      {"sound_ch_get_fn$", {}, u8"sound_ch_get_fn : chは0～20です"},
  };
  // 300 differs from the neutral 1000 and from the 100 passed to the volume calls, so a refused
  // call that still touched a modifier would show up.
  gVoiceBank.modifier = 300;
  gSoundBank.modifier = 300;
  for (const Case& c : cases) {
    // One value above and one below the accepted channels; each row must refuse both with the same
    // text.
    for (int32_t ch : {20, -1}) {
      std::vector<Arg> args{ch};
      args.insert(args.end(), c.rest.begin(), c.rest.end());
      // Cleared so that no deadline from an earlier row reaches the wait built-ins.
      gCurrentFrame->waitUntil = 0;
      CallResult r = CallFull(c.name, args);
      EXPECT_FALSE(r.retry) << c.name;
      EXPECT_EQ(r.i, 0) << c.name;
      EXPECT_EQ(r.s, "") << c.name;
      EXPECT_EQ(TakeErrors(), std::vector<std::string>{J(c.message)}) << c.name << " " << ch;
    }
  }
  EXPECT_EQ(gVoiceBank.modifier, 300);  // nothing but the report
  EXPECT_EQ(gSoundBank.modifier, 300);
  Call("voice_ch_pan", {20, 5});  // no report of its own; nothing changes
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(ChannelsTest, VoiceBankPerChannelPresetsSharedModifierFemaleSwitch) {
  Call("voice_ch_pan", {2, 400});  // no stream: a preset for channel 2 only
  // The volume is set through channel 7 but is used by the play on channel 2: 900 * 500 / 1000 =
  // 450.
  Call("voice_ch_vol", {7, 500});   // the shared modifier
  Call("voice_ch", {2, Str{"voices\\se01.ogg"}, 1});
  const int32_t id = gVoiceBank.ids[2];
  ASSERT_NE(id, 0);
  EXPECT_EQ(View(id).pan, 400);
  EXPECT_EQ(View(id).volume, 450);
  EXPECT_EQ(View(id).loop, -1);
  EXPECT_EQ(gVoiceBank.panPresets[2], 0);
  EXPECT_EQ(gVoiceBank.modifier, 1000);
  EXPECT_EQ(CallS("voice_ch_get_fn$", {2}), "voices\\se01.ogg");  // as the script gave it
  EXPECT_EQ(Call("voice_ch_stat", {2}), 1);
  Call("voice_ch_pan", {2, -100});  // live: panned, no preset
  EXPECT_EQ(View(id).pan, -100);
  EXPECT_EQ(gVoiceBank.panPresets[2], 0);
  Call("voice_ch_fade", {2, 200, 50});
  // The voice setting of 900 gives 900 * 200 / 1000 = 180.
  EXPECT_EQ(View(id).fadeTarget, 180);

  Call("voice_ch", {3, Str{"se02"}});
  EXPECT_EQ(GetStreamStatus(id), 1);  // another channel leaves it alone
  Call("voice_ch_stop", {2});
  EXPECT_EQ(GetStreamStatus(id), 0);
  EXPECT_EQ(gVoiceBank.ids[2], 0);
  // The bank still returns the name after a stop, where a fixed channel returns an empty one.
  EXPECT_EQ(CallS("voice_ch_get_fn$", {2}), "voices\\se01.ogg");

  // The bank's voices need the female switch, and with the switch on again they are still held
  // back while everything is skipped.
  gTestSettings.female = 0;
  Call("voice_ch", {4, Str{"se01"}});
  EXPECT_EQ(gVoiceBank.ids[4], 0);
  gTestSettings.female = 1;
  gSkipAll = 1;
  Call("voice_ch", {4, Str{"se01"}});
  gSkipAll = 0;
  EXPECT_EQ(gVoiceBank.ids[4], 0);

  // Missing: reported, the name kept, modifier and preset consumed.
  Call("voice_ch_vol", {4, 10});
  Call("voice_ch_pan", {4, 10});
  Call("voice_ch", {4, Str{"absent"}});
  EXPECT_EQ(TakeErrors(), std::vector<std::string>{J(u8"voice_ch : ファイル[absent]が存在しません")});
  EXPECT_EQ(CallS("voice_ch_get_fn$", {4}), "absent");
  EXPECT_EQ(gVoiceBank.modifier, 1000);
  EXPECT_EQ(gVoiceBank.panPresets[4], 0);
}

TEST_F(ChannelsTest, SoundBankSharedPresetAndWaits) {
  // Set through channel 0, this preset goes to whichever bank channel plays next, here channel 9.
  // The voice bank keeps one preset per channel instead.
  Call("sound_ch_pan", {0, 300});  // shared preset (and the pan of a stream that is not there)
  Call("sound_ch_vol", {0, 200});
  Call("sound_ch", {9, Str{"se01"}});
  const int32_t id = gSoundBank.ids[9];
  ASSERT_NE(id, 0);
  EXPECT_EQ(View(id).pan, 300);
  // 500 * 200 / 1000 = 100, again from a modifier set through another channel.
  EXPECT_EQ(View(id).volume, 100);
  EXPECT_EQ(gSoundBank.panPreset, 0);
  EXPECT_EQ(gSoundBank.modifier, 1000);
  Call("sound_ch_fade", {9, 400, 30});
  EXPECT_EQ(View(id).fadeTarget, 200);

  EXPECT_TRUE(CallFull("sound_ch_wait", {9}).retry);
  PassFor(1500);
  EXPECT_FALSE(CallFull("sound_ch_wait", {9}).retry);
  EXPECT_EQ(Call("sound_ch_stat", {9}), 0);
  EXPECT_EQ(CallS("sound_ch_get_fn$", {9}), "se01");  // whatever the channel does

  // Missing file: reported, and the shared modifier and preset are still consumed.
  Call("sound_ch_pan", {1, 50});
  Call("sound_ch_vol", {1, 50});
  Call("sound_ch", {1, Str{"absent"}});
  EXPECT_EQ(TakeErrors(), std::vector<std::string>{J(u8"sound_ch : ファイル[absent]が存在しません")});
  EXPECT_EQ(gSoundBank.modifier, 1000);
  EXPECT_EQ(gSoundBank.panPreset, 0);

  Call("sound_ch", {1, Str{"se02"}, 1});
  const int32_t one = gSoundBank.ids[1];
  Call("sound_ch_fadeout", {1, 250});
  // The id is released as the fade begins, so the saved id is needed to look at the stream.
  EXPECT_EQ(gSoundBank.ids[1], 0);
  EXPECT_EQ(View(one).fadeDuration, 250);
  Call("sound_ch", {1, Str{"se02"}, 1});
  Call("sound_ch_stop", {1});
  EXPECT_EQ(gSoundBank.ids[1], 0);
}

}  // namespace
