// The engine mirror of the mahjong game state and its exchange with the script
// variables that own it. The scripts hold the truth: every mahjong built-in loads the
// mirror, works on it and stores it back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "mahjong/tiles.h"

// One field per exchanged variable; ints are i32, arrays i32 of their room. Computer
// seat s owns row s of every three-row array (s * 14 or s * 40 onwards).
struct MahjongState {
  int32_t myScore;
  int32_t myTiles[14];
  int32_t myCallFlags[14];
  int32_t myMarks[14];
  int32_t myDiscards[40];
  int32_t myRiichi;          // 0 none, 1 riichi, 2 double riichi
  int32_t myRiichiJustDeclared;
  int32_t mySeatWind;
  int32_t myLuck;
  int32_t myUnluck;
  int32_t firstDealer;
  int32_t roundWind;
  int32_t dealerTurns;
  int32_t kanCount;
  int32_t table100;
  int32_t table1000;
  int32_t dora[12];          // indicator codes, -1 after the last
  int32_t uraDora[12];
  int32_t players;           // 2, 3 or 4
  int32_t drawsLeft;
  int32_t riichiDiscardSlots[14];
  int32_t comEnd[42];
  int32_t comEnd2[42];
  int32_t comEndCalls[42];
  int32_t comEndCalls2[42];
  int32_t comMayRiichi[3];
  int32_t comMayCall[3];
  int32_t comProgress[3];
  int32_t comTenpai[3];
  int32_t comPriority;
  int32_t comDiscards[120];
  int32_t comScore[3];
  int32_t comSeatWind[3];
  int32_t comTiles[42];
  int32_t comCallFlags[42];
  int32_t comMarks[42];
  int32_t comRiichi[3];
  int32_t comRiichiJustDeclared[3];
  int32_t comId[3];
  int32_t comDealPattern[3];
  int32_t comStrength[3];
  int32_t comLuck[3];
  int32_t comUnluck[3];
  int32_t playerLuckSeed[4];
  int32_t playerUnluckSeed[4];
  int32_t tsumoNotWait;
  int32_t quit;
  int32_t winner;
  int32_t firstTurn;         // the first uninterrupted go-round
  int32_t lastTile;          // the win is on the last tile
  int32_t tsumo;             // the evaluated win is a self-draw
  int32_t afterKan;          // the win is on a kan's replacement tile
  int32_t kanDoraOpen;
  int32_t lastDiscard;
  int32_t lastDiscardSeat;
  // House rules (eternal options) and the load-only switches.
  int32_t ruleKuitan;
  int32_t ruleTumopin;
  int32_t ruleUradora;
  int32_t ruleKandora;
  int32_t ruleAkau;
  int32_t ruleDobon;
  int32_t ruleTonnan;
  int32_t ruleSyairi;
  int32_t ruleOyanagare;
  int32_t rulesInForce;      // the five options the engine reads are in force
  int32_t survival;
  int32_t scoreOtherOnly;    // every evaluation scores one "other" yaku of 1 han at 30 fu
  // Results of the export (stored only).
  int32_t resultYakuNo[8];
  int32_t resultYakuHan[8];
  int32_t resultFu;
  int32_t resultHan;
  int32_t resultLimitClass;
  int32_t resultScore;
  int32_t resultScoreNonDealer;
  int32_t resultScoreDealer;
  int32_t resultTsumo;
  int32_t resultRiichi;
  int32_t resultSeatWind;
};

extern MahjongState gMahjongState;

// All zero except the two dora lists, whose first element is -1.
void ResetMahjongState(MahjongState* state);

// The hand of seat 0-2 (a computer row) or 3 (the player); all null for any other seat.
MahjongHand MahjongSeatHand(MahjongState* state, int32_t seat);

// ---- access to the script variables ----

enum MahjongVarScope : int32_t { MAHJONG_SCOPE_ETERNAL = 0, MAHJONG_SCOPE_GLOBAL = 1 };

enum class MahjongVarStatus { kOk, kMissing, kWrongType };

// A variable by its complete name, the name's CRC-32 and its scope.
struct MahjongVarKey {
  const char* name;
  uint32_t hash;
  int32_t scope;
};

// What the exchange needs of the variable store. A variable of another type than the
// one asked for is refused with kWrongType and left as it is.
class MahjongVariables {
 public:
  virtual ~MahjongVariables() = default;
  virtual MahjongVarStatus GetInt(const MahjongVarKey& key, int32_t* value) = 0;
  virtual MahjongVarStatus SetInt(const MahjongVarKey& key, int32_t value) = 0;
  // Copies the first min(elements, room) elements into out; *copied gets that number.
  virtual MahjongVarStatus GetIntArray(const MahjongVarKey& key, int32_t* out, size_t room,
                                       size_t* copied) = 0;
  // Writes the first min(elements, room) elements of the script array.
  virtual MahjongVarStatus SetIntArray(const MahjongVarKey& key, const int32_t* in,
                                       size_t room) = 0;
  virtual MahjongVarStatus GetString(const MahjongVarKey& key, std::string* value) = 0;
  virtual MahjongVarStatus SetString(const MahjongVarKey& key, const char* cp932) = 0;
  // A failure of the exchange (kMissing or kWrongType), as a finished CP932 message.
  virtual void Report(MahjongVarStatus why, const char* cp932Message) = 0;
  // A notice that is no failure of the exchange (an information box).
  virtual void Inform(const char* cp932Message) = 0;
};

// The lookup key of a complete variable name: its CRC-32, and the scope of an int
// (global for '@', eternal otherwise) or of an array (always global).
MahjongVarKey MahjongIntKey(const char* name);
MahjongVarKey MahjongArrayKey(const char* name);

// Copies every variable marked for loading, in table order, into the mirror. A missing
// or mistyped variable is reported once and its field keeps the old value.
void LoadMahjongState(MahjongVariables& vars, MahjongState* state = &gMahjongState);
// Copies every variable marked for storing from the mirror; a missing or mistyped
// variable is reported once and not written.
void StoreMahjongState(MahjongVariables& vars, MahjongState* state = &gMahjongState);

// One variable each way. Return true when the value moved.
bool LoadMahjongInt(MahjongVariables& vars, const char* name, int32_t* field);
bool StoreMahjongInt(MahjongVariables& vars, const char* name, const int32_t* field);
bool LoadMahjongArray(MahjongVariables& vars, const char* name, int32_t* field, size_t room);
bool StoreMahjongArray(MahjongVariables& vars, const char* name, const int32_t* field,
                       size_t room);

// The exchange table, for tools and tests.
enum MahjongExchangeDir : int32_t { MAHJONG_LOAD = 1, MAHJONG_STORE = 2, MAHJONG_BOTH = 3 };
struct MahjongStateEntry {
  const char* name;
  size_t offset;  // of the field in MahjongState
  int32_t room;   // 0 for an int, else the array's element room
  int32_t dir;    // MahjongExchangeDir
};
const MahjongStateEntry* MahjongStateTable(size_t* count);
