// The script dialogs in a real window: the text entry of dialog_input$ and the file
// chooser of save-as, each typed into and answered as a player would.
#include "gui/gui_fixture.h"

#include <X11/Xlib.h>

namespace guitest {
namespace {

// The X windows titled exactly `title`, as xdotool finds them.
std::vector<Window> WindowsTitled(XSession& x, const std::string& title) {
  std::string command = "DISPLAY=" + x.DisplayName() + " xdotool search --name '^" + title + "$' 2>/dev/null";
  std::vector<Window> out;
  if (FILE* p = popen(command.c_str(), "r")) {
    unsigned long id = 0;
    while (std::fscanf(p, "%lu", &id) == 1) out.push_back(id);
    pclose(p);
  }
  return out;
}

TEST_F(GuiTest, TextEntryAndSaveChooserTakeWhatThePlayerTypes) {
  GuiGame game(GameEnv("GuiAsk"), R"(
.function $init@GLOBAL
  RETURN
.entry
  PUSH_STRING "default"
  PUSH_STRING "Your name?"
  CALL_BUILTIN dialog_input$ 2
  PUSH_STRING "typed"
  CALL_BUILTIN_DISCARD debugout 2
  CALL_BUILTIN do_extsave 0
  PUSH_STRING "saved"
  CALL_BUILTIN_DISCARD debugout 2
forever:
  PUSH_INT 100
  CALL_BUILTIN_DISCARD wait 1
  JUMP forever
)");
  GuiVelarn velarn(X(), game);
  Window w = velarn.MainWindow("GuiAsk");
  ASSERT_NE(w, 0u) << velarn.Stderr();
  // The text entry opens over the (black) game with the focus in its field (the light
  // development status bar along the bottom is not it).
  Rect client = X().ClientRect(w);
  client.h -= 22;
  int px = 0, py = 0;
  ASSERT_TRUE(WaitUntil([&] { return X().Grab().Find(Rgb{240, 240, 240}, client, &px, &py, 16); }))
      << Keep(X().Grab(), "no-text-entry");
  // It has the game's title too: the one that is not the main window takes the keys.
  Window entry = 0;
  ASSERT_TRUE(WaitUntil([&] {
    for (Window found : WindowsTitled(X(), "GuiAsk"))
      if (found != w) entry = found;
    return entry != 0;
  }));
  ASSERT_TRUE(X().Focus(entry)) << "focus on " << X().FocusedWindow() << ", not " << entry;
  // A character CP932 cannot write is left out; what was typed after it still arrives.
  // The two characters sit on spare keys of their own, set before the typing starts.
  int low = 0, high = 0;
  XDisplayKeycodes(X().Dpy(), &low, &high);
  KeySym extra[] = {0x1003042 /* あ */, 0x101F600 /* 😀 */};
  for (int k = 0; k < 2; ++k) XChangeKeyboardMapping(X().Dpy(), high - k, 1, &extra[k], 1);
  XSync(X().Dpy(), False);
  ASSERT_TRUE(X().Xdo({"type", "--delay", "50", "Ta"}));
  ASSERT_TRUE(X().Xdo({"key", "--delay", "50", "U3042", "U1F600"}));
  ASSERT_TRUE(X().Xdo({"type", "--delay", "50", "ro"}));
  // Typing replaced the proposed text; Enter in the field is OK.
  ASSERT_TRUE(X().Key("Return"));
  ASSERT_TRUE(game.WaitForLog("typed Ta\x82\xa0ro", 20000))
      << Keep(X().Grab(), "text-entry") << " " << (game.Log().empty() ? "" : game.Log()[0]) << velarn.Stderr();
  // The save chooser: the proposed name is replaced by the one typed, the file lands in
  // the save folder.
  Window chooser = X().FindWindow("データに名前を指定してセーブ");
  ASSERT_NE(chooser, 0u) << Keep(X().Grab(), "no-chooser");
  ASSERT_TRUE(X().Focus(chooser)) << "focus on " << X().FocusedWindow() << ", not " << chooser;
  ASSERT_TRUE(X().Xdo({"type", "--delay", "50", "mine"}));
  ASSERT_TRUE(X().Key("Return"));
  ASSERT_TRUE(game.WaitForLog("saved 0", 20000)) << Keep(X().Grab(), "save-chooser") << velarn.Stderr();
  EXPECT_GT(ReadFile(game.Folder() + "/savedata/mine.sav").size(), 1000u);
}

}  // namespace
}  // namespace guitest
