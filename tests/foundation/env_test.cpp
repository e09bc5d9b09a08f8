/*
 * Feeds environment text to the reader, from memory or from a mounted archive, and checks what the
 * getters find. GetEnvString and GetEnvInt answer from the current list and take a default, while
 * named getters such as GetMusicVol keep their first answer. Text therefore has to be read before
 * a named getter's first call, and a changed list shows there only after ResetEnvCaches.
 */
#include "fixture.h"
#include "foundation/texts.h"

class EnvTest : public EngineTest {
 protected:
  void Read(const std::string& text) { ReadEnvText(text.data(), text.size()); }
  std::string Str(const char* key) {
    char buf[512];
    return GetEnvString(key, buf, sizeof buf, "<none>");
  }
};

TEST_F(EnvTest, LineGrammar) {
  // A value ends at its first blank, so TWO gives "first". A '|' does not end it and turns into a
  // blank afterwards, which is how HELP_FILE keeps both words.
  Read(
      "TITLE1 plain\n"
      "/COMMENT1 no\n"
      " INDENTED no\n"
      "\tTABBED no\n"
      "\n"
      "HELP_FILE user|manual.chm\n"
      "TWO first second\n"
      "NOVALUE\n"
      "CRLF value\r\n"
      "DUP first\n"
      "DUP second\n"
      "client_width 800\n"
      "NUM 12px\n"
      "WORD abc\n"
      // ポ is 83 7C: its trail byte is a '|' that must stay; the lone '|' becomes a blank.
      "KANA \x83\x7C|\x83\x7C\n"
      "PIPES a||b\n");
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"TITLE1", "plain"},       {"/COMMENT1", "<none>"}, {"INDENTED", "<none>"},  {"TABBED", "<none>"},
      {"HELP_FILE", "user manual.chm"}, {"TWO", "first"},  {"NOVALUE", "<none>"},   {"CRLF", "value"},
      {"DUP", "first"},          {"CLIENT_WIDTH", "<none>"}, {"client_width", "800"},
      {"KANA", "\x83\x7C \x83\x7C"}, {"PIPES", "a  b"},
  };
  for (const Case& c : cases) EXPECT_EQ(Str(c.key), c.value) << c.key;
  // Leading digits are taken and text without any gives 0; the default is for missing keys, such
  // as CLIENT_WIDTH beside client_width.
  EXPECT_EQ(GetEnvInt("NUM", -5), 12);
  EXPECT_EQ(GetEnvInt("WORD", -5), 0);
  EXPECT_EQ(GetEnvInt("CLIENT_WIDTH", 640), 640);
}

TEST_F(EnvTest, ValueMustBeginWithin99BytesOfTheKey) {
  // Tabs and '\r' count as blanks: 98 tabs and one '\r' make 99, just within reach.
  Read("NEAR" + std::string(99, ' ') + "yes\n" + "FAR" + std::string(100, ' ') + "no\n" + "TABS" +
       std::string(98, '\t') + "\r" + "ok\n");
  EXPECT_EQ(Str("NEAR"), "yes");
  EXPECT_EQ(Str("FAR"), "<none>");
  EXPECT_EQ(Str("TABS"), "ok");
  // A key that fills the buffer has nothing after it; the scan stops at the buffer's end.
  Read(std::string(511, 'K') + "\n");
  // 505 letters and 6 blanks make 511 bytes, which fill one read, so only blanks follow the key.
  Read(std::string(505, 'L') + "      \n");
  EXPECT_EQ(Str(std::string(505, 'L').c_str()), "<none>");
}

TEST_F(EnvTest, EofMarkerAndTheLineLimit) {
  Read("BEFORE 1\n[EOF] anything\nAFTER 1\n");
  EXPECT_EQ(GetEnvInt("BEFORE", 0), 1);
  EXPECT_EQ(GetEnvInt("AFTER", 0), 0);

  FreeEnvList();
  std::string text;
  // One line more than the reader takes: K400 is the last one kept.
  for (int i = 1; i <= 401; ++i) text += "K" + std::to_string(i) + " " + std::to_string(i) + "\n";
  Read(text);
  EXPECT_EQ(GetEnvInt("K400", 0), 400);
  EXPECT_EQ(GetEnvInt("K401", 0), 0);

  // A long line counts as several reads; its second read is a line of its own.
  FreeEnvList();
  // "LONG " and 506 letters fill a read of 511 bytes, and TAIL 7 becomes the second. K1 is then
  // read 3, K398 is read 400 and K399 falls past the limit.
  text = "LONG " + std::string(506, 'v') + "TAIL 7\n";
  for (int i = 1; i <= 399; ++i) text += "K" + std::to_string(i) + " " + std::to_string(i) + "\n";
  Read(text);
  EXPECT_EQ(Str("LONG"), std::string(506, 'v'));
  EXPECT_EQ(GetEnvInt("TAIL", 0), 7);
  EXPECT_EQ(GetEnvInt("K398", 0), 398);
  EXPECT_EQ(GetEnvInt("K399", 0), 0);
}

