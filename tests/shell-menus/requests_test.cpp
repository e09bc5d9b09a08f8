// The request queue: codes queued from the window side, at most one taken per pass, the
// hold while a system menu is open and its cancel event, and the quick save ring.
#include <fstream>

#include "menus_fixture.h"
#include "save/dialogs.h"
#include "save/save_data.h"
#include "vm/interp.h"

namespace menutest {
namespace {

using RequestsTest = MenusTest;

// One pass of the interpreter as far as the queue goes.
int32_t Pass() {
  // The cancel check comes before the dispatch, so a request held back by an open menu raises its
  // cancel event in the same call. The result is -1 when a load has been prepared and 0 otherwise.
  CheckRequestCancel();
  return DispatchSystemRequest();
}

TEST_F(RequestsTest, EveryCodeRaisesItsEventWhenTaken) {
  // The wide mode event carries this stored value as its argument; the other events in the table
  // have none.
  SetReg("WideMode", 1);
  const struct {
    int32_t code;
    RaisedEvent event;
  } cases[] = {
      {REQ_LOAD_MENU, {0xAAF02220u, {}}},   {REQ_SAVE_MENU, {0x7CE76169u, {}}},
      {REQ_FULL_SCREEN, {0x57B19BF8u, {}}}, {REQ_WINDOW, {0xAD050BFFu, {}}},
      {REQ_WIDE_MODE, {0xEDF9F4F1u, {1}}},  {REQ_EXIT, {0x4A6BF175u, {}}},
      {REQ_NEXT_CHOICE, {0x5CF65741u, {}}}, {REQ_PREV_CHOICE, {0x2BF167D7u, {}}},
      {REQ_HELP, {0xCA908215u, {}}},        {REQ_CONFIG, {0x24B05F59u, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    raised_.clear();
    PostSystemRequest(c.code);
    EXPECT_EQ(Pass(), 0);
    ASSERT_EQ(raised_.size(), 1u);
    EXPECT_EQ(raised_[0], c.event);
    EXPECT_EQ(GetLastRequest(), c.code);
    EXPECT_EQ(GetRequestState().pending, 0);
  }
  raised_.clear();
  PostSystemRequest(7);  // unknown codes are taken and ignored
  EXPECT_EQ(Pass(), 0);
  EXPECT_TRUE(raised_.empty());
  EXPECT_EQ(GetLastRequest(), 7);
}

TEST_F(RequestsTest, OnlyTheLaterOfTwoRequestsIsCarriedOutAndOnlyOncePerPass) {
  PostSystemRequest(REQ_SAVE_MENU);
  // There is one pending word, so this request replaces the one for the save menu. Taking it
  // clears the word, and the second Pass() finds nothing.
  PostSystemRequest(REQ_LOAD_MENU);
  Pass();
  EXPECT_EQ(Hashes(), std::vector<uint32_t>{kEventLoadMenu});
  Pass();
  EXPECT_EQ(raised_.size(), 1u);
}

TEST_F(RequestsTest, AnOpenSystemMenuHoldsRequestsAndCancelsForOthers) {
  SetActiveRequest(REQ_SAVE_MENU);
  // Asking for the menu that is already open is refused without a cancel. A different code stays
  // pending, raises the cancel once and is taken only after the active word returns to 0.
  EXPECT_EQ(MayRequest(REQ_SAVE_MENU), 0);  // the menu already open
  EXPECT_EQ(GetRequestState().cancelPending, 0);
  Pass();
  EXPECT_TRUE(raised_.empty());

  PostSystemRequest(REQ_LOAD_MENU);
  Pass();
  EXPECT_EQ(Hashes(), std::vector<uint32_t>{kEventRequestCancel});
  EXPECT_EQ(GetRequestState().pending, REQ_LOAD_MENU);
  Pass();  // the cancel is raised once
  EXPECT_EQ(raised_.size(), 1u);

  SetActiveRequest(0);  // the menu closed
  Pass();
  EXPECT_EQ(Hashes(), (std::vector<uint32_t>{kEventRequestCancel, kEventLoadMenu}));
}

TEST_F(RequestsTest, WithoutAnOpenMenuNoCancelIsRaised) {
  PostSystemRequest(REQ_HELP);
  // Only the cancel check runs here, so the help request cannot raise its own event and blur the
  // result.
  CheckRequestCancel();
  EXPECT_TRUE(raised_.empty());
  EXPECT_EQ(GetRequestState().cancelPending, 0);
}

TEST_F(RequestsTest, TheInputLockDropsAllButTheWindowAndExitRequests) {
  LockInput();
  for (int32_t code : {1, 2, 3, 4, 5, 6, 96, 97, 98, 99}) {
    QueueSystemRequest(code);
    EXPECT_EQ(GetRequestState().pending, 0) << code;
  }
  for (int32_t code : {92, 93, 94, 95}) {
    QueueSystemRequest(code);
    EXPECT_EQ(GetRequestState().pending, code);
  }
  // A request taken in this pass lets keys through the lock.
  SetLastRequest(REQ_SAVE_MENU);
  // The pending word still holds 95 from the loop, so reading REQ_HELP afterwards shows that the
  // lock let it in.
  QueueSystemRequest(REQ_HELP);
  EXPECT_EQ(GetRequestState().pending, REQ_HELP);
}

TEST_F(RequestsTest, ResetClearsEveryWord) {
  // Nonzero in all four words, so each 0 below comes from the reset.
  GetRequestState() = {3, 9999, 1, 1};
  ResetRequests();
  EXPECT_EQ(GetRequestState().pending, 0);
  EXPECT_EQ(GetRequestState().active, 0);
  EXPECT_EQ(GetRequestState().last, 0);
  EXPECT_EQ(GetRequestState().cancelPending, 0);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  // The unnamed stream closes at the end of the statement, so the bytes are in the file before a
  // test loads it.
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(RequestsTest, QuickLoadPreparesTheNewestQuickSave) {
  // The rows are no file, 18 bytes that do not match the magic, 9 bytes that are only its start,
  // and a good file. The last gives its length, 20, because the text holds a null: 15 characters,
  // the null, then "rest". Without the length the string would end after 15.
  const struct {
    bool present;
    std::string content;
    int32_t result;
    const char* box;  // null: none
  } cases[] = {
      {false, "", 0, "クイックセーブされていません"},
      {true, "NotASaveFile....xx", 0, "ロードに失敗しました"},
      {true, "VelarnSav", 0, "ロードに失敗しました"},  // shorter than the magic's 16 bytes
      {true, std::string("VelarnSavV1.103\0rest", 20), -1, nullptr},
  };
  SetReg("QuickNum", 3);
  // Off, so that no question box adds to the transcript.
  SetReg("QuickloadFailsafe", 0);
  for (const auto& c : cases) {
    plat::HeadlessMessageBoxes().transcript.clear();
    fs::remove_all(dir_ / "savedata");
    if (c.present) WriteBytes(QuickLoadPath(), c.content);
    SetVMState(VM_RUN);
    gAfterLoad = 0;
    PostSystemRequest(REQ_QUICK_LOAD);
    EXPECT_EQ(Pass(), c.result);
    // The path is set even when the load fails, and QuickNum 3 is what picks velarn_quick3.sav.
    EXPECT_STREQ(gLoadPath, QuickLoadPath().c_str());
    EXPECT_NE(std::string(gLoadPath).find("velarn_quick3.sav"), std::string::npos);
    auto& boxes = plat::HeadlessMessageBoxes().transcript;
    if (c.box) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].request.textUtf8, c.box);
    } else {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(gVMState, VM_LOAD);
      EXPECT_EQ(gAfterLoad, 1);
    }
  }
  SetVMState(VM_RUN);
}

TEST_F(RequestsTest, QuickLoadAsksFirstWhenTheFailsafeIsOn) {
  SetReg("QuickloadFailsafe", 1);
  WriteBytes(QuickLoadPath(), std::string("VelarnSavV1.103\0", 16));
  // The file is good, so the scripted No is what stops the load.
  plat::HeadlessMessageBoxes().Script({plat::IDNO});
  PostSystemRequest(REQ_QUICK_LOAD);
  EXPECT_EQ(Pass(), 0);
  auto& boxes = plat::HeadlessMessageBoxes().transcript;
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].request.textUtf8, "クイックロードします。よろしいですか？");
}

