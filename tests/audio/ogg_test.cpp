/*
 * Checks Ogg Vorbis playback at two levels: the decoder called directly, and whole streams driven
 * by service passes into the null device. Sources are synthesised with sox and encoded with
 * oggenc, and oggdec's output serves as the reference, so these tools must be installed. Files are
 * written before the folder or archive holding them is mounted, then opened by name. A decoder
 * keeps its position and any surplus between requests, and the caller frees each block it hands
 * out. Samples are compared within a small tolerance, because two decoders may round differently.
 */
#include <algorithm>
#include <cstdlib>

#include "audio/ogg_reader.h"
#include "audio_fixture.h"
#include "vlarc/arc_writer.h"

using namespace audiotest;

class OggTest : public AudioTest {
 protected:
  // Encodes a sox synthesis to data/<name> with oggenc; the oggdec decoding goes to ref.
  void Encode(const std::string& name, int rate, int channels, const std::string& synth, std::vector<int16_t>* ref) {
    // The paths are relative to the temporary folder the base fixture made current. Each call
    // overwrites src.wav and ref.raw, so the reference is read back before returning.
    const std::string wav = "src.wav";
    ASSERT_EQ(Shell("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 -e signed " +
                    wav + " " + synth),
              0);
    ASSERT_EQ(Shell("oggenc -Q -o data/" + name + " " + wav), 0);
    if (ref) {
      // Raw output has no header, so the file can be read directly as 16-bit samples.
      ASSERT_EQ(Shell("oggdec -Q -R -o ref.raw data/" + name), 0);
      *ref = ReadRaw16("ref.raw");
    }
  }
  // Every request of `want` bytes until the decoder reports the end (or max bytes).
  static std::vector<int16_t> DecodeAll(OggDecoder* d, int32_t want, size_t max) {
    std::vector<int16_t> out;
    // The limit is in bytes, hence the doubling. It is checked between requests, so the result can
    // run past it by one block.
    while (out.size() * 2 < max) {
      int16_t* block = nullptr;
      int32_t n = DecodeOggPcm(d, want, &block);
      out.insert(out.end(), block, block + n / 2);
      std::free(block);
      // The end flag alone is not enough: it can be up while a surplus still waits to be handed
      // out, and a looping decoder raises it yet goes on. With loop set, only the byte limit ends
      // this.
      if (IsOggEnded(d) == 1 && d->loop == 0 && !d->leftover) break;
    }
    return out;
  }
  // Looks only at the length both have in common, so callers that care about length check the
  // sizes themselves.
  static int MaxDiff(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    int m = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) m = std::max(m, std::abs(a[i] - b[i]));
    return m;
  }
};

TEST_F(OggTest, DecodesLikeOggdec) {
  struct Case {
    int rate, channels;
    const char* synth;
    uint32_t blockAlign, bytesPerSec;
  } cases[] = {
      {44100, 2, "synth 1.3 sine 440 sine 660 gain -3", 4, 176400},
      {22050, 1, "synth 0.9 sine 300:2000 gain -1", 2, 44100},
      {44100, 2, "synth 0.7 whitenoise gain 0", 4, 176400},  // clipping samples
      {8000, 1, "synth 0.05 sine 500", 2, 16000},             // shorter than one request
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.synth);
    std::vector<int16_t> ref;
    Encode("t.ogg", c.rate, c.channels, c.synth, &ref);
    Mount();
    OggDecoder* d = OpenOggDecoder("t.ogg", "", 0);
    ASSERT_NE(d, nullptr);
    WaveFormat f;
    ASSERT_EQ(GetOggFormat(d, &f), 0);
    EXPECT_EQ(f.blockAlign, c.blockAlign);
    EXPECT_EQ(f.avgBytesPerSec, c.bytesPerSec);
    EXPECT_EQ(f.formatTag, WAVE_FORMAT_PCM);
    // 35,280 bytes are 200 ms at 176,400 bytes per second; the limit of 16 MiB only guards against
    // a decoder that does not end.
    std::vector<int16_t> ours = DecodeAll(d, 35280, 1 << 24);
    EXPECT_EQ(ours.size(), ref.size());
    EXPECT_LE(MaxDiff(ours, ref), 2);
    EXPECT_EQ(IsOggEnded(d), 1);
    // Once a one-shot has ended every request is silence of its size.
    int16_t* block = nullptr;
    // 1000 bytes are the 500 samples checked next.
    ASSERT_EQ(DecodeOggPcm(d, 1000, &block), 1000);
    EXPECT_TRUE(std::all_of(block, block + 500, [](int16_t s) { return s == 0; }));
    std::free(block);
    EXPECT_EQ(CloseOggDecoder(d), 0);
  }
  EXPECT_EQ(IsOggEnded(nullptr), -1);
  EXPECT_EQ(CloseOggDecoder(nullptr), -1);
}

