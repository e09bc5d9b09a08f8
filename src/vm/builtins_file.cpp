// Text-file built-ins: content files read field by field or line by line, and text
// files written where the player chooses. Scripts hold files as validated handles.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/content.h"
#include "foundation/msgbox.h"
#include "foundation/sjis.h"
#include "vm/builtins_general.h"
#include "vm/builtins_texts.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/handles.h"

namespace {

constexpr size_t kLineMax = 511;        // lines are read into 512-byte buffers
constexpr int64_t kMaxTextFile = 64 << 20;  // a text file larger than this is not read
constexpr size_t kMaxSavePath = 192;    // chosen paths of this length or more are refused

struct TextFile {
  // Reading: the member's bytes (line breaks already CR LF -> LF), and the position.
  std::string data;
  size_t pos = 0;
  std::string pending;  // the not yet consumed rest of the current line
  // Writing: the temporary file beside the chosen path, renamed over it at close.
  bool writing = false;
  FILE* out = nullptr;
  std::string tempPath, finalPath;
};

HandleTable<TextFile>& Files() {
  static HandleTable<TextFile> table;
  return table;
}

TextFile* FileArg(const char* builtin) {
  TextFile* f = Files().Get(BuiltinArgInt(1));
  if (!f) ScriptError(kMsgBadFileHandle, builtin);
  return f;
}

// The next raw line (at most 511 bytes, as a 512-byte fgets reads it); false at the end.
bool NextLine(TextFile* f, std::string& line) {
  if (f->pos >= f->data.size()) return false;
  size_t start = f->pos;
  size_t end = start;
  while (end < f->data.size() && end - start < kLineMax) {
    if (f->data[end++] == '\n') break;
  }
  f->pos = end;
  line.assign(f->data, start, end - start);
  line.resize(std::strlen(line.c_str()));  // text ends at a NUL byte, as in a C buffer
  return true;
}

inline bool IsTrim(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Cuts the text at its first ';' and first "//", then trims bytes <= 0x20 at both ends.
void CutAndTrim(std::string& s) {
  size_t cut = s.size();
  for (size_t k = 0; k < s.size(); k += SjisCharLen(s.c_str() + k)) {
    if (s[k] == ';' || (s[k] == '/' && k + 1 < s.size() && s[k + 1] == '/')) {
      cut = k;
      break;
    }
  }
  s.resize(cut);
  size_t b = 0, e = s.size();
  while (b < e && IsTrim(s[b])) ++b;
  while (e > b && IsTrim(s[e - 1])) --e;
  s = s.substr(b, e - b);
}

// The next field of the file; false at the end of the file.
bool ReadField(TextFile* f, std::string& field) {
  while (f->pending.empty()) {
    std::string line;
    if (!NextLine(f, line)) return false;
    CutAndTrim(line);
    f->pending = line;
  }
  size_t comma = std::string::npos;
  for (size_t k = 0; k < f->pending.size(); k += SjisCharLen(f->pending.c_str() + k))
    if (f->pending[k] == ',') {
      comma = k;
      break;
    }
  if (comma == std::string::npos) {
    field = f->pending;
    f->pending.clear();
  } else {
    field = f->pending.substr(0, comma);
    f->pending = f->pending.substr(comma + 1);
    // A trailing comma leaves one empty field to read.
    if (f->pending.empty()) f->pending.assign(1, ' ');
  }
  CutAndTrim(field);
  return true;
}

void StripQuotes(std::string& s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
}

int32_t PushHandleFor(std::unique_ptr<TextFile> file) {
  int32_t h = Files().Add(file.release());
  PushInt(h);
  return BUILTIN_DONE;
}

// The desktop folder of the user, else the working folder.
std::string DesktopFolder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (const char* d = std::getenv("XDG_DESKTOP_DIR"); d && *d && fs::is_directory(d, ec)) return d;
  if (const char* home = std::getenv("HOME"); home && *home) {
    std::string desk = std::string(home) + "/Desktop";
    if (fs::is_directory(desk, ec)) return desk;
  }
  fs::path cwd = fs::current_path(ec);
  return ec ? std::string(".") : cwd.string();
}

int32_t FileWriteOpen(int32_t) {
  auto file = std::make_unique<TextFile>();
  file->writing = true;
  const char* name = BuiltinArgString(1);
  // The default name stays below the desktop folder: absolute names and ".." are refused.
  if (!IsConfinedName(name)) {
    ScriptError(kMsgNameNotConfined, "file_write_open", name);
    return PushHandleFor(std::move(file));
  }
  SavePathRequest req;
  req.titleCp932 = kTitleSaveText;
  req.filter = "TXT Files (*.TXT)|*.txt";
  req.defaultExt = "txt";
  req.initialPath = DesktopFolder() + "/" + PhysicalName(name);
  if (req.initialPath.size() > 259) {
    // Cut at 259 bytes on a UTF-8 character boundary.
    size_t n = 259;
    while (n > 0 && (static_cast<unsigned char>(req.initialPath[n]) & 0xC0) == 0x80) --n;
    req.initialPath.resize(n);
  }
  req.confirmOverwrite = true;

  auto& hooks = GetGeneralBuiltinHooks();
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (hooks.setImeOpen) hooks.setImeOpen(true);
  std::string path;
  ChooserResult r = Dialogs().AskSavePath(req, path);
  if (hooks.setImeOpen) hooks.setImeOpen(false);
  if (!ec) std::filesystem::current_path(cwd, ec);
  if (hooks.resetInput) hooks.resetInput();

  if (r == ChooserResult::Failed) {
    ShowErrorBox("%s", kMsgError);
  } else if (r == ChooserResult::Chosen && path.size() >= kMaxSavePath) {
    ShowErrorBox("%s", kMsgFileNameTooLong);
  } else if (r == ChooserResult::Chosen && !path.empty()) {
    // Written beside the chosen file and renamed over it at close: an interrupted run
    // never leaves a half-written file in place of the old one.
    std::string temp = path + ".tmpXXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
      ShowErrorBox("%s", kMsgError);
    } else {
      fchmod(fd, 0644);
      file->out = fdopen(fd, "wb");
      if (!file->out) {
        ::close(fd);
        ::unlink(temp.c_str());
      } else {
        file->tempPath = temp;
        file->finalPath = path;
      }
    }
  }
  return PushHandleFor(std::move(file));
}

