// A headless run played from an input script on the virtual clock: the interpreter's
// idle sleeps move the clock, service the sound streams and deliver the script's input.
#include "shell/scripted_run.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "audio/sound_stream.h"
#include "foundation/hub.h"
#include "platform/headless/input_script.h"
#include "platform/headless/sound_null.h"
#include "platform/platform.h"
#include "platform/presenter.h"
#include "platform/window.h"
#include "shell/movie.h"
#include "vm/interp.h"

namespace {

struct ScriptedRun {
  plat::InputScript script;
  plat::VirtualClock* clock = nullptr;
  std::string mixPath;
  std::string callerFolder;  // relative file names are the caller's, not the game's
  bool mixStarted = false;
  uint64_t mixStartFrames = 0;
  // Game time allowed after the last step before the run counts as stuck.
  uint64_t graceMs = 120000;
};

std::string Absolute(const std::string& folder, const std::string& name) {
  return name.empty() || name[0] == '/' ? name : folder + "/" + name;
}

ScriptedRun& Run() {
  static ScriptedRun* run = new ScriptedRun;  // outlives the exit handlers
  return *run;
}

void StopMix() { plat::HeadlessSound().StopCapture(); }

// The game time the run took, for the benchmark and the tests.
void SayExit() { std::fprintf(stderr, "input: %llu exit\n", static_cast<unsigned long long>(Run().clock->Elapsed())); }

void Deliver(const plat::InputAction& a) {
  ScriptedRun& r = Run();
  WindowHandle window = GetMainWindow();
  switch (a.kind) {
    case plat::InputAction::Post:
      if (window) plat::Windows().Post(window, a.message, a.wParam, a.lParam);
      break;
    case plat::InputAction::Shot: {
      const plat::HeadlessPresenter& p = plat::HeadlessPresentation();
      if (!plat::WritePpm(Absolute(r.callerFolder, a.text), p.lastFrame, p.lastWidth, p.lastHeight))
        std::fprintf(stderr, "input: %llu cannot write %s\n", static_cast<unsigned long long>(r.clock->Elapsed()),
                     a.text.c_str());
      break;
    }
    case plat::InputAction::Say: {
      std::fprintf(stderr, "input: %llu %s\n", static_cast<unsigned long long>(r.clock->Elapsed()), a.text.c_str());
      // Where the mix is at this moment (the device renders only while it plays).
      const plat::PcmFormat out = plat::HeadlessSound().Primary();
      if (r.mixStarted && out.samplesPerSec)
        std::fprintf(stderr, "mix: %llu %s\n",
                     static_cast<unsigned long long>((plat::HeadlessSound().FramesRendered() - r.mixStartFrames) * 1000 / out.samplesPerSec),
                     a.text.c_str());
      break;
    }
    case plat::InputAction::Dialog:
      plat::QueueDialogActions(a.dialog);
      break;
    case plat::InputAction::Quit:
      if (window) plat::Windows().Post(window, WM_CLOSE, 0, 0);
      break;
  }
}

void ScriptedIdle(uint32_t ms) {
  ScriptedRun& r = Run();
  r.clock->SleepMs(ms);
  SoundServiceTick();
  if (!r.mixStarted && !r.mixPath.empty() && plat::HeadlessSound().IsOpen()) {
    r.mixStarted = plat::HeadlessSound().StartCapture(r.mixPath);
    r.mixStartFrames = plat::HeadlessSound().FramesRendered();
    if (r.mixStarted) {
      std::atexit(StopMix);
      std::fprintf(stderr, "input: %llu mix starts\n", static_cast<unsigned long long>(r.clock->Elapsed()));
    }
  }
  plat::HeadlessSound().Sync();
  StepMoviePlayer();
  for (const plat::InputAction& a : r.script.Due(r.clock->Elapsed())) Deliver(a);
  if (r.script.Finished() && r.clock->Elapsed() > r.script.Length() + r.graceMs) {
    std::fprintf(stderr, "input: the game did not end after the input script\n");
    plat::ExitProcess(3);
  }
}

}  // namespace

bool IsScriptedRun() { return Run().clock != nullptr; }

bool InstallScriptedRun(const std::string& inputPath, const std::string& mixPath, std::string* error) {
  std::ifstream in(inputPath, std::ios::binary);
  if (!in) {
    *error = "cannot read " + inputPath;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  ScriptedRun& r = Run();
  std::string why;
  if (!r.script.Parse(text.str(), &why)) {
    *error = inputPath + ": " + why;
    return false;
  }
  char cwd[4096];
  r.callerFolder = getcwd(cwd, sizeof cwd) ? cwd : ".";
  r.mixPath = Absolute(r.callerFolder, mixPath);
  r.clock = new plat::VirtualClock;
  plat::SetClock(r.clock);
  // No service thread: the idle hook runs the stream passes on the game's own time.
  SetSoundServiceManual(true);
  plat::SetMoviePlayersDriven(true);
  GetVmHooks().sleepMs = ScriptedIdle;
  std::atexit(SayExit);
  return true;
}
