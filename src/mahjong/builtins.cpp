/*
 * Connects the scripts to the mahjong engine: a handler reads its arguments by index, calls into
 * the engine and pushes one integer as its result. Most handlers go through Exchanged, which loads
 * the engine state before the work and stores it afterwards. The others read a setting, only load,
 * or leave the exchange to the function they call. Handlers are reached through kMahjongBuiltins
 * alone, so RegisterMahjongBuiltins has to run before a script can call one.
 */
#include "mahjong/builtins.h"

#include "foundation/settings.h"
#include "mahjong/ai.h"
#include "mahjong/deal.h"
#include "mahjong/hands.h"
#include "mahjong/scoring.h"
#include "mahjong/state.h"
#include "mahjong/vm_variables.h"
#include "mahjong/wall.h"
#include "vm/dispatch.h"
#include "vm/value.h"

namespace {

// Indices start at 1 in this file. Arguments are read while the work runs, that is, before the
// result is pushed.
int32_t Arg(int32_t i) { return BuiltinArgInt(i); }

// Every built-in but three runs between the exchange load and store.
template <typename Work>
int32_t Exchanged(Work work) {
  // The load comes first because the work acts on the engine's state; without it the work would
  // see whatever the previous built-in left there.
  LoadMahjongState();
  int32_t result = work();
  // Changes made by the work reach the scripts only through this store, so it has to follow the
  // work.
  StoreMahjongState();
  // One value is pushed in every case. Work without a result of its own returns 0 for this
  // purpose.
  PushInt(result);
  return BUILTIN_DONE;
}

int32_t SetComEnd(int32_t) { return Exchanged([] { PlanComEndHands(); return 0; }); }
// Reads a setting rather than the table state, so no exchange is needed.
int32_t GetNanidoBuiltin(int32_t) {
  PushInt(GetNanido());
  return BUILTIN_DONE;
}
int32_t GetGameSpeedBuiltin(int32_t) {
  PushInt(GetGameSpeed());
  return BUILTIN_DONE;
}
int32_t SetWinds(int32_t) { return Exchanged([] { MahjongSetWinds(); return 0; }); }
int32_t SortHand(int32_t) {
  return Exchanged([] {
    MahjongHand h = MahjongSeatHand(&gMahjongState, Arg(1));
    // A seat that yields no tile array is left alone, and the script still gets its 0.
    if (h.tiles) SortMahjongHand(h.tiles, h.callFlags);
    return 0;
  });
}
int32_t DealMyHand(int32_t) { return Exchanged([] { MahjongDealMyHand(); return 0; }); }
int32_t CheckReach(int32_t) { return Exchanged([] { return MahjongCheckReach(); }); }
// Only loads: the check changes nothing the scripts see.
int32_t CheckKan(int32_t) {
  // The load is still needed, so that the check sees the table as the scripts last set it.
  LoadMahjongState();
  PushInt(MahjongCheckKan(Arg(1)));
  return BUILTIN_DONE;
}
// Seat 3 is fixed here and the result is reduced to 1 or 0, whereas Evaluate takes the seat as an
// argument and passes the raw result on.
int32_t CheckMyWin(int32_t) { return Exchanged([] { return EvaluateSeat(3) > 0 ? 1 : 0; }); }
int32_t Kan(int32_t) { return Exchanged([] { return DoKan(Arg(1), Arg(2)); }); }
// Unlike Kan, this and Chi push a constant 0, so the script cannot tell from the result whether
// the call took place.
int32_t Pon(int32_t) { return Exchanged([] { DoPon(Arg(1), Arg(2)); return 0; }); }
int32_t Chi(int32_t) { return Exchanged([] { DoChi(Arg(1), Arg(2), Arg(3)); return 0; }); }
int32_t Furiten(int32_t) { return Exchanged([] { return IsFuriten(Arg(1)); }); }
int32_t CountWaits(int32_t) { return Exchanged([] { return MahjongCountWaits(Arg(1)); }); }
int32_t ComDraw(int32_t) { return Exchanged([] { return MahjongComDraw(Arg(1)); }); }
int32_t ComDiscardSlot(int32_t) { return Exchanged([] { return MahjongComDiscardSlot(Arg(1)); }); }
int32_t ComSetTenpai(int32_t) { return Exchanged([] { return MahjongComSetTenpai(Arg(1), Arg(2)); }); }
int32_t ComCompleteEnd(int32_t) { return Exchanged([] { return MahjongComCompleteEnd(Arg(1)); }); }
int32_t ComRefresh(int32_t) { return Exchanged([] { RefreshComHand(Arg(1)); return 0; }); }
int32_t Evaluate(int32_t) { return Exchanged([] { return EvaluateSeat(Arg(1)); }); }
int32_t ComTryPon(int32_t) { return Exchanged([] { return DecidePon(Arg(1)); }); }
int32_t ComTryChi(int32_t) { return Exchanged([] { return DecideChi(Arg(1)); }); }
// The export runs its own load and store.
int32_t GetYakuStat(int32_t) {
  // Wrapping this in Exchanged would put a second load and store around the export's own.
  PushInt(ExportMahjongEvaluation(MahjongScriptVariables()));
  return BUILTIN_DONE;
}
int32_t ExhaustiveDraw(int32_t) { return Exchanged([] { return MahjongExhaustiveDraw(); }); }
int32_t BuildWall(int32_t) { return Exchanged([] { BuildMahjongWall(); return 0; }); }
int32_t MyDraw(int32_t) { return Exchanged([] { return MahjongPlayerDraw(); }); }
int32_t OpenDora(int32_t) { return Exchanged([] { MahjongOpenDora(); return 0; }); }
int32_t Draw(int32_t) { return Exchanged([] { return DrawFromWall(); }); }
int32_t TakeKind(int32_t) { return Exchanged([] { return TakeKindFromWall(Arg(1)); }); }
int32_t ReturnTile(int32_t) { return Exchanged([] { ReturnTileToWall(Arg(1)); return 0; }); }

// Each row pairs a name hash with its handler. The dispatcher binds by hash, so renaming a
// built-in means changing both the hash and the text, and a handler without a row cannot be
// called.
const BuiltinEntry kMahjongBuiltins[] = {
    {0x269BDA78u, "set_com_end", SetComEnd, nullptr},
    {0x0692314Au, "get_nanido", GetNanidoBuiltin, nullptr},
    {0x140C298Eu, "mahjong_get_gamespeed", GetGameSpeedBuiltin, nullptr},
    {0x1F5A14D4u, "mahjong_set_winds", SetWinds, nullptr},
    {0xEBB5886Cu, "mahjong_sort_hand", SortHand, nullptr},
    {0xF5E5BE93u, "mahjong_deal_my_hand", DealMyHand, nullptr},
    {0x2C18D5A9u, "mahjong_check_reach", CheckReach, nullptr},
    {0xB758AC4Eu, "mahjong_check_kan", CheckKan, nullptr},
    {0x5C9761C5u, "mahjong_check_my_win", CheckMyWin, nullptr},
    {0x850EECF4u, "mahjong_kan", Kan, nullptr},
    {0xD481E1A2u, "mahjong_pon", Pon, nullptr},
    {0xE5A2CE14u, "mahjong_chi", Chi, nullptr},
    {0x6DDEB30Eu, "is_furiten", Furiten, nullptr},
    {0x23D5D11Du, "mahjong_count_waits", CountWaits, nullptr},
    {0xF0FD9886u, "mahjong_com_draw", ComDraw, nullptr},
    {0x45E32EA6u, "mahjong_com_discard_slot", ComDiscardSlot, nullptr},
    {0xBEF4EDFAu, "com_set_tenpai", ComSetTenpai, nullptr},
    {0x0D36E2A7u, "mahjong_com_complete_end", ComCompleteEnd, nullptr},
    {0xBB9D7A7Fu, "mahjong_com_refresh_hand", ComRefresh, nullptr},
    {0xAEFC64DAu, "mahjong_evaluate", Evaluate, nullptr},
    {0xCA5C98F2u, "mahjong_com_try_pon", ComTryPon, nullptr},
    {0xFB7FB744u, "mahjong_com_try_chi", ComTryChi, nullptr},
    {0xE316A8F2u, "get_yaku_stat", GetYakuStat, nullptr},
    {0x50CD2DCAu, "mahjong_exhaustive_draw", ExhaustiveDraw, nullptr},
    {0xFAF17B1Cu, "mahjong_build_wall", BuildWall, nullptr},
    {0xD583668Cu, "mahjong_my_draw", MyDraw, nullptr},
    {0x2E99E98Cu, "mahjong_open_dora", OpenDora, nullptr},
    {0x62442EC6u, "mahjong_draw", Draw, nullptr},
    {0x1CD5BCA8u, "mahjong_take_kind", TakeKind, nullptr},
    {0xDA60F137u, "mahjong_return_tile", ReturnTile, nullptr},
};

}  // namespace

bool RegisterMahjongBuiltins() {
  // The count is derived from the array, so adding or removing a row needs no other change.
  return RegisterBuiltinTable(kMahjongBuiltins, sizeof kMahjongBuiltins / sizeof kMahjongBuiltins[0]);
}
