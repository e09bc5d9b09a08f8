// Arbitrary mirror states and arguments for the work of the mahjong built-ins: the
// bytes fill the mirror, a wall is built, and the rest chooses operations and their
// arguments, as scripts holding any values could.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include "mahjong/ai.h"
#include "mahjong/analysis.h"
#include "mahjong/deal.h"
#include "mahjong/hands.h"
#include "mahjong/scoring.h"
#include "mahjong/state.h"
#include "mahjong/wall.h"
#include "platform/clock.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  int32_t Int() {
    // Mostly small values, now and then any 32-bit value.
    uint8_t b = Byte();
    if (b < 0xF0) return static_cast<int32_t>(b) - 20;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return static_cast<int32_t>(v);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  MahjongState& st = gMahjongState;
  ResetMahjongState(&st);
  // The state: tile-like values for the hands, anything for the rest.
  int32_t* words = reinterpret_cast<int32_t*>(&st);
  const size_t count = sizeof st / sizeof(int32_t);
  for (size_t i = 0; i < count && in.n > 0; ++i) {
    uint8_t b = in.Byte();
    words[i] = b < 200 ? b * 2 : b < 250 ? 600 : (b == 250 ? -1 : in.Int());
  }
  st.players = 2 + in.Byte() % 4;  // 5 now and then: no game
  EngineSrand(in.Byte());
  BuildMahjongWall();
  for (int step = 0; step < 48 && in.n > 0; ++step) {
    int32_t a = in.Int(), b = in.Int(), c = in.Int();
    switch (in.Byte() % 30) {
      case 0: PlanComEndHands(); break;
      case 1: MahjongSetWinds(); break;
      case 2: {
        MahjongHand h = MahjongSeatHand(&st, a);
        if (h.tiles) SortMahjongHand(h.tiles, h.callFlags);
        break;
      }
      case 3: MahjongDealMyHand(); break;
      case 4: MahjongCheckReach(); break;
      case 5: MahjongCheckKan(a); break;
      case 6: EvaluateSeat(3); break;
      case 7: DoKan(a, b); break;
      case 8: DoPon(a, b); break;
      case 9: DoChi(a, b, c); break;
      case 10: IsFuriten(a); break;
      case 11: MahjongCountWaits(a); break;
      case 12: MahjongComDraw(a); break;
      case 13: MahjongComDiscardSlot(a); break;
      case 14: MahjongComSetTenpai(a, b); break;
      case 15: MahjongComCompleteEnd(a); break;
      case 16: RefreshComHand(a); break;
      case 17: EvaluateSeat(a); break;
      case 18: DecidePon(a); break;
      case 19: DecideChi(a); break;
      case 20: FillMahjongResults(&gMahjongHandContext, &st, nullptr); break;
      case 21: MahjongExhaustiveDraw(); break;
      case 22: BuildMahjongWall(); break;
      case 23: MahjongPlayerDraw(); break;
      case 24: MahjongOpenDora(); break;
      case 25: DrawFromWall(); break;
      case 26: TakeKindFromWall(a); break;
      case 27: ReturnTileToWall(a); break;
      case 28: ReserveKindInWall(a); break;
      default: st.lastDiscard = b; st.lastDiscardSeat = c; break;
    }
  }
  return 0;
}
