#include "audio/wav_reader.h"
#include "audio_fixture.h"

using namespace audiotest;

class WavTest : public AudioTest {
 protected:
  // Opens name as the service thread does, on a fresh record.
  int Open(const std::string& name, SoundStream& s) { return OpenWavStream(&s, name.c_str(), s.resolvedPath); }
};

namespace {

std::string AdpcmFmt(uint16_t ch, uint32_t rate, uint16_t blockAlign, uint16_t samplesPerBlock, uint16_t numCoef,
                     int coefsStored = -1) {
  static const int16_t kCoefs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
  std::string extra;
  if (coefsStored < 0) coefsStored = numCoef;
  Put16(extra, static_cast<uint16_t>(4 + 4 * coefsStored));
  Put16(extra, samplesPerBlock);
  Put16(extra, numCoef);
  for (int i = 0; i < coefsStored; ++i) {
    Put16(extra, static_cast<uint16_t>(kCoefs[i % 7][0]));
    Put16(extra, static_cast<uint16_t>(kCoefs[i % 7][1]));
  }
  return FmtBody(2, ch, rate, 4, blockAlign, extra);
}

}  // namespace

TEST_F(WavTest, ChunkWalkAndChunkSizes) {
  const std::string d1001(1001, '\x11');
  struct Case {
    const char* name;
    std::string file;
    int result;
    int32_t dataLength, chunkIn, chunkOut;
  } cases[] = {
      {"even_list.wav", PcmWav(2, 44100, 16, d1001, {{"LIST", std::string(6, 'x')}}), 0, 1000, 35280, 35280},
      {"odd_list.wav", PcmWav(2, 44100, 16, std::string(400, '\x22'), {{"LIST", std::string(5, 'x')}}), 0, 400, 35280,
       35280},
      {"mono16.wav", PcmWav(1, 22050, 16, std::string(100, 'a')), 0, 100, 35280, 35280},
      {"mono8.wav", PcmWav(1, 11025, 8, std::string(99, 'a')), 0, 99, 35280, 35280},
      {"adpcm.wav", Riff({{"fmt ", AdpcmFmt(1, 22050, 1024, 2036, 7)}, {"data", std::string(3000, '\0')}}), 0, 2048,
       8192, 32768},
      {"bigblock.wav", Riff({{"fmt ", AdpcmFmt(2, 22050, 10000, 9990, 7)}, {"data", std::string(20000, '\0')}}), 0,
       20000, 10000, 40000},
      // A data size beyond the end of the file is cut to what the file holds.
      {"long_header.wav", Riff({{"fmt ", FmtBody(1, 2, 44100, 16, 4)}, {"data", std::string(802, 'q')}}, 1 << 30), 0,
       800, 35280, 35280},
      // An unknown format opens (and plays nothing).
      {"float.wav", Riff({{"fmt ", FmtBody(3, 2, 44100, 32, 8)}, {"data", std::string(80, 'q')}}), 0, 80, 8816,
       35264},
      {"no_fmt.wav", Riff({{"data", std::string(80, 'q')}}), 1, 0, 0, 0},
      {"no_data.wav", Riff({{"fmt ", FmtBody(1, 2, 44100, 16, 4)}}), 1, 0, 0, 0},
      {"short.wav", std::string("RIFF\x10\0\0\0WAVEfm", 14), 1, 0, 0, 0},
      {"huge_list.wav", Riff({{"fmt ", FmtBody(1, 2, 44100, 16, 4)}, {"LIST", "abcd"}, {"data", "xxxx"}}), 1, 0, 0, 0},
      {"fmt_small.wav", Riff({{"fmt ", FmtBody(1, 2, 44100, 16, 4).substr(0, 12)}, {"data", "xxxx"}}), 1, 0, 0, 0},
      {"fmt_past_end.wav", Riff({{"fmt ", FmtBody(1, 2, 44100, 16, 4)}}).substr(0, 30), 1, 0, 0, 0},
      {"coef_count.wav", Riff({{"fmt ", AdpcmFmt(1, 22050, 256, 500, 200, 7)}, {"data", "xxxx"}}), 1, 0, 0, 0},
      // PCM layouts the device refuses open; the buffer that cannot be made reports them.
      {"three_ch.wav", Riff({{"fmt ", FmtBody(1, 3, 44100, 16, 6)}, {"data", std::string(60, 'q')}}), 0, 60, 35280, 35280},
      {"align0.wav", Riff({{"fmt ", FmtBody(1, 2, 44100, 16, 0)}, {"data", std::string(60, 'q')}}), 1, 0, 0, 0},
      {"adpcm_align0.wav", Riff({{"fmt ", AdpcmFmt(1, 22050, 0, 500, 7)}, {"data", std::string(60, 'q')}}), 1, 0, 0,
       0},
      {"bits24.wav", Riff({{"fmt ", FmtBody(1, 2, 44100, 24, 6)}, {"data", std::string(60, 'q')}}), 0, 60, 35280, 35280},
      {"bad_align.wav", Riff({{"fmt ", FmtBody(1, 2, 44100, 16, 2)}, {"data", std::string(60, 'q')}}), 0, 60, 35280, 35280},
  };
  // The huge LIST chunk claims more bytes than the file has.
  std::string& huge = cases[11].file;
  huge[12 + 8 + 16 + 4] = '\xFF';
  huge[12 + 8 + 16 + 5] = '\xFF';
  for (const Case& c : cases) WriteData(c.name, c.file);
  Mount();
  for (const Case& c : cases) {
    SoundStream s;
    EXPECT_EQ(Open(c.name, s), c.result) << c.name;
    EXPECT_EQ(s.file, nullptr);
    if (c.result != 0) continue;
    EXPECT_EQ(s.dataLength, c.dataLength) << c.name;
    EXPECT_EQ(s.chunkIn, c.chunkIn) << c.name;
    EXPECT_EQ(s.chunkOut, c.chunkOut) << c.name;
    EXPECT_EQ(s.readPos, 0);
    ASSERT_TRUE(s.outputFormat) << c.name;
    EXPECT_EQ(s.outputFormat->formatTag, WAVE_FORMAT_PCM);
    // The data really starts at dataOffset of the resolved file.
    std::string bytes = ReadFileBytes(s.resolvedPath);
    size_t at = bytes.size() - (c.file.size() - static_cast<size_t>(s.dataOffset));
    EXPECT_EQ(bytes.substr(at - 8, 4), "data") << c.name;
  }
  SoundStream s;
  EXPECT_EQ(OpenWavStream(&s, "music.ogg", s.resolvedPath), -1);
  EXPECT_EQ(OpenWavStream(&s, "absent.wav", s.resolvedPath), 1);
}

