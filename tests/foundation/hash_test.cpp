#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/hash.h"
#include "foundation/sjis.h"

TEST(Crc32, KnownVectors) {
  struct Case {
    const char* text;
    uint32_t crc;
  } cases[] = {
      {"", 0u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Crc32String(c.text), c.crc) << c.text;
    EXPECT_EQ(Crc32(c.text, std::strlen(c.text)), c.crc) << c.text;
  }
  // Chained over two halves gives the same as in one go.
  EXPECT_EQ(Crc32("56789", 5, Crc32("1234", 4)), 0xCBF43926u);
}

TEST(NameKeys, LowerCasingKeepsDoubleByteCharactersAndDropsFolders) {
  EXPECT_EQ(FileKeyHash("BG01.PNG"), FileKeyHash("bg01.png"));
  EXPECT_EQ(FileKeyHash("BG01.PNG"), Crc32String("bg01.png"));
  EXPECT_EQ(FileKeyHash("pic\\sub\\BG01.png"), Crc32String("bg01.png"));
  // "ア" is 83 41: its trail byte is an 'A' that must stay as it is.
  EXPECT_EQ(FileKeyHash("\x83\x41.PNG"), Crc32String("\x83\x41.png"));
  EXPECT_NE(FileKeyHash("\x83\x41.PNG"), Crc32String("\x83\x61.png"));
  // "ソ" is 83 5C: its trail byte is a backslash, not a folder separator.
  EXPECT_EQ(FileKeyHash("\x83\x5C.png"), Crc32String("\x83\x5C.png"));
  EXPECT_EQ(Crc32LowerString("AbC\x83\x41"), Crc32String("abc\x83\x41"));
  // Long ASCII runs take the word-at-a-time path; the neighbours of A-Z stay as they are.
  EXPECT_EQ(Crc32LowerString("ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{_09.PNG"), Crc32String("abcdefghijklmnopqrstuvwxyz@[`{_09.png"));
}

TEST(NameKeys, OnePassKeyOfPlainNamesAgreesWithTheGeneralOne) {
  struct Case {
    const char* name;
    bool plain;
  } cases[] = {
      {"", true}, {"a", true}, {"BG01.PNG", true}, {"ABCDEFGHijklmnopQRSTUVWX.Y", true}, {"@[`{Z.z", true},
      {"pic\\bg.png", false}, {"pic/bg.png", false}, {"\x83\x41.png", false}, {"longer-name-with\\folder", false},
  };
  for (const Case& c : cases) {
    uint32_t key = 12345;
    EXPECT_EQ(PlainFileKeyHash(c.name, std::strlen(c.name), &key), c.plain) << c.name;
    EXPECT_EQ(key, c.plain ? FileKeyHash(c.name) : 12345u) << c.name;
  }
}

TEST(NameKeys, SeenNameIsCutAtTheFirstDot) {
  EXPECT_EQ(SeenNameHash("Scene01.txt.bak"), Crc32String("scene01"));
  EXPECT_EQ(SeenNameHash("NOEXT"), Crc32String("noext"));
  EXPECT_EQ(SeenNameHash("\x83\x41X.vlo"), Crc32String("\x83\x41x"));
  EXPECT_EQ(SeenNameHash(""), 0u);
}

TEST(Descramblers, SelfInverseAndBlockwiseEqualsBytewise) {
  for (size_t size : {0u, 1u, 7u, 1024u, 1030u, 5000u}) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    std::vector<uint8_t> copy = data;
    DescrambleScriptCode(copy.data(), copy.size());
    if (size >= 16) {
      EXPECT_NE(copy, data);
    }
    DescrambleScriptCode(copy.data(), copy.size());
    EXPECT_EQ(copy, data) << size;
  }
  // The keystream repeats every 1,024 bytes: the last six of 1,030 use bytes 0..5.
  std::vector<uint8_t> zeros(1030, 0);
  DescrambleScriptCode(zeros.data(), zeros.size());
  EXPECT_TRUE(std::equal(zeros.begin() + 1024, zeros.end(), zeros.begin()));
  // A short buffer sees the same keystream as the start of a long one.
  std::vector<uint8_t> shortBuf(10, 0);
  DescrambleScriptCode(shortBuf.data(), shortBuf.size());
  EXPECT_TRUE(std::equal(shortBuf.begin(), shortBuf.end(), zeros.begin()));
}

TEST(Descramblers, PictureKeystreamFollowsTheKey) {
  std::vector<uint8_t> data(1030, 0x5A), original = data;
  BuildPictureKeystream("");
  DescramblePicture(data.data(), data.size());
  EXPECT_EQ(data, original) << "no key set: unchanged";

  BuildPictureKeystream("key-one");
  std::vector<uint8_t> a = original;
  DescramblePicture(a.data(), a.size());
  EXPECT_NE(a, original);
  EXPECT_TRUE(std::equal(a.begin() + 1024, a.end(), a.begin()));
  BuildPictureKeystream("key-two");
  std::vector<uint8_t> b = original;
  DescramblePicture(b.data(), b.size());
  EXPECT_NE(a, b);
  DescramblePicture(b.data(), b.size());
  EXPECT_EQ(b, original);
  BuildPictureKeystream("key-one");
  std::vector<uint8_t> again = original;
  DescramblePicture(again.data(), again.size());
  EXPECT_EQ(again, a) << "the same key gives the same keystream";
  BuildPictureKeystream("");
}

TEST(SjisHead, CutsOnlyOnCharacterBoundaries) {
  const std::string a = "\x82\xa0";  // あ
  struct Case {
    std::string text;
    size_t max;
    std::string head;
  } cases[] = {
      {"abc", 5, "abc"},
      {"abc", 2, "ab"},
      {"x" + a, 2, "x"},          // the lead byte alone would be half a character
      {"x" + a, 3, "x" + a},
      {a + "\\y", 3, a + "\\"},  // a trail-like byte after a whole character is kept
      {"\x82", 1, "\x82"},        // a lone lead byte at the end counts as one byte
      {"", 4, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(SjisHead(c.text, c.max)), c.head) << c.max;
}

TEST(TypedToCp932, LeavesOutOnlyWhatCp932CannotWrite) {
  const std::string a = "\x82\xa0", i = "\x82\xa2";  // あ, い
  const std::string many(1800, 'x');                // longer than one conversion buffer
  struct Case {
    std::string typed;
    std::string cp932;
  } cases[] = {
      {"名前はTaro", "\x96\xbc\x91\x4f\x82\xcdTaro"},
      {"Ta😀ro", "Taro"},
      {"😀あTaro", a + "Taro"},
      {"Taroあ😀", "Taro" + a},
      {"あé😀い", a + i},          // two in a row, one of them from the BMP
      {"〜①", "\x81\x60\x87\x40"},  // the wave dash and circled digits are CP932's
      {"a\xff" "b\xe3\x81", "ab"},  // a byte that starts no character, a cut character
      {"😀", ""},
      {many + "😀あ" + many, many + a + many},
  };
  for (const Case& c : cases) EXPECT_EQ(TypedToCp932(c.typed), c.cp932) << c.typed.substr(0, 40);
}
