/*
 * Builds the tabbed settings window from four pages held inside one outer dialog, and moves values
 * between their controls and the user settings. Opening fills the pages from gUserSettings, stored
 * user values and the window-mode routines in gScreenOps. OK and Cancel are passed to all four
 * pages, Reset only to the page in front. The pages take over their values in Apply; once the
 * modal run has returned 1, OpenConfigDialog stores the sound and speed values from gUserSettings.
 * The screen page relies on the full-screen list having its standard entries first.
 */
#include "shell/config_dialog.h"

#include <cstdio>
#include <initializer_list>

#include "foundation/env.h"
#include "foundation/settings.h"
#include "shell/settings_dialog.h"
#include "shell/winmode.h"
#include "shell/usersettings.h"
#include "vm/runmode.h"
#include "vm/skip.h"

using plat::ControlKind;
using plat::Dialog;

namespace {

// enumDisplayMode is left null here, so with this table BuildFullScreenModeList ends after the
// standard entries and the screen page offers no real modes.
ScreenModeOps StockScreenOps() {
  ScreenModeOps o;
  o.isFullScreen = IsFullScreen;
  o.getTopMost = GetTopMost;
  o.setTopMost = SetTopMost;
  o.getScreenAspectClass = GetScreenAspectClass;
  o.getFullScWideMode = GetFullScWideMode;
  o.getRegWidth = GetRegWidth;
  o.getRegHeight = GetRegHeight;
  o.requestScreenMode = RequestScreenMode;
  o.setWideModeIndex = SetWideModeIndex;
  o.setFullScreenWidth = SetFullScreenWidth;
  o.setFullScreenHeight = SetFullScreenHeight;
  o.setGameSize = SetGameSize;
  o.setFullScreenFormat = SetFullScreenFormat;
  o.updateMenuBarHeight = UpdateMenuBarHeight;
  return o;
}
ScreenModeOps gScreenOps = StockScreenOps();

// A missing routine reads as 0: the window radio is chosen, the topmost box is unchecked and the
// aspect class yields a single standard entry.
int32_t Ask(int32_t (*f)()) { return f ? f() : 0; }

void ApplyMusic(int32_t volume) {
  if (auto f = GetSettingsSoundHooks().applyMusicVolume) f(volume);
}

// Speeds are shown in per mille of their environment default (a default of 0 shows 0).
int32_t SpeedToPosition(int32_t speed, int32_t base) {
  // Multiplies in 64 bits before dividing, so a large speed can't overflow. With a default of 40,
  // speed 60 gives 60 * 1000 / 40 = 1500, one and a half times the default.
  return base ? static_cast<int32_t>(int64_t{speed} * 1000 / base) : 0;
}
// Inverse of SpeedToPosition: position 1500 with a default of 40 gives 60. A default of 0 turns
// any position into 0.
int32_t PositionToSpeed(int32_t position, int32_t base) {
  return static_cast<int32_t>(int64_t{position} * base / 1000);
}

// Common base of the four pages. The outer dialog passes its buttons to OnCommand, which calls the
// matching hook; OK runs Apply before the page ends with 1, Cancel ends it with 2 and changes
// nothing. A page overrides just the hooks it needs.
class ConfigPage : public Dialog {
 public:
  void OnCommand(int32_t id, int32_t code) override {
    if (id == ID_OK) {
      Apply();
      End(1);
    } else if (id == ID_CANCEL) {
      End(2);
    } else if (id == ID_RESET) {
      Reset();
    } else {
      Changed(id, code);
    }
  }
  virtual void Apply() {}
  virtual void Reset() {}
  virtual void Changed(int32_t, int32_t) {}
};

class SystemPage : public ConfigPage {
 public:
  SystemPage() {
    name = "SUB_SPEEDCONFIG";
    AddTrackbar(*this, 1001, "画面効果", true);
    AddTrackbar(*this, 1002, "文字表示", true);
    AddTrackbar(*this, 1003, "オートモード", true);
    Add(1004, ControlKind::CheckBox, std::string("CTRLキーのスキップ動作は既読のみ"));
    Add(1005, ControlKind::CheckBox, std::string("選択肢後もスキップを継続"));
    Add(1006, ControlKind::CheckBox, std::string("クイックロード時に確認ダイアログを表示する"));
    Add(1008, ControlKind::CheckBox, std::string("クイックセーブ時に確認ダイアログを表示する"));
  }
  // A quick-load default of 2 takes both confirmation boxes away, the quick-save one included.
  // OnInit, Apply and Reset share this test so that a removed box is neither set nor stored.
  static bool ConfirmBoxes() { return GetQuickloadFailsafeDefault() != 2; }
  void OnInit() override {
    // Position 1000 is the default speed, so the range runs from 0 to five times the default.
    for (int32_t id : {1001, 1002, 1003}) SetRange(id, 0, 5000);
    SetValue(1001, SpeedToPosition(gUserSettings.effect_speed, GetEffectSpeed()));
    SetValue(1002, SpeedToPosition(gUserSettings.moji_speed, GetMojiSpeed()));
    SetValue(1003, SpeedToPosition(gUserSettings.auto_speed, GetAutoSpeed()));
    // The box stays only while the CTRL key default is nonzero. Apply repeats the test, so the
    // flag is left alone when the box is gone.
    if (GetCtrlKeyDef()) SetValue(1004, GetFastModeFlag() ? 1 : 0);
    else Remove(1004);
    SetValue(1005, ReadUserValue("KEEPFASTSKIP", 0) ? 1 : 0);
    if (ConfirmBoxes()) {
      SetValue(1006, GetQuickloadFailsafe() ? 1 : 0);
      SetValue(1008, GetQuicksaveFailsafe() ? 1 : 0);
    } else {
      Remove(1006);
      Remove(1008);
    }
  }
  void Apply() override {
    gUserSettings.effect_speed = PositionToSpeed(Value(1001), GetEffectSpeed());
    gUserSettings.moji_speed = PositionToSpeed(Value(1002), GetMojiSpeed());
    gUserSettings.auto_speed = PositionToSpeed(Value(1003), GetAutoSpeed());
    if (GetCtrlKeyDef()) SetFastModeFlag(Value(1004) ? 1 : 0);
    StoreUserValue("KEEPFASTSKIP", Value(1005) ? 1 : 0);
    if (ConfirmBoxes()) {
      StoreUserValue("QuickloadFailsafe", Value(1006) ? 1 : 0);
      StoreUserValue("QuicksaveFailsafe", Value(1008) ? 1 : 0);
    }
  }
  void Reset() override {
    for (int32_t id : {1001, 1002, 1003}) SetValue(id, 1000);
    // Only a default of exactly 1 checks the box; another nonzero default leaves it unchecked.
    SetValue(1004, GetCtrlKeyDef() == 1 ? 1 : 0);
    // Goes back to the value last stored, not to a fixed default, so just the unconfirmed edit is
    // dropped.
    SetValue(1005, ReadUserValue("KEEPFASTSKIP", 0) ? 1 : 0);
    if (ConfirmBoxes()) {
      SetValue(1006, GetQuickloadFailsafeDefault() ? 1 : 0);
      SetValue(1008, GetQuicksaveFailsafeDefault() ? 1 : 0);
    }
  }
};

// The ids don't follow the order in which the controls are added: 1001 is music, 1002 voice, 1003
// sound effects and 1062 the music volume used while a voice plays.
class SoundPage : public ConfigPage {
 public:
  SoundPage() {
    name = "SUB_VOLUMECONFIG";
    AddTrackbar(*this, 1002, "音声", false);
    AddTrackbar(*this, 1001, "音楽", false);
    AddTrackbar(*this, 1003, "効果音", false);
    Add(1004, ControlKind::CheckBox, std::string("男性の音声をＯＦＦ"));
    Add(1005, ControlKind::CheckBox, std::string("女性の音声をＯＦＦ")).sameLine = true;
    Add(1006, ControlKind::CheckBox, std::string("音楽をＯＦＦ"));
    Add(1008, ControlKind::CheckBox, std::string("効果音をOFF")).sameLine = true;
    Add(1015, ControlKind::CheckBox, std::string("次テキスト表示時に音声を停止する"));
    Add(1014, ControlKind::CheckBox, std::string("人物の場所に合わせて音声をパンニング"));
    Add(1016, ControlKind::CheckBox, std::string("音声再生中にBGM音量を下げる"));
    AddTrackbar(*this, 1062, "", false);
  }
  // Boxes 1004, 1005, 1006, 1008 and 1015 are worded as "off" or "stop" while their settings mean
  // "on" or "continue", so they are inverted: talk_male 1 leaves 1004 unchecked. 1014 and 1016 map
  // directly. Apply has to invert the same five.
  void Show() {
    const UserSettings& s = gUserSettings;
    SetValue(1004, s.talk_male ? 0 : 1);
    SetValue(1005, s.talk_female ? 0 : 1);
    SetValue(1006, s.play_music ? 0 : 1);
    SetValue(1008, s.play_sound ? 0 : 1);
    SetValue(1015, s.voice_continue ? 0 : 1);
    SetValue(1014, s.voice_panning ? 1 : 0);
    SetValue(1016, s.voice_musicdown ? 1 : 0);
  }
  void OnInit() override {
    for (int32_t id : {1001, 1002, 1003, 1062}) SetRange(id, 0, 1000);
    SetValue(1001, gUserSettings.music_volume);
    SetValue(1002, gUserSettings.voice_volume);
    SetValue(1003, gUserSettings.sound_volume);
    SetValue(1062, gUserSettings.voice_musicdown_volume);
    Show();
    // With an alternative text the first box takes that text and the second becomes the plain
    // voice-off box. In the gender-free case the first box goes and the second remains as the one
    // voice switch, still tied to talk_female.
    if (const char* alt = GetAltGender()) {
      Find(1004)->text = ModelText(alt);
      Find(1005)->text = std::string("音声をＯＦＦ");
    } else if (GetGenderFree()) {
      Remove(1004);
      Find(1005)->text = std::string("音声をＯＦＦ");
    }
  }
  void OnScroll(int32_t id) override {
    // Music is the one slider whose value is passed on while it moves; the others wait for Apply.
    if (id == 1001) ApplyMusic(Value(1001));
  }
  void Apply() override {
    UserSettings& s = gUserSettings;
    s.music_volume = Value(1001);
    s.voice_volume = Value(1002);
    s.sound_volume = Value(1003);
    s.voice_musicdown_volume = Value(1062);
    s.talk_male = Value(1004) ? 0 : 1;
    s.talk_female = Value(1005) ? 0 : 1;
    s.play_music = Value(1006) ? 0 : 1;
    s.play_sound = Value(1008) ? 0 : 1;
    s.voice_continue = Value(1015) ? 0 : 1;
    s.voice_panning = Value(1014) ? 1 : 0;
    s.voice_musicdown = Value(1016) ? 1 : 0;
  }
  // The switches go into gUserSettings at once because Show reads them from there. The three main
  // volumes reach only the sliders and wait for Apply, apart from the music volume, which is also
  // passed to the sound hook at the end.
  void Reset() override {
    UserSettings& s = gUserSettings;
    s.talk_male = GetIsTalkMale();
    s.talk_female = GetIsTalkFemale();
    s.play_music = GetIsPlayMusic();
    s.play_sound = GetIsPlaySound();
    s.voice_panning = GetIsVoicePanning();
    s.voice_continue = 1;
    s.voice_musicdown = 0;
    s.voice_musicdown_volume = 500;
    SetValue(1001, GetMusicVol());
    SetValue(1002, GetVoiceVol());
    SetValue(1003, GetSoundVol());
    SetValue(1062, 500);
    Show();
    ApplyMusic(Value(1001));
  }
};

class ScreenPage : public ConfigPage {
 public:
  ScreenPage() {
    name = "SUB_SCREENOPTION";
    Add(1054, ControlKind::Radio, std::string("ウインドウモード"), 1);
    Add(1055, ControlKind::Radio, std::string("フルスクリーンモード"), 1).sameLine = true;
    Add(1005, ControlKind::CheckBox, std::string("常に手前に表示"));
    Add(1006, ControlKind::CheckBox, std::string("終了時にウィンドウの位置を保存"));
    Add(0, ControlKind::Label, std::string("フルスクリーンモード時の画面設定"));
    Add(ID_FONT_LIST, ControlKind::ComboBox, "");
  }
  // Gathers the settings in force in the shape of a list entry, so that they can be compared with
  // the offered modes. text stays empty.
  FullScreenModeEntry Current() const {
    const ScreenModeOps& o = gScreenOps;
    FullScreenModeEntry e;
    e.frequency = GetFullScFreq();
    e.bits = GetFullScBits();
    e.wide = Ask(o.getFullScWideMode);
    e.width = Ask(o.getRegWidth);
    e.height = Ask(o.getRegHeight);
    return e;
  }
  // Leaves out text, which Current doesn't fill; the entry's own operator== would compare it and
  // find no listed mode equal.
  static bool SameColumns(const FullScreenModeEntry& a, const FullScreenModeEntry& b) {
    return a.frequency == b.frequency && a.bits == b.bits && a.wide == b.wide && a.width == b.width &&
           a.height == b.height;
  }
  // Standard entries stand at the index equal to their wide value, so the wide mode serves as the
  // list index. If there is just one standard entry, a wide mode of 2 is out of range and the
  // selection stays as it was.
  void SelectWideEntry() {
    int32_t wide = Ask(gScreenOps.getFullScWideMode);
    if (wide >= 0 && wide < standard_) SetValue(ID_FONT_LIST, wide);
  }
  void OnInit() override {
    CheckRadio(Ask(gScreenOps.isFullScreen) ? 1055 : 1054);
    SetValue(1005, Ask(gScreenOps.getTopMost) ? 1 : 0);
    SetValue(1006, GetSaveScreenPos() ? 1 : 0);
    modes_ = BuildFullScreenModeList();
    // Standard entries lead the list and have width 0, so counting stops at the first real mode,
    // or at 3.
    standard_ = 0;
    while (standard_ < static_cast<int32_t>(modes_.size()) && modes_[standard_].width == 0 && standard_ < 3) ++standard_;
    plat::Control* list = Find(ID_FONT_LIST);
    for (const FullScreenModeEntry& e : modes_) list->items.push_back(e.text);
    if (GetDetectWideMonitor()) SelectWideEntry();
    FullScreenModeEntry now = Current();
    // Starts behind the standard entries, so a matching real mode replaces the selection made
    // above. The loop doesn't stop at a match: of several equal entries the last is selected.
    for (size_t i = static_cast<size_t>(standard_); i < modes_.size(); ++i)
      if (SameColumns(modes_[i], now)) SetValue(ID_FONT_LIST, static_cast<int32_t>(i));
  }
  void Apply() override {
    const ScreenModeOps& o = gScreenOps;
    if (o.setTopMost) o.setTopMost(Value(1005) ? 1 : 0);
    StoreUserValue("SaveScreenpos", Value(1006) ? 1 : 0);
    int32_t selected = Value(ID_FONT_LIST);
    // A mode equal to the current one is skipped, which avoids the switch through window mode
    // below. An index outside the list counts as no change.
    if (selected >= 0 && selected < static_cast<int32_t>(modes_.size()) &&
        !SameColumns(modes_[static_cast<size_t>(selected)], Current())) {
      const FullScreenModeEntry& e = modes_[static_cast<size_t>(selected)];
      SetFullScFreq(e.frequency);
      SetFullScBits(e.bits);
      StoreUserValue("FullScWide5", e.wide);
      StoreUserValue("RegWidth3", e.width);
      StoreUserValue("RegHeight3", e.height);
      // Asks for window mode before the sizes and the format change; the request at the end asks
      // for full screen again if that radio is chosen.
      if (o.requestScreenMode) o.requestScreenMode(0);
      bool detect = GetDetectWideMonitor() != 0;
      if (o.setWideModeIndex) o.setWideModeIndex(detect ? e.wide : 0);
      // Without wide-monitor detection the full-screen size is the client size. With it, width and
      // height are read back through getRegWidth and getRegHeight and not taken from e, so keep
      // the stores above ahead of these calls.
      if (o.setFullScreenWidth) o.setFullScreenWidth(detect ? Ask(o.getRegWidth) : GetClientWidth());
      if (o.setFullScreenHeight) o.setFullScreenHeight(detect ? Ask(o.getRegHeight) : GetClientHeight());
      if (o.setGameSize) o.setGameSize(GetClientWidth(), GetClientHeight(), GetRunMode() == RUN_MODE_PRODUCT ? 0 : 1);
      if (o.setFullScreenFormat) o.setFullScreenFormat(e.frequency, e.bits);
      if (o.updateMenuBarHeight) o.updateMenuBarHeight();
    }
    // Runs even when the list entry is unchanged, since the radio can change by itself.
    if (o.requestScreenMode) o.requestScreenMode(Value(1054) ? 0 : 1);
  }
  void Reset() override {
    SelectWideEntry();
    // The radio returns to the mode now in force, while the two boxes below get fixed defaults.
    CheckRadio(Ask(gScreenOps.isFullScreen) ? 1055 : 1054);
    SetValue(1005, 0);
    SetValue(1006, 1);
  }

