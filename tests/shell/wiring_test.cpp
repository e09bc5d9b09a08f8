// Start-up's wiring: no hook or link left unset by the production start-up, each one that
// is taken away named by the check, and the behaviours behind the links seen through the
// real program.
#include "audio/sound_builtins.h"
#include "foundation/hub.h"
#include "graphics/image_cache.h"
#include "graphics/screen.h"
#include "platform/platform.h"
#include "save/dialogs.h"
#include "save/hooks.h"
#include "shell/commands.h"
#include "shell/engine_wiring.h"
#include "shell/infodialog.h"
#include "shell/link_check.h"
#include "shell/links.h"
#include "shell/script_dialogs.h"
#include "platform/dialog_host.h"
#include "platform/headless/headless.h"
#include "shell/shell.h"
#include "shell_fixture.h"
#include "text/font.h"
#include "vm/builtins_general.h"
#include "vm/devtools.h"
#include "vm/runmode.h"

namespace shelltest {
namespace {

// The hooks go in first, then the main window is created, registered and wired, because the link
// check reads process-wide state that these calls fill. Each case then removes one link and
// expects exactly that name back, so a check that misses a link and one that reports too much both
// show up.
TEST(ShellWiring, StartUpSetsEveryLinkAndTheCheckNamesEachOneTakenAway) {
  SetRunMode(0);
  InstallEngineHooks();
  plat::WindowDesc desc;
  WindowHandle window = plat::Windows().CreateMainWindow(desc);
  SetMainWindow(window);
  WireMainWindow(window);
  EXPECT_EQ(UnsetEngineLinks(), std::vector<std::string>{});
  // The About box's figures come from the graphics subsystem.
  SetImageCacheCapacity(8u << 20);
  EXPECT_NE(AboutText(true).find("CACHE(8M/"), std::string::npos) << AboutText(true);

  // The name serves both as the trace label and as the exact text that UnsetEngineLinks has to
  // return, so it must match the check's own spelling.
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing; they reach the
    // hooks through global accessors.
    void (*take)();
  };
  // The links are removed in different ways: one member set to null, a whole hook struct replaced
  // by an empty one, or a setter given null. Even the emptied sound struct has to be reported as a
  // single name.
  const Case cases[] = {
      {"TextHooks.fontShadow", [] { GetTextHooks().fontShadow = nullptr; }},
      {"TextHooks.showScriptPosition", [] { GetTextHooks().showScriptPosition = nullptr; }},
      {"GeneralBuiltinHooks.armRepeatGuard", [] { GetGeneralBuiltinHooks().armRepeatGuard = nullptr; }},
      {"SoundBuiltinHooks.execVoiceControlCode", [] { SetSoundBuiltinHooks({}); }},
      {"SaveHooks.parkClickAreas", [] { GetSaveHooks().parkClickAreas = nullptr; }},
      {"ScreenShellLink.moveWindowToCorner", [] { ScreenShell().moveWindowToCorner = nullptr; }},
      {"ShellPartsLink.placeWindow", [] { ShellParts().placeWindow = nullptr; }},
      {"SetDialogs", [] { SetDialogs(nullptr); }},
      {"SetSaveFileChooser", [] { SetSaveFileChooser(nullptr); }},
      {"SetStatusBarSink", [] { SetStatusBarSink(nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.take();
    EXPECT_EQ(UnsetEngineLinks(), std::vector<std::string>{c.name});
    // InstallEngineHooks is not repeated here, so these two calls together must bring back
    // whatever the case removed. The empty list after them also keeps one case from leaking into
    // the next.
    WireSubsystems();
    WireMainWindow(window);
    EXPECT_EQ(UnsetEngineLinks(), std::vector<std::string>{});
  }
}

TEST(ShellWiring, DevelopmentRunOfTheRealProgramReportsNoUnsetLink) {
  TempDir home;
  std::string game = home / "game";
  // The environment file lies loose in fastdata/ instead of in update.arc, which is what makes
  // this a development run.
  WriteFile(game + "/fastdata/velarn.env", "TITLEBAR ShellTest\n");
  AssembleTo(game + "/fastdata/start.vlo", ".function $init@GLOBAL\n  RETURN\n.entry\n  CALL_BUILTIN_DISCARD system_end 0\n");
  RunResult r = RunVelarn(home.Path(), {"--headless", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The check ran: the development status bar shows its first text.
  EXPECT_NE(r.err.find("status \"ヘルプ -> バージョン情報で"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("link not set"), std::string::npos) << r.err;
}

// The name rule is checked first on its own, then through the whole chooser with scripted dialog
// and message box answers.
TEST(ShellWiring, ChooserNamesStayOneFileOfTheFolder) {
  const std::pair<const char*, const char*> names[] = {
      {"save", "save.sav"},    {"save.sav", "save.sav"}, {" a.b ", "a.b"},   {"name.", "name.sav"},
      {"", ""},                {"..", ""},               {"../up", ""},      {"a/b", ""},
      {"a\\b", ""},           {"tab\there", ""},
  };
  // An empty leaf means the typed name is refused. The extension is added only where none was
  // typed: " a.b " is trimmed to "a.b" and keeps its ".b", while "name." has nothing after the dot
  // and becomes "name.sav".
  for (const auto& [typed, leaf] : names) EXPECT_EQ(ChooserFileName(typed, "sav"), leaf) << typed;

  TempDir dir;
  WriteFile(dir / "old.sav", "x");
  // The message boxes are answered from the script below, so their echo on the test's own standard
  // error is switched off.
  plat::HeadlessMessageBoxes().writeToStderr = false;
  // An empty typed name stands for activating the first file row instead of filling in the name
  // field. The box answers are for the overwrite question and stay empty where none is expected.
  struct Case {
    const char* name;
    bool save;
    std::string typed;
    std::vector<int> boxAnswers;
    std::string chosen;  // empty: cancelled
  };
  const Case cases[] = {
      {"load picks an existing file", false, "old", {}, dir / "old.sav"},
      {"load by a double click on its row", false, "", {}, dir / "old.sav"},
      {"load of a missing file stays open", false, "none", {}, ""},
      {"save over a file, Yes", true, "old.sav", {plat::IDYES}, dir / "old.sav"},
      {"save over a file, No", true, "old.sav", {plat::IDNO}, ""},
      {"a name outside the folder is refused", true, "../escape", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The box answers and the dialog script must both be in place before RunFileChooser, which
    // returns only once the dialog has ended.
    plat::HeadlessMessageBoxes().Script(c.boxAnswers);
    // The lambda is stored in the process-wide dialog host, so it owns a copy of the text instead
    // of a reference to the loop's case.
    std::string typed = c.typed;
    plat::HeadlessDialogHost().scripts.push_back([typed](plat::DialogSession& s) {
      // Row 0 is old.sav, the one file written to the folder. Returning here skips the OK button,
      // so the activation alone has to finish the dialog.
      if (typed.empty()) return s.Activate(ID_CHOOSER_FILES, 0);
      s.SetText(ID_CHOOSER_NAME, typed);
      // Button 1 is OK, the same number that the "press 1" input scripts further down use.
      s.Press(1);
    });
    FileChooserRequest request;
    request.save = c.save;
    request.folder = dir.Path();
    request.extension = "sav";
    std::string path;
    bool chosen = RunFileChooser(request, &path);
    // The case table has no flag of its own for success: an empty expected path means that the
    // chooser must return false, and the path is then left unchecked.
    EXPECT_EQ(chosen, !c.chosen.empty());
    if (chosen) EXPECT_EQ(path, c.chosen);
  }
}

// The key message is handed straight to the command handler, without a message loop, so the
// clipboard can be read as soon as the call returns.
TEST(ShellWiring, DevelopmentCKeyCopiesTheTextReportOfTheMessage) {
  SetRunMode(0);
  InstallEngineHooks();
  WindowHandle window = plat::Windows().CreateMainWindow(plat::WindowDesc{});
  SetMainWindow(window);
  // What the message window hands the report: the position, then the text shown.
  SetEditorPosition("START", 12);
  // The report is a buffer that grows by appending, so it is cleared first; otherwise text left by
  // an earlier test in this process would come before the expected line.
  GetTextHooks().resetTextReport();
  GetTextHooks().appendTextReport(Cp932("本文").c_str());
  HandleMainWindowCommands(window, WM_KEYDOWN, VK_C, 0);
  // The position "START" and 12 becomes "START.vls(12)" ended by LF alone, while the message text
  // is followed by two CR LF pairs. The engine's own copy stays in CP932 and the platform
  // clipboard receives the same text as UTF-8.
  EXPECT_EQ(std::string(GetDevClipboardText()), "START.vls(12)\n" + Cp932("本文") + "\r\n\r\n");
  EXPECT_EQ(plat::HeadlessSys().clipboard, "START.vls(12)\n本文\r\n\r\n");
  // The run mode is process-wide and outlives the test, so the development mode set at the top is
  // not left on here.
  SetRunMode(2);
}

// ---- behaviours behind the links, through the real program ----

void MakeGame(const std::string& game, const std::string& source) {
  // Loose files give a development run, and the tests below depend on that: a packed game writes
  // no debugout.log to compare with.
  WriteFile(game + "/fastdata/velarn.env", "TITLEBAR ShellTest\n");
  AssembleTo(game + "/fastdata/start.vlo", source);
}

// A game whose start-up function does nothing and whose entry is the given code.
void MakeEntryGame(const std::string& game, const std::string& entry) {
  // The entry text is appended right after the .entry line, so it has to bring its own indentation
  // and line ends. It may also define labels for jumps.
  MakeGame(game, ".function $init@GLOBAL\n  RETURN\n.entry\n" + entry);
}

void StoreSetting(const std::string& home, const std::string& name, const std::string& value) {
  // This is the folder the child process will use: Velarn sets XDG_CONFIG_HOME to home/config, and
  // the settings file lies in velarn/ below it. A setting must be stored before the run to have an
  // effect.
  plat::SettingsStore store(home + "/config/velarn");
  ASSERT_TRUE(store.Write("VELARN_SYSTEM", "VELARN_RUNTIME", name, plat::SettingsValue{true, value}, true));
}

// Runs the game to its end with the input text as a script. Extra switches go before the game
// folder, which stays the last argument.
RunResult RunScripted(const TempDir& home, const std::string& game, const std::string& input,
                      std::vector<std::string> extra = {}) {
  WriteFile(home / "input.txt", input);
  std::vector<std::string> args = {"--headless", "--input", home / "input.txt"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(game);
  return RunVelarn(home.Path(), args);
}

// White text in effect mode 4 (shadow and outline by the player's settings, black) on a
// grey page that a sprite shows over the whole screen.
const char* kShadowStart = R"(
.function $init@GLOBAL
  RETURN
.entry
  PUSH_INT 480
  PUSH_INT 640
  CALL_BUILTIN page_create 2
  ASSIGN_INT_POP @page:int
  PUSH_INT 0x00808080
  PUSH_INT 480
  PUSH_INT 640
  PUSH_INT 0
  PUSH_INT 0
  PUSH_VAR @page:int
  CALL_BUILTIN_DISCARD grp_boxfill 6
  PUSH_VAR @page:int
  CALL_BUILTIN sprite_create 1
  ASSIGN_INT_POP @sprite:int
  PUSH_INT 0
  PUSH_INT 0
  PUSH_VAR @sprite:int
  CALL_BUILTIN_DISCARD sprite_move 3
  PUSH_INT 200
  PUSH_INT 600
  PUSH_INT 20
  PUSH_INT 20
  PUSH_VAR @page:int
  CALL_BUILTIN_DISCARD console_set 5
  PUSH_INT 32
  PUSH_STRING "ＭＳ ゴシック"
  CALL_BUILTIN_DISCARD console_font 2
  PUSH_INT 0x04000000
  PUSH_INT 0x00FFFFFF
  CALL_BUILTIN_DISCARD console_color 2
  CALL_BUILTIN_DISCARD console_nowait_on 0
  TEXT "影の見える文章です。"
  MESSAGE
  PUSH_INT 1000
  CALL_BUILTIN_DISCARD wait 1
  CALL_BUILTIN_DISCARD system_end 0
)";

// Pixels of a binary PPM darker than the grey background.
int DarkPixels(const std::string& ppm) {
  std::istringstream in(ppm);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  // The formatted reads stop right after the maximum value. Exactly one separator byte follows it,
  // and the pixels start behind that; skipping more could eat pixel bytes that look like white
  // space.
  in.get();
  // Stream buffer iterators copy the bytes as they are, whereas reading with >> would drop those
  // equal to a blank or a line end.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A missing or cut-off frame gives -1, not 0, so that it can't pass for a frame without dark
  // pixels.
  if (magic != "P6" || bytes.size() < static_cast<size_t>(w) * h * 3) return -1;
  int dark = 0;
  // The page is filled with 0x80 in all three channels and the text is white, so neither counts
  // below 0x60. All three channels must be dark for the pixel to count.
  for (size_t i = 0; i + 2 < bytes.size(); i += 3)
    if (static_cast<uint8_t>(bytes[i]) < 0x60 && static_cast<uint8_t>(bytes[i + 1]) < 0x60 && static_cast<uint8_t>(bytes[i + 2]) < 0x60)
      ++dark;
  return dark;
}

TEST(ShellWiring, FontShadowSettingDrawsAShadowInTheShownFrame) {
  // Starts at -1, so a run that yields no count fails both expectations after the loop.
  int dark[2] = {-1, -1};
  // The loop value is both the setting stored and the index of the result, so dark[0] is the run
  // without a shadow and dark[1] the one with it.
  for (int shadow : {0, 1}) {
    SCOPED_TRACE(shadow);
    TempDir home;
    std::string game = home / "game";
    MakeGame(game, kShadowStart);
    StoreSetting(home.Path(), "FontShadow", std::to_string(shadow));
    // Fuchidori is held at 0 in both runs. The script's text mode also draws in black by that
    // setting, and those pixels would blur the comparison.
    StoreSetting(home.Path(), "Fuchidori", "0");
    // The script shows its text without delay and then waits 1000 ms before it ends, so a shot at
    // 600 ms falls while the finished text is on screen.
    RunResult r = RunScripted(home, game, "wait 600\nshot " + (home / "frame.ppm") + "\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    dark[shadow] = DarkPixels(ReadFile(home / "frame.ppm"));
  }
  // Zero without the shadow shows that the text and the background add no dark pixels of their
  // own, so what the second run counts comes from the shadow.
  EXPECT_EQ(dark[0], 0);
  EXPECT_GT(dark[1], 50);
}

// A voice after set_voice_male (or without it) into the captured mix.
std::string VoiceStart(bool male) {
  std::string s = ".function $init@GLOBAL\n  RETURN\n.entry\n";
  // The switch has to come before the voice call it applies to. Without it the voice is treated as
  // female, which the last two cases of the test rely on.
  if (male) s += "  CALL_BUILTIN_DISCARD set_voice_male 0\n";
  s += "  PUSH_STRING \"hello\"\n  CALL_BUILTIN_DISCARD voice 1\n";
  // The wait of 600 ms is twice the length of the 0.3 s sound, so the voice can play out before
  // the program ends.
  s += "  PUSH_INT 600\n  CALL_BUILTIN_DISCARD wait 1\n  CALL_BUILTIN_DISCARD system_end 0\n";
  return s;
}

// 0.3 s of a 16-bit mono square wave at 22,050 Hz.
std::string SquareWav() {
  const uint32_t samples = 6615, bytes = samples * 2;
  std::string w = "RIFF";
  // WAV fields are little-endian, so the lowest byte is appended first.
  auto u32 = [&w](uint32_t v) { for (int i = 0; i < 4; ++i) w += static_cast<char>(v >> (8 * i)); };
  auto u16 = [&w](uint16_t v) { w += static_cast<char>(v & 0xFF), w += static_cast<char>(v >> 8); };
  // The RIFF size counts what follows it: 4 bytes for "WAVE", 24 for the format chunk and 8 for
  // the data chunk's header make 36, plus 13,230 bytes of samples.
  u32(36 + bytes);
  w += "WAVEfmt ";
  // In order: chunk size, PCM, one channel, sample rate, bytes per second (22,050 x 2), bytes per
  // sample frame and bits per sample. The derived fields must follow if the rate or the width
  // changes.
  u32(16), u16(1), u16(1), u32(22050), u32(44100), u16(2), u16(16);
  w += "data";
  u32(bytes);
  // The level flips after 25 samples, so a period is 50 samples, or 441 Hz. It swings between
  // -8000 and 8000 without passing zero, so each source sample differs from silence.
  for (uint32_t i = 0; i < samples; ++i) u16((i / 25) % 2 ? 8000 : static_cast<uint16_t>(-8000));
  return w;
}

// Non-zero samples in the data chunk of a WAV file.
size_t LoudSamples(const std::string& wav) {
  size_t data = wav.find("data");
  if (data == std::string::npos) return 0;
  size_t loud = 0;
  // Starts 8 bytes on, behind the "data" tag and its 4-byte length, and takes 16-bit samples up to
  // the end of the file. A missing file has no tag and counts as silent.
  for (size_t i = data + 8; i + 1 < wav.size(); i += 2)
    if (wav[i] != 0 || wav[i + 1] != 0) ++loud;
  return loud;
}

TEST(ShellWiring, VoiceFollowsTheMaleAndFemaleSwitches) {
  struct Case {
    const char* name;
    const char* talkMale;
    const char* talkFemale;
    bool male;
    bool heard;
  };
  // The two switches are set opposite to each other in each case, so a voice that followed the
  // wrong one would turn the result around.
  const Case cases[] = {
      {"male voice, male voices off", "0", "1", true, false},
      {"male voice, female voices off", "1", "0", true, true},
      {"female voice, male voices off", "0", "1", false, true},
      {"female voice, female voices off", "1", "0", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    std::string game = home / "game";
    MakeGame(game, VoiceStart(c.male));
    WriteFile(game + "/fastdata/hello.wav", SquareWav());
    StoreSetting(home.Path(), "TalkMale", c.talkMale);
    StoreSetting(home.Path(), "TalkFemale", c.talkFemale);
    RunResult r = RunScripted(home, game, "wait 1\n", {"--mix", home / "mix.wav"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The source has 6,615 non-zero samples. The limit of 1000 is well below that but far from
    // silence, so the test does not depend on the exact length that reaches the mix.
    EXPECT_EQ(LoudSamples(ReadFile(home / "mix.wav")) > 1000, c.heard) << r.err;
  }
}

// The last value pushed is the first argument. The result of do_extsave therefore stays on the
// stack under "saved", and debugout with 2 arguments prints "saved 0". The text "loaded" is
// reached only if the load returns instead of restarting the run.
const char* kSaveLoadStart = R"(
.function $init@GLOBAL
  PUSH_INT 0x68CE33E1
  PUSH_INT 0x38579896
  CALL_BUILTIN_DISCARD event_add 2
  RETURN
.function $on_start
  PUSH_VAR _resume:int/-2
  PUSH_STRING "start"
  CALL_BUILTIN_DISCARD debugout 2
  RETURN
.entry
  PUSH_INT 100
  CALL_BUILTIN_DISCARD wait 1
  CALL_BUILTIN do_extsave 0
  PUSH_STRING "saved"
  CALL_BUILTIN_DISCARD debugout 2
  CALL_BUILTIN do_extload 0
  PUSH_STRING "loaded"
  CALL_BUILTIN_DISCARD debugout 2
  CALL_BUILTIN_DISCARD system_end 0
)";

TEST(ShellWiring, SaveAsWritesTheNamedFileThatLoadByNameReadsBack) {
  TempDir home;
  std::string game = home / "game";
  MakeGame(game, kSaveLoadStart);
  // The chooser's name field (1102) and its OK button, once for the save, once for the load.
  RunResult r = RunScripted(home, game,
                            "dialog type 1102 first save; press 1\ndialog type 1102 first save; press 1\nwait 3000\nquit\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string saved = ReadFile(game + "/savedata/first save.sav");
  // The typed name has a blank and no extension, and the file must appear under "first save.sav".
  // The size only shows that real content was written, without fixing the format.
  EXPECT_GT(saved.size(), 1000u);
  std::vector<std::string> log = LogLines(game + "/debugout.log");
  // A fatal check, because the lines below index the log. What the resumed script logs after the
  // third line is left open.
  ASSERT_GE(log.size(), 3u) << r.err;
  // Saved, then the run restarts from the loaded file with the resume flag set.
  EXPECT_EQ(log[0], "start 0");
  EXPECT_EQ(log[1], "saved 0");
  EXPECT_EQ(log[2], "start 1");
}

TEST(ShellWiring, SoundFileThatCannotBeOpenedIsReportedWhileTheGameRuns) {
  TempDir home;
  std::string game = home / "game";
  MakeEntryGame(game, R"(
  PUSH_STRING "broken"
  CALL_BUILTIN_DISCARD music 1
  PUSH_INT 1500
  CALL_BUILTIN_DISCARD wait 1
  CALL_BUILTIN_DISCARD system_end 0
)");
  // The file exists but its repeated byte is no Ogg stream, so opening it fails on the content.
  // The script asks for "broken", while the message must give the full name with its extension.
  WriteFile(game + "/fastdata/broken.ogg", std::string(3000, '\x5A'));
  RunResult r = RunVelarn(home.Path(), {"--headless", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("ファイル[broken.ogg]が発見できませんでした。"), std::string::npos) << r.err;
}

TEST(ShellWiring, InputBlockRepeatHoldsBackTheRepeatsOfAHeldKey) {
  TempDir home;
  std::string game = home / "game";
  // The first loop polls at 10 ms steps, so the block is set after the first press and well before
  // the repeat 180 ms later. The last press comes at 1460 ms, inside the 1500 ms wait that
  // follows.
  MakeEntryGame(game, R"(
first:
  PUSH_INT 10
  CALL_BUILTIN_DISCARD wait 1
  CALL_BUILTIN input_get_count 0
  JUMP_IF_FALSE first
  CALL_BUILTIN_DISCARD input_block_repeat 0
  PUSH_INT 1500
  CALL_BUILTIN_DISCARD wait 1
  CALL_BUILTIN input_get_count 0
  PUSH_STRING "presses"
  CALL_BUILTIN_DISCARD debugout 2
  CALL_BUILTIN_DISCARD system_end 0
)");
  // Enter, two repeats 180 ms apart, and a fresh press 800 ms later. Each press counts
  // Enter itself and, unless held back, the decide key: the two repeats lose theirs.
  RunResult r = RunScripted(home, game, "wait 300\nkey enter\nwait 180\nkey enter\nwait 180\nkey enter\nwait 800\nkey enter\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The first press counts 2, the two repeats 1 each and the fresh press 2 again, which makes 6.
  // Without the block the four presses would give 8.
  EXPECT_EQ(LogLines(game + "/debugout.log"), std::vector<std::string>{"presses 6"});
}

// A text asked for, a text file written and F5's capture, each through its dialog.
const char* kDialogsStart = R"(
  PUSH_INT 100
  CALL_BUILTIN_DISCARD wait 1
  PUSH_STRING "既定"
  PUSH_STRING "名前は？"
  CALL_BUILTIN dialog_input$ 2
  PUSH_STRING "typed"
  CALL_BUILTIN_DISCARD debugout 2
  PUSH_STRING "note.txt"
  CALL_BUILTIN file_write_open 1
  ASSIGN_INT_POP @file:int
  PUSH_STRING "written by the script"
  PUSH_VAR @file:int
  CALL_BUILTIN_DISCARD textfile_write_line 2
  PUSH_VAR @file:int
  CALL_BUILTIN_DISCARD file_close 1
  PUSH_INT 1000
  CALL_BUILTIN_DISCARD wait 1
  CALL_BUILTIN_DISCARD system_end 0
)";

TEST(ShellWiring, ScriptDialogsAskForTextAndChooseTheFilesWritten) {
  TempDir home;
  std::string game = home / "game";
  MakeEntryGame(game, kDialogsStart);
  fs::create_directories(home / "desk");
  // Velarn copies this process's environment when it starts the child, so the variable has to be
  // set before the run. It can be removed right after, since RunScripted waits for the child to
  // end.
  setenv("XDG_DESKTOP_DIR", (home / "desk").c_str(), 1);
  // The text entry's field (1001), then the chooser of the text file and of the capture,
  // each taking its proposed name.
  RunResult r = RunScripted(home, game, "dialog type 1001 太郎; press 1\ndialog press 1\nwait 300\ndialog press 1\nkey f5\n");
  unsetenv("XDG_DESKTOP_DIR");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The log is written in CP932, so the expected text is converted. The typed name must replace
  // the default that the script proposed.
  EXPECT_EQ(LogLines(game + "/debugout.log"), std::vector<std::string>{Cp932("typed 太郎")});
  EXPECT_EQ(ReadFile(home / "desk/note.txt"), "written by the script\r\n");
  std::vector<std::string> captures;
  std::error_code ec;
  // With the error code overload a missing savedata folder gives an empty range instead of an
  // exception, and the count below then reports the failure.
  for (const auto& e : fs::directory_iterator(game + "/savedata", ec))
    if (e.path().extension() == ".bmp") captures.push_back(ReadFile(e.path().string()));
  ASSERT_EQ(captures.size(), 1u) << r.err;
  EXPECT_EQ(captures[0].substr(0, 2), "BM");
}

TEST(ShellWiring, DevelopmentStatusBarShowsTheWatchListAndThePauseSetsTheScriptPosition) {
  TempDir home;
  std::string game = home / "game";
  MakeEntryGame(game, "  PUSH_INT 77\n  ASSIGN_INT_POP @score:int\n  PUSH_INT 200\n  CALL_BUILTIN_DISCARD wait 1\n"
                      "  TEXT_CTRL \"p\"\n  CALL_BUILTIN_DISCARD system_end 0\n");
  // The watch list names the variable the script sets to 77. The script's 200 ms wait leaves the
  // status bar time to show it before the run goes on.
  StoreSetting(home.Path(), "WatchList", "@score");
  RunResult r = RunVelarn(home.Path(), {"--headless", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("status \"77 \""), std::string::npos) << r.err;
  std::vector<std::string> titles = Titles(r.err);
  // Only the start of the title is compared, because the script has no LINE instructions and its
  // line number is not what this test is about.
  EXPECT_NE(std::find_if(titles.begin(), titles.end(), [](const std::string& t) { return t.rfind("START(", 0) == 0; }),
            titles.end())
      << r.err;
}

TEST(ShellWiring, WindowPlacementOfTheLastExitIsRestoredAndStoredAgain) {
  TempDir home;
  std::string game = home / "game";
  MakeEntryGame(game, "  CALL_BUILTIN_DISCARD system_end 0\n");
  // A top edge above the desktop is pushed down to it; the exit stores where it went.
  StoreSetting(home.Path(), "WinPosX", "100");
  StoreSetting(home.Path(), "WinPosY", "-200");
  RunResult r = RunVelarn(home.Path(), {"--headless", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The settings are read after the child has ended, so these are the values stored at exit. The
  // left edge was already on the desktop and must come back unchanged, while -200 has become 0.
  EXPECT_EQ(StoredSetting(home / "config", "WinPosX"), "100");
  EXPECT_EQ(StoredSetting(home / "config", "WinPosY"), "0");
}

// An area made before a script save/load menu and another made inside it, over the same
// place; the pointer enters that place while the menu runs.
std::string ClickAreaMenuStart() {
  auto area = [](int id, const char* onEnter) {
    char hash[16];
    // The area takes its handler as the 32-bit hash of the function name, computed by the
    // assembler's own function so that it matches the name in the object. "0x", eight digits and
    // the end mark fit in the 16 bytes.
    std::snprintf(hash, sizeof hash, "0x%08X", vlasm::FunctionNameHash(onEnter));
    // Arguments are pushed last to first, so the id comes on top. Both areas get the same four
    // 100s, which lets a single pointer move enter either of them.
    return std::string("  PUSH_INT 0\n  PUSH_INT 0\n  PUSH_INT ") + hash +
           "\n  PUSH_INT 100\n  PUSH_INT 100\n  PUSH_INT 100\n  PUSH_INT 100\n  PUSH_INT " + std::to_string(id) +
           "\n  CALL_BUILTIN_DISCARD areaevent_set 8\n";
  };
  // 50 updates, 10 ms apart.
  auto updates = [](const char* label) {
    // The label is a parameter because the loop is placed twice in one entry. ADD_ASSIGN_INT,
    // unlike the _POP form, leaves the new count on the stack, where LT_INT compares it with 50.
    std::string l = label;
    return "  PUSH_INT 0\n  ASSIGN_INT_POP @n:int\n" + l + ":\n  CALL_BUILTIN_DISCARD clickarea_update 0\n" +
           "  PUSH_INT 10\n  CALL_BUILTIN_DISCARD wait 1\n  PUSH_INT 1\n  ADD_ASSIGN_INT @n:int\n  PUSH_INT 50\n" +
           "  LT_INT\n  JUMP_IF_TRUE " + l + "\n";
  };
  std::string s = ".function $init@GLOBAL\n  RETURN\n";
  s += ".function $enter_before\n  PUSH_STRING \"before\"\n  CALL_BUILTIN_DISCARD debugout 1\n  RETURN\n";
  s += ".function $enter_inside\n  PUSH_STRING \"inside\"\n  CALL_BUILTIN_DISCARD debugout 1\n  RETURN\n";
  s += ".entry\n" + area(1, "$enter_before");
  // The second area has to be made between entering and leaving the menu, since that decides which
  // set it belongs to. The updates run in both phases so that each can call its handlers.
  s += "  CALL_BUILTIN_DISCARD enter_loadsave_menu 0\n" + area(2, "$enter_inside") + updates("menu");
  s += "  CALL_BUILTIN_DISCARD leave_loadsave_menu 0\n" + updates("after");
  s += "  CALL_BUILTIN_DISCARD system_end 0\n";
  return s;
}

TEST(ShellWiring, ScriptSaveMenuParksTheClickAreasAndGivesThemBack) {
  TempDir home;
  std::string game = home / "game";
  MakeGame(game, ClickAreaMenuStart());
  // The menu loop lasts about 500 ms, so the move at 200 ms falls inside it. There is no later
  // move: the second log line must come from the restored area finding the pointer already there.
  RunResult r = RunScripted(home, game, "wait 200\nmove 150 150\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Inside the menu only its own area answers; afterwards the one from before is back
  // (and entered at once, the pointer being over it) while the menu's is gone.
  EXPECT_EQ(LogLines(game + "/debugout.log"), (std::vector<std::string>{"inside", "before"}));
}

TEST(ShellWiring, ClientDisplayWindowGivesTheWindowTheNewGameSize) {
  TempDir home;
  std::string game = home / "game";
  // The height is pushed before the width, so the built-in receives 800 and then 600.
  MakeEntryGame(game, "  PUSH_INT 600\n  PUSH_INT 800\n  CALL_BUILTIN_DISCARD client_display_window 2\n"
                      "  PUSH_INT 100\n  CALL_BUILTIN_DISCARD wait 1\n  CALL_BUILTIN_DISCARD system_end 0\n");
  RunResult r = RunVelarn(home.Path(), {"--headless", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The game size with the development status bar's 8 rows below, first 640 x 480, then
  // the size the script gave.
  size_t first = r.err.find("] size 640x488");
  EXPECT_NE(first, std::string::npos) << r.err;
  // The search starts at the first size found, so the new size counts only if it was reported
  // after the original one.
  EXPECT_NE(r.err.find("] size 800x608", first), std::string::npos) << r.err;
}

TEST(ShellWiring, FullScreenSizeBuiltInsAskTheWindowModeLayer) {
  TempDir home;
  std::string game = home / "game";
  // The height's result is pushed first and stays under the width's, so debugout prints the text,
  // then the width, then the height.
  MakeEntryGame(game, R"(
  PUSH_INT 600
  PUSH_INT 800
  CALL_BUILTIN full_screen_height 2
  PUSH_INT 600
  PUSH_INT 800
  CALL_BUILTIN full_screen_width 2
  PUSH_STRING "full screen"
  CALL_BUILTIN_DISCARD debugout 3
  CALL_BUILTIN_DISCARD system_end 0
)");
  RunResult r = RunVelarn(home.Path(), {"--headless", game});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The size the layer fixed for the 640 x 480 game (no wide mode), not the one asked about.
  EXPECT_EQ(LogLines(game + "/debugout.log"), std::vector<std::string>{"full screen 640 480"});
}

}  // namespace
}  // namespace shelltest
