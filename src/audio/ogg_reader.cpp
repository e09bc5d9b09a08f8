/*
 * Decodes Ogg Vorbis to interleaved 16-bit PCM on request, going on to a loop part, back to the
 * start or to a queued file when the current one ends. OpenOggDecoder locates the data and parses
 * the headers; DecodeOggPcm then takes pages from libogg, packets through libvorbis and samples
 * from DrainPcm. The decoder holds the read position between calls, since the file is re-opened
 * for each read. Every change of file clears the library states before ReadOggHeaders builds them
 * again. A restart that fails latches exhausted, and later requests get silence.
 */
#include "audio/ogg_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "audio/sound_stream.h"
#include "foundation/content.h"

namespace {

// A null name becomes an empty one, and long names are cut to 259 bytes so the terminator fits the
// 260-byte fields.
void CopyName(char* dst, const char* src) {
  const char* from = src ? src : "";
  const size_t n = strnlen(from, 259);
  std::memmove(dst, from, n);
  dst[n] = 0;
}

// The library states, cleared in the one order they allow.
void ClearStates(OggDecoder* d) {
  if (d->streamReady) ogg_stream_clear(&d->os);
  // The block and the synthesis state go before the info, which the synthesis state points to. The
  // flags record which init calls ran, so this also works after a header failure halfway, and a
  // second call does nothing.
  if (d->headersReady) {
    vorbis_block_clear(&d->vb);
    vorbis_dsp_clear(&d->vd);
  }
  if (d->streamReady) {
    vorbis_comment_clear(&d->vc);
    vorbis_info_clear(&d->vi);
  }
  if (d->syncReady) ogg_sync_clear(&d->oy);
  d->streamReady = 0;
  d->syncReady = 0;
  d->headersReady = 0;
}

// Finds where name lies: the path to open, the member's first byte and its size.
bool Resolve(OggDecoder* d, const char* name, char* pathOut) {
  // This handle only serves to learn the start offset and is closed on success and failure alike;
  // ReadOggBytes opens its own. Offsets above INT32_MAX are refused because memberOffset has 32
  // bits.
  d->file = OpenDataFile(name, "rb");
  if (!d->file) return false;
  const int64_t offset = ftello(d->file);
  const int32_t size = GetDataFileSize(name);
  const bool ok = offset >= 0 && offset <= INT32_MAX && size >= 0 && ResolveDataFilePath(name, pathOut) != nullptr;
  std::fclose(d->file);
  d->file = nullptr;
  if (!ok) return false;
  d->memberOffset = static_cast<int32_t>(offset);
  d->memberSize = size;
  return true;
}

// Feeds up to 4,096 bytes of the member to the synchroniser: the count, 0 at the end of
// the member, -1 on a failed open or a short read.
int ReadOggBytes(OggDecoder* d) {
  // A member of 10,000 bytes is read as 4,096, 4,096 and 1,808 bytes, and the next call returns 0.
  const int32_t want = std::min<int32_t>(OGG_READ_BYTES, d->memberSize - d->consumed);
  if (want <= 0) return 0;
  char* buf = ogg_sync_buffer(&d->oy, OGG_READ_BYTES);
  if (!buf) return -1;
  // memberOffset and memberSize describe one file at a time, so inLoopPart must change together
  // with a new Resolve, as EnterLoopPart does.
  FILE* f = OpenContentPath(d->inLoopPart ? d->resolvedLoopPath : d->resolvedPath);
  if (!f) return -1;
  size_t got = 0;
  if (fseeko(f, static_cast<off_t>(d->memberOffset) + d->consumed, SEEK_SET) == 0) {
    got = std::fread(buf, 1, static_cast<size_t>(want), f);
  }
  std::fclose(f);
  d->consumed += static_cast<int32_t>(got);
  ogg_sync_wrote(&d->oy, static_cast<long>(got));
  return got < static_cast<size_t>(want) ? -1 : static_cast<int>(got);
}

// Appends the synthesis' waiting PCM to the work buffer as interleaved 16-bit samples.
bool DrainPcm(OggDecoder* d, int16_t*& work, int32_t& capacity, int32_t& produced) {
  const int ch = d->vi.channels;
  float** pcm = nullptr;
  int n;
  while ((n = vorbis_synthesis_pcmout(&d->vd, &pcm)) > 0) {
    // At most 8,192 bytes are added per pass: 2,048 stereo frames or 4,096 mono ones. The rest is
    // picked up by the next pass.
    const int k = std::min(n, OGG_READ_BYTES / ch);
    const int64_t need = static_cast<int64_t>(produced) + static_cast<int64_t>(k) * ch * 2;
    while (need > capacity) {
      auto* grown = static_cast<int16_t*>(std::realloc(work, static_cast<size_t>(capacity) + OGG_WORK_STEP_BYTES));
      if (!grown) return false;
      work = grown;
      capacity += OGG_WORK_STEP_BYTES;
    }
    int16_t* o = work + produced / 2;
    // trunc(value x 32767) limited to the 16-bit range; clamping in float first keeps
    // the conversion exact and lets the loop vectorise.
    auto cvt = [](float x) {
      // For example, 0.5 gives 16383.5 and is stored as 16383, while 1.2 gives about 39320 and is
      // held at 32767.
      float v = x * 32767.f;
      v = v > 32767.f ? 32767.f : (v < -32768.f ? -32768.f : v);
      return static_cast<int16_t>(static_cast<int>(v));
    };
    if (ch == 2) {
      const float* l = pcm[0];
      const float* r = pcm[1];
      for (int i = 0; i < k; ++i) {
        o[2 * i] = cvt(l[i]);
        o[2 * i + 1] = cvt(r[i]);
      }
    } else {
      const float* m = pcm[0];
      for (int i = 0; i < k; ++i) o[i] = cvt(m[i]);
    }
    produced += k * ch * 2;
    d->producedThisFile += k;
    // Marks the k frames as taken; without this the next pcmout call would offer them again and
    // the loop would not end.
    vorbis_synthesis_read(&d->vd, k);
  }
  return true;
}

// Restarts the current file, or starts the loop part or a queued file after ClearStates.
bool Restart(OggDecoder* d) {
  if (ReadOggHeaders(d) != 0) {
    // No synthesis state is left; every later request is silence.
    d->exhausted = 1;
    return false;
  }
  return true;
}

bool EnterLoopPart(OggDecoder* d) {
  ClearStates(d);
  ++d->fileSerial;
  d->inLoopPart = 1;
  d->ended = 0;
  if (!Resolve(d, d->loopPartName, d->resolvedLoopPath)) {
    d->exhausted = 1;
    return false;
  }
  return Restart(d);
}

}  // namespace

