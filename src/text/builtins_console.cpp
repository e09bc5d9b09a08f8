// The console built-ins: the message window's page, area, font and colours, showing and
// hiding it, its cursor and state, logging and voices, the backlog walks and replay,
// and the voice log.
#include <cstdio>
#include <cstring>

#include "graphics/page.h"
#include "text/console.h"
#include "text/texts.h"
#include "vm/dispatch.h"
#include "vm/error.h"

// Lets scripts control the message window and read its state, log and voices. Handlers take
// arguments counted from 1, push one result and return BUILTIN_DONE; the two replay handlers
// instead return BUILTIN_RETRY, pushing nothing, until ReplayStep reports the end. Colour, font,
// locate and clear requests become control strings for ExecControlCode, while other handlers read
// or write gConsole and the shared flags directly. The backlog counts and steps first set
// gBacklogScreenRule, because the walks they call read it to tell screens from paragraphs.
void ResetLayoutForTests();

namespace {

// Handlers without a meaningful result still push 0 through this, so the script receives a value
// either way.
int32_t Int(int32_t value) {
  PushInt(value);
  return BUILTIN_DONE;
}

// Arguments can be left out only from the end, since the test compares the index with the number
// passed.
int32_t ArgOr(int32_t argc, int32_t i, int32_t fallback) { return argc >= i ? BuiltinArgInt(i) : fallback; }

int32_t ConsoleSet(int32_t) {
  Page* page = PageFromHandle(static_cast<uint32_t>(BuiltinArgInt(1)));
  if (!page) {
    ScriptError("%s", kMsgConsoleSetPage);
    // A bad handle is reported but does not stop the call: the front buffer stands in, so
    // gConsole.page is not left null by a failed lookup.
    page = TextFrontbuffer();
  }
  gConsole.page = page;
  gConsole.areaX = BuiltinArgInt(2);
  gConsole.areaY = BuiltinArgInt(3);
  gConsole.areaW = BuiltinArgInt(4);
  gConsole.areaH = BuiltinArgInt(5);
  // The cursor must follow the area, or it would keep a place from the previous one.
  gConsole.x = gConsole.areaX;
  gConsole.y = gConsole.areaY;
  return Int(0);
}

int32_t ConsoleColor(int32_t argc) {
  char cs[32];
  // Eight digits per number keep the fields at fixed places: a single argument of 255 gives
  // "c0x000000ff0xffffffff", the omitted second one being -1. That is 21 characters, within the 32
  // bytes.
  std::snprintf(cs, sizeof cs, "c0x%08x0x%08x", static_cast<uint32_t>(BuiltinArgInt(1)),
                static_cast<uint32_t>(ArgOr(argc, 2, -1)));
  ExecControlCode(cs, 1);
  return Int(0);
}

// Omitted measures follow from the size: 20 gives width 10 and line height 25, and 24 gives 12 and
// 30. The product is taken in 64 bits so that a large size cannot overflow before the division.
int32_t ConsoleFont(int32_t argc) {
  const int32_t size = ArgOr(argc, 2, 20);
  const int32_t width = ArgOr(argc, 3, size / 2);
  const int32_t lineHeight = ArgOr(argc, 4, static_cast<int32_t>(int64_t{size} * 5 / 4));
  const int32_t flag = ArgOr(argc, 5, 0);
  char cs[kControlStringBytes];
  std::snprintf(cs, sizeof cs, "f0x%08x0x%08x0x%08x0x%08x", static_cast<uint32_t>(size), static_cast<uint32_t>(width),
                static_cast<uint32_t>(lineHeight), static_cast<uint32_t>(flag));
  FontRecord face{};
  SetRecordFace(&face, BuiltinArgString(1));  // at most 31 bytes reach the record anyway
  // The numbers take 41 characters, so with 31 of face name and the NUL the buffer needs 73 bytes.
  // A longer prefix or face field must be checked against kControlStringBytes.
  std::strcat(cs, face.face);
  ExecControlCode(cs, 1);
  return Int(0);
}

int32_t ConsoleLocate(int32_t) {
  char cs[32];
  // Negative coordinates are written as their 32-bit pattern, so -1 becomes 0xffffffff.
  std::snprintf(cs, sizeof cs, "l0x%08x0x%08x", static_cast<uint32_t>(BuiltinArgInt(1)),
                static_cast<uint32_t>(BuiltinArgInt(2)));
  ExecControlCode(cs, 1);
  return Int(0);
}

// Sets the cursor without a control string, unlike console_locate, so nothing passes through
// ExecControlCode.
int32_t ConsoleLocateForce(int32_t) {
  gConsole.x = BuiltinArgInt(1);
  gConsole.y = BuiltinArgInt(2);
  return Int(0);
}

int32_t ConsoleCls(int32_t) {
  ExecControlCode("w", 1);
  return Int(0);
}

int32_t ConsoleOn(int32_t argc) {
  // The event is raised only on a change from hidden to shown and not during a replay. It goes out
  // before the flag changes, so code run by it still sees the window as hidden.
  if (!gConsoleShown && gReplayMode == 0) {
    const EventArg args[2] = {{false, ArgOr(argc, 1, 0), nullptr}, {false, ArgOr(argc, 2, 0), nullptr}};
    RaiseConsoleEvent(EVENT_CONSOLE_OPEN, args, 2);
  }
  gConsoleShown = 1;
  return Int(0);
}

int32_t ConsoleOff(int32_t argc) {
  if (gConsoleShown && gReplayMode == 0) {
    const EventArg args[2] = {{false, ArgOr(argc, 1, 0), nullptr}, {false, ArgOr(argc, 2, 0), nullptr}};
    RaiseConsoleEvent(EVENT_CONSOLE_CLOSE, args, 2);
  }
  gConsoleShown = 0;
  return Int(0);
}

// On a retry the same argument is read again, but ReplayStep ignores it once gReplayMode is set.
int32_t ConsoleReplay(int32_t) {
  if (ReplayStep(BuiltinArgInt(1))) return BUILTIN_RETRY;
  return Int(0);
}

int32_t ConsoleRedraw(int32_t) {
  // Set again on every retry and cleared by ReplayStep at the end. While it is on, "v" entries are
  // noted in the voice log without being executed.
  gConsole.noWait = 1;
  if (ReplayStep(BuiltinArgInt(1))) return BUILTIN_RETRY;
  return Int(0);
}

int32_t ScreenCount(int32_t) {
  gBacklogScreenRule = 1;
  return Int(CountBacklogUnits());
}
int32_t ParaCount(int32_t) {
  gBacklogScreenRule = 0;
  return Int(CountBacklogUnits());
}
// Sets no rule of its own: it counts screens or paragraphs according to whichever call set the
// rule last.
int32_t Position(int32_t) { return Int(BacklogPosition(BuiltinArgInt(1))); }
// An argument of -1 starts from the end of the log. Getting the argument back unchanged means
// there is nothing earlier.
int32_t Prev(int32_t) {
  gBacklogScreenRule = 0;
  return Int(PrevUnitStart(BuiltinArgInt(1)));
}
int32_t Next(int32_t) {
  gBacklogScreenRule = 0;
  return Int(FindNextBacklogUnit(BuiltinArgInt(1)));
}
int32_t PrevScreen(int32_t) {
  gBacklogScreenRule = 1;
  return Int(PrevUnitStart(BuiltinArgInt(1)));
}
int32_t NextScreen(int32_t) {
  gBacklogScreenRule = 1;
  return Int(FindNextBacklogUnit(BuiltinArgInt(1)));
}
int32_t NowaitOn(int32_t) {
  gConsole.noWait = 1;
  return Int(0);
}
int32_t NowaitOff(int32_t) {
  gConsole.noWait = 0;
  return Int(0);
}
int32_t OffsetX(int32_t) { return Int(gConsole.x - gConsole.areaX); }
int32_t OffsetY(int32_t) { return Int(gConsole.y - gConsole.areaY); }
int32_t IsOn(int32_t) { return Int(gConsoleShown ? 1 : 0); }
int32_t CursorX(int32_t) { return Int(gConsole.x); }
int32_t CursorY(int32_t) { return Int(gConsole.y); }
int32_t FontSize(int32_t) { return Int(gConsole.size); }
int32_t LastMsg(int32_t) {
  PushString(gPageHeadText);
  return BUILTIN_DONE;
}
int32_t SkipNewline(int32_t) {
  gSkipNewlineRequest = 1;
  return Int(0);
}
// A counter rather than a flag, so nested suspends each need their own console_log_resume.
int32_t LogSuspend(int32_t) {
  gLogSuspend += 1;
  return Int(0);
}
int32_t LogResume(int32_t) {
  gLogSuspend -= 1;
  return Int(0);
}
int32_t VoiceMale(int32_t) {
  gVoiceMale = 1;
  return Int(0);
}
int32_t VoiceSkip(int32_t) {
  gVoiceMute = 1;
  return Int(0);
}

// Entries outside the log read as empty.
const VoiceLogEntry* Entry(int32_t i) {
  static const VoiceLogEntry kEmpty{};
  // The limit is the capacity, not the count, so the entry RecordVoice is filling at index count
  // can already be read.
  return i >= 0 && i < kVoiceLogEntries ? &gVoiceLog.entries[i] : &kEmpty;
}
int32_t VoiceNum(int32_t) { return Int(gVoiceLog.count); }
int32_t VoiceName(int32_t) {
  PushString(Entry(BuiltinArgInt(1))->name);
  return BUILTIN_DONE;
}
int32_t VoiceExtra(int32_t) {
  PushString(Entry(BuiltinArgInt(1))->extra);
  return BUILTIN_DONE;
}
int32_t VoiceTop(int32_t) { return Int(Entry(BuiltinArgInt(1))->top); }
int32_t VoiceHeight(int32_t) { return Int(Entry(BuiltinArgInt(1))->height); }

// The plain prev and next names step by paragraphs, the backlog_ ones by screens.
// console_voice_extra pushes a string although its name lacks the $ that the other string results
// carry.
const BuiltinEntry kConsoleBuiltins[] = {
    {0x403960F8u, "console_set", ConsoleSet, nullptr},
    {0x5FDCCCEEu, "console_color", ConsoleColor, nullptr},
    {0x06B3C8ACu, "console_font", ConsoleFont, nullptr},
    {0xBA81EF8Du, "console_locate", ConsoleLocate, nullptr},
    {0xF1F8A206u, "console_locate_force", ConsoleLocateForce, nullptr},
    {0xB5A1E3C9u, "console_cls", ConsoleCls, nullptr},
    {0xA2743878u, "console_on", ConsoleOn, nullptr},
    {0x979D1F16u, "console_off", ConsoleOff, nullptr},
    {0x59180BBBu, "console_replay", ConsoleReplay, nullptr},
    {0x307F28BCu, "console_redraw", ConsoleRedraw, nullptr},
    {0x88B4B26Cu, "backlog_screen_count", ScreenCount, nullptr},
    {0x3F401BBDu, "backlog_para_count", ParaCount, nullptr},
    {0x2CB1BC41u, "backlog_position", Position, nullptr},
    {0x6621F84Du, "console_prev", Prev, nullptr},
    {0x728876A3u, "console_next", Next, nullptr},
    {0x0C6D0129u, "backlog_prev_screen", PrevScreen, nullptr},
    {0x6E080825u, "backlog_next_screen", NextScreen, nullptr},
    {0x30FA2A29u, "console_nowait_on", NowaitOn, nullptr},
    {0x5C9ED743u, "console_nowait_off", NowaitOff, nullptr},
    {0x5131E234u, "console_offset_x", OffsetX, nullptr},
    {0xCC3E0342u, "console_offset_y", OffsetY, nullptr},
    {0x5B87A41Du, "console_is_on", IsOn, nullptr},
    {0x0E42730Du, "console_cursor_x", CursorX, nullptr},
    {0x934D927Bu, "console_cursor_y", CursorY, nullptr},
    {0x82FD765Bu, "console_font_size", FontSize, nullptr},
    {0x05EA6E4Du, "get_last_msg$", LastMsg, nullptr},
    {0x0542E1B7u, "console_skip_newline", SkipNewline, nullptr},
    {0xD4066E31u, "console_log_suspend", LogSuspend, nullptr},
    {0x4133D7A9u, "console_log_resume", LogResume, nullptr},
    {0xDF9F7749u, "set_voice_male", VoiceMale, nullptr},
    {0xACCF4004u, "set_voice_skip", VoiceSkip, nullptr},
    {0xB0CE081Au, "voicerect_num", VoiceNum, nullptr},
    {0x25D92502u, "voicerect_name$", VoiceName, nullptr},
    {0xBBF35806u, "console_voice_extra", VoiceExtra, nullptr},
    {0x507F22C6u, "voicerect_top", VoiceTop, nullptr},
    {0x824D124Fu, "voicerect_height", VoiceHeight, nullptr},
};

}  // namespace

bool RegisterConsoleBuiltins() {
  return RegisterBuiltinTable(kConsoleBuiltins, sizeof kConsoleBuiltins / sizeof kConsoleBuiltins[0]);
}

void ResetConsoleStateForTests() {
  ResetLayoutForTests();
  gConsole = FontRecord{};
  gReplayMode = gReplayAfterPause = gBacklogScreenRule = 0;
  gLogSuspend = gSkipNewlineRequest = gOffsetMode = gSavedCursorX = gSavedCursorY = gPageStart = 0;
  gPageHeadText[0] = '\0';
  gVoiceMale = gVoiceMute = gInQuote = gConsoleShown = 0;
  gMessageLoggedPc = 0;
  std::memset(&gVoiceLog, 0, sizeof gVoiceLog);
  // Clears whichever buffer is in use, including one supplied by the hook. With zeroed lengths the
  // walks find an empty log.
  std::memset(BacklogBuffer(), 0, kBacklogBytes);
  SetConsoleEventObserver(nullptr);
}
