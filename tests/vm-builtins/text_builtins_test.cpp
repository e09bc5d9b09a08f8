// Number, string and array built-ins through the dispatcher.
#include <cmath>
#include <cstring>

#include "builtins_fixture.h"
#include "foundation/hash.h"
#include "platform/clock.h"
#include "vm/interp.h"

// Drives the string, number, random, trigonometry and array built-ins by name through the
// fixture's Call and checks the typed result. Most tests are tables of arguments and expected
// values, with reported script errors checked beside them. Text is Shift-JIS, so many rows
// separate character positions from byte positions. The number and random tests set shared state
// first, namely the script time, the clock and the generator's seed, because the expected values
// depend on it.
class TextBuiltinsTest : public BuiltinsTest {};

TEST_F(TextBuiltinsTest, StringTable) {
  const std::string kana = J(u8"あいう");       // three double-byte characters
  // Positions count characters: 表 is 0, 示 is 1 and a is 2. Hence strmid$ from 1 for 2 gives 示a,
  // and "BC" is found at 3, although its byte offset is 5.
  const std::string mixed = J(u8"表示abc");     // 表 and 示 have trail bytes 0x5C / 0xA6
  const std::string soft = J(u8"ソ");           // trail byte 0x5C ('\\')
  const std::string nonAsciiUpper = J(u8"Ａｂ"); // full-width letters stay as they are
  struct Case {
    const char* name;
    std::vector<Arg> args;
    // The alternative held here also selects the check: a number demands an int result, a string
    // compares the text.
    std::variant<int32_t, std::string> expect;
  } cases[] = {
      {"strmid$", {Str{kana}, 1, 1}, J(u8"い")},
      {"strmid$", {Str{kana}, 1, 9}, J(u8"いう")},
      {"strmid$", {Str{kana}, 3, 1}, std::string()},
      {"strmid$", {Str{kana}, 7, 1}, std::string()},
      {"strmid$", {Str{mixed}, 1, 2}, J(u8"示a")},
      {"strmid$", {Str{kana}, 0, 0}, std::string()},
      {"strleft$", {Str{mixed}, 2}, J(u8"表示")},
      {"strleft$", {Str{mixed}, 5}, mixed},
      {"strleft$", {Str{mixed}, 99}, mixed},
      {"strright$", {Str{mixed}, 4}, J(u8"示abc")},
      {"strright$", {Str{mixed}, 5}, mixed},
      {"strright$", {Str{kana}, 0}, std::string()},
      {"strlen", {Str{mixed}}, 5},
      {"strlen", {Str{""}}, 0},
      {"strcmp", {Str{"abc"}, Str{"abd"}}, 1},
      {"strcmp", {Str{"abd"}, Str{"abc"}}, -1},
      {"strcmp", {Str{kana}, Str{kana}}, 0},
      {"strcmp", {Str{"z"}, Str{kana}}, 1},  // double-byte text sorts after ASCII
      {"stricmp", {Str{"ABC"}, Str{"abc"}}, 0},
      {"stricmp", {Str{nonAsciiUpper}, Str{J(u8"ａｂ")}}, 1},
      {"itoa$", {-42}, std::string("-42")},
      {"atoi", {Str{"  -17xyz"}}, -17},
      {"atoi", {Str{"abc"}}, 0},
      {"atoi", {Str{"99999999999"}}, INT32_MAX},
      {"string_field_count", {Str{""}}, 1},
      {"string_field_count", {Str{"a,b,,c"}}, 4},
      {"string_field", {Str{"a, \"b\" ,c"}, 1}, std::string("b")},
      {"string_field", {Str{"a, \"b\" ,c"}, 3}, std::string()},
      {"string_field", {Str{"a, \"b\" ,c"}, -1}, std::string()},
      {"string_field", {Str{"x,\"\",y"}, 1}, std::string()},
      {"string_field", {Str{"\"a,b\""}, 1}, std::string("b\"")},  // quotes do not protect commas
      {"string_field", {Str{soft + ",z"}, 1}, std::string("z")},
      {"strlwr$", {Str{mixed + "XYZ"}}, mixed + "xyz"},
      {"strlwr$", {Str{nonAsciiUpper}}, nonAsciiUpper},
      {"strupr$", {Str{soft + "ab"}}, soft + "AB"},
      {"strstr", {Str{"ABCabc"}, Str{"bc"}}, 1},
      {"strstr", {Str{mixed}, Str{"BC"}}, 3},
      {"strstr", {Str{mixed}, Str{J(u8"示")}}, 1},
      {"strstr", {Str{kana}, Str{"x"}}, -1},
      {"strstr", {Str{soft}, Str{"\\"}}, -1},  // a trail byte never matches on its own
      {"strstr", {Str{"abc"}, Str{""}}, 0},
      {"strstr", {Str{"xxabC"}, Str{"Abc"}}, 2},  // at the very end
      {"strstr", {Str{"ab"}, Str{"abc"}}, -1},    // longer than the text
      {"strstr", {Str{mixed}, Str{J(u8"示A")}}, 1},
      {"strstr", {Str{kana + "a"}, Str{J(u8"うA")}}, 2},
  };
  for (const Case& c : cases) {
    Result r = Call(c.name, c.args);
    if (auto* i = std::get_if<int32_t>(&c.expect)) {
      ASSERT_EQ(r.v.type, VT_INT) << c.name;
      // Only the sign of a comparison is fixed, so the result is reduced to -1, 0 or 1. The table
      // expects the reverse of C's strcmp: "abc" against "abd" is positive.
      if (std::strcmp(c.name, "strcmp") == 0 || std::strcmp(c.name, "stricmp") == 0)
        EXPECT_EQ((r.Int() > 0) - (r.Int() < 0), *i) << c.name;
      else
        EXPECT_EQ(r.Int(), *i) << c.name;
    } else {
      EXPECT_EQ(r.Text(), std::get<std::string>(c.expect)) << c.name;
    }
  }
  // Out-of-range positions, missing fields and unparsable numbers give empty or zero results
  // without reporting an error.
  EXPECT_TRUE(Errors().empty());
}

