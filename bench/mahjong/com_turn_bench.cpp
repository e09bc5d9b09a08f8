// Whole computer turns per second: the staged draw (four candidates rated, three put
// back), the discard slot and the other seats' pon and chi decisions on the discard.
// A waiting computer with full luck evaluates four candidate hands instead.
#include <benchmark/benchmark.h>

#include <cstring>
#include "mahjong/ai.h"
#include "mahjong/deal.h"
#include "mahjong/state.h"
#include "mahjong/wall.h"
#include "platform/clock.h"

namespace {

void NewHand(bool waiting) {
  MahjongState& st = gMahjongState;
  ResetMahjongState(&st);
  st.players = 4;
  for (int i = 0; i < 14; ++i) st.myTiles[i] = kMahjongEmptySlot;
  for (int i = 0; i < 42; ++i) st.comTiles[i] = st.comEnd2[i] = kMahjongEmptySlot;
  for (int i = 0; i < 120; ++i) st.comDiscards[i] = -1;
  for (int s = 0; s < 3; ++s) {
    st.comDealPattern[s] = 2;
    st.comStrength[s] = 3;
    st.comLuck[s] = 100;
  }
  BuildMahjongWall();
  PlanComEndHands();
  for (int s = 0; s < 3; ++s) st.comMayCall[s] = 1;
  if (waiting && MahjongComSetTenpai(0, 0)) {
    std::memcpy(st.comEnd2, st.comTiles, 14 * sizeof(int32_t));
    st.comTenpai[0] = 1;
  }
}

void BM_ComputerTurn(benchmark::State& state) {
  bool waiting = state.range(0) != 0;
  EngineSrand(99);
  NewHand(waiting);
  for (auto _ : state) {
    int32_t code = MahjongComDraw(0);
    benchmark::DoNotOptimize(MahjongComDiscardSlot(0));
    gMahjongState.lastDiscard = code;
    gMahjongState.lastDiscardSeat = 0;
    int32_t called = DecidePon(1) + DecideChi(1) + DecidePon(2);
    benchmark::DoNotOptimize(called);
    // The discard goes back so the wall never runs dry; a call starts a new hand.
    ReturnTileToWall(code);
    if (called) {
      state.PauseTiming();
      NewHand(waiting);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComputerTurn)->ArgName("waiting")->Arg(0)->Arg(1);

void BM_BuildWallAndDeal(benchmark::State& state) {
  EngineSrand(5);
  NewHand(false);
  for (auto _ : state) {
    BuildMahjongWall();
    PlanComEndHands();
    benchmark::DoNotOptimize(gMahjongState.comEnd[0]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildWallAndDeal);

}  // namespace
