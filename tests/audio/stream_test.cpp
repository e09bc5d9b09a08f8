/*
 * Plays generated WAV files through streams on a test clock and compares the resulting mix with
 * the samples that went in. A test writes its files, mounts them, starts a stream and then calls
 * Pass, which moves the clock on and services the streams; Mix and Sounding give what was heard.
 * Expected data goes through Heard first, since even full volume is sent at a slightly lower gain.
 * Where order matters, Indexed data lets IndexOf tell which source frame each output frame came
 * from. Tests with several cases empty the mix before each one, so that earlier sound is not
 * compared again.
 */
#include "audio/sound_texts.h"
#include "foundation/sjis.h"
#include "audio_fixture.h"

using namespace audiotest;

namespace {

// A new buffer's first volume of 0 dB is sent as -1 (the repeat rule), so what is heard
// is every sample at that gain.
int16_t Heard(int16_t v) { return static_cast<int16_t>((v * plat::SoundGainQ16(-1)) >> 16); }
std::vector<int16_t> Heard(std::vector<int16_t> v) {
  for (int16_t& x : v) x = Heard(x);
  return v;
}

// Stereo frames that carry their own index: L = 2 (i % 15000 + 1), R = 2 (i / 15000 + 1);
// even values stay distinct at the -1 gain.
std::vector<int16_t> Indexed(uint32_t frames, uint32_t first = 0) {
  std::vector<int16_t> v(frames * 2);
  for (uint32_t k = 0; k < frames; ++k) {
    // Both channels stay nonzero, so a frame of data is never mistaken for silence. Frame 14999
    // becomes L = 30000, R = 2, and frame 15000 becomes L = 2, R = 4. A different first value
    // gives each file its own range of indices.
    uint32_t i = first + k;
    v[2 * k] = static_cast<int16_t>(2 * (i % 15000 + 1));
    v[2 * k + 1] = static_cast<int16_t>(2 * (i / 15000 + 1));
  }
  return v;
}

// Inverts Indexed after the gain and gives -1 for a silent frame.
int64_t IndexOf(const std::vector<int16_t>& mix, size_t frame) {
  int16_t l = mix[2 * frame], r = mix[2 * frame + 1];
  if (l == 0 && r == 0) return -1;
  auto unheard = [](int16_t x) {
    // Heard rounds down, so the way back rounds up: 2 is heard as 1, which undone and halved is
    // just over 0.5 and becomes 1 again. The 1e-7 keeps a floating-point error on an exact result
    // from lifting it to the next number.
    return static_cast<int64_t>(std::ceil(x * 65536.0 / plat::SoundGainQ16(-1) / 2 - 1e-7));
  };
  return (unheard(r) - 1) * 15000 + (unheard(l) - 1);
}

std::vector<int16_t> Repeat(const std::vector<int16_t>& v, int k) {
  std::vector<int16_t> out;
  for (int i = 0; i < k; ++i) out.insert(out.end(), v.begin(), v.end());
  return out;
}

std::vector<int16_t> Cat(std::vector<int16_t> a, const std::vector<int16_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<int16_t> Head(const std::vector<int16_t>& v, size_t n) {
  // A mix shorter than n is returned whole, so the comparison that follows fails instead of
  // reading past the end.
  return std::vector<int16_t>(v.begin(), v.begin() + static_cast<long>(std::min(n, v.size())));
}

bool AllZero(const std::vector<int16_t>& v, size_t from) {
  for (size_t i = from; i < v.size(); ++i) {
    if (v[i] != 0) return false;
  }
  return true;
}

}  // namespace

class StreamTest : public AudioTest {
 protected:
  // Passes until the stream is gone; the number of passes, or -1 after max.
  int UntilGone(int32_t id, int max = 400) {
    // The status is read after each pass, so a stream that is already gone still takes one pass
    // and gives 1.
    for (int i = 1; i <= max; ++i) {
      Pass();
      if (GetStreamStatus(id) == 0) return i;
    }
    return -1;
  }
};

// Each case builds the file data and the expected stereo mix side by side, then checks both the
// samples and the time at which the stream goes away.
TEST_F(StreamTest, PcmFormatsPlayExactlyAndOneShotEndsWithinAPass) {
  struct Case {
    uint16_t ch;
    uint16_t bits;
  } cases[] = {{2, 16}, {1, 16}, {1, 8}, {2, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ch) + "ch " + std::to_string(c.bits) + "bit");
    const uint32_t frames = 44100 * 3 / 2 + 17;  // 1.5 s and a bit: the ring wraps
    std::vector<int16_t> tone = Tone(frames, c.ch, 44100, 330);
    std::string data;
    std::vector<int16_t> expect;  // what the mix must carry, stereo
    for (uint32_t i = 0; i < frames; ++i) {
      for (uint16_t k = 0; k < 2; ++k) {
        // A mono file is expected on both sides, so both values of k read the same sample.
        int16_t s = tone[i * c.ch + (c.ch == 2 ? k : 0)];
        if (c.bits == 8) {
          // 8-bit WAV samples are unsigned with 128 as silence. A sample of 1000 gives 3 + 128 =
          // 131 in the file and 3 << 8 = 768 in the mix.
          uint8_t u = static_cast<uint8_t>((s >> 8) + 128);
          // 128 would play as zero and could be taken for the silence before the tone.
          if (u == 128) u = 129;
          // For mono, k = 1 adds to the expected mix but not to the file.
          if (k < c.ch) data.push_back(static_cast<char>(u));
          expect.push_back(static_cast<int16_t>((u - 128) << 8));
        } else {
          if (k < c.ch) data += std::string(reinterpret_cast<const char*>(&s), 2);
          expect.push_back(s);
        }
      }
    }
    WriteData("one.wav", PcmWav(c.ch, 44100, c.bits, data));
    Mount();
    mix_.clear();
    dev_.TakeMix();
    const uint32_t t0 = clock_.NowMs();
    // The file was written in lower case, so this also checks that names match regardless of case.
    int32_t id = PlayStream("ONE.WAV", 1000, 0);
    ASSERT_GT(id, 0);
    EXPECT_EQ(GetStreamStatus(id), 1);
    std::vector<uint32_t> times;
    std::vector<int32_t> status;
    for (int i = 0; i < 40 && (status.empty() || status.back() != 0); ++i) {
      Pass();
      times.push_back(clock_.NowMs());
      status.push_back(GetStreamStatus(id));
    }
    std::vector<int16_t> mix = Mix();
    size_t first = 0;
    while (first < mix.size() && mix[first] == 0 && mix[first + 1] == 0) first += 2;
    std::vector<int16_t> sounding(mix.begin() + static_cast<long>(first), mix.end());
    ASSERT_GE(sounding.size(), expect.size());
    EXPECT_EQ(Head(sounding, expect.size()), Heard(expect));
    EXPECT_TRUE(AllZero(sounding, expect.size()));
    // The last sample plays at t0 + (first frame + frames) / 44.1 ms.
    const double end = t0 + (first / 2 + frames) / 44.1;
    ASSERT_EQ(status.back(), 0);
    // Every pass but the last must still see the stream playing and must not lie after the end,
    // apart from 1 ms of rounding. Together with the check below, this places the removal in the
    // first pass after the last sample.
    for (size_t i = 0; i + 1 < status.size(); ++i) {
      EXPECT_EQ(status[i], 1) << "pass " << i;
      EXPECT_LT(times[i], end + 1) << "pass " << i;
    }
    EXPECT_GE(times.back() + 1, end);
    // Releasing the device drops its buffers, so nothing of this case sounds into the next one.
    ReleaseDirectSound();
  }
}

