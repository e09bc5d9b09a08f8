// The backlog: entries appended at the end of a fixed 40,000-byte buffer, the walks
// over screens and paragraphs, the replay into the message window and the voice log.
#include <cstring>

#include "text/console.h"
#include "vm/thread.h"

namespace {

// Keeps the log of shown messages packed against the end of one buffer and plays it back. A new
// entry pushes the older ones towards the front, where the oldest fall off. An entry is its
// string, a NUL and its own total length in two bytes, so walks go forward by string length and
// backward by stored length. They look for unit starts, screens or paragraphs as
// gBacklogScreenRule selects, and ReplayStep runs the log from such a position, at most one entry
// per call. An append moves everything, so positions taken before it no longer fit.
uint8_t gOwnBacklog[kBacklogBytes];

uint8_t* Buf() { return BacklogBuffer(); }

// Gives 0 outside the buffer, and the backward walks take a length of 0 as the end of the log.
int32_t U16At(int32_t at) {
  if (at < 0 || at + 2 > kBacklogBytes) return 0;
  const uint8_t* b = Buf();
  return b[at] | (b[at + 1] << 8);
}

// The length includes the three trailing bytes: "abc" gives 0 + 3 + 3 = 6 and is stored at 39994
// as a, b, c, 0, 6, 0.
void Append(const char* lead, const char* body, int32_t extra) {
  const size_t bodyLen = std::strlen(body);
  const int64_t length = static_cast<int64_t>(std::strlen(lead) + bodyLen) + 3;
  (void)extra;
  if (length > kBacklogBytes || length > 0xFFFF) return;  // cannot be kept whole
  uint8_t* b = Buf();
  const int32_t L = static_cast<int32_t>(length);
  std::memmove(b, b + L, static_cast<size_t>(kBacklogBytes - L));
  uint8_t* at = b + kBacklogBytes - L;
  const size_t leadLen = std::strlen(lead);
  std::memcpy(at, lead, leadLen);
  std::memcpy(at + leadLen, body, bodyLen);
  at[leadLen + bodyLen] = 0;
  at[L - 2] = static_cast<uint8_t>(L & 0xFF);
  at[L - 1] = static_cast<uint8_t>(L >> 8);
}

// Bytes of the entry's string at e (with a leading backslash), or -1 when unterminated.
int32_t StringLength(int32_t e) {
  if (e < 0 || e >= kBacklogBytes) return -1;
  const void* nul = std::memchr(Buf() + e, 0, static_cast<size_t>(kBacklogBytes - e));
  return nul ? static_cast<int32_t>(static_cast<const uint8_t*>(nul) - (Buf() + e)) : -1;
}

// An unterminated string yields the end of the buffer, which stops the forward loops.
int32_t NextEntry(int32_t e) {
  const int32_t n = StringLength(e);
  return n < 0 ? kBacklogBytes : e + n + 3;
}

bool IsControl(int32_t e, char letter) {
  const uint8_t* b = Buf();
  return e >= 0 && e + 2 < kBacklogBytes && b[e] == '\\' && b[e + 1] == static_cast<uint8_t>(letter) && b[e + 2] == 0;
}

// Under the paragraph rule "\n" counts too, but only straight after "\p". That entry takes 5 bytes
// (two characters, NUL, length), hence the look at e - 5 and the stored length of 5.
bool IsUnitStart(int32_t e) {
  if (IsControl(e, 'w')) return true;
  if (gBacklogScreenRule != 0) return false;
  return IsControl(e, 'n') && e >= 5 && IsControl(e - 5, 'p') && U16At(e - 2) == 5;
}

bool IsContent(int32_t e) {
  if (e < 0 || e >= kBacklogBytes) return false;
  return Buf()[e] != '\\' || IsControl(e, 'p');
}

void CloseLastVoice() {
  if (gVoiceLog.count > 0) {
    VoiceLogEntry& last = gVoiceLog.entries[gVoiceLog.count - 1];
    // A height of 0 marks an entry still growing; one already measured keeps its value.
    if (last.height == 0) last.height = gConsole.y + gConsole.lineHeight - last.top;
  }
}

void AppendBounded(char* dst, size_t cap, const char* src) {
  const size_t have = std::strlen(dst);
  std::strncat(dst, src, cap - 1 - have);
}

}  // namespace

// A buffer from the hook must hold kBacklogBytes, since appends and walks use that full size.
uint8_t* BacklogBuffer() {
  TextHooks& hooks = GetTextHooks();
  uint8_t* b = hooks.backlogBuffer ? hooks.backlogBuffer() : nullptr;
  return b ? b : gOwnBacklog;
}

void AppendBacklogText(const char* text) { Append("", text, 0); }
void AppendBacklogControl(const char* cs) { Append("\\", cs, 1); }

int32_t LastUnitStart() {
  int32_t e = kBacklogBytes - U16At(kBacklogBytes - 2);
  for (int32_t guard = 0; guard <= kBacklogBytes; ++guard) {
    if (e <= 2 || e >= kBacklogBytes) break;
    if (IsUnitStart(e)) return e;
    const int32_t L = U16At(e - 2);
    if (L == 0) break;
    e -= L;
  }
  return kBacklogBytes;
}

