// The message window: control strings, the pending message and its layout with the
// kinsoku rules, the backlog with its walks and replay, the voice log, and the state
// the console built-ins and the save point read.
#pragma once
#include <cstddef>
#include <cstdint>

#include "text/font.h"
#include "vm/value.h"

// Script events of the message window.
constexpr uint32_t EVENT_CONSOLE_NEWLINE = 0x04AE36BDu;
constexpr uint32_t EVENT_CONSOLE_PAUSE = 0x20CE505Du;
constexpr uint32_t EVENT_CONSOLE_CLEAR = 0x93B38A0Bu;
constexpr uint32_t EVENT_CONSOLE_NUMBERS = 0xD3CA70E5u;
constexpr uint32_t EVENT_CONSOLE_STRING = 0xEC771B85u;
constexpr uint32_t EVENT_CONSOLE_OPEN = 0xF7A4C8D8u;
constexpr uint32_t EVENT_CONSOLE_CLOSE = 0x0D9B7F0Eu;
constexpr uint32_t EVENT_CONSOLE_NAME = 0x44A4FF72u;
constexpr uint32_t EVENT_CONSOLE_DRAWN = 0x47BB540Cu;
constexpr uint32_t EVENT_CONSOLE_UNREAD = 0x1A95282Eu;

constexpr int32_t kBacklogBytes = 40000;
constexpr size_t kMessageSlotBytes = 1024;  // 1,023 bytes of text and the NUL
constexpr size_t kControlStringBytes = 1024;
constexpr int32_t kVoiceLogEntries = 20;

struct VoiceLogEntry {
  int32_t top;
  int32_t height;
  int32_t open;
  char name[260];
  char extra[260];
};
struct VoiceLog {
  VoiceLogEntry entries[kVoiceLogEntries];
  int32_t count;
};

extern int32_t gReplayMode;  // 0 none, 1 from a position, -1 the last screen
extern int32_t gReplayAfterPause;
extern int32_t gBacklogScreenRule;  // 1 screens, 0 paragraphs
extern int32_t gLogSuspend;
extern int32_t gSkipNewlineRequest;
extern int32_t gOffsetMode;
extern int32_t gSavedCursorX, gSavedCursorY;
extern int32_t gPageStart;
extern char gPageHeadText[kMessageSlotBytes];
extern int32_t gVoiceMale;
extern int32_t gVoiceMute;
extern int32_t gInQuote;
extern int32_t gConsoleShown;
extern uint32_t gMessageLoggedPc;
extern VoiceLog gVoiceLog;

// ---- control strings ----
// Reads the value field at offset (1, 11, ... 51) of a control string; 0 when the
// string is too short to hold it.
int32_t ControlField(const char* cs, size_t offset);
void ExecControlCode(const char* cs, int32_t live);
// The TEXT_CTRL instruction: letters from the code, values from the stack.
void FormatControlCode(const char* bytes, int32_t length);

// ---- the pending message and its layout ----
// The TEXT instruction.
void AppendMessageText(const char* bytes, int32_t length);
// Appends to the pending message without the text report (the formatter's d).
void AppendPendingText(const char* text, size_t length);
const char* PendingMessage();  // null when nothing is pending
// Makes text the pending message (the backlog replay).
void SetPendingMessage(const char* text);
// Lays out and draws one line; 1 when the instruction must run again, 0 when nothing
// is pending.
int32_t MessageStep();
int IsLineHeadForbidden(const char* text);
int IsLineEndForbidden(const char* text);
void JustifyLineHook(int32_t characters, int32_t spaceLeft);
void ResetConsole();
int32_t IsConsoleShown();
int32_t GetConsoleSpeed();

// ---- backlog ----
uint8_t* BacklogBuffer();
void AppendBacklogText(const char* text);
void AppendBacklogControl(const char* cs);
int32_t LastUnitStart();
int32_t PrevUnitStart(int32_t position);
int32_t FindNextBacklogUnit(int32_t position);
int32_t CountBacklogUnits();
int32_t BacklogPosition(int32_t n);
// One step of console_replay; 1 while the replay goes on (the call repeats).
int32_t ReplayStep(int32_t position);
// Records a voice file name in the voice log (a v entry met in a replay).
void RecordVoice(const char* name);

// ---- events ----
struct EventArg {
  bool isString;
  int32_t i;
  const char* s;
};
// Raises a script event with the arguments in script order.
void RaiseConsoleEvent(uint32_t hash, const EventArg* args, int32_t argc);
// Observer of every raised console event (tests).
using ConsoleEventObserver = void (*)(uint32_t hash, const EventArg* args, int32_t argc);
void SetConsoleEventObserver(ConsoleEventObserver observer);

bool RegisterConsoleBuiltins();
void ResetConsoleStateForTests();
