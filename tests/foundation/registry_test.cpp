/*
 * Checks the registry-style settings, which are kept as one file for each pair of global and local
 * key below the fixture's configuration folder. Values go in through the write functions and are
 * read back as text or number, with the default used when a value is absent. Other tests look at
 * the store itself: its folder layout, a value of another type written past the wrappers, and a
 * flushed write from a process that is killed. The last test loads values into the settings
 * accessors and checks the limits applied on the way.
 */
#include <sys/wait.h>

#include "fixture.h"
#include "foundation/registry.h"
#include "foundation/settings.h"
#include "platform/settings_store.h"

class RegistryTest : public EngineTest {};

TEST_F(RegistryTest, RoundTripAndDefaults) {
  const char* g = "GAME";
  const char* l = "RUNTIME";
  char out[64];
  // Returns -1 for an absent value but still fills the buffer with the default.
  EXPECT_EQ(ReadRegString(g, l, "Name", "dflt", out, sizeof out), -1);
  EXPECT_STREQ(out, "dflt");
  EXPECT_EQ(ReadRegInt(g, l, "Count", 42), 42);
  EXPECT_FALSE(fs::exists(plat::Settings().FilePath(g, l))) << "reading never creates the key";

  // The line break and the percent sign have to survive being stored in a file.
  EXPECT_EQ(WriteRegString(g, l, "Name", "\x83\x7C text with spaces\n%"), 0);
  EXPECT_EQ(WriteRegInt(g, l, "Count", -17), 0);
  EXPECT_EQ(WriteRegString(g, l, "Empty", ""), 0);
  EXPECT_EQ(WriteRegStringFlush(g, l, "AbnormalTerminateFlg", "1"), 0);
  EXPECT_EQ(ReadRegString(g, l, "Name", "", out, sizeof out), 0);
  EXPECT_STREQ(out, "\x83\x7C text with spaces\n%");
  EXPECT_EQ(ReadRegInt(g, l, "count", 0), -17) << "value names ignore letter case";
  // An empty stored string counts as present: the call returns 0 and gives "" instead of the
  // default "x".
  EXPECT_EQ(ReadRegString(g, l, "Empty", "x", out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  // Written as text and read as a number, so reading an integer parses the stored text.
  EXPECT_EQ(ReadRegInt(g, l, "AbnormalTerminateFlg", 0), 1);
  EXPECT_EQ(WriteRegInt(g, l, "Count", 5), 0);
  EXPECT_EQ(ReadRegInt(g, l, "Count", 0), 5) << "overwritten in place";
  EXPECT_EQ(ReadRegInt(g, "OTHER", "Count", 9), 9) << "another pair is another file";
}

TEST_F(RegistryTest, StoredTextRules) {
  const char* g = "G";
  const char* l = "L";
  WriteRegString(g, l, "Mixed", "12abc");
  WriteRegString(g, l, "Long", "0123456789");
  WriteRegString(g, l, "Huge", std::string(512, 'h').c_str());
  WriteRegString(g, l, "Fits", std::string(511, 'f').c_str());
  plat::SettingsValue binary;
  binary.isString = false;
  // Digits on purpose: if the type were ignored, the read below would give 7 and not the default
  // 3.
  binary.data = "7";
  ASSERT_TRUE(plat::Settings().Write(g, l, "Number", binary, false));
  char out[600];
  EXPECT_EQ(ReadRegInt(g, l, "Mixed", 0), 12);
  EXPECT_EQ(ReadRegInt(g, l, "Number", 3), 3) << "a value of another type reads as absent";
  char small[8];
  EXPECT_EQ(ReadRegString(g, l, "Long", "", small, sizeof small), 0);
  // Eight bytes hold seven characters and the terminator, and a cut value still returns 0.
  EXPECT_STREQ(small, "0123456");
  EXPECT_EQ(ReadRegString(g, l, "Huge", "d", out, sizeof out), -1) << "512 bytes do not fit the read buffer";
  EXPECT_STREQ(out, "d");
  // 511 characters and the terminator fill the 512-byte read buffer exactly.
  EXPECT_EQ(ReadRegString(g, l, "Fits", "d", out, sizeof out), 0);
  EXPECT_EQ(std::strlen(out), 511u);
}

TEST_F(RegistryTest, KeyComponentsStayOneFolderEachAndNonAsciiWorks) {
  // Slashes inside a key become underscores, giving the folder ".._.._escape" and the file "a_b".
  // A key that is just ".." is stored as "_..".
  WriteRegInt("../../escape", "a/b", "V", 1);
  WriteRegInt("\x83\x51\x81\x5B\x83\x80", "..", "V", 2);  // "ゲーム"
  EXPECT_EQ(ReadRegInt("../../escape", "a/b", "V", 0), 1);
  EXPECT_EQ(ReadRegInt("\x83\x51\x81\x5B\x83\x80", "..", "V", 0), 2);
  // Everything stays inside the store, one folder and one file deep.
  for (auto& entry : fs::recursive_directory_iterator(root_ + "/config")) {
    std::string rel = fs::relative(entry.path(), root_ + "/config/velarn").string();
    EXPECT_NE(rel.rfind("../", 0), 0u) << rel;
    // One slash at most means a folder and a file in it, and nothing deeper.
    EXPECT_LE(std::count(rel.begin(), rel.end(), '/'), 1) << rel;
  }
  EXPECT_TRUE(fs::exists(root_ + "/config/velarn/.._.._escape/a_b"));
  EXPECT_FALSE(fs::exists(root_ + "/escape"));
  EXPECT_TRUE(fs::exists(root_ + "/config/velarn/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0/_.."));
}

TEST_F(RegistryTest, FlushedWriteSurvivesSigkill) {
  // Stored before the fork, so a 2 read later can only come from the child.
  WriteRegString("G", "L", "WinStat", "0");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    WriteRegStringFlush("G", "L", "WinStat", "2");
    // SIGKILL can't be caught, so no exit handler or late flush runs. The value must already have
    // left the process when the write returned.
    raise(SIGKILL);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(ReadRegInt("G", "L", "WinStat", -1), 2);
  // No temporary file is left beside the store.
  for (auto& entry : fs::directory_iterator(root_ + "/config/velarn/G"))
    EXPECT_EQ(entry.path().filename(), "L") << entry.path();
}

TEST_F(RegistryTest, SettingsAccessorsLimitTheirValues) {
  WriteRegInt(GetRegGlobal(), GetRegLocal(), "NANIDO", 9);
  WriteRegInt(GetRegGlobal(), GetRegLocal(), "GameSpeed", -3);
  WriteRegInt(GetRegGlobal(), GetRegLocal(), "FastVoicePlay", 1);
  WriteRegInt(GetRegGlobal(), GetRegLocal(), "FullScFreq", 75);
  LoadRegistrySettings(false);
  // The stored 9 is brought down to 4, and the -3 below is raised to 0.
  EXPECT_EQ(GetNanido(), 4);
  EXPECT_EQ(GetGameSpeed(), 0);
  EXPECT_EQ(GetFastVoicePlay(), 0) << "product mode";
  EXPECT_EQ(GetFullScFreq(), 75);
  // Never written by this test, so this is the default, as is the next one.
  EXPECT_EQ(GetLogNoVoice(), 1);
  EXPECT_EQ(GetAutoOpenErrorLine(), 1);
  LoadRegistrySettings(true);
  EXPECT_EQ(GetFastVoicePlay(), 1);

  // The return value counts the terminator: 4 + 1 = 5 for "next", and 259 + 1 = 260 for the name
  // that is cut.
  EXPECT_EQ(SetNextScriptName("next"), 5);
  EXPECT_STREQ(GetNextScriptName(), "next");
  EXPECT_EQ(SetNextScriptName(std::string(400, 'n').c_str()), 260);
  EXPECT_EQ(std::strlen(GetNextScriptName()), 259u);
  ClearNextScriptName();
  EXPECT_STREQ(GetNextScriptName(), "");
}
