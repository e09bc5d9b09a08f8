// One working folder with a mounted "data" folder, a fake clock and the null device,
// shared by every input of a fuzz run.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/sound_device.h"
#include "audio/sound_reports.h"
#include "audio/sound_stream.h"
#include "foundation/content.h"
#include "platform/clock.h"
#include "platform/headless/headless.h"
#include "platform/headless/sound_null.h"

struct FuzzRig {
  plat::FakeClock clock{100000};
  plat::NullSoundDevice device;
  explicit FuzzRig(const char* fileName) {
    char tmpl[] = "/tmp/velarn-audio-fuzz-XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0 || mkdir("data", 0700) != 0) std::abort();
    Write(fileName, nullptr, 0);
    MountArchiveOrFolder("data", 0);
    plat::HeadlessMessageBoxes().writeToStderr = false;
    plat::SetClock(&clock);
    plat::SetSound(&device);
    SetSoundServiceManual(true);
    StopAllStreams();
  }
  static void Write(const char* fileName, const uint8_t* data, size_t size) {
    std::string path = std::string("data/") + fileName;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  // Plays the file through the whole streaming path for a bounded number of passes.
  void Play(const char* fileName, int32_t loop) {
    int32_t id = PlayStream(fileName, 1000, loop);
    for (int i = 0; i < 24 && GetStreamStatus(id) != 0; ++i) {
      clock.Advance(SOUND_SERVICE_WAKE_MS);
      SoundServiceTick();
    }
    StopAllStreams();
    TakePendingSoundReports();
    plat::HeadlessMessageBoxes().transcript.clear();
  }
};
