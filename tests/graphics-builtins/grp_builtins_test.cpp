// Drawing built-ins through the dispatcher: results, refusals and dirty marks.
#include <cstring>

#include "builtins_fixture.h"
#include "graphics/kernels_geometry.h"
#include "platform/clock.h"

namespace {

uint8_t* Px(const Page* p, int32_t x, int32_t y) { return PageRow(p, y) + x * (p->is8bit ? 1 : 3); }
// Returns the bytes in memory order: blue, green, red. A script colour holds blue in bits 16 to 23
// and red in the low byte, so 0x00332211 reads back here as 0x33, 0x22, 0x11.
std::vector<uint8_t> Rgb(const Page* p, int32_t x, int32_t y) { return {Px(p, x, y), Px(p, x, y) + 3}; }
std::vector<uint8_t> Bytes(const Page* p) {
  std::vector<uint8_t> out;
  const int32_t n = p->width * (p->is8bit ? 1 : 3);
  for (int32_t y = 0; y < p->height; ++y) out.insert(out.end(), PageRow(p, y), PageRow(p, y) + n);
  return out;
}
// Lists the cells row by row. The expected lists below follow from cells of 100 x 100 pixels, with
// a part cell at the edge counting as a whole one: a 250 x 150 page has 3 x 2.
std::vector<uint8_t> Cells(const DirtyCellMap* m) { return {m->cells, m->cells + m->columns * m->rows}; }
// Steps by bytes, not pixels, so the three channels of a 24-bit pixel differ as well. Values wrap
// at 256; on an 8-bit page, pixel (2, 3) holds 2 * 7 + 3 * 13 = 53.
void Ramp(Page* p) {
  const int32_t n = p->width * (p->is8bit ? 1 : 3);
  for (int32_t y = 0; y < p->height; ++y)
    for (int32_t x = 0; x < n; ++x) PageRow(p, y)[x] = static_cast<uint8_t>(x * 7 + y * 13);
}

}  // namespace

