// The decoding core of the FFmpeg movie player.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/ffmpeg/movie_ffmpeg.h"

namespace plat {
namespace {

// Containers a game ships movies in; no playlist, concatenation or image-sequence format
// that would open further files.
constexpr const char* kFormats = "mpeg,mpegvideo,mpegts,avi,mov,matroska,asf,ogg,flv,h264,m4v,mp3,wav";
// Applies to width and height alike. A picture stream beyond it is left out, and the file may
// still open for its sound alone.
constexpr int32_t kMaxSide = 8192;
// Packets kept for the picture decoder while sound is read ahead.
constexpr size_t kMaxQueuedPackets = 600;
// Decoded sound held ahead (about 90 s at 44,100 Hz stereo): a file whose sound runs far
// ahead of its pictures loses the excess rather than filling the memory.
constexpr size_t kMaxQueuedPcm = 16u << 20;

constexpr int kIoBufferBytes = 64 * 1024;

// Open adds one once the container is open, and Close takes it off while fmt_ is still set, so a
// failed open leaves the count as it was.
std::atomic<int> gLive{0};

// A demuxer that asks for a further file or address (a reference inside a container) is
// refused: the movie is the one descriptor and nothing else.
int RefuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

}  // namespace

// Reads with pread at the position kept in Source, so the descriptor's own offset neither matters
// nor moves. The end of the file must be reported as AVERROR_EOF, since zero is not an end mark
// for a read callback.
int MovieDecoder::ReadSource(void* opaque, uint8_t* buf, int size) {
  Source* s = static_cast<Source*>(opaque);
  ssize_t n;
  do n = pread(s->fd, buf, static_cast<size_t>(size), s->pos);
  while (n < 0 && errno == EINTR);
  if (n < 0) return AVERROR(errno);
  if (n == 0) return AVERROR_EOF;
  s->pos += n;
  return static_cast<int>(n);
}

// Moves only the stored position; the next ReadSource call uses it. AVSEEK_SIZE asks for the file
// size and moves nothing.
int64_t MovieDecoder::SeekSource(void* opaque, int64_t offset, int whence) {
  Source* s = static_cast<Source*>(opaque);
  // AVSEEK_FORCE is a flag bit mixed into whence, and the comparisons below would miss with it
  // set.
  whence &= ~AVSEEK_FORCE;
  struct stat st{};
  if (whence == AVSEEK_SIZE || whence == SEEK_END) {
    if (fstat(s->fd, &st) != 0) return AVERROR(errno);
    if (whence == AVSEEK_SIZE) return st.st_size;
  }
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : whence == SEEK_END ? st.st_size : -1;
  // An unknown whence has set base to -1. From position 100, an offset of -150 would give -50 and
  // is refused. The upper bound is tested by subtraction because base + offset itself could
  // overflow. A position past the end is accepted, and the next read there reports the end.
  if (base < 0 || (offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) return AVERROR(EINVAL);
  s->pos = base + offset;
  return s->pos;
}

int MovieDecoder::Live() { return gLive.load(); }

MovieDecoder::MovieDecoder() { pcmFormat_ = PcmFormat{2, 44100, 16}; }

MovieDecoder::~MovieDecoder() { Close(); }

// The queue owns its packets, so each is freed before the list is cleared. Seek and Close both
// come through here.
void MovieDecoder::ResetQueues() {
  for (AVPacket* p : videoPackets_) av_packet_free(&p);
  videoPackets_.clear();
  pcm_.clear();
  pcmRead_ = 0;
  pcmHeadMs_ = 0;
  audioEndMs_ = 0;
}

// Brings the decoder back to its unopened state from any stage, including a half-finished Open,
// whose failure path ends here. The descriptor belongs to the caller and stays open, and the
// chosen sound format is kept.
void MovieDecoder::Close() {
  ResetQueues();
  // Has to come before avformat_close_input, which sets fmt_ to null.
  if (fmt_) gLive.fetch_sub(1);
  avcodec_free_context(&video_);
  avcodec_free_context(&audio_);
  avformat_close_input(&fmt_);  // leaves our own I/O context alone
  if (io_) av_freep(&io_->buffer);  // the library may have replaced the buffer we gave it
  avio_context_free(&io_);
  source_ = Source{};
  av_frame_free(&frame_);
  av_frame_free(&audioFrame_);
  av_packet_free(&packet_);
  // Takes the pointer by value, unlike the other free calls here, so sws_ is nulled by hand.
  sws_freeContext(sws_);
  sws_ = nullptr;
  swr_free(&swr_);
  videoIndex_ = audioIndex_ = -1;
  fileEnded_ = videoFlushed_ = videoEnded_ = audioEnded_ = false;
  originMs_ = 0;
  durationMs_ = -1;
  frameMs_ = 40;
  discardBeforeMs_ = 0;
  lastPictureMs_ = -1;
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity, which
  // can reach many megabytes for sound.
  std::vector<uint8_t>().swap(scratch_);
  std::vector<uint8_t>().swap(pcm_);
}

// Writes *out only on success, so the caller's pointer stays null for a stream that cannot be
// decoded. The context then belongs to the decoder and is freed in Close.
bool MovieDecoder::OpenCodec(int index, AVCodecContext** out) {
  AVCodecParameters* par = fmt_->streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return false;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) return false;
  ctx->thread_count = 1;  // the player's thread decodes; no helper threads of the library
  if (avcodec_parameters_to_context(ctx, par) < 0 || avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return false;
  }
  *out = ctx;
  return true;
}

// Opens the container, picks at most one picture and one sound stream, then decodes until one of
// them proves usable. After success with video, frame_ already holds the first whole picture and
// the player shows it without calling NextPicture again. The caller keeps fd open for as long as
// the decoder uses it. On failure everything is released and why gets a short reason.
bool MovieDecoder::Open(int fd, std::string* why) {
  Close();
  // The library's own messages would only repeat on standard error what Open answers.
  static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
  (void)quiet;
  auto fail = [&](const char* what) {
    if (why) *why = what;
    Close();
    return false;
  };
  if (fd < 0) return fail("no file");
  source_ = Source{fd, 0};
  // Must come from av_malloc, because the library may free or replace this buffer itself.
  uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (!buffer) return fail("out of memory");
  // The library keeps the address of source_, so the decoder object must stay in place while a
  // file is open.
  io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, &source_, &MovieDecoder::ReadSource, nullptr,
                           &MovieDecoder::SeekSource);
  if (!io_) {
    // Without an I/O context Close has no way to reach the buffer, so it is freed here.
    av_free(buffer);
    return fail("out of memory");
  }
  fmt_ = avformat_alloc_context();
  if (!fmt_) return fail("out of memory");
  fmt_->pb = io_;
  fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
  fmt_->io_open = RefuseOpen;
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "format_whitelist", kFormats, 0);
  // No name: the container is told by its content.
  int r = avformat_open_input(&fmt_, "", nullptr, &opts);
  av_dict_free(&opts);
  if (r < 0) return fail("not a movie file");  // fmt_ was freed and nulled
  gLive.fetch_add(1);
  if (avformat_find_stream_info(fmt_, nullptr) < 0) return fail("no stream information");
  int v = av_find_best_stream(fmt_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // Cover art in a sound file appears as a video stream with a single still; such a file is
  // treated as sound only.
  if (v >= 0 && (fmt_->streams[v]->disposition & AV_DISPOSITION_ATTACHED_PIC)) v = -1;
  // Passing the video stream makes the search prefer sound that belongs to the same programme.
  int a = av_find_best_stream(fmt_, AVMEDIA_TYPE_AUDIO, -1, v >= 0 ? v : -1, nullptr, 0);
  if (v >= 0) {
    AVCodecParameters* par = fmt_->streams[v]->codecpar;
    if (par->width <= 0 || par->height <= 0 || par->width > kMaxSide || par->height > kMaxSide || !OpenCodec(v, &video_))
      v = -1;
  }
  if (a >= 0 && !OpenCodec(a, &audio_)) a = -1;
  if (v < 0 && a < 0) return fail("no stream that decodes");
  videoIndex_ = v;
  audioIndex_ = a;
  // The demuxer drops packets of the unused streams itself, so ReadPacket does not have to deal
  // with them.
  for (unsigned i = 0; i < fmt_->nb_streams; ++i)
    if (static_cast<int>(i) != v && static_cast<int>(i) != a) fmt_->streams[i]->discard = AVDISCARD_ALL;
  frame_ = av_frame_alloc();
  audioFrame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!frame_ || !audioFrame_ || !packet_) return fail("out of memory");
  // start_time is in microseconds. A file starting at 1,400,000 gets an origin of 1400 ms, which
  // ToMs subtracts so that the movie begins near 0.
  if (fmt_->start_time != AV_NOPTS_VALUE) originMs_ = static_cast<double>(fmt_->start_time) / 1000.0;
  if (fmt_->duration != AV_NOPTS_VALUE && fmt_->duration > 0)
    durationMs_ = static_cast<int32_t>(std::min<int64_t>(fmt_->duration / 1000, INT32_MAX));
  if (v >= 0) {
    AVRational rate = av_guess_frame_rate(fmt_, fmt_->streams[v], nullptr);
    // A rate of 30000/1001 gives about 33.37 ms per picture. The limits keep absurd rates from
    // breaking the timing, and without a known rate the default of 40 ms stays.
    if (rate.num > 0 && rate.den > 0) frameMs_ = std::clamp(1000.0 * rate.den / rate.num, 1.0, 1000.0);
  }
  // A file counts as a movie only when its data decode: a whole picture, or sound.
  if (video_) {
    double t;
    bool whole = false;
    // Damaged pictures at the start are tolerated, but one of the first 30 must be whole. The loop
    // stops on it, which leaves it in frame_.
    for (int tries = 0; tries < 30 && !whole; ++tries) {
      if (!NextPicture(&t)) break;
      whole = !(frame_->flags & AV_FRAME_FLAG_CORRUPT) && frame_->decode_error_flags == 0;
    }
    if (!whole) return fail("no picture decodes");
  } else {
    // Asking for a single byte reads on until some sound is decoded or the file ends.
    FillAudio(1);
    if (AudioQueued() == 0) return fail("no sound decodes");
  }
  return true;
}