TEST_F(StreamTest, OtherRatesPlayForTheirLength) {
  struct Case {
    uint16_t ch, bits;
    uint32_t rate;
  } cases[] = {{1, 16, 22050}, {2, 16, 22050}, {1, 8, 11025}, {2, 16, 48000}, {1, 16, 8000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate));
    // Half a second at any source rate must fill 22050 frames of the 44,100 Hz mix: at 8000 Hz,
    // 4000 * 44100 / 8000 = 22050.
    const uint32_t frames = c.rate / 2;
    std::vector<int16_t> tone = Tone(frames, c.ch, c.rate, 200, 12000, 2000);
    std::string data;
    if (c.bits == 8) {
      for (int16_t s : tone) data.push_back(static_cast<char>((s >> 8) + 128));
    } else {
      data = Bytes(tone);
    }
    WriteData("r.wav", PcmWav(c.ch, c.rate, c.bits, data));
    Mount();
    mix_.clear();
    dev_.TakeMix();
    int32_t id = PlayStream("r.wav", 1000, 0);
    ASSERT_GT(UntilGone(id), 0);
    std::vector<int16_t> s = Sounding();
    size_t last = s.size();
    while (last >= 2 && s[last - 1] == 0 && s[last - 2] == 0) last -= 2;
    // Only the length is compared, because resampling changes the samples. Three frames of slack
    // cover the edges, where quiet samples may also be trimmed as silence.
    EXPECT_NEAR(static_cast<double>(last / 2), 22050.0, 3.0);
    ReleaseDirectSound();
  }
}

