// Page and picture built-ins through the dispatcher.
#include <cstring>

#include "builtins_fixture.h"
#include "graphics/image_cache.h"

namespace {

// Goes row by row through PageRow, so padding between rows is left out and two pages compare by
// pixels alone. A 3 x 4 page gives 12 bytes in 8-bit form and 36 in 24-bit form.
std::vector<uint8_t> Bytes(const Page* p) {
  std::vector<uint8_t> out;
  const int32_t n = p->width * (p->is8bit ? 1 : 3);
  for (int32_t y = 0; y < p->height; ++y) out.insert(out.end(), PageRow(p, y), PageRow(p, y) + n);
  return out;
}

// A w x h RGBA PNG: colour (x, y, 7) and alpha a(x, y) = 40 * x + y.
std::vector<uint8_t> RgbaPng(int w, int h) {
  gfxtest::PngSpec spec;
  spec.width = w, spec.height = h, spec.colorType = 6;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Samples go in as R, G, B, A. The cast keeps the low byte, so the alpha formula holds only
      // up to 255; the 6 x 3 picture used below peaks at 40 * 5 + 2 = 202.
      for (int v : {x, y, 7, 40 * x + y}) spec.samples.push_back(static_cast<uint8_t>(v));
    }
  return gfxtest::WritePng(spec);
}

// All three channels get the same value, so checks on this picture do not depend on channel order.
// Colour type 2 has no alpha channel, which makes it the counterpart to RgbaPng.
std::vector<uint8_t> RgbPng(int w, int h, uint8_t v) {
  gfxtest::PngSpec spec;
  spec.width = w, spec.height = h, spec.colorType = 2;
  spec.samples.assign(static_cast<size_t>(3) * w * h, v);
  return gfxtest::WritePng(spec);
}

}  // namespace

// A width or height of 0 or less is reported, yet a page still comes back with that side raised to
// 1. The optional third argument picks the depth: 0 gives 8-bit, while 2 or nothing gives 24-bit.
TEST_F(GfxBuiltinsTest, PagesAreMadeClearedAndSizesAreRaisedToOne) {
  struct Case {
    const char* builtin;
    std::vector<Arg> args;
    int32_t w, h;
    bool is8bit, alpha;
    std::string error;
  } cases[] = {
      {"page_create", {0, 5}, 1, 5, false, false, J(u8"page_create : 大きさが０以下のページは作成できません")},
      {"page_create", {7, -3, 0}, 7, 1, true, false, J(u8"page_create : 大きさが０以下のページは作成できません")},
      {"page_create", {3, 4, 0}, 3, 4, true, false, ""},
      {"page_create", {3, 4, 2}, 3, 4, false, false, ""},
      {"page_create_withalfa", {-1, -1}, 1, 1, false, true,
       J(u8"page_create_withalfa : 大きさが０以下のページは作成できません")},
      {"page_create_withalfa", {5, 2, 0}, 5, 2, true, true, ""},
  };
  for (const Case& c : cases) {
    Page* p = P(Call(c.builtin, c.args));
    ASSERT_NE(p, nullptr) << c.builtin;
    // The whole list is compared, so one message is expected even when both sides are bad, as with
    // {-1, -1}.
    EXPECT_EQ(TakeErrors(), c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.error});
    EXPECT_EQ(p->width, c.w);
    EXPECT_EQ(p->height, c.h);
    EXPECT_EQ(p->is8bit, c.is8bit ? 1 : 0);
    EXPECT_EQ(p->locked, 0);
    // The expected length is taken from the page itself; this line checks only that the pixels are
    // zero, the size being checked above.
    EXPECT_EQ(Bytes(p), std::vector<uint8_t>(Bytes(p).size(), 0));
    if (c.is8bit) {
      // Entry i must sum to 3 * i, as in a grey ramp: entry 200 gives 600.
      for (int i = 0; i < 256; ++i) EXPECT_EQ(p->palette[i].red + p->palette[i].green + p->palette[i].blue, 3 * i);
    }
    // Must be an ASSERT: the block below dereferences alphaPage and would crash on null.
    ASSERT_EQ(p->alphaPage != nullptr, c.alpha);
    if (c.alpha) {
      EXPECT_EQ(p->ownsAlpha, 1);
      EXPECT_TRUE(p->alphaPage->is8bit && p->alphaPage->width == c.w && p->alphaPage->height == c.h);
    }
    EXPECT_EQ(Call("page_len_x", {H(p)}), c.w);
    EXPECT_EQ(Call("page_len_y", {H(p)}), c.h);
    EXPECT_EQ(Call("page_is_exist", {H(p)}), 1);
  }
  // A page larger than any surface: no page, and the script hears of it.
  EXPECT_EQ(Call("page_create", {100000, 100000}), 0);
  EXPECT_EQ(TakeErrors(), std::vector<std::string>{J(u8"page_create : ページを作成できません")});
}

