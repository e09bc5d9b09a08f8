// The settings and save/load dialogs as a player sees them: a trackbar shows its value and
// its end captions and moves when clicked, the font list holds the installed fonts and
// the preview follows the choice, the slot list shows a slot's thumbnail and a double
// click chooses the slot; in save mode an empty slot is taken and a right click cancels.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/sjis.h"
#include "gui/gui_fixture.h"
#include "shell/settings_dialog.h"
#include "shell/usersettings.h"

namespace guitest {
namespace {

// The light UI style's colours: the field of a slider or an edit and a slider's grab on it.
const Rgb kFieldWhite{255, 255, 255};
const Rgb kGrab{108, 173, 251};

bool Dark(const Rgb& c) { return c.r < 90 && c.g < 90 && c.b < 90; }

int CountDark(const Screenshot& shot, const Rect& r) {
  int n = 0;
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; ++x) n += Dark(shot.At(x, y)) ? 1 : 0;
  return n;
}

// The first row of the rectangle with more than minRun pixels of the colour (-1: none),
// and how many rows of it follow one another from there.
int FirstWideRow(const Screenshot& shot, const Rect& in, const Rgb& colour, int tol, int minRun, int* rows) {
  auto wide = [&](int y) {
    int n = 0;
    for (int x = in.x; x < in.x + in.w; ++x) n += shot.At(x, y).Near(colour, tol) ? 1 : 0;
    return n > minRun;
  };
  for (int y = in.y; y < in.y + in.h; ++y)
    if (wide(y)) {
      int end = y;
      while (end + 1 < in.y + in.h && wide(end + 1)) ++end;
      *rows = end - y + 1;
      return y;
    }
  return -1;
}

// Waits for such a row on the screen; the screenshot it was found in stays in *shot.
bool WaitForWideRow(XSession& x, const Rect& in, const Rgb& colour, int tol, int minRun, int* y, int* rows,
                    Screenshot* shot) {
  return WaitUntil([&] {
    *shot = x.Grab();
    *y = FirstWideRow(*shot, in, colour, tol, minRun, rows);
    return *y >= 0;
  });
}

// The highlighted (chosen) row of an open drop-down list.
const Rgb kSelectedRow{196, 223, 253};

// One slider as drawn: its field and where its grab's middle is.
struct Slider {
  Rect field;
  int grabX = 0;
  double Position() const { return double(grabX - field.x) / std::max(1, field.w); }
};

// The sliders in the rectangle, top to bottom: rows holding grab pixels, each widened to
// the white field around the grab.
std::vector<Slider> FindSliders(const Screenshot& shot, const Rect& in) {
  std::vector<Slider> out;
  for (int y = in.y; y < in.y + in.h; ++y) {
    int sum = 0, n = 0;
    for (int x = in.x; x < in.x + in.w; ++x)
      if (shot.At(x, y).Near(kGrab, 12)) sum += x, ++n;
    if (n < 3) continue;
    if (!out.empty() && y - (out.back().field.y + out.back().field.h) <= 1) {
      out.back().field.h = y + 1 - out.back().field.y;
      continue;
    }
    Slider s;
    s.grabX = sum / n;
    auto inField = [&](int x) { return shot.At(x, y).Near(kFieldWhite, 6) || shot.At(x, y).Near(kGrab, 12) || Dark(shot.At(x, y)); };
    int l = s.grabX, r = s.grabX;
    while (l > in.x && inField(l - 1)) --l;
    while (r < in.x + in.w - 1 && inField(r + 1)) ++r;
    s.field = {l, y, r - l + 1, 1};
    out.push_back(s);
  }
  return out;
}

TEST_F(GuiTest, ConfigDialogTrackbarsShowTheirValuesAndEndCaptionsAndFollowAClick) {
  const std::string setup = KnownPicture::Setup() +
                            "  BUILTIN config_dialog()\n"
                            "  BUILTIN debugout(\"config closed\")\n";
  GuiGame game(GameEnv("GuiConfig"), ForeverStart(setup));
  // Speeds shown in per mille of their defaults (1000): the three ends and the middle.
  game.StoreSetting("EffectSpeed", "0");
  game.StoreSetting("MojiSpeed", "5000");
  game.StoreSetting("AutoSpeed", "2500");
  GuiVelarn velarn(X(), game);
  Window d = X().FindWindow("コンフィグレーション");
  ASSERT_NE(d, 0u) << velarn.Stderr();
  X().Xdo({"mousemove", "0", "0"});  // no slider under the pointer
  Rect client = X().ClientRect(d);
  Screenshot shot;
  std::vector<Slider> sliders;
  ASSERT_TRUE(WaitUntil([&] {
    shot = X().Grab();
    sliders = FindSliders(shot, client);
    return sliders.size() == 3;
  })) << sliders.size() << " sliders in " << client << "; screen in " << Keep(shot, "config");
  const std::string where = " in " + Keep(shot, "config");
  EXPECT_LT(sliders[0].Position(), 0.1) << where;
  EXPECT_GT(sliders[1].Position(), 0.9) << where;
  EXPECT_NEAR(sliders[2].Position(), 0.5, 0.1) << where;
  for (const Slider& s : sliders) {
    const Rect& f = s.field;
    // The value is written on the field; "高速" and "低速" stand under its two ends.
    EXPECT_GT(CountDark(shot, f), 10) << "no value on the slider at " << f << where;
    const int below = f.y + f.h + 2;
    EXPECT_GT(CountDark(shot, {f.x, below, 40, 18}), 10) << "no caption under the left end of " << f << where;
    EXPECT_GT(CountDark(shot, {f.x + f.w - 40, below, 40, 18}), 10) << "no caption under the right end of " << f
                                                                      << where;
  }

  // A click at three quarters of the first field moves it there; OK stores the speed.
  const Rect& f = sliders[0].field;
  ASSERT_TRUE(X().Click(f.x + f.w * 3 / 4, f.y + f.h / 2));
  ASSERT_TRUE(WaitUntil([&] {
    shot = X().Grab();
    std::vector<Slider> now = FindSliders(shot, client);
    return !now.empty() && now[0].Position() > 0.6;
  })) << "the slider did not follow the click; screen in " << Keep(shot, "clicked");
  X().Key("Return", d);
  ASSERT_TRUE(game.WaitForLog("config closed")) << velarn.Stderr();
  EXPECT_NEAR(std::stoi(game.Setting("EffectSpeed")), 3750, 100);
}

TEST_F(GuiTest, FontDialogListsTheInstalledFontsAndPaintsThePreviewOfTheChoice) {
  // The list as the dialog builds it for this face, from the fonts installed here.
  std::strcpy(gFontFace, Utf8ToCp932("IPAゴシック").c_str());
  gAllowProportional = 1;
  int32_t selected = -1;
  std::vector<std::string> fonts = BuildFontList(&selected);
  ASSERT_GE(selected, 0) << "IPAゴシック is not installed";
  ASSERT_LT(static_cast<size_t>(selected) + 1, fonts.size());
  const std::string next = Cp932ToUtf8(fonts[static_cast<size_t>(selected) + 1]);

  const std::string setup = KnownPicture::Setup() +
                            "  BUILTIN_VALUE font_dialog$(\"IPAゴシック\", 1)\n"
                            "  CALL_BUILTIN_DISCARD debugout 1\n";
  GuiGame game(GameEnv("GuiFont"), ForeverStart(setup));
  GuiVelarn velarn(X(), game);
  Window d = X().FindWindow("フォント選択");
  ASSERT_NE(d, 0u) << velarn.Stderr();
  X().Xdo({"mousemove", "0", "0"});
  Rect client = X().ClientRect(d);
  // The drop-down is the first white field; the preview is the area under it.
  Screenshot before;
  int fx = 0, fy = 0;
  ASSERT_TRUE(WaitUntil([&] {
    before = X().Grab();
    return before.Find(kFieldWhite, client, &fx, &fy, 2);
  })) << "no drop-down in " << client << "; screen in " << Keep(before, "font");
  const Rect preview{client.x, fy + 30, client.w, 70};
  EXPECT_GT(CountDark(before, preview), 50) << "no preview painted; screen in " << Keep(before, "font");

  // The open list shows the installed faces with the current one highlighted; a click
  // on the row under it chooses the next face.
  ASSERT_TRUE(X().Click(fx + 40, fy + 8));
  Screenshot open;
  int hy = -1, rowHeight = 0;
  ASSERT_TRUE(WaitForWideRow(X(), client, kSelectedRow, 8, 150, &hy, &rowHeight, &open))
      << "no list opened; screen in " << Keep(open, "list");
  const int hx = fx, rowEnd = hy + rowHeight - 1;
  ASSERT_TRUE(X().Click(hx + 10, rowEnd + rowHeight / 2 + 2)) << "row height " << rowHeight;
  Screenshot after;
  ASSERT_TRUE(WaitUntil([&] {
    after = X().Grab();
    return CountDark(after, preview) != CountDark(before, preview);
  })) << "the preview did not change; screens in " << Keep(before, "before") << " and " << Keep(after, "after");
  X().Key("Return", d);
  ASSERT_TRUE(game.WaitForLog(Utf8ToCp932(next))) << "expected " << next << "; log has " << (game.Log().empty() ? "" : game.Log().back())
                                     << "\n" << velarn.Stderr();
}

TEST_F(GuiTest, ScreenPageListsTheDisplaysModesAndStoresTheChosenOne) {
  const std::string setup = KnownPicture::Setup() +
                            "  BUILTIN config_dialog()\n"
                            "  BUILTIN debugout(\"config closed\")\n";
  GuiGame game(GameEnv("GuiModes"), ForeverStart(setup));
  game.StoreSetting("CONFIG_LASTPAGE", "2");  // opens on the screen page
  GuiVelarn velarn(X(), game);
  Window d = X().FindWindow("コンフィグレーション");
  ASSERT_NE(d, 0u) << velarn.Stderr();
  X().Xdo({"mousemove", "0", "0"});
  const Rect client = X().ClientRect(d);
  // The mode list is the one wide white field of the page.
  Screenshot shot;
  int fy = -1, fieldRows = 0;
  ASSERT_TRUE(WaitForWideRow(X(), client, kFieldWhite, 2, 200, &fy, &fieldRows, &shot))
      << "no mode list in " << client << "; screen in " << Keep(shot, "screen");
  int fx = 0, unused = 0;
  ASSERT_TRUE(shot.Find(kFieldWhite, {client.x, fy, client.w, 1}, &fx, &unused, 2));
  ASSERT_TRUE(X().Click(fx + 40, fy + 8));
  // The standard entries come first (the first one chosen); this 16:10 desktop adds two
  // more, then the display's own modes follow: the fourth row is one of them. The list
  // opens above the field when there is no room below it.
  int hy = -1, rowHeight = 0;
  ASSERT_TRUE(WaitForWideRow(X(), client, kSelectedRow, 8, 200, &hy, &rowHeight, &shot))
      << "no list opened; screen in " << Keep(shot, "list");
  const int hx = fx;
  ASSERT_TRUE(X().Click(hx + 10, hy + 3 * rowHeight + rowHeight / 2)) << Keep(shot, "list");
  X().Xdo({"mousemove", "0", "0"});
  X().Key("Return", d);
  ASSERT_TRUE(game.WaitForLog("config closed")) << velarn.Stderr();
  EXPECT_GE(std::stoi(game.Setting("RegWidth3")), KnownPicture::kWidth) << Keep(shot, "list");
  EXPECT_GE(std::stoi(game.Setting("RegHeight3")), KnownPicture::kHeight);
}

// The development About box, opened from the help menu: the watch list typed into its
// first field is stored on OK, and its link opens the address with the desktop's handler
// (a stand-in xdg-open on PATH that writes what it was given).
TEST_F(GuiTest, AboutBoxFromTheMenuTakesATypedWatchListAndItsLinkOpensTheAddress) {
  GuiGame game(GameEnv("GuiAbout", "URL http://example.invalid/velarn\n"), ForeverStart(KnownPicture::Setup()));
  const std::string bin = game.Home() + "/bin", opened = game.Home() + "/opened.txt";
  WriteFile(bin + "/xdg-open", "#!/bin/sh\necho \"$@\" >> '" + opened + "'\n");
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  GuiVelarn velarn(X(), game, {"PATH=" + bin + ":" + (path ? path : "/usr/bin:/bin")});
  Window w = velarn.MainWindow("GuiAbout");
  ASSERT_NE(w, 0u) << velarn.Stderr();
  int px = 0, py = 0;
  ASSERT_TRUE(FindKnownPicture(X(), w, &px, &py)) << velarn.Stderr();
  const Rect client = X().ClientRect(w);
  const int bar = py - client.y;
  ASSERT_GT(bar, 10);
  // The help menu is the last title of the bar: the last run of dark columns.
  Screenshot shot = X().Grab();
  int first = -1, last = -1;
  for (int x = client.x; x < client.x + client.w; ++x) {
    bool ink = false;
    for (int y = client.y + 2; y < client.y + bar - 2 && !ink; ++y) ink = Dark(shot.At(x, y));
    if (!ink) continue;
    if (last < 0 || x - last > 12) first = x;
    last = x;
  }
  ASSERT_GE(first, 0) << "no menu titles; screen in " << Keep(shot, "bar");
  ASSERT_TRUE(X().Click((first + last) / 2, client.y + bar / 2));
  // Its first entry is the About box (the help entry before it is removed, as the game has
  // no help file).
  const int itemY = client.y + bar + 8 + 8;
  ASSERT_TRUE(WaitUntil([&] { return X().Grab().At(first + 20, itemY).r > 200; })) << Keep(X().Grab(), "no-popup");
  ASSERT_TRUE(X().Click(first + 20, itemY));
  Window d = X().FindWindow("バージョン情報");
  ASSERT_NE(d, 0u) << Keep(X().Grab(), "no-about") << velarn.Stderr();
  const Rect box = X().ClientRect(d);

  // The watch list is the first field, which has the keyboard when the box opens.
  ASSERT_TRUE(X().Focus(d)) << "focus on " << X().FocusedWindow() << ", not " << d;
  ASSERT_TRUE(X().Xdo({"type", "--delay", "50", "@score"}));
  // The link: blue text, clicked in its middle.
  const Rgb kLink{0, 0, 255};
  int lx = 0, ly = 0;
  ASSERT_TRUE(WaitUntil([&] {
    shot = X().Grab();
    return shot.Find(kLink, box, &lx, &ly, 40);
  })) << "no link in " << box << "; screen in " << Keep(shot, "about");
  ASSERT_TRUE(X().Click(lx + 20, ly + 4));
  ASSERT_TRUE(WaitUntil([&] { return !ReadFile(opened).empty(); })) << Keep(X().Grab(), "not-opened");
  EXPECT_EQ(ReadFile(opened), "http://example.invalid/velarn\n");
  X().Key("Return", d);
  EXPECT_TRUE(WaitUntil([&] { return game.Setting("WatchList") == "@score"; }))
      << game.Setting("WatchList") << "; screen in " << Keep(X().Grab(), "after-ok");
}

// A slot file as the engine writes it: the header with the title and the thumbnail's
// size, the thumbnail rows (B, G, R), nothing after it.
void WriteSlot(const std::string& path, const std::string& titleCp932, int w, int h, Rgb colour) {
  constexpr size_t kHeaderBytes = 41952;
  std::string f(kHeaderBytes, '\0');
  std::memcpy(f.data(), "VelarnSavV1.103", 15);
  std::memcpy(f.data() + 16, titleCp932.data(), std::min<size_t>(titleCp932.size(), 127));
  auto put = [&](size_t at, int32_t v) { std::memcpy(f.data() + at, &v, 4); };
  put(148, w);
  put(152, h);
  for (int i = 0; i < w * h; ++i) {
    f += static_cast<char>(colour.b);
    f += static_cast<char>(colour.g);
    f += static_cast<char>(colour.r);
  }
  WriteFile(path, f);
}

// The slot dialog of this caption (other than `except`) with its list drawn: the header
// row (the first row mostly of its colour) and the middle of the first slot's row under it.
struct SlotList {
  bool Open(XSession& x, const std::string& caption, Window except = 0) {
    window = x.FindWindow(caption, 15000, except);
    if (window == 0) {
      why = "no dialog " + caption + "\n";
      return false;
    }
    x.Xdo({"mousemove", "0", "0"});
    client = x.ClientRect(window);
    const Rgb kHeader{199, 222, 250};
    int hy = -1, headerRows = 0;
    if (!WaitForWideRow(x, client, kHeader, 10, 300, &hy, &headerRows, &shot)) {
      why = "no slot list in " + ::testing::PrintToString(client) + "; screen in " + Keep(shot, "slots") + "\n";
      return false;
    }
    const int headerEnd = hy + headerRows - 1;
    firstRowY = headerEnd + (headerEnd - hy + 1) / 2 + 2;
    return true;
  }
  Window window = 0;
  Rect client{};
  int firstRowY = 0;
  Screenshot shot;
  std::string why;
};

TEST_F(GuiTest, SlotDialogShowsTheSelectedSlotsThumbnailAndADoubleClickChoosesIt) {
  const std::string setup = KnownPicture::Setup() +
                            "  BUILTIN_VALUE loadsave_select_dialog(1, 0)\n"
                            "  PUSH_INT 101\n  EQ_INT\n  JUMP_IF_FALSE other\n"
                            "  BUILTIN debugout(\"chose 101\")\n  JUMP done\n"
                            "other:\n  BUILTIN debugout(\"chose another\")\n"
                            "done:\n";
  GuiGame game(GameEnv("GuiSlots"), ForeverStart(setup));
  const Rgb thumb{20, 200, 120};
  WriteSlot(game.Folder() + "/savedata/velarn_0101.sav", Utf8ToCp932("第一章∵出会い"), 80, 60, thumb);
  GuiVelarn velarn(X(), game);
  SlotList list;
  ASSERT_TRUE(list.Open(X(), "データのロード")) << list.why << velarn.Stderr();
  const Rect client = list.client;
  const int hx = client.x + 10, rowY = list.firstRowY;
  Screenshot shot = list.shot;
  int tx = 0, ty = 0;
  EXPECT_FALSE(shot.Find(thumb, client, &tx, &ty, 6)) << "a preview before any choice";

  ASSERT_TRUE(X().Click(hx + 20, rowY));
  ASSERT_TRUE(WaitUntil([&] {
    shot = X().Grab();
    return shot.Find(thumb, client, &tx, &ty, 6);
  })) << "no thumbnail shown; screen in " << Keep(shot, "selected");
  // The thumbnail is drawn at its own size.
  EXPECT_TRUE(shot.At(tx + 79, ty + 59).Near(thumb, 6)) << Keep(shot, "selected");
  EXPECT_FALSE(shot.At(tx + 81, ty + 30).Near(thumb, 6)) << Keep(shot, "selected");

  ASSERT_TRUE(X().DoubleClick(hx + 20, rowY));
  ASSERT_TRUE(game.WaitForLog("chose 101")) << velarn.Stderr();
  EXPECT_EQ(game.Setting("LOADSAVEDLG_NumBase"), "101");
}

// Save mode opens on page 1 even when the load dialog was left on the quick page; a
// numbered row without a file can be chosen; a right click in the dialog cancels it.
TEST_F(GuiTest, SlotDialogInSaveModeTakesAnEmptySlotAndARightClickCancels) {
  const std::string setup = KnownPicture::Setup() +
                            "  BUILTIN_VALUE loadsave_select_dialog(0, 0)\n"
                            "  PUSH_STRING \"chose\"\n  CALL_BUILTIN_DISCARD debugout 2\n"
                            "  BUILTIN_VALUE loadsave_select_dialog(0, 0)\n"
                            "  PUSH_STRING \"then chose\"\n  CALL_BUILTIN_DISCARD debugout 2\n";
  GuiGame game(GameEnv("GuiSaveSlots"), ForeverStart(setup));
  game.StoreSetting("LOADSAVEDLG_NumBase", "1101");
  GuiVelarn velarn(X(), game);
  SlotList list;
  ASSERT_TRUE(list.Open(X(), "データのセーブ")) << list.why << velarn.Stderr();
  ASSERT_TRUE(X().Click(list.client.x + 30, list.firstRowY));
  ASSERT_TRUE(X().DoubleClick(list.client.x + 30, list.firstRowY));
  ASSERT_TRUE(game.WaitForLog("chose 101")) << velarn.Stderr();
  EXPECT_EQ(game.Setting("LOADSAVEDLG_NumBase"), "101");

  SlotList second;
  ASSERT_TRUE(second.Open(X(), "データのセーブ", list.window)) << second.why << velarn.Stderr();
  const Rect& c = second.client;
  ASSERT_TRUE(X().Click(c.x + c.w / 2, c.y + c.h - 12, 3));
  EXPECT_TRUE(game.WaitForLog("then chose -1")) << velarn.Stderr();
}

}  // namespace
}  // namespace guitest
