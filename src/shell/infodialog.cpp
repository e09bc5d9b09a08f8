// The About and user-support boxes over the dialog host. The link posts its id when
// clicked; the development About box has the watch list and the editor as edit fields.
#include "shell/infodialog.h"

#include <cstdio>
#include <cstring>

#include "foundation/env.h"
#include "foundation/msgbox.h"
#include "foundation/registry.h"
#include "foundation/settings.h"
#include "foundation/sjis.h"
#include "shell/commands.h"
#include "shell/input_device.h"
#include "shell/winmode.h"
#include "shell/settings_dialog.h"
#include "shell/shell.h"
#include "vm/builtins_general.h"
#include "vm/runmode.h"
#include "vm/thread.h"

namespace {

// ＶＥＬＡＲＮ　スクリプトエンジン
constexpr char kDefaultAppName[] =
    "\202u\202d\202k\202`\202q\202m\201@\203X\203N\203\212\203v\203g\203G\203\223\203W\203\223";
constexpr char kDefaultVersion[] = "Build Sat Jan 10 04:04:07 2009";
constexpr int32_t kVkControl = 17;

InfoDialogStats gStats;

// Lets the About text be built before the counters are wired; a missing one reads as 0.
int32_t Stat(int32_t (*f)()) { return f ? f() : 0; }

bool Development() { return GetRunMode() == RUN_MODE_DEVELOPMENT; }

// The link label: the URL when there is one (underlined, clickable), else empty.
void SetLink(plat::Dialog& d, const char* key) {
  char url[512];
  // A value that does not fit is limited by the 512-byte buffer, terminator included. The empty
  // default makes a missing key and an empty one look the same.
  GetEnvString(key, url, sizeof url, "");
  if (plat::Control* c = d.Find(ID_INFO_LINK)) c->text = url[0] ? ModelText(url) : "";
}

// Shared closing behaviour of the information boxes. A right click is posted as a cancel command,
// so both ways of cancelling end in OnCommand with result 2. OK calls Accept before End(1), which
// lets a derived box read its controls while the dialog is still open.
class InfoDialog : public plat::Dialog {
 public:
  void OnRightClick() override { PostCommand(ID_CANCEL); }
  void OnCommand(int32_t id, int32_t) override {
    if (id == ID_CANCEL) End(2);
    else if (id == ID_INFO_LINK) {
      // Full screen is left before another program is started.
      CallLeaveFullscreenHook();
      plat::Control* c = Find(ID_INFO_LINK);
      // The address is taken from the label itself, converted back to the engine's encoding and
      // cut to 511 bytes, the most SetLink's buffer can hold.
      if (c) OpenLinkText(EngineText(c->text).substr(0, 511));
    } else if (id == ID_OK) {
      Accept();
      End(1);
    }
  }
  virtual void Accept() {}
};

// One class serves both forms. The debug flag decides which controls exist, so OnInit and Accept
// must test debug_ before touching the development controls: some Find results are dereferenced
// without a null check.
class AboutDialog : public InfoDialog {
 public:
  explicit AboutDialog(bool debug) : debug_(debug) {
    name = debug ? "ABOUTDIALOG_DEBUG" : "ABOUTDIALOG";
    title = "バージョン情報";
    Add(ID_OK, plat::ControlKind::Button, "OK");
    Add(ID_INFO_TEXT, plat::ControlKind::Label, "").centered = true;
    Add(ID_INFO_LINK, plat::ControlKind::Link, "");
    if (!debug) return;
    // The two report boxes each in a column of their own, their log boxes beside them.
    AddGroupBox(*this, 1, "");
    // The box number ties a control to the group box added with the same number: 1 for the dialog
    // reports, 2 for the log switches beside them.
    Add(ID_REPORT_NO_VOICE, plat::ControlKind::CheckBox, "音声抜けをDialogBoxにて表示").box = 1;
    Add(ID_REPORT_NO_PIC, plat::ControlKind::CheckBox, "画像抜けをDialogBoxにて表示").box = 1;
    AddGroupBox(*this, 2, "").sameLine = true;
    Add(ID_LOG_NO_VOICE, plat::ControlKind::CheckBox, "ログに記録").box = 2;
    Add(ID_LOG_NO_PIC, plat::ControlKind::CheckBox, "ログに記録").box = 2;
    Add(ID_FAST_VOICE_PLAY, plat::ControlKind::CheckBox, "音声再生の倍速化(16bit/Monoのみ)");
    Add(ID_AUTO_OPEN_ERROR_LINE, plat::ControlKind::CheckBox, "エラー行を自動で開く");
    Add(0, plat::ControlKind::Label,
        "変数ウオッチ : ステータスバーに変数を表示できます(@と#のみ)\nスペースで区切って入れて下さい 例)@flag_a "
        "#flag_a @pic_back$@PIC");
    Add(ID_WATCH_LIST, plat::ControlKind::Edit, "").width = 440;
    Add(0, plat::ControlKind::Label, "エディタ設定");
    plat::Control& editor = Add(ID_EDITOR, plat::ControlKind::Edit, "");
    editor.sameLine = true;
    editor.width = 340;
    Add(0, plat::ControlKind::Label,
        "ソースフォルダ、エディタの設定をすると、[F11]にて\n実行中のソース位置をエディタで開くことが出来ます。\n"
        "エディタ設定の%fn%はファイル名に%line%はライン数に\n変換されます。");
  }
  void OnInit() override {
    // Ctrl is sampled once, as the box opens; pressing or releasing it later does not change the
    // text.
    Find(ID_INFO_TEXT)->text = ModelText(AboutText((DeviceAsyncKeyState(kVkControl) & 0x8000) != 0).c_str());
    if (debug_) {
      SetValue(ID_REPORT_NO_VOICE, GetReprotNoVoice());
      SetValue(ID_REPORT_NO_PIC, GetReprotNoPic());
      SetValue(ID_AUTO_OPEN_ERROR_LINE, GetAutoOpenErrorLine());
      SetValue(ID_FAST_VOICE_PLAY, Development() ? GetFastVoicePlay() : 0);
      SetValue(ID_LOG_NO_VOICE, GetLogNoVoice());
      SetValue(ID_LOG_NO_PIC, GetLogNoPic());
      Find(ID_WATCH_LIST)->text = ModelText(gWatchList);
      Find(ID_EDITOR)->text = ModelText(gEditorCommand);
    }
    SetLink(*this, "URL");
  }
  void Accept() override {
    if (!debug_) return;
    int32_t rv = Value(ID_REPORT_NO_VOICE) ? 1 : 0, rp = Value(ID_REPORT_NO_PIC) ? 1 : 0;
    int32_t ae = Value(ID_AUTO_OPEN_ERROR_LINE) ? 1 : 0, lv = Value(ID_LOG_NO_VOICE) ? 1 : 0;
    int32_t lp = Value(ID_LOG_NO_PIC) ? 1 : 0;
    // Outside development mode the check box was shown as 0 whatever the setting, so its value is
    // not used. The current setting is passed through unchanged, and the registry write below is
    // skipped for the same reason.
    int32_t fv = Development() ? (Value(ID_FAST_VOICE_PLAY) ? 1 : 0) : GetFastVoicePlay();
    SetDevelopmentSwitches(lv, lp, rv, rp, ae, fv);
    const char* g = GetRegGlobal();
    const char* l = GetRegLocal();
    WriteRegInt(g, l, "ReprotNoVoice", rv);
    WriteRegInt(g, l, "ReprotNoPic", rp);
    WriteRegInt(g, l, "AutoOpenErrorLine", ae);
    if (Development()) WriteRegInt(g, l, "FastVoicePlay", fv);
    WriteRegInt(g, l, "LogNoVoice", lv);
    WriteRegInt(g, l, "LogNoPic", lp);
    // The fields are copied into the global buffers first because the registry strings are written
    // from those buffers. What is stored is therefore the same, possibly shortened, text that the
    // running program uses.
    CopyField(ID_WATCH_LIST, gWatchList, sizeof gWatchList);
    CopyField(ID_EDITOR, gEditorCommand, sizeof gEditorCommand);
    WriteRegString(g, l, "WatchList", gWatchList);
    WriteRegString(g, l, "Editor", gEditorCommand);
  }