int32_t MovieDecoder::Width() const { return video_ ? video_->width : 0; }
int32_t MovieDecoder::Height() const { return video_ ? video_->height : 0; }

// Only 16-bit output is accepted because ReceiveAudio converts to signed 16-bit samples. Sound
// already queued keeps the old format, so the caller has to seek afterwards to discard it.
bool MovieDecoder::SetAudioFormat(const PcmFormat& format) {
  if (!format.Valid() || format.bitsPerSample != 16) return false;
  pcmFormat_ = format;
  swr_free(&swr_);  // made again for the next sound frame
  return true;
}

// Converts a stream timestamp to movie time. With a time base of 1/90000 and an origin of 1000 ms,
// 180000 becomes 2000 - 1000 = 1000 ms. A missing timestamp gives NAN, and each caller then works
// out its own substitute.
double MovieDecoder::ToMs(int64_t pts, int stream) const {
  if (pts == AV_NOPTS_VALUE) return NAN;
  return static_cast<double>(pts) * av_q2d(fmt_->streams[stream]->time_base) * 1000.0 - originMs_;
}

// Reads one packet and routes it: pictures wait in a queue for NextPicture, sound is decoded at
// once. A read error counts as the end of the file, after which calls return false until a seek or
// a new Open.
bool MovieDecoder::ReadPacket() {
  if (fileEnded_) return false;
  if (av_read_frame(fmt_, packet_) < 0) {
    fileEnded_ = true;
    if (audio_ && !audioEnded_) DecodeAudioPacket(nullptr);  // drains the sound decoder
    return false;
  }
  if (packet_->stream_index == videoIndex_ && video_) {
    AVPacket* p = av_packet_alloc();
    if (p) {
      // Moves the data without copying and leaves packet_ blank for the next read. If no packet
      // could be allocated, the data are dropped by the unref below.
      av_packet_move_ref(p, packet_);
      videoPackets_.push_back(p);
    }
  } else if (packet_->stream_index == audioIndex_ && audio_) {
    DecodeAudioPacket(packet_);
  }
  av_packet_unref(packet_);
  return true;
}

