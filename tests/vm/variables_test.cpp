// Variable tables, the cache word, scopes and the name rules.
#include "vm_fixture.h"

#include "foundation/hash.h"

namespace {

using VariablesTest = VmTest;

// Builds a value that works both as a lookup key and, once type and payload are filled in, as a
// record to store.
ScriptValue Key(uint32_t hash, int scope) {
  ScriptValue v{};
  v.nameHash = hash;
  v.scope = static_cast<int16_t>(scope);
  return v;
}

TEST_F(VariablesTest, CacheWordIsUsedOnlyWhenItPointsAtTheVariable) {
  // Records land in store order, so hash h sits at index h - 1. Hash 4 is therefore at index 3
  // with value 40, the index each cache word below must end up holding.
  for (uint32_t h = 1; h <= 5; ++h) {
    ScriptValue v = Key(h, SCOPE_GLOBAL);
    v.type = VT_INT;
    v.i = static_cast<int32_t>(h * 10);
    StoreVariable(&v, nullptr);
  }
  struct Case {
    const char* what;
    int16_t cache;
    int16_t after;
  } cases[] = {{"right", 3, 3}, {"out of range", 900, 3}, {"negative", -4, 3}, {"another variable's", 1, 3}};
  for (const Case& c : cases) {
    ScriptValue key = Key(4, SCOPE_GLOBAL);
    // Works on a copy because FindVariable overwrites the cache word when it is wrong.
    int16_t cache = c.cache;
    ScriptValue* r = FindVariable(&key, &cache);
    ASSERT_NE(r, nullptr) << c.what;
    EXPECT_EQ(r->i, 40) << c.what;
    EXPECT_EQ(cache, c.after) << c.what;
  }
  // A miss leaves the cache as it was.
  ScriptValue missing = Key(99, SCOPE_GLOBAL);
  // Index 2 is valid but belongs to hash 3, so the hash check rejects it, and a failed search has
  // no index to write back.
  int16_t cache = 2;
  EXPECT_EQ(FindVariable(&missing, &cache), nullptr);
  EXPECT_EQ(cache, 2);
}

TEST_F(VariablesTest, InstructionsKeepTheirOwnCacheWords) {
  // Two reads of @b at different places: each patches its own cache word in the code.
  Run(Main("PUSH_INT 1\n ASSIGN_INT_POP @a:int\n PUSH_INT 2\n ASSIGN_INT_POP @b:int\n"
           " PUSH_VAR @b:int\n PUSH_VAR @b:int\n ADD_INT\n ASSIGN_INT_POP @c:int"));
  EXPECT_EQ(Global("@c"), "int 4");
  ScriptObject* o = FindObjectByName("start");
  ASSERT_NE(o, nullptr);
  // The two PUSH_VAR instructions start at 32 and 42; each cache word is 6 bytes into
  // its operand.
  int16_t first, second;
  // PUSH_INT takes 6 bytes and a variable instruction 10, so the first read starts at 6 + 10 + 6 +
  // 10 = 32. Its operand holds 2 bytes of flags and 4 of hash before the cache word.
  std::memcpy(&first, o->code + 32 + 2 + 6, 2);
  std::memcpy(&second, o->code + 42 + 2 + 6, 2);
  // @a was stored first and has index 0, so @b has index 1.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST_F(VariablesTest, StoringReplacesAndReleasesTheOldValueOnce) {
  ScriptValue s = Key(7, SCOPE_GLOBAL);
  s.type = VT_STRING;
  s.str = NewScriptString("old");
  ScriptString* old = s.str;
  // An extra reference keeps the old string readable after the table lets go of it.
  RetainString(old);
  StoreVariable(&s, nullptr);
  ScriptValue t = Key(7, SCOPE_GLOBAL);
  t.type = VT_STRING;
  t.str = NewScriptString("new");
  ScriptValue* r = StoreVariable(&t, nullptr);
  EXPECT_EQ(old->refCount, 1);
  // The table's reference is the only one, so StoreVariable takes over the caller's and the caller
  // must not release t.str.
  EXPECT_EQ(r->str->refCount, 1);
  ReleaseString(old);
}

TEST_F(VariablesTest, ThreadVariablesBelongToTheirThread) {
  ScriptThread* main = gCurrentThread;
  ScriptThread* other = NewScriptThread(-1);
  SetIntVariable("%x", 1);
  // Names starting with % resolve in the selected thread's table, so switching threads changes
  // which %x is meant.
  SelectScriptThread(other);
  EXPECT_EQ(FindVariableByName("%x"), nullptr);
  SetIntVariable("%x", 2);
  EXPECT_EQ(FindVariableByName("%x")->i, 2);
  SelectScriptThread(main);
  EXPECT_EQ(FindVariableByName("%x")->i, 1);
}

TEST_F(VariablesTest, TableGrowsWhenEightRecordsRemain) {
  for (uint32_t h = 1; h <= 1015; ++h) AppendVariable(&gGlobalVars, h, SCOPE_GLOBAL);
  EXPECT_EQ(gGlobalVars.capacity, 1024);
  // With 1016 records only eight places remain, so the table grows by 256. Growth may move the
  // records, so look them up again instead of keeping pointers.
  AppendVariable(&gGlobalVars, 1016, SCOPE_GLOBAL);
  EXPECT_EQ(gGlobalVars.capacity, 1280);
  EXPECT_EQ(FindSharedVariable(1016), &gGlobalVars.records[1015]);
}

TEST_F(VariablesTest, NameRulesAndLookupOrder) {
  // The first character picks the scope, and a name without a suffix gets @GLOBAL. For a lone "@"
  // that character is the sigil, not the start of a suffix, hence "@@GLOBAL".
  struct Case {
    const char* name;
    const char* full;
    int scope;
  } cases[] = {{"@score", "@score@GLOBAL", SCOPE_GLOBAL},
               {"@M_my_score@GLOBAL", "@M_my_score@GLOBAL", SCOPE_GLOBAL},
               {"#kuitan@CONFIG", "#kuitan@CONFIG", SCOPE_ETERNAL},
               {"%t", "%t@GLOBAL", SCOPE_THREAD},
               {"_i", "_i@GLOBAL", SCOPE_LOCAL},
               {"@", "@@GLOBAL", SCOPE_GLOBAL}};
  for (const Case& c : cases) {
    EXPECT_EQ(FullVariableName(c.name), c.full);
    // Hashing the full name makes "@score" and "@score@GLOBAL" the same variable.
    EXPECT_EQ(VariableNameHash(c.name), Crc32String(c.full));
    EXPECT_EQ(ScopeOfName(c.name), c.scope);
  }
  // One hash in several tables: eternal first, then global, then the thread's.
  uint32_t h = 0x1234;
  // The tables are filled from lowest to highest priority, so each later store has to hide the
  // earlier ones. The shared lookup leaves out the thread's table and finds nothing until the
  // global is stored.
  ScriptValue tv = Key(h, SCOPE_THREAD);
  tv.i = 3;
  StoreVariable(&tv, nullptr);
  EXPECT_EQ(FindVariableByHash(h)->i, 3);
  EXPECT_EQ(FindSharedVariable(h), nullptr);
  ScriptValue gv = Key(h, SCOPE_GLOBAL);
  gv.i = 2;
  StoreVariable(&gv, nullptr);
  ScriptValue ev = Key(h, SCOPE_ETERNAL);
  ev.i = 1;
  StoreVariable(&ev, nullptr);
  EXPECT_EQ(FindVariableByHash(h)->i, 1);
}

}  // namespace
