// Strings, arrays, reference counts and the value stack.
#include "vm_fixture.h"

namespace {

using ValuesTest = VmTest;

TEST_F(ValuesTest, StringsAndConcatenation) {
  ScriptString* e1 = NewScriptString("");
  ScriptString* e2 = NewScriptString("");
  ScriptString* both = ConcatScriptStrings(e1, e2);
  EXPECT_EQ(e1->size, 1);
  EXPECT_EQ(both->size, 1);
  ScriptString* ab = NewScriptString("ab");
  ScriptString* abab = ConcatScriptStrings(ab, ab);
  // Sizes include the terminator, and joining keeps just one: 3 + 3 - 1 = 5. That is also why two
  // empty strings join to size 1.
  EXPECT_EQ(abab->size, 5);
  EXPECT_STREQ(abab->text, "abab");
  for (ScriptString* s : {e1, e2, both, ab, abab}) ReleaseString(s);
}

TEST_F(ValuesTest, ElementAddressingWrapsEveryIndex) {
  ScriptArray* one = NewScriptArray(0, 1, 1, 5);
  ScriptArray* three = NewScriptArray(0, 2, 3, 4);
  // Here k is the number of indices given, and they apply to the last k dimensions. Each wraps
  // into its own range, negatives included: in a 3 by 4 plane {4, 5} becomes {1, 1}, element 5,
  // and {-1, -1} becomes {2, 3}, element 11.
  struct Case {
    ScriptArray* a;
    int k;
    int32_t idx[3];
    int64_t element;
  } cases[] = {
      {one, 1, {-1}, 4},         {one, 1, {7}, 2},          {one, 1, {-6}, 4},
      {three, 2, {4, 5}, 1 * 4 + 1}, {three, 2, {-1, -1}, 2 * 4 + 3},
      {three, 3, {3, 1, 2}, (1 * 3 + 1) * 4 + 2}, {three, 1, {-2147483647 - 1}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ArrayElementIndex(c.a, c.k, c.idx), c.element) << c.k;
  // A zero dimension is reported and addresses nothing.
  ScriptArray* empty = NewScriptArray(0, 0, 1, 1);
  int32_t zero[1] = {0};
  EXPECT_EQ(ArrayElementIndex(empty, 1, zero), -1);
  EXPECT_TRUE(Reported("配列が初期化されていません。"));
  // The product is 2 to the 42nd, beyond 32 bits. It gives null, as a negative dimension does,
  // while a zero dimension still makes an array.
  EXPECT_EQ(NewScriptArray(0, 1 << 14, 1 << 14, 1 << 14), nullptr);  // too many elements
  EXPECT_EQ(NewScriptArray(0, 1, -1, 1), nullptr);
  for (ScriptArray* a : {one, three, empty}) ReleaseArray(a, false);
}

TEST_F(ValuesTest, StringArrayReleasesItsElementsOnce) {
  ScriptValue arr{};
  arr.type = VT_STRING_ARRAY;
  InitDefaultValue(&arr);
  ScriptString* kept = arr.arr->strings[0];
  RetainString(kept);  // held elsewhere as well
  ScriptValue copy;
  // The copy shares the array and adds a reference. Its destination is uninitialised, so CopyValue
  // must not release what was there.
  CopyValue(&copy, &arr);
  ReleaseValue(&arr);
  EXPECT_EQ(LiveScriptArrays(), 1);  // the copy holds it
  ReleaseValue(&copy);
  EXPECT_EQ(LiveScriptArrays(), 0);
  // Freeing the array with its last holder drops one reference per element; a second drop would
  // leave 0 here.
  EXPECT_EQ(kept->refCount, 1);  // survived with our reference
  ReleaseString(kept);
}

TEST_F(ValuesTest, StackGrowsBy256WhenEightSlotsRemain) {
  ScriptThread* t = gCurrentThread;
  EXPECT_EQ(GetStackHeight(), 1);
  while (GetStackHeight() < 1015) PushInt(GetStackHeight());
  // At height 1015 nine slots are free, so there is no growth yet. The next push leaves eight and
  // adds 256.
  EXPECT_EQ(t->stackCapacity, 1024);
  PushInt(1);  // sp reaches 1,016
  EXPECT_EQ(t->stackCapacity, 1280);
  EXPECT_EQ(GetStackTop()->i, 1);
  // The base slot must survive the move to a larger stack.
  EXPECT_EQ(t->stack[0].type, VT_INT);
  EXPECT_EQ(t->stack[0].i, 0);
  TrimStack(1, GetStackHeight(), true);
  EXPECT_EQ(GetStackHeight(), 1);
}

TEST_F(ValuesTest, TrimStackKeepsOrDropsTheTop) {
  PushString("a");
  PushString("b");
  PushString("result");
  // With false, the top value moves down to the mark and the values between are released: "a" and
  // "b" go, and "result" lands in slot 1. With true, the top goes as well.
  TrimStack(1, GetStackHeight(), false);
  EXPECT_EQ(GetStackHeight(), 2);
  EXPECT_STREQ(GetStackTop()->str->text, "result");
  EXPECT_EQ(LiveScriptStrings(), 1);
  TrimStack(1, GetStackHeight(), true);
  EXPECT_EQ(GetStackHeight(), 1);
  EXPECT_EQ(LiveScriptStrings(), 0);
  // Nothing above the mark: the kept result is an int 0.
  TrimStack(1, 1, false);
  EXPECT_EQ(GetStackHeight(), 2);
  EXPECT_EQ(GetStackTop()->type, VT_INT);
  EXPECT_EQ(GetStackTop()->i, 0);
  PopValue();
}

}  // namespace

#include "vm/handles.h"

namespace {

TEST(HandleTableTest, HandlesAreNonZeroSequentialAndNeverReused) {
  HandleTable<int> table;
  int a = 1, b = 2;
  int32_t ha = table.Add(&a);
  int32_t hb = table.Add(&b);
  EXPECT_EQ(ha, 1);
  EXPECT_EQ(hb, 2);
  EXPECT_EQ(table.Get(hb), &b);
  table.Remove(ha);
  // A stale handle finds nothing, and since numbers are not reissued it cannot reach a later
  // object by mistake.
  EXPECT_EQ(table.Get(ha), nullptr);
  EXPECT_EQ(table.Get(0), nullptr);
  EXPECT_EQ(table.Get(-5), nullptr);
  EXPECT_EQ(table.Add(&a), 3);  // the removed value is not issued again
}

}  // namespace
