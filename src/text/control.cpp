// Control strings: their fields, the formatter of the TEXT_CTRL instruction and the
// execution of every code letter against the message window.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/env.h"
#include "foundation/sjis.h"
#include "text/console.h"
#include "vm/events.h"
#include "vm/interp.h"
#include "vm/script_clock.h"
#include "vm/thread.h"

// Builds control strings from the script stack and runs them on gConsole, the message window's
// font record. A string is one letter and its operands, with numbers as ten-character fields of 0x
// and eight hex digits, so it can run again later without the stack. FormatControlCode reads and
// pops the operands, then calls ExecControlCode; the letter d goes to the pending text instead.
// ExecControlCode logs the string unless a replay or gLogSuspend prevents it, then changes
// gConsole and the shared globals or raises a script event.
int32_t gReplayMode = 0;
int32_t gReplayAfterPause = 0;
int32_t gBacklogScreenRule = 0;
int32_t gLogSuspend = 0;
int32_t gSkipNewlineRequest = 0;
int32_t gOffsetMode = 0;
int32_t gSavedCursorX = 0, gSavedCursorY = 0;
int32_t gPageStart = 0;
char gPageHeadText[kMessageSlotBytes] = {};
int32_t gVoiceMale = 0;
int32_t gVoiceMute = 0;
int32_t gInQuote = 0;
int32_t gConsoleShown = 0;
uint32_t gMessageLoggedPc = 0;
VoiceLog gVoiceLog{};

namespace {

ConsoleEventObserver gObserver = nullptr;

constexpr char kHexDigits[] = "00112233445566778899aAbBcCdDeEfF";

void Raise0(uint32_t hash) { RaiseConsoleEvent(hash, nullptr, 0); }

// Copies at most max - 1 bytes of text, never splitting a double-byte character.
size_t BoundedLength(const char* text, size_t length, size_t max) {
  // Only measures: the callers copy the bytes and put the NUL in the byte that max - 1 keeps free,
  // so max must be at least 1. With max 128 and n at 126, a double-byte character would pass 127,
  // so the count stops at 126.
  size_t n = 0;
  while (n < length && text[n]) {
    size_t len = (IsSjisLead(static_cast<uint8_t>(text[n])) && n + 1 < length && text[n + 1]) ? 2 : 1;
    if (n + len > max - 1) break;
    n += len;
  }
  return n;
}

int32_t ValueInt(const ScriptValue* v) {
  if (!v) return 0;
  if (v->type == VT_INT) return v->i;
  if (v->type == VT_FLOAT) {
    const float f = v->f;
    // The range is tested before the cast because converting a float that int32_t cannot hold is
    // undefined. The negated form also catches NaN, which becomes INT32_MIN.
    if (!(f > -2147483648.0f && f < 2147483648.0f)) return f > 0 ? INT32_MAX : INT32_MIN;
    return static_cast<int32_t>(f);
  }
  return 0;
}

std::string ValueText(const ScriptValue* v) { return v && v->type == VT_STRING && v->str ? v->str->text : ""; }

}  // namespace

void SetConsoleEventObserver(ConsoleEventObserver observer) { gObserver = observer; }

void RaiseConsoleEvent(uint32_t hash, const EventArg* args, int32_t argc) {
  if (gObserver) gObserver(hash, args, argc);
  if (!gCurrentThread) return;
  // Pushed from the last to the first, so that args[0] ends on top of the stack.
  for (int32_t k = argc; k-- > 0;) {
    if (args[k].isString) PushString(args[k].s ? args[k].s : "");
    else PushInt(args[k].i);
  }
  RaiseEvent(hash, argc, 0);
}

int32_t ControlField(const char* cs, size_t offset) {
  const size_t len = std::strlen(cs);
  // A field takes ten characters. In c0x00ffffff0xffffffff, 21 characters long, offset 11 just
  // fits, and its digits start at 13.
  if (offset + 10 > len) return 0;
  uint32_t v = 0;
  for (size_t k = 0; k < 8; ++k) {
    const char c = cs[offset + 2 + k];
    const char* at = c ? std::strchr(kHexDigits, c) : nullptr;
    // Each digit fills two places in kHexDigits, so half the index is its value: a is at 20 and A
    // at 21, both giving 10. Other characters count as 0.
    v = (v << 4) | (at ? static_cast<uint32_t>((at - kHexDigits) / 2) : 0u);
  }
  return static_cast<int32_t>(v);
}