int32_t TextWriteLine(int32_t) {
  int32_t h = BuiltinArgInt(1);
  if (TextFile* f = FileArg("textfile_write_line"); f && f->writing && f->out) {
    const char* text = BuiltinArgString(2);
    std::fputs(text, f->out);
    std::fputs("\r\n", f->out);  // text-mode line break of the original platform
  }
  PushInt(h);
  return BUILTIN_DONE;
}

int32_t FileOpen(int32_t) {
  const char* name = BuiltinArgString(1);
  if (!*name || !IsConfinedName(name)) {
    ScriptError(kMsgNameNotConfined, "file_open", name);
    PushInt(0);
    return BUILTIN_DONE;
  }
  int64_t size = 0;
  FILE* in = FfopenSized(name, "rb", &size);
  std::string raw;
  if (in) {
    // Read no further than the member: inside an archive the next member follows.
    if (size < 0) size = 0;
    if (size > kMaxTextFile) size = kMaxTextFile;
    raw.assign(static_cast<size_t>(size), '\0');
    raw.resize(std::fread(raw.data(), 1, raw.size(), in));
    std::fclose(in);
  }
  PushInt(OpenTextFileFromBytes(raw.data(), raw.size()));
  return BUILTIN_DONE;
}

// Completes a written file: synced, then renamed over the chosen path.
void FinishWrite(TextFile* f) {
  if (!f->out) return;
  bool ok = std::fflush(f->out) == 0 && fsync(fileno(f->out)) == 0;
  ok = std::fclose(f->out) == 0 && ok;
  f->out = nullptr;
  if (ok) ok = std::rename(f->tempPath.c_str(), f->finalPath.c_str()) == 0;
  if (!ok) ::unlink(f->tempPath.c_str());
}

int32_t FileClose(int32_t) {
  int32_t h = BuiltinArgInt(1);
  if (TextFile* f = FileArg("file_close")) {
    FinishWrite(f);
    Files().Remove(h);
    delete f;
  }
  PushInt(0);
  return BUILTIN_DONE;
}

int32_t FileRead(int32_t) {
  std::string field;
  TextFile* f = FileArg("file_read");
  PushInt(f && !f->writing && ReadField(f, field) ? ScriptAtoi(field.c_str()) : 0);
  return BUILTIN_DONE;
}

int32_t FileReadString(int32_t) {
  std::string field;
  TextFile* f = FileArg("file_read$");
  if (f && !f->writing && ReadField(f, field)) StripQuotes(field);
  else field.clear();
  PushStringBytes(field.data(), field.size());
  return BUILTIN_DONE;
}

int32_t FileReadLine(int32_t) {
  std::string line;
  TextFile* f = FileArg("file_read_line$");
  if (f && !f->writing) {
    line.swap(f->pending);
    for (;;) {
      CutAndTrim(line);
      if (!line.empty() || !NextLine(f, line)) break;
    }
  }
  PushStringBytes(line.data(), line.size());
  return BUILTIN_DONE;
}

const BuiltinEntry kTextFileBuiltins[] = {
    {0xD1921ED9u, "file_write_open", FileWriteOpen, nullptr},
    {0x63B8CB23u, "textfile_write_line", TextWriteLine, nullptr},
    {0xE4E3B40Du, "file_open", FileOpen, nullptr},
    {0xD6333B3Cu, "file_close", FileClose, nullptr},
    {0x2539D212u, "file_read", FileRead, nullptr},
    {0x55232561u, "file_read$", FileReadString, nullptr},
    {0x6008BEBBu, "file_read_line$", FileReadLine, nullptr},
};

}  // namespace

size_t OpenTextFileCount() { return Files().Size(); }

int32_t OpenTextFileFromBytes(const char* data, size_t size) {
  auto file = std::make_unique<TextFile>();
  file->data.reserve(size);
  for (size_t k = 0; k < size; ++k)  // text mode: CR LF reads as LF
    if (!(data[k] == '\r' && k + 1 < size && data[k + 1] == '\n')) file->data += data[k];
  return Files().Add(file.release());
}

void CloseAllTextFiles() {
  Files().ForEach([](int32_t, TextFile* f) {
    FinishWrite(f);
    delete f;
  });
  Files().Clear();
}

bool RegisterTextFileBuiltins() { return RegisterBuiltinTable(kTextFileBuiltins, std::size(kTextFileBuiltins)); }
