// The frontbuffer built-ins and the screen capture writer.
#include "graphics-capture/frontbuffer_builtins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/env.h"
#include "foundation/hub.h"
#include "foundation/msgbox.h"
#include "foundation/registry.h"
#include "foundation/sjis.h"
#include "graphics/dirty.h"
#include "graphics/frontbuffer_link.h"
#include "graphics/screen.h"
#include "platform/files.h"
#include "vm/builtins_general.h"
#include "vm/dispatch.h"
#include "vm/error.h"
#include "vm/runmode.h"
#include "vm/value.h"

namespace {

// set_frontbuffer : ページが存在しません
constexpr char kMsgSetFrontbufferMissing[] =
    "set_frontbuffer : \x83y\x81[\x83W\x82\xaa\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1";
// 画面の保存(キャプチャ)
constexpr char kTitleCapture[] = "\x89\xe6\x96\xca\x82\xcc\x95\xdb\x91\xb6(\x83L\x83\x83\x83v\x83`\x83\x83)";
// %s(%s年%s月%s日 %s時%s分%s秒).bmp
constexpr char kCaptureNameFormat[] =
    "%s(%s\x94N%s\x8c\x8e%s\x93\xfa %s\x8e\x9e%s\x95\xaa%s\x95" "b).bmp";
// ファイル名が長すぎます
constexpr char kMsgNameTooLong[] = "\x83t\x83@\x83" "C\x83\x8b\x96\xbc\x82\xaa\x92\xb7\x82\xb7\x82\xac\x82\xdc\x82\xb7";
// エラーです
constexpr char kMsgError[] = "\x83G\x83\x89\x81[\x82\xc5\x82\xb7";

constexpr size_t kMaxCapturePath = 192;  // chosen paths of this length or more are refused
constexpr size_t kCapFolderBytes = 260;  // 259 bytes and the NUL

CaptureTimeSource gTimeSource = nullptr;
char gCaptureName[260];  // CAPTURE_NAME, read once (empty: not read yet)

// Low byte first, the order BMP header fields use: 24 is stored as 0x18, 0x00.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t GetFrontbufferBuiltin(int32_t) {
  PushInt(static_cast<int32_t>(PageHandle(GetFrontbuffer())));
  return BUILTIN_DONE;
}

int32_t SetFrontbufferBuiltin(int32_t) {
  // Taken before the switch, because the script gets the page that was in front until now.
  Page* previous = GetFrontbuffer();
  Page* page = PageFromHandle(static_cast<uint32_t>(BuiltinArgInt(1)));
  if (!page) {
    // The frontbuffer stays as it was, and its handle is still pushed so that the script receives
    // a value on this path too.
    ScriptError("%s", kMsgSetFrontbufferMissing);
    PushInt(static_cast<int32_t>(PageHandle(previous)));
    return BUILTIN_DONE;
  }
  // Moves the frontbuffer's dirty-map reference and marks the whole page.
  SwitchFrontbufferWithDirtyMaps(page);
  PushInt(static_cast<int32_t>(PageHandle(previous)));
  return BUILTIN_DONE;
}

const BuiltinEntry kFrontbufferBuiltins[] = {
    {0x3E11F2C5u, "get_frontbuffer", GetFrontbufferBuiltin, nullptr},
    {0x2399D761u, "set_frontbuffer", SetFrontbufferBuiltin, nullptr},
};

bool LocalNow(std::tm* out) {
  if (gTimeSource) return gTimeSource(out);
  std::time_t t = std::time(nullptr);
  return localtime_r(&t, out) != nullptr;
}

// Writes bytes to path through a temporary file in the same folder, synced and renamed.
bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
  plat::FileChunk chunk{bytes.data(), bytes.size()};
  return plat::WriteFileAtomically(path.c_str(), &chunk, 1);
}

const char* CaptureBaseName() {
  if (GetRunMode() != RUN_MODE_DEVELOPMENT) {
    // The first byte doubles as the read-once flag: an empty result leaves it NUL and the next
    // call asks again.
    if (!gCaptureName[0]) GetEnvString("CAPTURE_NAME", gCaptureName, sizeof gCaptureName, "Capture_");
    return gCaptureName;
  }
  return GetMainWindowTitle();
}

}  // namespace

bool RegisterFrontbufferBuiltins() {
  // The page and dirty-cell code reach the frontbuffer through screen presentation.
  SetFrontbufferAccess(GetFrontbuffer, SetFrontbuffer);
  return RegisterBuiltinTable(kFrontbufferBuiltins, sizeof kFrontbufferBuiltins / sizeof kFrontbufferBuiltins[0]);
}

void SetCaptureTimeSource(CaptureTimeSource source) { gTimeSource = source; }

