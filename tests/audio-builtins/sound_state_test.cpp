// The saved sound state, the restart after a load and the sound reset.
#include <cstring>

#include "audio-builtins/sound_builtins_fixture.h"

namespace {

// The WAVs last 2 s and no test here runs a service pass, so a stream stays alive until a built-in
// or a reset stops it.
class SoundStateTest : public SoundBuiltinsTest {
 protected:
  void SetUp() override {
    SoundBuiltinsTest::SetUp();
    WriteWav("bgm.wav", 2000);
    WriteWav("bgmloop.wav", 2000);
    WriteWav("rain.wav", 2000);
    WriteWav("hit.wav", 2000);
    WriteWav("wind.wav", 2000);
    WriteWav("v001.wav", 2000);
    // Mounting comes last because the folder is indexed when it is mounted; a WAV written
    // afterwards would not be found by name.
    Mount();
  }
};

// The expected block, laid out from the header offsets (172 = block offset 0).
struct Expected {
  // The 0xCC fill marks bytes that nothing has written, so comparing whole blocks also shows that
  // the reserved gaps were left alone.
  std::vector<uint8_t> b = std::vector<uint8_t>(1688, 0xCC);
  // Zeroes the whole field before copying at most size - 1 bytes, so the last byte is a NUL even
  // for a name that is too long. Header offset 428 lands at block byte 256.
  void Name(size_t headerOffset, size_t size, const std::string& s) {
    uint8_t* p = b.data() + headerOffset - 172;
    std::memset(p, 0, size);
    std::memcpy(p, s.data(), std::min(s.size(), size - 1));
  }
  // Lays the value out low byte first on any host. The unsigned cast keeps the shifts defined for
  // negative values: -5 becomes FB FF FF FF.
  void I32(size_t headerOffset, int32_t v) {
    uint8_t* p = b.data() + headerOffset - 172;
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k));
  }
};

TEST_F(SoundStateTest, StoreWritesEveryFieldByteForByteAndLeavesReservedBytes) {
  Call("extmusic", {Str{"bgm"}, Str{"bgmloop"}});
  Call("music_vol", {640});
  Call("sound", {Str{"hit"}});               // one-shot: not kept
  Call("extsound2", {Str{"rain"}, Str{"wind"}});  // looping and alive: kept
  Call("sound3", {Str{"wind"}, 1});
  Call("sound3_stop");                       // looping but stopped: not kept
  // A negative modifier has to reach the block unclamped.
  Call("sound4_vol", {-5});
  Call("voice_vol", {321});
  // Four different bytes, so a wrong byte order in the stored field shows up.
  Call("sound2_vol", {0x01020304});

  std::vector<uint8_t> block(1688, 0xCC);
  StoreSoundState(block.data());

  Expected e;
  // Two 256-byte music names come first, then a 128-byte name and a 128-byte loop part for each of
  // four sound channels, so channel n starts at 684 + 256 * (n - 1).
  e.Name(172, 256, "bgm.wav");
  e.Name(428, 256, "bgmloop.wav");
  e.Name(684, 128, "");
  e.Name(812, 128, "");
  e.Name(940, 128, "rain.wav");
  e.Name(1068, 128, "wind.wav");
  e.Name(1196, 128, "");
  e.Name(1324, 128, "");
  e.Name(1452, 128, "");
  e.Name(1580, 128, "");
  e.I32(1708, 640);
  e.I32(1716, 1);
  e.I32(1740, 321);
  e.I32(1844, 1000);
  e.I32(1848, 0x01020304);
  e.I32(1852, 1000);
  e.I32(1856, -5);
  EXPECT_EQ(block, e.b);
}

TEST_F(SoundStateTest, LongNamesAreCutToTheirFields) {
  const std::string longName(259, 'm');
  // Written straight into the channel, past the built-ins; the field has to hold 260 bytes with
  // the NUL.
  std::strcpy(gMusicChannel.name, longName.c_str());
  std::strcpy(gSoundChannels[0].name, longName.c_str());
  gSoundChannels[0].loop = 1;
  // The name is stored only for a channel that loops and has a live stream. The stream plays
  // another file, which shows that the stored name comes from the channel.
  gSoundChannels[0].id = PlayStream("hit.wav", 100, 1);
  std::vector<uint8_t> block(1688, 0xCC);
  StoreSoundState(block.data());
  Expected e;
  e.Name(172, 256, std::string(255, 'm'));
  // Only the name fields are compared, since the rest of the expected block was not filled in for
  // this test.
  EXPECT_TRUE(std::equal(block.begin(), block.begin() + 256, e.b.begin()));
  e.Name(684, 128, std::string(127, 'm'));
  EXPECT_TRUE(std::equal(block.begin() + 512, block.begin() + 640, e.b.begin() + 512));
}

