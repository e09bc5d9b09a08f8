// The computer players: they stage a game around the target hand the deal planned for
// them, drawing what it does not need, calling only what it marks as callable, and
// taking its real tiles from the wall once the scripts make them wait.
#pragma once
#include <cstdint>

// Every function takes a computer seat 0-2 and does nothing (or returns 0) for others.
void RefreshComHand(int32_t seat);
int32_t MahjongComDraw(int32_t seat);
int32_t DrawLuckyForCom(int32_t seat);
int32_t MahjongComDiscardSlot(int32_t seat);
int32_t MahjongComSetTenpai(int32_t seat, int32_t code);
int32_t MahjongComCompleteEnd(int32_t seat);
int32_t DecidePon(int32_t seat);
void ExecuteComPon(int32_t seat);
int32_t DecideChi(int32_t seat);
void ExecuteComChi(int32_t seat, int32_t endSlot);
void MoveEndSetToFront(int32_t seat, int32_t to, int32_t from);
