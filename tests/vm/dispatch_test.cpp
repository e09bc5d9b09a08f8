// Built-in calls: the calling convention, waiting, discarding, direct handlers and the
// registration table.
#include "vm_fixture.h"

namespace {

using DispatchTest = VmTest;

TEST_F(DispatchTest, RetryRepeatsTheSameCallAndPushesTheResultOnce) {
  // t_wait(3) is called four times; the keeping call leaves its one result.
  Run(Main("PUSH_INT 3\n CALL_BUILTIN t_wait 1\n CALL_BUILTIN_DISCARD t_capture 1"));
  EXPECT_EQ(gWaitCalls, 4);
  ASSERT_EQ(gCaptured.size(), 1u);
  EXPECT_EQ(gCaptured[0], "int 4");
  EXPECT_EQ(gCapturedHeights[0], 1);
  // The discarding call leaves the stack height where it was before the arguments.
  Fresh();
  Run(Main("PUSH_INT 55\n PUSH_INT 2\n CALL_BUILTIN_DISCARD t_wait 1\n CALL_BUILTIN_DISCARD t_capture 1"));
  ASSERT_EQ(gCaptured.size(), 1u);
  EXPECT_EQ(gCaptured[0], "int 55");
  EXPECT_EQ(gCapturedHeights[0], 1);
}

TEST_F(DispatchTest, ArgumentsNotPassedReadAsZero) {
  EXPECT_EQ(Eval("PUSH_INT 9\n PUSH_INT 9\n PUSH_INT 8\n PUSH_INT 7\n CALL_BUILTIN t_args 2"), "int 200");
  EXPECT_EQ(Eval("CALL_BUILTIN t_args 0"), "int 0");
}

TEST_F(DispatchTest, DirectHandlersManageTheStack) {
  EXPECT_EQ(Eval("PUSH_INT 1\n PUSH_INT 2\n CALL_BUILTIN t_direct 2"), "int 42");
  EXPECT_EQ(gCapturedHeights.back(), 1);
  Fresh();
  Run(Main("PUSH_INT 5\n PUSH_INT 1\n CALL_BUILTIN_DISCARD t_direct 1\n CALL_BUILTIN_DISCARD t_capture 1"));
  EXPECT_EQ(gCaptured.back(), "int 5");
  EXPECT_EQ(gCapturedHeights.back(), 1);
}

TEST_F(DispatchTest, UnboundHashIsReportedAndLeavesAZero) {
  EXPECT_EQ(Eval("CALL_BUILTIN {DEADBEEF} 0"), "int 0");
  EXPECT_TRUE(Reported("組み込み関数[DEADBEEF]は定義されていません"));
  EXPECT_EQ(gCapturedHeights.back(), 1);
}

TEST_F(DispatchTest, RegistrationKeepsTheFirstBinding) {
  static const BuiltinEntry clash[] = {{0x7E570001, "t_other", TestArgs, nullptr},
                                       {0x7E5700FF, "t_new", TestArgs, nullptr}};
  EXPECT_FALSE(RegisterBuiltinTable(clash, 2));
  EXPECT_EQ(FindBuiltin(0x7E570001)->regular, &TestCapture);
  EXPECT_EQ(FindBuiltin(0x7E5700FF), &clash[1]);
  EXPECT_EQ(FindBuiltinByName("$t_wait"), FindBuiltin(0x7E570002));
  EXPECT_EQ(FindBuiltinByName("t_none"), nullptr);
  // Many tables: every hash is still found.
  static std::vector<BuiltinEntry> many;
  for (uint32_t k = 0; k < 500; ++k) many.push_back({0x10000 + k * 7919, nullptr, TestArgs, nullptr});
  EXPECT_TRUE(RegisterBuiltinTable(many.data(), many.size()));
  for (uint32_t k = 0; k < 500; ++k) EXPECT_EQ(FindBuiltin(0x10000 + k * 7919), &many[k]);
  EXPECT_EQ(FindBuiltin(0x7E570003)->regular, &TestArgs);
}

}  // namespace
