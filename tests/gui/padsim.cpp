// Game pads for the GUI suite, loaded into velarn with LD_PRELOAD (this machine has no
// /dev/uinput, so no kernel device can stand in). Once SDL's joystick subsystem is up it
// attaches PADSIM_PADS (1 or 2) SDL virtual joysticks of two axes and four buttons, and
// each time SDL updates a pad the pad takes the state written in the file PADSIM_STATE:
// one line per pad, "x y buttons" (axes -32768..32767, bit 0 = button 1). The state is
// applied inside SDL's own update on the thread that pumps, so no other thread touches SDL.
// The test replaces the file by rename, so a read never sees half of it.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kAxes = 2, kButtons = 4;

struct Pad {
  SDL_JoystickID id = -1;
  int x = 0, y = 0, buttons = 0;
};
Pad gPads[2];
bool gAttached = false;

// The state file's pads; pads the file does not name rest in the centre.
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
  const char* at = text;
  for (Pad& pad : gPads) {
    int x = 0, y = 0, buttons = 0, used = 0;
    if (std::sscanf(at, " %d %d %d%n", &x, &y, &buttons, &used) != 3) x = y = buttons = 0;
    else at += used;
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
  SDL_JoystickSetVirtualAxis(stick, 0, static_cast<Sint16>(pad.x));
  SDL_JoystickSetVirtualAxis(stick, 1, static_cast<Sint16>(pad.y));
  for (int b = 0; b < kButtons; ++b) SDL_JoystickSetVirtualButton(stick, b, (pad.buttons >> b) & 1);
}

void Attach() {
  if (gAttached || !SDL_WasInit(SDL_INIT_JOYSTICK)) return;
  gAttached = true;
  const char* count = std::getenv("PADSIM_PADS");
  int pads = count ? std::atoi(count) : 1;
  for (intptr_t i = 0; i < pads && i < 2; ++i) {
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
      continue;
    }
    gPads[i].id = SDL_JoystickGetDeviceInstanceID(index);
    std::fprintf(stderr, "padsim: pad %d attached as device %d\n", static_cast<int>(i), index);
  }
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

DECLSPEC int SDLCALL SDL_Init(Uint32 flags) {
  static auto real = Real<int (*)(Uint32)>("SDL_Init");
  int result = real(flags);
  if (result == 0) Attach();
  return result;
}

DECLSPEC int SDLCALL SDL_InitSubSystem(Uint32 flags) {
  static auto real = Real<int (*)(Uint32)>("SDL_InitSubSystem");
  int result = real(flags);
  if (result == 0) Attach();
  return result;
}

}  // extern "C"
