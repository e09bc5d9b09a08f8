/*
 * Runs the content layer against real files: the tests write folders and archives into the working
 * folder, mount them by name, ask for files by name and compare the bytes, sizes, times and
 * message boxes that come back. A mount returns 1 for an archive, 0 for a folder and -1 for
 * neither. Lookups in mounts answer from an index made at mount time, so files have to be written
 * first. Mounts and the box transcript build up within a test, so loops over cases clear what they
 * share.
 */
#include <sys/stat.h>

#include <thread>

#include "fixture.h"
#include "foundation/hash.h"
#include "foundation/sjis.h"
#include "foundation/texts.h"

class ContentTest : public EngineTest {};

// Each copy of a name holds a different text, so the bytes read back tell which place answered.
TEST_F(ContentTest, LookupOrderOfFastReadFolderFoldersAndArchives) {
  // The same names in three places: the fast-read folder, a data folder, an archive.
  WriteFile("fast/bg01.png", "fast-png");
  WriteFile("fast/se01.ogg", "fast-ogg");
  WriteFile("fast/pic/deep.png", "fast-deep");
  WriteFile("data/sub/bg01.png", "folder-png");
  WriteFile("data/se01.ogg", "folder-ogg");
  WriteFile("data/only.bin", "folder-only");
  WriteArchive("arch.arc", {M("bg01.png", "arc-png"), M("only.bin", "arc-only"), M("inarc.dat", "arc-inarc")}, 2);
  // Mount order decides: data comes before arch, so only.bin is answered by the folder although
  // the archive holds it too.
  ASSERT_EQ(MountArchiveOrFolder("data", 0), 0);
  ASSERT_EQ(MountArchiveOrFolder("arch", 0), 1);
  SetFastReadFolder((root_ + "/fast").c_str());

  struct Case {
    const char* name;
    const char* expect;  // nullptr: not found
  } cases[] = {
      {"bg01.png", "fast-png"},         // pictures: fast-read folder first
      {"BG01.PNG", "fast-png"},         // letter case does not matter
      {"se01.ogg", "folder-ogg"},       // sounds: the mounts first
      {"only.bin", "folder-only"},      // mounts in mount order
      {"inarc.dat", "arc-inarc"},       // archive member
      {"pic\\deep.png", "fast-deep"},   // a folder in the name: fast-read folder only
      {"sub\\bg01.png", nullptr},       // ... and nowhere else
      {"missing.png", nullptr},
  };
  for (const Case& c : cases) {
    int64_t size = -1;
    FILE* f = OpenDataFileSized(c.name, "rb", &size);
    if (!c.expect) {
      EXPECT_EQ(f, nullptr) << c.name;
      EXPECT_EQ(DataFileExists(c.name), 0) << c.name;
      continue;
    }
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(ReadAll(f, size), c.expect) << c.name;
    std::fclose(f);
    EXPECT_EQ(DataFileExists(c.name), 1) << c.name;
    // The size must belong to the copy that wins: se01.ogg gives 10 for "folder-ogg", not 8 for
    // "fast-ogg".
    EXPECT_EQ(GetDataFileSize(c.name), static_cast<int32_t>(std::strlen(c.expect))) << c.name;
  }
}

