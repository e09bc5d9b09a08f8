// The per-user settings store that stands in for the registry: one file per
// (global, local) pair under $XDG_CONFIG_HOME/velarn (or ~/.config/velarn).
// Value names and values are opaque bytes; the two components are UTF-8 and are
// sanitised to one path component each.
#pragma once
#include <string>

namespace plat {

struct SettingsValue {
  bool isString = true;  // false for a value of another type (read as absent by the engine)
  std::string data;
};

class SettingsStore {
 public:
  // An empty root means: resolve $XDG_CONFIG_HOME or ~/.config at each call.
  explicit SettingsStore(std::string root = {}) : root_(std::move(root)) {}
  // False when the file or the value is missing.
  bool Read(const std::string& global, const std::string& local, const std::string& name, SettingsValue& out) const;
  // Creates the file when missing. A flushed write replaces the file through a synced
  // temporary and syncs the folder: it survives a power loss. Other writes go to a side
  // file renamed into place without a sync: they survive the end of the process, cost no
  // disk wait, and can never damage the synced copy; the next flushed write takes them in.
  bool Write(const std::string& global, const std::string& local, const std::string& name, const SettingsValue& value,
             bool flush) const;
  std::string FilePath(const std::string& global, const std::string& local) const;
  static std::string SanitiseComponent(const std::string& component);

 private:
  std::string Root() const;
  std::string root_;
};

SettingsStore& Settings();
// Null restores the default store.
void SetSettings(SettingsStore* store);

}  // namespace plat
