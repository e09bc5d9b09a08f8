// The five modal settings dialogs (speeds, sound, per-character voices, text font,
// extended options) over the platform's dialog host, and the font list and preview they
// share with the tabbed configuration dialog.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog_host.h"

// Each returns what the dialog ended with: 1 OK, 2 cancel.
int32_t OpenSpeedDialog();
// The registry writes the speed and volume dialogs make on OK, shared with the tabbed dialog.
void StoreSpeedSettings();
void StoreVolumeSettings();
int32_t OpenVolumeDialog();
int32_t OpenVoiceSetupDialog();
int32_t OpenFontDialog();
int32_t OpenExtraSetupDialog();

// The LOGFONT the font dialogs preview.
struct FontPreview {
  int32_t height = 24;
  int32_t width = 12;
  int32_t weight = 400;
  int32_t charset = 128;         // Shift-JIS
  int32_t pitchAndFamily = 1;    // FIXED_PITCH, or VARIABLE_PITCH (2)
  char face[32] = {};
};
extern FontPreview gFontPreview;
// Height 24, width 12 (10 with proportional faces allowed), weight 400, Shift-JIS,
// fixed or variable pitch by gAllowProportional, and the face.
void BuildFontPreview(const char* face);

// One font family as the system enumerates it.
struct FontFamilyInfo {
  std::string fullName;  // CP932
  std::string face;      // the LOGFONT face, CP932
  int32_t charset = 128;
  int32_t pitchAndFamily = 1;
  int32_t fontType = 4;  // TRUETYPE_FONTTYPE; 1 raster, 2 device
};
using FontFamilySource = std::vector<FontFamilyInfo> (*)();
// Null restores the installed families (fontconfig, the fonts a game added included).
void SetFontFamilySource(FontFamilySource source);
// The list the font dialogs offer and the entry that matches gFontFace (-1: none).
std::vector<std::string> BuildFontList(int32_t* selected);
// Equal ignoring the case of ASCII and full-width Latin letters (CP932).
bool FaceEqualsFolded(const char* a, const char* b);

// The font page's paint: the texts the preview draws at the two lines.
extern const char kFontSample[];  // "文字サンプルです。１２３４" in CP932
// Paints the preview: the face name and the sample, black on the button face, in the
// preview's font as the text renderer's font engine draws it.
void PaintFontPreview(plat::PictureData& out, const FontPreview& preview);

// A trackbar with its end captions: "高速" / "低速" for speeds, else "最小" / "最大".
plat::Control& AddTrackbar(plat::Dialog& d, int32_t id, const char* caption, bool speed);
// A group box that frames the controls whose box is the given number.
plat::Control& AddGroupBox(plat::Dialog& d, int32_t box, const char* caption);

// Control ids the dialogs share.
enum : int32_t { ID_OK = 1, ID_CANCEL = 2, ID_RESET = 1000, ID_FONT_LIST = 1009, ID_FONT_PREVIEW = 0x7F01 };
// The ids of the thirty per-character boxes and the fifteen labels.
extern const int32_t kVoiceBoxIds[30];
extern const int32_t kVoiceLabelIds[15];

// The dialogs hold UTF-8 (the platform's text); engine text crosses in CP932, where a
// typed character CP932 cannot write is left out.
std::string ModelText(const char* cp932);
std::string EngineText(const std::string& utf8);
