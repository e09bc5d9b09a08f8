// The slot browser (pages, rows, what can be chosen, the preview, the remembered page)
// and the file chooser (proposed names, the remembered folder, refusals).
#include "save_fixture.h"

namespace {

using DialogsTest = SaveTest;

void SetBase(int32_t base) { WriteRegInt(GetRegGlobal(), GetRegLocal(), "LOADSAVEDLG_NumBase", base); }
int32_t Base() { return ReadRegInt(GetRegGlobal(), GetRegLocal(), "LOADSAVEDLG_NumBase", -1); }

// A save file with a title and, when w is not 0, a w x h thumbnail of one colour.
void WriteSlot(int32_t slot, const std::string& title, int32_t w = 0, int32_t h = 0) {
  Bytes f;
  f.Text("VelarnSavV1.103", 16).Text(title, 128).I32(0).I32(w).I32(h).Zeros(kSaveHeaderBytes - 156);
  f.Fill(static_cast<size_t>(w) * h * 3, 9);
  WriteFileBytes(SaveSlotPath(slot), f.b);
}

std::vector<std::string> Labels(const LoadSaveDialog& d) {
  std::vector<std::string> out;
  for (const LoadSaveRow& r : d.rows) out.push_back(r.label);
  return out;
}

TEST_F(DialogsTest, SaveModeShowsNumberedPagesAndOpensPageOneAfterTheQuickPage) {
  SetBase(1101);
  // Page 1 shows the labels 1 to 10 for the slots 101 to 110.
  WriteSlot(103, J(u8"第一章∵出会い"));
  WriteSlot(104, J(u8"コメントだけ"));
  LoadSaveDialog d(0, 105);
  EXPECT_EQ(d.base(), 101);
  EXPECT_EQ(d.currentTab(), 0);
  EXPECT_EQ(d.tabs.size(), 10u);
  EXPECT_EQ(d.caption, J(u8"データのセーブ"));
  EXPECT_EQ(d.prompt, J(u8"セーブする場所を選択してください"));
  EXPECT_EQ(d.okLabel, J(u8"セーブ"));
  EXPECT_EQ(Labels(d), (std::vector<std::string>{"  1", "  2", "  3", "  4", "  5", "  6", "  7", "  8", "  9", " 10"}));
  EXPECT_EQ(d.rows[2].chapter, J(u8"第一章"));
  EXPECT_EQ(d.rows[2].comment, J(u8"出会い"));
  EXPECT_FALSE(d.rows[2].date.empty());
  EXPECT_EQ(d.rows[3].chapter, "");
  EXPECT_EQ(d.rows[3].comment, J(u8"コメントだけ"));
  EXPECT_EQ(d.rows[4].mark, "NEW");
  EXPECT_EQ(d.rows[5].mark, "");
  EXPECT_EQ(std::string(LoadSaveColumnTitle(1)), J(u8"章題"));

  // Any numbered row can be chosen when saving, with or without a file.
  EXPECT_FALSE(d.okEnabled());
  d.SelectRow(7);
  EXPECT_TRUE(d.okEnabled());
  EXPECT_EQ(d.chosenSlot(), 108);
  d.SelectTab(2);
  EXPECT_EQ(d.rows[0].label, " 21");
  EXPECT_EQ(d.rows[0].slot, 301);
  d.SelectTab(10);  // no last and quick page when saving
  EXPECT_EQ(d.base(), 301);
  d.SelectRow(0);
  EXPECT_EQ(d.Finish(true), 301);
  EXPECT_EQ(Base(), 301);
}

TEST_F(DialogsTest, LoadModeChoosesOnlyRowsWithAFile) {
  SetBase(1101);
  WriteSlot(SAVE_SLOT_LAST, J(u8"自動∵最後"), 4, 3);
  WriteSlot(SAVE_SLOT_QUICK_FIRST + 1, "quick");
  LoadSaveDialog d(1, 0);
  EXPECT_EQ(d.base(), 1101);
  EXPECT_EQ(d.currentTab(), 10);
  EXPECT_EQ(d.tabs.size(), 11u);
  EXPECT_EQ(d.tabs.back(), "Auto / Quick");
  EXPECT_EQ(d.caption, J(u8"データのロード"));
  EXPECT_EQ(Labels(d), (std::vector<std::string>{"Auto", "", "Q 01", "Q 02", "Q 03", "Q 04", "Q 05", "Q 06", "Q 07",
                                                 "Q 08"}));
  EXPECT_EQ(d.rows[0].mark, "NEW");
  EXPECT_EQ(d.rows[2].mark, "");  // the newest quick slot has no file
  EXPECT_EQ(d.rows[3].comment, "quick");
  EXPECT_EQ(d.rows[3].mark, "");

  struct Case {
    int32_t row;
    int32_t chosen;
    bool ok;
  };
  const Case cases[] = {{1, -1, false}, {2, -1, false}, {3, 10004, true}, {-1, -1, false}, {0, 10001, true}};
  for (const Case& c : cases) {
    d.SelectRow(c.row);
    EXPECT_EQ(d.chosenSlot(), c.chosen) << c.row;
    EXPECT_EQ(d.okEnabled(), c.ok) << c.row;
  }
  // The last slot's thumbnail is the preview; the statics show the selected row.
  ASSERT_NE(d.preview(), nullptr);
  EXPECT_EQ(d.preview()->width, 4);
  EXPECT_EQ(d.preview()->height, 3);
  EXPECT_EQ(PageRow(d.preview(), 1)[0], static_cast<uint8_t>(9 + 12 * 7));
  EXPECT_EQ(d.chapterText, J(u8"自動"));
  EXPECT_EQ(d.commentText, J(u8"最後"));
  EXPECT_TRUE(d.Activate());
  EXPECT_EQ(d.Finish(false), -1);  // cancelled
  EXPECT_EQ(d.preview(), nullptr);
  EXPECT_EQ(Base(), 1101);
}

TEST_F(DialogsTest, BuiltinRunsTheDialogThroughItsHost) {
  class PickingHost : public LoadSaveDialogHost {
   public:
    int32_t Run(LoadSaveDialog& d) override {
      mode = d.mode();
      d.SelectTab(1);
      d.SelectRow(4);
      return d.Finish(d.Activate());
    }
    int32_t mode = -1;
  } host;
  SetLoadSaveDialogHost(&host);
  WriteSlot(205, "x");
  EXPECT_EQ(CallInt("loadsave_select_dialog", {Int(1), Int(0)}), 205);
  EXPECT_EQ(host.mode, 1);
  SetLoadSaveDialogHost(nullptr);
}

TEST_F(DialogsTest, LoadSaveWindowRunsOnThePlatformDialogHost) {
  SetBase(101);
  WriteSlot(205, J(u8"章∵話"), 4, 3);
  auto& host = plat::HeadlessDialogHost();
  host.scripts.clear();
  host.opened.clear();
  // Load mode: OK is disabled until a slot with a file is selected; the preview then
  // shows its thumbnail.
  host.scripts.push_back([](plat::DialogSession& s) {
    plat::Dialog& d = s.dialog();
    EXPECT_EQ(d.title, "データのロード");
    EXPECT_EQ(d.Find(1048)->items.size(), 11u);
    EXPECT_EQ(d.Find(1048)->items[0], "Page 1");
    ASSERT_EQ(d.Find(1010)->kind, plat::ControlKind::ListView);
    ASSERT_EQ(d.Find(1010)->columns.size(), 5u);
    EXPECT_EQ(d.Find(1010)->columns[1].title, "章題");
    EXPECT_TRUE(d.Find(1)->visible);
    EXPECT_FALSE(d.Find(1)->enabled);
    s.Press(1);
    EXPECT_FALSE(s.ended());
    s.SelectTab(1048, 1);
    ASSERT_EQ(d.Find(1010)->rows.size(), 10u);
    EXPECT_EQ(d.Find(1010)->rows[4][0], " 15");
    EXPECT_EQ(d.Find(1010)->rows[4][2], "話");
    s.Activate(1010, 3);  // slot 204: no file, so a double click chooses nothing
    EXPECT_FALSE(s.ended());
    EXPECT_FALSE(d.Find(1)->enabled);
    s.Select(1010, 4);
    EXPECT_TRUE(d.Find(1)->enabled);
    EXPECT_EQ(d.Find(1057)->text, "章");
    EXPECT_EQ(d.Find(1050)->text, "話");
    const plat::PictureData& preview = d.Find(1051)->picture;
    EXPECT_EQ(preview.width, 4);
    EXPECT_EQ(preview.height, 3);
    ASSERT_EQ(preview.bgr.size(), 36u);
    EXPECT_EQ(preview.bgr[12], static_cast<uint8_t>(9 + 12 * 7));  // row 1 as the file holds it
    s.Press(1);
  });
  EXPECT_EQ(CallInt("loadsave_select_dialog", {Int(1), Int(0)}), 205);
  EXPECT_EQ(host.opened, (std::vector<std::string>{"LOADSAVE"}));
  EXPECT_EQ(Base(), 201);
  // A double click on a slot that can be chosen is OK.
  host.scripts.push_back([](plat::DialogSession& s) { s.Activate(1010, 4); });
  EXPECT_EQ(CallInt("loadsave_select_dialog", {Int(1), Int(0)}), 205);
  // A right click cancels; so does a script that leaves the dialog open.
  host.scripts.push_back([](plat::DialogSession& s) {
    s.Select(1010, 4);
    s.RightClick();
  });
  EXPECT_EQ(CallInt("loadsave_select_dialog", {Int(1), Int(0)}), -1);
  EXPECT_EQ(CallInt("loadsave_select_dialog", {Int(0), Int(0)}), -1);
}

bool FixedTime(std::tm* out) {
  *out = std::tm{};
  out->tm_year = 123;
  out->tm_mon = 3;
  out->tm_mday = 5;
  out->tm_hour = 14;
  out->tm_min = 7;
  return true;
}

TEST_F(DialogsTest, ProposedNamesUseFullWidthFormsAndCutAtTheMark) {
  std::tm now{};
  FixedTime(&now);
  struct Case {
    const char8_t* title;
    const char8_t* name;
  };
  const Case cases[] = {
      {u8"A/B?", u8"A／B？（23年04月05日 14時07分）.sav"},
      {u8"章\\:*\"<>|,;", u8"章￥：＊”＜＞｜，；（23年04月05日 14時07分）.sav"},
      {u8"表示㊥隠し", u8"表示（23年04月05日 14時07分）.sav"},  // 表 ends in the byte '\\'
      {u8"", u8"（23年04月05日 14時07分）.sav"},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp932ToUtf8(ProposeSaveName(J(c.title).c_str(), now).c_str()), reinterpret_cast<const char*>(c.name));
}

TEST_F(DialogsTest, FileChooserRemembersItsFolderAndRefusesLongNames) {
  SetSaveDialogTime(FixedTime);
  char out[260] = {};
  EXPECT_EQ(SaveLoadFileDialog(out, 1, J(u8"題").c_str()), 1);  // cancelled
  ASSERT_EQ(gCalls.requests.size(), 1u);
  const SaveFileRequest& first = gCalls.requests[0];
  EXPECT_TRUE(first.save);
  EXPECT_TRUE(first.confirmOverwrite);
  EXPECT_EQ(first.initialDir, fs::current_path().string() + "/savedata");
  EXPECT_EQ(first.titleCp932, J(u8"データに名前を指定してセーブ"));
  EXPECT_EQ(first.filterName, J(u8"ゲームデータ (*.sav)"));
  EXPECT_EQ(first.pattern, "*.sav");
  EXPECT_EQ(first.defaultExt, "sav");
  EXPECT_EQ(first.proposedName, J(u8"題（23年04月05日 14時07分）.sav"));

  gCalls.dialogPath = root_ + "/elsewhere/game.sav";
  EXPECT_EQ(SaveLoadFileDialog(out, 0, ""), 0);
  EXPECT_EQ(std::string(out), gCalls.dialogPath);
  EXPECT_FALSE(gCalls.requests[1].save);
  EXPECT_FALSE(gCalls.requests[1].confirmOverwrite);
  EXPECT_EQ(gCalls.requests[1].proposedName, "");
  EXPECT_EQ(gCalls.requests[1].titleCp932, J(u8"データの名前を指定してロード"));

  gCalls.dialogPath = "/" + std::string(191, 'n');
  auto& boxes = plat::HeadlessMessageBoxes();
  boxes.transcript.clear();
  EXPECT_EQ(SaveLoadFileDialog(out, 1, ""), 1);
  EXPECT_EQ(gCalls.requests[2].initialDir, root_ + "/elsewhere");
  gCalls.dialogFails = true;
  EXPECT_EQ(SaveLoadFileDialog(out, 1, ""), 1);
  ASSERT_EQ(boxes.transcript.size(), 2u);
  EXPECT_NE(boxes.transcript[0].request.textUtf8.find("ファイル名が長すぎます"), std::string::npos);
  EXPECT_NE(boxes.transcript[1].request.textUtf8.find("エラーです"), std::string::npos);
  // The refused name did not move the remembered folder.
  EXPECT_EQ(gCalls.requests[3].initialDir, root_ + "/elsewhere");
}

}  // namespace
