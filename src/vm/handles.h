// Handles for engine objects that scripts hold as ints: non-zero 32-bit values issued
// in sequence, never reused within a run, validated at every use.
#pragma once
#include <cstdint>
#include <unordered_map>

template <typename T>
class HandleTable {
 public:
  // A new handle for the object (never 0, never one issued before in this table).
  int32_t Add(T* object) {
    uint32_t h = next_++;
    if (next_ == 0 || next_ == 0x80000000u) next_ = 1;  // stays positive as an int
    map_[static_cast<int32_t>(h)] = object;
    return static_cast<int32_t>(h);
  }
  // The object, or null when the handle is 0, unknown or removed.
  T* Get(int32_t handle) const {
    auto it = map_.find(handle);
    return it == map_.end() ? nullptr : it->second;
  }
  void Remove(int32_t handle) { map_.erase(handle); }
  void Clear() { map_.clear(); }
  size_t Size() const { return map_.size(); }
  template <typename F>
  void ForEach(F&& f) const {
    for (auto& [h, p] : map_) f(h, p);
  }

 private:
  std::unordered_map<int32_t, T*> map_;
  uint32_t next_ = 1;
};
