/*
 * Builds the modal settings dialogs from numbered controls and moves values between those
 * controls, gUserSettings and the registry. A dialog's constructor adds its controls, OnInit fills
 * them from the current settings, and OnCommand reads them back on OK and ends with 1, or ends
 * with 2 on cancel. The Open functions run a dialog through the dialog host; for speed, volume and
 * voices they do further storing when the result is 1. The font dialog also filters the family
 * list and paints a sample through gFontPreview, which BuildFontPreview has to fill before
 * PaintFontPreview is given it.
 */
#include "shell/settings_dialog.h"

#include <cstdio>
#include <cstring>

#include "foundation/env.h"
#include "foundation/sjis.h"
#include "foundation/sysutil.h"
#include "shell/usersettings.h"
#include "text/font_engine_ft.h"
#include "vm/skip.h"

using plat::ControlKind;
using plat::Dialog;

FontPreview gFontPreview;

// Position matters here, not the id: entry i belongs to gVoiceNames[i],
// gUserSettings.voice_level[i] and the registry value VoiceSetupLvl followed by i. The ids have
// gaps (1006, 1008, 1013), so they cannot be computed from i.
const int32_t kVoiceBoxIds[30] = {1004, 1005, 1006, 1008, 1013, 1014, 1015, 1016, 1017, 1018,
                                  1019, 1020, 1021, 1022, 1023, 1024, 1025, 1026, 1027, 1028,
                                  1029, 1030, 1031, 1032, 1033, 1034, 1035, 1036, 1037, 1038};
const int32_t kVoiceLabelIds[15] = {1049, 1050, 1057, 1063, 1064, 1065, 1066, 1067,
                                    1068, 1069, 1070, 1071, 1072, 1073, 1074};
// 文字サンプルです。１２３４
const char kFontSample[] =
    "\225\266\216\232\203T\203\223\203v\203\213\202\305\202\267\201B\202P\202Q\202R\202S";

std::string ModelText(const char* cp932) { return Cp932ToUtf8(cp932); }
std::string EngineText(const std::string& utf8) { return TypedToCp932(utf8); }

namespace {

// The two pitch values are separate bits, as are the two font type values, so BuildFontList tests
// them with masks.
constexpr int32_t kFixedPitch = 1;
constexpr int32_t kVariablePitch = 2;
constexpr int32_t kShiftJis = 128;
constexpr int32_t kRasterFontType = 1;
constexpr int32_t kDeviceFontType = 2;

void AddButtons(Dialog& d, bool cancel, bool reset) {
  d.Add(ID_OK, ControlKind::Button, "OK");
  if (cancel) d.Add(ID_CANCEL, ControlKind::Button, std::string("ｷｬﾝｾﾙ"));
  if (reset) d.Add(ID_RESET, ControlKind::Button, std::string("初期化"));
}

}  // namespace

// The low end of a speed bar is captioned as fast, so a smaller stored speed value means quicker.
// The returned reference lets the caller adjust the control further.
plat::Control& AddTrackbar(Dialog& d, int32_t id, const char* caption, bool speed) {
  plat::Control& c = d.Add(id, ControlKind::Trackbar, std::string(caption));
  c.lowLabel = speed ? "高速" : "最小";
  c.highLabel = speed ? "低速" : "最大";
  return c;
}

// The frame gets id 0, which labels share, so it cannot be looked up by id. Callers that need to
// change it use the returned reference.
plat::Control& AddGroupBox(Dialog& d, int32_t box, const char* caption) {
  plat::Control& c = d.Add(0, ControlKind::GroupBox, std::string(caption));
  c.box = box;
  return c;
}

