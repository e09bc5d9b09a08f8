/*
 * Calls the settings builtins the way a script does, by hash through the dispatcher, and checks
 * their answers together with the registry, gUserSettings and the font and voice buffers. Call
 * pushes the arguments and leaves the one result on the stack; Int and Str check its type, copy it
 * and pop it, so the stack is level again after each use. The fixture needs the script state
 * before anything can be pushed, and registers the settings builtins afresh for each test. The
 * dialog builtins run on the scripted host, where a dialog with no queued script ends as
 * cancelled.
 */
#include <string>
#include <variant>

#include "foundation/sjis.h"
#include "settings_fixture.h"
#include "shell/settings_builtins.h"
#include "shell/settings_dialog.h"
#include "text/font.h"
#include "vm/dispatch.h"
#include "vm/headless_run.h"
#include "vm/thread.h"
#include "vm/value.h"

namespace {

using Arg = std::variant<int32_t, std::string>;

class SettingsBuiltinsTest : public SettingsTest {
 protected:
  // The script state comes first because Call works on gCurrentFrame. Clearing the builtin table
  // before registering keeps entries from earlier tests out of it. A failed registration stops the
  // test, as later calls would have nothing to reach.
  void SetUp() override {
    SettingsTest::SetUp();
    EnsureScriptState();
    UnregisterAllBuiltins();
    ASSERT_TRUE(RegisterSettingsBuiltins());
    // A negative speed means the message window has none of its own, so the text speed getter
    // falls back to the user setting.
    gConsole.speed = -1;
  }
  void TearDown() override {
    ShutdownScriptState();
    UnregisterAllBuiltins();
    SettingsTest::TearDown();
  }
  // Calls through the dispatcher; the first argument ends on top.
  ScriptValue Call(uint32_t hash, std::vector<Arg> args = {}) {
    // Remembered before the pushes so the check below can tell that the builtin consumed its
    // arguments and left exactly one value, whatever their number.
    int32_t height = gCurrentFrame->sp;
    // Runs from the last argument to the first; the unsigned counter is tested before it is
    // decremented, so an empty list makes no pass and doesn't wrap.
    for (size_t k = args.size(); k-- > 0;) {
      if (auto* i = std::get_if<int32_t>(&args[k])) PushInt(*i);
      else PushString(std::get<std::string>(args[k]).c_str());
    }
    ::CallBuiltin(hash, static_cast<int32_t>(args.size()), false);
    EXPECT_EQ(gCurrentFrame->sp, height + 1);
    return gCurrentThread->stack[gCurrentFrame->sp - 1];
  }
  int32_t Int(uint32_t hash, std::vector<Arg> args = {}) {
    ScriptValue v = Call(hash, std::move(args));
    EXPECT_EQ(v.type, VT_INT);
    int32_t i = v.i;
    PopValue();
    return i;
  }
  std::string Str(uint32_t hash, std::vector<Arg> args = {}) {
    ScriptValue v = Call(hash, std::move(args));
    EXPECT_EQ(v.type, VT_STRING);
    // The text is copied before the pop, since the popped value may be what keeps the string
    // alive. A wrong type gives an empty string instead of reading v.str.
    std::string s = v.type == VT_STRING ? v.str->text : "";
    PopValue();
    return s;
  }
};

TEST_F(SettingsBuiltinsTest, SettersStoreTheirArgumentUncheckedAndGettersAnswerIt) {
  struct Case {
    uint32_t set, get;
    const char* valueName;
    const char* apply;  // the sound hook called, or null
  };
  // A get of 0 means the table has no getter to check for that setting; the three volumes are
  // instead checked through the sound hook they call.
  const Case cases[] = {{0x0C93FCB4u, 0x111BD910u, "EffectSpeed", nullptr},
                        {0x6501CC30u, 0xE5C70196u, "MojiSpeed", nullptr},
                        {0x6ED38886u, 0xEE154520u, "AutoSpeed", nullptr},
                        {0x072E738Cu, 0, "SoundVolume", "sound"},
                        {0x6EAEC2A0u, 0, "VoiceVolume", "voice"},
                        {0x0C7A0E97u, 0, "MusicVolume", "music"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.valueName);
    // One plain value and one negative value: both must come back as given, which shows that the
    // setters don't clamp.
    for (int32_t value : {1500, -3}) {
      SoundCalls().clear();
      EXPECT_EQ(Int(c.set, {value}), 0);
      EXPECT_EQ(Reg(c.valueName), value);
      if (c.get) EXPECT_EQ(Int(c.get), value);
      if (c.apply) EXPECT_EQ(SoundCalls(), (std::vector<SoundCall>{{c.apply, value}}));
      else EXPECT_TRUE(SoundCalls().empty());
    }
  }
  // The last pass of the loop set the music volume to -3, so the setter reached the record as well
  // as the registry and the hook.
  EXPECT_EQ(gUserSettings.music_volume, -3);
}

TEST_F(SettingsBuiltinsTest, GettersOfTheRecord) {
  gUserSettings.talk_male = 0;
  gUserSettings.talk_female = 1;
  gUserSettings.voice_continue = 1;
  // Values beyond 0 and 1 show that these getters pass the number on and don't reduce it to a
  // flag.
  gUserSettings.voice_panning = 2;
  gUserSettings.voice_musicdown = 3;
  gUserSettings.voice_musicdown_volume = 444;
  EXPECT_EQ(Int(0x02026AC6u), 0);
  EXPECT_EQ(Int(0x97BD691Du), 1);
  EXPECT_EQ(Int(0xE5DCEF92u), 1);
  EXPECT_EQ(Int(0x13C305DAu), 2);
  EXPECT_EQ(Int(0xC692BE76u), 3);
  EXPECT_EQ(Int(0xBFA74901u), 444);
}

TEST_F(SettingsBuiltinsTest, TextSpeedIsTheMessageWindowsOwnWhenItHasOne) {
  Int(0x6501CC30u, {500});
  EXPECT_EQ(Int(0xE5C70196u), 500);
  // The window's own speed of 70 now hides the stored 500 without changing it.
  gConsole.speed = 70;
  EXPECT_EQ(Int(0xE5C70196u), 70);
  gConsole.speed = -1;
}

TEST_F(SettingsBuiltinsTest, RegistryBackedValues) {
  Env("QUICKLOAD_FAILSAFE 1\n");
  EXPECT_EQ(Int(0x68BA0964u), 1);
  EXPECT_EQ(Int(0xDDD25909u), 0);
  EXPECT_EQ(Int(0x6FCB7185u, {5}), 0);
  EXPECT_EQ(Int(0xDAA321E8u, {6}), 0);
  EXPECT_EQ(Reg("QuickloadFailsafe"), 5);
  EXPECT_EQ(Reg("QuicksaveFailsafe"), 6);
  // The registry value 5 now wins over QUICKLOAD_FAILSAFE 1, which answered only while nothing was
  // stored.
  EXPECT_EQ(Int(0x68BA0964u), 5);
  EXPECT_EQ(Int(0xDDD25909u), 6);
  const std::pair<uint32_t, std::pair<const char*, int32_t>> fonts[] = {{0x3513EE87u, {"FontAnti", 1}},
                                                                       {0x735C88F1u, {"FontShadow", 1}},
                                                                       {0x22C23FA2u, {"Fuchidori", 1}},
                                                                       {0xF4F00701u, {"FontBold", 0}}};
  for (const auto& [hash, value] : fonts) {
    // The first read finds no registry value and gets the default, 1 for three effects and 0 for
    // bold; the second gets the stored 7 unchanged.
    EXPECT_EQ(Int(hash), value.second) << value.first;
    SetReg(value.first, 7);
    EXPECT_EQ(Int(hash), 7) << value.first;
  }
}

TEST_F(SettingsBuiltinsTest, VoiceNamesAndLabelsReplaceTheWholeListCutToTheirBuffers) {
  std::vector<Arg> many;
  // Builds 32 names, two more than the 30 slots checked below, so the surplus must be dropped.
  for (int i = 0; i < 32; ++i) many.push_back("n" + std::to_string(i));
  many[3] = std::string(200, 'x');
  EXPECT_EQ(Int(0xB3FFDFFAu, many), 0);
  EXPECT_STREQ(gVoiceNames[29], "n29");
  // 200 characters are cut to 127, which leaves room for the terminator in the buffer.
  EXPECT_EQ(std::string(gVoiceNames[3]), std::string(127, 'x'));
  EXPECT_EQ(Int(0xB3FFDFFAu, {std::string("a"), std::string("b")}), 0);
  EXPECT_STREQ(gVoiceNames[1], "b");
  // A shorter list must blank the slots it doesn't fill, or names from the previous call would
  // linger.
  for (int i = 2; i < 30; ++i) EXPECT_STREQ(gVoiceNames[i], "") << i;
  many.resize(16);
  EXPECT_EQ(Int(0x15D07DF8u, many), 0);
  EXPECT_STREQ(gVoiceLabels[14], "n14");
  EXPECT_EQ(Int(0x15D07DF8u, {std::string("only")}), 0);
  EXPECT_STREQ(gVoiceLabels[0], "only");
  EXPECT_STREQ(gVoiceLabels[1], "");
}

TEST_F(SettingsBuiltinsTest, VoiceLevelClampsItsIndexAndAnswersZeroWhileVoicesAreOff) {
  // Only the two ends are 0, so a clamped index is recognisable: 45 lands on 29 and -3 on 0, while
  // 28 still answers 1000.
  for (int32_t& l : gUserSettings.voice_level) l = 1000;
  gUserSettings.voice_level[0] = 0;
  gUserSettings.voice_level[29] = 0;
  gUserSettings.voice_level[5] = 1000;
  const std::pair<int32_t, int32_t> cases[] = {{45, 0}, {-3, 0}, {5, 1000}, {29, 0}, {28, 1000}};
  for (auto [index, level] : cases) EXPECT_EQ(Int(0x1F9F3D5Au, {index}), level) << index;
  // Switching the voices of talk_female off overrides the stored 1000 of index 5.
  gUserSettings.talk_female = 0;
  EXPECT_EQ(Int(0x1F9F3D5Au, {5}), 0);
}

TEST_F(SettingsBuiltinsTest, FontNameAndDefaultFace) {
  // The second argument goes to gAllowProportional. The face is cut to 63 characters here, the
  // default face below to 31.
  EXPECT_EQ(Int(0x1EC3C6BBu, {std::string(100, 'f'), 1}), 0);
  EXPECT_EQ(Str(0xC5270429u), std::string(63, 'f'));
  EXPECT_EQ(gAllowProportional, 1);
  EXPECT_EQ(Int(0xCD111B0Eu, {std::string(40, 'd')}), 0);
  EXPECT_EQ(std::string(gDefaultFace), std::string(31, 'd'));
}

TEST_F(SettingsBuiltinsTest, FontDialogAnswersTheChosenFaceAfterOkAndTheGivenOneAfterCancel) {
  // Script strings and face buffers hold CP932 while dialog items hold UTF-8, so the expected
  // names are converted but the list is searched with the plain literal.
  const std::string gothic = Utf8ToCp932("IPAゴシック");
  const std::string mincho = Utf8ToCp932("ＭＳ 明朝");
  Host().scripts.push_back([](plat::DialogSession& s) { s.Press(ID_CANCEL); });
  EXPECT_EQ(Str(0x95FF28F2u, {mincho, 0}), mincho);
  // Cancel without any action too.
  EXPECT_EQ(Str(0x95FF28F2u, {std::string("nothing"), 0}), "nothing");
  Host().scripts.push_back([&](plat::DialogSession& s) {
    plat::Control* list = s.dialog().Find(ID_FONT_LIST);
    ASSERT_NE(list, nullptr);
    // The index is looked up because the position depends on which fonts are installed.
    int32_t index = -1;
    for (size_t i = 0; i < list->items.size(); ++i)
      if (list->items[i] == "IPAゴシック") index = static_cast<int32_t>(i);
    ASSERT_GE(index, 0);
    s.Select(ID_FONT_LIST, index);
    EXPECT_STREQ(gFontPreview.face, gothic.c_str());
    s.Press(ID_OK);
  });
  EXPECT_EQ(Str(0x95FF28F2u, {mincho, 0}), gothic);
  // Each opening is recorded, including the one that had no script.
  EXPECT_EQ(Host().opened, (std::vector<std::string>{"SELFONT", "SELFONT", "SELFONT"}));
}

TEST_F(SettingsBuiltinsTest, ConfigDialogRunsTheTabbedDialog) {
  // The builtin answers 0, not the dialog's own 1 or 2.
  EXPECT_EQ(Int(0x4EA2D1FCu), 0);
  EXPECT_EQ(Host().opened, (std::vector<std::string>{"CONFIG_ALL"}));
}

}  // namespace