TEST_F(SoundStateTest, LoadRestoresModifiersThenRestartsMusicAndLoopingChannels) {
  Expected e;
  // Here the block is input, so unused name fields must read as empty strings instead of 0xCC
  // bytes.
  e.b.assign(1688, 0);
  e.Name(172, 256, "bgm.wav");
  e.Name(428, 256, "bgmloop.wav");
  e.Name(940, 128, "rain.wav");
  e.Name(1068, 128, "wind.wav");
  e.Name(1452, 128, "hit.wav");
  e.I32(1708, 500);
  e.I32(1716, 0);
  e.I32(1740, 250);
  e.I32(1844, 111);
  e.I32(1848, 600);
  e.I32(1852, 333);
  e.I32(1856, 1000);
  // A name that fills its field without a NUL is read to the field's end.
  std::memset(e.b.data() + 1196 - 172, 'z', 128);

  Call("music", {Str{"hit"}});
  ResetSoundAll();
  EXPECT_EQ(CountStreams(), 0);
  // The volumes must be restored before the restart, which scales each new stream by its channel's
  // modifier.
  RestoreSoundVolumes(e.b.data());
  EXPECT_EQ(gMusicChannel.modifier, 500);
  EXPECT_EQ(gVoiceChannel.modifier, 250);
  EXPECT_EQ(gSoundChannels[2].modifier, 333);
  RestartSavedSound(e.b.data());

  StreamView m = View(gMusicChannel.id);
  EXPECT_EQ(m.name, "bgm.wav");
  EXPECT_EQ(m.loopPart, "bgmloop.wav");
  // Music setting 800 times the saved modifier 500 / 1000 gives 400; sound 2 below gets 500 * 600
  // / 1000 = 300.
  EXPECT_EQ(m.volume, 400);
  EXPECT_EQ(m.loop, 0);
  // The restart uses the modifier up: the stream keeps 400 while the channel is back at 1000.
  EXPECT_EQ(gMusicChannel.modifier, 1000);
  EXPECT_EQ(gSoundChannels[0].id, 0);
  StreamView two = View(gSoundChannels[1].id);
  EXPECT_EQ(two.name, "rain.wav");
  EXPECT_EQ(two.loopPart, "wind.wav");
  EXPECT_EQ(two.loop, -1);
  EXPECT_EQ(two.volume, 300);
  EXPECT_EQ(gSoundChannels[1].loop, 1);
  EXPECT_EQ(gSoundChannels[2].id, 0);  // "zzz..." does not exist
  EXPECT_EQ(TakeErrors(), std::vector<std::string>{J(u8"sound3 : ファイル[") + std::string(128, 'z') +
                                                   J(u8"]が存在しません")});
  // Sound 4 starts although sound 3 before it failed, so one absent file does not end the restart.
  EXPECT_EQ(View(gSoundChannels[3].id).name, "hit.wav");
  EXPECT_EQ(View(gSoundChannels[3].id).volume, 500);
  EXPECT_EQ(gVoiceChannel.modifier, 250);  // no voice is restarted: its modifier waits

  // A save whose music is empty only stops and forgets the music.
  std::vector<uint8_t> empty(1688, 0);
  RestartSavedSound(empty.data());
  EXPECT_EQ(gMusicChannel.id, 0);
  EXPECT_STREQ(gMusicChannel.name, "");
}