TEST_F(GfxBuiltinsTest, ColoursPixelsAndFills) {
  // Each channel is limited to 0..255 before packing, red lowest: 255 + 0 * 256 + 128 * 65536 =
  // 8388863.
  EXPECT_EQ(Call("rgb", {300, -5, 128}), 8388863);
  EXPECT_EQ(Call("rgba", {1, 2, 3, 999}), static_cast<int32_t>(0xFF030201u));

  Page* full = P(Call("page_create", {250, 150}));
  // The third argument 0 asks for an 8-bit page; without it the page has 24 bits.
  Page* eight = P(Call("page_create", {4, 4, 0}));
  eight->palette[9] = RgbQuad{30, 20, 10, 0};
  // The tests hold a map while they look at the marks and release it when done.
  DirtyCellMap* map = RetainDirtyMap(full);
  EXPECT_EQ(Call("grp_point_set", {H(full), 120, 140, 0x00332211}), 0);
  EXPECT_EQ(Rgb(full, 120, 140), (std::vector<uint8_t>{0x33, 0x22, 0x11}));
  // Pixel (120, 140) lies in column 1 and row 1 of the cells, which is index 1 * 3 + 1 = 4.
  EXPECT_EQ(Cells(map), (std::vector<uint8_t>{0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(Call("grp_point_get", {H(full), 120, 140}), 0x00332211);
  // On an 8-bit page only the low byte of the colour is stored, here as index 9.
  EXPECT_EQ(Call("grp_point_set", {H(eight), 1, 2, 0x7777FF09}), 0);
  EXPECT_EQ(*Px(eight, 1, 2), 9);
  EXPECT_EQ(Call("grp_point_get", {H(eight), 1, 2}), 0x001E140A);  // the palette colour, not the index
  // A point off the page is no error: reading gives -1, writing does nothing, and neither files a
  // report, as the check after the loop confirms.
  for (auto [x, y] : {std::pair{-1, 0}, std::pair{0, 4}, std::pair{4, 0}}) {
    EXPECT_EQ(Call("grp_point_get", {H(eight), x, y}), -1);
    EXPECT_EQ(Call("grp_point_set", {H(eight), x, y, 1}), 0);
  }
  EXPECT_TRUE(TakeErrors().empty());

  // Wipes the mark left by the point above, so that the next list shows the fill alone. Of the 100
  // x 100 box starting at -50, only pixels 0 to 49 are on the page, all in the first cell.
  ClearDirtyMap(map);
  EXPECT_EQ(Call("grp_boxfill", {H(full), -50, -50, 100, 100, 0x00405060}), 0);
  EXPECT_EQ(Rgb(full, 49, 49), (std::vector<uint8_t>{0x40, 0x50, 0x60}));
  EXPECT_EQ(Rgb(full, 50, 49), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(Cells(map), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0}));
  // Transparency 0: almost the colour; 255: almost the old pixel.
  EXPECT_EQ(Call("grp_extboxfill", {H(full), 0, 0, 1, 1, 0x00FFFFFF, 0}), 0);
  EXPECT_EQ(Call("grp_extboxfill", {H(full), 1, 0, 1, 1, 0x00FFFFFF, 255}), 0);
  EXPECT_EQ(Call("grp_extboxfill", {H(full), 2, 0, 1, 1, 0x00FFFFFF, 100000}), 0);  // limited to 256
  // The old pixel weighs T + 1 and the colour 256 - T. At T = 0 blue is (64 + 255 * 256) >> 8 =
  // 255; at the limit of 256 the colour's weight is 0 and the old value stays.
  EXPECT_EQ(Rgb(full, 0, 0), (std::vector<uint8_t>{(0x40 + 255 * 256) >> 8, (0x50 + 255 * 256) >> 8, (0x60 + 255 * 256) >> 8}));
  EXPECT_EQ(Rgb(full, 1, 0), (std::vector<uint8_t>{(0x40 * 256 + 255) >> 8, (0x50 * 256 + 255) >> 8, (0x60 * 256 + 255) >> 8}));
  EXPECT_EQ(Rgb(full, 2, 0), Rgb(full, 1, 0));

  // Tints of 24-bit pages.
  EXPECT_EQ(Call("grp_mulboxfill", {H(full), 10, 10, 2, 2, 0x00FF7F00}), 0);
  // Each channel is multiplied by its tint plus one and divided by 256, so a tint of 255 changes
  // nothing. Green gives 80 * 128 / 256 = 40, and red 96 * 1 / 256 rounds down to 0. The reversal
  // next starts from these results, hence 255 - 40 and 255.
  EXPECT_EQ(Rgb(full, 11, 11), (std::vector<uint8_t>{0x40, (0x50 * 128) >> 8, (0x60 * 1) >> 8}));
  EXPECT_EQ(Call("grp_reverse", {H(full), 11, 11, 1, 1}), 0);
  EXPECT_EQ(Rgb(full, 11, 11), (std::vector<uint8_t>{255 - 0x40, 255 - 40, 255}));
  // Both calls still return 0 on an 8-bit page, so a script cannot tell the refusal from the
  // result; only the reports show it.
  EXPECT_EQ(Call("grp_mulboxfill", {H(eight), 0, 0, 4, 4, 0}), 0);
  EXPECT_EQ(Call("grp_reverse", {H(eight), 0, 0, 4, 4}), 0);
  EXPECT_EQ(TakeErrors(), (std::vector<std::string>{J(u8"grp_mulboxfill : 256色には対応していません。"),
                                                     J(u8"grp_reverse : 256色には対応していません。")}));
  ReleaseDirtyMap(full);
}

TEST_F(GfxBuiltinsTest, SepiaTonesPixelsOrTheWholePalette) {
  Page* full = P(Call("page_create", {3, 1}));
  Call("grp_boxfill", {H(full), 0, 0, 3, 1, 0x00FFFFFF});
  EXPECT_EQ(Call("grp_sepia", {H(full), 0, 0, 2, 1, 0, 0x00FFFFFF}), 0);
  // For white, L = 7 * 255 + 1 = 1786, and between black and white each channel becomes (1786 *
  // 255) >> 11 = 222. White therefore does not stay 255.
  EXPECT_EQ(Rgb(full, 0, 0), (std::vector<uint8_t>{222, 222, 222}));  // L = 1786
  EXPECT_EQ(Rgb(full, 2, 0), (std::vector<uint8_t>{255, 255, 255}));
  // With a transparency: h = T + 1 of the old, 257 - h of the toned.
  EXPECT_EQ(Call("grp_sepia", {H(full), 2, 0, 1, 1, 0, 0x00FFFFFF, 127}), 0);
  // With T = 127 the weights are 128 and 129, so the result is (32640 + 28638) / 256 = 239,
  // rounded down.
  EXPECT_EQ(Px(full, 2, 0)[0], (128 * 255 + 129 * 222) / 256);

  Page* eight = P(Call("page_create", {300, 300, 0}));
  DirtyCellMap* map = RetainDirtyMap(eight);
  // An 8-bit page is toned through its palette, so all 256 entries change although the rectangle
  // is a single pixel. The dirty mark still covers only the cell of that rectangle.
  EXPECT_EQ(Call("grp_sepia", {H(eight), 150, 150, 1, 1, 0x00000080, 0x00FFFFFF}), 0);
  for (int i : {0, 100, 255}) {
    // The index stands in for the brightness, so the check relies on the new page's palette being
    // a grey ramp. Entry 0 has l = 1, and its red is (2048 * 128 + 255) >> 11 = 128, the dark
    // colour's red.
    const int l = 7 * i + 1;
    EXPECT_EQ(eight->palette[i].red, ((2049 - l) * 128 + l * 255) >> 11) << i;
    EXPECT_EQ(eight->palette[i].blue, (l * 255) >> 11) << i;
  }
  EXPECT_EQ(Cells(map), (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
  ReleaseDirtyMap(eight);
  // Off the page: nothing, not even the palette.
  const RgbQuad before = eight->palette[5];
  EXPECT_EQ(Call("grp_sepia", {H(eight), 400, 0, 5, 5, 0, 0}), 0);
  EXPECT_EQ(std::memcmp(&before, &eight->palette[5], 4), 0);
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(GfxBuiltinsTest, CopiesBetweenPagesAndTheirAlphaPages) {
  Page* src8 = P(Call("page_create_withalfa", {8, 8, 0}));
  Ramp(src8);
  Ramp(src8->alphaPage);
  // Gives the index found at the copy's first source pixel a colour of its own, so the check can
  // tell a palette lookup from a copied index.
  src8->palette[Px(src8, 2, 3)[0]] = RgbQuad{1, 2, 3, 0};
  Page* dst24 = P(Call("page_create_withalfa", {250, 20}));
  DirtyCellMap* map = RetainDirtyMap(dst24);
  // 8 onto 24 through the palette, alpha pages alongside; clipped at the source's edge.
  EXPECT_EQ(Call("grp_copy", {H(src8), 2, 3, 100, 100, H(dst24), 198, 5}), 0);
  EXPECT_EQ(Rgb(dst24, 198, 5), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(*Px(dst24->alphaPage, 203, 9), *Px(src8->alphaPage, 7, 7));
  EXPECT_EQ(*Px(dst24->alphaPage, 204, 9), 0);
  EXPECT_EQ(Cells(map), (std::vector<uint8_t>{0, 1, 1}));
  ReleaseDirtyMap(dst24);

  // Swap of equal depths (and alpha pages); both rectangles change.
  Page* a = P(Call("page_create_withalfa", {6, 6}));
  Page* b = P(Call("page_create_withalfa", {6, 6}));
  Ramp(a);
  Ramp(a->alphaPage);
  // Taken before the swap, since the call overwrites both pages. The second page is still all
  // zero, which is why the first must read as zeros afterwards.
  const auto aBytes = Bytes(a), aAlpha = Bytes(a->alphaPage);
  EXPECT_EQ(Call("grp_swap", {H(a), 0, 0, 6, 6, H(b), 0, 0}), 0);
  EXPECT_EQ(Bytes(b), aBytes);
  EXPECT_EQ(Bytes(b->alphaPage), aAlpha);
  EXPECT_EQ(Bytes(a), std::vector<uint8_t>(aBytes.size(), 0));

  // extcopy between 8-bit pages without alpha blends the indices as numbers.
  Page* p8 = P(Call("page_create", {2, 1, 0}));
  Page* q8 = P(Call("page_create", {2, 1, 0}));
  Call("grp_boxfill", {H(p8), 0, 0, 2, 1, 200});
  Call("grp_boxfill", {H(q8), 0, 0, 2, 1, 100});
  EXPECT_EQ(Call("grp_extcopy", {H(p8), 0, 0, 2, 1, H(q8), 0, 0, 128}), 0);
  // The old index weighs 129 and the new one 128: (12900 + 25600) >> 8 = 150. The palettes take no
  // part.
  EXPECT_EQ(*Px(q8, 0, 0), (129 * 100 + 128 * 200) >> 8);
  // extcopy with a source alpha page: the alpha blend (alpha 0 copies the colour).
  Page* fg = P(Call("page_create_withalfa", {2, 1}));
  Call("grp_boxfill", {H(fg), 0, 0, 2, 1, 0x00102030});
  // An alpha page has a handle of its own and can be drawn on like another page. Pixel 0 keeps
  // alpha 0 and takes the colour in full; pixel 1 gets 255 and adds nothing visible to the black
  // background.
  Call("grp_boxfill", {H(fg->alphaPage), 1, 0, 1, 1, 255});
  Page* bg = P(Call("page_create", {2, 1}));
  EXPECT_EQ(Call("grp_extcopy", {H(fg), 0, 0, 2, 1, H(bg), 0, 0}), 0);
  EXPECT_EQ(Rgb(bg, 0, 0), (std::vector<uint8_t>{0x10, 0x20, 0x30}));  // B, G, R
  EXPECT_EQ(Rgb(bg, 1, 0), (std::vector<uint8_t>{0, 0, 0}));

  // The 8-bit multiplies.
  Call("grp_boxfill", {H(p8), 0, 0, 2, 1, 127});
  Call("grp_boxfill", {H(q8), 0, 0, 2, 1, 200});
  EXPECT_EQ(Call("grp_mulcopy", {H(p8), 0, 0, 1, 1, H(q8), 0, 0}), 0);
  EXPECT_EQ(Call("grp_revmulcopy", {H(p8), 0, 0, 1, 1, H(q8), 1, 0}), 0);
  // The plain multiply gives 128 * 200 / 256 = 100. The reversed one multiplies the complements,
  // 55 * 129 / 256 = 27, and takes that from 255, giving 228, so it brightens where the first
  // darkens.
  EXPECT_EQ(*Px(q8, 0, 0), (128 * 200) >> 8);
  EXPECT_EQ(*Px(q8, 1, 0), 255 - ((55 * 129) >> 8));
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(GfxBuiltinsTest, RefusalsComeInTheirOrderAndDrawNothing) {
  const int32_t f = Call("page_create_withalfa", {4, 4});
  const int32_t e = Call("page_create", {4, 4, 0});
  const int32_t plain = Call("page_create", {4, 4});
  const int32_t bad = 4242;
  // A table needs one entry for each of the 256 index values. The second array is one short, the
  // smallest shortage that must be refused.
  const IntArray table{std::vector<int32_t>(256, 7)};
  const IntArray shortTable{std::vector<int32_t>(255, 7)};
  Call("grp_boxfill", {f, 0, 0, 4, 4, 0x00ABCDEF});
  Call("grp_boxfill", {e, 0, 0, 4, 4, 0x12});
  Call("grp_boxfill", {plain, 0, 0, 4, 4, 0x00ABCDEF});
  // The pages were filled with non-zero values first, so a refused call that cleared or drew on
  // them would differ from these copies.
  const auto fBytes = Bytes(P(f)), eBytes = Bytes(P(e));
  const std::string src = J(u8"転送元ページが存在しません"), dst = J(u8"転送先ページが存在しません");
  struct Case {
    const char* builtin;
    std::vector<Arg> args;
    // The complete report without its location prefix, which TakeErrors removes. Where a case has
    // more than one thing wrong, such as two bad handles, the text shows which check comes first.
    std::string message;
  } cases[] = {
      {"grp_point_get", {bad, 0, 0}, J(u8"grp_point_get : ページが存在しません")},
      {"grp_point_set", {bad, 0, 0, 0}, J(u8"grp_point_set : ページが存在しません")},
      {"grp_boxfill", {bad, 0, 0, 1, 1, 0}, J(u8"grp_boxfill : ページが存在しません")},
      {"grp_extboxfill", {bad, 0, 0, 1, 1, 0, 0}, J(u8"grp_extboxfill : ページが存在しません")},
      {"grp_mulboxfill", {bad, 0, 0, 1, 1, 0}, J(u8"grp_mulboxfill : ページが存在しません")},
      {"grp_reverse", {bad, 0, 0, 1, 1}, J(u8"grp_reverse : ページが存在しません")},
      {"grp_sepia", {bad, 0, 0, 1, 1, 0, 0}, J(u8"grp_sepia : ページが存在しません")},
      {"grp_copy", {bad, 0, 0, 4, 4, bad, 0, 0}, "grp_copy : " + src},
      {"grp_copy", {f, 0, 0, 4, 4, bad, 0, 0}, "grp_copy : " + dst},
      {"grp_copy", {f, 0, 0, 4, 4, e, 0, 0}, J(u8"grp_copy : 24Bit->8Bitのコピーです")},
      {"grp_swap", {bad, 0, 0, 4, 4, f, 0, 0}, "grp_swap : " + src},
      {"grp_swap", {f, 0, 0, 4, 4, bad, 0, 0}, "grp_swap : " + dst},
      {"grp_swap", {f, 0, 0, 4, 4, e, 0, 0}, J(u8"grp_swap : 24Bit->8Bitのコピーです")},
      {"grp_swap", {e, 0, 0, 4, 4, f, 0, 0}, J(u8"grp_swap : 8Bit->24Bitのコピーです")},
      {"grp_extcopy", {bad, 0, 0, 4, 4, f, 0, 0}, "grp_extcopy : " + src},
      {"grp_extcopy", {f, 0, 0, 4, 4, bad, 0, 0}, "grp_extcopy : " + dst},
      {"grp_extcopy", {plain, 0, 0, 4, 4, e, 0, 0}, J(u8"grp_extcopy : 転送先に8ビットは指定できません")},
      {"grp_mulcopy", {bad, 0, 0, 4, 4, e, 0, 0}, "grp_mulcopy : " + src},
      {"grp_mulcopy", {e, 0, 0, 4, 4, bad, 0, 0}, "grp_mulcopy : " + dst},
      {"grp_mulcopy", {e, 0, 0, 4, 4, f, 0, 0}, J(u8"grp_mulcopy : 転送元、転送先共にに8ビットしか指定できません")},
      {"grp_revmulcopy", {bad, 0, 0, 4, 4, e, 0, 0}, "grp_revmulcopy : " + src},
      {"grp_revmulcopy", {e, 0, 0, 4, 4, bad, 0, 0}, "grp_revmulcopy : " + dst},
      {"grp_revmulcopy", {f, 0, 0, 4, 4, e, 0, 0}, J(u8"grp_revmulcopy : 転送元、転送先共にに8ビットしか指定できません")},
      {"grp_alfa_tabled_copy", {bad, 0, 0, 4, 4, f, 0, 0, e, table}, "grp_alfa_tabled_copy : " + src},
      {"grp_alfa_tabled_copy", {f, 0, 0, 4, 4, bad, 0, 0, e, table}, "grp_alfa_tabled_copy : " + dst},
      {"grp_alfa_tabled_copy", {plain, 0, 0, 4, 4, f, 0, 0, bad, table},
       J(u8"grp_alfa_tabled_copy : αのベースページが存在しません")},
      {"grp_alfa_tabled_copy", {plain, 0, 0, 4, 4, f, 0, 0, plain, table},
       J(u8"grp_alfa_tabled_copy : αのページが８ビットでは有りません")},
      {"grp_alfa_tabled_copy", {plain, 0, 0, 4, 4, e, 0, 0, e, table}, J(u8"grp_alfa_tabled_copy : 24Bit->8Bitのコピーです")},
      {"grp_alfa_tabled_copy", {plain, 0, 0, 4, 4, f, 0, 0, e, shortTable},
       J(u8"grp_alfa_tabled_copy : 配列の要素が不足しています。")},
      {"grp_alfa_tabled_copy", {plain, 0, 0, 4, 4, f, 0, 0, e, 5}, J(u8"grp_alfa_tabled_copy : 配列の要素が不足しています。")},
      {"make_alfa_table", {bad, e, table}, "make_alfa_table : " + src},
      {"make_alfa_table", {e, bad, table}, "make_alfa_table : " + dst},
      {"make_alfa_table", {f, e, table}, J(u8"make_alfa_table : 転送元αのページが８ビットでは有りません")},
      {"make_alfa_table", {e, f, table}, J(u8"make_alfa_table : 転送先αのページが８ビットでは有りません")},
      {"make_alfa_table", {e, e, shortTable}, J(u8"make_alfa_table : 配列の要素が不足しています。")},
      {"grp_modify_copy", {bad, 0, 0, 4, 4, f, 0, 0, 4, 4, 10.0f, 1.0f, 1.0f}, "grp_modify_copy : " + src},
      {"grp_modify_copy", {f, 0, 0, 4, 4, bad, 0, 0, 4, 4, 10.0f, 1.0f, 1.0f}, "grp_modify_copy : " + dst},
      {"make_mosaic", {bad, 0, 0, 4, 4, f, 0, 0, 2}, "make_mosaic : " + src},
      {"make_mosaic", {f, 0, 0, 4, 4, bad, 0, 0, 2}, "make_mosaic : " + dst},
      {"make_mosaic", {plain, 0, 0, 4, 4, e, 0, 0, 2}, J(u8"make_mosaic : 8Bitには対応していません")},
      {"grp_modcopy", {bad, 0, 0, 4, 4, f, 0, 0, 4, 4}, "grp_modcopy : " + src},
      {"grp_modcopy", {f, 0, 0, 4, 4, bad, 0, 0, 4, 4}, "grp_modcopy : " + dst},
      {"fuchidori_copy", {bad, f, e, 0, 0, table}, "fuchidori_copy : " + src},
      {"fuchidori_copy", {f, bad, e, 0, 0, table}, "fuchidori_copy : " + dst},
      {"fuchidori_copy", {plain, f, bad, 0, 0, table}, J(u8"fuchidori_copy : αテーブルページが存在しません")},
      {"fuchidori_copy", {plain, f, plain, 0, 0, table}, J(u8"fuchidori_copy : αテーブルページが８ビットでは有りません")},
      {"fuchidori_copy", {plain, e, e, 0, 0, table}, J(u8"fuchidori_copy : 8bitには対応していません")},
      {"fuchidori_copy", {plain, f, e, 0, 0, shortTable}, J(u8"fuchidori_copy : 配列の要素が不足しています。")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(c.builtin, c.args), 0) << c.builtin;
    // Comparing whole lists also proves that a refusal files exactly one report. Taking the
    // reports empties the store, so no case sees those of the one before.
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{c.message}) << c.builtin;
    EXPECT_EQ(Bytes(P(f)), fBytes) << c.builtin;
    EXPECT_EQ(Bytes(P(e)), eBytes) << c.builtin;
  }
}

TEST_F(GfxBuiltinsTest, TablesMapAlphaAndTheTabledCopy) {
  Page* base = P(Call("page_create", {4, 2, 0}));
  Ramp(base);
  Page* mapped = P(Call("page_create", {3, 3, 0}));
  // More than 256 entries are accepted; an 8-bit value cannot reach the surplus.
  std::vector<int32_t> values(300);
  for (int i = 0; i < 300; ++i) values[i] = 300 - 2 * i;  // limited to 0..255 on the way
  DirtyCellMap* map = RetainDirtyMap(mapped);
  EXPECT_EQ(Call("make_alfa_table", {H(base), H(mapped), IntArray{values}}), 0);
  // Pixel (2, 1) of the base holds 27, so the entry is 300 - 54 = 246. The limits matter at the
  // ends: entry 0 is 300 and becomes 255, and those above 150 are negative and become 0.
  EXPECT_EQ(*Px(mapped, 2, 1), std::clamp(300 - 2 * *Px(base, 2, 1), 0, 255));
  // The pages share 3 x 2 pixels, so row 2 of the target keeps its zeros.
  EXPECT_EQ(*Px(mapped, 0, 2), 0);  // outside the common area
  EXPECT_EQ(map->cells[0], 1);
  ReleaseDirtyMap(mapped);

  // The tabled copy: the mapped alpha base decides per pixel; the source's own alpha stays.
  Page* src = P(Call("page_create_withalfa", {4, 2}));
  Call("grp_boxfill", {H(src), 0, 0, 4, 2, 0x00FFFFFF});
  Page* dst = P(Call("page_create", {4, 2}));
  std::vector<int32_t> cut(256, 255);
  // In this base only pixel (1, 0) holds the value 7, so it alone gets alpha 0 and is copied. The
  // others get 255 and leave the black target as it was.
  cut[*Px(base, 1, 0)] = 0;
  // The call maps the alpha base into a page of its own for the duration of the copy; the count
  // shows that none is left over.
  const int before = CountPages();
  EXPECT_EQ(Call("grp_alfa_tabled_copy", {H(src), 0, 0, 4, 2, H(dst), 0, 0, H(base), IntArray{cut}}), 0);
  EXPECT_EQ(CountPages(), before);  // the mapped page is gone again
  EXPECT_EQ(Rgb(dst, 1, 0), (std::vector<uint8_t>{255, 255, 255}));
  EXPECT_EQ(Rgb(dst, 0, 0), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(Bytes(src->alphaPage), std::vector<uint8_t>(8, 0));
  // A smaller alpha base covers only its own part.
  Page* tiny = P(Call("page_create", {1, 1, 0}));
  EXPECT_EQ(Call("grp_alfa_tabled_copy", {H(src), 0, 0, 4, 2, H(dst), 0, 0, H(tiny), IntArray{std::vector<int32_t>(256, 0)}}), 0);
  EXPECT_EQ(Rgb(dst, 0, 0), (std::vector<uint8_t>{255, 255, 255}));
  EXPECT_EQ(Rgb(dst, 0, 1), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(GfxBuiltinsTest, GeometricCopiesMarkTheRectanglesPassed) {
  Page* src = P(Call("page_create_withalfa", {40, 30}));
  Ramp(src);
  Ramp(src->alphaPage);
  Page* dst = P(Call("page_create_withalfa", {400, 300}));
  Page* ref = P(Call("page_create_withalfa", {400, 300}));
  DirtyCellMap* map = RetainDirtyMap(dst);
  EXPECT_EQ(Call("grp_modify_copy", {H(src), 0, 0, 40, 30, H(dst), 150, 50, 120, 90, 30.0f, 1.5f, 2.0f}), 0);
  const PageRect s{0, 0, 40, 30}, d{150, 50, 120, 90};
  // The same numbers go straight to the routine on an equal page, so the test checks how the
  // built-in passes its arguments on, while the drawing rules have their own tests.
  RotateScaleCopy(src, &s, ref, &d, 30.0f, 1.5f, 2.0f);
  EXPECT_EQ(Bytes(dst), Bytes(ref));
  EXPECT_EQ(Bytes(dst->alphaPage), Bytes(ref->alphaPage));
  // The marks cover the whole destination rectangle, columns 150 to 269 and rows 50 to 139,
  // however little of it the turned picture fills.
  EXPECT_EQ(Cells(map), (std::vector<uint8_t>{0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0}));

  ClearDirtyMap(map);
  EXPECT_EQ(Call("grp_modcopy", {H(src), 0, 0, 40, 30, H(dst), 0, 0, 80, 60}), 0);
  // Doubling in both directions must carry the last source pixel into the last destination pixel.
  EXPECT_EQ(Rgb(dst, 79, 59), Rgb(src, 39, 29));
  EXPECT_EQ(*Px(dst->alphaPage, 79, 59), *Px(src->alphaPage, 39, 29));
  EXPECT_EQ(Cells(map), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  ReleaseDirtyMap(dst);
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(GfxBuiltinsTest, MosaicCellsAreCentredAndUniform) {
  Page* src = P(Call("page_create", {10, 10}));
  Ramp(src);
  Page* dst = P(Call("page_create", {12, 12}));
  // The pixels averaged for a cell are picked at random, so the generator is seeded to make the
  // picture repeatable.
  EngineSrand(1);
  EXPECT_EQ(Call("make_mosaic", {H(src), 0, 0, 10, 10, H(dst), 1, 1, 4}), 0);
  // Columns and rows of cells: 1, 4, 4, 1 pixels from (1, 1).
  const int32_t edges[] = {1, 2, 6, 10, 11};
  for (int cx = 0; cx < 4; ++cx)
    for (int cy = 0; cy < 4; ++cy) {
      const auto first = Rgb(dst, edges[cx], edges[cy]);
      // An ASSERT ends the test at the first uneven pixel instead of reporting each one in the
      // cell.
      for (int32_t x = edges[cx]; x < edges[cx + 1]; ++x)
        for (int32_t y = edges[cy]; y < edges[cy + 1]; ++y) ASSERT_EQ(Rgb(dst, x, y), first) << x << "," << y;
      // Compares with the cell to the left. Without it, a picture of one single colour would pass
      // the evenness check.
      if (cx > 0) {
        EXPECT_NE(Rgb(dst, edges[cx - 1], edges[cy]), first);
      }
    }
  EXPECT_EQ(Rgb(dst, 0, 0), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(Rgb(dst, 11, 11), (std::vector<uint8_t>{0, 0, 0}));
  // A one-pixel cell takes its own pixel three times.
  EXPECT_EQ(Rgb(dst, 1, 1), Rgb(src, 0, 0));
  EXPECT_EQ(Call("make_mosaic", {H(src), 0, 0, 10, 10, H(dst), 1, 1, -3}), 0);  // taken as 1: a copy
  EXPECT_EQ(Rgb(dst, 5, 7), Rgb(src, 4, 6));
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(GfxBuiltinsTest, EdgingCopyOverTheSharedArea) {
  Page* src = P(Call("page_create", {6, 5}));
  Ramp(src);
  Page* table = P(Call("page_create", {4, 9, 0}));
  Page* dst = P(Call("page_create", {20, 20}));
  EXPECT_EQ(Call("fuchidori_copy", {H(src), H(dst), H(table), 3, 2, IntArray{std::vector<int32_t>(256, 0)}}), 0);
  // The source is 6 x 5 and the table 4 x 9, so 4 x 5 pixels are shared: 12 bytes in each of 5
  // rows. An entry of 0 copies the source pixel.
  for (int32_t y = 0; y < 5; ++y) EXPECT_EQ(0, std::memcmp(Px(dst, 3, 2 + y), Px(src, 0, y), 12)) << y;
  EXPECT_EQ(Rgb(dst, 7, 2), (std::vector<uint8_t>{0, 0, 0}));  // beyond the table's width
  std::vector<int32_t> entries(256, 0);
  entries[5] = static_cast<int32_t>(0x80FF0000u);
  Call("grp_point_set", {H(table), 1, 1, 5});
  // Moved one to the left, the table's column 0 falls off the page and its pixel (1, 1) lands on
  // (0, 1). That pixel's entry paints pure blue without looking at the source colour.
  EXPECT_EQ(Call("fuchidori_copy", {H(src), H(dst), H(table), -1, 0, IntArray{entries}}), 0);
  EXPECT_EQ(Rgb(dst, 0, 1), (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_TRUE(TakeErrors().empty());
}

// No pixels are compared. Apart from the sanitizers, only the checks inside Call apply: one
// integer result and a balanced stack for each call.
TEST_F(GfxBuiltinsTest, WildRectanglesAreClippedWithoutStrayAccess) {
  // Under the sanitizers: no overflow and no access outside a page, whatever the numbers.
  const int32_t f = Call("page_create_withalfa", {130, 110});
  const int32_t g = Call("page_create_withalfa", {120, 105});
  const int32_t e = Call("page_create", {50, 40, 0});
  const IntArray table{std::vector<int32_t>(256, 0x8312ABCD)};
  // The extremes make a sum such as x + width overflow 32 bits, while 7 and 101 give rectangles
  // that partly fit, so both the early exits and the real drawing run.
  const int32_t wild[] = {INT32_MIN, -200, -1, 0, 7, 101, INT32_MAX};
  for (int32_t a : wild)
    for (int32_t b : wild) {
      Call("grp_point_set", {f, a, b, 1});
      Call("grp_boxfill", {f, a, b, b, a, 0x123456});
      Call("grp_extboxfill", {f, a, a, b, b, 0x123456, a});
      Call("grp_mulboxfill", {f, b, a, a, b, 0x123456});
      Call("grp_reverse", {f, a, b, b, b});
      Call("grp_sepia", {e, a, b, a, b, 1, 2, b});
      Call("grp_copy", {f, a, b, a, b, g, b, a});
      Call("grp_swap", {f, b, a, b, a, g, a, b});
      Call("grp_extcopy", {f, a, b, b, b, g, a, a, b});
      // Source and target are the same page here, so the rectangles may also overlap.
      Call("grp_mulcopy", {e, a, b, a, b, e, b, a});
      Call("grp_alfa_tabled_copy", {f, a, b, b, a, g, b, b, e, table});
      Call("make_mosaic", {f, a, b, b, a, g, b, a, a});
      Call("grp_modcopy", {f, a, b, b, a, g, b, a, a, b});
      Call("grp_modcopy", {e, b, 3, 9, a, f, a, 5, b, 60});
      Call("fuchidori_copy", {f, g, e, a, b, table});
      Call("pic_unpack", {f, Str{"none"}, a, b});
      // Angle 0 leads to the scaler and 45 to the rotation, so each set of numbers goes through
      // both.
      for (float angle : {0.0f, 45.0f}) {
        Call("grp_modify_copy", {f, a, b, b, a, g, b, a, a, b, angle, 1.5f, 0.75f});
        Call("grp_modify_copy", {e, b, a, 30, 20, f, a, 3, 60, b, angle, 1.0f, 1.0f});
        // Turns the wild number into a scale, from about -2147 through 0 to about 2147, with a
        // vertical scale so large that the step between source rows falls below 1/16384 pixel.
        Call("grp_modify_copy", {f, 0, 0, 130, 110, g, a, b, 120, 105, angle, 1e-6f * static_cast<float>(b), 40000.0f});
      }
    }
  // Drops whatever the refused calls reported; their number and wording do not matter here.
  TakeErrors();
}