 private:
  // An edit field's text into a fixed buffer, cut on a character boundary.
  void CopyField(int id, char* out, size_t size) {
    // The converted text needs a named local, since head is a view into it and must stay valid
    // until the copy.
    const std::string text = EngineText(Find(id)->text);
    // One byte is kept for the terminator. With a size of 8, four two-byte characters take 8 bytes
    // against a limit of 7, so three characters, 6 bytes, are kept.
    std::string_view head = SjisHead(text, size - 1);
    std::memcpy(out, head.data(), head.size());
    out[head.size()] = '\0';
  }
  bool debug_;
};

class SupportDialog : public InfoDialog {
 public:
  SupportDialog() {
    name = "USERSUPPORT";
    title = "ユーザーサポート";
    Add(ID_OK, plat::ControlKind::Button, "OK");
    Add(ID_INFO_TEXT, plat::ControlKind::Label, "より新しいサポート情報は\n下記のホームページにてご確認ください。").centered =
        true;
    Add(ID_INFO_LINK, plat::ControlKind::Link, "");
    Add(ID_SUPPORT_TEXT, plat::ControlKind::Label, "").centered = true;
  }
  void OnInit() override {
    SetLink(*this, "SUPPORTURL");
    char text[512];
    GetEnvString("SUPPORTSTR", text, sizeof text, "");
    Find(ID_SUPPORT_TEXT)->text = ModelText(SupportText(text).c_str());
  }
};

}  // namespace