TEST_F(SoundStateTest, RoundTripThroughStoreAndRestart) {
  Call("extmusic", {Str{"bgm"}, Str{"bgmloop"}});
  Call("music_vol", {700});
  Call("sound4", {Str{"wind"}, 1});
  Call("sound4_vol", {450});
  // Both blocks start from the same fill, because the store skips the reserved bytes and they are
  // compared too.
  std::vector<uint8_t> block(1688, 0);
  StoreSoundState(block.data());
  ResetSoundAll();
  EXPECT_EQ(gMusicChannel.id, 0);
  RestoreSoundVolumes(block.data());
  RestartSavedSound(block.data());
  std::vector<uint8_t> again(1688, 0);
  // The restart has put these modifiers back to 1000, so they are set by hand before the second
  // store.
  gMusicChannel.modifier = 700;
  gSoundChannels[3].modifier = 450;
  StoreSoundState(again.data());
  EXPECT_EQ(again, block);
  // 800 * 700 / 1000 = 560 for the music and 500 * 450 / 1000 = 225 for sound 4.
  EXPECT_EQ(View(gMusicChannel.id).volume, 560);
  EXPECT_EQ(View(gSoundChannels[3].id).volume, 225);
}

TEST_F(SoundStateTest, ResetSilencesAndClearsEverythingButTheLoopFlags) {
  Call("music", {Str{"bgm"}});
  Call("music_push");
  Call("music_vol", {100});
  Call("voice_pan", {10});
  Call("voice_vol", {100});
  Call("voice_raw", {Str{"v001"}});
  // Volume and pan preset are set again once the voice has started, so the reset meets both away
  // from their defaults whatever the start did to them.
  Call("voice_vol", {100});
  gVoiceChannel.panPreset = 10;
  Call("sound2", {Str{"rain"}, 1});
  Call("sound2_vol", {100});
  Call("sound2_pan", {100});
  Call("voice_ch", {19, Str{"v001"}});
  Call("voice_ch_pan", {0, 30});
  Call("voice_ch_vol", {0, 100});
  Call("sound_ch", {0, Str{"hit"}});
  Call("sound_ch_pan", {1, 30});
  Call("sound_ch_vol", {1, 100});
  // Without live streams the zero counts further down would prove nothing.
  ASSERT_GT(CountStreams(), 0);

  // Kept once: nothing is stopped or cleared.
  SkipNextSoundReset();
  ResetSoundAll();
  EXPECT_EQ(GetStreamStatus(gMusicChannel.id), 1);
  EXPECT_EQ(gSoundChannels[1].modifier, 100);

  ResetSoundAll();
  EXPECT_EQ(CountStreams(), 0);
  EXPECT_EQ(gMusicChannel.id, 0);
  EXPECT_STREQ(gMusicChannel.name, "");
  EXPECT_STREQ(gMusicChannel.rememberedName, "");
  EXPECT_EQ(gMusicChannel.modifier, 1000);
  EXPECT_EQ(gMusicChannel.loop, 1);  // left as it was
  EXPECT_EQ(gVoiceChannel.id, 0);
  EXPECT_EQ(gVoiceChannel.modifier, 1000);
  EXPECT_EQ(gVoiceChannel.panPreset, 0);
  EXPECT_EQ(CallS("voice_get_fn$"), "");
  EXPECT_EQ(gSoundChannels[1].id, 0);
  EXPECT_STREQ(gSoundChannels[1].name, "");
  EXPECT_EQ(gSoundChannels[1].modifier, 1000);
  EXPECT_EQ(gSoundChannels[1].panPreset, 0);
  EXPECT_EQ(gSoundChannels[1].loop, 1);  // left as it was
  EXPECT_EQ(gVoiceBank.ids[19], 0);
  EXPECT_EQ(CallS("voice_ch_get_fn$", {19}), "");
  EXPECT_EQ(gVoiceBank.panPresets[0], 0);
  EXPECT_EQ(gVoiceBank.modifier, 1000);
  EXPECT_EQ(gSoundBank.ids[0], 0);
  EXPECT_EQ(CallS("sound_ch_get_fn$", {0}), "");
  EXPECT_EQ(gSoundBank.panPreset, 0);
  EXPECT_EQ(gSoundBank.modifier, 1000);

  // The reset after the kept one works normally again.
  Call("music", {Str{"bgm"}});
  // The first reset uses up the request and the second must clear; a request that lasted longer
  // would leave the music counted.
  SkipNextSoundReset();
  ResetSoundAll();
  ResetSoundAll();
  EXPECT_EQ(CountStreams(), 0);
}

}  // namespace
