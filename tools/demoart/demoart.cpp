/*
 * Paints the demo pictures into RGBA buffers with plain arithmetic and no input files. Each
 * picture function makes a Canvas, paints it from back to front and ends with Take, which hands
 * the buffer over. Shapes all reach the buffer through Canvas::Set, which clips and blends, so a
 * later shape covers an earlier one and its soft edge mixes with what lies beneath. The stars
 * start from a fixed seed, so repeated calls give the same pixels. DrawAll gathers the pictures,
 * and Draw picks one by name out of a full redraw.
 */
#include "demoart.h"

#include <algorithm>
#include <cmath>

namespace demoart {

namespace {

struct Rgb {
  int r, g, b;
};

// t is clamped, so the result stays between a and b. Adding 0.5 before the cast rounds to nearest
// for these non-negative channels: 16 to 96 at t = 0.5 gives 56.
Rgb Mix(Rgb a, Rgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {static_cast<int>(a.r + (b.r - a.r) * t + 0.5), static_cast<int>(a.g + (b.g - a.g) * t + 0.5),
          static_cast<int>(a.b + (b.b - a.b) * t + 0.5)};
}

class Canvas {
 public:
  Canvas(const std::string& name, int w, int h, bool alpha) {
    p_.name = name;
    p_.width = w;
    p_.height = h;
    p_.alpha = alpha;
    p_.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
    // An opaque picture starts at alpha 255, so Set blends against solid black and the union of
    // alphas stays 255.
    if (!alpha)
      for (size_t k = 3; k < p_.rgba.size(); k += 4) p_.rgba[k] = 255;
  }
  void Set(int x, int y, Rgb c, int a = 255) {
    // Shapes may reach past the border; clipping here lets their loops run over loose bounds.
    if (x < 0 || y < 0 || x >= p_.width || y >= p_.height) return;
    uint8_t* q = &p_.rgba[(static_cast<size_t>(y) * p_.width + x) * 4];
    // Over: colour mixed by coverage, alpha the union.
    int oldA = q[3];
    // Half coverage (128) over an empty pixel gives outA 128, over an opaque one 128 + 127 = 255.
    int outA = a + oldA * (255 - a) / 255;
    // Nothing drawn on nothing: leave before ch divides by outA.
    if (outA == 0) return;
    // Dividing by outA keeps the stored colour unmultiplied: 200 at coverage 128 over an empty
    // pixel is stored as 200, not 100.
    auto ch = [&](int src, int dst) { return (src * a + dst * oldA * (255 - a) / 255) / outA; };
    q[0] = static_cast<uint8_t>(ch(c.r, q[0]));
    q[1] = static_cast<uint8_t>(ch(c.g, q[1]));
    q[2] = static_cast<uint8_t>(ch(c.b, q[2]));
    q[3] = static_cast<uint8_t>(p_.alpha ? outA : 255);
  }
  void Fill(int x0, int y0, int w, int h, Rgb c) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) Set(x, y, c);
  }
  void VGradient(int x0, int y0, int w, int h, Rgb top, Rgb bottom) {
    // Dividing by h - 1 makes the last row exactly the bottom colour; a single row takes the top
    // colour instead of dividing by zero.
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) Set(x, y, Mix(top, bottom, h > 1 ? double(y - y0) / (h - 1) : 0));
  }
  // A filled ellipse with a one-pixel soft edge.
  void Ellipse(double cx, double cy, double rx, double ry, Rgb c) {
    for (int y = static_cast<int>(cy - ry - 2); y <= static_cast<int>(cy + ry + 2); ++y)
      for (int x = static_cast<int>(cx - rx - 2); x <= static_cast<int>(cx + rx + 2); ++x) {
        double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
        // The scaled radius less 1, times the smaller half axis, is roughly the distance to the
        // edge in pixels: negative inside, exact for a circle.
        double d = (std::sqrt(dx * dx + dy * dy) - 1.0) * std::min(rx, ry);
        // A pixel centre right on the edge gets coverage 128; half a pixel further in it is 255,
        // half a pixel further out 0.
        int a = static_cast<int>(std::clamp(0.5 - d, 0.0, 1.0) * 255 + 0.5);
        if (a) Set(x, y, c, a);
      }
  }
  // A trapezoid from (top y, half width) to (bottom y, half width) around cx.
  void Trapezoid(double cx, int y0, double half0, int y1, double half1, Rgb c) {
    // Row y1 is not drawn, so t reaches 1 on row y1 - 1; the max keeps a single-row shape from
    // dividing by zero. Only the left and right sides are soft, the top and bottom are hard.
    for (int y = y0; y < y1; ++y) {
      double t = double(y - y0) / std::max(1, y1 - y0 - 1);
      double half = half0 + (half1 - half0) * t;
      for (int x = static_cast<int>(cx - half - 2); x <= static_cast<int>(cx + half + 2); ++x) {
        double d = std::fabs(x + 0.5 - cx) - half;
        int a = static_cast<int>(std::clamp(0.5 - d, 0.0, 1.0) * 255 + 0.5);
        if (a) Set(x, y, c, a);
      }
    }
  }
  // Must be the last call on a canvas: the pixels move out while width and height stay, so a later
  // Set would index an empty buffer.
  Picture Take() { return std::move(p_); }

 private:
  Picture p_;
};

// The classic generator, so the stars fall in the same places on every machine.
struct Lcg {
  uint32_t s;
  // The state wraps modulo 2^32 and bits 16 to 30 give a non-negative number, reduced to 0..n-1; n
  // must be positive. Seed 15 steps to 5741206, whose upper bits are 87, so the first star has x =
  // 87.
  int Next(int n) {
    s = s * 214013u + 2531011u;
    return static_cast<int>((s >> 16) & 0x7FFF) % n;
  }
};