TEST_F(GfxBuiltinsTest, ReleaseFreesOwnedAlphaAndRefusesPagesInUse) {
  const int32_t page = Call("page_create_withalfa", {4, 4});
  Page* alpha = P(page)->alphaPage;
  // Taken before the release, because the owned alpha page is freed along with its parent and the
  // pointer then dangles.
  const int32_t alphaHandle = H(alpha);
  EXPECT_EQ(Call("page_release", {page}), 0);
  EXPECT_EQ(Call("page_is_exist", {page}), 0);
  EXPECT_EQ(Call("page_is_exist", {alphaHandle}), 0);
  EXPECT_TRUE(TakeErrors().empty());

  // Handles that were never pages, or are gone.
  const std::string missing = J(u8"ページが存在しません");
  // Covers a handle already released, 0, a negative number and one that was not handed out. The
  // prefix is part of the expected text and can differ from the built-in's name: page_set_antidata
  // reports as set_antidata here.
  struct Refusal {
    const char* builtin;
    std::vector<Arg> args;
    std::string message;
  } refusals[] = {
      {"page_release", {page}, J(u8"page_release : ") + missing},
      {"page_release", {0}, J(u8"page_release : ") + missing},
      {"page_len_x", {12345}, J(u8"page_len_x : ") + missing},
      {"page_len_y", {-1}, J(u8"page_len_y : ") + missing},
      {"page_drawmode", {page, 1}, J(u8"page_drawmode : ") + missing},
      {"get_alfapage", {page}, J(u8"get_alfapage : 指定ページが存在しません")},
      {"page_set_antidata", {page, 0}, J(u8"set_antidata : 設定の親ページが存在しません")},
      {"pic_unpack", {page, Str{"x"}}, J(u8"pic_unpack : ") + missing},
  };
  for (const Refusal& r : refusals) {
    EXPECT_EQ(Call(r.builtin, r.args), 0) << r.builtin;
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{r.message}) << r.builtin;
  }
  // Asking about a handle that is no page is not an error. A stray message would turn up in the
  // exact comparison further down.
  EXPECT_EQ(Call("page_is_exist", {0}), 0);
  EXPECT_EQ(Call("page_is_exist", {static_cast<int32_t>(kFirstPageHandle + 100000)}), 0);

  // A page a sprite shows (by the sprite list's answer) or draws onto stays.
  static Page* shown = nullptr;
  // Static because the lambda below captures nothing and could not reach a local variable.
  shown = P(Call("page_create", {2, 2}));
  GraphicsSpriteQueries q;
  q.isPageUsedBySprite = [](const Page* p) { return p == shown ? 1 : 0; };
  SetGraphicsSpriteQueries(q);
  Page* target = P(Call("page_create", {2, 2}));
  // A referenced dirty map is what marks this page as drawn onto; the query above answers 0 for
  // it. The two pages are thus refused for different reasons with the same message.
  RetainDirtyMap(target);
  const std::string used =
      J(u8"page_release : 指定されたページはスプライトに参照されています\n先にスプライトを解放してください");
  for (Page* p : {shown, target}) {
    EXPECT_EQ(Call("page_release", {H(p)}), 0);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{used});
    EXPECT_EQ(Call("page_is_exist", {H(p)}), 1);
  }
  // Both steps come before the second attempt: the reference is given back, then the map without
  // references is freed. After that the page can be released.
  ReleaseDirtyMap(target);
  FreeUnusedDirtyMaps();
  const int32_t targetHandle = H(target);
  EXPECT_EQ(Call("page_release", {targetHandle}), 0);
  EXPECT_EQ(Call("page_is_exist", {targetHandle}), 0);

  // Locked pages survive a release.
  Page* locked = CreateClearPage24(2, 2, 1);
  // The result is 0 for a release, a refusal and a locked page alike, so only page_is_exist tells
  // them apart. Unlike a page in use, a locked one is kept without a message.
  EXPECT_EQ(Call("page_release", {H(locked)}), 0);
  EXPECT_EQ(Call("page_is_exist", {H(locked)}), 1);
  EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(GfxBuiltinsTest, DrawModeAndAlphaAttachment) {
  Page* page = P(Call("page_create", {300, 120}));
  Page* eight = P(Call("page_create", {300, 120, 0}));
  // Cells are 100 pixels square, so 300 x 120 needs 3 columns and 2 rows; the lower row is only 20
  // pixels high but counts in full. A real mode change must mark all 6.
  DirtyCellMap* map = RetainDirtyMap(page);
  EXPECT_EQ(Call("page_drawmode", {H(page), 0}), 0);
  EXPECT_EQ(map->dirty, 0);  // unchanged mode: nothing marked
  EXPECT_EQ(Call("page_drawmode", {H(page), 1}), 0);
  EXPECT_EQ(page->drawMode, 1);
  EXPECT_EQ(std::vector<uint8_t>(map->cells, map->cells + 6), std::vector<uint8_t>(6, 1));
  EXPECT_EQ(Call("page_drawmode", {H(eight), 1}), 0);
  EXPECT_EQ(TakeErrors(), std::vector<std::string>{J(u8"page_drawmode : ８ビットページは変更できません")});
  EXPECT_EQ(eight->drawMode, 0);
  ReleaseDirtyMap(page);

  Page* owner = P(Call("page_create_withalfa", {300, 120}));
  Page* owned = owner->alphaPage;
  Page* small = P(Call("page_create", {30, 12, 0}));
  Page* full = P(Call("page_create", {300, 120}));
  // Each handle fails one check only: no such page, right size but 24-bit, 8-bit but 30 x 12. A
  // refusal must leave the old alpha page and its ownership as they were.
  struct Case {
    int32_t alpha;
    std::string error;
  } refused[] = {
      {12345, J(u8"set_antidata : αページが存在しません")},
      {H(full), J(u8"page_set_antidata : αデータのページは８ビットで無いといけません")},
      {H(small), J(u8"page_set_antidata : ページの大きさをそろえる必要が有ります。")},
  };
  for (const Case& c : refused) {
    EXPECT_EQ(Call("page_set_antidata", {H(owner), c.alpha}), 0);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{c.error});
    EXPECT_EQ(owner->alphaPage, owned);
    EXPECT_EQ(owner->ownsAlpha, 1);
  }
  // Attaching the owned page again keeps it alive, only without ownership.
  EXPECT_EQ(Call("page_set_antidata", {H(owner), H(owned)}), 0);
  EXPECT_EQ(Call("page_is_exist", {H(owned)}), 1);
  EXPECT_EQ(owner->ownsAlpha, 0);
  EXPECT_EQ(Call("get_alfapage", {H(owner)}), H(owned));
  // Another page replaces it; 0 detaches; an owned one is freed on the way.
  EXPECT_EQ(Call("page_set_antidata", {H(owner), H(eight)}), 0);
  // The former alpha page survives being replaced because the step before cleared ownsAlpha.
  // Below, second still owns its alpha page, so detaching frees it.
  EXPECT_EQ(Call("page_is_exist", {H(owned)}), 1);
  EXPECT_EQ(Call("get_alfapage", {H(owner)}), H(eight));
  Page* second = P(Call("page_create_withalfa", {3, 3}));
  const int32_t secondAlpha = H(second->alphaPage);
  EXPECT_EQ(Call("page_set_antidata", {H(second), 0}), 0);
  EXPECT_EQ(Call("page_is_exist", {secondAlpha}), 0);
  EXPECT_EQ(Call("get_alfapage", {H(second)}), 0);
  EXPECT_TRUE(TakeErrors().empty());

  // A sprite handle answers with its source page's alpha page.
  static Page* source = nullptr;
  source = owner;
  GraphicsSpriteQueries q;
  q.spriteSource = [](uint32_t h) { return h == 77 ? source : nullptr; };
  SetGraphicsSpriteQueries(q);
  EXPECT_EQ(Call("get_alfapage", {77}), H(eight));
  source = full;
  // A source page without an alpha page gives 0 and no message.
  EXPECT_EQ(Call("get_alfapage", {77}), 0);
  EXPECT_TRUE(TakeErrors().empty());
}