OggDecoder* OpenOggDecoder(const char* name, const char* loopPartName, int32_t loop) {
  // The parentheses zero every field, so ClearStates and CloseOggDecoder can run on a decoder
  // whose opening failed partway.
  auto* d = new (std::nothrow) OggDecoder();
  if (!d) return nullptr;
  CopyName(d->name, name);
  CopyName(d->loopPartName, loopPartName);
  if (!Resolve(d, d->name, d->resolvedPath)) {
    delete d;
    return nullptr;
  }
  d->ended = 0;
  d->loop = loop;
  d->inLoopPart = 0;
  if (ReadOggHeaders(d) != 0) {
    CloseOggDecoder(d);
    return nullptr;
  }
  return d;
}

int ReadOggHeaders(OggDecoder* d) {
  ClearStates(d);
  d->consumed = 0;
  d->producedThisFile = 0;
  ogg_sync_init(&d->oy);
  d->syncReady = 1;
  // The first page must come out complete and in sync from this single read; there is no retry, so
  // bytes ahead of it refuse the file.
  if (ReadOggBytes(d) <= 0) return 1;
  if (ogg_sync_pageout(&d->oy, &d->og) != 1) return 1;
  ogg_stream_init(&d->os, ogg_page_serialno(&d->og));
  vorbis_info_init(&d->vi);
  vorbis_comment_init(&d->vc);
  d->streamReady = 1;
  if (ogg_stream_pagein(&d->os, &d->og) < 0) return 1;
  if (ogg_stream_packetout(&d->os, &d->op) != 1) return 1;
  if (vorbis_synthesis_headerin(&d->vi, &d->vc, &d->op) < 0) return 1;
  int headers = 1;
  // The comment and setup headers may share a page or span several, so the page loop and the
  // packet loop run on the same count.
  while (headers < 3) {
    const int r = ogg_sync_pageout(&d->oy, &d->og);
    if (r == 0) {
      if (ReadOggBytes(d) <= 0) return 1;
      continue;
    }
    if (r < 0) continue;  // bytes skipped while looking for the next page
    ogg_stream_pagein(&d->os, &d->og);
    while (headers < 3) {
      const int p = ogg_stream_packetout(&d->os, &d->op);
      if (p == 0) break;
      if (p < 0) return 1;
      vorbis_synthesis_headerin(&d->vi, &d->vc, &d->op);
      ++headers;
    }
  }
  // A result of 0 is accepted here, since a short member may already have been read to its end.
  if (ReadOggBytes(d) < 0) return 1;
  // Only one or two channels at a usable rate can go into a buffer.
  if (d->vi.channels < 1 || d->vi.channels > 2 || d->vi.rate < 100 || d->vi.rate > 200000) return 1;
  if (vorbis_synthesis_init(&d->vd, &d->vi) != 0) return 1;
  vorbis_block_init(&d->vd, &d->vb);
  // Set only after both init calls, because ClearStates uses it to decide whether vb and vd may be
  // cleared.
  d->headersReady = 1;
  d->channels = d->vi.channels;
  d->rate = static_cast<int32_t>(d->vi.rate);
  return 0;
}

