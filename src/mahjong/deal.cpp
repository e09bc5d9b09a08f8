/*
 * Plans the 14-tile hands that the computer seats play towards. PlanComEndHands ranks the seats by
 * a weighted random key, then for each one resets the scratch deal, builds a hand from the seat's
 * pattern or a substitute, and copies kinds, markers and flags into gMahjongState. Recipes set the
 * riichi and call flags and add sets and a pair through the AddEnd functions, which draw random
 * kinds until one suits the class and the pool. The builders share gMahjongDeal, so ResetDeal must
 * come before each hand and the result must be copied out before the next.
 */
#include "mahjong/deal.h"

#include <algorithm>
#include "foundation/settings.h"
#include "mahjong/state.h"
#include "mahjong/tiles.h"
#include "mahjong/wall.h"
#include "platform/clock.h"

MahjongDeal gMahjongDeal;

namespace {

// Gives 0 to n - 1 and uses up one engine random number. Adding, dropping or reordering calls
// therefore changes every later draw of the same sequence.
int32_t Rand(int32_t n) { return EngineRand() % n; }
bool Odd() { return (EngineRand() & 1) != 0; }
bool ThreePlayers() { return gMahjongState.players == 3; }
bool RealKind(int32_t k) { return IsMahjongSuitKind(k) || IsMahjongHonourKind(k); }
// Kinds are 1-9, 11-19 and 21-29 by suit, and a run needs two more above its start. 27 is the last
// start (27, 28, 29), while 8 or 18 would run past the suit.
bool RunStart(int32_t s) { return s >= 1 && s <= 27 && s % 10 >= 1 && s % 10 <= 7; }

// Searches stop growing harder after these many tries: past them any kind will do, and
// a search that still finds nothing gives up rather than loop for ever.
constexpr int32_t kGiveUp = 100000;

// The wind kind of computer seat 0, or 0 (no kind) for a seat wind outside 0-3.
int32_t SeatZeroWind() {
  int32_t w = gMahjongState.comSeatWind[0];
  return w >= 0 && w <= 3 ? 31 + w : 0;
}

// With three players the pool holds no 2 to 8 of the first suit, so a request for that suit is
// widened to any kind at once instead of using up its tries.
int32_t Effective(int32_t cls) { return ThreePlayers() && cls == 2 ? 0 : cls; }

// Classes 0 to 5 are the same for pairs and triplets: any, simples, one suit, honours.
bool CommonClass(int32_t k, int32_t cls) {
  switch (cls) {
    case 0: return true;
    case 1: return IsMahjongSimpleKind(k);
    case 2: return k >= 1 && k <= 9;
    case 3: return k >= 11 && k <= 19;
    case 4: return k >= 21 && k <= 29;
    case 5: return IsMahjongHonourKind(k);
    default: return false;
  }
}

// Class 6 depends on the caller: terminals for a pair, dragons for a triplet, and for a run a
// start of 1 or 7 within its suit.
bool PairClass(int32_t k, int32_t cls) { return cls == 6 ? IsMahjongTerminalKind(k) : CommonClass(k, cls); }

bool TripletClass(int32_t k, int32_t cls) {
  if (cls == 6) return IsMahjongDragonKind(k);
  if (cls == 7) return k == SeatZeroWind();
  return CommonClass(k, cls);
}

// Expects a start that RunStart accepts, which is why the suit limits can skip 10 and 20. Class 1
// admits starts 2 to 6, so the highest such run is 6-7-8 and no terminal gets in.
bool RunClass(int32_t s, int32_t cls) {
  int32_t e = s % 10;
  switch (cls) {
    case 0: return true;
    case 1: return e >= 2 && e <= 6;
    case 2: return s < 10;
    case 3: return s > 10 && s < 20;
    case 4: return s > 20;
    case 6: return e == 1 || e == 7;
    default: return false;
  }
}

// Slots fill from the front and -1 marks a free one, so 14 means the hand is full.
int32_t FirstFree() {
  for (int32_t i = 0; i < 14; ++i)
    if (gMahjongDeal.kinds[i] == -1) return i;
  return 14;
}

// Markers record the role of a tile: 0 for a pair or single, 1 to 3 for the position in a run, 4
// for a triplet. A tile that finds no free slot is dropped.
void Place(int32_t kind, int32_t marker) {
  int32_t i = FirstFree();
  if (i >= 14) return;
  gMahjongDeal.kinds[i] = kind;
  gMahjongDeal.markers[i] = marker;
}

// Counts the tiles of a kind this hand may still use. It returns a reference, so the Place
// functions lower the count through it; they do not test it, which is left to their callers.
int32_t& Pool(int32_t k) { return gMahjongDeal.pool[k]; }

void PlaceTriplet(int32_t k) {
  for (int i = 0; i < 3; ++i) Place(k, 4);
  Pool(k) -= 3;
}

void PlacePair(int32_t k) {
  Place(k, 0);
  Place(k, 0);
  Pool(k) -= 2;
}

void PlaceRun(int32_t s) {
  for (int32_t i = 0; i < 3; ++i) {
    Place(s + i, i + 1);
    --Pool(s + i);
  }
}

// A need of 2 asks for two copies of the same run. The start must satisfy RunStart, or the test
// would cross into the next suit's numbers.
bool RunFits(int32_t s, int32_t need) { return Pool(s) >= need && Pool(s + 1) >= need && Pool(s + 2) >= need; }

// Triplet of a dragon 35-37 drawn until three are left.
void DragonTriplet() {
  for (int32_t t = 0; t < kGiveUp; ++t) {
    int32_t k = 35 + Rand(3);
    if (Pool(k) >= 3) return PlaceTriplet(k);
  }
}

// The three runs 1-2-3, 4-5-6, 7-8-9 of one suit, redrawn until the pool holds them.
void StraightRuns() {
  for (int32_t t = 0; t < kGiveUp; ++t) {
    int32_t base = Rand(3) * 10;
    bool fits = true;
    // All nine kinds are tested before anything is placed, so a failed suit leaves no partial
    // hand. With three players the first suit always fails here, as its 2 to 8 are absent.
    for (int32_t r = 1; r <= 9; ++r) fits = fits && Pool(base + r) >= 1;
    if (!fits) continue;
    for (int32_t s = 1; s <= 7; s += 3) PlaceRun(base + s);
    return;
  }
}

// One-suit flags: mayRiichi odd r; mayCall 1 when not riichi and r % 3 = 0.
void OneSuitFlags() {
  MahjongDeal& d = gMahjongDeal;
  d.mayCall = 0;
  d.mayRiichi = Odd() ? 1 : 0;
  // The second draw happens only when riichi was refused. With even draws the odds are 1/2 riichi,
  // 1/6 calling and 1/3 neither.
  if (d.mayRiichi == 0 && Rand(3) == 0) d.mayCall = 1;
}

// Adds the last two sets, each a run with a chance of 2/3 when byThirds is set, otherwise 1/2.
void TwoMoreSets(int32_t runCls, int32_t tripletCls, bool byThirds) {
  for (int i = 0; i < 2; ++i) {
    bool run = byThirds ? Rand(3) != 0 : Odd();
    if (run) AddEndRun(runCls);
    else AddEndTriplet(tripletCls);
  }
}

void SuitPair(int32_t s) { AddEndPair(ThreePlayers() && s == 2 ? 0 : s); }

// One suit mixed with honours; s is a suit class from 2 to 4. The pair is of honours, and the
// first triplet is too in two cases out of three.
void OneSuitShape(int32_t s) {
  AddEndPair(5);
  AddEndTriplet(Rand(3) == 1 ? s : 5);
  AddEndRun(s);
  TwoMoreSets(s, s, true);
}

void PureSuitShape(int32_t s) {
  SuitPair(s);
  AddEndTriplet(s);
  AddEndRun(s);
  TwoMoreSets(s, s, true);
}

// Class 6 for the second run gives the hand a 1-2-3 or a 7-8-9, unless the search has to widen to
// any run.
void RiichiRecipe() {
  gMahjongDeal.mayCall = 0;
  gMahjongDeal.mayRiichi = 1;
  AddEndPair(0);
  AddEndRun(0);
  AddEndRun(6);
  TwoMoreSets(0, 0, false);
}

void SimplesRecipe() {
  gMahjongDeal.mayRiichi = 0;
  gMahjongDeal.mayCall = Rand(3) == 0 ? 1 : 0;
  AddEndPair(1);
  AddEndRun(1);
  AddEndRun(1);
  TwoMoreSets(1, 1, false);
}

void BuildOneSuitHand() {
  OneSuitFlags();
  OneSuitShape(Rand(3) + 2);
}

void PureSuitRecipe() {
  OneSuitFlags();
  PureSuitShape(Rand(3) + 2);
}

void TripletsRecipe() {
  gMahjongDeal.mayRiichi = 0;
  gMahjongDeal.mayCall = 1;
  AddEndPair(0);
  for (int i = 0; i < 4; ++i) AddEndTriplet(0);
}

void HonourCallRecipe() {
  gMahjongDeal.mayCall = 1;
  gMahjongDeal.mayRiichi = 0;
  AddEndPair(0);
  AddEndTriplet(6);
  AddEndTriplet(5);
  AddEndRun(0);
  AddEndRun(0);
}

void TwinRunRecipe() {
  gMahjongDeal.mayRiichi = 1;
  gMahjongDeal.mayCall = 0;
  AddEndPair(0);
  // The doubled run is placed before the other run and the triplet, while the pair has taken at
  // most two tiles of one kind. That kind still has two left, which is enough for a need of 2.
  for (int32_t t = 0; t < kGiveUp; ++t) {
    int32_t suit = Rand(3);
    int32_t s = suit * 10 + Rand(7) + 1;
    if (!RunFits(s, 2)) continue;
    PlaceRun(s);
    PlaceRun(s);
    break;
  }
  AddEndRun(0);
  AddEndTriplet(0);
}

void BuildChiitoiHand() {
  gMahjongDeal.mayRiichi = 1;
  gMahjongDeal.mayCall = 0;
  for (int p = 0; p < 7; ++p)
    for (int32_t t = 0; t < kGiveUp; ++t) {
      int32_t k;
      if (Rand(4) == 0) {
        int32_t suit = Rand(3);
        k = suit * 10 + Rand(9) + 1;
      } else {
        k = 31 + Rand(7);
      }
      // No North pair with three players, as for every other builder.
      if (Pool(k) < 3 || (ThreePlayers() && k == 34)) continue;
      PlacePair(k);
      break;
    }
}

void BuildKokushiHand() {
  static constexpr int32_t kOrphans[13] = {1, 9, 11, 19, 21, 29, 31, 32, 33, 34, 35, 36, 37};
  gMahjongDeal.mayRiichi = 1;
  gMahjongDeal.mayCall = 0;
  for (int32_t k : kOrphans) {
    Place(k, 0);
    --Pool(k);
  }
  // The fourteenth tile repeats one of the thirteen kinds and so forms the pair.
  Place(kOrphans[Rand(13)], 0);
}

// The same run in all three suits: c = 2 gives 3-4-5, 13-14-15 and 23-24-25. mayRiichi is not
// touched here and keeps the 0 from ResetDeal.
void ThreeColourRecipe() {
  gMahjongDeal.mayCall = 1;
  int32_t c = Rand(7);
  for (int32_t suit = 0; suit < 3; ++suit) PlaceRun(suit * 10 + c + 1);
  AddEndTriplet(0);
  AddEndPair(0);
}

void MixedChoice() {
  switch (Rand(3)) {
    case 1: RiichiRecipe(); break;
    case 2: SimplesRecipe(); break;
    default: BuildOneSuitHand(); break;
  }
}

void FlagsAsSeven() {
  gMahjongDeal.mayRiichi = Odd() ? 1 : 0;
  gMahjongDeal.mayCall = 1 - gMahjongDeal.mayRiichi;
}

// Two different suit classes 2-4.
void TwoSuits(int32_t* s1, int32_t* s2) {
  *s1 = Rand(3) + 2;
  // Redraws the second class until it differs from the first, so the two results can be used as
  // separate suits.
  do *s2 = Rand(3) + 2;
  while (*s2 == *s1);
}

void FirstSuitHand(int32_t s) {
  if (!Odd()) {
    OneSuitFlags();
    PureSuitShape(s);
  } else {
    OneSuitFlags();
    OneSuitShape(s);
  }
}

void EvenSimplesOddOneSuit() {
  if (!Odd()) SimplesRecipe();
  else BuildOneSuitHand();
  // The flags are set after the recipe because both recipes write their own.
  gMahjongDeal.mayCall = 1;
  gMahjongDeal.mayRiichi = Odd() ? 1 : 0;
}

void BuildReversibleHand() {
  static constexpr int32_t kSet[] = {11, 12, 13, 14, 16, 17, 18, 21, 22, 23, 24, 26, 28, 31, 32, 33, 34, 35, 36};
  auto inSet = [](int32_t k) { return std::find(std::begin(kSet), std::end(kSet), k) != std::end(kSet); };
  gMahjongDeal.mayCall = 0;
  gMahjongDeal.mayRiichi = 0;
  for (int32_t t = 0; t < kGiveUp; ++t) {
    int32_t k = Rand(40);
    // No pool test is needed for the pair: it is the first thing placed after ResetDeal, and every
    // kind in the set then has four tiles.
    if (!inSet(k)) continue;
    PlacePair(k);
    break;
  }
  for (int n = 0; n < 2; ++n)
    for (int32_t t = 0; t < kGiveUp; ++t) {
      int32_t k = Rand(40);
      // The pool test also keeps the groups apart, since the pair leaves 2 of its kind and a
      // triplet leaves 1, both below 3.
      if (!inSet(k) || Pool(k) < 3) continue;
      PlaceTriplet(k);
      break;
    }
  int32_t mask[27] = {};
  // The mask has nine places per suit: start 11 goes to index 9 and 26 to index 23.
  // AddEndRunMasked reverses this.
  for (int32_t s : {11, 12, 13, 14, 16, 21, 22, 23, 24, 25, 26}) mask[(s / 10) * 9 + s % 10 - 1] = 1;
  AddEndRunMasked(mask);
  AddEndRunMasked(mask);
}

void BuildYakumanHand() {
  MahjongDeal& d = gMahjongDeal;
  switch (Rand(3)) {
    case 0:
      d.mayCall = d.mayRiichi = 0;
      AddEndPair(0);
      for (int i = 0; i < 4; ++i) AddEndTriplet(0);
      break;
    case 1: BuildKokushiHand(); break;
    default:
      d.mayCall = 1;
      d.mayRiichi = 0;
      AddEndPair(0);
      for (int32_t k = 35; k <= 37; ++k) {
        // The pair or an earlier replacement may have used up a dragon. After a pair of 36, for
        // example, two are left and any other triplet takes its place.
        if (Pool(k) >= 3) PlaceTriplet(k);
        else AddEndTriplet(0);
      }
      AddEndTriplet(0);
      break;
  }
}

// Of seven equal draws, one gives a dragon triplet hand, two the riichi recipe, two the simples
// and one the one-suit hand. The parameter decides only the seventh.
void Pattern45(bool twinRun) {
  MahjongDeal& d = gMahjongDeal;
  switch (Rand(7)) {
    case 0:
      d.mayCall = d.mayRiichi = 1;
      DragonTriplet();
      AddEndPair(0);
      AddEndRun(0);
      AddEndRun(0);
      AddEndTriplet(0);
      break;
    case 1: case 2: RiichiRecipe(); break;
    case 3: case 4: SimplesRecipe(); break;
    case 5: BuildOneSuitHand(); break;
    default:
      if (twinRun) TwinRunRecipe();
      else ThreeColourRecipe();
      break;
  }
}

// Fills the scratch deal for pattern p and expects ResetDeal to have run, since several cases
// leave a flag at its reset value. Where a case calls a recipe and then sets flags, the order
// matters: the recipe would overwrite them. The seat is used only by pattern 12, which may change
// that seat's progress.
void BuildPattern(int32_t seat, int32_t p) {
  MahjongDeal& d = gMahjongDeal;
  MahjongState& st = gMahjongState;
  int32_t s1, s2;
  switch (p) {
    case 1: HonourCallRecipe(); break;
    case 2: case 14: RiichiRecipe(); break;
    case 3: SimplesRecipe(); break;
    case 4:
      if (!Odd()) HonourCallRecipe();
      else {
        SimplesRecipe();
        d.mayCall = 1;
      }
      break;
    case 5:
      if (Rand(3) != 0) RiichiRecipe();
      else {
        d.mayRiichi = Odd() ? 1 : 0;
        d.mayCall = 1 - d.mayRiichi;
        OneSuitShape(Rand(3) + 2);
      }
      break;
    case 6:
      d.mayCall = 0;
      d.mayRiichi = Rand(5) >= 2 ? 1 : 0;
      AddEndPair(0);
      for (int i = 0; i < 4; ++i) AddEndRun(0);
      break;
    case 7: case 9:
      FlagsAsSeven();
      AddEndPair(p == 7 ? 0 : 5);
      AddEndTriplet(5);
      AddEndTriplet(5);
      AddEndRun(0);
      AddEndRun(0);
      break;
    case 8: BuildChiitoiHand(); break;
    case 10:
      d.mayCall = 1;
      d.mayRiichi = 0;
      AddEndPair(0);
      for (int32_t t = 0; t < kGiveUp; ++t) {
        int32_t u = Rand(7) + 1;
        bool fits = true;
        // With three players the first suit cannot be held; its run is planned regardless.
        for (int32_t suit = ThreePlayers() ? 1 : 0; suit < 3; ++suit) fits = fits && RunFits(suit * 10 + u, 1);
        if (!fits) continue;
        for (int32_t suit = 0; suit < 3; ++suit) PlaceRun(suit * 10 + u);
        break;
      }
      AddEndTriplet(0);
      break;
    case 11:
      d.mayCall = d.mayRiichi = 1;
      AddEndPair(0);
      StraightRuns();
      AddEndRun(0);
      break;
    case 12:
      d.mayCall = 0;
      d.mayRiichi = 1;
      AddEndPair(0);
      for (int i = 0; i < 4; ++i) AddEndRun(0);
      // Replaces the progress that PlanComEndHands set just before the build, so that assignment
      // has to stay ahead of this call.
      if (Rand(7) < 2) st.comProgress[seat] = 15;
      break;
    case 13:
      d.mayRiichi = Rand(7) < 2 ? 1 : 0;
      d.mayCall = 1 - d.mayRiichi;
      // The wind triplet goes first, before the honour pair or triplet can use up its tiles.
      AddEndTriplet(7);
      AddEndPair(5);
      AddEndTriplet(5);
      AddEndTriplet(0);
      AddEndRun(0);
      break;
    case 15:
      OneSuitFlags();
      PureSuitShape(Rand(3) + 2);
      break;
    case 16: case 27: BuildKokushiHand(); break;
    case 17:
      d.mayCall = d.mayRiichi = 0;
      AddEndPair(1);
      for (int i = 0; i < 4; ++i) AddEndRun(1);
      break;
    case 18:
      TripletsRecipe();
      d.mayCall = 0;
      d.mayRiichi = Odd() ? 1 : 0;
      break;
    case 19:
      d.mayRiichi = 1;
      d.mayCall = 0;
      TwoSuits(&s1, &s2);
      SuitPair(s2);
      for (int i = 0; i < 3; ++i) AddEndRun(s1);
      AddEndTriplet(s2);
      break;
    case 20: case 24: case 33: case 41: MixedChoice(); break;
    case 21:
      d.mayCall = 1;
      d.mayRiichi = 0;
      DragonTriplet();
      AddEndPair(0);
      AddEndTriplet(0);
      AddEndTriplet(0);
      switch (Rand(3)) {
        case 0: AddEndTriplet(0); break;
        case 1: AddEndRun(0); break;
        default: AddEndTriplet(5); break;
      }
      break;
    case 22: ThreeColourRecipe(); break;
    case 23: FirstSuitHand(2); break;
    case 48: FirstSuitHand(3); break;
    case 25: case 32:
      if (!Odd()) RiichiRecipe();
      else SimplesRecipe();
      break;
    case 26: case 28: case 53: EvenSimplesOddOneSuit(); break;
    case 29: BuildReversibleHand(); break;
    case 30:
      d.mayCall = d.mayRiichi = 0;
      TwoSuits(&s1, &s2);
      SuitPair(s1);
      AddEndTriplet(5);
      AddEndTriplet(5);
      AddEndRun(s2);
      AddEndRun(s2);
      break;
    case 31:
      BuildOneSuitHand();
      d.mayCall = 1;
      d.mayRiichi = 0;
      break;
    case 34:
      switch (Rand(3)) {
        case 1: PureSuitRecipe(); break;
        case 2: SimplesRecipe(); break;
        default: BuildOneSuitHand(); break;
      }
      d.mayCall = d.mayRiichi = 0;
      break;
    case 35:
      MixedChoice();
      d.mayCall = d.mayRiichi = 0;
      break;
    case 36: case 37:
      d.mayCall = 0;
      d.mayRiichi = 1;
      AddEndPair(0);
      for (int i = 0; i < 3; ++i) AddEndTriplet(0);
      if (!Odd()) AddEndRun(0);
      else AddEndTriplet(0);
      break;
    case 38:
      MixedChoice();
      d.mayCall = 0;
      d.mayRiichi = 1;
      break;
    case 39: BuildYakumanHand(); break;
    case 40:
      switch (Rand(3)) {
        case 0: TwinRunRecipe(); break;
        case 1:
          d.mayCall = d.mayRiichi = 0;
          AddEndPair(1);
          for (int i = 0; i < 4; ++i) AddEndRun(1);
          break;
        default: ThreeColourRecipe(); break;
      }
      break;
    case 42:
      if (Odd()) TripletsRecipe();
      else BuildChiitoiHand();
      break;
    case 43:
      d.mayCall = 1;
      d.mayRiichi = 0;
      AddEndPair(1);
      for (int i = 0; i < 4; ++i) AddEndTriplet(1);
      break;
    case 44:
      switch (Rand(6)) {
        case 0: PureSuitRecipe(); break;
        case 1: case 2: RiichiRecipe(); break;
        case 3: case 4: SimplesRecipe(); break;
        default: BuildOneSuitHand(); break;
      }
      break;
    case 45: case 52: Pattern45(false); break;
    case 46: Pattern45(true); break;
    case 47:
      d.mayCall = d.mayRiichi = 0;
      StraightRuns();
      AddEndPair(0);
      AddEndTriplet(5);
      break;
    case 49:
      RiichiRecipe();
      d.mayCall = 1;
      d.mayRiichi = 0;
      break;
    case 50:
      d.mayCall = 1;
      d.mayRiichi = 0;
      OneSuitShape(4);
      break;
    case 51:
      d.mayCall = 1;
      d.mayRiichi = 0;
      AddEndPair(0);
      AddEndRun(0);
      AddEndRun(0);
      AddEndTriplet(6);
      AddEndTriplet(6);
      break;
    default: break;  // no such pattern: the end hand stays empty
  }
}

// Patterns listed here are built every time; for the others PlanComEndHands swaps in a substitute
// recipe in two cases out of five.
bool AlwaysBuilt(int32_t p) {
  switch (p) {
    case 1: case 2: case 3: case 17: case 35: case 39: case 48: case 49: case 50: case 51: return true;
    default: return false;
  }
}

void ResetDeal(int32_t seat) {
  MahjongDeal& d = gMahjongDeal;
  // Real kinds start with four tiles and the gaps in the numbering with none. With three players 2
  // to 8 are removed as well, while 1 and 9 stay.
  for (int32_t k = 0; k < 40; ++k) d.pool[k] = RealKind(k) && !(ThreePlayers() && k >= 2 && k <= 8) ? 4 : 0;
  for (int i = 0; i < 14; ++i) {
    d.kinds[i] = -1;
    d.markers[i] = 0;
  }
  d.mayCall = d.mayRiichi = 0;
  d.seat = seat;
}

}  // namespace

