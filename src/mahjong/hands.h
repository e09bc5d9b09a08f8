// Operations on the seats' hands that the built-ins run on gMahjongState: seat winds,
// sorting, the player's deal, riichi and kan checks, pon, chi and kan.
#pragma once
#include <cstdint>
#include "mahjong/tiles.h"

void MahjongSetWinds();
// Sorts the concealed part (after the called groups) ascending, so 600 ends in slot 13.
void SortMahjongHand(int32_t* tiles, const int32_t* callFlags);
void MahjongDealMyHand();
// Marks "@M_reach_sel_stat#"; 1 when the closed hand may declare riichi.
int32_t MahjongCheckReach();
int32_t MahjongCheckKan(int32_t mode);
// Kan, pon and chi on a seat's hand (seat 0-2 or 3); the kan returns 1 when concealed.
int32_t DoKan(int32_t seat, int32_t code);
void DoPon(int32_t seat, int32_t code);
void DoChi(int32_t seat, int32_t code, int32_t low);
int32_t MahjongCountWaits(int32_t seat);
// Where, within a set of three, a claim by seat from the discarding seat lies.
int32_t MahjongClaimPosition(int32_t seat, int32_t from);