TEST_F(StreamTest, LoopPlaysCopiesWithoutGap) {
  std::vector<int16_t> part = Indexed(44100 * 3 / 10);  // 0.3 s
  WriteData("loop.wav", PcmWav(2, 44100, 16, Bytes(part)));
  Mount();
  int32_t id = PlayStream("loop.wav", 1000, 1);
  std::vector<int32_t> status;
  for (int i = 0; i < 60; ++i) {
    Pass();
    status.push_back(GetStreamStatus(id));
  }
  // 1 until the first play-through is over, then -1 for good.
  EXPECT_EQ(status.front(), 1);
  EXPECT_EQ(status.back(), -1);
  // Sorted from high to low means the status drops from 1 to -1 once and never comes back by
  // itself.
  EXPECT_TRUE(std::is_sorted(status.begin(), status.end(), std::greater<int32_t>()));
  std::vector<int16_t> s = Sounding();
  // Only whole copies are compared; the copy that was still playing when the passes stopped is
  // left out. Fifteen copies of 0.3 s are 4.5 s of sound.
  const int k = static_cast<int>(s.size() / part.size());
  ASSERT_GE(k, 15);
  EXPECT_EQ(Head(s, k * part.size()), Heard(Repeat(part, k)));
  // The ended mark stays until it is cleared, and then the still looping stream counts as playing
  // its first round again.
  ClearStreamEnded(id);
  EXPECT_EQ(GetStreamStatus(id), 1);
}

TEST_F(StreamTest, LoopPartAndQueuedFileFollowTheIntro) {
  // The ranges start at 0, 100000 and 200000, so a wrong frame shows which file it came from as
  // well as its place there.
  std::vector<int16_t> intro = Indexed(11025), loop = Indexed(22050, 100000), next = Indexed(13230, 200000);
  WriteData("intro.wav", PcmWav(2, 44100, 16, Bytes(intro)));
  WriteData("loop.wav", PcmWav(2, 44100, 16, Bytes(loop)));
  WriteData("next.wav", PcmWav(2, 44100, 16, Bytes(next)));
  Mount();
  struct Case {
    int loop;
    bool queue;
    std::vector<int16_t> expect;
    bool ends;
  } cases[] = {
      {1, false, Cat(intro, Repeat(loop, 6)), false},
      {0, false, intro, true},
      // Queued while the intro plays: the loop part comes first, then the queued file.
      {1, true, Cat(Cat(intro, loop), next), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.loop) + (c.queue ? " queued" : ""));
    mix_.clear();
    dev_.TakeMix();
    int32_t id = PlayStreamWithLoopPart("intro.wav", "loop.wav", 1000, c.loop);
    Pass();
    // The queue call comes after one pass, while the quarter-second intro is still playing.
    if (c.queue) QueueStreamNext(id, "next.wav", "", 0);
    int gone = UntilGone(id, 40);
    // UntilGone gives -1 for the endless loop, which is the expected result of the first case.
    EXPECT_EQ(gone > 0, c.ends);
    std::vector<int16_t> s = Sounding();
    ASSERT_GE(s.size(), c.expect.size());
    const std::vector<int16_t> heard = Heard(c.expect);
    // Comparing indices frame by frame first makes a failure name the first wrong frame; the
    // comparison of whole vectors below then covers the exact sample values.
    for (size_t f = 0; f < c.expect.size() / 2; ++f) {
      ASSERT_EQ(IndexOf(s, f), IndexOf(heard, f)) << "frame " << f;
    }
    EXPECT_EQ(Head(s, c.expect.size()), Heard(c.expect));
    if (c.ends) EXPECT_TRUE(AllZero(s, c.expect.size()));
    // The looping case is still playing here and would otherwise sound into the next one.
    StopAllStreams();
  }
}

TEST_F(StreamTest, QueuedFileReplacesALoop) {
  // b is long enough for a's end to pass while b plays: b must still end the stream.
  std::vector<int16_t> a = Indexed(8820), b = Indexed(88200, 50000);
  WriteData("a.wav", PcmWav(2, 44100, 16, Bytes(a)));
  WriteData("b.wav", PcmWav(2, 44100, 16, Bytes(b)));
  Mount();
  int32_t id = PlayStream("a.wav", 1000, 1);
  // One second is five rounds of the 0.2 s loop, so the file is queued well after the first
  // play-through.
  PassFor(1000);
  QueueStreamNext(id, "B.WAV", "", 0);
  // Queuing makes the status 1 again, although a loop past its first round reports -1.
  EXPECT_EQ(GetStreamStatus(id), 1);
  ASSERT_GT(UntilGone(id, 40), 0);
  std::vector<int16_t> s = Sounding();
  size_t last = s.size();
  while (last >= 2 && s[last - 1] == 0 && s[last - 2] == 0) last -= 2;
  // Indexed data has no silent frames, so trimming the zeros at the end cannot cut into b.
  s.resize(last);
  // Whole copies of a, then b once, with nothing between.
  ASSERT_GT(s.size(), b.size());
  EXPECT_EQ(std::vector<int16_t>(s.end() - static_cast<long>(b.size()), s.end()), Heard(b));
  size_t copies = (s.size() - b.size()) / a.size();
  // No remainder means that the change came exactly at the end of a round of a, without cutting it
  // short or adding silence.
  EXPECT_EQ((s.size() - b.size()) % a.size(), 0u);
  EXPECT_EQ(Head(s, copies * a.size()), Heard(Repeat(a, static_cast<int>(copies))));
}

