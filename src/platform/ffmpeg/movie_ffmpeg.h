// The movie player on the FFmpeg libraries: the library reads only the descriptor the
// engine opened (it opens no file or address itself, and a fixed list of container
// formats keeps playlists out), pictures
// decoded on the player's own thread, converted once to B,G,R at the placed size and
// timed by the sound ring's play position (or the platform clock when there is no
// sound), sound resampled to the engine's device format.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/movie.h"
#include "platform/sound.h"

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct SwrContext;

namespace plat {

// The decoding core: demuxing, both decoders, picture conversion and resampling. One
// thread at a time uses it; the benchmarks drive it directly.
class MovieDecoder {
 public:
  MovieDecoder();
  ~MovieDecoder();
  MovieDecoder(const MovieDecoder&) = delete;
  MovieDecoder& operator=(const MovieDecoder&) = delete;

  // Reads the movie from an open descriptor (from its first byte; the descriptor stays
  // the caller's and must outlive the decoder's use of it) and checks that it decodes: a
  // picture, or sound when it has no pictures. On failure *why says what went wrong and
  // nothing stays allocated.
  bool Open(int fd, std::string* why);
  void Close();
  bool HasVideo() const { return video_ != nullptr; }
  bool HasAudio() const { return audio_ != nullptr; }
  int32_t Width() const;
  int32_t Height() const;
  // The container's duration in ms; -1 when it does not say.
  int32_t DurationMs() const { return durationMs_; }
  // One picture's time in ms (from the frame rate; 40 when unknown).
  double FrameMs() const { return frameMs_; }

  // Sound is resampled to this 16-bit format; false when the resampler refuses it.
  bool SetAudioFormat(const PcmFormat& format);
  const PcmFormat& AudioFormat() const { return pcmFormat_; }

  // Positions the streams so that the next picture and sound are those at ms.
  bool Seek(int32_t ms);
  // Decodes up to the next picture (true, its time in *timeMs) or to the end (false).
  // Sound read on the way is resampled into the sound queue.
  bool NextPicture(double* timeMs);
  // Converts the last decoded picture to B,G,R rows of w x h.
  bool Convert(uint8_t* dst, int32_t stride, int32_t w, int32_t h);
  // A reference to the last decoded picture, converted later by ConvertFrame.
  AVFrame* RefLastPicture() const;
  bool ConvertFrame(const AVFrame* frame, uint8_t* dst, int32_t stride, int32_t w, int32_t h);
  // Reads until the sound queue holds `bytes` or the sound has ended.
  void FillAudio(size_t bytes);
  size_t AudioQueued() const { return pcm_.size() - pcmRead_; }
  double AudioHeadMs() const { return pcmHeadMs_; }
  void DropAudio();
  double LastPictureMs() const { return lastPictureMs_; }
  // Takes up to `bytes` of queued sound; *timeMs is the time of its first byte.
  size_t TakeAudio(uint8_t* dst, size_t bytes, double* timeMs);
  bool VideoEnded() const { return !video_ || videoEnded_; }
  bool AudioEnded() const { return !audio_ || (audioEnded_ && AudioQueued() == 0); }
  // The end of the data in ms, known once both streams have ended.
  double EndMs() const;

  // Decoders alive in the process (leak checks).
  static int Live();

 private:
  bool OpenCodec(int index, AVCodecContext** ctx);
  // One packet from the file: video packets are queued, sound is decoded at once.
  // False at the end of the file or on a read error.
  bool ReadPacket();
  void DecodeAudioPacket(AVPacket* packet);
  void ReceiveAudio();
  double ToMs(int64_t pts, int stream) const;
  void ResetQueues();

  // Where the library's reads go: the descriptor at our own offset.
  struct Source {
    int fd = -1;
    int64_t pos = 0;
  };
  static int ReadSource(void* opaque, uint8_t* buf, int size);
  static int64_t SeekSource(void* opaque, int64_t offset, int whence);

