/*
 * Checks the scoring of mahjong hands: which yaku a hand earns, its fu and han, who pays what, and
 * which reading of the tiles counts. Whole hands go through Evaluate, which fills the global
 * mirror gMahjongState and scores seat 3; FillMahjongResults then carries the outcome from the
 * global hand context into the mirror's result fields, so it has to run after the evaluation.
 * Other tests put readings straight into gMahjongAnalysis and call ScoreBestDecomposition alone.
 * The rest cover limit classes, yaku names, unterminated dora lists and mirrors of random values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include "hand_builder.h"
#include "foundation/sjis.h"
#include "mahjong/scoring.h"

namespace {

// One case: the inputs first, then what the evaluation must give. The defaults describe a
// non-dealer's plain win on a discard in a four-player game, so a row names just what differs. The
// rows use designated initialisers, which must follow the order of the fields here, so reordering
// the fields breaks them.
struct Win {
  const char* name;
  // In MakeHand's notation: the tile after + is the winning one, and chi:, pon:, kan: and ankan:
  // mark declared sets. The suits are m, p and s, with z for honours; the 0 in 067p is a red five.
  const char* hand;
  int seat = 1;  // seat wind; 0 is the dealer
  // 0 is the east round: with it, a triplet of 1z scores as the round wind for seat 1.
  int round = 0;
  int tsumo = 0;
  // 1 is riichi and 2 double riichi, which yields YAKU_DOUBLE_REACH with 2 han in place of
  // YAKU_REACH.
  int riichi = 0;
  int ippatsu = 0;
  // What it yields depends on seat and tsumo: the dealer's self-draw is YAKU_TENHO, another seat's
  // self-draw YAKU_CHIHO, another seat's ron YAKU_RENHO, and the dealer's ron adds nothing.
  int firstTurn = 0;
  // Gives YAKU_HAITEI on a self-draw and on a discard alike.
  int lastTile = 0;
  int afterKan = 0;
  // Indicators, not the dora themselves: each points at the next kind, 4s at 5s, and after 9 the
  // count goes back to 1, so 9m points at 1m.
  const char* dora = "";
  const char* ura = "";
  // The single rules matter when conEn is 1, and one left at 0 is then off. With conEn at 0 the
  // rows expect open tanyao, self-drawn pinfu, ura-dora and kan-dora to count, and red fives not
  // to, even with akau at 1.
  int conEn = 0, kuitan = 0, tumopin = 0, uradora = 0, kandora = 0, akau = 0;
  // With 2 players the red fives count although no rule asks for them.
  int players = 4;
  // Makes the tiles irrelevant: the row that sets it has an empty hand and still expects 1 han 30
  // fu.
  int otherOnly = 0;
  // Must be in the order in which the evaluation lists them, as the vectors are compared element
  // by element. A yakuman stands here as 100 han and a double one as 200, so the sum tells how
  // many limits are paid.
  std::vector<std::pair<int, int>> yaku;  // index, han
  // Amounts are in hundreds of points, each rounded up by itself. 1 han 30 fu has the base 30 x
  // 2^3 = 240: a non-dealer's win totals 960, so 10; the dealer pays 480, so 5; the others pay
  // 240, so 3 each. That is why the payments need not add up to total, here 5 + 3 + 3 = 11.
  int fu = 0, han = 0, total = 0, dealerPays = 0, nonDealerPays = 0, limitClass = 0;
};

// Turns a text of tiles into the mirror's list form: ten times the kind, with -1 behind the last,
// so 1m becomes 10. A negative kind loses its sign. out must have room for one entry more than the
// text has tiles.
void Indicators(const char* text, int32_t* out) {
  std::vector<int32_t> kinds = hand_builder::Kinds(text);
  size_t n = 0;
  for (int32_t k : kinds) out[n++] = (k < 0 ? -k : k) * 10;
  out[n] = -1;
}

// Puts the case into the mirror as the scripts would and evaluates the player's seat.
int Evaluate(const Win& w) {
  // Clearing the mirror first keeps the last case's results and flags out of this one; fields not
  // assigned below stay at their reset values.
  ResetMahjongState(&gMahjongState);
  MahjongState& st = gMahjongState;
  TestHand h = MakeHand(w.hand);
  // A hand that MakeHand rejects fails the case here but does not stop it, so wrong scores
  // reported after this failure may come from a slip in the row's text.
  EXPECT_TRUE(h.ok) << w.name;
  std::memcpy(st.myTiles, h.tiles, sizeof h.tiles);
  std::memcpy(st.myCallFlags, h.flags, sizeof h.flags);
  std::memcpy(st.myMarks, h.marks, sizeof h.marks);
  st.mySeatWind = w.seat;
  st.roundWind = w.round;
  st.tsumo = w.tsumo;
  st.myRiichi = w.riichi;
  st.myRiichiJustDeclared = w.ippatsu;
  st.firstTurn = w.firstTurn;
  st.lastTile = w.lastTile;
  st.afterKan = w.afterKan;
  Indicators(w.dora, st.dora);
  Indicators(w.ura, st.uraDora);
  st.rulesInForce = w.conEn;
  st.ruleKuitan = w.kuitan;
  st.ruleTumopin = w.tumopin;
  st.ruleUradora = w.uradora;
  st.ruleKandora = w.kandora;
  st.ruleAkau = w.akau;
  st.players = w.players;
  st.scoreOtherOnly = w.otherOnly;
  // Seat 3 is the one scored from the my fields filled above. The return value is the total, 0
  // when the hand does not win.
  return EvaluateSeat(3);
}

// Several rows differ from a neighbour in one condition, so a failure points at the rule behind
// it. With three dora, the indicator 4s makes both 5s tiles dora and the ura indicator 9m the
// single 1m. The edge wait row has 20 fu, 10 for a closed ron and 2 for the wait, 32 rounded up to
// 40. In the row with the full list, seven yaku give 8 han and the eighth place takes the rest: 1
// for the self-draw and 2 for the two 2m tiles, making 11.
const Win kWins[] = {
    {.name = "pinfu on a discard", .hand = "23m 567m 345p 678s 99s +4m",
     .yaku = {{YAKU_PINFU, 1}}, .fu = 30, .han = 1, .total = 10, .dealerPays = 5, .nonDealerPays = 3},
    {.name = "self-drawn pinfu keeps 20 fu with two yaku han", .hand = "23m 567m 345p 678s 99s +4m", .tsumo = 1,
     .yaku = {{YAKU_PINFU, 1}, {YAKU_TUMO, 1}}, .fu = 20, .han = 2, .total = 13, .dealerPays = 7, .nonDealerPays = 4},
    {.name = "dealer self-draw, 2 han 20 fu", .hand = "23m 567m 345p 678s 99s +4m", .seat = 0, .tsumo = 1,
     .yaku = {{YAKU_PINFU, 1}, {YAKU_TUMO, 1}}, .fu = 20, .han = 2, .total = 20, .dealerPays = 7, .nonDealerPays = 7},
    {.name = "self-drawn pinfu barred by the house rule", .hand = "23m 567m 345p 678s 99s +4m", .tsumo = 1,
     .conEn = 1, .yaku = {{YAKU_TUMO, 1}}, .fu = 30, .han = 1, .total = 10, .dealerPays = 5, .nonDealerPays = 3},
    {.name = "open tanyao alone: 20 fu become 30", .hand = "chi:234m 56p 345s 678s 55m +7p",
     .yaku = {{YAKU_TANYAO, 1}}, .fu = 30, .han = 1, .total = 10, .dealerPays = 5, .nonDealerPays = 3},
    {.name = "two yaku han keep 20 fu", .hand = "chi:234m 234p 34s 678s 55m +2s",
     .yaku = {{YAKU_SANSYOKU_DOJUN, 1}, {YAKU_TANYAO, 1}}, .fu = 20, .han = 2, .total = 13, .dealerPays = 7,
     .nonDealerPays = 4},
    {.name = "riichi, one-shot, self-draw and three dora", .hand = "123m 456m 789p 234s 5s +5s", .tsumo = 1,
     .riichi = 1, .ippatsu = 1, .dora = "4s", .ura = "9m",
     .yaku = {{YAKU_REACH, 1}, {YAKU_IPPATU, 1}, {YAKU_TUMO, 1}, {YAKU_DORA3, 3}}, .fu = 30, .han = 6,
     .total = 120, .dealerPays = 60, .nonDealerPays = 30, .limitClass = 2},
    {.name = "ura-dora left out by the house rule", .hand = "123m 456m 789p 234s 5s +5s", .tsumo = 1, .riichi = 1,
     .ippatsu = 1, .dora = "4s", .ura = "9m", .conEn = 1, .kandora = 1,
     .yaku = {{YAKU_REACH, 1}, {YAKU_IPPATU, 1}, {YAKU_TUMO, 1}, {YAKU_DORA2, 2}}, .fu = 30, .han = 5,
     .total = 80, .dealerPays = 40, .nonDealerPays = 20, .limitClass = 1},
    {.name = "without the kan-dora rule only the first dora and first ura count",
     .hand = "123m 456m 789p 234s 5s +5s", .tsumo = 1, .riichi = 1, .ippatsu = 1, .dora = "4s 1m",
     .ura = "9m 4s", .conEn = 1, .uradora = 1,
     .yaku = {{YAKU_REACH, 1}, {YAKU_IPPATU, 1}, {YAKU_TUMO, 1}, {YAKU_DORA3, 3}}, .fu = 30, .han = 6,
     .total = 120, .dealerPays = 60, .nonDealerPays = 30, .limitClass = 2},
    {.name = "one-sided pair of identical runs on an edge wait", .hand = "11223m 456p 789s 44p +3m",
     .yaku = {{YAKU_IIPEIKO, 1}}, .fu = 40, .han = 1, .total = 13, .dealerPays = 7, .nonDealerPays = 4},
    {.name = "two pairs of identical runs beat seven pairs; 4 han 40 fu reach the cap",
     .hand = "223344m 556677p 8s +8s", .yaku = {{YAKU_RYANPEIKO, 3}, {YAKU_TANYAO, 1}}, .fu = 40, .han = 4,
     .total = 80, .dealerPays = 40, .nonDealerPays = 20, .limitClass = 1},
    {.name = "seven pairs: 25 fu, never rounded", .hand = "11m 22p 33s 44s 66z 77z 9p +9p",
     .yaku = {{YAKU_CHITOITU, 2}}, .fu = 25, .han = 2, .total = 16, .dealerPays = 8, .nonDealerPays = 4},
    {.name = "dealer's seven pairs with half flush and self-draw", .hand = "11m 33m 55m 77m 99m 11z 2z +2z",
     .seat = 0, .tsumo = 1, .yaku = {{YAKU_HONITU, 3}, {YAKU_CHITOITU, 2}, {YAKU_TUMO, 1}}, .fu = 25, .han = 6,
     .total = 180, .dealerPays = 60, .nonDealerPays = 60, .limitClass = 2},
    {.name = "seven pairs of terminals and honours", .hand = "11m 99m 11p 99p 11z 55z 7z +7z",
     .yaku = {{YAKU_HONROTO, 2}, {YAKU_CHITOITU, 2}}, .fu = 25, .han = 4, .total = 64, .dealerPays = 32,
     .nonDealerPays = 16},
    {.name = "seven pairs of honours", .hand = "11z 22z 33z 44z 55z 66z 7z +7z", .yaku = {{YAKU_TUIISO, 100}},
     .fu = 25, .han = 100, .total = 320, .dealerPays = 160, .nonDealerPays = 80, .limitClass = 5},
    {.name = "thirteen orphans", .hand = "19m 19p 19s 1234567z +1m", .yaku = {{YAKU_KOKUSI, 100}}, .fu = 30,
     .han = 100, .total = 320, .dealerPays = 160, .nonDealerPays = 80, .limitClass = 5},
    {.name = "thirteen orphans stack with a first-turn ron", .hand = "19m 19p 19s 1234567z +1m", .firstTurn = 1,
     .yaku = {{YAKU_RENHO, 100}, {YAKU_KOKUSI, 100}}, .fu = 30, .han = 200, .total = 640, .dealerPays = 320,
     .nonDealerPays = 160, .limitClass = 6},
    {.name = "dealer's first-turn self-draw", .hand = "123m 456m 789m 123p 1s +1s", .seat = 0, .tsumo = 1,
     .firstTurn = 1, .yaku = {{YAKU_TENHO, 100}}, .fu = 30, .han = 100, .total = 480, .dealerPays = 160,
     .nonDealerPays = 160, .limitClass = 5},
    {.name = "dealer's first-turn ron gives no yakuman", .hand = "123m 456m 789m 123p 1s +1s", .seat = 0,
     .firstTurn = 1, .yaku = {{YAKU_IKKITUKAN, 2}}, .fu = 40, .han = 2, .total = 39, .dealerPays = 13,
     .nonDealerPays = 13},
    {.name = "non-dealer's first-turn self-draw", .hand = "123m 456m 789m 123p 1s +1s", .tsumo = 1,
     .firstTurn = 1, .yaku = {{YAKU_CHIHO, 100}}, .fu = 30, .han = 100, .total = 320, .dealerPays = 160,
     .nonDealerPays = 80, .limitClass = 5},
    {.name = "nine gates", .hand = "1112345678999m +5m", .yaku = {{YAKU_CHUREN, 100}}, .fu = 50, .han = 100,
     .total = 320, .dealerPays = 160, .nonDealerPays = 80, .limitClass = 5},
    {.name = "all green", .hand = "223344s 666s 88s 66z +8s", .yaku = {{YAKU_RYUISO, 100}}, .fu = 40, .han = 100,
     .total = 320, .dealerPays = 160, .nonDealerPays = 80, .limitClass = 5},
    {.name = "big three dragons", .hand = "pon:555z 666z 777z 234p 1m +1m", .yaku = {{YAKU_DAISANGEN, 100}},
     .fu = 50, .han = 100, .total = 320, .dealerPays = 160, .nonDealerPays = 80, .limitClass = 5},
    {.name = "four concealed triplets, self-drawn", .hand = "111m 333p 555s 77s 99m +7s", .tsumo = 1,
     .yaku = {{YAKU_SUANKO, 100}}, .fu = 50, .han = 100, .total = 320, .dealerPays = 160, .nonDealerPays = 80,
     .limitClass = 5},
    {.name = "the same won on a discard: the claimed triplet is no longer concealed",
     .hand = "111m 333p 555s 77s 99m +7s", .yaku = {{YAKU_SANANKO, 2}, {YAKU_TOITOI, 2}}, .fu = 50, .han = 4,
     .total = 80, .dealerPays = 40, .nonDealerPays = 20, .limitClass = 1},
    {.name = "four concealed triplets on a single wait", .hand = "111m 333p 555s 777s 9m +9m",
     .yaku = {{YAKU_SUANKO_TANKI, 200}}, .fu = 60, .han = 200, .total = 640, .dealerPays = 320,
     .nonDealerPays = 160, .limitClass = 6},
    {.name = "dealer's double yakuman self-draw", .hand = "111m 333p 555s 777s 9m +9m", .seat = 0, .tsumo = 1,
     .yaku = {{YAKU_SUANKO_TANKI, 200}}, .fu = 50, .han = 200, .total = 960, .dealerPays = 320,
     .nonDealerPays = 320, .limitClass = 6},
    {.name = "four kans", .hand = "ankan:1111m kan:2222p ankan:3333s kan:4444z 5z +5z",
     .yaku = {{YAKU_SUKANTU, 100}}, .fu = 100, .han = 100, .total = 320, .dealerPays = 160, .nonDealerPays = 80,
     .limitClass = 5},
    {.name = "all honours with big four winds: 300 han", .hand = "pon:111z pon:222z 333z 444z 5z +5z",
     .yaku = {{YAKU_TUIISO, 100}, {YAKU_DAISUSI, 200}}, .fu = 50, .han = 300, .total = 960, .dealerPays = 480,
     .nonDealerPays = 240, .limitClass = 7},
    {.name = "dealer's triple limit", .hand = "pon:111z pon:222z 333z 444z 5z +5z", .seat = 0, .tsumo = 1,
     .yaku = {{YAKU_TUIISO, 100}, {YAKU_DAISUSI, 200}}, .fu = 50, .han = 300, .total = 1440, .dealerPays = 480,
     .nonDealerPays = 480, .limitClass = 7},
    {.name = "little four winds", .hand = "pon:111z 222z 333z 44z 12m +3m", .yaku = {{YAKU_SYOSUSI, 100}},
     .fu = 50, .han = 100, .total = 320, .dealerPays = 160, .nonDealerPays = 80, .limitClass = 5},
    {.name = "all terminals, dealer self-draw", .hand = "pon:111m 999m 111p 999s 1s +1s", .seat = 0, .tsumo = 1,
     .yaku = {{YAKU_CHINROTO, 100}}, .fu = 60, .han = 100, .total = 480, .dealerPays = 160, .nonDealerPays = 160,
     .limitClass = 5},
    {.name = "all honours with big three dragons: double", .hand = "pon:555z pon:666z 777z 11z 22z +2z",
     .yaku = {{YAKU_TUIISO, 100}, {YAKU_DAISANGEN, 100}}, .fu = 50, .han = 200, .total = 640, .dealerPays = 320,
     .nonDealerPays = 160, .limitClass = 6},
    {.name = "open half flush with a dragon and the round wind; 4 han 30 fu", .hand = "pon:777z 234m 678m 99m 11z +1z",
     .yaku = {{YAKU_HONITU, 2}, {YAKU_YAKUHAI, 2}}, .fu = 30, .han = 4, .total = 77, .dealerPays = 39,
     .nonDealerPays = 20},
    {.name = "closed half flush with a straight and the seat wind", .hand = "123p 456p 789p 11z 22z +2z",
     .yaku = {{YAKU_HONITU, 3}, {YAKU_IKKITUKAN, 2}, {YAKU_YAKUHAI, 1}}, .fu = 40, .han = 6, .total = 120,
     .dealerPays = 60, .nonDealerPays = 30, .limitClass = 2},
    {.name = "closed full flush", .hand = "123m 345m 567m 789m 2m +2m", .yaku = {{YAKU_CHINITU, 6}}, .fu = 40,
     .han = 6, .total = 120, .dealerPays = 60, .nonDealerPays = 30, .limitClass = 2},
    {.name = "open full flush, dealer self-draw", .hand = "chi:123m 345m 567m 789m 2m +2m", .seat = 0, .tsumo = 1,
     .yaku = {{YAKU_CHINITU, 5}}, .fu = 30, .han = 5, .total = 120, .dealerPays = 40, .nonDealerPays = 40,
     .limitClass = 1},
    {.name = "dealer's 8 han", .hand = "123m 345m 567m 789m 2m +2m", .seat = 0, .tsumo = 1, .riichi = 1,
     .yaku = {{YAKU_REACH, 1}, {YAKU_CHINITU, 6}, {YAKU_TUMO, 1}}, .fu = 30, .han = 8, .total = 240,
     .dealerPays = 80, .nonDealerPays = 80, .limitClass = 3},
    {.name = "open straight", .hand = "chi:123p 456p 789p 234s 5s +5s", .yaku = {{YAKU_IKKITUKAN, 1}}, .fu = 30,
     .han = 1, .total = 10, .dealerPays = 5, .nonDealerPays = 3},
    {.name = "closed three-colour straight", .hand = "123m 123p 123s 456s 9p +9p",
     .yaku = {{YAKU_SANSYOKU_DOJUN, 2}}, .fu = 40, .han = 2, .total = 26, .dealerPays = 13, .nonDealerPays = 7},
    {.name = "three-colour triplets, three concealed triplets, all simples", .hand = "222m 222p 222s 345m 8m +8m",
     .yaku = {{YAKU_SANSYOKU_DOKO, 2}, {YAKU_SANANKO, 2}, {YAKU_TANYAO, 1}}, .fu = 50, .han = 5, .total = 80,
     .dealerPays = 40, .nonDealerPays = 20, .limitClass = 1},
    {.name = "three consecutive triplets", .hand = "111222333m 567p 9s +9s",
     .yaku = {{YAKU_SANRENKO, 2}, {YAKU_SANANKO, 2}}, .fu = 50, .han = 4, .total = 80, .dealerPays = 40,
     .nonDealerPays = 20, .limitClass = 1},
    {.name = "all triplets, open", .hand = "pon:222m pon:555p 888s 99s 44z +4z", .yaku = {{YAKU_TOITOI, 2}},
     .fu = 40, .han = 2, .total = 26, .dealerPays = 13, .nonDealerPays = 7},
    {.name = "half outside hand, closed", .hand = "123m 789p 999s 11z 12s +3s", .yaku = {{YAKU_CHANTA, 2}},
     .fu = 50, .han = 2, .total = 32, .dealerPays = 16, .nonDealerPays = 8},
    {.name = "half outside hand, open", .hand = "chi:123m 789p 999s 11z 12s +3s", .yaku = {{YAKU_CHANTA, 1}},
     .fu = 40, .han = 1, .total = 13, .dealerPays = 7, .nonDealerPays = 4},
    {.name = "fully outside hand, closed", .hand = "123m 789p 999s 11p 12s +3s", .yaku = {{YAKU_JUNCHAN, 3}},
     .fu = 40, .han = 3, .total = 52, .dealerPays = 26, .nonDealerPays = 13},
    {.name = "fully outside hand, open", .hand = "chi:789p 123m 999s 11p 12s +3s", .yaku = {{YAKU_JUNCHAN, 2}},
     .fu = 30, .han = 2, .total = 20, .dealerPays = 10, .nonDealerPays = 5},
    {.name = "all terminals and honours replace the half outside hand", .hand = "pon:111m 999p 111s 99s 55z +9s",
     .seat = 0, .yaku = {{YAKU_TOITOI, 2}, {YAKU_HONROTO, 2}}, .fu = 50, .han = 4, .total = 120, .dealerPays = 40,
     .nonDealerPays = 40, .limitClass = 1},
    {.name = "little three dragons", .hand = "555z 666z 77z 123m 45p +6p",
     .yaku = {{YAKU_SYOSANGEN, 2}, {YAKU_YAKUHAI, 2}}, .fu = 50, .han = 4, .total = 80, .dealerPays = 40,
     .nonDealerPays = 20, .limitClass = 1},
    {.name = "three kans", .hand = "kan:2222m ankan:4444p kan:6666s 78s 55m +9s", .yaku = {{YAKU_SANKANTU, 2}},
     .fu = 60, .han = 2, .total = 39, .dealerPays = 20, .nonDealerPays = 10},
    {.name = "win on a kan's replacement tile; 3 han 60 fu self-drawn", .hand = "ankan:1111z 234m 567m 23p 88s +4p",
     .tsumo = 1, .afterKan = 1, .yaku = {{YAKU_RINSYAN, 1}, {YAKU_TUMO, 1}, {YAKU_YAKUHAI, 1}}, .fu = 60,
     .han = 3, .total = 77, .dealerPays = 39, .nonDealerPays = 20},
    {.name = "last tile, dealer's ron", .hand = "234m 567m 22p 345s 67s +8s", .seat = 0, .lastTile = 1,
     .yaku = {{YAKU_PINFU, 1}, {YAKU_TANYAO, 1}, {YAKU_HAITEI, 1}}, .fu = 30, .han = 3, .total = 58,
     .dealerPays = 20, .nonDealerPays = 20},
    {.name = "double riichi, dealer's 4 han 30 fu", .hand = "234m 567m 22p 345s 67s +8s", .seat = 0, .riichi = 2,
     .yaku = {{YAKU_DOUBLE_REACH, 2}, {YAKU_PINFU, 1}, {YAKU_TANYAO, 1}}, .fu = 30, .han = 4, .total = 116,
     .dealerPays = 39, .nonDealerPays = 39},
    {.name = "dealer's riichi, 1 han 40 fu, a seat wind pair that is also the round wind",
     .hand = "234m 567m 345p 67s 11z +8s", .seat = 0, .riichi = 1, .yaku = {{YAKU_REACH, 1}}, .fu = 40, .han = 1,
     .total = 20, .dealerPays = 7, .nonDealerPays = 7},
    {.name = "riichi and self-draw on an edge wait", .hand = "89m 456m 678p 234s 99s +7m", .tsumo = 1, .riichi = 1,
     .yaku = {{YAKU_REACH, 1}, {YAKU_TUMO, 1}}, .fu = 30, .han = 2, .total = 20, .dealerPays = 10,
     .nonDealerPays = 5},
    {.name = "one dora", .hand = "23m 567m 345p 678s 99s +4m", .dora = "1m", .yaku = {{YAKU_PINFU, 1}, {YAKU_DORA, 1}},
     .fu = 30, .han = 2, .total = 20, .dealerPays = 10, .nonDealerPays = 5},
    {.name = "a kan of a dora kind counts four", .hand = "ankan:5555p 234m 678m 33s 45s +6s", .riichi = 1,
     .dora = "4p", .yaku = {{YAKU_REACH, 1}, {YAKU_TANYAO, 1}, {YAKU_DORA4, 4}}, .fu = 50, .han = 6, .total = 120,
     .dealerPays = 60, .nonDealerPays = 30, .limitClass = 2},
    {.name = "red five under the house rule", .hand = "234m 067p 22s 345s 67s +8s", .conEn = 1, .akau = 1,
     .yaku = {{YAKU_PINFU, 1}, {YAKU_TANYAO, 1}, {YAKU_DORA, 1}}, .fu = 30, .han = 3, .total = 39,
     .dealerPays = 20, .nonDealerPays = 10},
    {.name = "red five without the rules in force", .hand = "234m 067p 22s 345s 67s +8s", .akau = 1,
     .yaku = {{YAKU_PINFU, 1}, {YAKU_TANYAO, 1}}, .fu = 30, .han = 2, .total = 20, .dealerPays = 10,
     .nonDealerPays = 5},
    {.name = "red five in a two-player game", .hand = "234m 067p 22s 345s 67s +8s", .players = 2,
     .yaku = {{YAKU_PINFU, 1}, {YAKU_TANYAO, 1}, {YAKU_DORA, 1}}, .fu = 30, .han = 3, .total = 39,
     .dealerPays = 20, .nonDealerPays = 10},
    {.name = "many dora, 8 han", .hand = "222m 234m 567p 678s 5s +5s", .riichi = 1, .dora = "1m 4s",
     .yaku = {{YAKU_REACH, 1}, {YAKU_TANYAO, 1}, {YAKU_DORA_MANY, 6}}, .fu = 40, .han = 8, .total = 160,
     .dealerPays = 80, .nonDealerPays = 40, .limitClass = 3},
    {.name = "dealer's 12 han; pinfu on a 9 beside 7-8-9", .hand = "123m 123m 456m 789m 9m +9m", .seat = 0,
     .tsumo = 1, .riichi = 1,
     .yaku = {{YAKU_REACH, 1}, {YAKU_PINFU, 1}, {YAKU_CHINITU, 6}, {YAKU_IIPEIKO, 1}, {YAKU_IKKITUKAN, 2},
              {YAKU_TUMO, 1}},
     .fu = 20, .han = 12, .total = 360, .dealerPays = 120, .nonDealerPays = 120, .limitClass = 4},
    {.name = "13 han count as a limit hand", .hand = "123m 123m 456m 789m 9m +9m", .tsumo = 1, .riichi = 1,
     .ippatsu = 1,
     .yaku = {{YAKU_REACH, 1}, {YAKU_IPPATU, 1}, {YAKU_PINFU, 1}, {YAKU_CHINITU, 6}, {YAKU_IIPEIKO, 1},
              {YAKU_IKKITUKAN, 2}, {YAKU_TUMO, 1}},
     .fu = 20, .han = 13, .total = 320, .dealerPays = 160, .nonDealerPays = 80, .limitClass = 5},
    {.name = "a full list folds the rest into the eighth entry", .hand = "223344m 234p 34s 55p +2s", .tsumo = 1,
     .riichi = 1, .ippatsu = 1, .lastTile = 1, .dora = "1m",
     .yaku = {{YAKU_REACH, 1}, {YAKU_IPPATU, 1}, {YAKU_PINFU, 1}, {YAKU_SANSYOKU_DOJUN, 2}, {YAKU_IIPEIKO, 1},
              {YAKU_TANYAO, 1}, {YAKU_HAITEI, 1}, {YAKU_OTHER, 3}},
     .fu = 20, .han = 11, .total = 240, .dealerPays = 120, .nonDealerPays = 60, .limitClass = 4},
    {.name = "the script asks for one other yaku, whatever the tiles", .hand = "", .seat = 0, .otherOnly = 1,
     .yaku = {{YAKU_OTHER, 1}}, .fu = 30, .han = 1, .total = 15, .dealerPays = 5, .nonDealerPays = 5},
    {.name = "the reading with a yaku wins over the first one", .hand = "chi:567p 1112223334m +4m",
     .yaku = {{YAKU_SANRENKO, 2}, {YAKU_SANANKO, 2}}, .fu = 40, .han = 4, .total = 80, .dealerPays = 40,
     .nonDealerPays = 20, .limitClass = 1},
};

}  // namespace

TEST(MahjongScoring, FixtureHands) {
  // The table names every yaku the evaluation can produce.
  std::vector<bool> named(kMahjongYakuNameCount, false);
  // Marks each yaku that some row expects. The index is used unchecked, so the rows must stick to
  // the YAKU_ constants.
  for (const Win& w : kWins)
    for (const auto& [index, han] : w.yaku) named[index] = true;
  for (int i = 0; i < kMahjongYakuNameCount; ++i) {
    // Names that no row may expect. The comparison works both ways: a yaku without a row fails,
    // and so does a row with one of these. Single winds and dragons are expected as YAKU_YAKUHAI
    // and six dora as YAKU_DORA_MANY. The ranges rely on the constants from YAKU_DOUBLE_EAST to
    // YAKU_RED and from YAKU_DORA5 to YAKU_DORA8 being consecutive.
    bool neverProduced = i == YAKU_DAISYARIN || i == YAKU_HYAKUMANGOKU || i == YAKU_SURENKO ||
                         (i >= YAKU_DOUBLE_EAST && i <= YAKU_RED) || (i >= YAKU_DORA5 && i <= YAKU_DORA8);
    EXPECT_EQ(named[i], !neverProduced) << "yaku " << i;
  }

  for (const Win& w : kWins) {
    // Adds the case name to the failure messages below, which would otherwise show just the two
    // values that differ.
    SCOPED_TRACE(w.name);
    EXPECT_EQ(Evaluate(w), w.total);
    // Evaluate leaves the outcome in gMahjongHandContext; without this call the result fields read
    // below would still hold what the reset gave them.
    FillMahjongResults(&gMahjongHandContext, &gMahjongState, nullptr);
    const MahjongState& st = gMahjongState;
    std::vector<std::pair<int, int>> yaku;
    // The list has eight places and ends at -1 if it is shorter. A full one has no terminator, so
    // the bound on i is needed and has to be tested before the element is read.
    for (int i = 0; i < 8 && st.resultYakuNo[i] != -1; ++i) yaku.emplace_back(st.resultYakuNo[i], st.resultYakuHan[i]);
    EXPECT_EQ(yaku, w.yaku);
    EXPECT_EQ(st.resultFu, w.fu);
    EXPECT_EQ(st.resultHan, w.han);
    EXPECT_EQ(st.resultScore, w.total);
    EXPECT_EQ(st.resultScoreDealer, w.dealerPays);
    EXPECT_EQ(st.resultScoreNonDealer, w.nonDealerPays);
    EXPECT_EQ(st.resultLimitClass, w.limitClass);
    // The result also carries these three inputs of the case unchanged.
    EXPECT_EQ(st.resultTsumo, w.tsumo);
    EXPECT_EQ(st.resultRiichi, w.riichi);
    EXPECT_EQ(st.resultSeatWind, w.seat);
  }
}

// Tests the step from han and fu to points on its own, with one made-up reading per row, so that
// values no hand above reaches, such as 199 or 299 han, can be tried.
TEST(MahjongScoring, ScoreTable) {
  struct Row {
    int han, fu, seatWind;
    int total, dealerPays, nonDealerPays;
  };
  // Columns are han, fu, seat wind, then total and payments in hundreds. 3 han 60 fu for the
  // dealer has the base 60 x 2^5 = 1920: each player pays twice that, 3840, so 39, and the total
  // is six times it, 11520, so 116. 3 han 70 fu has the base 2240, capped at 2000, which gives 80.
  // 13 and 199 han both pay one limit of 320, 200 and 299 two, 300 three, and 400 no more than
  // three.
  const Row rows[] = {
      {1, 30, 1, 10, 5, 3},       {1, 30, 0, 15, 5, 5},       {1, 110, 1, 36, 18, 9},
      {2, 25, 1, 16, 8, 4},       {3, 60, 0, 116, 39, 39},    {3, 70, 1, 80, 40, 20},
      {4, 30, 1, 77, 39, 20},     {4, 30, 0, 116, 39, 39},    {4, 40, 1, 80, 40, 20},
      {5, 20, 1, 80, 40, 20},     {5, 20, 0, 120, 40, 40},    {6, 30, 1, 120, 60, 30},
      {6, 30, 0, 180, 60, 60},    {7, 30, 1, 120, 60, 30},    {8, 30, 1, 160, 80, 40},
      {8, 30, 0, 240, 80, 80},    {10, 30, 1, 160, 80, 40},   {11, 30, 1, 240, 120, 60},
      {12, 30, 0, 360, 120, 120}, {13, 30, 1, 320, 160, 80},  {199, 30, 1, 320, 160, 80},
      {13, 30, 0, 480, 160, 160}, {200, 30, 1, 640, 320, 160}, {299, 30, 1, 640, 320, 160},
      {200, 30, 0, 960, 320, 320}, {300, 30, 1, 960, 480, 240}, {400, 30, 0, 1440, 480, 480},
  };
  for (const Row& r : rows) {
    MahjongAnalysis& a = gMahjongAnalysis;
    // The analysis is global and may still hold readings of an earlier test, so the first one is
    // cleared before fu and han are set, and the count of 1 cuts off the others.
    a.decompositions[0] = MahjongDecomposition{};
    a.decompositions[0].fu = r.fu;
    a.decompositions[0].han = r.han;
    a.decompositionCount = 1;
    // A zeroed context with just the seat wind set: 0 makes the winner the dealer, which changes
    // the total and the shares. The call returns the total and leaves the payments in c.
    MahjongHandContext c{};
    c.seatWind = r.seatWind;
    EXPECT_EQ(ScoreBestDecomposition(&c), r.total) << r.han << " han " << r.fu << " fu seat " << r.seatWind;
    EXPECT_EQ(c.dealerPays, r.dealerPays) << r.han << " han " << r.fu << " fu seat " << r.seatWind;
    EXPECT_EQ(c.nonDealerPays, r.nonDealerPays) << r.han << " han " << r.fu << " fu seat " << r.seatWind;
  }
}

// Tests which of several readings of the same tiles is taken, with the readings written straight
// into the analysis instead of derived from a hand.
TEST(MahjongScoring, BestReading) {
  struct Reading {
    int fu, han;
  };
  struct Row {
    const char* what;
    std::vector<Reading> readings;
    int best;  // index of the reading the context takes, -1 none
    int fu;    // as the context receives it
  };
  // A fu of -1 marks a reading without a yaku, which cannot win whatever its han. Han decide
  // before points: 3 han 30 fu are worth 39 and 2 han 110 fu are worth 71, yet the first is
  // expected to stay. 22 fu go up to 30, while 25, the fixed value of seven pairs, is left alone.
  const Row rows[] = {
      {"a tie goes to the later reading", {{40, 2}, {40, 2}}, 1, 40},
      {"a higher total with fewer han does not replace", {{30, 3}, {110, 2}}, 0, 30},
      {"fu are rounded up to tens", {{22, 2}}, 0, 30},
      {"25 fu stay", {{25, 2}}, 0, 25},
      {"a reading without a yaku is passed over", {{-1, 3}, {30, 1}}, 1, 30},
      {"no reading wins", {{-1, 2}}, -1, 0},
  };
  for (const Row& r : rows) {
    MahjongAnalysis& a = gMahjongAnalysis;
    // Tells the scorer where to stop, so readings left behind by a longer row or an earlier test
    // do not count.
    a.decompositionCount = static_cast<int32_t>(r.readings.size());
    for (size_t i = 0; i < r.readings.size(); ++i) {
      a.decompositions[i] = MahjongDecomposition{};
      a.decompositions[i].fu = r.readings[i].fu;
      a.decompositions[i].han = r.readings[i].han;
    }
    MahjongHandContext c{};
    c.seatWind = 1;
    int total = ScoreBestDecomposition(&c);
    // Without a usable reading the call returns 0 and c keeps the zero fu it started with, which
    // the check after this branch relies on.
    if (r.best < 0) {
      EXPECT_EQ(total, 0) << r.what;
    } else {
      // The loop above sets just fu and han, so the total found in the reading is one the scorer
      // has filled in, and it must agree with the returned one.
      EXPECT_EQ(total, a.decompositions[r.best].total) << r.what;
      EXPECT_EQ(c.han, a.decompositions[r.best].han) << r.what;
    }
    EXPECT_EQ(c.fu, r.fu) << r.what;
  }
}

TEST(MahjongScoring, LimitClasses) {
  struct Row {
    int total, seatWind, limitClass;
  };
  // Columns are total, seat wind and class. The values sit on either side of a bound, such as 79
  // and 80 or 959 and 960. The dealer's bounds are half as high again: 120 is class 2 for another
  // seat but class 1 for the dealer, and the dealer's 480 and 1440 match 320 and 960.
  const Row rows[] = {{79, 1, 0},   {80, 1, 1},   {119, 1, 1},  {120, 1, 2},  {159, 1, 2},  {160, 1, 3},
                      {239, 1, 3},  {240, 1, 4},  {319, 1, 4},  {320, 1, 5},  {639, 1, 5},  {640, 1, 6},
                      {959, 1, 6},  {960, 1, 7},  {119, 0, 0},  {120, 0, 1},  {480, 0, 5},  {1440, 0, 7}};
  for (const Row& r : rows) EXPECT_EQ(MahjongLimitClass(r.total, r.seatWind), r.limitClass) << r.total;
}

// Looks at what a hand that does not win leaves in the context, since such an evaluation does not
// clear everything.
TEST(MahjongScoring, NoWin) {
  // Evaluated before every row to bring the context into a known state: one yaku, 30 fu, total 10.
  // Without it, a row that zeroes total and fu would leave the next one nothing to tell old values
  // by.
  const Win winning = {.name = "pinfu", .hand = "23m 567m 345p 678s 99s +4m"};
  // The tanyao hand wins in the table above with the rules not in force; here conEn is 1 and
  // kuitan 0. In the dora row 4m and 6p point at 5m and 7p, so the hand holds three dora, but dora
  // need a yaku beside them.
  const Win rows[] = {
      {.name = "incomplete", .hand = "23m 567m 345p 678s 99s +7m"},
      {.name = "open tanyao without the open-tanyao rule", .hand = "chi:234m 56p 345s 678s 55m +7p", .conEn = 1},
      {.name = "dora alone is no yaku", .hand = "chi:123m 56p 345s 678s 55m +7p", .dora = "4m 6p"},
      {.name = "empty hand", .hand = ""},
  };
  for (const Win& w : rows) {
    // Stops the test on failure, because the comparisons below mean nothing if the winning hand
    // has not filled the context.
    ASSERT_EQ(Evaluate(winning), 10);
    // Has to be a copy, as the next call works on the same global.
    MahjongHandContext before = gMahjongHandContext;
    EXPECT_EQ(Evaluate(w), 0) << w.name;
    const MahjongHandContext& c = gMahjongHandContext;
    // The yaku list of the last win stays; a complete hand without a yaku zeroes the rest.
    EXPECT_EQ(std::memcmp(c.yaku, before.yaku, sizeof c.yaku), 0) << w.name;
    // The row names steer the expectation: an incomplete or empty hand leaves total and fu as they
    // were, a complete one without a yaku sets them to 0. A new row whose hand is not complete has
    // to be named here too.
    bool complete = std::string(w.name) != "incomplete" && std::string(w.name) != "empty hand";
    EXPECT_EQ(c.total, complete ? 0 : before.total) << w.name;
    EXPECT_EQ(c.fu, complete ? 0 : before.fu) << w.name;
  }
  // Seats run from 0 to 3; the numbers just outside give 0.
  EXPECT_EQ(EvaluateSeat(4), 0);
  EXPECT_EQ(EvaluateSeat(-1), 0);
}

// A name's place in MahjongYakuNames is its index, so a name that is moved or respelt shows up
// here.
TEST(MahjongScoring, YakuNamesFindTheirOwnIndex) {
  // The names as the scripts show them, in their fixed order.
  const char* const utf8[kMahjongYakuNameCount] = {
      "その他", "天和", "地和", "人和", "九連宝燈", "緑一色", "大車輪", "字一色",
      "大三元", "百万石", "四槓子", "四連刻", "清老頭", "大四喜", "小四喜", "四暗刻単騎",
      "四暗刻", "国士無双", "清一色", "混一色", "混老頭", "二盃口", "ジュンチャン", "三槓子",
      "小三元", "三暗刻", "三連刻", "対々和", "七対子", "一気通貫", "三色同刻", "三色同順",
      "チャンタ", "ダブル立直", "ハイテイ", "嶺上開花", "タンヤオ", "平和", "一盃口", "立直",
      "一発", "自摸", "ダブ東", "ダブ南", "ダブ西", "ダブ北", "東", "南",
      "西", "北", "白", "発", "中", "ドラドラ", "ドラ３", "ドラ４",
      "ドラ５", "ドラ６", "ドラ７", "ドラ８", "ドラ爆", "ドラ", "役牌",
  };
  // The table holds CP932 bytes; converting them lets the expected names stand above as readable
  // UTF-8.
  for (int i = 0; i < kMahjongYakuNameCount; ++i) EXPECT_EQ(Cp932ToUtf8(MahjongYakuNames[i]), utf8[i]) << i;
  // Each name must lead back to its own place, which needs a comparison of the whole name: ドラ is
  // also the start of ドラドラ, and 東 is contained in ダブ東.
  for (int i = 0; i < kMahjongYakuNameCount; ++i) EXPECT_EQ(FindMahjongYakuIndex(MahjongYakuNames[i]), i) << i;
  // A null pointer follows the last name, so the array has one entry more than the count.
  EXPECT_EQ(MahjongYakuNames[kMahjongYakuNameCount], nullptr);
  EXPECT_EQ(FindMahjongYakuIndex("xyz"), -1);
  // ドラ３ (CP932) is found as itself, not as ドラ.
  EXPECT_EQ(FindMahjongYakuIndex("\203h\203\211\202R"), YAKU_DORA3);
}

// Dora lists that fill their room without a terminator are read to their room only;
// the fields that follow them in the mirror would count otherwise.
TEST(MahjongScoring, DoraListsWithoutTerminator) {
  Win w = {.name = "riichi pinfu", .hand = "23m 567m 345p 678s 99s +4m", .riichi = 1};
  Evaluate(w);  // fills the mirror
  // Twelve entries fill each list to its end, which overwrites the -1 that Indicators wrote.
  for (int i = 0; i < 12; ++i) {
    gMahjongState.dora[i] = 10;     // 1m: points at 2m, one in the hand
    gMahjongState.uraDora[i] = 30;  // 3m: points at 4m, one in the hand
  }
  gMahjongState.players = 10;  // right after the ura list: would read as one more indicator
  EXPECT_GT(EvaluateSeat(3), 0);
  FillMahjongResults(&gMahjongHandContext, &gMahjongState, nullptr);
  // 2 han for riichi and pinfu, 12 for the dora indicators that each point at the one 2m, and 12
  // for the ura indicators that each point at the one 4m. Reading on into players would make it
  // 27.
  EXPECT_EQ(gMahjongState.resultHan, 2 + 24);
}

// A mirror full of values no script writes stays inside every table.
TEST(MahjongScoring, MalformedMirrorStaysInBounds) {
  // The fixed seed makes a failing round repeatable. No results are compared; the test fails by
  // crashing or under a memory checker.
  std::mt19937 rng(11);
  // pick yields 0 about once in five draws, which the code below uses to mix likely values with
  // wild ones.
  std::uniform_int_distribution<int32_t> any(-2000, 2000), pick(0, 4);
  for (int round = 0; round < 3000; ++round) {
    // Treats the mirror as one run of 32-bit integers, so that the loop reaches every field
    // without naming it.
    int32_t* words = reinterpret_cast<int32_t*>(&gMahjongState);
    // About four words in five land between -399 and 399, so that many look like tiles, which lie
    // below 400; the rest come from the full range of -2000 to 2000.
    for (size_t i = 0; i < sizeof gMahjongState / sizeof(int32_t); ++i) words[i] = pick(rng) ? any(rng) % 400 : any(rng);
    // A purely random flag would nearly always be non-zero and leave hardly a concealed tile, so
    // about four in five are set to 0 and the rest lie between -6 and 6.
    for (int i = 0; i < 14; ++i) gMahjongState.myCallFlags[i] = pick(rng) ? 0 : any(rng) % 7;
    // Left random, this would nearly always be non-zero, and the evaluation would then answer
    // whatever the tiles are. Here that happens in one round out of fifty.
    gMahjongState.scoreOtherOnly = round % 50 == 0;
    // Includes -1 and 4, which are no seats, on both sides of the valid ones.
    for (int32_t seat = -1; seat <= 4; ++seat) {
      EvaluateSeat(seat);
      IsFuriten(seat);
    }
    FillMahjongResults(&gMahjongHandContext, &gMahjongState, nullptr);
  }
  // Keeps the random values away from tests that run later in the same process.
  ResetMahjongState(&gMahjongState);
}