TEST_F(StreamTest, FadeLandsOnItsTargetAndFadeOutRemoves) {
  WriteData("m.wav", PcmWav(2, 44100, 16, Bytes(Tone(44100 * 5, 2, 44100, 440))));
  Mount();
  int32_t id = PlayStream("m.wav", 1000, 1);
  Pass();
  FadeStream(id, 0, 1000);
  const uint32_t start = clock_.NowMs();
  std::vector<int32_t> volumes;
  int32_t fading = 1;
  // Each turn runs one pass and records the volume it set. fadeStart falls to 0 when the fade is
  // over, and that ends the loop.
  while (fading) {
    Pass();
    WithStream(id, [&](SoundStream& s) {
      volumes.push_back(s.volume);
      fading = s.fadeStart;
      if (!fading) EXPECT_GE(clock_.NowMs() - start, 1000u);
      // The buffer must have received the decibel value of the current linear volume. At -10000
      // the value is compared with itself, because a repeated -10000 is sent as -9999.
      EXPECT_EQ(s.buffer->lastVolume, VolumeToDecibels(s.volume, 1000) == -10000 ? s.buffer->lastVolume
                                                                                   : VolumeToDecibels(s.volume, 1000));
    });
    // This also ends the test if the fade never finishes.
    ASSERT_LT(clock_.NowMs() - start, 1300u);
  }
  EXPECT_GE(volumes.size(), 8u);
  EXPECT_TRUE(std::is_sorted(volumes.begin(), volumes.end(), std::greater<int32_t>()));
  EXPECT_EQ(volumes.back(), 0);
  // A fade to 0 leaves a silent stream that still plays; only a fade-out removes it.
  EXPECT_EQ(GetStreamStatus(id), 1);

  FadeOutStream(id, 0, 300);
  ASSERT_GT(UntilGone(id, 10), 0);
  // Before its buffer exists, or with no time, a fade-out removes at the next pass.
  int32_t early = PlayStream("m.wav", 1000, 1);
  FadeOutStream(early, 0, 5000);
  // The fade-out asked for five seconds, but a stream without a buffer has nothing to fade and is
  // gone after a single pass.
  EXPECT_EQ(UntilGone(early, 1), 1);
  int32_t now = PlayStream("m.wav", 1000, 1);
  Pass();
  FadeOutStream(now, 0, 0);
  EXPECT_EQ(UntilGone(now, 1), 1);
}

TEST_F(StreamTest, PauseKeepsThePlaceAndResumeGoesOn) {
  std::vector<int16_t> data = Indexed(44100 * 2);
  WriteData("p.wav", PcmWav(2, 44100, 16, Bytes(data)));
  Mount();
  int32_t id = PlayStream("p.wav", 1000, 0);
  PassFor(500);
  PauseStream(id);
  PassFor(700);
  EXPECT_EQ(GetStreamStatus(id), 1);
  ResumeStream(id);
  PassFor(300);
  // Pause and resume inside one pass: stopped and at once played again.
  PauseStream(id);
  ResumeStream(id);
  ASSERT_GT(UntilGone(id), 0);
  std::vector<int16_t> s = Sounding();
  std::vector<int16_t> played;
  size_t silent = 0;
  for (size_t f = 0; f < s.size() / 2; ++f) {
    // Silent frames are counted and dropped. What is left must equal the whole file, which proves
    // that no pause lost or repeated a frame.
    if (IndexOf(s, f) < 0) {
      ++silent;
      continue;
    }
    played.push_back(s[2 * f]);
    played.push_back(s[2 * f + 1]);
  }
  EXPECT_EQ(played, Heard(data));
  // The stream was paused for 700 ms; asking for only 600 ms leaves room for the length of a pass.
  EXPECT_GE(silent, 44100u * 6 / 10);
}