TEST_F(TextBuiltinsTest, LongTextsAreCutAt511BytesWithoutSplittingACharacter) {
  // The 510 letters leave one byte before the limit, and あ needs two. The cut therefore falls back
  // to 510 bytes rather than keeping half a character.
  std::string longText(510, 'a');
  longText += J(u8"あ") + "TAIL";  // the double-byte character would straddle byte 511
  EXPECT_EQ(Call("strupr$", {Str{longText}}).Text(), std::string(510, 'A'));
  // TAIL lies behind the cut, so the search cannot see it.
  EXPECT_EQ(Call("strstr", {Str{longText}, Str{"TAIL"}}).Int(), -1);
  // strmid$ works on the whole text.
  EXPECT_EQ(Call("strmid$", {Str{longText}, 511, 4}).Text(), "TAIL");
}

TEST_F(TextBuiltinsTest, StringHashIsCrcOfLowerCasedText) {
  const std::string soft = J(u8"ソ");
  for (std::string text : {std::string("Start.VLO"), std::string(""), soft + "ABC", std::string(600, 'Q')}) {
    // The hash covers at most 511 bytes: 600 Qs must hash like 511 small ones. The text with ソ
    // checks that lower-casing leaves a double-byte character's trail byte alone.
    std::string lower = SjisLower(text.substr(0, 511));
    EXPECT_EQ(static_cast<uint32_t>(Call("string_hash", {Str{text}}).Int()), Crc32(lower.data(), lower.size()))
        << text.size();
  }
  EXPECT_EQ(static_cast<uint32_t>(Call("string_hash", {Str{"ABC"}}).Int()), Crc32String("abc"));
}

TEST_F(TextBuiltinsTest, NumberTable) {
  plat::FakeClock clock(0);
  plat::SetClock(&clock);
  // timer must return this value, and get_clock_ratio measures from it, while the fake clock
  // stands at 0.
  gScriptTime = 1000;
  struct Case {
    const char* name;
    std::vector<Arg> args;
    int32_t expect;
  } cases[] = {
      {"max", {3, -7}, 3},
      {"min", {3, -7}, -7},
      {"abs", {-5}, 5},
      {"abs", {INT32_MIN}, INT32_MIN},
      {"timer", {}, 1000},
      {"get_clock_ratio", {500, 1000, 200}, 100},   // half-way
      {"get_clock_ratio", {1500, 1000, 200}, 100},  // start in the future counts the same
      {"get_clock_ratio", {0, 500, 200}, 200},      // past the end: the target
      {"get_clock_ratio", {0, 0, 77}, 77},
      {"get_clock_ratio", {0, -3, 77}, 77},
      {"get_clock_ratio", {999, 3, -9}, -3},        // truncated toward zero
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.name, c.args).Int(), c.expect) << c.name;
  // The clock is a local object, so the global pointer to it must be cleared before the test
  // returns.
  plat::SetClock(nullptr);
}