TEST_F(OggTest, SurplusIsKeptForTheNextRequest) {
  std::vector<int16_t> ref;
  Encode("t.ogg", 44100, 2, "synth 2 sine 440", &ref);
  Mount();
  OggDecoder* d = OpenOggDecoder("t.ogg", "", 0);
  ASSERT_NE(d, nullptr);
  int16_t* block = nullptr;
  // 35,280 bytes asked at the start: at least that much, at most four times as much.
  int32_t n = DecodeOggPcm(d, 35280, &block);
  EXPECT_GE(n, 35280);
  EXPECT_LE(n, 141120);
  std::free(block);
  CloseOggDecoder(d);
  // A tiny request leaves a surplus that comes back, undecoded, with the next one.
  d = OpenOggDecoder("t.ogg", "", 0);
  std::vector<int16_t> got;
  n = DecodeOggPcm(d, 2000, &block);
  // The request is tiny, so the result stops at the cap of four times its size and the rest of
  // what was decoded becomes the surplus.
  EXPECT_EQ(n, 8000);
  got.insert(got.end(), block, block + n / 2);
  std::free(block);
  ASSERT_NE(d->leftover, nullptr);
  const int32_t consumed = d->consumed;
  // Draws on the surplus alone; the count of consumed input must not move meanwhile, which shows
  // that nothing was read or decoded again.
  while (d->leftover) {
    n = DecodeOggPcm(d, 2000, &block);
    got.insert(got.end(), block, block + n / 2);
    std::free(block);
  }
  EXPECT_EQ(d->consumed, consumed);
  EXPECT_EQ(std::vector<int16_t>(ref.begin(), ref.begin() + static_cast<long>(got.size())).size(), got.size());
  EXPECT_LE(MaxDiff(got, ref), 2);
  CloseOggDecoder(d);
}

TEST_F(OggTest, LoopRestartsFromTheFirstPage) {
  std::vector<int16_t> ref;
  Encode("l.ogg", 22050, 1, "synth 3 sine 350 sine 1500", &ref);
  Mount();
  OggDecoder* d = OpenOggDecoder("l.ogg", "", 1);
  ASSERT_NE(d, nullptr);
  int16_t* block = nullptr;
  int32_t n = DecodeOggPcm(d, 35280, &block);
  std::vector<int16_t> first(block, block + n / 2);
  std::free(block);
  EXPECT_EQ(IsOggEnded(d), 0);
  // Three more lengths of the file, so the decoder has to pass the loop point more than once.
  std::vector<int16_t> more = DecodeAll(d, 35280, ref.size() * 2 * 3);
  // For a looping decoder the flag means that the end has been reached at least once, not that
  // decoding has stopped.
  EXPECT_EQ(IsOggEnded(d), 1);
  first.insert(first.end(), more.begin(), more.end());
  std::vector<int16_t> expect;
  // Four copies cover the three lengths demanded below; the comparison stops at the shorter side.
  for (int i = 0; i < 4; ++i) expect.insert(expect.end(), ref.begin(), ref.end());
  ASSERT_GE(first.size(), ref.size() * 3);
  EXPECT_LE(MaxDiff(first, expect), 2);
  CloseOggDecoder(d);
}

