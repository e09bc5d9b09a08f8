// An in-memory variable store for the mahjong exchange: variables by scope and name
// hash, each an int, a float, a string or an int or float array.
#pragma once
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>
#include "foundation/hash.h"
#include "mahjong/state.h"

// Tests fill the store through Put and its shortcuts, and the mahjong code reaches the same map
// through the overrides. An override never creates a variable: an unknown key gives kMissing, a
// different type gives kWrongType, and in both cases outputs and stored values stay untouched.
class FakeVariables : public MahjongVariables {
 public:
  enum Type { kInt, kFloat, kString, kIntArray, kFloatArray };
  // The type decides which member counts; the others may hold leftovers.
  struct Var {
    Type type = kInt;
    int32_t i = 0;
    std::string s;
    std::vector<int32_t> elements;
  };

  // Creates the variable or retypes an existing one without clearing its contents. The reference
  // stays valid until the variable is removed, as map nodes do not move.
  Var& Put(const std::string& name, int32_t scope, Type type) {
    Var& v = vars_[{scope, Crc32String(name.c_str())}];
    v.type = type;
    return v;
  }
  void PutInt(const std::string& name, int32_t scope, int32_t value) { Put(name, scope, kInt).i = value; }
  // The vector given here fixes the array's length, because SetIntArray never resizes it.
  void PutArray(const std::string& name, std::vector<int32_t> elements, Type type = kIntArray) {
    Put(name, MAHJONG_SCOPE_GLOBAL, type).elements = std::move(elements);
  }
  // Skips the type check, so a test can inspect a variable of any type.
  Var* Find(const std::string& name, int32_t scope) {
    auto it = vars_.find({scope, Crc32String(name.c_str())});
    return it == vars_.end() ? nullptr : &it->second;
  }
  void Remove(const std::string& name, int32_t scope) { vars_.erase({scope, Crc32String(name.c_str())}); }

  std::vector<std::string> reports;
  std::vector<std::string> notes;

  MahjongVarStatus GetInt(const MahjongVarKey& key, int32_t* value) override {
    Var* v = Lookup(key);
    if (!v) return MahjongVarStatus::kMissing;
    if (v->type != kInt) return MahjongVarStatus::kWrongType;
    *value = v->i;
    return MahjongVarStatus::kOk;
  }
  MahjongVarStatus SetInt(const MahjongVarKey& key, int32_t value) override {
    Var* v = Lookup(key);
    if (!v) return MahjongVarStatus::kMissing;
    if (v->type != kInt) return MahjongVarStatus::kWrongType;
    v->i = value;
    return MahjongVarStatus::kOk;
  }
  // Copies the shorter of the two lengths: 5 elements into room for 14 set copied to 5 and leave
  // the other 9 outputs alone.
  MahjongVarStatus GetIntArray(const MahjongVarKey& key, int32_t* out, size_t room, size_t* copied) override {
    Var* v = Lookup(key);
    if (!v) return MahjongVarStatus::kMissing;
    if (v->type != kIntArray) return MahjongVarStatus::kWrongType;
    *copied = std::min(room, v->elements.size());
    std::copy(v->elements.begin(), v->elements.begin() + *copied, out);
    return MahjongVarStatus::kOk;
  }
  MahjongVarStatus SetIntArray(const MahjongVarKey& key, const int32_t* in, size_t room) override {
    Var* v = Lookup(key);
    if (!v) return MahjongVarStatus::kMissing;
    if (v->type != kIntArray) return MahjongVarStatus::kWrongType;
    // Input beyond the stored length is dropped, so 14 values written to a 3-element array change
    // 3.
    std::copy(in, in + std::min(room, v->elements.size()), v->elements.begin());
    return MahjongVarStatus::kOk;
  }
  MahjongVarStatus GetString(const MahjongVarKey& key, std::string* value) override {
    Var* v = Lookup(key);
    if (!v) return MahjongVarStatus::kMissing;
    if (v->type != kString) return MahjongVarStatus::kWrongType;
    *value = v->s;
    return MahjongVarStatus::kOk;
  }
  MahjongVarStatus SetString(const MahjongVarKey& key, const char* cp932) override {
    Var* v = Lookup(key);
    if (!v) return MahjongVarStatus::kMissing;
    if (v->type != kString) return MahjongVarStatus::kWrongType;
    v->s = cp932;
    return MahjongVarStatus::kOk;
  }
  // Keeps the message only; the status is discarded.
  void Report(MahjongVarStatus, const char* message) override { reports.emplace_back(message); }
  void Inform(const char* message) override { notes.emplace_back(message); }

 private:
  // Scope is part of the key, so one name in two scopes is two variables.
  Var* Lookup(const MahjongVarKey& key) {
    if (key.hash != Crc32String(key.name)) return nullptr;  // the key must carry its own hash
    auto it = vars_.find({key.scope, key.hash});
    return it == vars_.end() ? nullptr : &it->second;
  }
  std::map<std::pair<int32_t, uint32_t>, Var> vars_;
};