// A null packet tells the decoder to hand out what it still holds.
void MovieDecoder::DecodeAudioPacket(AVPacket* packet) {
  int r = avcodec_send_packet(audio_, packet);
  // The decoder takes no input while its output is full, so the finished frames are collected
  // first and the same packet is sent again.
  if (r == AVERROR(EAGAIN)) {
    ReceiveAudio();
    r = avcodec_send_packet(audio_, packet);
  }
  // A damaged packet is skipped; the sound goes on with the next one.
  ReceiveAudio();
  // Set even if the decoder never reports its end, so that loops waiting for more sound can stop.
  if (!packet) audioEnded_ = true;
}

// Collects every frame the decoder has ready, converts it to pcmFormat_ and appends it to pcm_.
// pcmHeadMs_ is the time of the first unread byte and audioEndMs_ the time just after the last
// one.
void MovieDecoder::ReceiveAudio() {
  const uint32_t block = pcmFormat_.BlockAlign();
  const double bytesPerMs = pcmFormat_.AvgBytesPerSec() / 1000.0;
  while (true) {
    int r = avcodec_receive_frame(audio_, audioFrame_);
    if (r == AVERROR_EOF) {
      audioEnded_ = true;
      return;
    }
    if (r < 0) return;
    AVFrame* f = audioFrame_;
    // Built from the first decoded frame, which states the real sample format and rate. If that
    // fails, the frame is dropped and the next one tries again.
    if (!swr_) {
      AVChannelLayout out;
      av_channel_layout_default(&out, pcmFormat_.channels);
      AVChannelLayout* in = f->ch_layout.nb_channels > 0 ? &f->ch_layout : &audio_->ch_layout;
      if (swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, static_cast<int>(pcmFormat_.samplesPerSec), in,
                              static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr) < 0 ||
          swr_init(swr_) < 0) {
        swr_free(&swr_);
        av_channel_layout_uninit(&out);
        av_frame_unref(f);
        continue;
      }
      av_channel_layout_uninit(&out);
    }
    double t = ToMs(f->best_effort_timestamp, audioIndex_);
    // An upper bound that includes samples the resampler still holds; the conversion may return
    // fewer.
    int maxOut = swr_get_out_samples(swr_, f->nb_samples);
    if (maxOut <= 0) {
      av_frame_unref(f);
      continue;
    }
    scratch_.resize(static_cast<size_t>(maxOut) * block);
    uint8_t* outp = scratch_.data();
    int n = swr_convert(swr_, &outp, maxOut, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    av_frame_unref(f);
    if (n <= 0) continue;
    size_t bytes = static_cast<size_t>(n) * block;
    if (AudioQueued() + bytes > kMaxQueuedPcm) continue;
    size_t skip = 0;
    // Timestamps are used only when the queue is empty. Sound added to a filled queue is taken to
    // follow directly on what is there.
    if (AudioQueued() == 0) {
      pcmHeadMs_ = std::isnan(t) ? audioEndMs_ : t;
      // Sound before a seek target is dropped.
      if (pcmHeadMs_ < discardBeforeMs_) {
        // At 48,000 Hz stereo a millisecond is 192 bytes. Sound starting at 990 ms for a target of
        // 1000 loses 1920 bytes, and the head moves to 1000. Rounding down to whole blocks keeps
        // the channels in order.
        double late = (discardBeforeMs_ - pcmHeadMs_) * bytesPerMs;
        skip = std::min(bytes, static_cast<size_t>(late) / block * block);
        pcmHeadMs_ += skip / bytesPerMs;
      }
      audioEndMs_ = pcmHeadMs_;
    }
    // Bytes already read are removed only once they exceed 1 MiB and half the buffer, so the rest
    // is not shifted on every call.
    if (pcmRead_ > (1u << 20) && pcmRead_ * 2 > pcm_.size()) {
      pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<std::ptrdiff_t>(pcmRead_));
      pcmRead_ = 0;
    }
    pcm_.insert(pcm_.end(), scratch_.begin() + static_cast<std::ptrdiff_t>(skip), scratch_.begin() + static_cast<std::ptrdiff_t>(bytes));
    audioEndMs_ += (bytes - skip) / bytesPerMs;
  }
}