void ExecControlCode(const char* cs, int32_t live) {
  const int32_t request = gSkipNewlineRequest;
  // Cleared before the early returns, so a request covers just the next control string, whatever
  // its letter.
  gSkipNewlineRequest = 0;
  if (gReplayMode != 0 && live) return;
  FontRecord& c = gConsole;
  // Tested before the backlog call, so a dropped newline is not logged either.
  if (cs[0] == 'n' && request && c.x == c.areaX && c.y == c.areaY) return;
  if (gReplayMode == 0 && gLogSuspend == 0) AppendBacklogControl(cs);
  TextHooks& hooks = GetTextHooks();
  switch (cs[0]) {
    case 'n':
    case 'N':
      c.x = c.areaX + c.indent;
      c.y += c.lineHeight;
      gPageStart = 0;
      Raise0(EVENT_CONSOLE_NEWLINE);
      if (hooks.appendTextReport) hooks.appendTextReport("\r\n");
      break;
    case 'c':
      c.colour = static_cast<uint32_t>(ControlField(cs, 1));
      c.effect = ControlField(cs, 11);
      break;
    case 'f': {
      if (std::strlen(cs) > 41 && cs[41]) {
        SetRecordFace(&c, cs + 41);
        c.bold = std::strstr(c.face, "\x96\xbe\x92\xa9") ? 1 : 0;
      }
      c.size = ControlField(cs, 1);
      const int32_t w = ControlField(cs, 11), lh = ControlField(cs, 21), flag = ControlField(cs, 31);
      c.width = w == -1 ? c.size / 2 : w;
      // -1 asks for a default: size 24 gives width 12 and line height 30. The 64-bit product keeps
      // a large size from overflowing.
      c.lineHeight = lh == -1 ? static_cast<int32_t>(int64_t{c.size} * 5 / 4) : lh;
      c.flag = flag == -1 ? 0 : flag;
      // Comes last because the test compares the face, size and width set above.
      c.cacheUsable = TestCacheUsable(&c);
      break;
    }
    case 'g': {
      EventArg args[6];
      int32_t n = 0;
      for (size_t off = 1; off <= 51; off += 10) {
        const int32_t v = ControlField(cs, off);
        // -99 marks an absent value, and later ones move up: 5, -99, 7 and three more -99 raise
        // the event with two arguments, 5 and 7.
        if (v != -99) args[n++] = {false, v, nullptr};
      }
      RaiseConsoleEvent(EVENT_CONSOLE_NUMBERS, args, n);
      break;
    }
    case 'l':
      c.x = ControlField(cs, 1);
      c.y = ControlField(cs, 11);
      break;
    case 'o':
      // Saved before the move so that r can return here. There is one slot, so a second o replaces
      // what the first saved.
      gSavedCursorX = c.x;
      gSavedCursorY = c.y;
      gOffsetMode = 1;
      c.x += ControlField(cs, 1);
      c.y += ControlField(cs, 11);
      break;
    case 'r':
      gOffsetMode = 0;
      c.x = gSavedCursorX;
      c.y = gSavedCursorY;
      break;
    case 'p':
      c.noWait = 0;
      c.speed = -1;
      if (hooks.showScriptPosition) hooks.showScriptPosition();
      Raise0(EVENT_CONSOLE_PAUSE);
      break;
    case 's':
      c.speed = ControlField(cs, 1);
      break;
    case 't':
      if (!c.noWait) HoldCurrentFrame(static_cast<uint32_t>(ControlField(cs, 1)));
      break;
    case 'z':
      c.noWait = 1;
      break;
    case 'v':
      if (hooks.playMessageVoice && cs[1])
        hooks.playMessageVoice(cs + 2, cs[1] - '0', live, gVoiceMale, gVoiceMute);
      // Both settings serve one v string: they are reset here even when no voice was played.
      gVoiceMale = 0;
      gVoiceMute = GetVoiceSkipDef();
      break;
    case 'w':
      std::memset(&gVoiceLog, 0, sizeof gVoiceLog);
      c.noWait = 0;
      c.speed = -1;
      c.indent = 0;
      c.x = c.areaX;
      c.y = c.areaY;
      Raise0(EVENT_CONSOLE_CLEAR);
      gPageStart = 1;
      gOffsetMode = 0;
      gPageHeadText[0] = '\0';
      if (hooks.resetTextReport) hooks.resetTextReport();
      break;
    case 'x': {
      const EventArg arg{true, 0, cs + 1};
      RaiseConsoleEvent(EVENT_CONSOLE_STRING, &arg, 1);
      break;
    }
    default:
      break;
  }
}

