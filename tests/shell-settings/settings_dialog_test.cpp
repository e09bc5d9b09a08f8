/*
 * Tests the single-purpose dialogs for speed, volume, voices, font and extra setup, plus the font
 * list behind the font dialog. Tests that open a dialog usually prepare settings, queue a script
 * and compare the return value, 1 for OK and 2 for cancel, with what reached memory, the registry
 * and the sound hooks. Two kinds of font source are used: a made-up table for exact filter rules,
 * and the installed fonts for real names and preview pixels. A test that sets a made-up source
 * puts the null source back at its end. Names in engine buffers are CP932, while dialog texts are
 * UTF-8.
 */
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "settings_fixture.h"
#include "foundation/sjis.h"
#include "shell/settings_dialog.h"
#include "text/font_engine_ft.h"

namespace {

using plat::DialogSession;
using SettingsDialogTest = SettingsTest;

// Stands outside the fixture, which is only an alias here. The queued script runs later, inside
// the next Open call, so whatever it captures by reference must still exist then.
void Queue(plat::ScriptedDialogHost::Script script) { plat::HeadlessDialogHost().scripts.push_back(std::move(script)); }

// Unlike the system page of the tabbed dialog, this one shows speeds as they are: 1200 stays 1200
// although EFFECTSPEED is 900.
TEST_F(SettingsDialogTest, SpeedDialogShowsTheSpeedsAndStoresThePositionsOnOk) {
  Env("CTRLKEYDEF 1\nEFFECTSPEED 900\n");
  gUserSettings.effect_speed = 1200;
  gUserSettings.moji_speed = 300;
  gUserSettings.auto_speed = 7000;
  gFastModeFlag = 1;
  Queue([](DialogSession& s) {
    plat::Dialog& d = s.dialog();
    EXPECT_EQ(d.Value(1001), 1200);
    EXPECT_EQ(d.Value(1002), 300);
    EXPECT_EQ(d.Value(1003), 5000);  // the trackbar's range ends at 5000
    EXPECT_EQ(d.Value(1004), 1);
    s.SetTrackbar(1001, 2500);
    s.SetCheck(1004, false);
    s.Press(ID_OK);
  });
  EXPECT_EQ(OpenSpeedDialog(), 1);
  EXPECT_EQ(Reg("EffectSpeed"), 2500);
  EXPECT_EQ(Reg("MojiSpeed"), 300);
  // OK stores the position, not the original value, so an untouched 7000 comes back as 5000.
  EXPECT_EQ(Reg("AutoSpeed"), 5000);
  EXPECT_EQ(gUserSettings.effect_speed, 2500);
  EXPECT_EQ(gFastModeFlag, 0);
  EXPECT_EQ(Reg("FastModeFlg_AR"), 0);
  // Reset shows the environment speeds and the box of CTRLKEYDEF 1.
  Queue([](DialogSession& s) {
    s.Press(ID_RESET);
    EXPECT_EQ(s.dialog().Value(1001), 900);
    EXPECT_EQ(s.dialog().Value(1002), 1000);
    EXPECT_EQ(s.dialog().Value(1004), 1);
    // A right click cancels, so the speeds and the box shown by the reset never reach the
    // settings.
    s.RightClick();
  });
  EXPECT_EQ(OpenSpeedDialog(), 2);
  EXPECT_EQ(gUserSettings.effect_speed, 2500);
  EXPECT_EQ(gFastModeFlag, 0);
}

TEST_F(SettingsDialogTest, SpeedDialogWithoutCtrlKeyDefHasNoSkipBoxAndLeavesTheFlag) {
  gFastModeFlag = 1;
  Queue([](DialogSession& s) {
    EXPECT_FALSE(s.dialog().Has(1004));
    s.Press(ID_OK);
  });
  EXPECT_EQ(OpenSpeedDialog(), 1);
  EXPECT_EQ(gFastModeFlag, 1);
  // With no box to read, OK must leave both the flag and its registry value alone instead of
  // treating the missing box as unticked.
  EXPECT_EQ(Reg("FastModeFlg_AR"), -12345);
}

TEST_F(SettingsDialogTest, VolumeDialogAppliesMusicAtOnceAndStoresEverythingOnOk) {
  LoadUserSettings();
  gUserSettings.talk_male = 0;
  Queue([](DialogSession& s) {
    plat::Dialog& d = s.dialog();
    EXPECT_EQ(d.title, std::string("サウンド設定"));
    EXPECT_EQ(d.Value(1001), 650);
    EXPECT_EQ(d.Value(1002), 1000);
    EXPECT_EQ(d.Value(1003), 650);
    EXPECT_EQ(d.Value(1004), 1);  // ticked means off
    EXPECT_EQ(d.Value(1005), 0);
    s.SetTrackbar(1001, 1200);  // clamped to 1000
    s.SetTrackbar(1002, 300);
    s.SetCheck(1006, true);
    s.SetCheck(1004, false);
    s.Press(ID_OK);
  });
  EXPECT_EQ(OpenVolumeDialog(), 1);
  // The log holds the clamped 1000, not the requested 1200. The voice trackbar was moved too but
  // calls no hook; its 300 is only stored.
  EXPECT_EQ(SoundCalls(), (std::vector<SoundCall>{{"music", 1000}, {"switches", 0}}));
  const std::pair<const char*, int32_t> stored[] = {{"MusicVolume", 1000}, {"VoiceVolume", 300}, {"SoundVolume", 650},
                                                    {"TalkMale", 1},       {"TalkFemale", 1},    {"PlayMusic", 0},
                                                    {"PlaySound", 1}};
  for (auto [name, value] : stored) EXPECT_EQ(Reg(name), value) << name;
  EXPECT_EQ(IsMusicOn(), 0);
}

TEST_F(SettingsDialogTest, VolumeDialogCancelKeepsTheMusicAppliedAndResetSwitchesStayInMemory) {
  Env("ISTALKMALE 0\nMUSICVOL 400\n");
  LoadUserSettings();
  // Set after loading so that memory differs from the environment; otherwise the reset would have
  // nothing visible to change.
  gUserSettings.talk_male = 1;
  gUserSettings.play_sound = 0;
  SetReg("TalkMale", 1);
  Queue([](DialogSession& s) {
    s.SetTrackbar(1001, 100);
    s.Press(ID_RESET);
    EXPECT_EQ(s.dialog().Value(1001), 400);
    EXPECT_EQ(s.dialog().Value(1004), 1);
    EXPECT_EQ(s.dialog().Value(1008), 0);
    s.Press(ID_CANCEL);
  });
  EXPECT_EQ(OpenVolumeDialog(), 2);
  // Both the drag to 100 and the reset to MUSICVOL 400 are heard at once. There is no switches
  // entry, because that call belongs to OK.
  EXPECT_EQ(SoundCalls(), (std::vector<SoundCall>{{"music", 100}, {"music", 400}}));
  EXPECT_EQ(gUserSettings.talk_male, 0);
  EXPECT_EQ(gUserSettings.play_sound, 1);
  EXPECT_EQ(gUserSettings.music_volume, 400);  // the volume itself is not changed by reset
  // Memory and registry now disagree on purpose: the reset put 0 into talk_male, and cancel left
  // the stored 1 untouched.
  EXPECT_EQ(Reg("TalkMale"), 1);
  EXPECT_EQ(Reg("MusicVolume"), -12345);
}

TEST_F(SettingsDialogTest, VolumeDialogRelabelsTheVoiceBoxes) {
  const std::string off = std::string("音声をＯＦＦ");
  const std::string alt = "ボイス";
  struct Case {
    std::string env;
    bool maleBox;
    std::string maleCaption;
  };
  // GENDERFREE alone removes the male box and gives the other a caption without gender. ALTGENDER
  // brings the first box back under its own caption.
  const Case cases[] = {{"", true, std::string("男性の音声をＯＦＦ")},
                        {"GENDERFREE 1\n", false, ""},
                        {"ALTGENDER " + Utf8ToCp932(alt) + "\nGENDERFREE 1\n", true, alt}};
  for (const Case& c : cases) {
    Env(c.env);
    // Capturing by reference works because OpenVolumeDialog runs the script within the same pass.
    // The script presses nothing, so the result is of no interest.
    Queue([&](DialogSession& s) {
      plat::Control* male = s.dialog().Find(1004);
      EXPECT_EQ(male != nullptr, c.maleBox) << c.env;
      if (male) EXPECT_EQ(male->text, c.maleCaption);
      EXPECT_EQ(s.dialog().Find(1005)->text, c.env.empty() ? std::string("女性の音声をＯＦＦ") : off);
    });
    OpenVolumeDialog();
  }
}

// A tick means muted, level 0; no tick means 1000. Control numbers are not simply 1004 plus the
// index: the last character, 29, has box 1038.
TEST_F(SettingsDialogTest, VoiceSetupShowsNamedCharactersAndStoresEveryLevel) {
  std::strcpy(gVoiceNames[0], "A");
  std::strcpy(gVoiceNames[29], "Z");
  std::strcpy(gVoiceLabels[2], "label");
  for (int32_t& l : gUserSettings.voice_level) l = 0;  // a nameless character gets 1000 on OK
  gUserSettings.voice_level[29] = 1000;
  gUserSettings.talk_female = 0;
  Queue([](DialogSession& s) {
    plat::Dialog& d = s.dialog();
    EXPECT_EQ(d.Find(1004)->text, "A");
    EXPECT_EQ(d.Value(1004), 1);
    EXPECT_EQ(d.Find(1038)->text, "Z");
    EXPECT_EQ(d.Value(1038), 0);
    // A character without a name gets no box at all, whereas a label without text exists but is
    // hidden.
    EXPECT_FALSE(d.Has(1005));
    EXPECT_FALSE(d.Has(1037));
    EXPECT_TRUE(d.Find(1057)->visible);
    EXPECT_EQ(d.Find(1057)->text, "label");
    EXPECT_FALSE(d.Find(1049)->visible);
    EXPECT_EQ(d.Value(1039), 1);
    s.SetCheck(1038, true);
    s.SetCheck(1039, false);
    s.Press(ID_OK);
  });
  EXPECT_EQ(OpenVoiceSetupDialog(), 1);
  EXPECT_EQ(gUserSettings.voice_level[0], 0);
  // Index 1 has no box, so its 0 became 1000, while A kept 0 because its box stayed ticked.
  EXPECT_EQ(gUserSettings.voice_level[1], 1000);
  EXPECT_EQ(gUserSettings.voice_level[29], 0);
  EXPECT_EQ(Reg("VoiceSetupLvl0"), 0);
  EXPECT_EQ(Reg("VoiceSetupLvl1"), 1000);
  EXPECT_EQ(Reg("VoiceSetupLvl29"), 0);
  EXPECT_EQ(Reg("TalkFemale"), 1);
  EXPECT_EQ(SoundCalls(), (std::vector<SoundCall>{{"switches", 0}}));
  // Esc (no cancel button) changes nothing.
  EXPECT_EQ(OpenVoiceSetupDialog(), 2);
}

// Each row that the list must reject differs from "Fixed" in one respect: an @ in front, charset
// 0, pitch 0, or type 1 or 2. メイリオ has the same numbers as "Fixed", so only its name can exclude
// it. "Prop" depends on gAllowProportional, and "Default" has the same pitch 2 but gets in as the
// default face.
std::vector<FontFamilyInfo> TestFamilies() {
  auto f = [](const char* full, int32_t charset, int32_t pitch, int32_t type, const char* face = nullptr) {
    FontFamilyInfo i;
    i.fullName = Utf8ToCp932(full);
    i.face = Utf8ToCp932(face ? face : full);
    i.charset = charset;
    i.pitchAndFamily = pitch;
    i.fontType = type;
    return i;
  };
  return {f("Fixed", 128, 1, 4),          f("@Fixed", 128, 1, 4),   f("Latin", 0, 1, 4),
          f("Prop", 128, 2, 4),           f("Zero", 128, 0, 4),     f("Raster", 128, 1, 1),
          f("Device", 128, 1, 2),         f("メイリオ", 128, 1, 4), f("ＦＵＬＬｗｉｄｅ", 128, 1, 4),
          f("Default", 128, 2, 4)};
}

TEST_F(SettingsDialogTest, FontListFiltersFamiliesAndMatchesTheFaceIgnoringCase) {
  SetFontFamilySource(TestFamilies);
  // Makes the "Default" row pass with pitch 2 even while proportional fonts are refused.
  std::strcpy(gDefaultFace, "Default");
  struct Case {
    int32_t proportional;
    const char* face;
    std::vector<std::string> list;
    int32_t selected;
  };
  const std::string full = Utf8ToCp932("ＦＵＬＬｗｉｄｅ");
  const Case cases[] = {
      {0, "fixed", {"Fixed", full, "Default"}, 0},
      {1, "PROP", {"Fixed", "Prop", full, "Default"}, 1},
      {0, "none", {"Fixed", full, "Default"}, -1},
  };
  for (const Case& c : cases) {
    gAllowProportional = c.proportional;
    std::strcpy(gFontFace, c.face);
    // Starts at -2 so that a BuildFontList that never wrote the index could not pass for the "no
    // match" answer of -1.
    int32_t selected = -2;
    EXPECT_EQ(BuildFontList(&selected), c.list) << c.face;
    EXPECT_EQ(selected, c.selected) << c.face;
  }
  // Case is ignored for full-width letters too, but full-width and half-width letters remain
  // different, and a face is not equal to a longer one that begins with it.
  std::string folded = Utf8ToCp932("ｆｕｌｌＷＩＤＥ");
  EXPECT_TRUE(FaceEqualsFolded(full.c_str(), folded.c_str()));
  EXPECT_FALSE(FaceEqualsFolded(full.c_str(), "FULLWIDE"));
  EXPECT_FALSE(FaceEqualsFolded("ab", "abc"));
  SetFontFamilySource(nullptr);
}

TEST_F(SettingsDialogTest, FontDialogSelectsTheFirstEntryWhenNoneMatchesAndBuildsThePreview) {
  SetFontFamilySource(TestFamilies);
  gAllowProportional = 1;
  std::strcpy(gFontFace, "unknown");
  Queue([](DialogSession& s) {
    EXPECT_EQ(s.dialog().Value(ID_FONT_LIST), 0);
    EXPECT_EQ(gFontPreview.width, 10);
    EXPECT_EQ(gFontPreview.pitchAndFamily, 2);
    EXPECT_EQ(gFontPreview.height, 24);
    EXPECT_EQ(gFontPreview.weight, 400);
    EXPECT_EQ(gFontPreview.charset, 128);
    // The preview starts from the current face although entry 0 is selected; the selection
    // replaces it only when OK stores "Fixed".
    EXPECT_STREQ(gFontPreview.face, "unknown");
    s.Press(ID_OK);
  });
  EXPECT_EQ(OpenFontDialog(), 1);
  EXPECT_STREQ(gFontFace, "Fixed");
  // An empty list leaves the face alone.
  SetFontFamilySource([] { return std::vector<FontFamilyInfo>{}; });
  Queue([](DialogSession& s) { s.Press(ID_OK); });
  EXPECT_EQ(OpenFontDialog(), 1);
  EXPECT_STREQ(gFontFace, "Fixed");
  SetFontFamilySource(nullptr);
  EXPECT_EQ(std::string(kFontSample), Utf8ToCp932("文字サンプルです。１２３４"));
}

// The installed IPA fonts (a dependency of the project) stand for the system's fonts.
TEST_F(SettingsDialogTest, InstalledJapaneseFontsFillTheListAndThePreviewPaintsTheChosenFace) {
  SetFontFamilySource(nullptr);
  auto has = [](const std::vector<std::string>& list, const char* utf8) {
    return std::find(list.begin(), list.end(), Utf8ToCp932(utf8)) != list.end();
  };
  gAllowProportional = 0;
  std::vector<std::string> fixed = BuildFontList(nullptr);
  EXPECT_TRUE(has(fixed, "IPAゴシック"));
  EXPECT_TRUE(has(fixed, "IPA明朝"));
  EXPECT_FALSE(has(fixed, "IPA Pゴシック"));  // proportional
  EXPECT_FALSE(has(fixed, "DejaVu Sans Mono"));  // no Japanese
  gAllowProportional = 1;
  EXPECT_TRUE(has(BuildFontList(nullptr), "IPA Pゴシック"));

  gAllowProportional = 0;
  std::strcpy(gFontFace, Utf8ToCp932("IPAゴシック").c_str());
  std::vector<uint8_t> gothic, mincho;
  Queue([&](DialogSession& s) {
    plat::Control* list = s.dialog().Find(ID_FONT_LIST);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->items[static_cast<size_t>(list->value)], "IPAゴシック");
    // A reference, so it shows the repainted picture after the selection below; the first pixels
    // and the version have to be copied to be compared.
    const plat::PictureData& p = s.dialog().Find(ID_FONT_PREVIEW)->picture;
    ASSERT_GT(p.width, 0);
    // Three bytes per pixel, with no padding at the end of a row.
    ASSERT_EQ(p.bgr.size(), static_cast<size_t>(p.width) * p.height * 3);
    EXPECT_NE(std::count(p.bgr.begin(), p.bgr.end(), 0), 0);    // ink
    EXPECT_NE(std::count(p.bgr.begin(), p.bgr.end(), 240), 0);  // paper
    gothic = p.bgr;
    const uint32_t version = p.version;
    auto at = std::find(list->items.begin(), list->items.end(), "IPA明朝");
    ASSERT_NE(at, list->items.end());
    s.Select(ID_FONT_LIST, static_cast<int32_t>(at - list->items.begin()));
    // The version has to change with each repaint that a selection causes, which is how a holder
    // of the picture can tell that it is new.
    EXPECT_NE(p.version, version);
    mincho = p.bgr;
    s.Press(ID_OK);
  });
  EXPECT_EQ(OpenFontDialog(), 1);
  EXPECT_NE(gothic, mincho);
  EXPECT_EQ(std::string(gFontFace), Utf8ToCp932("IPA明朝"));
}

