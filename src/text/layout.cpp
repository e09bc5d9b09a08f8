// The pending message and its layout: one line per MESSAGE run, with kinsoku, hanging
// indents after opening quotes, the speaker-name pop-up and page overflow.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/env.h"
#include "foundation/sjis.h"
#include "text/console.h"
#include "text/texts.h"
#include "vm/error.h"
#include "vm/skip.h"
#include "vm/thread.h"

namespace {

// A slot's bytes stay in place after release. Only inUse and gPending decide whether it may be
// overwritten.
struct MessageSlot {
  char text[kMessageSlotBytes];
  int32_t inUse;
};
MessageSlot gSlots[4];
// Null, or a pointer into gSlots. It changes slot with every SetPending, so a pointer to the old
// text must not be kept.
MessageSlot* gPending = nullptr;

char gHeadList[256];
char gEndList[256];
bool gListsRead = false;

void ReadLists() {
  if (gListsRead) return;
  GetEnvString("GYOUTOUKINSOKU", gHeadList, sizeof gHeadList, kKinsokuHeadDefault);
  GetEnvString("GYOUMATUKINSOKU", gEndList, sizeof gEndList, kKinsokuEndDefault);
  gListsRead = true;
}

size_t CharLen(const char* p) { return SjisCharLen(p); }

// The byte offset of the first occurrence of seq at a character boundary, or npos.
size_t FindChars(const std::string& text, const char* seq) {
  const size_t n = std::strlen(seq);
  // Steps by whole characters, because the second byte of a two-byte character can equal an ASCII
  // byte or the first byte of seq.
  for (size_t at = 0; at < text.size(); at += CharLen(text.c_str() + at))
    if (text.compare(at, n, seq) == 0) return at;
  return std::string::npos;
}

bool Contains(const std::string& text, const char* seq) { return FindChars(text, seq) != std::string::npos; }

bool ReplaceFirst(std::string& text, const char* from, const char* to) {
  const size_t at = FindChars(text, from);
  if (at == std::string::npos) return false;
  text.replace(at, std::strlen(from), to);
  return true;
}

bool InList(const char* list, const char* ch, size_t n) {
  for (const char* p = list; *p;) {
    const size_t len = CharLen(p);
    if (len == n && std::memcmp(p, ch, n) == 0) return true;
    p += len;
  }
  return false;
}

// Text of at most 1,023 bytes, cut on a character boundary.
size_t FitLength(const char* text, size_t length) {
  size_t n = 0;
  while (n < length) {
    // A lead byte that ends the input counts as one byte, so nothing past length is read. A
    // two-byte character at offset 1,022 would end at 1,024 and is left out whole.
    const size_t len = (IsSjisLead(static_cast<uint8_t>(text[n])) && n + 1 < length) ? 2 : 1;
    if (n + len > kMessageSlotBytes - 1) break;
    n += len;
  }
  return n;
}

MessageSlot* FreeSlot() {
  for (MessageSlot& s : gSlots)
    if (!s.inUse && &s != gPending) return &s;
  return nullptr;
}

// Fills the new slot before it releases the old one. Text over the slot's capacity is cut, and
// without a free slot the old message stays pending.
void SetPending(const std::string& text) {
  MessageSlot* slot = FreeSlot();
  if (!slot) return;
  const size_t n = FitLength(text.data(), text.size());
  std::memcpy(slot->text, text.data(), n);
  slot->text[n] = '\0';
  slot->inUse = 1;
  if (gPending) gPending->inUse = 0;
  gPending = slot;
}

void ReleasePending() {
  if (gPending) gPending->inUse = 0;
  gPending = nullptr;
}

// 0 means "nothing logged", so an address of 0 stands as 1.
uint32_t CurrentPc() { return gCurrentFrame && gCurrentFrame->pc ? gCurrentFrame->pc : 1; }

Page* ConsolePage() { return IsLivePage(gConsole.page) ? gConsole.page : nullptr; }

}  // namespace

// Tests just the first character of text; null or empty text gives 0.
int IsLineHeadForbidden(const char* text) {
  ReadLists();
  if (!text || !text[0]) return 0;
  return InList(gHeadList, text, CharLen(text)) ? 1 : 0;
}

int IsLineEndForbidden(const char* text) {
  ReadLists();
  if (!text || !text[0]) return 0;
  return InList(gEndList, text, CharLen(text)) ? 1 : 0;
}

void JustifyLineHook(int32_t, int32_t) {}

// The pointer leads into a slot that later messages reuse, so copy the text if it must outlive the
// next change.
const char* PendingMessage() { return gPending ? gPending->text : nullptr; }