namespace {

ScreenOptionModeSource gModeSource = nullptr;
// The limit counts the standard entries at the top of the list as well as the display modes.
constexpr size_t kMaxScreenEntries = 256;

int32_t RegInt(const char* name, int32_t dflt) { return ReadRegInt(GetRegGlobal(), GetRegLocal(), name, dflt); }

// All five values must agree. The standard entries carry 0 for frequency, bits, width and height,
// so they match only when those settings are 0 too and the wide index is the same.
bool IsCurrent(const ScreenOptionEntry& e) {
  return e.frequency == GetFullScFreq() && e.bits == GetFullScBits() && e.wideIndex == GetFullScWideMode() &&
         e.width == GetRegWidth() && e.height == GetRegHeight();
}

class ScreenOptionDialog : public plat::Dialog {
 public:
  ScreenOptionDialog() {
    name = "SCREENOPTION";
    title = "スクリーン詳細設定";
    Add(ID_OK, plat::ControlKind::Button, "OK");
    Add(ID_CANCEL, plat::ControlKind::Button, "ｷｬﾝｾﾙ");
    Add(0, plat::ControlKind::Label, "全画面モード");
    Add(ID_SCREEN_MODE_LIST, plat::ControlKind::ComboBox, "").sameLine = true;
    Add(ID_TOPMOST, plat::ControlKind::CheckBox, "常に手前に表示");
    Add(ID_FIT_TO_SCREEN, plat::ControlKind::CheckBox, "全画面時に拡大する（パフォーマンスが低下します）");
  }
  void OnInit() override {
    // Scaling is offered only when the environment setting allows it. Accept tests the same flag
    // and otherwise leaves the stored choice alone.
    fit_ = GetEnvInt("FITTOSCREEN", 0) != 0;
    SetValue(ID_TOPMOST, gTopMost ? 1 : 0);
    // The value is set while the control still exists; the next step may remove it.
    SetValue(ID_FIT_TO_SCREEN, RegInt("FullScreenFit", 0) ? 1 : 0);
    if (!fit_) Remove(ID_FIT_TO_SCREEN);
    int32_t selected = 0;
    entries_ = BuildScreenOptionEntries(&selected);
    plat::Control* list = Find(ID_SCREEN_MODE_LIST);
    // Items are added in the order of entries_, so the list position can be used directly as an
    // index when the dialog is accepted.
    for (const ScreenOptionEntry& e : entries_) list->items.push_back(ModelText(e.text.c_str()));
    list->value = selected;
  }
  void OnRightClick() override { PostCommand(ID_CANCEL); }
  void OnCommand(int32_t id, int32_t) override {
    if (id == ID_CANCEL) End(2);
    else if (id == ID_OK) Accept();
  }