// May return with less than was asked for: at the end of the sound, or when the picture queue is
// full. Callers check AudioQueued afterwards.
void MovieDecoder::FillAudio(size_t bytes) {
  while (audio_ && !audioEnded_ && AudioQueued() < bytes && videoPackets_.size() < kMaxQueuedPackets) {
    if (!ReadPacket()) break;
  }
}

// Hands out whole blocks only, so a request for 10 bytes with 4-byte blocks yields at most 8.
// timeMs receives the time of the first byte returned.
size_t MovieDecoder::TakeAudio(uint8_t* dst, size_t bytes, double* timeMs) {
  size_t n = std::min(bytes, AudioQueued());
  n -= n % pcmFormat_.BlockAlign();
  if (timeMs) *timeMs = pcmHeadMs_;
  std::memcpy(dst, pcm_.data() + pcmRead_, n);
  pcmRead_ += n;
  pcmHeadMs_ += n / (pcmFormat_.AvgBytesPerSec() / 1000.0);
  if (pcmRead_ == pcm_.size()) {
    pcm_.clear();
    pcmRead_ = 0;
  }
  return n;
}

// Leaves audioEndMs_ alone, so EndMs still counts the sound thrown away.
void MovieDecoder::DropAudio() {
  pcm_.clear();
  pcmRead_ = 0;
}