TEST_F(EnvTest, GetEnvStringCutsToTheBuffer) {
  Read("URL " + std::string(300, 'u') + "\n");
  char buf[128];
  std::memset(buf, 'X', sizeof buf);
  GetEnvString("URL", buf, sizeof buf, "");
  EXPECT_EQ(std::strlen(buf), 127u);
  GetEnvString("MISSING", buf, sizeof buf, "dflt");
  EXPECT_STREQ(buf, "dflt");
  // The buffer held 127 letters from the call before, so zeros here show that the rest is cleared,
  // not just terminated.
  for (size_t i = 4; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '\0');
}

TEST_F(EnvTest, FileInsideAnArchiveIsReadNoFurtherThanItsMember) {
  // The member after the environment file holds lines that must not be read.
  WriteArchive("update.arc", {M("velarn.env", "TITLEBAR MyGame\nCLIENT_WIDTH 800"), M("zz.txt", "\nSTRAY 1\n")}, 2);
  ASSERT_EQ(MountArchiveOrFolder("update", 0), 1);
  ASSERT_EQ(DataFileExists("velarn.env"), 1);
  // The member ends without a newline, and its last line must still count. Reading on would meet
  // the next member's leading newline and take STRAY as a line.
  EXPECT_EQ(ReadEnvFile("velarn.env"), 0);
  EXPECT_EQ(GetEnvInt("CLIENT_WIDTH", 0), 800);
  EXPECT_EQ(GetEnvInt("STRAY", 0), 0);
  EXPECT_STREQ(GetTitleBar(), "MyGame");
}

TEST_F(EnvTest, KeptKeysAndTheirDefaults) {
  Read("MUSICVOL 300\nALTGENDER Friend\nINDENTOFFSET -999\n");
  struct Case {
    int32_t (*get)();
    int32_t expect;
  } cases[] = {
      {GetClientWidth, 640},   {GetClientHeight, 480},   {GetSpaceIndent, 1},
      {GetNamePopup, 1},       {GetPiraMenu, 0},         {GetKinsokuType, 0},      {GetEffectSpeed, 1000},
      {GetMojiSpeed, 1000},    {GetAutoSpeed, 1000},     {GetMusicVol, 300},       {GetVoiceVol, 1000},
      {GetSoundVol, 650},      {GetIsTalkMale, 1},       {GetIsTalkFemale, 1},     {GetIsPlayMusic, 1},
      {GetIsPlaySound, 1},     {GetGenderFree, 0},       {GetVoiceSkipDef, 0},     {GetNoUpdateOnWait0, 0},
      {GetIsVoiceContinue, 0}, {GetIsVoicePanning, 0},   {GetCtrlKeyDef, 0},       {GetLoadSaveDisable, 0},
      {GetFontCacheSmart, 0},  {GetIgnoreScreenMode, 0}, {GetDetectWideMonitor, 1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].get(), cases[i].expect) << "getter " << i;
  EXPECT_EQ(GetIndentOffset(), -999) << "written value equal to the not-read mark";
  EXPECT_STREQ(GetRegGlobal(), "VELARN_SYSTEM");
  EXPECT_STREQ(GetRegLocal(), "VELARN_RUNTIME");
  EXPECT_STREQ(GetTitleBar(), kEnvDefaultTitleBar);
  EXPECT_STREQ(GetAltGender(), "Friend");
  // Kept for the run: a changed list does not change a value already read.
  FreeEnvList();
  EXPECT_EQ(GetMusicVol(), 300);
  ResetEnvCaches();
  // List and kept values are both gone, and this key's default is null, not an empty string.
  EXPECT_EQ(GetAltGender(), nullptr);
}

TEST_F(EnvTest, LoadSaveDisableGraysTheSaveAndLoadCommandsOnce) {
  static std::vector<uint32_t> grayed;
  grayed.clear();
  // Set before the first GetLoadSaveDisable, which does the graying; the second call returns the
  // kept value, so four ids arrive, not eight.
  SetMenuGrayHook([](uint32_t id) { grayed.push_back(id); });
  Read("LOADSAVEDISABLE 1\n");
  EXPECT_EQ(GetLoadSaveDisable(), 1);
  EXPECT_EQ(GetLoadSaveDisable(), 1);
  EXPECT_EQ(grayed, (std::vector<uint32_t>{40009, 40011, 40010, 40012}));
  // The hook would outlive the test and go on filling grayed.
  SetMenuGrayHook(nullptr);
}
