/*
 * One unowned device pointer is kept here; while null, Sound() answers with HeadlessSound().
 */
#include "platform/sound.h"

#include "platform/headless/sound_null.h"

namespace plat {
namespace {
SoundDevice* gSound = nullptr;
}

SoundDevice& Sound() { return gSound ? *gSound : HeadlessSound(); }
void SetSound(SoundDevice* device) { gSound = device; }

}  // namespace plat
