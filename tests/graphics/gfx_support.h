// Shared helpers of the graphics tests: a content folder of fixtures, a recorder of
// message boxes, and writers of PNG and BMP fixtures.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "graphics/page.h"

namespace gfxtest {

// A fresh temporary folder made the fast-read folder: files written there are content.
class ContentDir {
 public:
  ContentDir();
  ~ContentDir();
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  void Remove(const std::string& name) const;
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
};

// Installs itself as the message-box service; answers Retry (or OK) and keeps the texts (UTF-8).
class BoxRecorder {
 public:
  BoxRecorder();
  ~BoxRecorder();
  std::vector<std::string> texts;
};

// Frees every page and resets the readers and the cache between tests.
void ResetGraphicsState();

struct PngSpec {
  int width = 1, height = 1;
  int colorType = 2;  // PNG_COLOR_TYPE_*
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<uint8_t> samples;  // rows of samples as the file stores them (R, G, B order)
  std::vector<uint8_t> palette;  // R, G, B triples
  std::vector<uint8_t> trns;     // palette alpha entries
  bool trnsColor = false;
  uint16_t trnsGray = 0, trnsR = 0, trnsG = 0, trnsB = 0;
};
std::vector<uint8_t> WritePng(const PngSpec& spec);

struct BmpSpec {
  int width = 1, height = 1;
  int bits = 24;
  uint32_t headerSize = 40;
  bool topDown = false;
  uint32_t colorsUsed = 0;
  std::vector<uint8_t> palette;  // B, G, R, 0 quads
  std::vector<uint8_t> pixels;   // top row first, packed: 1, 3 or 4 bytes per pixel (B, G, R, A)
};
std::vector<uint8_t> WriteBmp(const BmpSpec& spec);

// Deterministic generator for fixtures.
uint32_t NextRand(uint32_t& state);
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed);

// The pixel bytes of a page, rows packed.
std::vector<uint8_t> PagePixels(const Page* page);

bool HaveImageMagick();
// Runs convert with the arguments; true on success.
bool RunConvert(const std::string& args);

}  // namespace gfxtest