bool gSaveResult = true;
int gSaves = 0;
bool FakeQuickSave() {
  ++gSaves;
  return gSaveResult;
}

TEST_F(RequestsTest, QuickSaveReportsOnlyAWrittenFile) {
  GetRequestCalls().quickSave = FakeQuickSave;
  SetReg("QuicksaveFailsafe", 0);
  for (bool ok : {true, false}) {
    gSaveResult = ok;
    gSaves = 0;
    // Starts at 1 so that the clearing shows, which happens whether or not the file was written.
    gAfterLoad = 1;
    plat::HeadlessMessageBoxes().transcript.clear();
    PostSystemRequest(REQ_QUICK_SAVE);
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(gSaves, 1);
    EXPECT_EQ(gAfterLoad, 0);
    auto& boxes = plat::HeadlessMessageBoxes().transcript;
    EXPECT_EQ(boxes.size(), ok ? 1u : 0u);
    if (ok) EXPECT_EQ(boxes[0].request.textUtf8, "クイックセーブしました");
  }
  SetReg("QuicksaveFailsafe", 1);
  // With the question on, No means that quickSave is not called at all.
  plat::HeadlessMessageBoxes().Script({plat::IDNO});
  gSaves = 0;
  PostSystemRequest(REQ_QUICK_SAVE);
  Pass();
  EXPECT_EQ(gSaves, 0);
}

