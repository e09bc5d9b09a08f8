// Slot numbers and their files, quick-slot rotation, the slot built-ins and the flags,
// the thumbnail built-ins and the brackets of a script-made save/load menu.
#include "save_fixture.h"

#include <regex>

#include "graphics/kernels.h"
#include "graphics/page.h"

namespace {

using SlotsTest = SaveTest;

// Both SaveSlotPath and QuickSave depend on this registry number, so a test sets it first to get
// predictable quick-slot names.
void SetQuickNum(int32_t n) { WriteRegInt(GetRegGlobal(), GetRegLocal(), "QuickNum", n); }

// Writes a minimal save file (header only) with a title.
void WriteSlot(int32_t slot, const std::string& title) {
  Bytes f;
  // The two text fields take 16 + 128 = 144 bytes, so the zeros fill the file to exactly one
  // header. The slot is therefore listed with its title but holds no thumbnail, which the
  // thumbnail test relies on for slot 13.
  f.Text("VelarnSavV1.103", 16).Text(title, 128).Zeros(kSaveHeaderBytes - 144);
  WriteFileBytes(SaveSlotPath(slot), f.b);
}

TEST_F(SlotsTest, SlotNumbersNameTheirFiles) {
  SetQuickNum(5);
  struct Case {
    int32_t slot;
    const char* file;
  };
  // With QuickNum 5, slot 10003 names file 5 and each higher slot goes one file back, modulo 8:
  // 10004 gives 4, 10010 gives 5 - 7 = -2, which wraps to 6, and 10000 gives 5 + 3 = 8, which
  // wraps to 0. Negative numbers and 10001 name the last-slot file instead. The largest int32
  // checks that the arithmetic does not overflow: its distance from 10003 is 4 modulo 8, so it
  // gives 1.
  const Case cases[] = {
      {0, "savedata/velarn_0000.sav"},      {1, "savedata/velarn_0001.sav"},
      {9999, "savedata/velarn_9999.sav"},   {-1, "savedata/velarn_last.sav"},
      {-500, "savedata/velarn_last.sav"},   {10001, "savedata/velarn_last.sav"},
      {10003, "savedata/velarn_quick5.sav"}, {10004, "savedata/velarn_quick4.sav"},
      {10010, "savedata/velarn_quick6.sav"}, {10002, "savedata/velarn_quick6.sav"},
      {10011, "savedata/velarn_quick5.sav"}, {10000, "savedata/velarn_quick0.sav"},
      {2147483647, "savedata/velarn_quick1.sav"},
  };
  for (const Case& c : cases) EXPECT_EQ(SaveSlotPath(c.slot), c.file) << c.slot;
}

TEST_F(SlotsTest, QuickSavesRotateThroughEightFiles) {
  // Starting at 6 makes the two saves cover both the plain step to 7 and the wrap from 7 to 0.
  SetQuickNum(6);
  gSaveEnabled = gSavePointActive = 1;
  TakeSaveSnapshot();
  ASSERT_TRUE(QuickSave());
  // The default of -1 is no valid rotation number, so a missing registry value fails here too.
  EXPECT_EQ(ReadRegInt(GetRegGlobal(), GetRegLocal(), "QuickNum", -1), 7);
  ASSERT_TRUE(QuickSave());
  EXPECT_EQ(ReadRegInt(GetRegGlobal(), GetRegLocal(), "QuickNum", -1), 0);
  EXPECT_TRUE(fs::exists("savedata/velarn_quick7.sav"));
  EXPECT_TRUE(fs::exists("savedata/velarn_quick0.sav"));
  EXPECT_EQ(QuickLoadPath(), "savedata/velarn_quick0.sav");
  EXPECT_EQ(SaveSlotPath(SAVE_SLOT_QUICK_FIRST), "savedata/velarn_quick0.sav");  // the newest
  EXPECT_EQ(SaveSlotPath(SAVE_SLOT_QUICK_FIRST + 1), "savedata/velarn_quick7.sav");
  // A failed quick save leaves the rotation where it was.
  SetSaveWriteFailureAfter(0);
  // The number may only move once the file is written; otherwise the newest quick slot would name
  // a file that was never completed.
  EXPECT_FALSE(QuickSave());
  SetSaveWriteFailureAfter(-1);
  EXPECT_EQ(ReadRegInt(GetRegGlobal(), GetRegLocal(), "QuickNum", -1), 0);
}

TEST_F(SlotsTest, TitlesAndTimesOfSlotFiles) {
  std::string title = J(u8"章∵コメント");
  WriteSlot(7, title);
  // Long enough for a header but without the signature, so only the content check can refuse it.
  std::string foreign(kSaveHeaderBytes, 'x');
  WriteFileBytes(SaveSlotPath(8), std::vector<uint8_t>(foreign.begin(), foreign.end()));
  // This one begins like the signature but ends long before a whole header.
  WriteFileBytes(SaveSlotPath(9), {'V', 'e', 'l'});
  // A title of 128 bytes without a NUL is cut to 127.
  WriteSlot(10, std::string(128, 'T'));
  EXPECT_EQ(CallText("get_save_info$", {Int(7)}), title);
  EXPECT_EQ(CallText("get_save_info$", {Int(10)}), std::string(127, 'T'));
  // Wrong signature, short file and no file at all: each gives an empty text rather than an error.
  for (int32_t slot : {8, 9, 11}) {
    EXPECT_EQ(CallText("get_save_info$", {Int(slot)}), "") << slot;
    EXPECT_EQ(CallText("get_save_time$", {Int(slot)}), "") << slot;
  }
  // Only the shape is checked, because the digits depend on when the test runs.
  std::regex stamp("[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
  EXPECT_TRUE(std::regex_match(CallText("get_save_time$", {Int(7)}), stamp));
  EXPECT_TRUE(std::regex_match(CallText("get_current_time$"), stamp));
}

TEST_F(SlotsTest, SaveLoadAndDeleteBuiltins) {
  // Saving disabled (every reset): do_save writes nothing.
  EXPECT_EQ(CallInt("do_save", {Int(1)}), 0);
  // do_save answers 0 whether or not it wrote, so the file's existence is the only evidence.
  EXPECT_FALSE(fs::exists(SaveSlotPath(1)));
  EXPECT_EQ(CallInt("do_load", {Int(1)}), -1);
  EXPECT_NE(gVMState, VM_LOAD);

  EXPECT_EQ(CallInt("save_menu_enable"), 0);
  EXPECT_EQ(CallInt("is_save_menu_disable"), 0);
  EXPECT_EQ(CallInt("save_enable"), 0);
  // The switches answer the previous state: 1 after save_enable, then 0 when repeated.
  EXPECT_EQ(CallInt("save_disable"), 1);
  EXPECT_EQ(CallInt("save_disable"), 0);
  EXPECT_EQ(CallInt("do_save", {Int(1)}), 0);
  // The file is written although save_disable was called last, so that switch does not hold back
  // do_save; the menu switch does.
  EXPECT_TRUE(fs::exists(SaveSlotPath(1)));

  gCalls.log.clear();
  // A nonzero request makes the zero expected after the load prove that do_load cleared it.
  gCalls.lastRequest = 3;
  EXPECT_EQ(CallInt("do_load", {Int(1)}), 0);
  EXPECT_EQ(gVMState, VM_LOAD);
  EXPECT_EQ(std::string(gLoadPath), SaveSlotPath(1));
  EXPECT_EQ(gAfterLoad, 1);
  EXPECT_EQ(gSavePointActive, 1);
  EXPECT_EQ(gCalls.activeRequest, 0);
  EXPECT_EQ(gCalls.lastRequest, 0);
  EXPECT_EQ(gCalls.log, (std::vector<std::string>{"free-parked", "close-movie"}));
  // do_load only records the path and switches the state, so the test must return to running
  // itself.
  SetVMState(VM_RUN);

  // Right after a load the last slot is not written; the next time it is.
  EXPECT_EQ(CallInt("do_save", {Int(SAVE_SLOT_LAST)}), 0);
  EXPECT_FALSE(fs::exists(SaveSlotPath(-1)));
  // The skipped save uses up the flag, which is why the same call writes the file the second time.
  EXPECT_EQ(gAfterLoad, 0);
  EXPECT_EQ(CallInt("do_save", {Int(SAVE_SLOT_LAST)}), 0);
  EXPECT_TRUE(fs::exists(SaveSlotPath(-1)));

  // delete_save forms the numbered name from the number itself and answers -1.
  EXPECT_EQ(CallInt("delete_save", {Int(1)}), -1);
  EXPECT_FALSE(fs::exists(SaveSlotPath(1)));
  // The last slot's number becomes an ordinary numbered name here, so the real last-slot file
  // survives.
  EXPECT_EQ(CallInt("delete_save", {Int(SAVE_SLOT_LAST)}), -1);
  EXPECT_TRUE(fs::exists(SaveSlotPath(-1)));

  EXPECT_EQ(CallInt("save_menu_disable"), 1);
  EXPECT_EQ(CallInt("is_save_menu_disable"), 1);
  EXPECT_EQ(IsSavingEnabled(), 0);
}

TEST_F(SlotsTest, FileDialogSavesAndLoads) {
  gSaveEnabled = 1;
  EXPECT_EQ(CallInt("do_extsave"), -1);  // cancelled
  gCalls.dialogPath = root_ + "/mine.sav";
  // Unlike a save to the last slot, a dialog save writes even with this flag set, and clears it.
  gAfterLoad = 1;
  EXPECT_EQ(CallInt("do_extsave"), 0);
  EXPECT_EQ(gAfterLoad, 0);
  EXPECT_TRUE(fs::exists(gCalls.dialogPath));
  EXPECT_EQ(CallInt("do_extload"), 0);
  EXPECT_EQ(gVMState, VM_LOAD);
  EXPECT_EQ(gAfterLoad, 1);
  // Without this reset the state would still be VM_LOAD from the good file, and the refusal below
  // could not be told apart.
  SetVMState(VM_RUN);
  WriteFileBytes(root_ + "/other.sav", {'n', 'o'});
  gCalls.dialogPath = root_ + "/other.sav";
  EXPECT_EQ(CallInt("do_extload"), -1);
  EXPECT_NE(gVMState, VM_LOAD);
}

TEST_F(SlotsTest, MenuBracketsParkAndRestore) {
  struct Case {
    int32_t last;
    int32_t active;
  };
  // With no last request, 9999 becomes the active one; otherwise the last request itself does,
  // here 4.
  for (Case c : {Case{0, 9999}, Case{4, 4}}) {
    gCalls.lastRequest = c.last;
    gCalls.log.clear();
    EXPECT_EQ(CallInt("enter_loadsave_menu"), 0);
    EXPECT_EQ(gCalls.activeRequest, c.active);
    EXPECT_EQ(gCalls.lastRequest, 0);
    EXPECT_EQ(CallInt("leave_loadsave_menu"), 0);
    EXPECT_EQ(gCalls.activeRequest, 0);
    EXPECT_EQ(gCalls.log, (std::vector<std::string>{"park", "unpark"}));
  }
}

// A page whose pixel at (x, y) holds x in blue, y in green and x + y in red.
Page* CoordinatePage(int32_t w, int32_t h) {
  Page* p = CreateClearPage24(w, h, 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* px = PageRow(p, y) + 3 * x;
      // Values wrap at 256, so x = 300 is stored as 44. Expected results are therefore computed
      // from page pixels or kept to small coordinates.
      px[0] = static_cast<uint8_t>(x);
      px[1] = static_cast<uint8_t>(y);
      px[2] = static_cast<uint8_t>(x + y);
    }
  return p;
}

TEST_F(SlotsTest, ThumbnailSamplesFourPointsOfEachCell) {
  // 160 x 120 of 640 x 480: 4 x 4 cells sampled at (0,0), (3,1), (2,3), (1,2).
  Page* screen = CoordinatePage(640, 480);
  EXPECT_EQ(CallInt("capture_thumbnail", {Int(160), Int(120), Int(static_cast<int32_t>(screen->handle))}), 0);
  int32_t w, h;
  // The pointer is compared against until the end of the test, so no later capture here may
  // succeed.
  const uint8_t* t = GetThumbnail(&w, &h);
  ASSERT_TRUE(t);
  ASSERT_EQ(w, 160);
  ASSERT_EQ(h, 120);
  const int offsets[4][2] = {{0, 0}, {3, 1}, {2, 3}, {1, 2}};
  for (int32_t i : {0, 1, 37, 119})
    for (int32_t j : {0, 5, 63, 159})
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        // Each offset is x, then y. For j = 63 the blue samples are 252, 255, 254 and 253; their
        // sum 1014 shifted by 2 gives 253, rounded down.
        for (const auto& o : offsets) sum += PageRow(screen, 4 * i + o[1])[3 * (4 * j + o[0]) + c];
        EXPECT_EQ(t[(static_cast<size_t>(i) * 160 + j) * 3 + c], sum >> 2) << i << "," << j << "," << c;
      }
  EXPECT_EQ(GetI32(GetSaveHeader() + kHdrThumbW), 160);
  EXPECT_EQ(GetI32(GetSaveHeader() + kHdrThumbH), 120);

  // 8-bit pages and pages that are not in the list are not captured.
  Page* grey = CreateClearPage8(64, 48, 0);
  EXPECT_EQ(CallInt("capture_thumbnail", {Int(16), Int(12), Int(static_cast<int32_t>(grey->handle))}), 0);
  EXPECT_EQ(CallInt("capture_thumbnail", {Int(16), Int(12), Int(12345)}), 0);
  // Both refused captures answered 0, so the unchanged size is what shows that nothing was taken.
  GetThumbnail(&w, &h);
  EXPECT_EQ(w, 160);

  // The current thumbnail and a slot's thumbnail drawn onto a page, clipped.
  Page* dst = CreateClearPage24(200, 150, 0);
  EXPECT_EQ(CallInt("copy_current_thumbnail", {Int(static_cast<int32_t>(dst->handle)), Int(50), Int(40)}), 0);
  // At (50, 40) on a 200 x 150 page, 150 columns and 110 rows fit. Byte 150 is column 50, and page
  // row 149 shows thumbnail row 109.
  EXPECT_EQ(std::memcmp(PageRow(dst, 40) + 150, t, 3 * 150), 0);
  EXPECT_EQ(std::memcmp(PageRow(dst, 149) + 150, t + 109 * 160 * 3, 3 * 150), 0);
  EXPECT_EQ(CallInt("copy_current_thumbnail", {Int(static_cast<int32_t>(dst->handle)), Int(500), Int(0)}), -1);
  EXPECT_EQ(CallInt("copy_current_thumbnail", {Int(0), Int(0), Int(0)}), -1);

  gSaveEnabled = gSavePointActive = 1;
  TakeSaveSnapshot();
  ASSERT_TRUE(WriteSaveFile(SaveSlotPath(12).c_str()));
  {
    // Clearing the page keeps pixels of the earlier copy from satisfying the next comparison.
    PageRect all{0, 0, 200, 150};
    FillPageRect(dst, &all, 0);
  }
  EXPECT_EQ(CallInt("copy_thumbnail", {Int(12), Int(static_cast<int32_t>(dst->handle)), Int(-10), Int(0)}), 0);
  // Drawn at x = -10, the first ten columns are cut off, so page column 0 shows thumbnail column
  // 10.
  EXPECT_EQ(std::memcmp(PageRow(dst, 5), t + (5 * 160 + 10) * 3, 3 * 150), 0);
  WriteSlot(13, "no thumbnail");
  EXPECT_EQ(CallInt("copy_thumbnail", {Int(13), Int(static_cast<int32_t>(dst->handle)), Int(0), Int(0)}), -1);
  EXPECT_EQ(CallInt("copy_thumbnail", {Int(14), Int(static_cast<int32_t>(dst->handle)), Int(0), Int(0)}), -1);
  // A header that claims more thumbnail than the file holds.
  std::vector<uint8_t> cut = ReadFileVector(SaveSlotPath(12));
  // Only 100 bytes remain after the header, while 160 x 120 pixels need 57600.
  cut.resize(kSaveHeaderBytes + 100);
  WriteFileBytes(SaveSlotPath(15), cut);
  EXPECT_EQ(CallInt("copy_thumbnail", {Int(15), Int(static_cast<int32_t>(dst->handle)), Int(0), Int(0)}), -1);
  FreePage(dst, 1);
  FreePage(grey, 1);
  FreePage(screen, 1);
}

TEST_F(SlotsTest, MakeThumbnailReducesARectangle) {
  Page* src = CoordinatePage(100, 100);
  Page* dst = CreateClearPage24(50, 50, 0);
  dst->alphaPage = CreateClearPage8(50, 50, 0);
  // The page now owns its alpha page, so the test frees only dst at the end.
  dst->ownsAlpha = 1;
  PageRect all{0, 0, 50, 50};
  // Starting at 255 makes the zeros written by make_thumbnail visible.
  FillPageRect(dst->alphaPage, &all, 255);
  // The 40 x 20 source rectangle at (10, 20) shrinks to 10 x 5, and a null page is passed as
  // handle 0.
  auto make = [&](Page* s, Page* d, int dx, int dy) {
    return CallInt("make_thumbnail", {Int(static_cast<int32_t>(s ? s->handle : 0)), Int(10), Int(20), Int(40),
                                      Int(20), Int(static_cast<int32_t>(d ? d->handle : 0)), Int(dx), Int(dy),
                                      Int(10), Int(5)});
  };
  EXPECT_EQ(make(src, dst, 45, 2), 0);
  // Cells of 4 x 4 from (10, 20): samples (0,0), (3,1), (2,3), (1,2). Only x 45..49 lands.
  for (int j = 0; j < 5; ++j) {
    const uint8_t* px = PageRow(dst, 2) + 3 * (45 + j);
    int X = 10 + 4 * j;
    // For j = 0 this is (10 + 13 + 12 + 11) >> 2 = 11, and green is 86 >> 2 = 21.
    EXPECT_EQ(px[0], (X + X + 3 + X + 2 + X + 1) >> 2) << j;
    EXPECT_EQ(px[1], (20 + 21 + 23 + 22) >> 2);
    EXPECT_EQ(PageRow(dst->alphaPage, 2)[45 + j], 0);
  }
  // Column 44 lies just left of the target and row 7 just below its five rows, so both keep their
  // alpha.
  EXPECT_EQ(PageRow(dst->alphaPage, 2)[44], 255);
  EXPECT_EQ(PageRow(dst->alphaPage, 7)[45], 255);

  Page* grey = CreateClearPage8(10, 10, 0);
  gCalls.log.clear();
  EXPECT_EQ(make(nullptr, dst, 0, 0), 0);
  EXPECT_EQ(make(src, grey, 0, 0), 0);
  // Both refusals answer 0 like a success, so only the logged errors tell them apart.
  EXPECT_EQ(gCalls.log, (std::vector<std::string>{"error:make_thumbnail: 作成元ページが存在しません",
                                                  "error:make_thumbnail: 24Bitのみのサポートです"}));
  FreePage(grey, 1);
  FreePage(dst, 1);
  FreePage(src, 1);
}

}  // namespace
