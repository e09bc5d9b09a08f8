// Game pads for the GUI suite, loaded into velarn with LD_PRELOAD (this machine has no
// /dev/uinput, so no kernel device can stand in). Once SDL's joystick subsystem is up it
// attaches PADSIM_PADS (1 or 2) SDL virtual joysticks of two axes and four buttons.
//
// The test writes the file PADSIM_STATE: a sequence number, then one line per pad,
// "x y buttons" (axes -32768..32767, bit 0 = button 1), replaced by rename so that a read
// never sees half of it. Each open pad takes its line inside SDL's own update of it (on
// the thread that pumps, so no other thread touches SDL), and only when the line changed,
// as a device reports only changes. A line "-" unplugs the pad (it is detached) until a
// later state plugs it in again; this happens in velarn's own call of SDL_JoystickUpdate,
// outside SDL's update. Once that call has returned with every open pad holding the new
// state and every unplugged pad detached, the file's text is copied to PADSIM_STATE.seen:
// velarn reads the pads right after that update, so the test knows the state was read.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kAxes = 2, kButtons = 4;

struct Pad {
  SDL_JoystickID id = -1;  // -1 while detached
  bool plugged = true;     // as the state file wants it
  int x = 0, y = 0, buttons = 0;
  bool pending = false;  // a new state not yet handed to SDL
};
Pad gPads[2];
int gPadCount = 0;
bool gAttached = false;
std::string gText;  // the state file as last read
std::string gSeen;  // the text last acknowledged

void WriteWhole(const std::string& path, const std::string& text) {
  std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = std::fclose(f) == 0 && ok;
  if (ok) std::rename(temp.c_str(), path.c_str());
}

// Takes a new state from the file; pads the file does not name rest in the centre.
void ReadState() {
  const char* path = std::getenv("PADSIM_STATE");
  if (!path) return;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char text[256];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return;
  text[n] = '\0';
  if (gText == text) return;
  gText = text;
  int seq = 0, used = 0;
  const char* at = text;
  if (std::sscanf(at, " %d%n", &seq, &used) == 1) at += used;
  for (Pad& pad : gPads) {
    int x = 0, y = 0, buttons = 0;
    while (*at == ' ' || *at == '\n') ++at;
    pad.plugged = !(at[0] == '-' && (at[1] == '\n' || at[1] == '\0'));
    if (!pad.plugged) at += 1;
    else if (std::sscanf(at, " %d %d %d%n", &x, &y, &buttons, &used) != 3) x = y = buttons = 0;
    else at += used;
    if (x != pad.x || y != pad.y || buttons != pad.buttons) pad.pending = true;
    pad.x = x;
    pad.y = y;
    pad.buttons = buttons;
  }
}

// SDL calls this while it updates the open pad; values set here are applied at once.
void SDLCALL UpdatePad(void* userdata) {
  Pad& pad = gPads[reinterpret_cast<intptr_t>(userdata)];
  SDL_Joystick* stick = SDL_JoystickFromInstanceID(pad.id);
  if (!stick) return;
  ReadState();
  if (!pad.pending) return;
  pad.pending = false;
  SDL_JoystickSetVirtualAxis(stick, 0, static_cast<Sint16>(pad.x));
  SDL_JoystickSetVirtualAxis(stick, 1, static_cast<Sint16>(pad.y));
  for (int b = 0; b < kButtons; ++b) SDL_JoystickSetVirtualButton(stick, b, (pad.buttons >> b) & 1);
}

bool AttachPad(intptr_t i) {
  static const char* const kNames[2] = {"padsim 0", "padsim 1"};
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
  desc.naxes = kAxes;
  desc.nbuttons = kButtons;
  desc.name = kNames[i];
  desc.userdata = reinterpret_cast<void*>(i);
  desc.Update = UpdatePad;
  int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) {
    std::fprintf(stderr, "padsim: pad %d not attached: %s\n", static_cast<int>(i), SDL_GetError());
    return false;
  }
  gPads[i].id = SDL_JoystickGetDeviceInstanceID(index);
  gPads[i].pending = true;  // a new device starts in the centre
  std::fprintf(stderr, "padsim: pad %d attached as device %d\n", static_cast<int>(i), index);
  return true;
}

void Attach() {
  if (gAttached || !SDL_WasInit(SDL_INIT_JOYSTICK)) return;
  gAttached = true;
  const char* count = std::getenv("PADSIM_PADS");
  gPadCount = count ? std::atoi(count) : 1;
  if (gPadCount > 2) gPadCount = 2;
  for (intptr_t i = 0; i < gPadCount; ++i) AttachPad(i);
}

// Unplugs and plugs in the pads as the state file says.
void Replug() {
  ReadState();
  for (intptr_t i = 0; i < gPadCount; ++i) {
    Pad& pad = gPads[i];
    if (!pad.plugged && pad.id >= 0) {
      for (int d = 0; d < SDL_NumJoysticks(); ++d)
        if (SDL_JoystickGetDeviceInstanceID(d) == pad.id) {
          SDL_JoystickDetachVirtual(d);
          std::fprintf(stderr, "padsim: pad %d unplugged\n", static_cast<int>(i));
          break;
        }
      pad.id = -1;
    } else if (pad.plugged && pad.id < 0) {
      AttachPad(i);
    }
  }
}

// After velarn's update: acknowledge the state once every pad is as it says.
void Acknowledge() {
  const char* path = std::getenv("PADSIM_STATE");
  if (!path || gText.empty() || gText == gSeen) return;
  bool handled = false;
  for (int i = 0; i < gPadCount; ++i) {
    const Pad& pad = gPads[i];
    if (!pad.plugged) {
      if (pad.id >= 0) return;
      handled = true;
    } else if (pad.id >= 0 && SDL_JoystickFromInstanceID(pad.id)) {
      if (pad.pending) return;
      handled = true;
    }
  }
  if (!handled) return;
  gSeen = gText;
  WriteWhole(std::string(path) + ".seen", gSeen);
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int SDLCALL SDL_Init(Uint32 flags) {
  static auto real = Real<int (*)(Uint32)>("SDL_Init");
  int result = real(flags);
  if (result == 0) Attach();
  return result;
}

int SDLCALL SDL_InitSubSystem(Uint32 flags) {
  static auto real = Real<int (*)(Uint32)>("SDL_InitSubSystem");
  int result = real(flags);
  if (result == 0) Attach();
  return result;
}

void SDLCALL SDL_JoystickUpdate(void) {
  static auto real = Real<void (*)(void)>("SDL_JoystickUpdate");
  if (gAttached) Replug();
  real();
  Acknowledge();
}

}  // extern "C"