TEST_F(StreamTest, RequestsReachTheBuffer) {
  const std::vector<int16_t> flat(44100 * 2, 8000);
  WriteData("f.wav", PcmWav(2, 44100, 16, Bytes(flat)));
  Mount();
  // The preset pan is taken by the next stream that starts, which is the one on the left here.
  PresetStreamPan(-10000);
  int32_t left = PlayStream("f.wav", 1000, 1);
  // 500 of 1000 is about -6 dB, which halves 8000 to 4000 on both sides.
  int32_t half = PlayStream("f.wav", 500, 1);
  Pass();
  Pass();
  std::vector<int16_t> m = Mix();
  // Left only at full volume plus both sides at -6 dB.
  EXPECT_NEAR(m[m.size() - 2], 8000 + 4000, 15);
  EXPECT_NEAR(m[m.size() - 1], 4000, 15);
  SetStreamVolume(left, 0);
  SetStreamPan(half, 10000);
  Pass();
  m = Mix();
  // The first stream is now muted and the second is panned fully right, so nothing is left on this
  // side.
  EXPECT_EQ(m[m.size() - 2], 0);
  EXPECT_NEAR(m[m.size() - 1], 4000, 15);
  // The pending pan belonged to the first stream only.
  EXPECT_TRUE(WithStream(half, [](SoundStream& s) { EXPECT_EQ(s.pan, 10000); }));
  StopStream(left);
  // The status is 0 as soon as the stop is asked for, but the record itself goes with the next
  // pass.
  EXPECT_EQ(GetStreamStatus(left), 0);
  Pass();
  EXPECT_FALSE(WithStream(left, [](SoundStream&) {}));
  // Id 0 and an id that was never given out look the same as a finished stream.
  EXPECT_EQ(GetStreamStatus(0), 0);
  EXPECT_EQ(GetStreamStatus(12345), 0);
  StopAllStreams();
  EXPECT_EQ(CountStreams(), 0);
  EXPECT_EQ(CountSoundBuffers(), 1);
}

TEST_F(StreamTest, EndTimeFollowsTheFrequency) {
  WriteData("f.wav", PcmWav(2, 22050, 16, Bytes(Tone(22050, 2, 22050, 300))));  // 1 s
  Mount();
  const uint32_t t0 = clock_.NowMs();
  int32_t id = PlayStream("f.wav", 1000, 0);
  // No pass has run yet, so the stream has no buffer and the request must be kept until there is
  // one.
  SetStreamFrequency(id, 44100);  // twice as fast: 0.5 s
  int gone = UntilGone(id);
  ASSERT_GT(gone, 0);
  const uint32_t took = clock_.NowMs() - t0;
  EXPECT_GE(took, 500u);
  // The slack is two passes of up to 110 ms each: the end is only noticed by a pass.
  EXPECT_LT(took, 500u + 2 * 110u);
  std::vector<int16_t> s = Sounding();
  size_t last = s.size();
  while (last >= 2 && s[last - 1] == 0 && s[last - 2] == 0) last -= 2;
  // 22050 source frames played at 44,100 Hz fill the same number of frames in the mix.
  EXPECT_NEAR(last / 2.0, 22050.0, 3.0);
}

// The data is indexed over its full 12 seconds, so any repeated stretch of the ring would show up
// as an index going back.
TEST_F(StreamTest, UnderrunIsCountedAndNeverReplaysOldData) {
  WriteData("u.wav", PcmWav(2, 44100, 16, Bytes(Indexed(44100 * 12))));
  Mount();
  int32_t id = PlayStream("u.wav", 1000, 0);
  // The counter is not tied to one stream, so the test compares it with its value at the start.
  const uint64_t underrunsBefore = SoundUnderrunCount();
  PassFor(5000);  // the ring has wrapped: it is full of data already played
  EXPECT_EQ(SoundUnderrunCount(), underrunsBefore);
  std::vector<int16_t> before = Mix();
  int64_t lastGood = -1;
  // Silent frames give -1 and cannot raise the maximum.
  for (size_t f = 0; f < before.size() / 2; ++f) lastGood = std::max(lastGood, IndexOf(before, f));
  // The service stalls for three seconds: playback runs past everything written.
  clock_.Advance(3000);
  Pass();
  // Everything mixed before this frame belongs to the time before or during the stall.
  const size_t resume = Mix().size() / 2;
  EXPECT_EQ(SoundUnderrunCount(), underrunsBefore + 1);
  EXPECT_TRUE(WithStream(id, [](SoundStream& s) { EXPECT_EQ(s.underruns, 1u); }));
  ASSERT_GT(UntilGone(id), 0);
  std::vector<int16_t> m = Mix();
  // From the pass on: silence or the data that had not played yet, in order.
  int64_t expect = -1;
  size_t fresh = 0;
  for (size_t f = resume; f < m.size() / 2; ++f) {
    int64_t i = IndexOf(m, f);
    if (i < 0) continue;
    if (expect < 0) {
      expect = i;
      // Data written before the stall may still have played during it, so the first index heard
      // now can lie well beyond lastGood. It must not lie at or before it, for that would be old
      // data.
      EXPECT_GT(i, lastGood) << "frame " << f;
    }
    // From there on each index must be one higher than the last, with silence allowed in between.
    ASSERT_EQ(i, expect) << "frame " << f;
    ++expect;
    ++fresh;
  }
  // One past the last index of the file, so the stream played on to its end.
  EXPECT_EQ(expect, 44100 * 12);
  // About 7 of the 12 seconds remain when the stall begins; the bound allows for up to 2 seconds
  // of them being heard during it.
  EXPECT_GT(fresh, 44100u * 5);
}

