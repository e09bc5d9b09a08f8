// Shows the engine's display page in a window: the frame is handed over as pixels
// (24-bit B,G,R rows or 8-bit indices with a palette) and scaled into a rectangle of
// the window's client area.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/window.h"

namespace plat {

struct FrameView {
  const uint8_t* pixels = nullptr;  // top row first
  int width = 0;
  int height = 0;
  int stride = 0;                     // bytes per row
  int bitsPerPixel = 24;              // 24: B,G,R; 8: palette indices
  const uint32_t* palette = nullptr;  // 8-bit frames: 256 entries 0x00RRGGBB
  uint32_t borderRgb = 0;             // 0x00RRGGBB of the client area around the picture
};

struct ClientRect {
  int x = 0, y = 0, w = 0, h = 0;  // w or h of 0 means the whole client area
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Copies the frame and shows it scaled into dst; the copy stays on screen (and is
  // redrawn under modal boxes) until the next call.
  virtual void Present(WindowHandle window, const FrameView& frame, const ClientRect& dst) = 0;
  virtual void ClientSize(WindowHandle window, int* width, int* height) = 0;
};

// The headless presenter keeps the last frame as 24-bit B,G,R rows for tests.
class HeadlessPresenter : public Presenter {
 public:
  void Present(WindowHandle window, const FrameView& frame, const ClientRect& dst) override;
  void ClientSize(WindowHandle window, int* width, int* height) override;
  std::vector<uint8_t> lastFrame;  // width * 3 bytes per row
  int lastWidth = 0, lastHeight = 0;
  ClientRect lastDst;
  uint32_t lastBorderRgb = 0;
  int presents = 0;
  int clientWidth = 640, clientHeight = 480;
};

Presenter& Presentation();
// Null restores the headless presenter.
void SetPresenter(Presenter* presenter);
HeadlessPresenter& HeadlessPresentation();

// The frame as 24-bit B,G,R rows (8-bit frames through their palette).
void FrameToBgr(const FrameView& frame, std::vector<uint8_t>& out);

}  // namespace plat
