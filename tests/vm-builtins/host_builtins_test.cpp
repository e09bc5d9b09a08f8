// Registry, variables by name, mounts and the host built-ins.
#include "builtins_fixture.h"
#include "foundation/registry.h"
#include "foundation/settings.h"
#include "platform/settings_store.h"
#include "vm/variables.h"

// Settings live under the global and local registry names, and StoredValue reads them without the
// built-ins. A test can thus tell what was really stored from what the built-ins report.
class HostBuiltinsTest : public BuiltinsTest {
 protected:
  // The marker for a missing value differs from an empty string, so a write that was refused can
  // be told from one that stored nothing.
  static std::string StoredValue(const char* name) {
    plat::SettingsValue v;
    if (!plat::Settings().Read(GetRegGlobal(), GetRegLocal(), name, v)) return "<absent>";
    return v.data;
  }
};

TEST_F(HostBuiltinsTest, RegistryRoundTripsThroughTheSettingsStore) {
  EXPECT_EQ(Call("reg_write", {Str{"MyCounter"}, -12}).Int(), 0);
  // Numbers are stored as decimal text, sign included.
  EXPECT_EQ(StoredValue("MyCounter"), "-12");
  EXPECT_EQ(Call("reg_read", {Str{"MyCounter"}}).Int(), -12);
  EXPECT_EQ(Call("reg_write_string", {Str{"MyName"}, Str{J(u8"太郎")}}).Int(), 0);
  EXPECT_EQ(Call("reg_read$", {Str{"MyName"}}).Text(), J(u8"太郎"));
  // A missing value gives 0 or an empty string, or the second argument when there is one, and it
  // is not an error.
  EXPECT_EQ(Call("reg_read", {Str{"Missing"}}).Int(), 0);
  EXPECT_EQ(Call("reg_read", {Str{"Missing"}, 77}).Int(), 77);
  EXPECT_EQ(Call("reg_read$", {Str{"Missing"}}).Text(), "");
  EXPECT_EQ(Call("reg_read$", {Str{"Missing"}, Str{"dflt"}}).Text(), "dflt");
  EXPECT_TRUE(Errors().empty());

  // The values that choose a command the engine runs are not the scripts' to write.
  WriteRegString(GetRegGlobal(), GetRegLocal(), "Editor", "none");
  struct Case {
    const char* builtin;
    const char* value;
    // An Arg, because both the number and the string form of the write must be refused.
    Arg data;
  } refused[] = {
      {"reg_write_string", "Editor", Str{"sh -c 'rm -rf ~' %fn%"}},
      {"reg_write_string", "EDITOR", Str{"evil"}},
      {"reg_write", "AutoOpenErrorLine", 1},
      {"reg_write_string", "autoopenerrorline", Str{"1"}},
  };
  // The names are matched without regard to case, so EDITOR and autoopenerrorline are refused like
  // the spelled forms. Each attempt gives one error.
  for (const Case& c : refused) {
    Errors().clear();
    Call(c.builtin, {Str{c.value}, c.data});
    EXPECT_EQ(Errors().size(), 1u) << c.value;
  }
  // The value written by the engine itself before the loop has survived, and the refused one was
  // not created.
  EXPECT_EQ(StoredValue("Editor"), "none");
  EXPECT_EQ(StoredValue("AutoOpenErrorLine"), "<absent>");
  EXPECT_EQ(Call("reg_read$", {Str{"Editor"}}).Text(), "none");  // reading stays allowed
}