TEST_F(ContentTest, ArchiveMembersOfBothVersions) {
  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    // Both versions are written to data.arc, and a mounted archive is not read again under the
    // same name. Without the reset, the version 2 round would test the version 1 index.
    ResetMounts();
    std::string big(3000, 'x');
    WriteArchive("data.arc", {M("a.txt", "alpha"), M("Empty.bin", ""), M("big.bin", big), M("z.png", "zed")}, version);
    ASSERT_EQ(MountArchiveOrFolder("data", 0), 1);
    // Empty.bin has no bytes but keeps its entry, so it counts here and opens below with size 0.
    EXPECT_EQ(MountedArchiveMembers(), 4u);
    for (auto [name, text] : {std::pair<const char*, std::string>{"A.TXT", "alpha"}, {"big.bin", big},
                              {"z.png", "zed"}, {"empty.BIN", ""}}) {
      int64_t size = -1;
      FILE* f = OpenDataFileSized(name, "rb", &size);
      ASSERT_NE(f, nullptr) << name;
      EXPECT_EQ(ReadAll(f, size), text) << name;
      std::fclose(f);
      EXPECT_EQ(GetDataFileSize(name), static_cast<int32_t>(text.size())) << "entry size, not the archive's";
      EXPECT_EQ(GetDataFileTime(name), 0u) << "archives never look newer";
    }
    // A fresh stream stands at the member's offset inside the archive file.
    FILE* f = OpenDataFile("z.png", "rb");
    // The position is absolute in the archive. A caller that seeks back to 0 would land on the
    // archive's header instead of the member, so it has to remember where the stream stood.
    long at = std::ftell(f);
    std::fclose(f);
    std::ifstream in("data.arc", std::ios::binary);
    in.seekg(at);
    char buf[3];
    in.read(buf, 3);
    EXPECT_EQ(std::string(buf, 3), "zed");
    char path[260];
    // For a member the resolved path is the archive's own. It is enough to open the file again but
    // not to find the member; the offset has to be kept beside it.
    ASSERT_NE(ResolveDataFilePath("z.png", path), nullptr);
    EXPECT_EQ(fs::path(path), fs::canonical(root_ + "/data.arc"));
  }
}

TEST_F(ContentTest, RemountingAnArchiveIsANoOpAndAFolderIsReindexed) {
  WriteArchive("data.arc", {M("a.txt", "alpha")}, 2);
  ASSERT_EQ(MountArchiveOrFolder("data", 0), 1);
  fs::remove("data.arc");  // the second mount must not read the file again
  EXPECT_EQ(MountArchiveOrFolder("DATA", 0), 1);

  WriteFile("scenario/one.vlo", "1");
  ASSERT_EQ(MountArchiveOrFolder("scenario", 0), 0);
  EXPECT_EQ(DataFileExists("two.vlo"), 0);
  // The next mount has to scan the folder again; a no-op like the archive's would leave two.vlo
  // unknown.
  WriteFile("scenario/two.vlo", "2");
  EXPECT_EQ(MountArchiveOrFolder("scenario", 0), 0);
  EXPECT_EQ(DataFileExists("two.vlo"), 1);

  EXPECT_TRUE(UnmountArchiveOrFolder("scenario"));
  EXPECT_EQ(DataFileExists("one.vlo"), 0);
  EXPECT_FALSE(UnmountArchiveOrFolder("nothing"));
  EXPECT_EQ(MountArchiveOrFolder("nothing", 0), -1);
  // A folder that exists but holds no files gives the same -1 as a missing one.
  fs::create_directories("emptyfolder");
  EXPECT_EQ(MountArchiveOrFolder("emptyfolder", 0), -1);
}

TEST_F(ContentTest, FolderScanSkipRules) {
  // Near misses matter in this table: the folder named exactly Backup is scanned, while backup_old
  // and mybackup, which only contain the word, are skipped.
  struct Case {
    const char* path;
    bool indexed;
  } cases[] = {
      {"data/pic.png", true},          {"data/readme.txt", false},     {"data/game.exe", false},
      {"data/x.vls", false},           {"data/shortcut.LNK", false},   {"data/run.bat", false},
      {"data/Backup/b1.png", true},    {"data/backup_old/b2.png", false}, {"data/mybackup/b3.png", false},
      {"data/debuginfo/d.png", false}, {"data/VDB/v.png", false},      {"data/tail./t.png", false},
      {"data/.hidden.png", false},     {"data/.git/g.png", false},     {"data/a/b/c/deep.wav", true},
      {"data/noext", true},
  };
  for (const Case& c : cases) WriteFile(c.path, "x");
  ASSERT_EQ(MountArchiveOrFolder("data", 0), 0);
  for (const Case& c : cases) {
    // Lookup goes by bare file name, so every row needs a leaf name of its own, such as b1, b2 and
    // b3. A repeated one could be answered from another row's folder.
    std::string name = fs::path(c.path).filename().string();
    EXPECT_EQ(DataFileExists(name.c_str()), c.indexed ? 1 : 0) << c.path;
  }
}

