// An assembled program that makes pages, draws and reads back through the interpreter.
#include "builtins_fixture.h"
#include "vlasm/vlasm.h"
#include "vm/variables.h"

TEST_F(GfxBuiltinsTest, AProgramDrawsRotatesAndReadsBack) {
  std::string error;
  // Arguments are pushed last first, so PUSH_INT 3, PUSH_INT 4 creates a page 4 wide and 3 high,
  // and the colour is rgb(10, 20, 30). The box fill covers (0, 0) and (1, 0) of @src.
  ASSERT_NE(vlasm::AssembleAndInstall("start", R"(
.entry
  PUSH_INT 3
  PUSH_INT 4
  CALL_BUILTIN page_create 2
  ASSIGN_INT_POP @src:int
  PUSH_INT 3
  PUSH_INT 4
  CALL_BUILTIN page_create 2
  ASSIGN_INT_POP @dst:int
  PUSH_INT 30
  PUSH_INT 20
  PUSH_INT 10
  CALL_BUILTIN rgb 3
  ASSIGN_INT_POP @colour:int
  PUSH_VAR @colour:int
  PUSH_INT 1
  PUSH_INT 2
  PUSH_INT 0
  PUSH_INT 0
  PUSH_VAR @src:int
  CALL_BUILTIN_DISCARD grp_boxfill 6
  PUSH_FLOAT 1.0
  PUSH_FLOAT 1.0
  PUSH_FLOAT 180.0
  PUSH_INT 3
  PUSH_INT 4
  PUSH_INT 0
  PUSH_INT 0
  PUSH_VAR @dst:int
  PUSH_INT 3
  PUSH_INT 4
  PUSH_INT 0
  PUSH_INT 0
  PUSH_VAR @src:int
  CALL_BUILTIN_DISCARD grp_modify_copy 13
  PUSH_INT 2
  PUSH_INT 3
  PUSH_VAR @dst:int
  CALL_BUILTIN grp_point_get 3
  ASSIGN_INT_POP @turned:int
  PUSH_INT 0
  PUSH_INT 0
  PUSH_VAR @dst:int
  CALL_BUILTIN grp_point_get 3
  ASSIGN_INT_POP @corner:int
  PUSH_VAR @dst:int
  CALL_BUILTIN page_len_y 1
  ASSIGN_INT_POP @height:int
  RETURN
)",
                                      &error),
            nullptr)
      << error;
  HeadlessRunResult r = RunProgramHeadless({});
  EXPECT_TRUE(r.finished);
  // The source's filled top-left 2 x 1 lands at the bottom right, turned; row 0 stays.
  EXPECT_EQ(FindVariableByName("@colour")->i, 0x001E140A);
  // Half a turn of a 4 x 3 page sends (x, y) to (3 - x, 2 - y), so the filled (0, 0) is read back
  // at (3, 2). The value holds red in the low byte: 0x0A, 0x14, 0x1E.
  EXPECT_EQ(FindVariableByName("@turned")->i, 0x001E140A);
  // This corner receives source pixel (3, 2), which lies outside the filled box.
  EXPECT_EQ(FindVariableByName("@corner")->i, 0);
  EXPECT_EQ(FindVariableByName("@height")->i, 3);
  EXPECT_TRUE(TakeErrors().empty());
}