TEST_F(StreamTest, FailedOpenReportsOnTheMainThreadOnly) {
  WriteData("broken.wav", "RIFF....WAVEjunk");
  WriteData("noise.mp3", "ID3");
  Mount();
  int32_t a = PlayStream("broken.wav", 1000, 0);
  int32_t b = PlayStream("noise.mp3", 1000, 0);
  EXPECT_TRUE(Pass());
  EXPECT_EQ(GetStreamStatus(a), 0);
  EXPECT_EQ(GetStreamStatus(b), 0);
  EXPECT_EQ(CountStreams(), 0);
  // The pass only queued the reports.
  EXPECT_TRUE(Boxes().empty());
  ShowPendingSoundReports();
  ASSERT_EQ(Boxes().size(), 2u);
  // The report of the stream that was started later comes first.
  EXPECT_EQ(Boxes()[0].request.textUtf8, "ファイル[noise.mp3]が発見できませんでした。");
  EXPECT_EQ(Boxes()[1].request.textUtf8, "ファイル[broken.wav]が発見できませんでした。");
  // With a sound lock held, even the main thread only queues.
  {
    SoundLockGuard g(SoundStreamLock());
    PostSoundReport(SoundReportKind::Error, "held");
  }
  EXPECT_EQ(Boxes().size(), 2u);
  // Taking the reports empties the queue without showing a box.
  std::vector<SoundReport> waiting = TakePendingSoundReports();
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].text, "held");
}

TEST_F(StreamTest, BrokenFilesAlwaysEnd) {
  const std::string tone = Bytes(Indexed(4410));
  // 44 header bytes and 2001 data bytes: 2001 / 4 gives 500 whole frames, and the odd byte must
  // not be played.
  std::string truncated = PcmWav(2, 44100, 16, tone).substr(0, 44 + 2001);  // cut inside a frame
  std::string longer = Riff({{"fmt ", FmtBody(1, 2, 44100, 16, 4)}, {"data", tone}}, 1 << 24);
  // RIFF pads a chunk of odd length, so these 7 bytes take up 8 in the file. A reader that skips
  // only 7 would be one byte off at the next chunk.
  std::string oddList = PcmWav(2, 44100, 16, tone, {{"LIST", std::string(7, 'z')}});
  std::string empty = PcmWav(2, 44100, 16, "");
  // A frame size of 0 cannot be used to divide the data into frames, so no sound is expected.
  std::string align0 = Riff({{"fmt ", FmtBody(1, 2, 44100, 16, 0)}, {"data", tone}});
  WriteData("truncated.wav", truncated);
  WriteData("longer.wav", longer);
  WriteData("oddlist.wav", oddList);
  WriteData("empty.wav", empty);
  WriteData("align0.wav", align0);
  Mount();
  struct Case {
    const char* name;
    int loop;
    size_t frames;  // sounding frames expected
  } cases[] = {
      {"truncated.wav", 0, 500}, {"longer.wav", 0, 4410}, {"oddlist.wav", 0, 4410},
      {"empty.wav", 1, 0},       {"align0.wav", 0, 0},    {"empty.wav", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " loop " + std::to_string(c.loop));
    mix_.clear();
    dev_.TakeMix();
    int32_t id = PlayStream(c.name, 1000, c.loop);
    // The looped empty file matters most here: with no data to repeat, it must end instead of
    // looping forever.
    ASSERT_GT(UntilGone(id, 60), 0);
    std::vector<int16_t> s = Sounding();
    size_t frames = 0;
    for (size_t f = 0; f < s.size() / 2; ++f) {
      if (IndexOf(s, f) >= 0) {
        // The sounding frames must start at index 0 and follow each other without a gap in the
        // numbering.
        EXPECT_EQ(IndexOf(s, f), static_cast<int64_t>(frames));
        ++frames;
      }
    }
    EXPECT_EQ(frames, c.frames);
  }
  // Reports that the broken files may have queued are dropped, as this test does not check them.
  TakePendingSoundReports();
}