void AddEndTriplet(int32_t cls) {
  int32_t tries = 0;
  if (cls == 7) {
    int32_t w = SeatZeroWind();
    // The wind is taken directly when three are left. Otherwise the search goes on among the
    // honours with seven tries already counted, leaving 22 before it widens.
    if (w != 0 && !(ThreePlayers() && w == 34) && Pool(w) >= 3) return PlaceTriplet(w);
    cls = 5;
    tries = 7;
  }
  cls = Effective(cls);
  for (; tries < kGiveUp; ++tries) {
    // From the 30th try any kind will do. Every draw counts as a try, including numbers that are
    // no kind at all, such as 10 or 38.
    if (tries + 1 >= 30) cls = 0;
    int32_t k = Rand(40);
    if (!RealKind(k) || (ThreePlayers() && k == 34) || !TripletClass(k, cls) || Pool(k) < 3) continue;
    return PlaceTriplet(k);
  }
}

void AddEndRun(int32_t cls) {
  cls = Effective(cls);
  for (int32_t tries = 0; tries < kGiveUp;) {
    int32_t s = Rand(28);
    // Draws that cannot start a run are not counted, so the 100 tries before the class is dropped
    // are all real starts.
    if (!RunStart(s)) continue;
    ++tries;
    if (tries >= 100) cls = 0;
    if (!RunClass(s, cls) || !RunFits(s, 1)) continue;
    return PlaceRun(s);
  }
}