void FormatControlCode(const char* bytes, int32_t length) {
  char letters[128];
  const size_t n = BoundedLength(bytes, length > 0 ? static_cast<size_t>(length) : 0, sizeof letters);
  std::memcpy(letters, bytes, n);
  letters[n] = '\0';
  // The values the letters need, in script order (the last one on top).
  auto take = [](int32_t count, const ScriptValue** out) {
    // Only values above the current frame's base are used, so a short stack does not reach into
    // the caller's. They fill out from its end: with two wanted and one present, out[0] is null
    // and out[1] the top. ValueInt and ValueText read null as 0 and empty text.
    const int32_t have = gCurrentFrame ? GetStackHeight() - gCurrentFrame->base : 0;
    const int32_t use = std::max(0, std::min(count, have));
    const ScriptValue* top = use ? GetStackTop() : nullptr;
    for (int32_t k = 0; k < count; ++k) out[k] = nullptr;
    for (int32_t k = 0; k < use; ++k) out[count - use + k] = top - (use - 1 - k);
    return use;
  };
  // Called after the values are formatted, as v points into the stack, and before ExecControlCode,
  // which can push event arguments.
  auto drop = [](int32_t count) {
    for (int32_t k = 0; k < count; ++k) PopValue();
  };
  char cs[kControlStringBytes];
  const ScriptValue* v[6];
  switch (letters[0]) {
    case 'c':
    case 'l':
    case 'o': {
      const int32_t used = take(2, v);
      std::snprintf(cs, sizeof cs, "%c0x%08x0x%08x", letters[0], static_cast<uint32_t>(ValueInt(v[0])),
                    static_cast<uint32_t>(ValueInt(v[1])));
      drop(used);
      break;
    }
    case 'd': {
      const int32_t used = take(1, v);
      char num[64] = "";
      std::string text;
      if (v[0] && v[0]->type == VT_INT) std::snprintf(num, sizeof num, "%d", v[0]->i);
      else if (v[0] && v[0]->type == VT_FLOAT) std::snprintf(num, sizeof num, "%f", static_cast<double>(v[0]->f));
      else text = ValueText(v[0]);
      if (num[0]) text = num;
      drop(used);
      AppendPendingText(text.data(), text.size());
      return;
    }
    case 'f': {
      const int32_t used = take(5, v);
      // The script gives the face fourth and the flag fifth. The string puts the flag in its
      // fourth field and the face last, at 41, since the face varies in length.
      const std::string face = ValueText(v[3]);
      std::snprintf(cs, sizeof cs, "f0x%08x0x%08x0x%08x0x%08x", static_cast<uint32_t>(ValueInt(v[0])),
                    static_cast<uint32_t>(ValueInt(v[1])), static_cast<uint32_t>(ValueInt(v[2])),
                    static_cast<uint32_t>(ValueInt(v[4])));
      const size_t at = std::strlen(cs);
      const size_t len = BoundedLength(face.c_str(), face.size(), sizeof cs - at);
      std::memcpy(cs + at, face.data(), len);
      cs[at + len] = '\0';
      drop(used);
      break;
    }
    case 'g': {
      const int32_t used = take(6, v);
      std::snprintf(cs, sizeof cs, "g0x%08x0x%08x0x%08x0x%08x0x%08x0x%08x", static_cast<uint32_t>(ValueInt(v[0])),
                    static_cast<uint32_t>(ValueInt(v[1])), static_cast<uint32_t>(ValueInt(v[2])),
                    static_cast<uint32_t>(ValueInt(v[3])), static_cast<uint32_t>(ValueInt(v[4])),
                    static_cast<uint32_t>(ValueInt(v[5])));
      drop(used);
      break;
    }
    case 'n':
      // ExecControlCode treats N like n, except that a skip request does not drop it.
      std::strcpy(cs, gInQuote ? "N" : "n");
      break;
    case 's':
    case 't': {
      const int32_t used = take(1, v);
      std::snprintf(cs, sizeof cs, "%c0x%08x", letters[0], static_cast<uint32_t>(ValueInt(v[0])));
      drop(used);
      break;
    }
    case 'x': {
      const int32_t used = take(1, v);
      const std::string text = ValueText(v[0]);
      cs[0] = 'x';
      const size_t len = BoundedLength(text.c_str(), text.size(), sizeof cs - 1);
      std::memcpy(cs + 1, text.data(), len);
      cs[1 + len] = '\0';
      drop(used);
      break;
    }
    default:
      std::memcpy(cs, letters, n + 1);
      break;
  }
  ExecControlCode(cs, 1);
}
