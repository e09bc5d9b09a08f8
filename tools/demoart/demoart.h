// The demo game's pictures, drawn from code: backgrounds, character sprites with soft
// alpha edges, the message window, the name plate and the title buttons. The play-through
// test draws the same pictures to know what the screen must show.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace demoart {

struct Picture {
  std::string name;  // file name without folder, e.g. "bg_room.png"
  int width = 0, height = 0;
  bool alpha = false;
  std::vector<uint8_t> rgba;  // R, G, B, A per pixel, top row first
  uint32_t At(int x, int y) const;  // 0xAARRGGBB
};

// Every picture of the demo, in a fixed order.
std::vector<Picture> DrawAll();
// One picture by name; an empty picture when there is none of that name.
Picture Draw(const std::string& name);

}  // namespace demoart