TEST_F(WavTest, ResolvedPathAndOffsetAreKeptOnReopen) {
  WriteData("loop.wav", PcmWav(2, 44100, 16, std::string(400, 'a')));
  Mount();
  SoundStream s;
  ASSERT_EQ(OpenWavStream(&s, "loop.wav", s.resolvedLoopPath), 0);
  const std::string path = s.resolvedLoopPath;
  const int32_t offset = s.dataOffset;
  EXPECT_EQ(offset, 44);
  s.dataOffset = 7;  // a second opening does not look the file up again
  s.readPos = 100;
  ASSERT_EQ(OpenWavStream(&s, "loop.wav", s.resolvedLoopPath), 0);
  EXPECT_EQ(s.dataOffset, 7);
  EXPECT_EQ(std::string(s.resolvedLoopPath), path);
  EXPECT_EQ(s.readPos, 0);
}

// sox encodes and decodes; our decoder must give its samples exactly.
TEST_F(WavTest, MsAdpcmMatchesSoxSampleForSample) {
  struct Case {
    const char* synth;
    int channels;
    int rate;
  } cases[] = {
      {"synth 0.7 sine 440 sine 1200 gain -2", 2, 44100},
      {"synth 0.5 sine 300:3000 gain -1", 1, 22050},
      {"synth 0.3 whitenoise gain -6", 1, 8000},
      {"synth 0.4 pinknoise sine 900 gain -3", 2, 11025},
  };
  for (const Case& c : cases) {
    const std::string wav = "data/a.wav";
    ASSERT_EQ(Shell("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -e ms-adpcm " +
                  wav + " " + c.synth),
              0);
    ASSERT_EQ(Shell("sox " + wav + " -t raw -e signed -b 16 -L ref.raw"), 0);
    std::vector<int16_t> ref = ReadRaw16("ref.raw");
    Mount();
    SoundStream s;
    ASSERT_EQ(OpenWavStream(&s, "a.wav", s.resolvedPath), 0);
    std::string file = ReadFileBytes(s.resolvedPath);
    std::vector<int16_t> ours;
    // Chunk by chunk, as the stream reads it.
    for (int32_t pos = 0; pos < s.dataLength; pos += s.chunkIn) {
      uint32_t n = static_cast<uint32_t>(std::min(s.chunkIn, s.dataLength - pos));
      std::vector<int16_t> out(n * 2);
      uint32_t made = DecodeMsAdpcm(s.sourceFormat.get(), reinterpret_cast<const uint8_t*>(file.data()) +
                                                              s.dataOffset + pos,
                                    s.outputFormat.get(), out.data(), n, n * 4);
      ASSERT_GT(made, 0u);
      ours.insert(ours.end(), out.begin(), out.begin() + made / 2);
    }
    EXPECT_EQ(ours.size(), ref.size()) << c.synth;
    EXPECT_EQ(ours, ref) << c.synth;
    if (c.rate != 44100 || c.channels != 2) continue;
    // The same through the stream and the mix (at the output rate nothing is resampled;
    // the first volume is sent as -1, see the stream tests).
    mix_.clear();
    dev_.TakeMix();
    int32_t id = PlayStream("a.wav", 1000, 0);
    for (int i = 0; i < 60 && GetStreamStatus(id) != 0; ++i) Pass();
    ASSERT_EQ(GetStreamStatus(id), 0);
    std::vector<int16_t> mix = Mix();
    size_t first = 0;
    while (first < mix.size() && mix[first] == 0) ++first;
    first -= first % 2;
    ASSERT_GE(mix.size() - first, ref.size());
    size_t wrong = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
      wrong += mix[first + i] != static_cast<int16_t>((ref[i] * plat::SoundGainQ16(-1)) >> 16);
    }
    EXPECT_EQ(wrong, 0u);
    size_t tail = first + ref.size();
    while (tail < mix.size() && mix[tail] == 0) ++tail;
    EXPECT_EQ(tail, mix.size());
  }
}

