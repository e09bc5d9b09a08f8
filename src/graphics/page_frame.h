// A page as the platform presenter takes a frame: its rows, stride and palette as they are.
#pragma once
#include "graphics/page.h"
#include "platform/presenter.h"

// Palette entries B, G, R, 0 read as little-endian words are the presenter's 0x00RRGGBB.
plat::FrameView PageFrameView(const Page* page);