// Leaves the next picture in frame_, where it stays until the following call. Each round first
// asks the decoder for a picture, then feeds it a queued packet, then reads the file, and at the
// file's end flushes the decoder once.
bool MovieDecoder::NextPicture(double* timeMs) {
  if (!video_ || videoEnded_) return false;
  while (true) {
    int r = avcodec_receive_frame(video_, frame_);
    if (r == 0) {
      double t = ToMs(frame_->best_effort_timestamp, videoIndex_);
      // A picture without a timestamp follows the last one by a picture length, or starts at 0 if
      // it is the first.
      if (std::isnan(t)) t = lastPictureMs_ < 0 ? 0 : lastPictureMs_ + frameMs_;
      // Pictures that end before a seek target are passed over.
      if (t + frameMs_ <= discardBeforeMs_ + 0.5) {
        av_frame_unref(frame_);
        continue;
      }
      lastPictureMs_ = t;
      *timeMs = t;
      return true;
    }
    // The decoder's end and a decoding error both finish the pictures; only a request for more
    // input goes on.
    if (r != AVERROR(EAGAIN)) {
      videoEnded_ = true;
      return false;
    }
    if (!videoPackets_.empty()) {
      AVPacket* p = videoPackets_.front();
      videoPackets_.pop_front();
      avcodec_send_packet(video_, p);  // a damaged packet is skipped
      av_packet_free(&p);
      continue;
    }
    if (fileEnded_) {
      if (videoFlushed_) {
        videoEnded_ = true;
        return false;
      }
      // A null packet releases pictures the decoder holds back for reordering. videoFlushed_ keeps
      // it from being sent twice.
      avcodec_send_packet(video_, nullptr);
      videoFlushed_ = true;
      continue;
    }
    // This may bring sound or nothing; the loop comes back here until a picture packet arrives or
    // the file ends.
    ReadPacket();
  }
}