TEST(MsAdpcm, BlocksTruncationAndBadPredictor) {
  WaveFormat src;
  ASSERT_TRUE(ParseWaveFormat(reinterpret_cast<const uint8_t*>(AdpcmFmt(1, 8000, 16, 20, 7).data()), 50, &src));
  WaveFormat out = MakePcmFormat(1, 8000);
  // One block: predictor 0, delta 16, sample1 100, sample2 50, then 9 code bytes.
  std::string block;
  block.push_back(0);
  Put16(block, 16);
  Put16(block, 100);
  Put16(block, 50);
  for (int i = 0; i < 9; ++i) block.push_back(static_cast<char>(0x12));
  ASSERT_EQ(block.size(), 16u);
  const auto* b = reinterpret_cast<const uint8_t*>(block.data());
  int16_t pcm[64];
  EXPECT_EQ(DecodeMsAdpcm(&src, b, &out, pcm, 16, sizeof pcm), 20u * 2);
  EXPECT_EQ(pcm[0], 50);
  EXPECT_EQ(pcm[1], 100);
  // Predictor 0 is (s1 * 256) >> 8 = s1, plus code 1 x delta 16.
  EXPECT_EQ(pcm[2], 116);
  // A cut inside the codes stops at the last whole frame; a cut header stops before it.
  EXPECT_EQ(DecodeMsAdpcm(&src, b, &out, pcm, 12, sizeof pcm), (2u + 10u) * 2);
  EXPECT_EQ(DecodeMsAdpcm(&src, b, &out, pcm, 6, sizeof pcm), 0u);
  // Two blocks, the second one cut in its header.
  std::string two = block + block.substr(0, 5);
  EXPECT_EQ(DecodeMsAdpcm(&src, reinterpret_cast<const uint8_t*>(two.data()), &out, pcm, 21, sizeof pcm), 40u);
  // The output never passes its capacity.
  EXPECT_EQ(DecodeMsAdpcm(&src, b, &out, pcm, 16, 20), 20u);
  // Predictor index 7 with seven coefficients fails the whole call.
  block[0] = 7;
  EXPECT_EQ(DecodeMsAdpcm(&src, reinterpret_cast<const uint8_t*>(block.data()), &out, pcm, 16, sizeof pcm), 0u);
  // 8-bit output takes the high byte, offset by 0x80.
  block[0] = 0;
  WaveFormat out8 = MakePcmFormat(1, 8000, 8);
  uint8_t pcm8[32];
  EXPECT_EQ(DecodeMsAdpcm(&src, b, &out8, pcm8, 16, sizeof pcm8), 20u);
  EXPECT_EQ(pcm8[1], (100 >> 8) + 0x80);
}
