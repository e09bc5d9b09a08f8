// Encoder of RC8 and RCT pictures, for test fixtures and fuzz seeds. Greedy: at every
// position the longest back-reference among the format's fixed offsets, else literals.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace picenc {

// Compressed data blocks of packed pixels (RC8: one index per pixel; RCT: B, G, R).
std::vector<uint8_t> EncodeRc8Data(const uint8_t* pixels, int width, int height);
std::vector<uint8_t> EncodeRctData(const uint8_t* bgr, int width, int height);

// Whole files. palette: 256 entries of B, G, R.
std::vector<uint8_t> MakeRc8File(const uint8_t* pixels, int width, int height, const uint8_t* palette);
std::vector<uint8_t> MakeRc8FileFromData(int width, int height, const uint8_t* palette, const std::vector<uint8_t>& data);
// scrambled: the block gets the check mark and is scrambled with the current picture key.
// baseName non-empty: a difference picture naming its base.
std::vector<uint8_t> MakeRctFile(const uint8_t* bgr, int width, int height, bool scrambled = false,
                                 const std::string& baseName = std::string());
std::vector<uint8_t> MakeRctFileFromData(int width, int height, const std::vector<uint8_t>& data, bool scrambled = false,
                                         const std::string& baseName = std::string());

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace picenc