 private:
  std::vector<FullScreenModeEntry> modes_;
  // Count of standard entries at the head of modes_; real modes start at this index.
  int32_t standard_ = 0;
};

class FontPage : public ConfigPage {
 public:
  FontPage() {
    name = "SUB_SELFONT";
    Add(ID_FONT_PREVIEW, ControlKind::Picture, "");
    Add(0, ControlKind::Label, std::string("フォント名"));
    Add(ID_FONT_LIST, ControlKind::ComboBox, "").sameLine = true;
    Add(1004, ControlKind::CheckBox, std::string("アンチエイリアス"));
    Add(1005, ControlKind::CheckBox, std::string("影付き")).sameLine = true;
    Add(1006, ControlKind::CheckBox, std::string("縁取り"));
    Add(1008, ControlKind::CheckBox, std::string("太字")).sameLine = true;
  }
  void OnInit() override {
    BuildFontPreview(gFontFace);
    int32_t selected = -1;
    // selected is filled by the call before the first pass of the loop and read after the last. If
    // it is still negative, the first face is chosen.
    for (const std::string& face : BuildFontList(&selected)) Find(ID_FONT_LIST)->items.push_back(ModelText(face.c_str()));
    SetValue(ID_FONT_LIST, selected < 0 ? 0 : selected);
    SetValue(1004, GetFontAntiSetting() ? 1 : 0);
    SetValue(1005, GetFontShadowSetting() ? 1 : 0);
    SetValue(1006, GetFuchidoriSetting() ? 1 : 0);
    SetValue(1008, GetFontBoldSetting() ? 1 : 0);
    OnPaint();
  }
  // Draws from the shared gFontPreview, so BuildFontPreview has to run first for the face to be
  // shown.
  void OnPaint() override { PaintFontPreview(Find(ID_FONT_PREVIEW)->picture, gFontPreview); }
  void Changed(int32_t id, int32_t code) override {
    // Other notifications of the list are ignored. The face goes through EngineText here and in
    // Apply, the way back from the ModelText used to fill the list.
    if (id == ID_FONT_LIST && code == plat::CBN_SELCHANGE) {
      BuildFontPreview(EngineText(SelectedText(ID_FONT_LIST)).c_str());
      OnPaint();
    }
  }
  void Apply() override {
    // With an empty list there is no face to take, and gFontFace keeps its present name.
    if (!Find(ID_FONT_LIST)->items.empty())
      CopySettingText(gFontFace, FONT_FACE_BYTES, EngineText(SelectedText(ID_FONT_LIST)).c_str());
    StoreUserValue("FontAnti", Value(1004) ? 1 : 0);
    StoreUserValue("FontShadow", Value(1005) ? 1 : 0);
    StoreUserValue("Fuchidori", Value(1006) ? 1 : 0);
    StoreUserValue("FontBold", Value(1008) ? 1 : 0);
  }
  // Resets the four style boxes only; the selected face stays.
  void Reset() override {
    SetValue(1004, 1);
    SetValue(1005, 1);
    SetValue(1006, 1);
    SetValue(1008, 0);
  }
};

class ConfigDialog : public Dialog {
 public:
  ConfigDialog() {
    name = "CONFIG_ALL";
    title = std::string("コンフィグレーション");
    Add(ID_OK, ControlKind::Button, "OK");
    Add(ID_RESET, ControlKind::Button, std::string("初期化"));
    Add(ID_CANCEL, ControlKind::Button, std::string("ｷｬﾝｾﾙ"));
    Add(ID_CONFIG_TAB, ControlKind::Tab, "");
    // These pointers lead to members of this same object, so a copy of the dialog would still
    // drive the pages of the first one.
    pages = {&system_, &sound_, &screen_, &font_};  // by tab index
  }
  void OnInit() override {
    plat::Control* tab = Find(ID_CONFIG_TAB);
    for (const char* t : {"システム", "サウンド", "スクリーン", "フォント"}) tab->items.push_back(std::string(t));
    for (ConfigPage* page : std::initializer_list<ConfigPage*>{&sound_, &screen_, &system_, &font_}) {
      // A page that OK or Cancel has ended would otherwise still count as ended when the dialog is
      // initialised again.
      page->ended = false;
      page->OnInit();
    }
    int32_t last = ReadUserValue("CONFIG_LASTPAGE", 0);
    // A stored index outside 0 to 3 becomes -1, which equals no page index, so ShowFocusedPage
    // shows none until a tab is chosen.
    tab->value = last >= 0 && last < 4 ? last : -1;
    ShowFocusedPage();
  }
  void ShowFocusedPage() {
    int32_t focused = Value(ID_CONFIG_TAB);
    for (size_t i = 0; i < pages.size(); ++i) pages[i]->shown = static_cast<int32_t>(i) == focused;
  }
  void OnTabChange(int32_t id) override {
    if (id == ID_CONFIG_TAB) ShowFocusedPage();
  }
  // Posts the Cancel command, so a right click also ends the pages and stores the tab.
  void OnRightClick() override { PostCommand(ID_CANCEL); }
  void OnCommand(int32_t id, int32_t) override {
    if (id == ID_OK || id == ID_CANCEL) {
      // Hidden pages are included, so edits made on a tab before switching away are applied too.
      // The order is sound, screen, system, font, not the tab order.
      for (ConfigPage* page : std::initializer_list<ConfigPage*>{&sound_, &screen_, &system_, &font_})
        page->OnCommand(id, plat::BN_CLICKED);
      int32_t focused = Value(ID_CONFIG_TAB);
      // Stored after Cancel as well as OK; with no tab in front, 0 is saved.
      StoreUserValue("CONFIG_LASTPAGE", focused < 0 ? 0 : focused);
      End(id == ID_OK ? 1 : 2);
    } else if (id == ID_RESET) {
      int32_t focused = Value(ID_CONFIG_TAB);
      if (focused >= 0 && focused < static_cast<int32_t>(pages.size()))
        pages[static_cast<size_t>(focused)]->OnCommand(ID_RESET, plat::BN_CLICKED);
    }
  }