// Folder, ending and letter case in a name do not matter: cg\ev01.bmp, ev01 and EV01 all lead to
// ev01.png.
TEST_F(GfxBuiltinsTest, PicturesFromFiles) {
  content_->Write("ev01.png", RgbaPng(6, 3));
  content_->Write("bg.png", RgbPng(5, 4, 9));
  gfxtest::BmpSpec bmp;
  // Eleven 24-bit pixels take 33 bytes, which BMP pads to 36 per row, so this width exercises the
  // padding.
  bmp.width = 11, bmp.height = 2, bmp.bits = 24;
  bmp.pixels.assign(3 * 11 * 2, 50);
  content_->Write("wide.bmp", gfxtest::WriteBmp(bmp));

  // With its companion: the alpha channel as an owned alpha page, 255 - A.
  Page* p = P(Call("page_create_file_withalfa", {Str{"cg\\ev01.bmp"}}));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(TakeErrors().empty());
  EXPECT_EQ(p->is8bit, 0);
  // Pixels are stored B, G, R, so red in column 4 is byte 3 * 4 + 2 = 14.
  EXPECT_EQ(PageRow(p, 2)[3 * 4 + 2], 4);  // R = x
  ASSERT_NE(p->alphaPage, nullptr);
  EXPECT_EQ(p->ownsAlpha, 1);
  // Alpha pages are inverted, 0 being opaque: A is 162 at (4, 2), so 93 is stored.
  EXPECT_EQ(PageRow(p->alphaPage, 2)[4], 255 - (40 * 4 + 2));
  Page* plain = P(Call("page_create_file", {Str{"ev01"}}));
  EXPECT_EQ(plain->alphaPage, nullptr);
  // Asking for alpha on a picture that has none is no error; the page simply comes without one.
  Page* opaque = P(Call("page_create_file_withalfa", {Str{"bg"}}));
  EXPECT_EQ(opaque->alphaPage, nullptr);

  // Missing pictures: a 1 x 1 stand-in, 8-bit for an alpha name.
  struct Missing {
    // A trailing underscore asks for the alpha channel as a picture of its own. The message shows
    // the name without folder and ending, and names page_create_file for both built-ins.
    const char* builtin;
    const char* name;
    std::string base;
    bool is8bit;
  } missing[] = {
      {"page_create_file_withalfa", "nothing_", "nothing_", true},
      {"page_create_file_withalfa", "dir\\nothing.png", "nothing", false},
      {"page_create_file", "nothing", "nothing", false},
  };
  for (const Missing& m : missing) {
    Page* stand = P(Call(m.builtin, {Str{m.name}}));
    ASSERT_NE(stand, nullptr);
    EXPECT_EQ(stand->width * stand->height, 1);
    EXPECT_EQ(stand->is8bit, m.is8bit ? 1 : 0) << m.name;
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{J(u8"page_create_file : ファイル[") + m.base + J(u8"]が存在しません")});
  }

  // Existence and sizes by format, from the cache first.
  EXPECT_EQ(Call("pic_is_exist", {Str{"EV01"}}), 1);
  // The underscore name exists only if the picture has an alpha channel: ev01.png has one, bg.png
  // does not.
  EXPECT_EQ(Call("pic_is_exist", {Str{"ev01_"}}), 1);
  EXPECT_EQ(Call("pic_is_exist", {Str{"bg_"}}), 0);
  struct Size {
    const char* name;
    int32_t w, h;
  } sizes[] = {{"ev01", 6, 3}, {"bg.bmp", 5, 4}, {"wide", 11, 2}, {"ev01_", 6, 3}};
  for (const Size& s : sizes) {
    EXPECT_EQ(Call("pic_len_x", {Str{s.name}}), s.w) << s.name;
    EXPECT_EQ(Call("pic_len_y", {Str{s.name}}), s.h) << s.name;
  }
  EXPECT_TRUE(TakeErrors().empty());
  // A missing picture: 1 at once in product mode; reported and looked for again on Retry
  // in development mode (bounded here).
  SetRunMode(2);
  EXPECT_EQ(Call("pic_len_x", {Str{"gone"}}), 1);
  EXPECT_EQ(Call("pic_len_y", {Str{"gone"}}), 1);
  EXPECT_TRUE(TakeErrors().empty());
  SetRunMode(0);
  // With a limit of 2 the picture is looked for twice and reported twice, then the call still
  // answers 1. The message names pic_len_x although pic_len_y was called.
  SetScriptRetryLimit(2);
  EXPECT_EQ(Call("pic_len_y", {Str{"gone"}}), 1);
  EXPECT_EQ(TakeErrors(), std::vector<std::string>(2, J(u8"pic_len_x : ファイル[gone]が存在しません")));
}