void QueueOggNext(OggDecoder* d, const char* name, const char* loopPartName, int32_t loop) {
  if (!d) return;
  // The names wait until DecodeOggPcm reaches the end of the current file, when queuedLoop
  // replaces loop. Clearing finished lets a one-shot that has played through take up the queued
  // file; exhausted stays latched.
  CopyName(d->queuedName, name);
  CopyName(d->queuedLoopPartName, loopPartName);
  d->queuedLoop = loop;
  d->loop = 1;
  d->ended = 0;
  d->finished = 0;
}

int GetOggFormat(OggDecoder* d, WaveFormat* f) {
  if (!d) return -1;
  *f = MakePcmFormat(static_cast<uint16_t>(d->channels), static_cast<uint32_t>(d->rate), 16);
  return 0;
}

int32_t ReadOggPcm(OggDecoder* d, int32_t bytes, int16_t** out) { return DecodeOggPcm(d, bytes, out); }

int32_t DecodeOggPcm(OggDecoder* d, int32_t want, int16_t** out) {
  *out = nullptr;
  if (!d || want <= 0) return 0;
  int16_t* block = nullptr;
  int32_t size = 0;
  // A remainder from an earlier call is handed out without decoding, even if it is smaller than
  // want.
  if (d->leftover) {
    block = d->leftover;
    size = d->leftoverBytes;
    d->leftover = nullptr;
    d->leftoverBytes = 0;
  } else {
    int32_t capacity = OGG_WORK_STEP_BYTES;
    block = static_cast<int16_t*>(std::malloc(static_cast<size_t>(capacity)));
    if (!block) return 0;
    bool error = !d->headersReady || d->exhausted || d->finished;
    while (!error) {
      const int r = ogg_sync_pageout(&d->oy, &d->og);
      if (r == 0) {
        // Tested only when no complete page is waiting, so all buffered pages are decoded first
        // and size can end up well above want.
        if (size >= want) break;
        const int n = ReadOggBytes(d);
        if (n < 0) {
          error = true;
          break;
        }
        // New bytes mean another try for a page; 0 falls through to the end-of-file handling
        // below.
        if (n > 0) continue;
      } else if (r < 0) {
        error = true;
        break;
      } else {
        ogg_stream_pagein(&d->os, &d->og);
        bool packetError = false;
        for (;;) {
          const int p = ogg_stream_packetout(&d->os, &d->op);
          if (p == 0) break;
          if (p < 0) {
            packetError = true;
            break;
          }
          // A packet that synthesis rejects is skipped and decoding goes on with the next one.
          if (vorbis_synthesis(&d->vb, &d->op) == 0) vorbis_synthesis_blockin(&d->vd, &d->vb);
          if (!DrainPcm(d, block, capacity, size)) {
            packetError = true;
            break;
          }
        }
        if (packetError) {
          error = true;
          break;
        }
        if (!ogg_page_eos(&d->og)) continue;
      }
      // End of the current file's data.
      if (!d->queuedName[0]) {
        d->ended = 1;
        if (d->loop == 0) {
          d->finished = 1;
          break;
        }
        // A file that gave nothing in a whole play-through has nothing to loop.
        if (d->producedThisFile == 0 && (d->inLoopPart || !d->loopPartName[0])) {
          d->exhausted = 1;
          break;
        }
        ClearStates(d);
        if (!d->inLoopPart && d->loopPartName[0]) {
          if (!EnterLoopPart(d)) break;
        } else if (!Restart(d)) {
          break;
        }
      } else if (d->inLoopPart || !d->loopPartName[0]) {
        ClearStates(d);
        ++d->fileSerial;
        d->inLoopPart = 0;
        d->loop = d->queuedLoop;
        d->ended = 1;
        CopyName(d->name, d->queuedName);
        CopyName(d->loopPartName, d->queuedLoopPartName);
        // Emptied so that the end of the new file is not taken for another switch.
        d->queuedName[0] = 0;
        d->queuedLoopPartName[0] = 0;
        if (!Resolve(d, d->name, d->resolvedPath)) {
          d->exhausted = 1;
          break;
        }
        if (!Restart(d)) break;
      } else {
        if (!EnterLoopPart(d)) break;
      }
      // The next file starts: enough may have been produced already.
      if (size >= want) break;
    }
    // A decoder already finished or exhausted comes straight here and gives zeroed blocks. One
    // that stops during the loop above breaks without error and returns what it has, possibly 0
    // bytes.
    if (error) {
      // Nothing decodable for this request: silence of the size asked for.
      std::free(block);
      block = static_cast<int16_t*>(std::calloc(static_cast<size_t>(want), 1));
      if (!block) return 0;
      size = want;
    }
  }
  // With want at 4,096 the limit is 16,384, so 20,000 decoded bytes return 16,384 and keep 3,616
  // for the next call.
  const int64_t limit = 4ll * want;
  if (size > limit) {
    const int32_t rest = size - static_cast<int32_t>(limit);
    d->leftover = static_cast<int16_t*>(std::malloc(static_cast<size_t>(rest)));
    if (d->leftover) {
      std::memcpy(d->leftover, reinterpret_cast<uint8_t*>(block) + limit, static_cast<size_t>(rest));
      d->leftoverBytes = rest;
    }
    size = static_cast<int32_t>(limit);
  }
  *out = block;
  return size;
}