void AddEndPair(int32_t cls) {
  cls = Effective(cls);
  // Any kind will do once a class has long found nothing.
  for (int32_t tries = 0; tries < kGiveUp; ++tries) {
    if (tries + 1 >= 1000) cls = 0;
    int32_t k = Rand(40);
    // A pair needs three tiles in the pool although it takes two, so a kind already used for a
    // pair or triplet is never chosen.
    if (!RealKind(k) || (ThreePlayers() && k == 34) || !PairClass(k, cls) || Pool(k) < 3) continue;
    return PlacePair(k);
  }
}

// Never widens beyond the mask, unlike the class searches. If no masked start fits, it gives up
// and the slots stay at -1.
void AddEndRunMasked(const int32_t* mask27) {
  for (int32_t tries = 0; tries < kGiveUp; ++tries) {
    int32_t i = Rand(27);
    if (!mask27[i]) continue;
    int32_t s = (i / 9) * 10 + i % 9 + 1;
    if (!RunStart(s) || !RunFits(s, 1)) continue;
    return PlaceRun(s);
  }
}

// Bubble sort of the seat numbers, highest key first. Keys are looked up by seat, not by position,
// and equal keys keep their order: keys 3, 9, 5 turn seats 0, 1, 2 into 1, 2, 0.
void SortSeatsByKey(const int32_t* keys, int32_t* seats, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    for (int32_t j = 0; j + 1 < count - i; ++j)
      if (keys[seats[j]] < keys[seats[j + 1]]) std::swap(seats[j], seats[j + 1]);
}

