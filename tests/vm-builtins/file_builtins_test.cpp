// Text-file built-ins: the field reader, lines, handles, archive members, confinement
// and the save-path dialog.
#include "builtins_fixture.h"
#include "vlarc/arc_writer.h"

// Open goes through the script built-in, so the name checks and mounts under test apply to it.
// Files become visible to it only after their folder or archive has been mounted.
class FileBuiltinsTest : public BuiltinsTest {
 protected:
  // Gives the handle, or 0 when the name is refused.
  int32_t Open(const char* name) { return Call("file_open", {Str{name}}).Int(); }
  // Packs the members in the given order into base.arc in the working folder and mounts it. The
  // mount must return 1, the answer for an archive; the tests that mount a plain folder expect 0.
  // An ASSERT failing in here leaves only this helper, not the calling test.
  void MountArchive(const char* base, const std::vector<std::pair<std::string, std::string>>& members) {
    std::vector<vlarc::Member> ms;
    for (auto& [n, d] : members) ms.push_back({n, std::vector<uint8_t>(d.begin(), d.end())});
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(vlarc::BuildArchive(ms, 2, bytes, nullptr));
    WriteFile(std::string(base) + ".arc", std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(MountArchiveOrFolder(base, 0), 1);
  }
};

// Data folders do not index .txt files, so the fixtures use another extension.
TEST_F(FileBuiltinsTest, FieldReaderTable) {
  fs::create_directories("data");
  WriteFile("data/fields.dat", "10, 20 ; comment\r\n30,,\r\n");
  WriteFile("data/quoted.dat", "\"abc\" , \"\",\"x\n// only a comment\n\n  ;\nlast // tail\n");
  WriteFile("data/lines.dat", "1,2,3\n\n  second line ; c\n" + J(u8"表,示") + "\n");
  WriteFile("data/trailing.dat", "7,\n8");
  // The length is given because a zero byte sits inside the text. The 12 counts the terminator of
  // the literal too, so the file also ends in a zero byte.
  WriteFile("data/nul.dat", std::string("ab\0cd,9\nef\n", 12));
  ASSERT_EQ(MountArchiveOrFolder("data", 0), 0);
  // One read and its expected result; the type held by expect decides whether the result is
  // compared as an int or as text.
  struct Step {
    const char* op;  // "i" file_read, "s" file_read$, "l" file_read_line$
    std::variant<int32_t, std::string> expect;
  };
  // In fields.dat the comment after 20 is cut and the empty fields after 30 read as 0, as does the
  // end of the file. In quoted.dat an unclosed quote stays in the text, and blank or comment-only
  // lines are skipped. In lines.dat a line read after a field returns the rest of that line,
  // "2,3". In nul.dat a zero byte ends the line, so "cd,9" is never seen.
  struct Case {
    const char* file;
    std::vector<Step> steps;
  } cases[] = {
      {"fields.dat", {{"i", 10}, {"i", 20}, {"i", 30}, {"i", 0}, {"i", 0}, {"i", 0}, {"s", std::string()}}},
      {"quoted.dat", {{"s", std::string("abc")}, {"s", std::string()}, {"s", std::string("\"x")},
                      {"s", std::string("last")}, {"s", std::string()}}},
      {"lines.dat", {{"i", 1}, {"l", std::string("2,3")}, {"l", std::string("second line")},
                     {"s", J(u8"表")}, {"l", J(u8"示")}, {"l", std::string()}}},
      {"trailing.dat", {{"i", 7}, {"s", std::string()}, {"l", std::string("8")}, {"l", std::string()}}},
      {"nul.dat", {{"s", std::string("ab")}, {"s", std::string("ef")}, {"s", std::string()}}},
  };
  for (const Case& c : cases) {
    int32_t h = Open(c.file);
    ASSERT_NE(h, 0) << c.file;
    // All steps of a case share one handle, so each depends on the position the previous one left;
    // k names the failing step.
    int k = 0;
    for (const Step& s : c.steps) {
      std::string op = s.op;
      const char* name = op == "i" ? "file_read" : op == "s" ? "file_read$" : "file_read_line$";
      Result r = Call(name, {h});
      if (auto* i = std::get_if<int32_t>(&s.expect)) EXPECT_EQ(r.Int(), *i) << c.file << " step " << k;
      else EXPECT_EQ(r.Text(), std::get<std::string>(s.expect)) << c.file << " step " << k;
      ++k;
    }
    EXPECT_EQ(Call("file_close", {h}).Int(), 0);
  }
  // Reading past the end gives 0 or an empty string and is not reported as a script error.
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(OpenTextFileCount(), 0u);
}

// A line longer than the limit is handed out in pieces: 600 bytes come back as 511 and then 89.
// The line end after the second piece does not produce an extra empty read before "next".
TEST_F(FileBuiltinsTest, LongLinesAreReadIn511ByteParts) {
  fs::create_directories("data");
  WriteFile("data/long.dat", std::string(600, 'a') + "\nnext\n");
  ASSERT_EQ(MountArchiveOrFolder("data", 0), 0);
  int32_t h = Open("long.dat");
  EXPECT_EQ(Call("file_read_line$", {h}).Text(), std::string(511, 'a'));
  EXPECT_EQ(Call("file_read_line$", {h}).Text(), std::string(89, 'a'));
  EXPECT_EQ(Call("file_read_line$", {h}).Text(), "next");
}

TEST_F(FileBuiltinsTest, ArchiveMemberIsReadNoFurtherThanItsEnd) {
  // The member a.txt has no line end, so a reader that ignored the member's size would run on into
  // the bytes that follow it in the archive. The third read must give 0 and not a number from
  // another member.
  MountArchive("data", {{"a.txt", "1,2"}, {"b.txt", "3,4\n"}, {"c.txt", "5"}});
  for (const char* name : {"a.txt", "b.txt"}) {
    int32_t h = Open(name);
    int32_t first = Call("file_read", {h}).Int();
    // The members hold 1,2 and 3,4, so one expression covers both files.
    EXPECT_EQ(Call("file_read", {h}).Int(), first + 1) << name;
    EXPECT_EQ(Call("file_read", {h}).Int(), 0) << name;
    EXPECT_EQ(Call("file_read$", {h}).Text(), "") << name;
    Call("file_close", {h});
  }
}

// A closed handle stays dead even after the same file is opened again, so a script holding an old
// handle cannot reach the new file by accident.
TEST_F(FileBuiltinsTest, HandlesAreValidatedAndNeverReused) {
  fs::create_directories("data");
  WriteFile("data/x.dat", "5\n");
  ASSERT_EQ(MountArchiveOrFolder("data", 0), 0);
  int32_t h1 = Open("x.dat");
  Call("file_close", {h1});
  int32_t h2 = Open("x.dat");
  EXPECT_NE(h1, h2);
  // Covers a closed handle in every built-in that takes one, then 0, then a number that has not
  // been handed out.
  struct Case {
    const char* name;
    std::vector<Arg> args;
  } cases[] = {
      {"file_read", {h1}}, {"file_read$", {h1}}, {"file_read_line$", {h1}}, {"file_close", {h1}},
      {"textfile_write_line", {h1, Str{"x"}}}, {"file_read", {0}}, {"file_read", {h2 + 1000}},
  };
  for (const Case& c : cases) {
    Errors().clear();
    Result r = Call(c.name, c.args);
    // Each misuse is reported exactly once. A string built-in still returns a string, an empty
    // one, so the script can go on.
    EXPECT_EQ(Errors().size(), 1u) << c.name;
    if (r.v.type == VT_STRING) {
      EXPECT_EQ(r.Text(), "");
    }
  }
  EXPECT_EQ(Call("file_read", {h2}).Int(), 5);  // the live handle is untouched
  EXPECT_EQ(OpenTextFileCount(), 1u);
}

// Names that climb out of the folder, absolute paths, backslash and drive forms and the empty name
// are refused before anything is opened: the result is 0, with one error each.
TEST_F(FileBuiltinsTest, ScriptFileNamesStayInsideTheGameFolders) {
  fs::create_directories("data");
  WriteFile("data/ok.dat", "1");
  // The file really exists next to the data folder, so the refusals below are not simply a missing
  // file.
  WriteFile("secret.txt", "9");
  ASSERT_EQ(MountArchiveOrFolder("data", 0), 0);
  for (const char* name : {"../secret.txt", "/etc/passwd", "data\\..\\..\\secret.txt", "C:\\x.dat", ""}) {
    Errors().clear();
    EXPECT_EQ(Open(name), 0) << name;
    EXPECT_EQ(Errors().size(), 1u) << name;
  }
  EXPECT_EQ(OpenTextFileCount(), 0u);
  // A missing file brings the content layer's retry box; Cancel ends the program.
  plat::HeadlessMessageBoxes().Script({plat::IDCANCEL});
  // The exit hook set by the fixture throws ProcessExit instead of ending the process, which lets
  // the test observe the exit. If Open returned, ADD_FAILURE would be reached.
  try {
    Open("missing.dat");
    ADD_FAILURE() << "expected the program to end";
  } catch (const plat::ProcessExit&) {
  }
}

// The scripted dialog answers from savePaths in order, so each answer has to be queued before the
// call that opens the dialog.
TEST_F(FileBuiltinsTest, WritingThroughTheSaveDialog) {
  auto& dialogs = DefaultScriptedDialogs();
  const std::string path = root_ + "/out/notes.txt";
  fs::create_directories(root_ + "/out");
  WriteFile(path, "old contents");
  dialogs.savePaths.push_back({ChooserResult::Chosen, path});
  int32_t h = Call("file_write_open", {Str{"notes.txt"}}).Int();
  ASSERT_NE(h, 0);
  ASSERT_EQ(dialogs.saveRequests.size(), 1u);
  const SavePathRequest& req = dialogs.saveRequests[0];
  EXPECT_EQ(req.titleCp932, J(u8"テキストの保存"));
  EXPECT_EQ(req.defaultExt, "txt");
  EXPECT_TRUE(req.confirmOverwrite);
  // Only the last part is compared, because the folder in front of the name is chosen by the
  // engine and not by the script.
  EXPECT_EQ(fs::path(req.initialPath).filename(), "notes.txt");
  // Writing returns the handle it was given. Each line gets a CR LF of its own, as the file read
  // back below shows.
  EXPECT_EQ(Call("textfile_write_line", {h, Str{J(u8"一行目")}}).Int(), h);
  Call("textfile_write_line", {h, Str{"two"}});
  EXPECT_EQ(ReadFile(path), "old contents");  // the old file stays until the new one is complete
  Call("file_close", {h});
  EXPECT_EQ(ReadFile(path), J(u8"一行目") + "\r\ntwo\r\n");
  // A single entry in the folder means that no temporary file was left beside the finished one.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/out"), fs::directory_iterator()), 1);

  // Cancel, a failing dialog and a path that is too long: no file, writes go nowhere.
  struct Case {
    ChooserResult result;
    std::string path;
    const char8_t* box;  // nullptr: no box
  } cases[] = {
      {ChooserResult::Cancelled, "", nullptr},
      {ChooserResult::Failed, "", u8"エラーです"},
      {ChooserResult::Chosen, root_ + "/out/" + std::string(200, 'n') + ".txt", u8"ファイル名が長すぎます"},
  };
  for (const Case& c : cases) {
    plat::HeadlessMessageBoxes().transcript.clear();
    dialogs.savePaths.push_back({c.result, c.path});
    int32_t w = Call("file_write_open", {Str{"x.txt"}}).Int();
    // The handle is not 0 even though there is no file behind it. A script that ignores the
    // cancelled dialog can write and close as usual, and the text is dropped without an error.
    ASSERT_NE(w, 0);
    Call("textfile_write_line", {w, Str{"lost"}});
    Call("file_close", {w});
    if (c.box) {
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0].request.textUtf8, reinterpret_cast<const char*>(c.box));
    } else {
      EXPECT_TRUE(Boxes().empty());
    }
    // The one entry is still notes.txt from the first part, so none of these cases created
    // anything.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/out"), fs::directory_iterator()), 1);
  }
  EXPECT_TRUE(Errors().empty());

  // A default name with a folder in it is refused before any dialog.
  size_t asked = dialogs.saveRequests.size();
  int32_t w = Call("file_write_open", {Str{"../../x.txt"}}).Int();
  // An unchanged request count shows that the name was refused before the dialog was asked.
  EXPECT_EQ(dialogs.saveRequests.size(), asked);
  EXPECT_EQ(Errors().size(), 1u);
  Call("file_close", {w});

  // A file the script left open is completed when the handles are closed at exit.
  dialogs.savePaths.push_back({ChooserResult::Chosen, root_ + "/out/open.txt"});
  int32_t o = Call("file_write_open", {Str{"open.txt"}}).Int();
  Call("textfile_write_line", {o, Str{"kept"}});
  // The target does not exist while the handle is open, because the file takes its final name only
  // on completion.
  EXPECT_FALSE(fs::exists(root_ + "/out/open.txt"));
  CloseAllTextFiles();
  // CloseAllTextFiles finishes the file just as file_close does, so lines written before the exit
  // are kept.
  EXPECT_EQ(ReadFile(root_ + "/out/open.txt"), "kept\r\n");
  EXPECT_EQ(OpenTextFileCount(), 0u);
}