// Units without text or "\p" between them and a are passed over, except when a is the buffer's
// end. Returning a itself means there is no earlier unit, which is how the counting loops stop.
int32_t PrevUnitStart(int32_t a) {
  if (a == -1) a = kBacklogBytes;
  if (a < 3 || a > kBacklogBytes) return a;
  int32_t e = a - U16At(a - 2);
  bool content = false;
  for (int32_t guard = 0; guard <= kBacklogBytes; ++guard) {
    if (e < 3) return a;
    if (IsContent(e)) content = true;
    if (IsUnitStart(e) && (content || a == kBacklogBytes)) return e;
    const int32_t L = U16At(e - 2);
    if (L == 0) return a;
    e -= L;
  }
  return a;
}

int32_t FindNextBacklogUnit(int32_t p) {
  if (p == -1) p = kBacklogBytes;
  if (p < 0 || p >= kBacklogBytes) return p;
  const int32_t n = StringLength(p);
  if (n < 0 || p + n >= kBacklogBytes - 3) return p;
  int32_t s = -1;
  for (int32_t e = NextEntry(p); e < kBacklogBytes; e = NextEntry(e))
    if (IsUnitStart(e)) {
      s = e;
      break;
    }
  if (s < 0) return p;
  // Mirrors the skipping in PrevUnitStart: for "\w", "\w", "text" the result is the second "\w",
  // the last start before content.
  for (int32_t e = NextEntry(s); e < kBacklogBytes; e = NextEntry(e)) {
    if (IsContent(e)) break;
    if (IsUnitStart(e)) s = e;
  }
  return s;
}

// The starting unit is counted before the comparison, so even an empty log gives 1.
int32_t CountBacklogUnits() {
  int32_t b = LastUnitStart(), count = 0;
  for (int32_t guard = 0; guard <= kBacklogBytes; ++guard) {
    const int32_t c = PrevUnitStart(b);
    ++count;
    if (c == b) break;
    b = c;
  }
  return count;
}

// Position 1 is the newest unit; an n beyond the log stays at the oldest one found.
int32_t BacklogPosition(int32_t n) {
  int32_t b = LastUnitStart();
  for (int32_t k = 1; k < n && k <= kBacklogBytes; ++k) {
    const int32_t c = PrevUnitStart(b);
    if (c == b) break;
    b = c;
  }
  return b;
}

// Does not advance the count, so names a, b, c for one entry become name "a" and extra "b,c".
void RecordVoice(const char* name) {
  if (gVoiceLog.count >= kVoiceLogEntries) return;
  int32_t index = gVoiceLog.count;
  if (index > 0 && gVoiceLog.entries[index - 1].open) index -= 1;
  VoiceLogEntry& e = gVoiceLog.entries[index];
  if (!e.name[0]) AppendBounded(e.name, sizeof e.name, name);
  else if (!e.extra[0]) AppendBounded(e.extra, sizeof e.extra, name);
  else {
    AppendBounded(e.extra, sizeof e.extra, ",");
    AppendBounded(e.extra, sizeof e.extra, name);
  }
}

// Returns 1 while it must be called again and 0 at the end. The argument matters only on the first
// call; later ones resume from the frame's waitFrame.
int32_t ReplayStep(int32_t argument) {
  if (PendingMessage()) {
    if (MessageStep()) return 1;
  }
  CallFrame* frame = gCurrentFrame;
  const bool first = gReplayMode == 0;
  int32_t pos;
  if (first) {
    gReplayMode = 1;
    gReplayAfterPause = 0;
    pos = argument;
    if (argument == -1) {
      gReplayMode = -1;
      // Must precede LastUnitStart, which reads the rule.
      gBacklogScreenRule = 1;
      pos = LastUnitStart();
    }
  } else {
    pos = frame ? frame->waitFrame : kBacklogBytes;
  }
  bool end = pos < 0 || pos >= kBacklogBytes || StringLength(pos) < 0;
  if (!end) {
    const uint8_t* b = Buf();
    const char* entry = reinterpret_cast<const char*>(b + pos);
    if (entry[0] != '\\') {
      SetPendingMessage(entry);
      pos = NextEntry(pos);
      gReplayAfterPause = 0;
      if (first) ExecControlCode("w", 0);
    } else {
      const char* cs = entry + 1;
      const char code = cs[0];
      if (code == 'w' && cs[1] == 0 && !first) {
        end = true;
      } else if (gBacklogScreenRule == 0 && code == 'n' && gReplayAfterPause) {
        end = true;
      } else if (gBacklogScreenRule == 0 && code == 'n' && first) {
        // A paragraph's opening "\n" is replaced by "w", so the replay does not begin with a line
        // break.
        ExecControlCode("w", 0);
        pos = NextEntry(pos);
      } else {
        if (code == 'p') {
          gReplayAfterPause = 1;
        } else {
          gReplayAfterPause = 0;
          if (code == 'c') {
            // colours are not replayed
          } else if (code == 'v') {
            // The name starts after one separator character; testing cs[1] keeps cs + 2 inside the
            // string.
            if (cs[1]) RecordVoice(cs + 2);
            if (gConsole.noWait == 0) ExecControlCode(cs, 0);
          } else {
            ExecControlCode(cs, 0);
            if (first && code != 'w') ExecControlCode("w", 0);
          }
        }
        pos = NextEntry(pos);
      }
    }
  }
  if (end) {
    CloseLastVoice();
    if (frame) frame->waitFrame = 0;
    gConsole.noWait = 0;
    gReplayMode = 0;
    return 0;
  }
  if (frame) frame->waitFrame = pos;
  return 1;
}