namespace {

// Right click posts cancel; cancel ends with 2.
class SettingsDialogBase : public Dialog {
 public:
  void OnRightClick() override { PostCommand(ID_CANCEL); }
};

FontFamilySource gFontSource = nullptr;

// The installed families as the font dialogs enumerate them: Japanese-capable ones as
// Shift-JIS faces, monospaced and dual-width ones as fixed pitch.
std::vector<FontFamilyInfo> InstalledFontFamilies() {
  std::vector<FontFamilyInfo> out;
  for (const InstalledFontFamily& f : ListInstalledFontFamilies()) {
    FontFamilyInfo info;
    // Names are kept in CP932 because BuildFontList compares them with gFontFace and gDefaultFace
    // in that encoding.
    info.fullName = info.face = Utf8ToCp932(f.nameUtf8);
    info.charset = f.japanese ? kShiftJis : 0;
    // A monospaced family gets 1 | 0x30 = 0x31 and any other 2 | 0x20 = 0x22, so masking with
    // kFixedPitch gives 1 and 0. fontType keeps its default of 4, which passes the raster and
    // device test in BuildFontList.
    info.pitchAndFamily = f.fixedPitch ? kFixedPitch | 0x30 : kVariablePitch | 0x20;
    out.push_back(std::move(info));
  }
  return out;
}

// Folds ASCII a-z and full-width ａ-ｚ (0x8281-0x829A) to their capitals.
uint32_t FoldedChar(const char*& p) {
  // Takes one character and advances the caller's pointer past it, by two bytes for a double-byte
  // character and by one otherwise.
  auto c = static_cast<uint8_t>(*p);
  // A lead byte directly before the terminator counts as a single byte; taking two would carry the
  // pointer past the end of the string.
  if (IsSjisLead(c) && p[1]) {
    uint32_t code = (uint32_t{c} << 8) | static_cast<uint8_t>(p[1]);
    p += 2;
    // The full-width capitals lie 0x21 below the small letters: 0x8281 becomes 0x8260.
    if (code >= 0x8281 && code <= 0x829A) code -= 0x21;
    return code;
  }
  ++p;
  if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
  return c;
}

}  // namespace

bool FaceEqualsFolded(const char* a, const char* b) {
  // Both pointers move by whole characters, so the second byte of a double-byte character is never
  // mistaken for an ASCII letter and folded.
  while (*a && *b)
    if (FoldedChar(a) != FoldedChar(b)) return false;
  // At least one string has ended here, so the bytes are equal only if both have. A name that is
  // merely the beginning of the other does not match.
  return *a == *b;
}

// Starts from a fresh FontPreview and replaces the global as a whole, so height, weight and
// charset return to their defaults on each call. The pitch follows gAllowProportional as it is at
// the time of the call; changing that flag later needs another call.
void BuildFontPreview(const char* face) {
  FontPreview p;
  p.width = gAllowProportional ? 10 : 12;
  p.pitchAndFamily = gAllowProportional ? kVariablePitch : kFixedPitch;
  CopySettingText(p.face, sizeof p.face, face);
  gFontPreview = p;
}

void SetFontFamilySource(FontFamilySource source) { gFontSource = source; }

void PaintFontPreview(plat::PictureData& out, const FontPreview& preview) {
  constexpr int32_t kW = 420, kH = 66, kX = 15, kNameY = 4, kSampleY = 34;
  constexpr uint8_t kFace[3] = {240, 240, 240};  // the button-face colour, B G R
  // One byte per pixel, with 255 as empty background. It is turned into colour only at the end.
  std::vector<uint8_t> raster(static_cast<size_t>(kW) * kH, 255);
  // An engine of its own, so the text renderer's selected font stays as it was.
  std::unique_ptr<FontEngine> engine = NewFreeTypeFontEngine();
  // Without an engine, or when the face cannot be selected, the raster stays at 255 and the
  // picture comes out as a plain button-face area.
  if (engine && engine->SelectFont(preview.face, preview.height, preview.width, preview.charset)) {
    auto line = [&](const char* text, int32_t y) {
      int32_t x = kX;
      for (const char* p = text; *p && x < kW;) {
        // Steps by whole characters, with the same guard as FoldedChar against a lead byte that
        // has no second byte.
        const size_t n = IsSjisLead(static_cast<uint8_t>(*p)) && p[1] ? 2 : 1;
        const int32_t advance = engine->TextExtent(p, n);
        // DrawChar is given the middle of the character's cell, not its left edge: with x = 15 and
        // an advance of 24 it receives 27, and the next cell begins at 39.
        engine->DrawChar(raster.data(), kW, kH, kW, x + advance / 2, y, p, n);
        x += advance;
        p += n;
      }
    };
    line(preview.face, kNameY);
    line(kFontSample, kSampleY);
  }
  out.width = kW;
  out.height = kH;
  out.bgr.resize(static_cast<size_t>(kW) * kH * 3);
  // Scales the face colour by the raster value: 255 gives 240, 128 gives 120 and 0 gives black.
  for (size_t i = 0; i < raster.size(); ++i)
    for (int k = 0; k < 3; ++k) out.bgr[i * 3 + k] = static_cast<uint8_t>(kFace[k] * raster[i] / 255);
  // Counted up once size and pixels are in place, so each repaint leaves a different number.
  ++out.version;
}

