// The deal: plans every computer seat's target hand (its end hand) from the seat's deal
// pattern, and reserves the priority seat's tiles in the wall.
#pragma once
#include <cstdint>

struct MahjongDeal {
  int32_t kinds[14];    // -1 where nothing is placed yet
  int32_t markers[14];  // 4 triplet, 1-3 run position, 0 pair
  int32_t pool[40];     // tiles of each kind the recipe may still use
  int32_t mayCall;
  int32_t mayRiichi;
  int32_t seat;         // the seat being planned
};

extern MahjongDeal gMahjongDeal;

// Orders seats[0..count) by descending key, equal keys keeping their order.
void SortSeatsByKey(const int32_t* keys, int32_t* seats, int32_t count);
// Runs the whole deal on gMahjongState and the wall.
void PlanComEndHands();
// Resets the working state and builds one pattern for a seat (kinds, markers, flags).
void PlanEndHandForPattern(int32_t seat, int32_t pattern);

void AddEndPair(int32_t cls);
void AddEndTriplet(int32_t cls);
void AddEndRun(int32_t cls);
void AddEndRunMasked(const int32_t* mask27);