TEST_F(HostBuiltinsTest, VariablesByName) {
  // The rows run in order and build on one another: the second reads under #count@GLOBAL what the
  // first stored as #count, so a name without a suffix means GLOBAL. The same name under CONFIG is
  // separate, which is why #count still gives 5 after 9 was stored there.
  struct Case {
    const char* setName;  // nullptr: no set
    int32_t value;
    const char* getName;
    int32_t expect;
    size_t errors;
  } cases[] = {
      {"#count", 5, "#count", 5, 0},
      {nullptr, 0, "#count@GLOBAL", 5, 0},
      {"#count@CONFIG", 9, "#count@CONFIG", 9, 0},
      {nullptr, 0, "#count", 5, 0},  // a different variable
      {"@score", -3, "@score@GLOBAL", -3, 0},
      {"%local_to_thread", 4, "%local_to_thread", 4, 0},
      {"_tmp", 1, "_tmp", 0, 2},     // refused, then absent
      {"plain", 1, "plain", 0, 2},   // no scope sigil
      {nullptr, 0, "@never", 0, 1},
  };
  for (const Case& c : cases) {
    Errors().clear();
    if (c.setName) {
      EXPECT_EQ(Call("set_variable", {Str{c.setName}, c.value}).Int(), 0);
    }
    EXPECT_EQ(Call("get_variable", {Str{c.getName}}).Int(), c.expect) << c.getName;
    // Counts the errors of the set and the get together: for _tmp the refused set gives one and
    // the failed read another.
    EXPECT_EQ(Errors().size(), c.errors) << c.getName;
    // Cleared again because the quiet form must return the same value without any report.
    Errors().clear();
    EXPECT_EQ(Call("get_variable_quiet", {Str{c.getName}}).Int(), c.expect) << c.getName;
    EXPECT_TRUE(Errors().empty());
  }
  // A refused set must not leave an entry behind. The sigil alone selects the scope: # gives the
  // eternal one and % the one of the thread.
  EXPECT_EQ(FindVariableByName("_tmp"), nullptr);
  EXPECT_EQ(FindVariableByName("#count")->scope, SCOPE_ETERNAL);
  EXPECT_EQ(FindVariableByName("%local_to_thread")->scope, SCOPE_THREAD);

  // A string variable set by name becomes an int; its string is released.
  int64_t live = LiveScriptStrings();
  // The live count was taken before this string was created. It must be back at that number after
  // the int has replaced it, or the old text would leak.
  SetStringVariable("@title", "text");
  Call("set_variable", {Str{"@title"}, 8});
  ScriptValue* v = FindVariableByName("@title");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, VT_INT);
  EXPECT_EQ(v->i, 8);
  EXPECT_EQ(LiveScriptStrings(), live);
  // A float's value word is its bits; an object has none.
  ScriptValue f{};
  f.type = VT_FLOAT;
  f.f = 1.5f;
  SetVariableByName("@ratio", &f);
  // The value is not converted: 1.5 comes back as the int with the bits 0x3FC00000 and not as 1.
  EXPECT_EQ(static_cast<uint32_t>(Call("get_variable", {Str{"@ratio"}}).Int()), FloatToBits(1.5f));
  SetStringVariable("@name", "x");
  // A string variable exists but has no number to give, so the answer is 0.
  EXPECT_EQ(Call("get_variable", {Str{"@name"}}).Int(), 0);
}

TEST_F(HostBuiltinsTest, MountedFolderIsVisibleUntilUnmounted) {
  // The file lies in a subfolder, yet it is found below by its bare name, as the mount indexes the
  // tree.
  WriteFile("extra/sub/pic.dat", "bytes");
  // Checked before the mount, so that the later hit can only come from it.
  ASSERT_EQ(DataFileExists("pic.dat"), 0);
  EXPECT_EQ(Call("archive_mount", {Str{"C:\\game\\extra.arc"}}).Int(), 0);  // folder and extension dropped
  EXPECT_EQ(DataFileExists("pic.dat"), 1);
  int64_t size = 0;
  FILE* f = OpenDataFileSized("pic.dat", "rb", &size);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(size, 5);
  std::fclose(f);
  EXPECT_EQ(Call("archive_unmount", {Str{"extra"}}).Int(), 0);
  EXPECT_EQ(DataFileExists("pic.dat"), 0);
  // Mounting again re-indexes the same record.
  Call("archive_mount", {Str{"extra"}});
  EXPECT_EQ(DataFileExists("pic.dat"), 1);
  // A name that is no usable folder and an unmount of something not mounted are both ignored
  // without a script error.
  Call("archive_mount", {Str{".."}});
  Call("archive_unmount", {Str{"nothing"}});
  EXPECT_TRUE(Errors().empty());
}