class FakeChooser : public SaveFileChooser {
 public:
  FileChoice answer = FileChoice::Cancelled;
  std::string path;
  std::vector<bool> asked;  // save mode of each request
  FileChoice Choose(const SaveFileRequest& request, std::string& out) override {
    asked.push_back(request.save);
    // The path is filled in on a cancel too, so a caller that ignored the answer would be caught
    // using it.
    out = path;
    return answer;
  }
};

std::vector<std::string> gWritten;
bool FakeWrite(const char* path) {
  gWritten.push_back(path);
  return true;
}

TEST_F(RequestsTest, FileDialogRequestsLoadOnlyASaveFileAndSaveWhereChosen) {
  FakeChooser chooser;
  SetSaveFileChooser(&chooser);
  GetRequestCalls().writeSaveFile = FakeWrite;
  gWritten.clear();
  WriteBytes((dir_ / "good.sav").string(), std::string("VelarnSavV1.103\0data", 20));
  // 23 bytes, longer than the magic's 16, so the content and not the length turns it down.
  WriteBytes((dir_ / "bad.sav").string(), "garbage garbage garbage");
  const struct {
    FileChoice answer;
    const char* file;
    int32_t result;
  } loads[] = {{FileChoice::Cancelled, "good.sav", 0},
               {FileChoice::Chosen, "missing.sav", 0},
               {FileChoice::Chosen, "bad.sav", 0},
               {FileChoice::Chosen, "good.sav", -1}};
  for (const auto& c : loads) {
    SCOPED_TRACE(c.file);
    chooser.answer = c.answer;
    chooser.path = (dir_ / c.file).string();
    SetVMState(VM_RUN);
    PostSystemRequest(REQ_LOAD_AS);
    EXPECT_EQ(Pass(), c.result);
    EXPECT_EQ(gVMState, c.result ? VM_LOAD : VM_RUN);
  }
  SetVMState(VM_RUN);
  // The transcript is not cleared during the test, so this covers all four loads: unlike a quick
  // load, they fail without a message.
  for (const auto& box : plat::HeadlessMessageBoxes().transcript) ADD_FAILURE() << box.request.textUtf8;  // silent

  chooser.answer = FileChoice::Cancelled;
  PostSystemRequest(REQ_SAVE_AS);
  Pass();
  EXPECT_TRUE(gWritten.empty());
  chooser.answer = FileChoice::Chosen;
  chooser.path = (dir_ / "mine.sav").string();
  gAfterLoad = 1;
  PostSystemRequest(REQ_SAVE_AS);
  Pass();
  EXPECT_EQ(gWritten, std::vector<std::string>{chooser.path});
  EXPECT_EQ(gAfterLoad, 0);
  EXPECT_EQ(chooser.asked.back(), true);
  // The first request came from the loads, the last from a save.
  EXPECT_EQ(chooser.asked.front(), false);
  // The chooser is a local object, so the pointer to it must not stay behind.
  SetSaveFileChooser(nullptr);
}

}  // namespace
}  // namespace menutest