TEST_F(TextBuiltinsTest, RandomNumbersFromTheEngineGenerator) {
  EngineSrand(12345);
  std::vector<int32_t> draws;
  for (int k = 0; k < 200; ++k) draws.push_back(EngineRand());
  // The same seed again makes the built-in see the draws just recorded, provided each call takes
  // exactly one.
  EngineSrand(12345);
  for (int k = 0; k < 200; ++k) {
    // Alternating signs cover negative limits. The remainder takes the sign of the draw, not of
    // the limit, so -6 still gives 0 to 5; a draw of 20, for example, gives 2.
    int32_t n = k % 2 ? 7 : -6;
    int32_t r = Call("rand", {n}).Int();
    EXPECT_EQ(r, draws[k] % n);
    EXPECT_GE(r, 0);
    EXPECT_LT(r, n > 0 ? n : -n);
  }
  EXPECT_EQ(Call("rand", {0}).Int(), 0);
  // Exactly one error also proves that the 200 calls before, with their negative limits, reported
  // nothing.
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find(J(u8"乱数の種に０が指定されました。")), std::string::npos);

  // Find a seed whose next draw is 32767: math_random_float skips it.
  uint32_t seed = 0;
  // The search stops with the generator already past the wanted draw, so the seed has to be set
  // again before use.
  for (;; ++seed) {
    EngineSrand(seed);
    if (EngineRand() == 32767) break;
  }
  EngineSrand(seed);
  float f = Call("math_random_float").Float();
  EngineSrand(seed);
  // Throws away the 32767. Divided by 32767.0 it would give exactly 1.0, which the range below
  // excludes, so the expected value comes from the second draw.
  EngineRand();
  EXPECT_FLOAT_EQ(f, static_cast<float>(EngineRand() / 32767.0));
  for (int k = 0; k < 500; ++k) {
    float g = Call("math_random_float").Float();
    EXPECT_GE(g, 0.0f);
    EXPECT_LT(g, 1.0f);
  }
}

TEST_F(TextBuiltinsTest, DegreesUseTheFixedConversion) {
  // This shortened pi is part of the expected result. At 1e6 degrees the angle differs by about
  // 5e-7 radians from one made with full precision.
  const double k = 3.1415926535 / 180;
  struct Case {
    const char* name;
    float degrees;
    double (*fn)(double);
  } cases[] = {{"math_sin", 90.0f, std::sin}, {"math_sin", 30.0f, std::sin}, {"math_cos", 60.0f, std::cos},
               {"math_cos", 180.0f, std::cos}, {"math_tan", 45.0f, std::tan}, {"math_sin", 1e6f, std::sin}};
  for (const Case& c : cases) {
    Result r = Call(c.name, {c.degrees});
    ASSERT_EQ(r.v.type, VT_FLOAT);
    // Exact equality holds only if the angle and the function are computed in double and narrowed
    // to float once, at the end.
    EXPECT_EQ(r.Float(), static_cast<float>(c.fn(c.degrees * k))) << c.name << " " << c.degrees;
  }
  EXPECT_FLOAT_EQ(Call("math_sin", {90.0f}).Float(), 1.0f);
  EXPECT_FLOAT_EQ(Call("math_sin", {90}).Float(), 1.0f);  // an int argument converts
}