// A font file a game adds (here the IPA Gothic file with its family renamed to
// "VLNGothic" / "VLNゴシック", names of the same length) joins the list.
TEST_F(SettingsDialogTest, FontsAGameAddsAreOffered) {
  std::ifstream in("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", std::ios::binary);
  ASSERT_TRUE(in) << "the IPA Gothic font is not installed";
  // The extra parentheses keep this line from being parsed as a function declaration.
  std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto rename = [&](const std::string& from, const std::string& to) {
    // The search resumes behind the replaced text. Equal lengths matter because a font file finds
    // its tables and names by byte offset, which a longer or shorter name would shift.
    for (size_t at = font.find(from); at != std::string::npos; at = font.find(from, at + to.size()))
      font.replace(at, from.size(), to);
  };
  // Names in the font's name table may be UTF-16 with the high byte first, so the pattern is built
  // in that order.
  auto utf16 = [](const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
    return out;
  };
  rename("IPAGothic", "VLNGothic");
  rename(utf16(u"IPAGothic"), utf16(u"VLNGothic"));
  rename(utf16(u"IPAゴシック"), utf16(u"VLNゴシック"));
  // The process id keeps test processes running at the same time from writing the same file.
  const std::string path = (std::filesystem::temp_directory_path() / ("velarn-added-font-" + std::to_string(getpid()) + ".ttf")).string();
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // engine opens it.
  std::ofstream(path, std::ios::binary) << font;

  gAllowProportional = 0;
  const std::string added = Utf8ToCp932("VLNゴシック");
  // Builds the list anew on each call, so the two checks see the fonts known before and after the
  // file is added.
  auto listed = [&] {
    std::vector<std::string> list = BuildFontList(nullptr);
    return std::find(list.begin(), list.end(), added) != list.end();
  };
  EXPECT_FALSE(listed());
  ASSERT_TRUE(GetFreeTypeFontEngine()->AddFontFile(path.c_str()));
  EXPECT_TRUE(listed());
  // The engine is shared with other tests, so the font is taken out again before its file is
  // deleted.
  GetFreeTypeFontEngine()->RemoveFontFile(path.c_str());
  std::filesystem::remove(path);
}