 private:
  void Accept() {
    int32_t pos = Value(ID_SCREEN_MODE_LIST);
    // Taken over before the mode is examined, so this choice and the scaling one take effect even
    // when the display mode stays the same.
    gTopMost = Value(ID_TOPMOST) ? 1 : 0;
    if (fit_) {
      int32_t fit = Value(ID_FIT_TO_SCREEN) ? 1 : 0;
      // The comparison has to come before the write, or the stored value would always equal the
      // new one and no mode change would be requested.
      if (fit != RegInt("FullScreenFit", 0)) RequestScreenMode(0);
      WriteRegInt(GetRegGlobal(), GetRegLocal(), "FullScreenFit", fit);
      SetFitToScreen(fit);
    }
    // With no usable selection, or with the entry already in force, there is no mode to change and
    // the dialog ends as accepted.
    if (pos < 0 || static_cast<size_t>(pos) >= entries_.size() || IsCurrent(entries_[pos])) {
      End(1);
      return;
    }
    const ScreenOptionEntry& e = entries_[pos];
    SetFullScBits(e.bits);
    SetFullScFreq(e.frequency);
    WriteRegInt(GetRegGlobal(), GetRegLocal(), "FullScWide5", e.wideIndex);
    WriteRegInt(GetRegGlobal(), GetRegLocal(), "RegWidth3", e.width);
    WriteRegInt(GetRegGlobal(), GetRegLocal(), "RegHeight3", e.height);
    RequestScreenMode(0);
    // With wide-monitor detection on, the entry's wide index and the registered size are used.
    // With it off, the index is forced to 0 and full screen takes the game's own client size.
    if (GetDetectWideMonitor()) {
      SetWideModeIndex(e.wideIndex);
      SetFullScreenWidth(GetRegWidth());
      SetFullScreenHeight(GetRegHeight());
    } else {
      SetWideModeIndex(0);
      SetFullScreenWidth(GetClientWidth());
      SetFullScreenHeight(GetClientHeight());
    }
    SetGameSize(GetClientWidth(), GetClientHeight(), Development() ? 1 : 0);
    SetFullScreenFormat(e.frequency, e.bits);
    UpdateMenuBarHeight();
    End(1);
  }
  bool fit_ = false;
  std::vector<ScreenOptionEntry> entries_;
};

}  // namespace

void SetScreenOptionModeSource(ScreenOptionModeSource source) { gModeSource = source; }
bool HasScreenOptionModeSource() { return gModeSource != nullptr; }

// Puts the standard entries first and the suitable system modes after them. The selection starts
// at 0, moves to the standard entry for the current wide mode, and is finally overridden by a mode
// that matches the settings exactly; if several match, the last one wins.
std::vector<ScreenOptionEntry> BuildScreenOptionEntries(int32_t* selected) {
  std::vector<ScreenOptionEntry> out;
  bool detect = GetDetectWideMonitor() != 0;
  // 標準(4:3優先) / 標準
  out.push_back({detect ? "\225W\217\200(4:3\227D\220\346)" : "\225W\217\200", 0, 0, 0, 0, 0});
  *selected = 0;
  // These two are added straight after the first entry so that each one's position equals its wide
  // index, 1 and 2. The lookup below relies on that when it uses the wide mode as a position; a
  // wide mode of 2 with only one entry present leaves the selection at 0.
  if (detect && GetScreenAspectClass() != 0) {
    out.push_back({"\225W\217\200(16:10\227D\220\346)", 0, 0, 1, 0, 0});  // 標準(16:10優先)
    out.push_back({"\225W\217\200(16:9\227D\220\346)", 0, 0, 2, 0, 0});   // 標準(16:9優先)
  }
  if (detect) {
    int32_t wide = GetFullScWideMode();
    if (wide >= 0 && static_cast<size_t>(wide) < out.size()) *selected = wide;
  }
  int32_t cw = GetClientWidth(), ch = GetClientHeight();
  // With WideMode on, a mode may have as little as three quarters of the game's height: for 600
  // lines, 450 are enough.
  int32_t minH = RegInt("WideMode", 0) ? ch * 3 / 4 : ch;
  std::vector<ScreenOptionMode> modes = gModeSource ? gModeSource() : std::vector<ScreenOptionMode>{};
  for (const ScreenOptionMode& m : modes) {
    if (out.size() >= kMaxScreenEntries) break;
    // Without detection only modes of exactly the game's size are listed, so the reduced minimum
    // height matters only when detection is on.
    if (!detect && (m.width != cw || m.height != ch)) continue;
    if (m.width < cw || m.height < minH || m.bits < 15) continue;
    char text[64];
    // A mode of 1280 by 720 in 32 bits at 60 Hz reads "1280x720 32Bit 60Hz". An unreported
    // frequency of 0 is left out of the text.
    if (m.frequency) snprintf(text, sizeof text, "%dx%d %dBit %dHz", m.width, m.height, m.bits, m.frequency);
    else snprintf(text, sizeof text, "%dx%d %dBit", m.width, m.height, m.bits);
    ScreenOptionEntry e{text, m.frequency, m.bits, AspectClass(m.width, m.height) != 0 ? 1 : 0, m.width, m.height};
    // The size before the entry is added is the position it is about to take.
    if (IsCurrent(e)) *selected = static_cast<int32_t>(out.size());
    out.push_back(e);
  }
  return out;
}