std::vector<uint8_t> EncodeCaptureBmp(const Page* page, const PageRect& rect) {
  // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and become 16, 4 pixels
  // stay at 12. The 64-bit arithmetic keeps wide rectangles from overflowing.
  const int64_t rowSize = (static_cast<int64_t>(rect.w) * 3 + 3) / 4 * 4;
  const int64_t pixelBytes = rowSize * rect.h;
  // 54 is the 14-byte file header plus the 40-byte info header. The zero fill supplies the row
  // padding, the two trailing bytes and the header fields not set below, such as compression 0 for
  // plain pixels.
  std::vector<uint8_t> b(static_cast<size_t>(54 + pixelBytes + 2), 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<uint32_t>(54 + pixelBytes + 2));
  Put32(b, 10, 54);
  Put32(b, 14, 40);
  Put32(b, 18, static_cast<uint32_t>(rect.w));
  // A positive height declares the rows bottom-up, which has to match the row order of the loop
  // below.
  Put32(b, 22, static_cast<uint32_t>(rect.h));
  Put16(b, 26, 1);
  Put16(b, 28, 24);
  // Pages are top-down: the file's first row is the rectangle's lowest.
  for (int32_t r = 0; r < rect.h; ++r) {
    // With y 10 and h 4, r 0 reads page row 13 and r 3 reads row 10. Page and file both hold B, G,
    // R, so the bytes need no reordering.
    const uint8_t* src = PageRow(page, rect.y + rect.h - 1 - r) + static_cast<int64_t>(rect.x) * 3;
    std::memcpy(b.data() + 54 + r * rowSize, src, static_cast<size_t>(rect.w) * 3);
  }
  return b;
}

int WriteScreenBmp(const char* path) {
  Page* front = GetFrontbuffer();
  // The encoder reads three bytes for each pixel, so an 8-bit page has to be turned away here.
  if (!front || front->is8bit) return 1;
  PageRect r{};
  GetVisibleFrontbufferRect(&r);
  // With nothing visible the file is still written: an empty rectangle gives a 56-byte file
  // without rows.
  if (ClipRect(front, &r) != 0) r = PageRect{0, 0, 0, 0};
  return WriteFileAtomically(path, EncodeCaptureBmp(front, r)) ? 0 : 1;
}

void FormatCaptureName(char* out, size_t outSize, const char* baseName, const std::tm& when) {
  // Each part becomes two digits before the name is put together: tm_year 124 gives 24 and tm_mon
  // 2 gives 03.
  char yy[8], mo[8], dd[8], hh[8], mi[8], ss[8];
  std::snprintf(yy, sizeof yy, "%02d", (when.tm_year + 1900) % 100);
  std::snprintf(mo, sizeof mo, "%02d", when.tm_mon + 1);
  std::snprintf(dd, sizeof dd, "%02d", when.tm_mday);
  std::snprintf(hh, sizeof hh, "%02d", when.tm_hour);
  std::snprintf(mi, sizeof mi, "%02d", when.tm_min);
  std::snprintf(ss, sizeof ss, "%02d", when.tm_sec);
  std::snprintf(out, outSize, kCaptureNameFormat, baseName, yy, mo, dd, hh, mi, ss);
}

int SaveScreenCapture() {
  std::error_code ec;
  // Serves twice: as the parent of the default folder, and as the directory to return to after the
  // dialog. If it cannot be read, "." stands in and nothing is restored.
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  char defaultFolder[kCapFolderBytes];
  std::snprintf(defaultFolder, sizeof defaultFolder, "%s/savedata", ec ? "." : Utf8ToCp932(cwd.string()).c_str());
  char capFolder[kCapFolderBytes];
  ReadRegString(GetRegGlobal(), GetRegLocal(), "CapFolder", defaultFolder, capFolder, sizeof capFolder);

  Page* front = GetFrontbuffer();
  // Tested before the dialog opens, so the user is not asked for a path that could not be used.
  if (!front || front->is8bit) return -1;

  std::tm now{};
  LocalNow(&now);
  char name[520];
  FormatCaptureName(name, sizeof name, CaptureBaseName(), now);

  SavePathRequest req;
  req.titleCp932 = kTitleCapture;
  req.filter = "BMP Files (*.BMP)|*.bmp";
  req.defaultExt = "bmp";
  // The folder and the name are CP932, while the request takes UTF-8, so both are converted before
  // they are joined.
  req.initialPath = Cp932ToUtf8(capFolder) + "/" + Cp932ToUtf8(name);
  req.confirmOverwrite = true;

  auto& hooks = GetGeneralBuiltinHooks();
  if (hooks.setImeOpen) hooks.setImeOpen(true);
  std::string path;
  const ChooserResult chosen = Dialogs().AskSavePath(req, path);

  // Starts as failure. Cancelling the dialog therefore returns -1 without a message, and only a
  // completed write changes it to 0.
  int result = -1;
  if (chosen == ChooserResult::Failed) {
    ShowErrorBox("%s", kMsgError);
  } else if (chosen == ChooserResult::Chosen) {
    // Counts bytes, not characters: 191 pass and 192 are refused.
    if (path.size() >= kMaxCapturePath)
      ShowErrorBox("%s", kMsgNameTooLong);
    else if (!path.empty() && WriteScreenBmp(path.c_str()) == 0)
      result = 0;
  }
  // Done after the write, so a relative path is resolved against the directory that was current
  // when the dialog returned.
  if (!ec) std::filesystem::current_path(cwd, ec);
  if (hooks.setImeOpen) hooks.setImeOpen(false);
  if (hooks.resetInput) hooks.resetInput();

  if (result == 0) {
    // CapFolder changes only after a successful write. Trailing slashes go because the next
    // proposal adds its own, but the size test keeps the root folder "/" whole.
    std::string folder = std::filesystem::path(path).parent_path().string();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    WriteRegString(GetRegGlobal(), GetRegLocal(), "CapFolder", Utf8ToCp932(folder).c_str());
  }
  return result;
}
