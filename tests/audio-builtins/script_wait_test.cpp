// Waiting sound built-ins inside an assembled program run by the interpreter: the call
// repeats on later passes until the stream has played through.
#include "audio-builtins/sound_builtins_fixture.h"
#include "vlasm/vlasm.h"

namespace {

class ScriptWaitTest : public SoundBuiltinsTest {
 protected:
  void SetUp() override {
    SoundBuiltinsTest::SetUp();
    WriteWav("v001.wav", 300);
    Mount();
    // The service runs once per pass of the loop, on the runner's clock.
    VmHooks hooks;
    hooks.pumpMessages = [] { SoundServiceTick(); };
    SetVmHooks(hooks);
  }
  void TearDown() override {
    SetVmHooks({});
    SoundBuiltinsTest::TearDown();
  }
};

TEST_F(ScriptWaitTest, VoiceWaitHoldsTheThreadUntilTheVoiceHasPlayed) {
  std::string error;
  ASSERT_NE(vlasm::AssembleAndInstall("start", R"(
.entry
  PUSH_STRING "v001"
  CALL_BUILTIN_DISCARD voice_raw 1
  CALL_BUILTIN voice_stat 0
  ASSIGN_INT_POP @before:int
  CALL_BUILTIN_DISCARD voice_wait 0
  CALL_BUILTIN voice_stat 0
  ASSIGN_INT_POP @after:int
  CALL_BUILTIN_DISCARD voice_wait 0
  RETURN
)",
                                      &error),
            nullptr)
      << error;
  HeadlessRunResult r = RunProgramHeadless({});
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(FindVariableByName("@before")->i, 1);
  EXPECT_NE(FindVariableByName("@after")->i, 1);
  // 300 ms of sound polled every 10 ms of script time.
  EXPECT_GE(r.passes, 30);
}

}  // namespace