// Filters the families in source order and keeps duplicates. The selected index counts entries of
// the filtered list, so a current face that was filtered out leaves -1. A null pointer means the
// caller does not need the index.
std::vector<std::string> BuildFontList(int32_t* selected) {
  std::vector<std::string> list;
  if (selected) *selected = -1;
  const std::string meiryo = Utf8ToCp932("メイリオ");
  for (const FontFamilyInfo& f : gFontSource ? gFontSource() : InstalledFontFamilies()) {
    if (f.charset != kShiftJis) continue;
    // On Windows a leading @ marks the variant of a face for vertical text.
    if (!f.fullName.empty() && f.fullName[0] == '@') continue;
    if (IsWindowsNt6OrLater() && f.face == meiryo) continue;
    // The default face skips the pitch tests, so it can be offered whatever its pitch. The font
    // type test below still applies to it.
    if (f.fullName != gDefaultFace) {
      // With proportional faces off, the fixed pitch bit is required: 0x31 passes and 0x22 does
      // not. With them on, only a family that reports no pitch information at all is dropped.
      if (!gAllowProportional && !(f.pitchAndFamily & kFixedPitch)) continue;
      if (gAllowProportional && f.pitchAndFamily == 0) continue;
    }
    if (f.fontType & (kRasterFontType | kDeviceFontType)) continue;
    list.push_back(f.fullName);
    // Runs after push_back, so size() - 1 is the entry just added. If several entries match, the
    // last one wins.
    if (selected && FaceEqualsFolded(f.fullName.c_str(), gFontFace)) *selected = static_cast<int32_t>(list.size() - 1);
  }
  return list;
}

