// Ogg Vorbis through libogg's framing and libvorbis' synthesis layer, reading a byte
// range of a loose file or archive that is re-opened for every read.
#pragma once
#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>
#include <cstdio>

#include "audio/wave_format.h"

struct SoundStream;

inline constexpr int32_t OGG_READ_BYTES = 4096;
inline constexpr int32_t OGG_WORK_STEP_BYTES = 32768;

struct OggDecoder {
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_info vi;
  vorbis_comment vc;
  ogg_sync_state oy;
  ogg_page og;
  ogg_stream_state os;
  ogg_packet op;
  char name[260];
  char loopPartName[260];
  char resolvedPath[260];
  char resolvedLoopPath[260];
  char queuedName[260];
  char queuedLoopPartName[260];
  FILE* file;
  int32_t inLoopPart;
  int16_t* leftover;
  int32_t leftoverBytes;
  int32_t memberOffset;
  int32_t consumed;
  int32_t memberSize;
  int32_t headersReady;
  int32_t ended;
  int32_t loop;
  int32_t queuedLoop;
  // Beyond the record: libogg states live, samples produced since the current file
  // (re)started, and the latch that stops a loop with nothing in it.
  int32_t syncReady;
  int32_t streamReady;
  int64_t producedThisFile;
  int32_t exhausted;
  int32_t finished;    // the last file played through with loop 0: nothing more comes
  int32_t fileSerial;  // counts the switches to a loop part or a queued file
  int32_t channels;
  int32_t rate;
};

int OpenOggStream(SoundStream* s);
OggDecoder* OpenOggDecoder(const char* name, const char* loopPartName, int32_t loop);
int ReadOggHeaders(OggDecoder* d);
void QueueOggNext(OggDecoder* d, const char* name, const char* loopPartName, int32_t loop);
int GetOggFormat(OggDecoder* d, WaveFormat* f);
int32_t ReadOggPcm(OggDecoder* d, int32_t bytes, int16_t** out);
int32_t DecodeOggPcm(OggDecoder* d, int32_t bytes, int16_t** out);
// 1 played through, 0 not, -1 without a decoder.
int IsOggEnded(OggDecoder* d);
// True once a looping file was found to hold nothing to play: the decoder has stopped.
bool IsOggExhausted(OggDecoder* d);
// True once the data has ended for good (a one-shot played through, or exhausted).
bool IsOggFinished(OggDecoder* d);
int CloseOggDecoder(OggDecoder* d);