int32_t OpenScreenOptionDialog() {
  ScreenOptionDialog d;
  return plat::DialogHosts().RunModal(d);
}

// The wrappers adapt the signatures: the About command's argument and the dialogs' results are
// dropped.
void InstallInfoDialogs() {
  CommandCalls& c = GetCommandCalls();
  c.showAboutBox = [](int) { OpenAboutDialog(); };
  c.showUserSupport = [] { OpenSupportDialog(); };
  c.showScreenOptions = [] { OpenScreenOptionDialog(); };
}

InfoDialogStats& GetInfoDialogStats() { return gStats; }

std::string AboutText(bool ctrlHeld) {
  char out[1024];
  if (ctrlHeld) {
    // This form shows the built-in name and version, not the APPNAME and VERSION settings. The
    // figures read like "SPR(12) PAGE(30) EXTPAGE(5) CACHE(64M/90%)", followed by the thread count
    // on its own line.
    snprintf(out, sizeof out, "\n%s\n%s\nSPR(%d) PAGE(%d) EXTPAGE(%d) CACHE(%dM/%d%%)\nThread(%d)", kDefaultAppName,
             kDefaultVersion, Stat(gStats.spriteCount), Stat(gStats.pageCount), Stat(gStats.dirtyMapCount),
             Stat(gStats.cacheBudgetMiB), Stat(gStats.cacheHitPercent), GetThreadCount());
  } else {
    // Each string holds at most 127 bytes plus its terminator, so both together fit easily in the
    // output buffer.
    char app[128], version[128];
    GetEnvString("APPNAME", app, sizeof app, kDefaultAppName);
    GetEnvString("VERSION", version, sizeof version, kDefaultVersion);
    snprintf(out, sizeof out, "\n%s\n%s", app, version);
  }
  return out;
}

std::string SupportText(const char* cp932) {
  std::string out;
  // Stepping by whole characters prevents a false match across two of them. In the bytes 83 81 A5
  // the pair 81 A5 is not a mark, because 81 is the second half of the character begun by 83.
  for (size_t i = 0; cp932[i];) {
    unsigned char c = static_cast<unsigned char>(cp932[i]);
    bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    // A lead byte with nothing after it is copied as a single byte, so the step of two can never
    // jump over the terminator.
    if (lead && cp932[i + 1]) {
      if (c == 0x81 && static_cast<unsigned char>(cp932[i + 1]) == 0xA5) out += '\n';
      else out.append(cp932 + i, 2);
      i += 2;
    } else {
      out += cp932[i++];
    }
  }
  return out;
}

void OpenLinkText(const std::string& text) {
  if (text.empty()) return;
  std::string url = MakeOpenUrl(text.c_str());
  // An empty result from MakeOpenUrl means the text is not to be opened, and nothing is started.
  // The URL is passed as a separate argument of the program.
  if (!url.empty()) Launcher().Spawn({"xdg-open", url});
}

// The run mode is read once here, so the set of controls is fixed for the life of the dialog.
int32_t OpenAboutDialog() {
  AboutDialog d(Development());
  return plat::DialogHosts().RunModal(d);
}

int32_t OpenSupportDialog() {
  SupportDialog d;
  return plat::DialogHosts().RunModal(d);
}
