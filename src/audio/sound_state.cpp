// Saved sound state, the restart after a load and the sound reset.
#include "audio/sound_state.h"

#include <cstring>

#include "audio/sound_builtins.h"
#include "audio/sound_stream.h"

namespace {

// Set by SkipNextSoundReset and used up by the next ResetSoundAll.
int32_t gKeepSoundOnce = 0;

// Empties the field, then copies at most size - 1 bytes of the name into it.
void PutName(uint8_t* field, size_t size, const char* name) {
  // Clearing the whole field removes the tail of a longer name stored earlier.
  std::memset(field, 0, size);
  size_t n = std::strlen(name);
  if (n > size - 1) n = size - 1;
  std::memcpy(field, name, n);
}

// A name from the block, ending at its first NUL or at the field's end.
void GetName(char* out, const uint8_t* field, size_t size) {
  // A field filled to its last byte has no NUL, so out needs size + 1 bytes.
  size_t n = 0;
  while (n < size && field[n]) ++n;
  std::memcpy(out, field, n);
  out[n] = '\0';
}

// Lowest byte first whatever the host's byte order: 1000 is stored as E8 03 00 00.
void Put32(uint8_t* p, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}

int32_t Get32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Part 0 is the name and part 1 the loop part. Channel 2, part 1 lies at 512 + (2 x 2 + 1) x 128 =
// 1152.
uint8_t* ChannelField(uint8_t* block, int channel, int part) {
  return block + SOUND_STATE_CHANNEL_NAMES + (channel * 2 + part) * SOUND_STATE_CHANNEL_NAME_BYTES;
}
const uint8_t* ChannelField(const uint8_t* block, int channel, int part) {
  return ChannelField(const_cast<uint8_t*>(block), channel, part);
}

}  // namespace

void StoreSoundState(uint8_t* block) {
  const MusicChannel& m = gMusicChannel;
  const bool music = m.name[0] != '\0';
  PutName(block + SOUND_STATE_MUSIC_NAME, SOUND_STATE_MUSIC_NAME_BYTES, music ? m.name : "");
  PutName(block + SOUND_STATE_MUSIC_LOOP_PART, SOUND_STATE_MUSIC_NAME_BYTES, music ? m.loopPartName : "");
  for (int i = 0; i < SOUND_FIXED_CHANNELS; ++i) {
    const SoundChannel& c = gSoundChannels[i];
    // A channel is kept only while it loops and its stream is alive. Status -1 counts too: it
    // marks a live stream that has played through once. Other channels get empty names, which the
    // restart passes over.
    const bool keep = c.loop != 0 && GetStreamStatus(c.id) != 0;
    PutName(ChannelField(block, i, 0), SOUND_STATE_CHANNEL_NAME_BYTES, keep ? c.name : "");
    PutName(ChannelField(block, i, 1), SOUND_STATE_CHANNEL_NAME_BYTES, keep ? c.loopPartName : "");
  }
  Put32(block + SOUND_STATE_MUSIC_MODIFIER, m.modifier);
  Put32(block + SOUND_STATE_MUSIC_LOOP, m.loop);
  Put32(block + SOUND_STATE_VOICE_MODIFIER, gVoiceChannel.modifier);
  for (int i = 0; i < SOUND_FIXED_CHANNELS; ++i)
    Put32(block + SOUND_STATE_CHANNEL_MODIFIERS + 4 * i, gSoundChannels[i].modifier);
}

// Has to run before RestartSavedSound, which takes the music's loop flag from gMusicChannel and
// not from the block.
void RestoreSoundVolumes(const uint8_t* block) {
  gMusicChannel.modifier = Get32(block + SOUND_STATE_MUSIC_MODIFIER);
  gMusicChannel.loop = Get32(block + SOUND_STATE_MUSIC_LOOP);
  gVoiceChannel.modifier = Get32(block + SOUND_STATE_VOICE_MODIFIER);
  for (int i = 0; i < SOUND_FIXED_CHANNELS; ++i)
    gSoundChannels[i].modifier = Get32(block + SOUND_STATE_CHANNEL_MODIFIERS + 4 * i);
}

void RestartSavedSound(const uint8_t* block) {
  // Sized for the longer music names, so the 128-byte channel names fit as well.
  char name[SOUND_STATE_MUSIC_NAME_BYTES + 1];
  char loopPart[SOUND_STATE_MUSIC_NAME_BYTES + 1];
  GetName(name, block + SOUND_STATE_MUSIC_NAME, SOUND_STATE_MUSIC_NAME_BYTES);
  GetName(loopPart, block + SOUND_STATE_MUSIC_LOOP_PART, SOUND_STATE_MUSIC_NAME_BYTES);
  StartMusic(name, loopPart, gMusicChannel.loop);
  for (int i = 0; i < SOUND_FIXED_CHANNELS; ++i) {
    GetName(name, ChannelField(block, i, 0), SOUND_STATE_CHANNEL_NAME_BYTES);
    if (!name[0]) continue;
    GetName(loopPart, ChannelField(block, i, 1), SOUND_STATE_CHANNEL_NAME_BYTES);
    // The loop flag is fixed at 1 because only looping channels were stored with a name.
    StartSound(i, name, loopPart, 1);
  }
}

void ResetSoundAll() {
  if (gKeepSoundOnce) {
    gKeepSoundOnce = 0;
    return;
  }
  // Returns only once the stream list has been seen empty, so the channels forget their ids after
  // those streams are gone.
  StopAllStreams();
  ClearSoundChannels();
}

// Holds for one reset only; asking twice before it still skips just one.
void SkipNextSoundReset() { gKeepSoundOnce = 1; }
