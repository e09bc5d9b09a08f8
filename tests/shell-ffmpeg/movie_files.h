// Test movies made with the ffmpeg command-line tool. The left half of picture n has the
// colour R = (n % 10) * 25, G = (n / 10) * 50, B = 128, so a pixel tells which picture is
// shown; the right half is blue. The sound is a 440 Hz tone as long as the pictures.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

namespace movietest {

enum class Kind { Mpeg1Ps, H264Mp4, Mpeg1Silent };

// Writes the movie; false when ffmpeg failed. 25 pictures a second.
inline bool MakeMovie(const std::string& path, Kind kind, double seconds = 2.0, int w = 160, int h = 120) {
  char video[512];
  std::snprintf(video, sizeof video,
                "nullsrc=s=%dx%d:r=25:d=%g,geq=r='if(lt(X,%d),mod(N,10)*25,0)':g='if(lt(X,%d),floor(N/10)*50,0)':"
                "b='if(lt(X,%d),128,255)'",
                w, h, seconds, w / 2, w / 2, w / 2);
  std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i \"" + std::string(video) + "\"";
  if (kind != Kind::Mpeg1Silent) {
    char audio[128];
    std::snprintf(audio, sizeof audio, "sine=frequency=440:duration=%g:sample_rate=44100", seconds);
    cmd += " -f lavfi -i \"" + std::string(audio) + "\"";
  }
  // One encoder thread: the encoder cuts a picture into one slice per thread, so by
  // default the bytes, and where the program stream's packets fall, would follow the
  // machine's core count. The muxer stamps a packet that starts a few bytes before a
  // picture with the time of the picture after it, and from there to the next stamp the
  // pictures come one late. With one thread the file is the same on every machine.
  cmd += " -threads 1";
  switch (kind) {
    case Kind::Mpeg1Ps: cmd += " -c:v mpeg1video -q:v 2 -c:a mp2 -b:a 128k -f mpeg"; break;
    case Kind::H264Mp4: cmd += " -c:v libx264 -preset ultrafast -crf 10 -pix_fmt yuv420p -c:a aac -b:a 128k -f mp4"; break;
    case Kind::Mpeg1Silent: cmd += " -c:v mpeg1video -q:v 2 -f mpeg"; break;
  }
  cmd += " \"" + path + "\"";
  return std::system(cmd.c_str()) == 0;
}

// A 1920x1080 H.264 movie of moving colour bars, 30 pictures a second, without sound.
inline bool MakeBigMovie(const std::string& path, double seconds) {
  char cmd[512];
  std::snprintf(cmd, sizeof cmd,
                "ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc2=s=1920x1080:r=30:d=%g "
                "-c:v libx264 -preset veryfast -pix_fmt yuv420p -f mp4 \"%s\"",
                seconds, path.c_str());
  return std::system(cmd) == 0;
}

// Which picture a pixel of the left half shows; -1 when it is no picture's colour.
inline int PictureOfColour(int r, int g, int b) {
  if (b < 108 || b > 148) return -1;
  int units = (r + 12) / 25, tens = (g + 25) / 50;
  if (units > 9 || std::abs(r - units * 25) > 10 || std::abs(g - tens * 50) > 12) return -1;
  return tens * 10 + units;
}

}  // namespace movietest