TEST_F(GfxBuiltinsTest, UnpackDrawsTheClippedPictureAndMarksOnlyThat) {
  content_->Write("ev01.png", RgbaPng(6, 3));
  content_->Write("bg.png", RgbPng(150, 150, 9));
  Page* page = P(Call("page_create", {300, 300}));
  DirtyCellMap* map = RetainDirtyMap(page);
  // Placed at (-10, -10), the 150 pixel square covers 0 to 139 on both axes. On the 3 x 3 grid
  // that touches columns and rows 0 and 1, hence cells 0, 1, 3 and 4.
  EXPECT_EQ(Call("pic_unpack", {H(page), Str{"bg"}, -10, -10}), 0);
  EXPECT_TRUE(TakeErrors().empty());
  EXPECT_EQ(PageRow(page, 0)[0], 9);
  EXPECT_EQ(PageRow(page, 139)[3 * 139], 9);
  EXPECT_EQ(PageRow(page, 140)[3 * 139], 0);
  EXPECT_EQ(std::vector<uint8_t>(map->cells, map->cells + 9), (std::vector<uint8_t>{1, 1, 0, 1, 1, 0, 0, 0, 0}));
  ReleaseDirtyMap(page);

  // With the companion the picture is blended through its alpha: A = 0 keeps the page.
  Call("grp_boxfill", {H(page), 0, 0, 300, 300, 0x00646464});
  EXPECT_EQ(Call("pic_unpack", {H(page), Str{"ev01"}, 1, 1}), 0);
  EXPECT_EQ(std::vector<uint8_t>(PageRow(page, 1) + 3, PageRow(page, 1) + 6), (std::vector<uint8_t>{100, 100, 100}));
  const uint8_t* blended = PageRow(page, 3) + 3 * 6;  // picture pixel (5, 2): alpha 202
  // The stored alpha is 53, so the page weighs 54 and the picture 203, together 257. Red becomes
  // (5400 + 1015) >> 8 = 25 and blue (5400 + 1421) >> 8 = 26.
  const int w = (255 - 202) + 1;
  EXPECT_EQ(blended[2], (100 * w + 5 * (257 - w)) >> 8);
  EXPECT_EQ(blended[0], (100 * w + 7 * (257 - w)) >> 8);

  Page* eight = P(Call("page_create", {10, 10, 0}));
  EXPECT_EQ(Call("pic_unpack", {H(eight), Str{"bg"}}), 0);
  EXPECT_EQ(Call("pic_unpack", {H(page), Str{"nothing"}}), 0);
  // Both failures are read at once, in call order. A picture that was found is named with its
  // ending, a missing one as the script gave it.
  EXPECT_EQ(TakeErrors(), (std::vector<std::string>{J(u8"pic_unpack : ファイル[bg.png]を8bitページに転送しています"),
                                                     J(u8"pic_unpack : ファイル[nothing]が存在しません")}));
  EXPECT_EQ(Bytes(eight), std::vector<uint8_t>(100, 0));
  EXPECT_EQ(Call("pic_key_set", {Str{""}}), 0);
}