// ---------------------------------------------------------------------------------
namespace {

class SpeedDialog : public SettingsDialogBase {
 public:
  SpeedDialog() {
    name = "SPEEDCONFIG";
    title = std::string("スピード設定");
    AddButtons(*this, true, true);
    AddTrackbar(*this, 1001, "画面効果", true);
    AddTrackbar(*this, 1002, "文字表示", true);
    AddTrackbar(*this, 1003, "オートモード", true);
    Add(1004, ControlKind::CheckBox, std::string("CTRLキーのスキップ動作は既読のみ"));
  }
  void OnInit() override {
    for (int32_t id : {1001, 1002, 1003}) SetRange(id, 0, 5000);
    SetValue(1001, gUserSettings.effect_speed);
    SetValue(1002, gUserSettings.moji_speed);
    SetValue(1003, gUserSettings.auto_speed);
    // Without a CTRL key definition there is nothing to choose, so the box is taken out. The OK
    // branch tests the same condition, so the flag is not overwritten from a box that is not
    // there.
    if (GetCtrlKeyDef()) SetValue(1004, GetFastModeFlag() ? 1 : 0);
    else Remove(1004);
  }
  void OnCommand(int32_t id, int32_t) override {
    if (id == ID_RESET) {
      // Reset changes only the controls. gUserSettings takes the defaults when OK is pressed, and
      // cancel leaves it as it was.
      SetValue(1001, GetEffectSpeed());
      SetValue(1002, GetMojiSpeed());
      SetValue(1003, GetAutoSpeed());
      // Stricter than the test in OnInit: a definition of 2 shows the box, but reset clears it;
      // only 1 ticks it.
      SetValue(1004, GetCtrlKeyDef() == 1 ? 1 : 0);
    } else if (id == ID_OK) {
      gUserSettings.effect_speed = Value(1001);
      gUserSettings.moji_speed = Value(1002);
      gUserSettings.auto_speed = Value(1003);
      if (GetCtrlKeyDef()) SetFastModeFlag(Value(1004) ? 1 : 0);
      End(1);
    } else if (id == ID_CANCEL) {
      End(2);
    }
  }
};

// The ALTGENDER and GENDERFREE captions of the two voice boxes.
void RelabelGenderBoxes(Dialog& d) {
  // An alternative gender caption takes precedence over the gender-free setting. In both cases box
  // 1005 loses its gendered caption, but only the gender-free case removes box 1004.
  if (const char* alt = GetAltGender()) {
    if (plat::Control* c = d.Find(1004)) c->text = ModelText(alt);
    if (plat::Control* c = d.Find(1005)) c->text = std::string("音声をＯＦＦ");
  } else if (GetGenderFree()) {
    d.Remove(1004);
    if (plat::Control* c = d.Find(1005)) c->text = std::string("音声をＯＦＦ");
  }
}

class VolumeDialog : public SettingsDialogBase {
 public:
  VolumeDialog() {
    name = "VOLUMECONFIG";
    title = std::string("サウンド設定");
    AddButtons(*this, true, true);
    AddTrackbar(*this, 1002, "音声", false);
    AddTrackbar(*this, 1001, "音楽", false);
    AddTrackbar(*this, 1003, "効果音", false);
    Add(1004, ControlKind::CheckBox, std::string("男性の音声をＯＦＦ"));
    Add(1005, ControlKind::CheckBox, std::string("女性の音声をＯＦＦ")).sameLine = true;
    Add(1006, ControlKind::CheckBox, std::string("音楽をＯＦＦ"));
    Add(1008, ControlKind::CheckBox, std::string("効果音をOFF")).sameLine = true;
  }
  // The boxes say OFF while the settings say on, so each value is inverted here and inverted back
  // on OK: talk_male 1 shows an empty box.
  void ShowSwitches() {
    SetValue(1004, gUserSettings.talk_male ? 0 : 1);
    SetValue(1005, gUserSettings.talk_female ? 0 : 1);
    SetValue(1006, gUserSettings.play_music ? 0 : 1);
    SetValue(1008, gUserSettings.play_sound ? 0 : 1);
  }
  void OnInit() override {
    for (int32_t id : {1001, 1002, 1003}) SetRange(id, 0, 1000);
    SetValue(1001, gUserSettings.music_volume);
    SetValue(1002, gUserSettings.voice_volume);
    SetValue(1003, gUserSettings.sound_volume);
    ShowSwitches();
    RelabelGenderBoxes(*this);
  }
  void OnScroll(int32_t id) override {
    // Only the music bar is heard while it moves; voice and effect volumes are read on OK.
    if (id == 1001) ApplyMusic();
  }
  void ApplyMusic() {
    // The hook may be unset, in which case moving the bar has no audible effect.
    if (auto f = GetSettingsSoundHooks().applyMusicVolume) f(Value(1001));
  }
  void OnCommand(int32_t id, int32_t) override {
    if (id == ID_RESET) {
      SetValue(1001, GetMusicVol());
      SetValue(1002, GetVoiceVol());
      SetValue(1003, GetSoundVol());
      gUserSettings.talk_male = GetIsTalkMale();
      gUserSettings.talk_female = GetIsTalkFemale();
      gUserSettings.play_music = GetIsPlayMusic();
      gUserSettings.play_sound = GetIsPlaySound();
      ShowSwitches();
      // Reads the music bar, so it has to come after the bar was set to its default.
      ApplyMusic();
    } else if (id == ID_OK) {
      gUserSettings.music_volume = Value(1001);
      gUserSettings.voice_volume = Value(1002);
      gUserSettings.sound_volume = Value(1003);
      gUserSettings.talk_male = Value(1004) ? 0 : 1;
      gUserSettings.talk_female = Value(1005) ? 0 : 1;
      gUserSettings.play_music = Value(1006) ? 0 : 1;
      gUserSettings.play_sound = Value(1008) ? 0 : 1;
      End(1);
    } else if (id == ID_CANCEL) {
      End(2);
    }
  }
};

// Has no cancel button; the right click of the base class is what posts ID_CANCEL here.
class VoiceSetupDialog : public SettingsDialogBase {
 public:
  VoiceSetupDialog() {
    name = "VOICE_SETUP";
    title = std::string("音声個別設定");
    AddButtons(*this, false, false);
    Add(0, ControlKind::Label, std::string("ＯＦＦにする音声をチェックしてください"));
    // The labels start hidden, and OnInit shows those that have a text in gVoiceLabels.
    for (int j = 0; j < VOICE_LABEL_COUNT; ++j) Add(kVoiceLabelIds[j], ControlKind::Label, "").visible = false;
    // The numbered caption is a placeholder: OnInit replaces it with the character's name or
    // removes the box.
    for (int i = 0; i < VOICE_LEVEL_COUNT; ++i) Add(kVoiceBoxIds[i], ControlKind::CheckBox, "Check" + std::to_string(i));
    Add(1039, ControlKind::CheckBox, std::string("音声は全てOFF"));
  }
  void OnInit() override {
    for (int i = 0; i < VOICE_LEVEL_COUNT; ++i) {
      if (gVoiceNames[i][0]) {
        Find(kVoiceBoxIds[i])->text = ModelText(gVoiceNames[i]);
        // A tick means silent, so only level 0 is ticked; any other level shows an empty box.
        SetValue(kVoiceBoxIds[i], gUserSettings.voice_level[i] == 0 ? 1 : 0);
      } else {
        Remove(kVoiceBoxIds[i]);
      }
    }
    // The named characters in rows of three.
    int shown = 0;
    // Must follow the removals above: Find then returns null for unnamed entries, and shown counts
    // only the boxes left. Boxes 0, 3 and 6 start a new row, while 1, 2, 4 and 5 continue one.
    for (int i = 0; i < VOICE_LEVEL_COUNT; ++i)
      if (plat::Control* c = Find(kVoiceBoxIds[i])) c->sameLine = shown++ % 3 != 0;
    for (int j = 0; j < VOICE_LABEL_COUNT; ++j)
      if (gVoiceLabels[j][0]) {
        plat::Control* c = Find(kVoiceLabelIds[j]);
        c->text = ModelText(gVoiceLabels[j]);
        c->visible = true;
      }
    // Tied to talk_female alone, the same setting as box 1005 of the volume dialog.
    SetValue(1039, gUserSettings.talk_female ? 0 : 1);
  }
  void OnCommand(int32_t id, int32_t) override {
    if (id == ID_OK) {
      gUserSettings.talk_female = Value(1039) ? 0 : 1;
      for (int i = 0; i < VOICE_LEVEL_COUNT; ++i) {
        // Only the two ends are written: a ticked box stores 0 and an empty one 1000.
        gUserSettings.voice_level[i] = Value(kVoiceBoxIds[i]) ? 0 : 1000;
        char valueName[32];
        std::snprintf(valueName, sizeof valueName, "VoiceSetupLvl%d", i);
        // The levels go to the registry here, before the dialog ends; OpenVoiceSetupDialog adds
        // only TalkFemale.
        StoreUserValue(valueName, gUserSettings.voice_level[i]);
      }
      End(1);
    } else if (id == ID_CANCEL) {
      End(2);
    }
  }
};

class FontDialog : public SettingsDialogBase {
 public:
  FontDialog() {
    name = "SELFONT";
    title = std::string("フォント選択");
    AddButtons(*this, true, false);
    Add(0, ControlKind::Label, std::string("フォント名"));
    Add(ID_FONT_LIST, ControlKind::ComboBox, "").sameLine = true;
    // Room below the list, so that its drop-down shows a good number of faces.
    Add(ID_FONT_PREVIEW, ControlKind::Picture, "").height = 160;
  }
  void OnInit() override {
    BuildFontPreview(gFontFace);
    int32_t selected = -1;
    // BuildFontList returns CP932 names in the order of its index, so the items must be added in
    // the same order for selected to fit.
    for (const std::string& face : BuildFontList(&selected)) Find(ID_FONT_LIST)->items.push_back(ModelText(face.c_str()));
    // When no entry matches the current face, the first one is chosen.
    SetValue(ID_FONT_LIST, selected < 0 ? 0 : selected);
    OnPaint();
  }
  void OnPaint() override { PaintFontPreview(Find(ID_FONT_PREVIEW)->picture, gFontPreview); }
  void OnCommand(int32_t id, int32_t code) override {
    if (id == ID_FONT_LIST && code == plat::CBN_SELCHANGE) {
      // The list holds UTF-8, so the chosen text is converted back to CP932 before it serves as a
      // face name. The preview is rebuilt first because OnPaint draws from gFontPreview.
      BuildFontPreview(EngineText(SelectedText(ID_FONT_LIST)).c_str());
      OnPaint();
    } else if (id == ID_OK) {
      // With an empty list there is no choice to copy, and gFontFace keeps its face.
      if (!Find(ID_FONT_LIST)->items.empty()) CopySettingText(gFontFace, FONT_FACE_BYTES, EngineText(SelectedText(ID_FONT_LIST)).c_str());
      End(1);
    } else if (id == ID_CANCEL) {
      End(2);
    }
  }
};

// The registry holds the position in ids, not the control id. Reordering ids would change the
// meaning of values already saved.
struct RadioGroup {
  const char* valueName;
  std::vector<int32_t> ids;  // by index
};

class ExtraSetupDialog : public SettingsDialogBase {
 public:
  ExtraSetupDialog() {
    name = "EXTRASETUP";
    title = std::string("拡張設定");
    AddButtons(*this, true, false);
    // Each group in a captioned frame (box numbers 1 to 6); a control's box says where it is drawn.
    auto in = [](plat::Control& c, int32_t box, bool sameLine) -> plat::Control& {
      c.box = box;
      c.sameLine = sameLine;
      return c;
    };
    AddGroupBox(*this, 1, "ウインドウ色");
    const char* colours[] = {"緑", "青", "深青", "パープル", "プラム", "茶", "深緑", "灰"};
    // Two rows of four: entries 0 and 4 start a row. The ids come from colour_ because they are
    // not consecutive. The last argument of Add differs for each set of radios and is not the box
    // number: the radios in box 4 pass 3.
    for (int i = 0; i < 8; ++i) in(Add(colour_[i], ControlKind::Radio, std::string(colours[i]), 1), 1, i % 4 != 0);
    AddGroupBox(*this, 2, "'」'(閉じ括弧) 直後に文章が続く場合のキー待ち");
    in(Add(1081, ControlKind::Radio, std::string("クリックを待つ"), 2), 2, false);
    in(Add(1082, ControlKind::Radio, std::string("クリックを待たない"), 2), 2, true);
    AddGroupBox(*this, 3, "Ｈシーンの音声カット");
    in(Add(1004, ControlKind::CheckBox, std::string("♂ボイスをカット")), 3, false);
    in(Add(1005, ControlKind::CheckBox, std::string("♀ボイスをカット")), 3, true);
    in(Add(0, ControlKind::Label, std::string("※Ｈシーンに限り、性別のくくりで音声を自動停止します。")), 3, false);
    AddGroupBox(*this, 4, "クリックでの音声");
    in(Add(1090, ControlKind::Radio, std::string("音声を消去"), 3), 4, false);
    in(Add(1091, ControlKind::Radio, std::string("音声継続"), 3), 4, true);
    // The two H-scene groups and their note are kept, but not shown.
    const char* scene[] = {"通常プレイ", "ダイジェスト・モード", "完全カット"};
    AddGroupBox(*this, 5, "Ｈシーン（♂×♀）の動作").visible = false;
    // These radios exist although hidden, so OnInit ticks the stored choice and OK writes the same
    // index back.
    for (int i = 0; i < 3; ++i) in(Add(1083 + i, ControlKind::Radio, std::string(scene[i]), 4), 5, i != 0).visible = false;
    AddGroupBox(*this, 6, "Ｈシーン（♀×♀）の動作").visible = false;
    for (int i = 0; i < 3; ++i) in(Add(1086 + i, ControlKind::Radio, std::string(scene[i]), 5), 6, i != 0).visible = false;
    Add(0, ControlKind::Label,
        std::string("\n※ダイジェスト・モードは、あらすじ的にシーンが語られて終わります。\n※完全カットは、ストーリー上に謎が残る可能性があります。"))
        .visible = false;
  }
  void OnInit() override {
    for (const RadioGroup& g : Groups()) {
      int32_t index = ReadUserValue(g.valueName, 0);
      // A stored index outside the group ticks nothing. For KokkaWait, with two radios, a stored 5
      // leaves both empty, and OK then stores 0.
      if (index >= 0 && index < static_cast<int32_t>(g.ids.size())) CheckRadio(g.ids[static_cast<size_t>(index)]);
    }
    SetValue(1004, ReadUserValue("HOnseiMale", 0) ? 1 : 0);
    SetValue(1005, ReadUserValue("HOnseiFemale", 0) ? 1 : 0);
  }
  void OnCommand(int32_t id, int32_t) override {
    if (id == ID_OK) {
      std::vector<RadioGroup> groups = Groups();
      // The groups are picked by position, so these indices must follow the order in Groups():
      // SpkCont is 2, and the two scene groups are 3 and 4.
      StoreUserValue("WindowColor", SelectedIndex(groups[0]));
      StoreUserValue("KokkaWait", SelectedIndex(groups[1]));
      StoreUserValue("HOnseiMale", Value(1004) ? 1 : 0);
      StoreUserValue("HOnseiFemale", Value(1005) ? 1 : 0);
      StoreUserValue("HSceneNormal", SelectedIndex(groups[3]));
      StoreUserValue("HSceneYuri", SelectedIndex(groups[4]));
      StoreUserValue("SpkCont", SelectedIndex(groups[2]));
      End(1);
    } else if (id == ID_CANCEL) {
      End(2);
    }
  }