TEST_F(SettingsDialogTest, ExtraSetupLoadsAndStoresEveryGroupIncludingTheHiddenOnes) {
  // The groups start from different values so that a mixed-up load or store would show.
  const std::pair<const char*, int32_t> start[] = {{"WindowColor", 7}, {"KokkaWait", 1}, {"HOnseiMale", 1},
                                                   {"HOnseiFemale", 0}, {"HSceneNormal", 2}, {"HSceneYuri", 1},
                                                   {"SpkCont", 9}};  // out of range: no radio
  for (auto [name, value] : start) SetReg(name, value);
  Queue([](DialogSession& s) {
    plat::Dialog& d = s.dialog();
    EXPECT_EQ(d.Value(1089), 1);
    EXPECT_EQ(d.Value(1054), 0);
    EXPECT_EQ(d.Value(1082), 1);
    EXPECT_EQ(d.Value(1004), 1);
    // This radio is hidden, yet it still carries its stored value, which is how OK can write the
    // hidden groups back unchanged.
    EXPECT_EQ(d.Value(1085), 1);
    EXPECT_FALSE(d.Find(1085)->visible);
    EXPECT_EQ(d.Value(1090) + d.Value(1091), 0);
    s.Click(1076);
    s.Click(1005);
    s.Press(ID_OK);
  });
  EXPECT_EQ(OpenExtraSetupDialog(), 1);
  // The two clicks turn WindowColor 7 into 3 and HOnseiFemale 0 into 1. SpkCont had no radio
  // chosen for 9, and OK stores that as 0.
  const std::pair<const char*, int32_t> end[] = {{"WindowColor", 3}, {"KokkaWait", 1}, {"HOnseiMale", 1},
                                                 {"HOnseiFemale", 1}, {"HSceneNormal", 2}, {"HSceneYuri", 1},
                                                 {"SpkCont", 0}};
  for (auto [name, value] : end) EXPECT_EQ(Reg(name), value) << name;
  // Cancel stores nothing.
  SetReg("WindowColor", 5);
  Queue([](DialogSession& s) {
    s.Click(1054);
    s.Press(ID_CANCEL);
  });
  EXPECT_EQ(OpenExtraSetupDialog(), 2);
  EXPECT_EQ(Reg("WindowColor"), 5);
}

}  // namespace
