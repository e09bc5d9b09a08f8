// Helpers the sound built-in files share.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sndint {

// setting x modifier / 1000, truncating.
int32_t Scaled(int32_t setting, int32_t modifier);
// Copies at most size - 1 bytes, never splitting a double-byte character.
void CopyName(char* dst, const char* src, size_t size);
// Equal ignoring the case of ASCII letters.
bool SameName(const char* a, const char* b);
// Push the result and finish the call.
int32_t Done(int32_t result);
int32_t DoneString(const char* text);
int32_t FrameWait();
void SetFrameWait(int32_t value);
// The wait of every channel: polls every 10 ms of script time while the stream plays.
int32_t WaitOnStream(int32_t* id);
// ms, or 0 while skipping.
int32_t FadeOutMs(int32_t ms);

}  // namespace sndint

bool RegisterChannelBuiltins();