TEST_F(TextBuiltinsTest, ArrayDimensionsAndWrapping) {
  struct Case {
    const char* name;
    std::vector<Arg> dims;
    // Given sizes fill the last dimensions and the leading ones become 1: {2, 3} gives 1, 2, 3. A
    // negative size becomes 0. A zero size is reported for int arrays but not for float arrays.
    int32_t type, d1, d2, d3;
    bool reported;
  } cases[] = {
      {"array_create_int", {5}, VT_INT_ARRAY, 1, 1, 5, false},
      {"array_create_int", {2, 3}, VT_INT_ARRAY, 1, 2, 3, false},
      {"array_create_float", {4, 2, 3}, VT_FLOAT_ARRAY, 4, 2, 3, false},
      {"array_create_string", {2, 2}, VT_STRING_ARRAY, 1, 2, 2, false},
      {"array_create_int", {0}, VT_INT_ARRAY, 1, 1, 0, true},
      {"array_create_int", {-4, 2}, VT_INT_ARRAY, 1, 0, 2, true},
      {"array_create_float", {0}, VT_FLOAT_ARRAY, 1, 1, 0, false},
      {"array_default_int", {}, VT_INT_ARRAY, 1, 1, 1, false},
      {"array_default_float", {}, VT_FLOAT_ARRAY, 1, 1, 1, false},
      {"array_default_string", {}, VT_STRING_ARRAY, 1, 1, 1, false},
      // Products beyond what the machine holds, including ones that wrap 64 bits.
      {"array_create_int", {65536, 65536}, VT_INT_ARRAY, 1, 1, 0, true},
      {"array_create_string", {INT32_MAX, INT32_MAX, INT32_MAX}, VT_STRING_ARRAY, 1, 1, 0, true},
      {"array_create_float", {1 << 22, 1 << 21, 1 << 21}, VT_FLOAT_ARRAY, 1, 1, 0, true},
  };
  for (const Case& c : cases) {
    // Each row judges only its own report, so messages from the row before must go first.
    Errors().clear();
    Result r = Call(c.name, c.dims);
    ASSERT_EQ(r.v.type, c.type) << c.name;
    // The caller holds the only reference to a new array.
    EXPECT_EQ(r.v.arr->refCount, 1);
    EXPECT_EQ(r.v.arr->dim1, c.d1) << c.name;
    EXPECT_EQ(r.v.arr->dim2, c.d2) << c.name;
    EXPECT_EQ(r.v.arr->dim3, c.d3) << c.name;
    EXPECT_EQ(!Errors().empty(), c.reported) << c.name;
    // Fresh strings have size 1, which is just the terminator, and numbers are zero. For an empty
    // array Count() is 0 and the loop does not run.
    for (size_t k = 0; k < r.v.arr->Count(); ++k) {
      if (c.type == VT_STRING_ARRAY) EXPECT_EQ(r.v.arr->strings[k]->size, 1);
      else EXPECT_EQ(r.v.arr->words[k], 0u);
    }
  }
  // Indices wrap modulo each dimension.
  Result a = Call("array_create_int", {2, 3});
  const int32_t idx[] = {3, -1};
  // With dimensions 2 and 3, index 3 wraps to 1 and -1 wraps to 2, so the flat position is 1 * 3 +
  // 2 = 5.
  EXPECT_EQ(ArrayElementIndex(a.v.arr, 2, idx), 1 * 3 + 2);
}

TEST_F(TextBuiltinsTest, ArrayCopiesShareNothing) {
  // The inner block ends the lifetime of every Result before the count is taken again, so a string
  // leaked by a copy shows up as a difference.
  int64_t liveStrings = LiveScriptStrings();
  {
    Result src = Call("array_create_string", {2, 2});
    // The slot owns a reference to its string, so the old one is released before the pointer is
    // overwritten; otherwise the final count would be off.
    ReleaseString(src.v.arr->strings[3]);
    src.v.arr->strings[3] = NewScriptString("four");
    Result copy = Call("array_copy_string", {src.v});
    ASSERT_EQ(copy.v.type, VT_STRING_ARRAY);
    EXPECT_EQ(copy.v.arr->dim2, 2);
    EXPECT_NE(copy.v.arr, src.v.arr);
    EXPECT_NE(copy.v.arr->strings[3], src.v.arr->strings[3]);
    EXPECT_STREQ(copy.v.arr->strings[3]->text, "four");
    EXPECT_EQ(copy.v.arr->strings[3]->refCount, 1);

    Result ints = Call("array_create_int", {3});
    ints.v.arr->words[2] = 99;
    Result icopy = Call("array_copy_int", {ints.v});
    // Changed after the copy was made, so the 99 checked next can only come from separate storage.
    ints.v.arr->words[2] = 1;
    EXPECT_EQ(icopy.v.arr->words[2], 99u);
    // A copy of the wrong kind of array gives the default array.
    Result wrong = Call("array_copy_float", {ints.v});
    EXPECT_EQ(wrong.v.type, VT_FLOAT_ARRAY);
    EXPECT_EQ(wrong.v.arr->Count(), 1u);
  }
  EXPECT_EQ(LiveScriptStrings(), liveStrings);
}