// A chunk that cannot be read plays as silence and is read again from the same place:
// with the file gone for a while, every frame still plays once and in order.
TEST_F(StreamTest, FailedChunkReadPlaysSilenceAndRetriesAtTheSamePosition) {
  const std::string wav = PcmWav(2, 44100, 16, Bytes(Indexed(44100 * 2)));
  WriteData("gap.wav", wav);
  Mount();
  int32_t id = PlayStream("gap.wav", 1000, 0);
  PassFor(600);
  // The file is removed while the stream plays, so later chunk reads fail until it is written
  // again with the same content.
  fs::remove(fs::path("data") / "gap.wav");
  PassFor(1000);
  EXPECT_EQ(GetStreamStatus(id), 1);
  WriteData("gap.wav", wav);
  ASSERT_GT(UntilGone(id, 100), 0);
  std::vector<int16_t> s = Sounding();
  size_t frames = 0, gap = 0;
  for (size_t f = 0; f < s.size() / 2; ++f) {
    if (IndexOf(s, f) < 0) {
      // Silence counts as a gap only before the last frame; what follows the end of the file is
      // left out.
      if (frames < 44100 * 2) ++gap;
      continue;
    }
    ASSERT_EQ(IndexOf(s, f), static_cast<int64_t>(frames)) << "frame " << f;
    ++frames;
  }
  EXPECT_EQ(frames, 44100u * 2);
  // The file was away for a second, but sound already in the ring covers the start of that time.
  EXPECT_GT(gap, 44100u / 2);  // the silence while the file was away
}

// A format tag other than 1 or 2 opens and plays silence until it is stopped.
TEST_F(StreamTest, OtherFormatTagsPlaySilenceUntilStopped) {
  // The data bytes are nonzero, so any of them reaching the mix would be heard. 88200 bytes at 8 a
  // frame last 0.25 s, far less than the 3 s played below, so the stream clearly does not end with
  // its data.
  WriteData("float.wav", Riff({{"fmt ", FmtBody(3, 2, 44100, 32, 8)}, {"data", std::string(88200, '\x40')}}));
  Mount();
  for (int loop : {0, 1}) {
    SCOPED_TRACE(loop);
    mix_.clear();
    dev_.TakeMix();
    int32_t id = PlayStream("float.wav", 1000, loop);
    PassFor(3000);
    EXPECT_NE(GetStreamStatus(id), 0);
    EXPECT_TRUE(Sounding().empty());
    StopStream(id);
    EXPECT_GT(UntilGone(id, 10), 0);
  }
  // Such a file counts as opened, so no failure is reported.
  EXPECT_TRUE(TakePendingSoundReports().empty());
}

// A PCM layout the device cannot take is reported as such, not as a missing file.
TEST_F(StreamTest, UnplayablePcmLayoutIsReportedAsItsOwnFailure) {
  WriteData("deep.wav", Riff({{"fmt ", FmtBody(1, 2, 44100, 24, 6)}, {"data", std::string(6000, '\x10')}}));
  Mount();
  int32_t id = PlayStream("deep.wav", 1000, 0);
  ASSERT_GT(UntilGone(id, 10), 0);
  std::vector<SoundReport> reports = TakePendingSoundReports();
  ASSERT_EQ(reports.size(), 1u);
  // Report text is held in code page 932 and is converted here to compare it with a UTF-8 literal.
  EXPECT_EQ(Cp932ToUtf8(reports[0].text), "ファイル[deep.wav]の音声形式は再生できません。");
}

TEST(TimeCompression, DropsEveryOtherSegment) {
  // Without zero crossings every segment is 256 samples: keep 256 of every 512.
  std::vector<int16_t> flat(4096);
  // Rising positive values never cross zero, and each one names its own place in the input.
  for (size_t i = 0; i < flat.size(); ++i) flat[i] = static_cast<int16_t>(i + 1);
  std::vector<int16_t> out(4096);
  uint32_t bytes = CompressTime(flat.data(), 8192, out.data());
  // 4096 samples hold eight pairs of segments, but only seven segments come out; the last pair is
  // not written.
  ASSERT_EQ(bytes, 7u * 256 * 2);
  for (int seg = 0; seg < 7; ++seg) {
    // The first segment of each pair is dropped and the second kept: output segment 1 is input 768
    // to 1023.
    for (int k = 0; k < 256; ++k) ASSERT_EQ(out[seg * 256 + k], flat[512 * seg + 256 + k]) << seg << " " << k;
  }
  // 1022 bytes are 511 samples, one short of a pair of segments.
  EXPECT_EQ(CompressTime(flat.data(), 1022, out.data()), 0u);
  // A falling zero crossing ends a segment just after its steepest point.
  std::vector<int16_t> wave(2048, 100);
  // Two falling crossings compete: the one at 300 drops by 100, the one at 400 by 1800. The
  // steeper one wins, so the dropped segment ends after sample 401 and the kept one starts at 402.
  wave[300] = 50;
  wave[301] = -50;
  wave[400] = 900;
  wave[401] = -900;
  wave[402] = -900;
  ASSERT_EQ(CompressTime(wave.data(), 2048, out.data()), 256u * 2);
  EXPECT_EQ(out[0], wave[402]);

  // A 35,280-byte chunk of speech-like sound becomes about half as long.
  std::vector<int16_t> speech = audiotest::Tone(17640, 1, 44100, 180);
  std::vector<int16_t> half(17640);
  uint32_t n = CompressTime(speech.data(), 35280, half.data());
  EXPECT_NEAR(n / 35280.0, 0.5, 0.04);
}

