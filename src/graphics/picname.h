// Picture names: CP932-aware splitting into folder, base name and extension, the
// case-insensitive comparison used for picture names, and the alpha-companion mark.
#pragma once
#include <string>

// The name without folder and extension ("bg\\ev01.bmp" -> "ev01").
std::string PicBaseName(const char* name);
// The extension with its dot, or empty ("ev01.PNG" -> ".PNG").
std::string PicExtension(const char* name);
// Case-insensitive for single-byte letters; double-byte characters compare exactly.
bool PicNameEquals(const char* a, const char* b);
std::string PicNameUpper(const char* name);
// 1 when the name with a "." appended contains "_." (ev01_, ev01_.png, ev01_.rct).
int IsAlphaName(const char* name);
// The path with a final "_" of its base name removed (bg\\ev01_.png -> bg\\ev01.png).
std::string RemoveAlphaMark(const char* name);