int IsOggEnded(OggDecoder* d) { return d ? d->ended : -1; }

bool IsOggExhausted(OggDecoder* d) { return d && d->exhausted; }

bool IsOggFinished(OggDecoder* d) { return d && (d->finished || d->exhausted); }

int CloseOggDecoder(OggDecoder* d) {
  if (!d) return -1;
  ClearStates(d);
  std::free(d->leftover);
  if (d->file) std::fclose(d->file);
  delete d;
  return 0;
}

int OpenOggStream(SoundStream* s) {
  // Returns -1 when the name does not contain ".ogg" in lower case, 1 when opening fails and 0 on
  // success.
  if (!std::strstr(s->name, ".ogg")) return -1;
  OggDecoder* d = OpenOggDecoder(s->name, s->loopPartName, s->loop);
  if (!d) return 1;
  WaveFormat f;
  GetOggFormat(d, &f);
  s->outputFormat = std::make_unique<WaveFormat>(f);
  // Both formats are the same because the decoder already delivers PCM, which also makes the two
  // chunk sizes equal.
  s->sourceFormat = std::make_unique<WaveFormat>(f);
  s->chunkIn = s->chunkOut = static_cast<int32_t>(STREAM_CHUNK_BYTES);
  s->ogg = d;
  return 0;
}