TEST_F(StreamTest, TimeCompressionHalvesMonoSpeech) {
  std::vector<int16_t> speech = Tone(44100 * 2, 1, 44100, 150);
  WriteData("v.wav", PcmWav(1, 44100, 16, Bytes(speech)));
  WriteData("s.wav", PcmWav(2, 44100, 16, Bytes(Tone(44100 * 2, 2, 44100, 150))));
  Mount();
  struct Case {
    const char* name;
    double ratio;
  } cases[] = {{"v.wav", 0.5}, {"s.wav", 1.0}};  // stereo is never compressed
  for (const Case& c : cases) {
    mix_.clear();
    dev_.TakeMix();
    RequestTimeCompression();
    int32_t id = PlayStream(c.name, 1000, 0);
    ASSERT_GT(UntilGone(id), 0);
    std::vector<int16_t> s = Sounding();
    size_t last = s.size();
    while (last >= 2 && s[last - 1] == 0 && s[last - 2] == 0) last -= 2;
    // Both files last 88200 frames, so the ratio is the share of that length which was heard.
    EXPECT_NEAR(last / 2 / 88200.0, c.ratio, 0.05) << c.name;
  }
  // The request applies to the next stream only.
  int32_t id = PlayStream("v.wav", 1000, 0);
  // The last request was made before the stereo stream, which ignored it but still used it up.
  EXPECT_TRUE(WithStream(id, [](SoundStream& s) { EXPECT_EQ(s.timeCompression, 0); }));
}

// A deadline has passed only when now is beyond it, not equal to it. One 80000 ms or more ahead
// also counts as passed: 81000 at 1000 does, 80999 does not. The difference is taken across the
// 32-bit wrap, so 5 at 0xFFFFFFF0 is still 21 ms away.
TEST(Deadlines, PassedRules) {
  struct Case {
    int32_t d;
    uint32_t now;
    bool passed;
  } cases[] = {
      {1000, 1001, true},         {1000, 1000, false},       {1000, 999, false},
      {-1, 5000, true},           {81000, 1000, true},       {80999, 1000, false},
      {5, 0xFFFFFFF0u, false},    {static_cast<int32_t>(0x7FFFFFF0), 0x80000010u, true},
  };
  for (const Case& c : cases) EXPECT_EQ(DeadlinePassed(c.d, c.now), c.passed) << c.d << " at " << c.now;
}

TEST_F(StreamTest, DeviceReleaseNeverStrandsStreams) {
  WriteData("d.wav", PcmWav(2, 44100, 16, Bytes(Indexed(44100))));
  Mount();
  // Released while streams play: StopAllStreams still empties the list.
  int32_t a = PlayStream("d.wav", 1000, 1);
  Pass();
  ReleaseDirectSound();
  // With the device down a pass reports false and leaves the list of streams as it is.
  EXPECT_FALSE(Pass());
  EXPECT_EQ(CountStreams(), 1);
  StopAllStreams();
  EXPECT_EQ(CountStreams(), 0);
  EXPECT_EQ(GetStreamStatus(a), 0);
  // A stream whose buffer went with a release is dropped once the device is back.
  int32_t b = PlayStream("d.wav", 1000, 1);
  Pass();
  ASSERT_EQ(GetStreamStatus(b), 1);
  ReleaseDirectSound();
  ASSERT_EQ(InitDirectSound(), 0);
  Pass();
  EXPECT_EQ(GetStreamStatus(b), 0);
  // What remains is the keep-alive buffer of the new device life.
  EXPECT_EQ(CountSoundBuffers(), 1);
}

// A pass lasts many times longer than this 10 ms loop, so each one has to write many copies ahead
// to keep the ring fed.
TEST_F(StreamTest, ShortLoopsStayFedWithoutGaps) {
  std::vector<int16_t> blip = Indexed(441);  // 10 ms
  WriteData("blip.wav", PcmWav(2, 44100, 16, Bytes(blip)));
  Mount();
  const uint64_t before = SoundUnderrunCount();
  int32_t id = PlayStream("blip.wav", 1000, 1);
  PassFor(3000);
  EXPECT_EQ(GetStreamStatus(id), -1);
  EXPECT_EQ(SoundUnderrunCount(), before);
  std::vector<int16_t> s = Sounding();
  const int k = static_cast<int>(s.size() / blip.size());
  // Three seconds hold 300 rounds; the bound leaves half a second for the start and the last pass.
  ASSERT_GE(k, 250);
  EXPECT_EQ(Head(s, k * blip.size()), Heard(Repeat(blip, k)));
}