void AppendPendingText(const char* text, size_t length) {
  std::string joined = gPending ? gPending->text : "";
  joined.append(text, strnlen(text, length));
  SetPending(joined);
}

void AppendMessageText(const char* bytes, int32_t length) {
  // A length of zero or less appends nothing but still leaves a message pending, possibly an empty
  // one, which MessageStep releases.
  const size_t n = length > 0 ? strnlen(bytes, static_cast<size_t>(length)) : 0;
  AppendPendingText(bytes, n);
  TextHooks& hooks = GetTextHooks();
  if (hooks.appendTextReport) hooks.appendTextReport(std::string(bytes, n).c_str());
}

void SetPendingMessage(const char* text) {
  // Releasing first leaves the bytes untouched, and SetPending receives a std::string copy, so
  // text may point into the pending slot itself.
  ReleasePending();
  SetPending(text);
}

// Does one stage per call and returns 1: opening the console, sending the name, clearing a full
// page, or laying out one line. What is left stays pending for the next call; 0 means there was
// nothing to show.
int32_t MessageStep() {
  if (!gPending) return 0;
  if (!gPending->text[0]) {
    ReleasePending();
    return 0;
  }
  FontRecord& c = gConsole;
  TextHooks& hooks = GetTextHooks();
  const uint32_t pc = CurrentPc();
  // A message takes several calls, so its whole text is logged on the first one, and the stored
  // address keeps the later calls from logging the remainder again.
  if (gMessageLoggedPc != pc) {
    if (gReplayMode == 0 && gLogSuspend == 0) AppendBacklogText(gPending->text);
    gMessageLoggedPc = pc;
  }
  if (!gConsoleShown && gReplayMode == 0) {
    const EventArg args[2] = {{false, 0, nullptr}, {false, 0, nullptr}};
    RaiseConsoleEvent(EVENT_CONSOLE_OPEN, args, 2);
    gConsoleShown = 1;
    return 1;
  }
  std::string text = gPending->text;
  // Walking by character matters here: the second byte of kDash is itself '|' and must not become
  // a space.
  for (size_t at = 0; at < text.size(); at += CharLen(text.c_str() + at))
    if (text[at] == '|') text[at] = ' ';
  if (Contains(text, kOpenQuote)) gInQuote = 1;
  if (Contains(text, kCloseQuote)) gInQuote = 0;

  int32_t flags = 0;
  if (GetNamePopup() != 0) {
    // With a name before the quote, as in "A「B」", "A" goes out in the event and "「B」" stays
    // pending. On the next call the quote is at offset 0, so layout goes on.
    const size_t q = FindChars(text, kOpenQuote);
    if (q != std::string::npos && q > 0) {
      const std::string name = text.substr(0, q);
      SetPendingMessage(text.substr(q).c_str());
      const EventArg arg{true, 0, name.c_str()};
      RaiseConsoleEvent(EVENT_CONSOLE_NAME, &arg, 1);
      return 1;
    }
    // Bit 1 records an opening quote and bit 2 a closing one that the replacement removed, so the
    // voice log below still notices them. Bit 4 lets parentheses set and end the indent as quotes
    // do.
    if (ReplaceFirst(text, kQuoteParen, kOpenParen)) flags |= 1 | 4;
    if (ReplaceFirst(text, kQuoteDQuote, kOpenDQuote)) flags |= 1 | 4;
    if (ReplaceFirst(text, kParenQuote, kCloseParen)) flags |= 2 | 4;
    if (ReplaceFirst(text, kDQuoteQuote, kCloseDQuote)) flags |= 2 | 4;
    if (ReplaceFirst(text, kQuoteQuote, gReplayMode > 0 ? kDash : "")) flags |= 1;
    if (ReplaceFirst(text, kCloseClose, "")) flags |= 2;
  }

  // A line needs c.size of height: with areaY 0, areaH 100 and size 24, y = 76 still fits and 77
  // starts a new page. The text stays pending and is laid out from the top on the next call.
  if (c.y > c.areaY + c.areaH - c.size) {
    const bool toChoice = IsSkippingToChoice() != 0;
    if (!toChoice) ScriptError("%s", kMsgPageOverflow);
    c.x = c.areaX;
    c.y = c.areaY;
    c.indent = 0;
    if (!toChoice && hooks.showScriptPosition) hooks.showScriptPosition();
    RaiseConsoleEvent(EVENT_CONSOLE_CLEAR, nullptr, 0);
    SetPendingMessage(text.c_str());
    return 1;
  }

  bool unreadDue = false;
  // Skipping empties the text, so the empty-line branch below consumes the message without
  // drawing. The read state is taken first and reported there.
  if (IsSkippingToChoice()) {
    unreadDue = IsLineRead() == 0;
    text.clear();
  }

  // On a continuation line c.x already stands at the indent, so leading spaces in the script would
  // indent it twice.
  if (GetSpaceIndent() != 0 && c.indent != 0 && c.x == c.areaX + c.indent) {
    const std::string wide = kWideSpace;
    size_t at = 0;
    while (text.compare(at, wide.size(), wide) == 0) at += wide.size();
    while (at < text.size() && text[at] == ' ') ++at;
    while (text.compare(at, wide.size(), wide) == 0) at += wide.size();
    text.erase(0, at);
  }

  // Layout of one line.
  const int32_t m = AntialiasFactor();
  const bool usable = SelectGlyphFont(&c, m) && TestCacheUsable(&c);
  // Width left from the current position: areaX 20, areaW 600 and x 68 leave 552.
  const int64_t space = int64_t{c.areaX} + c.areaW - c.x;
  const int32_t kinsoku = GetKinsokuType();
  const bool parenQuotes = (flags & 4) != 0;
  std::string line;
  std::vector<size_t> starts;  // byte offset of every character on the line
  std::vector<int32_t> advances;
  std::vector<int32_t> indentBefore;  // an opening quote that goes back takes its indent along
  int64_t width = 0;
  size_t rest = 0;  // text[rest..] is still pending
  auto takeBack = [&](size_t k) {  // characters k.. go back to the pending text
    // Must run before line and starts shrink. With three two-byte characters and k = 2, starts[2]
    // is 4 of 6 bytes, so rest moves back by 2.
    rest = rest - (line.size() - starts[k]);
    for (size_t j = k; j < starts.size(); ++j) width -= advances[j];
    line.resize(starts[k]);
    c.indent = indentBefore[k];
    starts.resize(k);
    advances.resize(k);
    indentBefore.resize(k);
  };
  // Corrects the end of a finished line: the last character goes back if it may not end a line or
  // if the next one may not begin one. If the character before it may not end a line either, both
  // go back, but only with kinsoku on. With kinsoku on, a line that still has room for twice
  // c.width is left alone.
  auto postCheck = [&]() {
    if (starts.empty()) return;
    if (kinsoku != 0 && width + 2 * int64_t{c.width} <= space) return;
    const char* p = line.c_str() + starts.back();
    const bool nextHead = rest < text.size() && IsLineHeadForbidden(text.c_str() + rest);
    if (!(IsLineEndForbidden(p) || nextHead)) return;
    if (starts.size() < 2) return;
    const char* q = line.c_str() + starts[starts.size() - 2];
    if (!IsLineEndForbidden(q)) takeBack(starts.size() - 1);
    else if (kinsoku != 0) takeBack(starts.size() - 2);
  };
  bool broke = false;
  while (rest < text.size()) {
    const char* ch = text.c_str() + rest;
    const size_t n = CharLen(ch);
    if (line.size() + n > kMessageSlotBytes - 1) {
      postCheck();
      broke = true;
      break;
    }
    const int32_t a = CharAdvance(&c, ch, n, m, usable, false);
    starts.push_back(line.size());
    advances.push_back(a);
    // Saved before this character can change c.indent, so that takeBack restores the earlier
    // value.
    indentBefore.push_back(c.indent);
    line.append(ch, n);
    width += a;
    rest += n;
    const bool firstOnLine = starts.size() == 1;
    // Types 2 and up break early and keep a margin for characters that may not begin a line. With
    // type 2, c.width 12 and space 552 the margin is 48: past 504, the line breaks at the first
    // permitted place, so postCheck is not needed.
    if (kinsoku >= 2 && !firstOnLine && width > space - int64_t{kinsoku} * 2 * c.width) {
      const bool prevEnd = IsLineEndForbidden(line.c_str() + starts[starts.size() - 2]);
      if (!(prevEnd || IsLineHeadForbidden(ch))) {
        takeBack(starts.size() - 1);
        broke = true;
        break;
      }
    }
    // A character that does not fit goes to the next line; one wider than a whole line
    // still goes on a line of its own, so the text always moves on.
    const bool lineStart = c.x <= c.areaX + c.indent;
    if (width > space && !(firstOnLine && lineStart)) {
      // If this was the only character and c.x stood right of the line start, the line becomes
      // empty and the text moves down a row.
      takeBack(starts.size() - 1);
      postCheck();
      broke = true;
      break;
    }
    const bool opens = std::strncmp(ch, kOpenQuote, n) == 0 || (parenQuotes && std::strncmp(ch, kOpenParen, n) == 0);
    const bool closes = std::strncmp(ch, kCloseQuote, n) == 0 || (parenQuotes && std::strncmp(ch, kCloseParen, n) == 0);
    // width already includes the quote, so later lines start right after it: a quote 24 wide at
    // the line start with offset 0 gives an indent of 24.
    if (n == 2 && opens) c.indent = GetSpaceIndent() != 0 ? GetIndentOffset() + static_cast<int32_t>(width) : 0;
    else if (n == 2 && closes) c.indent = 0;
  }
  if (!broke) postCheck();
  const std::string pending = text.substr(rest);

  // Drawing.
  if (!line.empty() && c.flag) {
    JustifyLineHook(static_cast<int32_t>(starts.size()), static_cast<int32_t>(space - width));
    // Holds only for the RenderText call below and is set back to 0 right after it.
    gLineWidthOverride = static_cast<int32_t>(space);
  }
  if (line.empty()) {
    SetPendingMessage(pending.c_str());
    c.x = c.areaX + c.indent;
    c.y += c.lineHeight;
    gPageStart = 0;
    if (unreadDue) RaiseConsoleEvent(EVENT_CONSOLE_UNREAD, nullptr, 0);
    return 1;
  }
  // Collects the page's opening text until the first line break clears gPageStart. With 1,000
  // bytes stored, 23 remain, so at most 11 two-byte characters are added.
  if (gPageStart && gLogSuspend == 0 && gOffsetMode == 0) {
    const size_t have = std::strlen(gPageHeadText);
    const size_t add = FitLength(line.c_str(), std::min(line.size(), kMessageSlotBytes - 1 - have));
    std::memcpy(gPageHeadText + have, line.data(), add);
    gPageHeadText[have + add] = '\0';
  }
  if ((Contains(line, kOpenQuote) || (flags & 1)) && gVoiceLog.count < kVoiceLogEntries) {
    VoiceLogEntry& e = gVoiceLog.entries[gVoiceLog.count];
    e.open = 1;
    // Without a name the entry is not counted, so the next opening quote uses the same entry
    // again.
    if (e.name[0]) {
      e.top = c.y;
      gVoiceLog.count += 1;
    }
  }
  PageRect drawn{c.x, c.y, 0, c.size};
  int32_t w = 0;
  if (Page* page = ConsolePage()) w = RenderText(&c, page, line.c_str(), &drawn, 1);
  gLineWidthOverride = 0;
  if ((Contains(line, kCloseQuote) || ((flags & 2) && pending.empty())) && gVoiceLog.count != 0) {
    VoiceLogEntry& last = gVoiceLog.entries[gVoiceLog.count - 1];
    last.open = 0;
    // Measured before c.y moves on, so the closing line is included: top 40, y 100 and lineHeight
    // 30 give 90.
    if (last.height == 0) last.height = c.y + c.lineHeight - last.top;
  }
  if (pending.empty()) {
    ReleasePending();
    // The next message continues on the same row. Clearing the logged address lets the same
    // instruction be logged again when it runs once more.
    c.x += w;
    gMessageLoggedPc = 0;
  } else {
    SetPendingMessage(pending.c_str());
    c.x = c.areaX + c.indent;
    c.y += c.lineHeight;
    gPageStart = 0;
  }
  // Uses drawn, since c.x and c.y may already point at the next line.
  const EventArg args[6] = {{false, static_cast<int32_t>(PageHandle(ConsolePage())), nullptr},
                            {false, drawn.x, nullptr},
                            {false, drawn.y, nullptr},
                            {false, drawn.w, nullptr},
                            {false, drawn.h, nullptr},
                            {false, c.noWait, nullptr}};
  RaiseConsoleEvent(EVENT_CONSOLE_DRAWN, args, 6);
  return 1;
}

void ResetConsole() {
  ReleasePending();
  for (MessageSlot& s : gSlots) s.inUse = 0;
  FreeLineBuffer();
  gSkipNewlineRequest = 0;
  gConsoleShown = 0;
  gLogSuspend = 0;
  gVoiceMute = GetVoiceSkipDef();
}

int32_t IsConsoleShown() { return gConsoleShown; }
int32_t GetConsoleSpeed() { return gConsole.speed; }

void ResetLayoutForTests() {
  ReleasePending();
  for (MessageSlot& s : gSlots) s.inUse = 0;
  // Makes the next kinsoku test read the environment again.
  gListsRead = false;
}
