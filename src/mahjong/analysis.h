// Hand analysis: tile counts, the complete-hand test, the waits, the readings of a
// complete hand as sets and a pair (decompositions) and their fu. Everything works on
// engine-global working tables and one evaluation context; nothing is allocated.
#pragma once
#include <cstdint>
#include "mahjong/tiles.h"

struct MahjongYakuEntry {
  char name[64];  // CP932, NUL-terminated; an empty name is a free entry
  int32_t han;
};

constexpr int kMahjongYakuSlots = 8;

// The inputs of one evaluation and, after scoring, its outputs.
struct MahjongHandContext {
  MahjongYakuEntry yaku[kMahjongYakuSlots];
  int32_t fu;
  int32_t han;            // dora included; 100 per yakuman, 200 for a double yakuman
  int32_t total;          // the winner's takings in units of 100 points
  int32_t dealerPays;     // on a non-dealer's self-draw; each payer's share when the dealer wins
  int32_t nonDealerPays;  // each non-dealer's payment on a self-draw
  int32_t tsumo;
  int32_t riichi;         // 0 none, 1 riichi, 2 double riichi
  int32_t seatWind;       // 0-3; 0 is the dealer
  int32_t roundWind;
  int32_t afterKan;
  int32_t ippatsu;
  int32_t firstTurn;
  int32_t lastTile;
  const int32_t* doraList;  // indicator codes that count, ended by -1 (null: none)
  int32_t* tiles;
  int32_t* callFlags;
  int32_t* marks;
  const int32_t* waitList;  // of the last wait search, ended by -1
};

extern MahjongHandContext gMahjongHandContext;

enum MahjongShape : int32_t {
  MAHJONG_SHAPE_END = -1,
  MAHJONG_SHAPE_STANDARD = 0,  // four sets and a pair
  MAHJONG_SHAPE_SEVEN_PAIRS = 1,
  MAHJONG_SHAPE_THIRTEEN_ORPHANS = 2,
};

// Set marks: 0 concealed, 1-4 called (numbered over the called groups), these two others.
constexpr int32_t kMahjongMarkConcealedKan = -2;
constexpr int32_t kMahjongMarkRonTriplet = 99;  // a concealed triplet completed by a discard

struct MahjongDecomposition {
  int32_t shape;
  int32_t pairKind;
  int32_t pairFu;
  int32_t setKind[4];   // lowest kind of a run, the kind of a triplet or kan
  int32_t setIsRun[4];  // 1 run, 0 triplet or kan
  int32_t setMark[4];
  int32_t setFu[4];
  int32_t fu;
  int32_t han;
  int32_t total;
  int32_t dealerPays;
  int32_t nonDealerPays;
};
static_assert(sizeof(MahjongDecomposition) == 24 * 4, "24 words");

constexpr int kMahjongMaxDecompositions = 3;

struct MahjongAnalysis {
  int32_t counts[kMahjongKindCount];  // concealed tiles (call flag 0) per kind
  int32_t pairCandidates[8];          // kinds with a count of 2 or more, ascending, ended by 0
  int32_t waitList[14];               // kinds, ended by -1
  MahjongDecomposition decompositions[kMahjongMaxDecompositions + 1];  // then the end record
  int32_t decompositionCount;
};

extern MahjongAnalysis gMahjongAnalysis;

// 3 thirteen orphans, 2 seven pairs, 1 four sets and a pair, 0 not complete. With a
// context its hand is counted first; without one the working counts are tested as
// they stand.
int TestCompleteHand(MahjongHandContext* context);
// Number of kinds that complete the hand once slot 13 is set aside; the context's
// waitList points at the wait list.
int ListWaits(MahjongHandContext* context);
const int32_t* GetWaitList();
// Builds the decompositions of a complete hand into gMahjongAnalysis.
void DecomposeHand(MahjongHandContext* context);
// DecomposeHand, then the (unrounded) fu of every decomposition.
void ComputeFu(MahjongHandContext* context);
// TestCompleteHand with the context, then, for a complete hand, ComputeFu on the same
// count (the first steps of an evaluation). Returns what TestCompleteHand returns.
int TestAndComputeFu(MahjongHandContext* context);
// -1 when no set is open, else 0.
int IsClosedDecomposition(const MahjongDecomposition* decomposition);
// 1 when one of the seat's own discards is of a kind it waits on (seat 0-2 or 3 in the
// mirror), else 0.
int IsFuriten(int32_t seat);

// Fills the working counts and pair candidates from a hand (the first step of every
// analysis).
void CountMahjongHand(const int32_t* tiles, const int32_t* callFlags);