  Source source_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* fmt_ = nullptr;
  AVCodecContext* video_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  int videoIndex_ = -1, audioIndex_ = -1;
  AVFrame* frame_ = nullptr;      // the last decoded picture
  AVFrame* audioFrame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* sws_ = nullptr;
  SwrContext* swr_ = nullptr;
  std::deque<AVPacket*> videoPackets_;
  bool fileEnded_ = false;
  bool videoFlushed_ = false;
  bool videoEnded_ = false;
  bool audioEnded_ = false;
  double originMs_ = 0;
  int32_t durationMs_ = -1;
  double frameMs_ = 40;
  double discardBeforeMs_ = 0;
  double lastPictureMs_ = -1;
  PcmFormat pcmFormat_;
  std::vector<uint8_t> pcm_;
  size_t pcmRead_ = 0;
  double pcmHeadMs_ = 0;  // time of pcm_[pcmRead_]
  double audioEndMs_ = 0;
  std::vector<uint8_t> scratch_;
};

class FfmpegMoviePlayer : public MoviePlayer {
 public:
  FfmpegMoviePlayer();
  ~FfmpegMoviePlayer() override;

  bool Open(MovieFile file) override;
  void Place(int32_t x, int32_t y, int32_t w, int32_t h) override;
  void SetVolume(int32_t perMille) override;
  void SetRepeat(bool on) override;
  void Play() override;
  void PlayTo(int32_t ms) override;
  void Stop() override;
  void Seek(int32_t ms) override;
  int32_t Position() override;
  std::string Mode() override;
  void SetOutputs(MovieOutputs outputs) override;
  bool TakePicture(MoviePicture* out) override;
  void Step() override;

  // Tests: waits (in real time) until the player's thread has done everything the clock
  // allows at the present time, or has ended; false on timeout.
  bool WaitIdle(int timeoutMs = 5000);
  int64_t PicturesShown() const { return shown_.load(); }
  int64_t PicturesDropped() const { return dropped_.load(); }
  const std::string& OpenError() const { return openError_; }

 private:
  struct Segment {
    uint64_t start;  // byte position in the ring's stream
    uint64_t bytes;
    double ms;       // movie time of the first byte
    bool timed;      // false: silence while the sound waits or after its end
  };
  void StartWorker(int32_t endMs);
  void StopWorker();
  void Run();
  bool Iterate();
  bool FeedAudio();
  double ClockMs(uint32_t wallNow);
  void Restart();
  void SeekDecoder(int32_t ms);
  void Publish(double timeMs);
  void Notify();
  bool OpenAudioRing();
  void CloseAudioRing();

  MovieDecoder dec_;
  MovieOutputs outputs_;
  std::unique_ptr<MovieAudioOut> audio_;
  PcmFormat ringFormat_;
  uint32_t ringBytes_ = 0;
  uint64_t fed_ = 0;
  std::deque<Segment> segments_;
  std::vector<uint8_t> feedBuf_;
  std::atomic<bool> audioDead_{false};

  std::string openError_;
  MovieFile file_;
  bool open_ = false;
  bool atDataEnd_ = false;      // the last play ran to the end of the data
  bool pendingDecoded_ = false; // the decoder holds a picture not yet converted
  int32_t endPosition_ = 0;
  std::atomic<bool> soundDone_{false};
  bool repeat_ = false;
  int32_t volume_ = 1000;
  int32_t position_ = 0;  // while stopped
  int32_t endMs_ = 0;     // end of the present play; INT32_MAX for the end of the data
  std::atomic<bool> running_{false};
  std::atomic<bool> ended_{false};
  std::atomic<bool> quit_{false};
  bool driven_ = false;
  std::thread worker_;

  // Clock: the movie time at the wall time of the anchor; never runs backwards.
  std::mutex clockLock_;
  double baseMs_ = 0;
  uint32_t baseWall_ = 0;
  double lastClock_ = 0;
  bool holding_ = false;

  // The next picture, converted and waiting for its time.
  bool haveNext_ = false;
  bool showNow_ = false;
  double nextMs_ = 0;
  std::vector<uint8_t> work_;
  int32_t workW_ = 0, workH_ = 0;

  // Pictures handed over: ready_ (newest published) and taken_ (the main thread's).
  std::mutex pictureLock_;
  std::vector<uint8_t> ready_, taken_;
  int32_t readyW_ = 0, readyH_ = 0, readyMs_ = 0, takenW_ = 0, takenH_ = 0, takenMs_ = 0;
  uint64_t readySerial_ = 0, takenSerial_ = 0;
  AVFrame* lastShown_ = nullptr;
  int32_t placeW_ = 0, placeH_ = 0;

  std::atomic<int64_t> shown_{0}, dropped_{0};
  std::atomic<uint32_t> idleAt_{0};
  std::atomic<uint64_t> idlePasses_{0};
};

std::unique_ptr<MoviePlayer> CreateFfmpegMoviePlayer();

}  // namespace plat
