// The FFmpeg movie player: the main thread opens, places, starts and stops; one worker
// thread per play decodes, feeds the sound ring and hands over each picture when the
// clock reaches its time.
extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>

#include "platform/clock.h"
#include "platform/ffmpeg/movie_ffmpeg.h"

namespace plat {
namespace {

constexpr uint32_t kRingBytes = 176400;  // one second at 44,100 Hz 16-bit stereo
constexpr int kLeadMs = 300;             // sound written ahead of the play position
constexpr int kDropLateMs = 100;         // a picture this late is passed over
constexpr uint32_t kHoldMs = 500;        // longest wait of the clock for missing sound

// Rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and get a stride of 16.
int32_t Stride(int32_t w) { return (w * 3 + 3) & ~3; }

// Room for the converter, which may write a little past the last row.
size_t PictureBytes(int32_t w, int32_t h) { return static_cast<size_t>(Stride(w)) * h + 64; }

void RealSleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

FfmpegMoviePlayer::FfmpegMoviePlayer() = default;

// The worker uses the ring, the frame and the decoder, so it is joined before they go.
FfmpegMoviePlayer::~FfmpegMoviePlayer() {
  StopWorker();
  CloseAudioRing();
  av_frame_free(&lastShown_);
  dec_.Close();
}

// The worker calls outputs_.notify, so it must not be running while the callbacks are replaced.
void FfmpegMoviePlayer::SetOutputs(MovieOutputs outputs) {
  StopWorker();
  outputs_ = std::move(outputs);
}

// Takes over the file and leaves the movie stopped at 0. On failure the file is closed and
// openError_ holds the reason.
bool FfmpegMoviePlayer::Open(MovieFile file) {
  StopWorker();
  CloseAudioRing();
  {
    std::lock_guard<std::mutex> g(pictureLock_);
    av_frame_free(&lastShown_);
    // Equal serials mean there is no picture to take, so nothing of the former movie is delivered.
    readySerial_ = takenSerial_ = 0;
  }
  open_ = false;
  haveNext_ = false;
  ended_ = false;
  atDataEnd_ = false;
  position_ = 0;
  openError_.clear();
  dec_.Close();  // before the descriptor it reads is replaced
  file_ = std::move(file);
  if (!dec_.Open(file_.Fd(), &openError_)) {
    file_.Close();
    return false;
  }
  open_ = true;
  pendingDecoded_ = dec_.HasVideo();  // the picture that proved the file is the first one
  showNow_ = true;
  if (dec_.HasAudio() && OpenAudioRing() && !(ringFormat_ == dec_.AudioFormat())) {
    // Sound decoded during Open is in the decoder's earlier format; seeking to 0 discards it and
    // decodes it again for the ring.
    dec_.SetAudioFormat(ringFormat_);
    SeekDecoder(0);
  }
  return true;
}

// Leaves the ring paused until StartWorker. On failure audio_ is null, and the movie runs silently
// on the wall clock.
bool FfmpegMoviePlayer::OpenAudioRing() {
  CloseAudioRing();
  audioDead_ = false;
  if (!outputs_.audio) return false;
  audio_ = outputs_.audio();
  PcmFormat f;
  // The ring must hold a whole number of blocks, or a sample block would be split where the ring
  // wraps.
  if (!audio_ || !audio_->Open(kRingBytes, &f) || !f.Valid() || f.bitsPerSample != 16 || kRingBytes % f.BlockAlign()) {
    audio_.reset();
    return false;
  }
  ringFormat_ = f;
  ringBytes_ = kRingBytes;
  audio_->Pause(true);
  audio_->SetVolume(volume_);
  uint64_t played = 0;
  audio_->Played(&played);
  // fed_ and the segments count bytes on the same running total as Played, so writing begins at
  // its current value.
  fed_ = played;
  segments_.clear();
  return true;
}

void FfmpegMoviePlayer::CloseAudioRing() {
  if (audio_) audio_->Close();
  audio_.reset();
  segments_.clear();
}

// Touches the decoder without a lock, so it runs with the worker stopped or on the worker itself.
// If the file cannot be opened again, open_ turns false and later plays do nothing.
void FfmpegMoviePlayer::SeekDecoder(int32_t ms) {
  if (!dec_.Seek(ms)) {
    // A file that cannot seek is read again from its first byte up to the time.
    std::string why;
    PcmFormat f = dec_.AudioFormat();
    if (dec_.Open(file_.Fd(), &why)) {
      dec_.SetAudioFormat(f);
      // Even if this fails as well, it sets the time before which decoded pictures and sound are
      // passed over.
      dec_.Seek(ms);
    } else {
      open_ = false;
    }
  }
  pendingDecoded_ = false;
  haveNext_ = false;
  showNow_ = true;
}

// During a play the new size takes effect with the next picture converted.
void FfmpegMoviePlayer::Place(int32_t x, int32_t y, int32_t w, int32_t h) {
  // A worker that ended by itself may still be finishing its last pass; it is joined before the
  // shared converter is used here.
  if (!running_ && worker_.joinable()) worker_.join();
  std::lock_guard<std::mutex> g(pictureLock_);
  bool resized = w != placeW_ || h != placeH_;
  placeW_ = std::clamp(w, 0, 8192);
  placeH_ = std::clamp(h, 0, 8192);
  // A stopped movie shows its last picture at the new size.
  if (resized && !running_ && lastShown_ && placeW_ > 0 && placeH_ > 0) {
    ready_.resize(PictureBytes(placeW_, placeH_));
    if (dec_.ConvertFrame(lastShown_, ready_.data(), Stride(placeW_), placeW_, placeH_)) {
      readyW_ = placeW_;
      readyH_ = placeH_;
      // The new serial makes TakePicture deliver the resized picture, which keeps its old time.
      ++readySerial_;
    }
  }
}

// The value is kept so that a ring opened later gets it too.
void FfmpegMoviePlayer::SetVolume(int32_t perMille) {
  volume_ = perMille;
  if (audio_) audio_->SetVolume(perMille);
}

// The worker reads repeat_, so a running play is halted for the change and resumed with the same
// end.
void FfmpegMoviePlayer::SetRepeat(bool on) {
  bool was = running_;
  if (was) StopWorker();
  repeat_ = on;
  if (was) StartWorker(endMs_);
}

// INT32_MAX stands for no set end, which is also the condition for repeating. A movie that ran out
// of data starts again from 0.
void FfmpegMoviePlayer::Play() {
  if (!open_) return;
  StopWorker();
  if (atDataEnd_) {
    SeekDecoder(0);
    position_ = 0;
    atDataEnd_ = false;
  }
  StartWorker(INT32_MAX);
}

// Does nothing if the data have run out or the position is already at or past ms.
void FfmpegMoviePlayer::PlayTo(int32_t ms) {
  if (!open_) return;
  StopWorker();
  if (atDataEnd_) return;
  if (position_ >= ms) return;
  StartWorker(ms);
}

void FfmpegMoviePlayer::Stop() { StopWorker(); }

// Leaves the movie stopped at the new time; playing has to be started again.
void FfmpegMoviePlayer::Seek(int32_t ms) {
  if (!open_) return;
  StopWorker();
  ms = std::max(ms, 0);
  SeekDecoder(ms);
  position_ = ms;
  atDataEnd_ = false;
  ended_ = false;
  if (audio_) {
    uint64_t played = 0;
    audio_->Played(&played);
    fed_ = played;
    // Old segments would tie ring positions to times from before the seek.
    segments_.clear();
  }
}

// After the worker ends by itself, position_ is out of date until StopWorker copies endPosition_
// into it.
int32_t FfmpegMoviePlayer::Position() {
  if (running_) return static_cast<int32_t>(ClockMs(TimeGetTime()));
  if (ended_) return endPosition_;  // the thread ended the play by itself
  return position_;
}

std::string FfmpegMoviePlayer::Mode() {
  if (!open_) return "not ready";
  return running_ ? "playing" : "stopped";
}

// Continues from position_, which the preceding StopWorker, seek or rewind has set.
void FfmpegMoviePlayer::StartWorker(int32_t endMs) {
  if (!open_ || running_) return;
  // A worker that ended by itself is still joinable, and assigning a new thread over it would
  // terminate the program.
  if (worker_.joinable()) worker_.join();
  // The sound device may have been released since the last play: a new ring.
  if (dec_.HasAudio() && (!audio_ || audioDead_)) {
    if (OpenAudioRing() && !(ringFormat_ == dec_.AudioFormat())) {
      dec_.SetAudioFormat(ringFormat_);
      // Queued sound has the former ring's format, so it is decoded again from the current
      // position.
      SeekDecoder(position_);
    }
  }
  endMs_ = endMs;
  ended_ = false;
  {
    std::lock_guard<std::mutex> g(clockLock_);
    baseMs_ = position_;
    baseWall_ = TimeGetTime();
    lastClock_ = position_;
    holding_ = false;
  }
  if (audio_) audio_->Pause(false);
  quit_ = false;
  running_ = true;
  // On a virtual clock the engine steps the player from its own idle time instead.
  driven_ = MoviePlayersDriven();
  if (!driven_) worker_ = std::thread(&FfmpegMoviePlayer::Run, this);
}

// Halts the play and settles position_. A stopped player that did not end by itself returns early
// and keeps its position.
void FfmpegMoviePlayer::StopWorker() {
  // Noted before the join, because the worker may clear running_ while it finishes.
  const bool wasRunning = running_;
  if (worker_.joinable()) {
    quit_ = true;
    worker_.join();
    quit_ = false;
  } else if (!wasRunning && !ended_) {
    return;
  }
  if (ended_) {
    position_ = endPosition_;
  } else if (wasRunning) {
    // Read before the ring is paused below, while the clock still follows the play.
    position_ = static_cast<int32_t>(ClockMs(TimeGetTime()));
  }
  running_ = false;
  if (audio_) audio_->Pause(true);
}

// Gives the movie time from the sound being played, from the wall clock if there is no sound, or
// from a held value while sound is awaited. The main thread and the worker both call it, hence the
// lock.
double FfmpegMoviePlayer::ClockMs(uint32_t wallNow) {
  std::lock_guard<std::mutex> g(clockLock_);
  double ms = 0;
  bool live = false;
  if (audio_ && !audioDead_) {
    uint64_t played = 0;
    if (!audio_->Played(&played)) {
      audioDead_ = true;
    } else {
      for (const Segment& s : segments_) {
        if (played >= s.start && played < s.start + s.bytes) {
          if (s.timed) {
            // For a segment starting at byte 352,800 with time 2000, a play position of 370,440 is
            // 17,640 bytes in. At 176,400 bytes per second that is 100 ms, so the time is 2100.
            ms = s.ms + static_cast<double>(played - s.start) * 1000.0 / ringFormat_.AvgBytesPerSec();
            live = true;
          }
          break;
        }
      }
    }
  }
  if (live) {
    // Keeps the last sound time as the base, so the other branches continue from it without a
    // jump.
    baseMs_ = ms;
    baseWall_ = wallNow;
    holding_ = false;
  } else if (!audio_ || audioDead_ || soundDone_) {
    // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFFB to 5 is
    // 10 ms.
    ms = baseMs_ + static_cast<uint32_t>(wallNow - baseWall_);
    holding_ = false;
  } else {
    // Waiting for sound the clock holds, for a while only: a damaged sound stream must
    // not stop the pictures.
    if (!holding_) {
      holding_ = true;
      baseWall_ = wallNow;
    }
    const uint32_t held = wallNow - baseWall_;
    // With 700 ms of waiting, the clock has moved 200 ms past the base.
    ms = baseMs_ + (held > kHoldMs ? held - kHoldMs : 0);
  }
  // Time does not run backwards within a play; StartWorker and Restart set a new floor.
  if (ms < lastClock_) ms = lastClock_;
  lastClock_ = ms;
  return ms;
}

// Keeps the ring filled kLeadMs ahead of the play position and records the movie time of each
// piece for ClockMs. Returns true if something was written; a failing device marks the sound dead.
bool FfmpegMoviePlayer::FeedAudio() {
  uint64_t played = 0;
  if (!audio_->Played(&played)) {
    std::lock_guard<std::mutex> g(clockLock_);
    audioDead_ = true;
    return false;
  }
  const uint32_t block = ringFormat_.BlockAlign();
  const double bytesPerMs = ringFormat_.AvgBytesPerSec() / 1000.0;
  if (fed_ < played) fed_ = played - played % block;  // the ring ran past what was written
  // At 48,000 Hz 16-bit stereo the lead is 300 * 192 = 57,600 bytes, rounded down to whole blocks.
  const uint64_t target = played + static_cast<uint64_t>(kLeadMs * bytesPerMs) / block * block;
  bool wrote = false;
  while (fed_ < target) {
    uint64_t want = std::min<uint64_t>(target - fed_, ringBytes_ / 2);
    double ms = 0;
    bool timed = true;
    // The time at which the next sound should begin. It stays -1 after untimed silence, and then
    // no gap is measured.
    double expected = -1;
    {
      std::lock_guard<std::mutex> g(clockLock_);
      if (segments_.empty()) expected = baseMs_;
      else if (segments_.back().timed) expected = segments_.back().ms + segments_.back().bytes / bytesPerMs;
    }
    uint64_t n;
    feedBuf_.resize(static_cast<size_t>(want));
    if (dec_.AudioQueued() < want) dec_.FillAudio(static_cast<size_t>(want));
    if (dec_.AudioQueued() >= block) {
      double head = dec_.AudioHeadMs();
      if (expected >= 0 && head > expected + 20) {
        // A gap in the sound: timed silence up to where it goes on.
        n = std::min<uint64_t>(want, static_cast<uint64_t>((head - expected) * bytesPerMs) / block * block);
        if (n == 0) n = block;
        std::fill(feedBuf_.begin(), feedBuf_.begin() + static_cast<std::ptrdiff_t>(n), 0);
        ms = expected;
      } else {
        n = dec_.TakeAudio(feedBuf_.data(), static_cast<size_t>(want), &ms);
      }
    } else {
      // With no sound ready, silence covers the ring's old contents. It is untimed, so the clock
      // does not take it for progress of the movie.
      n = want;
      std::fill(feedBuf_.begin(), feedBuf_.begin() + static_cast<std::ptrdiff_t>(n), 0);
      timed = false;
    }
    if (n == 0) break;
    // fed_ only counts up, and the remainder is the place in the ring: 200,000 falls at 23,600 of
    // 176,400.
    if (!audio_->Write(static_cast<uint32_t>(fed_ % ringBytes_), feedBuf_.data(), static_cast<uint32_t>(n))) {
      std::lock_guard<std::mutex> g(clockLock_);
      audioDead_ = true;
      return false;
    }
    {
      std::lock_guard<std::mutex> g(clockLock_);
      segments_.push_back(Segment{fed_, n, ms, timed});
      while (segments_.size() > 1 && segments_.front().start + segments_.front().bytes <= played) segments_.pop_front();
    }
    fed_ += n;
    wrote = true;
  }
  // From here the clock may go on by wall time once the last timed segment has played.
  if (dec_.AudioEnded()) soundDone_ = true;
  return wrote;
}

// Swaps buffers instead of copying. A picture nobody has taken is replaced by the newer one.
void FfmpegMoviePlayer::Publish(double timeMs) {
  {
    std::lock_guard<std::mutex> g(pictureLock_);
    std::swap(work_, ready_);
    readyW_ = workW_;
    readyH_ = workH_;
    readyMs_ = static_cast<int32_t>(timeMs);
    ++readySerial_;
    av_frame_free(&lastShown_);
    // The decoder still holds this very picture, because Iterate decodes no further one while
    // haveNext_ is set.
    lastShown_ = dec_.RefLastPicture();
  }
  ++shown_;
  // Called after the lock is released, so the callback may take the picture at once.
  Notify();
}

void FfmpegMoviePlayer::Notify() {
  if (outputs_.notify) outputs_.notify();
}

// Rewinds within a running play, without pausing the ring or ending the worker.
void FfmpegMoviePlayer::Restart() {
  SeekDecoder(0);
  uint32_t wall = TimeGetTime();
  uint64_t played = 0;
  // Writing resumes at the play position, over sound that was written ahead.
  if (audio_ && !audioDead_ && audio_->Played(&played)) fed_ = played - played % ringFormat_.BlockAlign();
  std::lock_guard<std::mutex> g(clockLock_);
  segments_.clear();
  soundDone_ = false;
  baseMs_ = 0;
  baseWall_ = wall;
  // Otherwise the rule against running backwards would pin the clock at the old end.
  lastClock_ = 0;
  holding_ = false;
}

void FfmpegMoviePlayer::Run() {
  while (!quit_ && running_) {
    if (!Iterate() && running_) RealSleepMs(2);
  }
}

// Goes on until a pass finds nothing to do. The limit returns control to the caller even if there
// is always work.
void FfmpegMoviePlayer::Step() {
  if (!driven_ || !running_) return;
  for (int i = 0; i < 1000 && running_; ++i)
    if (!Iterate()) break;
}

// One pass of the player: feeds the ring, shows a due picture, checks for the end, reads sound
// ahead and decodes at most one picture. Returns false when there was nothing to do or the play
// has ended.
bool FfmpegMoviePlayer::Iterate() {
  const size_t lowWater = ringFormat_.AvgBytesPerSec() / 2, highWater = ringFormat_.AvgBytesPerSec();
  const uint32_t wall = TimeGetTime();
  bool worked = false;
  if (audio_ && !audioDead_) worked = FeedAudio();
  else if (dec_.HasAudio()) dec_.DropAudio();  // no ring to play it
  double now = ClockMs(wall);
  // The first picture after an open or a seek shows at once, as the movie window does.
  if (haveNext_ && (nextMs_ <= now || showNow_)) {
    showNow_ = false;
    Publish(nextMs_);
    haveNext_ = false;
  }
  bool dataEnded = !haveNext_ && !pendingDecoded_ && dec_.VideoEnded() && dec_.AudioEnded();
  double end = endMs_;
  // If the last picture is at 9960 and lasts 40 ms, and the sound ends at 9980, a play to 12,000
  // ends at 10,000.
  if (dataEnded) end = std::min(end, dec_.EndMs());
  if (now >= end) {
    // A movie of no length is not repeated, since it would restart without pause.
    if (dataEnded && repeat_ && endMs_ == INT32_MAX && dec_.EndMs() > 0) {
      Restart();
      return true;
    }
    endPosition_ = static_cast<int32_t>(std::min<double>(end, INT32_MAX));
    // Tells the next Play to rewind; a play that stopped short of the data's end can be continued.
    atDataEnd_ = dataEnded && end >= dec_.EndMs();
    // The ring would go on repeating its last second.
    if (audio_ && !audioDead_) audio_->Pause(true);
    // Set before running_ is cleared, so that Position finds endPosition_ as soon as the play
    // counts as stopped.
    ended_ = true;
    running_ = false;
    Notify();
    return false;
  }
  // Reading starts below half a second of queued sound and aims for a full second, so it comes in
  // batches.
  if (dec_.HasAudio() && !dec_.AudioEnded() && dec_.AudioQueued() < lowWater) {
    size_t before = dec_.AudioQueued();
    dec_.FillAudio(highWater);
    if (dec_.AudioQueued() != before || dec_.AudioEnded()) worked = true;
  }
  // Pictures wait until the sound needs nothing, and only one is kept ready ahead of its time.
  if (!worked && !haveNext_ && (pendingDecoded_ || !dec_.VideoEnded())) {
    double t = 0;
    bool got = pendingDecoded_ ? (t = dec_.LastPictureMs(), true) : dec_.NextPicture(&t);
    pendingDecoded_ = false;
    if (got) {
      // At a clock of 1000 with 40 ms pictures, one at 850 ends at 890, before 900, and is
      // dropped, while one at 870 is kept. Nothing is dropped before a first picture has been
      // shown.
      if (shown_ > 0 && t + dec_.FrameMs() < now - kDropLateMs) {
        ++dropped_;
      } else {
        // The size is copied under the lock and the conversion runs outside it, so the main thread
        // does not wait for the scaling.
        int32_t w, h;
        {
          std::lock_guard<std::mutex> g(pictureLock_);
          w = placeW_;
          h = placeH_;
        }
        // Without a usable size the picture is still published on time, but TakePicture has
        // nothing to return for it.
        workW_ = workH_ = 0;
        if (w > 0 && h > 0) {
          work_.resize(PictureBytes(w, h));
          if (dec_.Convert(work_.data(), Stride(w), w, h)) {
            workW_ = w;
            workH_ = h;
          }
        }
        haveNext_ = true;
        nextMs_ = t;
      }
    }
    worked = true;
  }
  if (!worked) {
    // Written before the pass is counted, so WaitIdle finds a time at least as new as the count it
    // read.
    idleAt_ = wall;
    ++idlePasses_;
  }
  return worked;
}

// out->bgr points into taken_ and holds until a later call finds a new picture. A picture without
// pixels uses up its serial and returns false.
bool FfmpegMoviePlayer::TakePicture(MoviePicture* out) {
  std::lock_guard<std::mutex> g(pictureLock_);
  if (readySerial_ == takenSerial_) return false;
  std::swap(ready_, taken_);
  takenW_ = readyW_;
  takenH_ = readyH_;
  takenMs_ = readyMs_;
  takenSerial_ = readySerial_;
  if (takenW_ <= 0 || takenH_ <= 0) return false;
  out->bgr = taken_.data();
  out->width = takenW_;
  out->height = takenH_;
  out->stride = Stride(takenW_);
  out->timeMs = takenMs_;
  out->serial = takenSerial_;
  return true;
}

// Waits for two further idle passes, because the first may have begun before the call. The signed
// difference keeps the time comparison right when the counter wraps.
bool FfmpegMoviePlayer::WaitIdle(int timeoutMs) {
  const uint32_t now = TimeGetTime();
  const uint64_t passes = idlePasses_.load();
  for (int waited = 0; waited < timeoutMs; ++waited) {
    if (!running_) return true;
    if (idlePasses_.load() > passes + 1 && static_cast<int32_t>(idleAt_.load() - now) >= 0) return true;
    RealSleepMs(1);
  }
  return false;
}

std::unique_ptr<MoviePlayer> CreateFfmpegMoviePlayer() { return std::make_unique<FfmpegMoviePlayer>(); }

}  // namespace plat