 private:
  SystemPage system_;
  SoundPage sound_;
  ScreenPage screen_;
  FontPage font_;
};

}  // namespace

ScreenModeOps& GetScreenModeOps() { return gScreenOps; }
void ResetScreenModeOps() { gScreenOps = StockScreenOps(); }

std::vector<FullScreenModeEntry> BuildFullScreenModeList() {
  constexpr size_t kMaxEntries = 256;
  std::vector<FullScreenModeEntry> list;
  bool detect = GetDetectWideMonitor() != 0;
  FullScreenModeEntry standard;
  standard.text = std::string(detect ? "標準(4:3優先)" : "標準");
  list.push_back(standard);
  // The two wide entries need both detection and a nonzero aspect class. Their wide values 1 and 2
  // must match their list positions, because SelectWideEntry uses the one as the other.
  if (detect && Ask(gScreenOps.getScreenAspectClass) != 0) {
    standard.text = std::string("標準(16:10優先)");
    standard.wide = 1;
    list.push_back(standard);
    standard.text = std::string("標準(16:9優先)");
    standard.wide = 2;
    list.push_back(standard);
  }
  if (!gScreenOps.enumDisplayMode) return list;
  const int32_t cw = GetClientWidth(), ch = GetClientHeight();
  DisplayModeInfo m;
  // The limit counts the standard entries too. n advances for rejected modes as well, so the walk
  // goes on to the routine's false.
  for (int32_t n = 0; list.size() < kMaxEntries && gScreenOps.enumDisplayMode(n, &m); ++n) {
    // Drops modes under 15 bits and those smaller than the game; the height test also guards the
    // division below.
    if (m.bits < 15 || m.width < cw || m.height < ch || m.height <= 0) continue;
    // Without detection only modes of exactly the client size are offered.
    if (!detect && (m.width != cw || m.height != ch)) continue;
    FullScreenModeEntry e;
    char text[64];
    if (m.frequency) std::snprintf(text, sizeof text, "%dx%d %dBit %dHz", m.width, m.height, m.bits, m.frequency);
    else std::snprintf(text, sizeof text, "%dx%d %dBit", m.width, m.height, m.bits);
    e.text = text;
    e.frequency = m.frequency;
    e.bits = m.bits;
    // Width as a percentage of height in whole numbers: 1024x768 gives 133 and stays 0, 1280x800
    // gives 160 and becomes 1. Real modes never get 2.
    e.wide = m.width * 100 / m.height > 135 ? 1 : 0;
    e.width = m.width;
    e.height = m.height;
    list.push_back(e);
  }
  return list;
}

int32_t OpenConfigDialog() {
  ConfigDialog d;
  int32_t result = plat::DialogHosts().RunModal(d);
  // The pages' Apply has already filled gUserSettings by now. After Cancel this function stores
  // nothing.
  if (result == 1) {
    const UserSettings& s = gUserSettings;
    StoreVolumeSettings();
    StoreUserValue("VoiceContinue", s.voice_continue);
    StoreUserValue("VoicePanning", s.voice_panning);
    StoreUserValue("VoiceMusicdown", s.voice_musicdown);
    StoreUserValue("VoiceMusicdownVol", s.voice_musicdown_volume);
    if (auto f = GetSettingsSoundHooks().applySoundSwitches) f();
    StoreSpeedSettings();
  }
  return result;
}