 private:
  std::vector<RadioGroup> Groups() const {
    // The two pointers select the vector's range constructor and copy all eight ids; the other
    // groups list their ids directly.
    return {{"WindowColor", {colour_, colour_ + 8}},
            {"KokkaWait", {1081, 1082}},
            {"SpkCont", {1090, 1091}},
            {"HSceneNormal", {1083, 1084, 1085}},
            {"HSceneYuri", {1086, 1087, 1088}}};
  }
  // The last ticked radio of the group; 0 when none is.
  int32_t SelectedIndex(const RadioGroup& g) {
    int32_t index = 0;
    for (size_t i = 0; i < g.ids.size(); ++i)
      if (Value(g.ids[i])) index = static_cast<int32_t>(i);
    return index;
  }
  static constexpr int32_t colour_[8] = {1054, 1055, 1075, 1076, 1077, 1078, 1079, 1089};
};

}  // namespace

int32_t OpenSpeedDialog() {
  SpeedDialog d;
  int32_t result = plat::DialogHosts().RunModal(d);
  // The dialog has already put the new speeds into gUserSettings on OK; this step makes them last
  // beyond the run.
  if (result == 1) StoreSpeedSettings();
  return result;
}

void StoreSpeedSettings() {
  StoreUserValue("EffectSpeed", gUserSettings.effect_speed);
  StoreUserValue("MojiSpeed", gUserSettings.moji_speed);
  StoreUserValue("AutoSpeed", gUserSettings.auto_speed);
}