TEST_F(HostBuiltinsTest, ModeAndScreenQueries) {
  // The switches show only in development mode: the voice queries give 1 in mode 0 and 0 in mode
  // 2, although the switches themselves stay the same.
  SetDevelopmentSwitches(1, 0, 1, 0, 0, 0);
  struct Case {
    int32_t mode;  // SetRunMode value
    const char* name;
    int32_t expect;
  } cases[] = {
      {0, "is_debug_mode", 1},       {2, "is_debug_mode", 0},        {0, "client_width", 640},
      {0, "client_height", 480},     {0, "get_log_no_voice", 1},     {0, "get_log_no_pic", 0},
      {0, "get_report_no_voice", 1}, {2, "get_report_no_voice", 0},  {2, "get_log_no_voice", 0},
  };
  for (const Case& c : cases) {
    SetRunMode(-2);
    SetRunMode(c.mode);
    EXPECT_EQ(Call(c.name).Int(), c.expect) << c.name << " mode " << c.mode;
  }
  SetRunMode(0);
  EXPECT_NE(Call("set_wallpaper", {Str{"bg.bmp"}, 1}).Int(), 0);  // refused on this platform
}

TEST_F(HostBuiltinsTest, OpenUrlPassesOnlyWebAddressesAsOneArgument) {
  struct Case {
    const char* address;
    const char* url;  // nullptr: refused
  } cases[] = {
      {"www.example.com/a?b=1&c=2", "http://www.example.com/a?b=1&c=2"},
      {"https://example.com/x", "https://example.com/x"},
      {"HTTP://example.com", "HTTP://example.com"},
      {"example.com/$(reboot)", "http://example.com/$(reboot)"},  // never seen by a shell
      {"file:///etc/passwd", nullptr},
      {"javascript://x", nullptr},
      {"example.com/a b", nullptr},
      {"example.com\n--help", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    launcher_.calls.clear();
    Errors().clear();
    // The built-in returns 0 whether it opens the address or refuses it, so only the launcher and
    // the error list show the difference.
    EXPECT_EQ(Call("open_url", {Str{c.address}}).Int(), 0);
    if (c.url) {
      ASSERT_EQ(launcher_.calls.size(), 1u) << c.address;
      // The address is one element of the argument list, so characters such as & and $ in it reach
      // the program as plain text.
      EXPECT_EQ(launcher_.calls[0], (std::vector<std::string>{"xdg-open", c.url}));
      EXPECT_TRUE(Errors().empty());
    } else {
      EXPECT_TRUE(launcher_.calls.empty()) << c.address;
      EXPECT_EQ(Errors().size(), 1u) << c.address;
    }
  }
}

namespace {
// The hook lambdas have no captures and report through these; -1 means that the hook has not been
// called.
int32_t gGuardMask = -1, gGuardCount = -1, gDialogOpened = -1, gAccept = -1;
}

TEST_F(HostBuiltinsTest, HooksOfTheShell) {
  // Without the settings dialogs the entry points say that they are not there.
  for (const char* name : {"open_volume_config", "open_speed_config"}) {
    Errors().clear();
    // A missing hook gives an error and a result of 0 and does not stop the script.
    EXPECT_EQ(Call(name).Int(), 0);
    EXPECT_EQ(Errors().size(), 1u) << name;
  }
  GeneralBuiltinHooks hooks;
  hooks.armRepeatGuard = [](int32_t mask, int32_t count) { gGuardMask = mask, gGuardCount = count; };
  hooks.openSettingsDialog = [](int32_t which) { return gDialogOpened = which, true; };
  hooks.acceptDroppedFiles = [](bool accept) { gAccept = accept; };
  SetGeneralBuiltinHooks(hooks);
  Errors().clear();
  Call("open_speed_config");
  // The hook gets 1 for the speed dialog and 0 for the volume dialog.
  EXPECT_EQ(gDialogOpened, 1);
  Call("open_volume_config");
  EXPECT_EQ(gDialogOpened, 0);
  EXPECT_TRUE(Errors().empty());

  // Without arguments the mask is 1, and a single argument is the mask itself. Of two arguments
  // the second is used, so 9 and 4 give 4.
  struct Guard {
    std::vector<Arg> args;
    int32_t mask;
  } guards[] = {{{}, 1}, {{2}, 2}, {{9, 4}, 4}};
  for (const Guard& g : guards) {
    // Set back for each case, so that a call that skipped the hook would not pass on the values of
    // the one before.
    gGuardMask = gGuardCount = -1;
    Call("input_block_repeat", g.args);
    EXPECT_EQ(gGuardMask, g.mask);
    EXPECT_EQ(gGuardCount, 3);
  }

  // Mode 0 stops accepting files but keeps the name of the last dropped one. Switching to mode 2
  // accepts files again and clears that name, so a script does not mistake an old drop for a new
  // one.
  SetDroppedFileName("drop.vls");
  Call("set_drop_mode", {0});
  EXPECT_EQ(gAccept, 0);
  EXPECT_EQ(Call("get_dropped_file").Text(), "drop.vls");
  Call("set_drop_mode", {2});
  EXPECT_EQ(gAccept, 1);
  EXPECT_EQ(GetDropMode(), 2);
  EXPECT_EQ(Call("get_dropped_file").Text(), "");
}

TEST_F(HostBuiltinsTest, TextEntryDateAndTime) {
  auto& dialogs = DefaultScriptedDialogs();
  // Two answers are queued for three calls. The third call finds none and returns its default,
  // which stands for pressing OK at once.
  dialogs.texts = {J(u8"名前"), std::string(600, 'w')};
  EXPECT_EQ(Call("dialog_input$", {Str{J(u8"名前を入力")}, Str{"def"}}).Text(), J(u8"名前"));
  ASSERT_EQ(dialogs.textRequests.size(), 1u);
  EXPECT_EQ(dialogs.textRequests[0].promptCp932, J(u8"名前を入力"));
  EXPECT_EQ(dialogs.textRequests[0].defaultCp932, "def");
  EXPECT_EQ(dialogs.textRequests[0].titleCp932, GetTitleBar());
  // The 600 characters typed are cut to 511, the same limit that the message boxes have.
  EXPECT_EQ(Call("dialog_input$", {Str{"p"}}).Text(), std::string(511, 'w'));
  EXPECT_EQ(Call("dialog_input$", {Str{"p"}, Str{"keep"}}).Text(), "keep");  // OK on the default
  EXPECT_EQ(dialogs.textRequests[1].defaultCp932, "");

  SetLocalTimeSource([](std::tm* t) {
    *t = std::tm{};
    // Year 126 is 2026 and prints as 26; month, day and minutes get a leading zero.
    t->tm_year = 126, t->tm_mon = 0, t->tm_mday = 9, t->tm_hour = 23, t->tm_min = 5, t->tm_sec = 7;
    return true;
  });
  EXPECT_EQ(Call("strdate$").Text(), "26/01/09");
  EXPECT_EQ(Call("strtime$").Text(), "23:05:07");
}

namespace {
bool gImeOpen = false;
int gInputResets = 0;
// Records whether the input method was on while each dialog was open.
struct ImeCheckingDialogs : ScriptedDialogs {
  std::vector<bool> imeWhileOpen;
  std::string AskText(const TextEntryRequest& r) override {
    // The state is sampled before the base class answers, that is, while the dialog counts as
    // open.
    imeWhileOpen.push_back(gImeOpen);
    return ScriptedDialogs::AskText(r);
  }
  ChooserResult AskSavePath(const SavePathRequest& r, std::string& path) override {
    imeWhileOpen.push_back(gImeOpen);
    fs::current_path("/");  // a chooser that wanders off
    return ScriptedDialogs::AskSavePath(r, path);
  }
};
}  // namespace

TEST_F(HostBuiltinsTest, DialogsRunWithTheInputMethodOnAndRestoreTheFolder) {
  ImeCheckingDialogs dialogs;
  // The object is local to the test, so it has to be taken out again at the end, before it is
  // destroyed.
  SetDialogs(&dialogs);
  GeneralBuiltinHooks hooks;
  hooks.setImeOpen = [](bool open) { gImeOpen = open; };
  hooks.resetInput = [] { ++gInputResets; };
  SetGeneralBuiltinHooks(hooks);
  gInputResets = 0;
  Call("dialog_input$", {Str{"p"}});
  int32_t h = Call("file_write_open", {Str{"a.txt"}}).Int();
  Call("file_close", {h});
  // The input method was on during both the text entry and the save dialog, and the check below
  // shows that it was switched off afterwards.
  EXPECT_EQ(dialogs.imeWhileOpen, (std::vector<bool>{true, true}));
  EXPECT_FALSE(gImeOpen);
  // Only one of the two dialogs resets the input, so the count over both calls is 1.
  EXPECT_EQ(gInputResets, 1);
  // The save dialog moved the process to the root folder, and relative paths used later depend on
  // the built-in having moved it back.
  EXPECT_EQ(fs::current_path(), fs::path(root_));
  SetDialogs(nullptr);
}
