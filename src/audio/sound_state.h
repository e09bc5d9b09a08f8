// The sound state a saved game keeps (the music, the looping fixed channels and the
// volume modifiers), the restart after a load, and the reset that silences everything.
#pragma once
#include <cstddef>
#include <cstdint>

// The block is bytes 172..1859 of the save header; offsets below count from its start.
inline constexpr size_t SOUND_STATE_BYTES = 1688;
inline constexpr size_t SOUND_STATE_MUSIC_NAME = 0;         // 256
inline constexpr size_t SOUND_STATE_MUSIC_LOOP_PART = 256;  // 256
inline constexpr size_t SOUND_STATE_CHANNEL_NAMES = 512;    // 4 x (128 name + 128 loop part)
inline constexpr size_t SOUND_STATE_MUSIC_MODIFIER = 1536;
inline constexpr size_t SOUND_STATE_MUSIC_LOOP = 1544;
inline constexpr size_t SOUND_STATE_VOICE_MODIFIER = 1568;
inline constexpr size_t SOUND_STATE_CHANNEL_MODIFIERS = 1672;  // 4 x i32
inline constexpr size_t SOUND_STATE_MUSIC_NAME_BYTES = 256;
inline constexpr size_t SOUND_STATE_CHANNEL_NAME_BYTES = 128;

// Writes the names and the modifiers into block (SOUND_STATE_BYTES); the reserved bytes
// keep what they held.
void StoreSoundState(uint8_t* block);
// Modifiers and the music loop flag from the block of a loaded save.
void RestoreSoundVolumes(const uint8_t* block);
// Restarts the saved music and looping fixed channels from the block.
void RestartSavedSound(const uint8_t* block);
// Stops every stream and clears every channel, unless SkipNextSoundReset asked to keep
// the sound once.
void ResetSoundAll();
void SkipNextSoundReset();
