// The wall: the one part of the game that lives only in the engine. Plain draws,
// reservations for the priority computer, draws of a given kind, tiles put back at a
// random place, the player's luck-weighted draw, dora indicators and the settlement of
// an exhaustive draw.
#pragma once
#include <cstdint>
#include "mahjong/tiles.h"

constexpr int kMahjongWallRoom = 150;

struct MahjongWall {
  int32_t tiles[kMahjongWallRoom];     // -1 at and beyond the wall size
  int32_t reserved[kMahjongWallRoom];  // 1 for a tile kept for the priority computer
  int32_t drawPos;                     // tiles before it are drawn
  int32_t size;                        // of the last build; 0 before any
  int32_t kindCount[kMahjongKindCount];      // per kind still in the wall
  int32_t freeKindCount[kMahjongKindCount];  // per kind unreserved and still in the wall
};

extern MahjongWall gMahjongWall;

// Per-kind counts of a hand, read by the player's draw rating.
extern int32_t gMahjongHandKinds[kMahjongKindCount];

// 136 for two or four players, 108 for three, 0 for any other count.
int32_t MahjongWallSize(int32_t players);

// Builds and shuffles the wall for "@M_maj_mode" and sets the draws left; does nothing
// for a player count other than 2, 3 or 4.
void BuildMahjongWall();

// The first unreserved tile from the draw position; -1 once the wall has none left.
int32_t DrawFromWall();
int32_t DrawIndicatorFromWall();
// Puts a drawn tile back at a random undrawn position (unreserved).
void ReturnTileToWall(int32_t code);
int32_t CountRemainingAll(int32_t kind);
int32_t CountRemainingFree(int32_t kind);
// Marks the last unreserved tile of the kind as reserved; its code or -1.
int32_t ReserveKindInWall(int32_t kind);
// Takes a tile of the kind out of the undrawn part, reserved ones first; code or -1.
int32_t TakeKindFromWall(int32_t kind);
// The same for unreserved tiles only.
int32_t TakeFreeKindFromWall(int32_t kind);
// 1 when the wall still holds every tile the computer's target hand lacks (seat 0-2).
int32_t CanCompleteEndHand(int32_t seat);
// Fills gMahjongHandKinds from the slots whose flag is 0 (every slot when callFlags is
// null) and whose code lies in 1-379.
void CountHandKinds(const int32_t* tiles, const int32_t* callFlags);
// How much the player's hand wants the tile; above 1000 when it wins.
int32_t RateDrawForPlayer(int32_t code);

// The built-ins' work on gMahjongState (between the exchange load and store).
int32_t MahjongPlayerDraw();
void MahjongOpenDora();
// 1 when the dealer is waiting.
int32_t MahjongExhaustiveDraw();