// Leaves the hand in gMahjongDeal and does not copy it to the seat's end hand in gMahjongState.
void PlanEndHandForPattern(int32_t seat, int32_t pattern) {
  ResetDeal(seat);
  BuildPattern(seat, pattern);
}

void PlanComEndHands() {
  MahjongState& st = gMahjongState;
  int32_t n = st.players;
  // The local arrays hold three computer seats, so any other player count leaves the state
  // untouched.
  if (n < 2 || n > 4) return;
  int32_t keys[3] = {}, order[3] = {0, 1, 2};
  // The strength is raised to at least 1 before it is weighted. The weight bounds the random key,
  // so a larger weight makes an early place likelier but not certain.
  for (int32_t i = 0; i < n - 1; ++i) keys[i] = static_cast<int32_t>(EngineRand() % MahjongWeight4(std::max(1, st.comStrength[i])));
  SortSeatsByKey(keys, order, n - 1);
  st.comPriority = order[0];
  static constexpr int32_t kBonus[5] = {0, 1, 2, 3, 5};
  for (int32_t o = 0; o < n - 1; ++o) {
    int32_t seat = order[o];
    ResetDeal(seat);
    st.comProgress[seat] = Rand(3) + 4;
    // The base is 4 to 6. The difficulty adds up to 5, giving 11 at most, and only outside
    // survival and with more than two players.
    if (!st.survival && n != 2) st.comProgress[seat] += kBonus[std::clamp(GetNanido(), 0, 4)];
    int32_t p = st.comDealPattern[seat];
    MahjongDeal& d = gMahjongDeal;
    // For a pattern that is always built the draw is skipped altogether, so it uses up no random
    // number.
    if (AlwaysBuilt(p) || Rand(5) >= 2) {
      BuildPattern(seat, p);
    } else {
      switch (Rand(4)) {
        case 0: HonourCallRecipe(); break;
        case 1:
          d.mayRiichi = 1;
          AddEndPair(0);
          for (int i = 0; i < 4; ++i) AddEndRun(0);
          break;
        case 2: RiichiRecipe(); break;
        default: TwinRunRecipe(); break;
      }
    }
    // Only the first seat in the order has its planned tiles reserved in the wall. Each seat plans
    // from a fresh pool, so the plans of later seats may claim the same tiles. Slots left at -1
    // are skipped.
    if (o == 0)
      for (int32_t k : d.kinds)
        if (k >= 0) ReserveKindInWall(k);
    for (int i = 0; i < 14; ++i) {
      // The end hands lie one after another, 14 entries per seat, so seat 2 starts at 28. Unfilled
      // slots are copied as -1.
      st.comEnd[seat * 14 + i] = d.kinds[i];
      st.comEndCalls[seat * 14 + i] = d.markers[i];
    }
    st.comMayRiichi[seat] = d.mayRiichi;
    st.comMayCall[seat] = d.mayCall;
    st.comTenpai[seat] = 0;
  }
}
