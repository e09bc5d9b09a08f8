// Starting another program: an argv vector through posix_spawnp, never a shell.
#pragma once
#include <string>
#include <vector>

namespace plat {

// Starts argv[0] (searched on PATH) with a clean signal mask, in workingFolder when it is
// not empty, and reaps it on a thread of its own. False when it could not be started.
bool SpawnDetached(const std::vector<std::string>& argv, const std::string& workingFolder = {});

}  // namespace plat