// Returns a new reference to the same pixels, which the caller must free and which outlives the
// next decoded picture.
AVFrame* MovieDecoder::RefLastPicture() const {
  if (!frame_ || !frame_->data[0]) return nullptr;
  return av_frame_clone(frame_);
}

bool MovieDecoder::Convert(uint8_t* dst, int32_t stride, int32_t w, int32_t h) {
  return ConvertFrame(frame_, dst, stride, w, h);
}

// Scales to 24-bit BGR through the shared sws_, so two threads must not call it at the same time.
bool MovieDecoder::ConvertFrame(const AVFrame* f, uint8_t* dst, int32_t stride, int32_t w, int32_t h) {
  if (!f || !f->data[0] || w <= 0 || h <= 0 || f->width <= 0 || f->height <= 0) return false;
  // Reuses the context while sizes and format stay the same and replaces it otherwise.
  sws_ = sws_getCachedContext(sws_, f->width, f->height, static_cast<AVPixelFormat>(f->format), w, h, AV_PIX_FMT_BGR24,
                              SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws_) return false;
  int* inv = nullptr;
  int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
  int* table = nullptr;
  if (sws_getColorspaceDetails(sws_, &inv, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation) >= 0) {
    int space = f->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
    // Full range is used if the frame declares it, otherwise the converter's own assumption
    // stands. The output is always full range.
    int full = f->color_range == AVCOL_RANGE_JPEG ? 1 : srcRange;
    sws_setColorspaceDetails(sws_, sws_getCoefficients(space), full, table, 1, brightness, contrast, saturation);
  }
  uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
  int strides[4] = {stride, 0, 0, 0};
  return sws_scale(sws_, f->data, f->linesize, 0, f->height, planes, strides) == h;
}

// Takes movie time, so the origin is added back: 2000 ms with an origin of 1400 asks for 3,400,000
// microseconds. The decoder's state is reset even if the file cannot seek.
bool MovieDecoder::Seek(int32_t ms) {
  if (!fmt_) return false;
  int64_t ts = static_cast<int64_t>((std::max(ms, 0) + originMs_) * 1000.0);
  // Lands on a key frame at or before the target; discardBeforeMs_ then removes what lies between.
  int r = av_seek_frame(fmt_, -1, ts, AVSEEK_FLAG_BACKWARD);
  if (r < 0) r = avformat_seek_file(fmt_, -1, INT64_MIN, ts, ts, 0);
  // Flushing drops reference pictures from the old place and lets a drained decoder accept packets
  // again.
  if (video_) avcodec_flush_buffers(video_);
  if (audio_) avcodec_flush_buffers(audio_);
  if (frame_) av_frame_unref(frame_);
  ResetQueues();
  // The resampler may still hold samples from before the seek.
  swr_free(&swr_);
  fileEnded_ = videoFlushed_ = videoEnded_ = audioEnded_ = false;
  discardBeforeMs_ = std::max(ms, 0);
  lastPictureMs_ = -1;
  return r >= 0;
}

// The end of what has been decoded so far, which is the movie's end only once both streams have
// ended.
double MovieDecoder::EndMs() const {
  double end = 0;
  if (video_ && lastPictureMs_ >= 0) end = lastPictureMs_ + frameMs_;
  if (audio_) end = std::max(end, audioEndMs_);
  return end;
}

}  // namespace plat