TEST_F(ContentTest, Group1FoldersGiveNoSizeForNonAudioNames) {
  WriteFile("voice/v001.ogg", "ogg!");
  WriteFile("voice/note.dat", "dat!");
  ASSERT_EQ(MountArchiveOrFolder("voice", 1), 0);
  FILE* f = OpenDataFile("note.dat", "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // Zero does not mean missing here, since the open above succeeded. Code that has to know whether
  // such a file is there must not go by its size.
  EXPECT_EQ(GetDataFileSize("note.dat"), 0);
  EXPECT_EQ(GetDataFileSize("v001.ogg"), 4);
  EXPECT_NE(GetDataFileTime("v001.ogg"), 0u);
}

TEST_F(ContentTest, NamesLeavingTheirFolderAreRefused) {
  // This file really exists one level above both folders, so a refusal cannot be mistaken for a
  // missing file. From fast, pic\..\..\secret.png would lead to fast/pic, back to fast, up to
  // root_ and so to this file.
  WriteFile("secret.png", "secret");
  WriteFile("fast/ok.png", "ok");
  WriteFile("data/ok2.png", "ok2");
  ASSERT_EQ(MountArchiveOrFolder("data", 0), 0);
  SetFastReadFolder((root_ + "/fast").c_str());
  // Kept in a named string because the list below holds only its c_str() pointer.
  std::string absolute = root_ + "/secret.png";
  for (const char* name : {"..\\secret.png", "../secret.png", "pic\\..\\..\\secret.png", absolute.c_str(), "c:secret.png",
                           "\\secret.png", "C:\\secret.png", ".."}) {
    EXPECT_EQ(OpenDataFile(name, "rb"), nullptr) << name;
    EXPECT_EQ(DataFileExists(name), 0) << name;
    EXPECT_EQ(GetDataFileSize(name), 0) << name;
    EXPECT_EQ(GetDataFileTime(name), 0u) << name;
    EXPECT_FALSE(IsConfinedName(name)) << name;
  }
  EXPECT_EQ(MountArchiveOrFolder("../data", 0), -1);
  // ".." inside a longer component, and a trail byte 0x5C, are ordinary names.
  for (const char* name : {"a..b.png", "..x.png", "\x83\x5C.png", "pic\\ok.png"}) EXPECT_TRUE(IsConfinedName(name)) << name;
  EXPECT_EQ(DataFileExists("ok.png"), 1);
}

TEST_F(ContentTest, LinksAndSpecialFilesNeverLeadOutOfTheGamesFolders) {
  // root_ is the game (the working folder); "out" stands beside it.
  const std::string out = root_ + ".out";
  // The targets outside exist, so a link to one of them that is not found was refused and is not
  // merely dangling.
  WriteFile(out + "/far.png", "secret");
  WriteFile(out + "/tree/deep.png", "secret");
  WriteArchive(out + "/outer.arc", {M("member.png", "secret")}, 2);
  WriteFile("fast/in.png", "in");
  WriteFile("data/sub/in2.png", "in2");
  // A relative target counts from the link's own folder: near.png leads to fast/in.png and stays
  // inside, so it has to keep working.
  fs::create_symlink("in.png", "fast/near.png");
  fs::create_symlink(out + "/far.png", "fast/far.png");
  fs::create_symlink(out + "/tree", "fast/tree");
  fs::create_symlink("sub/in2.png", "data/near2.png");
  fs::create_symlink(out + "/far.png", "data/far2.png");
  fs::create_symlink(out + "/tree", "data/tree");
  fs::create_symlink(out + "/tree", "linked");    // a mount folder that leads outside
  fs::create_symlink(out + "/outer.arc", "outer.arc");
  // Opening a FIFO for reading normally blocks until a writer comes, so a lookup that did so would
  // hang the test instead of failing it.
  ASSERT_EQ(mkfifo("fast/fifo.png", 0600), 0);
  ASSERT_EQ(mkfifo("data/fifo2.png", 0600), 0);
  ASSERT_EQ(mkfifo("pipe.arc", 0600), 0);
  SetFastReadFolder((root_ + "/fast").c_str());
  ASSERT_EQ(MountArchiveOrFolder("data", 0), 0);
  EXPECT_EQ(MountArchiveOrFolder("linked", 0), -1);
  EXPECT_EQ(MountArchiveOrFolder("outer", 0), -1);
  EXPECT_EQ(MountArchiveOrFolder("pipe", 0), -1);  // no damage box, no wait

  struct Case {
    const char* name;
    const char* expect;
  } cases[] = {
      {"in.png", "in"},        {"near.png", "in"},   {"in2.png", "in2"},       {"near2.png", "in2"},
      {"far.png", nullptr},    {"far2.png", nullptr}, {"tree\\deep.png", nullptr}, {"deep.png", nullptr},
      {"fifo.png", nullptr},   {"fifo2.png", nullptr}, {"member.png", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t size = -1;
    FILE* f = OpenDataFileSized(c.name, "rb", &size);
    EXPECT_EQ(DataFileExists(c.name), c.expect ? 1 : 0);
    if (!c.expect) {
      EXPECT_EQ(f, nullptr);
      continue;
    }
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAll(f, size), c.expect);
    std::fclose(f);
  }
  // A path a lookup never gives is refused by the re-open of the audio decoders too.
  EXPECT_EQ(OpenContentPath((out + "/far.png").c_str()), nullptr);
  // Refused links and pipes count as absent, not as damage, so the player is told nothing.
  EXPECT_TRUE(Boxes().empty());
  // out lies beside root_, not in it, so the test removes the tree itself.
  fs::remove_all(out);
}

TEST_F(ContentTest, DamagedArchivesEndTheProcessWithTheDamageBox) {
  std::vector<uint8_t> good;
  // The cases below patch this layout by hand: the count is at byte 16 and the table starts at 28.
  // A version 1 entry is a 4-byte key and a 4-byte offset, and a sentinel follows the three
  // members, so the table ends at 28 + 4 * 8 = 60.
  ASSERT_TRUE(vlarc::BuildArchive({M("a.png", "aaaa"), M("b.png", "bb"), M("c.png", "c")}, 1, good, nullptr));
  std::vector<uint8_t> good2;
  // In version 2 a size follows the key and offset, which puts the first member's size at 28 + 8 =
  // 36.
  ASSERT_TRUE(vlarc::BuildArchive({M("a.png", "aaaa"), M("b.png", "bb"), M("c.png", "c")}, 2, good2, nullptr));
  // Writes v low byte first, the order of the archive's fields. This helper and the next three
  // take b by value, so good and good2 stay whole for the other cases.
  auto patch = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  auto cut = [](std::vector<uint8_t> b, size_t n) {
    b.resize(n);
    return b;
  };
  auto grow = [](std::vector<uint8_t> b) {
    b.push_back(0);
    return b;
  };
  auto magic = [](std::vector<uint8_t> b) {
    b[15] = 'X';
    return b;
  };
  // Worked positions: 28 + 4 is the first member's offset. 1000 there puts it behind the second
  // member's, and 59 is one byte short of the table's end. 28 + 3 * 8 + 4 is the sentinel's
  // offset. A cut to 40 bytes ends inside the second entry, which covers bytes 36 to 43.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty file", {}},
      {"short header", cut(good, 20)},
      {"bad magic", magic(good)},
      {"v1 one byte too many", grow(good)},
      {"v1 one byte too few", cut(good, good.size() - 1)},
      {"v1 short table", cut(good, 40)},
      {"v1 huge count", patch(good, 16, 0xFFFFFFFFu)},
      {"v1 offsets going back", patch(good, 28 + 4, 1000)},
      {"v1 offset inside the table", patch(good, 28 + 4, 59)},
      {"v1 unsorted keys", patch(good, 28, 0xFFFFFFFFu)},
      {"v1 sentinel past the end", patch(good, 28 + 3 * 8 + 4, static_cast<uint32_t>(good.size() + 5))},
      {"v2 one byte too many", grow(good2)},
      {"v2 huge count", patch(good2, 16, 0x40000000u)},
      {"v2 member past the end", patch(good2, 28 + 8, 1000)},
      {"v2 offset inside the table", patch(good2, 28 + 4, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetMounts();
    // The transcript grows from case to case; a box left over would break the count of one below.
    plat::HeadlessMessageBoxes().transcript.clear();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the mount reads it.
    std::ofstream("bad.arc", std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(EXIT_CODE_OF(MountArchiveOrFolder("bad", 0)), -1);
    ASSERT_EQ(Boxes().size(), 1u);
    char expected[256];
    // The box names the archive as the mount call did, without .arc. The message is CP932 and is
    // converted because the request holds UTF-8.
    std::snprintf(expected, sizeof expected, kMsgArchiveDamaged, "bad");
    EXPECT_EQ(Boxes()[0].request.textUtf8, Cp932ToUtf8(expected));
    EXPECT_EQ(Boxes()[0].request.icon, plat::BoxIcon::Stop);
    // Members whose own entries are intact stay unknown as well: a damaged archive adds nothing to
    // the index.
    EXPECT_EQ(DataFileExists("a.png"), 0);
  }
  // The unpatched archives mount; a v1 whose sentinel equals the file length is whole.
  ResetMounts();
  std::ofstream("fine.arc", std::ios::binary).write(reinterpret_cast<const char*>(good.data()), good.size());
  EXPECT_EQ(MountArchiveOrFolder("fine", 0), 1);
}

TEST_F(ContentTest, FfopenAsksUntilTheFileAppearsAndCancelShutsDown) {
  ASSERT_EQ(MountArchiveOrFolder("data", 0), -1);
  // An empty folder would not mount, so other.png gives data something to index.
  WriteFile("data/other.png", "o");
  ASSERT_EQ(MountArchiveOrFolder("data", 0), 0);
  // The player copies the file in while the box is open, then presses Retry.
  plat::HeadlessMessageBoxes().whileOpen = [](const plat::BoxRequest&) {
    EngineTest::WriteFile("data/late.png", "late");
    // Writing the file is not enough: the index is older than the file, so the folder is mounted
    // again before the retry looks.
    MountArchiveOrFolder("data", 0);
  };
  // No answer is scripted, yet the call tries again after one box, so the headless default acts as
  // Retry.
  FILE* f = Ffopen("late.png", "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  ASSERT_EQ(Boxes().size(), 1u);
  char expected[256];
  std::snprintf(expected, sizeof expected, kMsgFfopenFailed, "late.png");
  EXPECT_EQ(Boxes()[0].request.textUtf8, Cp932ToUtf8(expected));
  EXPECT_EQ(Boxes()[0].request.buttons, plat::BoxButtons::RetryCancel);

  plat::HeadlessMessageBoxes().whileOpen = nullptr;
  // Static, so that the lambda can count without a capture. The separate assignment resets it when
  // the test is repeated in one process, where the initialiser would not run again.
  static int shutdowns;
  shutdowns = 0;
  SetShutdownHook([] { ++shutdowns; });
  // Retry finds nothing and asks again; Cancel then runs the hook and ends the process. These two
  // boxes and the one for late.png make the three counted below.
  plat::HeadlessMessageBoxes().Script({plat::IDRETRY, plat::IDCANCEL});
  EXPECT_EQ(EXIT_CODE_OF(Ffopen("never.png", "rb")), -1);
  EXPECT_EQ(shutdowns, 1);
  EXPECT_EQ(Boxes().size(), 3u);
}

TEST_F(ContentTest, FfopenOffTheMainThreadReportsInsteadOfAsking) {
  // Starts as a non-null value, so the null checked below can only come from Ffopen.
  FILE* result = reinterpret_cast<FILE*>(1);
  std::thread audio([&] { result = Ffopen("missing.ogg", "rb"); });
  audio.join();
  EXPECT_EQ(result, nullptr);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ContentTest, DuplicateNamesInFolderMountsAsk) {
  WriteFile("data/a/same.png", "1");
  WriteFile("data/b/SAME.png", "2");
  WriteFile("data/c/same.png", "3");
  // The unscripted answers let the mount go on. Copy b is reported against a, then copy c against
  // a and against b: 0 + 1 + 2 = 3 boxes.
  EXPECT_EQ(MountArchiveOrFolder("data", 0), 0);
  // The third copy is reported against both earlier ones.
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_NE(Boxes()[0].request.textUtf8.find("SAME.png"), std::string::npos);
  EXPECT_NE(Boxes()[0].request.textUtf8.find("/data/a"), std::string::npos);
  EXPECT_NE(Boxes()[0].request.textUtf8.find("/data/b"), std::string::npos);
  FILE* f = OpenDataFile("same.png", "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadAll(f, 1), "1") << "index order: the first one found";
  std::fclose(f);

  ResetMounts();
  // The first duplicate box gets this answer, and Cancel ends the process instead of continuing
  // the scan.
  plat::HeadlessMessageBoxes().Script({plat::IDCANCEL});
  EXPECT_EQ(EXIT_CODE_OF(MountArchiveOrFolder("data", 0)), -1);
}

TEST_F(ContentTest, ReadDataFileIsBoundedByTheMember) {
  // A version 1 entry stores no size, so a member ends at the next entry's offset or at the
  // sentinel's. A read past that end could return the other member's text as well.
  WriteArchive("data.arc", {M("one.txt", "first"), M("two.txt", "second")}, 1);
  ASSERT_EQ(MountArchiveOrFolder("data", 0), 1);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadDataFile("one.txt", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first");
  EXPECT_FALSE(ReadDataFile("three.txt", bytes));
}

TEST_F(ContentTest, MountNamesAndFilesMatchWithoutLetterCase) {
  // The names on disk differ in case from those asked for below, so on a case-sensitive file
  // system opening them as given would fail.
  WriteArchive("Data.ARC", {M("a.txt", "alpha")}, 2);
  WriteFile("Scenario/Start.VLO", "s");
  EXPECT_EQ(MountArchiveOrFolder("data", 0), 1);
  EXPECT_EQ(MountArchiveOrFolder("scenario", 0), 0);
  EXPECT_EQ(DataFileExists("start.vlo"), 1);
  FILE* f = OpenDataFile("START.vlo", "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
}

TEST_F(ContentTest, CrowdedArchiveIndexStillFindsEveryMember) {
  // Members whose keys all share their top bits land in one bucket of the search index.
  std::vector<vlarc::Member> members;
  std::vector<std::string> names;
  for (int i = 0; names.size() < 300; ++i) {
    std::string name = "m" + std::to_string(i) + ".bin";
    // Keeps names whose hash has 5 in its top four bits. With an even hash that is about one in
    // sixteen, so some 4800 numbers are tried to collect 300.
    if ((FileKeyHash(name.c_str()) >> 28) != 0x5) continue;
    names.push_back(name);
    // Each member's content is its own name, so a wrong neighbour from the same bucket is noticed.
    members.push_back(M(name, name));
  }
  WriteArchive("crowd.arc", members, 1);
  ASSERT_EQ(MountArchiveOrFolder("crowd", 0), 1);
  for (const std::string& name : names) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadDataFile(name.c_str(), bytes)) << name;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), name);
  }
  EXPECT_EQ(DataFileExists("m-not-there.bin"), 0);
}

TEST_F(ContentTest, JapaneseFileNamesOnDiskAreFoundByTheirCp932Names) {
  WriteFile("data/\xE8\x83\x8C\xE6\x99\xAF.PNG", "bg");  // 背景.PNG on disk, UTF-8
  WriteFile("fast/\xE3\x82\xBD\xE3\x83\x95\xE3\x83\x88/a.png", "fast");  // ソフト/a.png
  ASSERT_EQ(MountArchiveOrFolder("data", 0), 0);
  SetFastReadFolder((root_ + "/fast").c_str());
  // The caller asks in CP932 while the disk holds UTF-8, so both have to be brought to one
  // encoding before they are compared. The extension differs in letter case too.
  const char* bg = "\x94\x77\x8C\x69.png";  // 背景.png in CP932
  EXPECT_EQ(DataFileExists(bg), 1);
  EXPECT_EQ(GetDataFileSize(bg), 2);
  // ソ is 83 5C: its trail byte must not split the folder name.
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadDataFile("\x83\x5C\x83\x74\x83\x67\\a.png", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "fast");
}