Picture Title() {
  Canvas c("bg_title.png", 640, 480, false);
  c.VGradient(0, 0, 640, 480, {16, 20, 64}, {96, 48, 112});
  Lcg r{15};
  for (int k = 0; k < 120; ++k) {
    // Each star takes three numbers in the order x, y, brightness. Another call, or another order,
    // would move the stars that follow. Brightness lies in 160..255.
    int x = r.Next(640), y = r.Next(300), v = 160 + r.Next(96);
    c.Set(x, y, {v, v, v});
  }
  c.Ellipse(520, 90, 40, 40, {250, 240, 200});
  c.Fill(0, 400, 640, 80, {24, 16, 40});
  return c.Take();
}

Picture Room() {
  Canvas c("bg_room.png", 640, 480, false);
  c.VGradient(0, 0, 640, 330, {236, 222, 196}, {214, 196, 164});
  c.VGradient(0, 330, 640, 150, {150, 104, 64}, {110, 72, 40});
  c.Fill(60, 60, 200, 150, {120, 96, 64});   // window frame
  // The glass sits 8 pixels inside the frame on each side, and the bar after it splits it at x =
  // 160, so frame, glass and bar must keep this order.
  c.VGradient(68, 68, 184, 134, {150, 200, 250}, {210, 235, 255});
  c.Fill(156, 68, 8, 134, {120, 96, 64});
  c.Fill(330, 70, 260, 140, {40, 88, 60});    // blackboard
  c.Fill(330, 210, 260, 8, {140, 110, 70});
  return c.Take();
}

Picture Park() {
  Canvas c("bg_park.png", 640, 480, false);
  c.VGradient(0, 0, 640, 300, {90, 150, 230}, {200, 225, 250});
  c.VGradient(0, 300, 640, 180, {96, 170, 80}, {56, 120, 48});
  for (int k = 0; k < 4; ++k) {
    int x = 70 + k * 160;
    c.Fill(x - 8, 230, 16, 90, {100, 70, 40});
    // Drawn after the trunk because the crown reaches down to about y = 258 and hides the trunk's
    // top, which starts at 230. The red channel goes 40, 48, 56, 64 from left to right.
    c.Ellipse(x, 210, 56, 48, {40 + k * 8, 120, 50});
  }
  c.Ellipse(560, 70, 34, 34, {255, 250, 210});
  return c.Take();
}

// A character: hair, face, body, each with soft edges over a transparent ground.
Picture Character(const std::string& name, Rgb hair, Rgb cloth, bool longHair) {
  Canvas c(name, 240, 400, true);
  const Rgb skin{250, 220, 196};
  if (longHair) c.Trapezoid(120, 60, 62, 230, 74, hair);
  c.Trapezoid(120, 160, 40, 400, 96, cloth);
  c.Fill(108, 140, 24, 30, skin);  // neck
  c.Ellipse(120, 100, 58, 64, skin);
  c.Ellipse(120, 66, 62, 40, hair);  // fringe
  c.Ellipse(98, 108, 7, 9, {40, 40, 60});
  c.Ellipse(142, 108, 7, 9, {40, 40, 60});
  c.Fill(110, 138, 20, 4, {200, 100, 100});
  return c.Take();
}

Picture Window() {
  Canvas c("window.png", 600, 130, false);
  c.VGradient(0, 0, 600, 130, {20, 30, 70}, {10, 16, 40});
  c.Fill(0, 0, 600, 3, {200, 200, 240});
  c.Fill(0, 127, 600, 3, {200, 200, 240});
  return c.Take();
}

Picture NamePlate() {
  Canvas c("nameplate.png", 160, 30, false);
  c.VGradient(0, 0, 160, 30, {70, 40, 90}, {40, 20, 60});
  c.Fill(0, 28, 160, 2, {220, 190, 240});
  return c.Take();
}

// Both button states share this size and these edge lines, so they differ only in their gradient.
Picture Button(const std::string& name, Rgb top, Rgb bottom) {
  Canvas c(name, 200, 40, false);
  c.VGradient(0, 0, 200, 40, top, bottom);
  c.Fill(0, 0, 200, 2, {230, 230, 255});
  c.Fill(0, 38, 200, 2, {60, 60, 100});
  return c.Take();
}

}  // namespace

// Outside the picture the result is 0, the same as a fully transparent black pixel. Opaque {250,
// 220, 196} reads as 0xFFFADCC4.
uint32_t Picture::At(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const uint8_t* q = &rgba[(static_cast<size_t>(y) * width + x) * 4];
  return static_cast<uint32_t>(q[3]) << 24 | q[0] << 16 | q[1] << 8 | q[2];
}

std::vector<Picture> DrawAll() {
  std::vector<Picture> all;
  all.push_back(Title());
  all.push_back(Room());
  all.push_back(Park());
  all.push_back(Character("chara_hina.png", {90, 50, 30}, {190, 50, 60}, true));
  all.push_back(Character("chara_sou.png", {30, 30, 40}, {50, 70, 150}, false));
  all.push_back(Window());
  all.push_back(NamePlate());
  all.push_back(Button("button.png", {70, 70, 130}, {40, 40, 90}));
  all.push_back(Button("button_on.png", {200, 120, 160}, {150, 70, 120}));
  return all;
}

// Draws the whole set on each call, then moves the match out of the temporary list. An unknown
// name gives a 0 by 0 picture, whose At returns 0 everywhere.
Picture Draw(const std::string& name) {
  for (Picture& p : DrawAll())
    if (p.name == name) return std::move(p);
  return {};
}

}  // namespace demoart