void StoreVolumeSettings() {
  const UserSettings& s = gUserSettings;
  StoreUserValue("MusicVolume", s.music_volume);
  StoreUserValue("VoiceVolume", s.voice_volume);
  StoreUserValue("SoundVolume", s.sound_volume);
  StoreUserValue("TalkMale", s.talk_male);
  StoreUserValue("TalkFemale", s.talk_female);
  StoreUserValue("PlayMusic", s.play_music);
  StoreUserValue("PlaySound", s.play_sound);
}

int32_t OpenVolumeDialog() {
  VolumeDialog d;
  int32_t result = plat::DialogHosts().RunModal(d);
  if (result == 1) {
    StoreVolumeSettings();
    // Called after the dialog updated gUserSettings, so the sound side can pick up the new
    // switches. The hook may be unset.
    if (auto f = GetSettingsSoundHooks().applySoundSwitches) f();
  }
  return result;
}

int32_t OpenVoiceSetupDialog() {
  VoiceSetupDialog d;
  int32_t result = plat::DialogHosts().RunModal(d);
  if (result == 1) {
    StoreUserValue("TalkFemale", gUserSettings.talk_female);
    if (auto f = GetSettingsSoundHooks().applySoundSwitches) f();
  }
  return result;
}

int32_t OpenFontDialog() {
  FontDialog d;
  // OK has already changed gFontFace by the time this returns. No registry write happens here, so
  // the caller has to act on a result of 1.
  return plat::DialogHosts().RunModal(d);
}

int32_t OpenExtraSetupDialog() {
  ExtraSetupDialog d;
  // Nothing is left to store afterwards: the dialog writes its registry values itself before it
  // ends with 1.
  return plat::DialogHosts().RunModal(d);
}