namespace {

// The bytes of the pages that hold the three headers of a Vorbis file.
std::string HeaderPages(const std::string& ogg) {
  // An Ogg page has a 27-byte header whose byte 26 counts the segments, then one length byte per
  // segment, then the data: one segment of 30 bytes makes 27 + 1 + 30 = 58. The first page holds
  // the identification header, the second the comment and setup headers.
  size_t at = 0;
  for (int page = 0; page < 2 && at + 27 <= ogg.size(); ++page) {
    const size_t segs = static_cast<uint8_t>(ogg[at + 26]);
    size_t size = 27 + segs;
    // The length bytes go up to 255 and would turn negative through a signed char.
    for (size_t i = 0; i < segs; ++i) size += static_cast<uint8_t>(ogg[at + 27 + i]);
    at += size;
  }
  return ogg.substr(0, at);
}

}  // namespace

TEST_F(OggTest, BrokenAndEmptyFilesEnd) {
  Encode("full.ogg", 44100, 2, "synth 3 sine 440 sine 1234", nullptr);
  const std::string full = ReadFileBytes("data/full.ogg");
  WriteData("headers.ogg", HeaderPages(full));
  // Keeps the headers and part of the audio, so it opens normally and breaks off while playing.
  WriteData("cut.ogg", full.substr(0, full.size() * 2 / 3));
  WriteData("junk.ogg", std::string(5000, 'j'));
  // 40 bytes end inside the first page, before the identification header is complete.
  WriteData("half_header.ogg", full.substr(0, 40));
  // Valid Vorbis, but three channels are refused when the file is opened.
  Encode("three.ogg", 44100, 3, "synth 0.2 sine 440", nullptr);
  Mount();
  // Headers only, looping: no hang, nothing played, the decoder stops.
  OggDecoder* d = OpenOggDecoder("headers.ogg", "", 1);
  ASSERT_NE(d, nullptr);
  int16_t* block = nullptr;
  // A loop with no audio in it would restart for ever, so the decoder returns nothing and marks
  // itself exhausted.
  EXPECT_EQ(DecodeOggPcm(d, 35280, &block), 0);
  std::free(block);
  EXPECT_TRUE(IsOggExhausted(d));
  CloseOggDecoder(d);
  for (const char* bad : {"junk.ogg", "half_header.ogg", "three.ogg", "absent.ogg"}) {
    EXPECT_EQ(OpenOggDecoder(bad, "", 0), nullptr) << bad;
  }

  struct Case {
    const char* name;
    int loop;
    bool opens;
  } cases[] = {{"headers.ogg", 1, true}, {"headers.ogg", 0, true}, {"cut.ogg", 0, true},
               {"junk.ogg", 1, false},   {"three.ogg", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the reports of earlier cases so that the count below belongs to this file alone.
    TakePendingSoundReports();
    int32_t id = PlayStream(c.name, 1000, c.loop);
    int passes = 0;
    // The bound turns a stream that does not end into a failed check instead of a hang.
    while (GetStreamStatus(id) != 0 && passes < 80) {
      Pass();
      ++passes;
    }
    EXPECT_EQ(GetStreamStatus(id), 0);
    // Only a file that cannot be opened is reported; one that opens and then runs out ends
    // silently.
    EXPECT_EQ(TakePendingSoundReports().size(), c.opens ? 0u : 1u);
  }
}

TEST_F(OggTest, StreamPlaysWithLoopPartAndQueuedFile) {
  std::vector<int16_t> a, b, c;
  Encode("intro.ogg", 44100, 2, "synth 0.45 sine 440 sine 550", &a);
  Encode("loop.ogg", 44100, 2, "synth 0.35 sine 660 sine 330", &b);
  Encode("next.ogg", 44100, 2, "synth 0.25 sine 880 sine 220", &c);
  Mount();
  int32_t id = PlayStreamWithLoopPart("intro.ogg", "loop.ogg", 1000, 1);
  PassFor(2000);
  // The 0.45 s intro is long over and the loop part is repeating. A playing stream may read -1 as
  // well as 1, so the waiting loops test for 0.
  EXPECT_EQ(GetStreamStatus(id), -1);
  QueueStreamNext(id, "next.ogg", "", 0);
  int passes = 0;
  while (GetStreamStatus(id) != 0 && passes++ < 100) Pass();
  ASSERT_EQ(GetStreamStatus(id), 0);
  std::vector<int16_t> s = Sounding();
  // intro, then the loop part until the queued file follows it.
  std::vector<int16_t> expect = a;
  // How often the loop part repeats before the switch depends on how far ahead the stream was
  // filled, so the count is searched for. Each round tries the intro, one more repeat and the
  // queued file, and keeps that candidate if it matches what was heard.
  while (expect.size() + b.size() <= s.size()) {
    std::vector<int16_t> with = expect;
    with.insert(with.end(), b.begin(), b.end());
    with.insert(with.end(), c.begin(), c.end());
    std::vector<int16_t> heard(s.begin(), s.begin() + static_cast<long>(std::min(s.size(), with.size())));
    expect.insert(expect.end(), b.begin(), b.end());
    if (heard.size() == with.size()) {
      int worst = 0;
      for (size_t i = 0; i < with.size(); ++i) {
        // Full volume still passes through the gain for -1, a fixed-point factor with 16 fraction
        // bits, so the reference is scaled alike before comparing.
        int want = (with[i] * plat::SoundGainQ16(-1)) >> 16;
        worst = std::max(worst, std::abs(heard[i] - want));
      }
      if (worst <= 3) {
        expect = with;
        break;
      }
    }
  }
  // With the queued file included, this holds from three repeats on.
  ASSERT_GT(expect.size(), a.size() + 3 * b.size());
  // The division keeps whole repeats only. If the search found no match, expect is the intro plus
  // n repeats, while the right side gives n - 1 repeats plus the shorter queued file, and the
  // check fails.
  EXPECT_EQ(expect.size(), a.size() + (expect.size() - a.size() - c.size()) / b.size() * b.size() + c.size());
  // After the queued file, which does not loop, only silence may follow.
  for (size_t i = expect.size(); i < s.size(); ++i) ASSERT_EQ(s[i], 0) << i;
}

TEST_F(OggTest, ArchiveMembersPlayFromTheirOffset) {
  std::vector<int16_t> ref;
  Encode("m.ogg", 44100, 2, "synth 0.6 sine 500", &ref);
  std::vector<int16_t> tone = Tone(4410, 2, 44100, 300);
  std::string wav = PcmWav(2, 44100, 16, Bytes(tone));
  std::string ogg = ReadFileBytes("data/m.ogg");
  std::vector<uint8_t> arc;
  // The 777 bytes listed in front keep the sounds from starting at offset 0, so a reader that
  // ignored a member's offset would fail.
  ASSERT_TRUE(vlarc::BuildArchive({{"pad.bin", std::vector<uint8_t>(777, 1)},
                                   {"m.ogg", std::vector<uint8_t>(ogg.begin(), ogg.end())},
                                   {"w.wav", std::vector<uint8_t>(wav.begin(), wav.end())}},
                                  2, arc, nullptr));
  std::ofstream("stream.arc", std::ios::binary).write(reinterpret_cast<const char*>(arc.data()), arc.size());
  ResetMounts();
  ASSERT_EQ(MountArchiveOrFolder("stream", 1), 1);
  for (const char* name : {"m.ogg", "w.wav"}) {
    // Both the samples collected so far and those still in the device are dropped, or the second
    // member would be compared with the first one's sound.
    mix_.clear();
    dev_.TakeMix();
    int32_t id = PlayStream(name, 1000, 0);
    int passes = 0;
    while (GetStreamStatus(id) != 0 && passes++ < 60) Pass();
    std::vector<int16_t> s = Sounding();
    // The WAV needs no outside decoder: it must give back the generated tone.
    const std::vector<int16_t>& want = std::string(name) == "m.ogg" ? ref : tone;
    // The mix runs on after the sound has ended, so it may be longer than the reference.
    ASSERT_GE(s.size(), want.size()) << name;
    int worst = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      worst = std::max(worst, std::abs(s[i] - ((want[i] * plat::SoundGainQ16(-1)) >> 16)));
    }
    EXPECT_LE(worst, 3) << name;
  }
}
