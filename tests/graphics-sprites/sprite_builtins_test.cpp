// The sprite built-ins through the dispatcher: their reports byte for byte, creation and
// its argument forms, moves, keyframe definitions, waits, order and groups, drawing
// once, release, and the dirty-marking switches.
#include <filesystem>
#include <fstream>

#include "graphics/gfx_support.h"
#include "graphics/image_cache.h"
#include "picenc.h"
#include "sprite_fixture.h"

namespace fs = std::filesystem;

// Drives the sprite built-ins by name through Call and checks the returned value, the sprite's
// fields, the reports collected in errors_ and the pixels drawn. Handles go in and come out as
// integers, and SpriteFromHandle turns them back into pointers for inspection. Many built-ins only
// record a change, which UpdateSprites later applies and draws, so tests advance gScriptTime by
// hand and then update before reading positions or pixels. Waits return -999 while the script must
// keep waiting and 0 once it may go on. Reports accumulate, so errors_ is cleared before a call
// whose reports are counted.
class SpriteBuiltins : public SpriteWorld {
 protected:
  // Creates the sprite through sprite_create with the page alone, so its cell is the whole page.
  // The page is not marked for auto-release and outlives the sprite, which the page counts in the
  // release test depend on.
  Sprite* New(int32_t w = 40, int32_t h = 40, uint32_t rgb = 0xFF0000) {
    Page* p = Solid(w, h, rgb);
    return SpriteFromHandle(static_cast<uint32_t>(Call("sprite_create", {H(p)})));
  }
};

TEST_F(SpriteBuiltins, MissingSpriteReportsByteForByte) {
  const int32_t bad = 12345;
  // The texts are irregular and are compared as they stand: some have no space before the colon,
  // and some name another built-in. sprite_animate_define_abs reports as sprite_animate_define,
  // and sprite_is_move as is_sprite_move.
  struct Case {
    const char* name;
    std::vector<Arg> args;
    const char8_t* message;
  } cases[] = {
      {"sprite_push", {bad}, u8"sprite_push: スプライトが存在しません"},
      {"sprite_pop", {bad}, u8"sprite_pop: スプライトが存在しません"},
      {"sprite_clip", {bad, 0, 0, 1, 1}, u8"sprite_clip: スプライトが存在しません"},
      {"sprite_paste", {bad, 0}, u8"sprite_paste : スプライトが存在しません"},
      {"sprite_release", {bad}, u8"sprite_release : スプライトが存在しません"},
      {"sprite_page_auto_release", {bad}, u8"sprite_page_auto_release : スプライトが存在しません"},
      {"sprite_move", {bad, 1, 1}, u8"sprite_move : スプライトが存在しません"},
      {"sprite_move_wait", {bad}, u8"sprite_move_wait : スプライトが存在しません"},
      {"sprite_animate_wait", {bad}, u8"sprite_animate_wait : スプライトが存在しません"},
      {"sprite_alfa_wait", {bad}, u8"sprite_alfa_wait : スプライトが存在しません"},
      {"sprite_animate_define", {bad, 0, 10}, u8"sprite_animate_define : スプライトが存在しません"},
      {"sprite_animate_define_abs", {bad, 0, 10}, u8"sprite_animate_define : スプライトが存在しません"},
      {"sprite_animate_add", {bad, 0, 10}, u8"sprite_animate_add : スプライトが存在しません"},
      {"sprite_alfa_define", {bad, 0, 10}, u8"sprite_alfa_define : スプライトが存在しません"},
      {"sprite_alfa_define_abs", {bad, 0, 10}, u8"sprite_alfa_define : スプライトが存在しません"},
      {"sprite_alfa_set", {bad, 0}, u8"sprite_alfa_set : スプライトが存在しません"},
      {"sprite_tl_set", {bad, 0}, u8"sprite_tl_set : スプライトが存在しません"},
      {"sprite_get_pos_x", {bad}, u8"sprite_get_pos_x : スプライトが存在しません"},
      {"sprite_get_pos_y", {bad}, u8"sprite_get_pos_y : スプライトが存在しません"},
      {"sprite_is_move", {bad}, u8"is_sprite_move : スプライトが存在しません"},
      {"sprite_rotate", {bad, ArgF{1.0f}}, u8"sprite_rotate : スプライトが存在しません"},
      {"sprite_xmodify_define", {bad, ArgF{1.0f}, 10}, u8"sprite_xmodify_define : スプライトが存在しません"},
      {"sprite_xmodify_set", {bad, ArgF{1.0f}}, u8"sprite_xmodify_set : スプライトが存在しません"},
      {"sprite_ymodify_define", {bad, ArgF{1.0f}, 10}, u8"sprite_ymodify_define : スプライトが存在しません"},
      {"sprite_ymodify_set", {bad, ArgF{1.0f}}, u8"sprite_ymodify_set : スプライトが存在しません"},
      {"sprite_get_page", {bad}, u8"ps_sprite_get_page: スプライトが存在しません"},
      {"sprite_set_smooth_animation", {bad}, u8"ps_sprite_set_smooth_animation: スプライトが存在しません"},
      {"sprite_len_x", {bad}, u8"sprite_len_x : スプライトが存在しません"},
      {"sprite_len_y", {bad}, u8"sprite_len_y : スプライトが存在しません"},
      {"sprite_priority_low", {bad}, u8"sprite_priority_low : 第１パラメータのスプライトが存在しません"},
      {"sprite_priority_high", {bad}, u8"sprite_priority_high : 第１パラメータのスプライトが存在しません"},
      {"sprite_priority_low_single", {bad}, u8"sprite_priority_low_single : 第１パラメータのスプライトが存在しません"},
      {"sprite_priority_high_single", {bad}, u8"sprite_priority_high_single : 第１パラメータのスプライトが存在しません"},
      {"invalidate_rect", {bad}, u8"invalidate_rect : ページが存在しません"},
      {"sprite_create", {bad}, u8"sprite_create : ページが存在しません"},
  };
  for (const Case& c : cases) {
    // Clearing for each case makes a size of 1 mean exactly one report from this call. The ASSERT
    // below then guards errors_[0] against an empty list.
    errors_.clear();
    EXPECT_EQ(Call(c.name, c.args), 0) << c.name;
    ASSERT_EQ(errors_.size(), 1u) << c.name;
    EXPECT_EQ(errors_[0], J(c.message)) << c.name;
  }
  // The second parameter of the order built-ins, and the page of sprite_paste.
  Sprite* s = New();
  struct Second {
    const char* name;
    const char8_t* message;
  } seconds[] = {
      {"sprite_priority_low", u8"sprite_priority_low : 第２パラメータのスプライトが存在しません"},
      {"sprite_priority_high", u8"sprite_priority_high : 第２パラメータのスプライトが存在しません"},
      {"sprite_priority_low_single", u8"sprite_priority_low_single : 第２パラメータのスプライトが存在しません"},
      {"sprite_priority_high_single", u8"sprite_priority_high_single : 第２パラメータのスプライトが存在しません"},
      {"sprite_paste", u8"sprite_paste : 出力先ページが存在しません"},
  };
  for (const Second& c : seconds) {
    errors_.clear();
    EXPECT_EQ(Call(c.name, {H(s), bad}), 0);
    ASSERT_EQ(errors_.size(), 1u) << c.name;
    EXPECT_EQ(errors_[0], J(c.message)) << c.name;
  }
  errors_.clear();
  EXPECT_EQ(Call("sprite_is_exist", {bad}), 0);  // never reports
  EXPECT_EQ(Call("sprite_is_exist", {H(s)}), 1);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(SpriteBuiltins, CreateArgumentForms) {
  Page* page = Solid(120, 80, 0x00FF00);
  Page* dest = CreateClearPage24(200, 200, 0);
  // A report does not always mean failure. Three arguments are reported, yet the sprite still
  // covers the whole 120 x 80 page; a width of 0 is reported and becomes 1, with the height of 50
  // kept.
  struct Case {
    std::vector<Arg> args;
    const char8_t* report;  // null: none
    int32_t w, h;
    bool ontoDest;
  } cases[] = {
      {{H(page)}, nullptr, 120, 80, false},
      {{H(page), 1, 2}, u8"sprite_create : パラメータは１個か５個か６個(_no, _x, _y, _xl, _y, _topage)のどれかにして下さい", 120, 80, false},
      {{H(page), 0, 0, 0, 50}, u8"sprite_create : 大きさが０以下のスプライトは作成できません", 1, 50, false},
      {{H(page), 10, 10, 30, 20, H(dest)}, nullptr, 30, 20, true},
  };
  for (const Case& c : cases) {
    errors_.clear();
    Sprite* s = SpriteFromHandle(static_cast<uint32_t>(Call("sprite_create", c.args)));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->cellW, c.w);
    EXPECT_EQ(s->cellH, c.h);
    // Without a sixth argument the sprite is drawn on the front page.
    EXPECT_EQ(s->dest, c.ontoDest ? dest : front_);
    EXPECT_EQ(s->transformed, 0);
    EXPECT_EQ(errors_.size(), c.report ? 1u : 0u);
    if (c.report && !errors_.empty()) {
      EXPECT_EQ(errors_[0], J(c.report));
    }
  }
  errors_.clear();
  // Unlike a wrong count or an empty size, a bad destination page creates nothing and returns 0.
  EXPECT_EQ(Call("sprite_create", {H(page), 0, 0, 5, 5, 777}), 0);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], J(u8"sprite_create : 転送先ページが存在しません"));
  Sprite* ext = SpriteFromHandle(static_cast<uint32_t>(Call("sprite_create_ext", {H(page)})));
  ASSERT_NE(ext, nullptr);
  // The _ext form sets this from the start; the plain form leaves it at 0 until something like
  // sprite_rotate sets it.
  EXPECT_EQ(ext->transformed, 1);
  EXPECT_EQ(Call("sprite_get_page", {H(ext)}), H(page));
  EXPECT_EQ(Call("sprite_len_x", {H(ext)}), 120);
  EXPECT_EQ(Call("sprite_len_y", {H(ext)}), 80);
  // sprite_clip: a new cell, reported but kept when empty.
  errors_.clear();
  EXPECT_EQ(Call("sprite_clip", {H(ext), 4, 5, 0, 9}), 0);
  EXPECT_EQ(ext->cellX, 4);
  // Clipping keeps the width of 0 that creation would have raised to 1. The home cell stays at its
  // created position, and the report carries sprite_create's name.
  EXPECT_EQ(ext->cellW, 0);
  EXPECT_EQ(ext->homeCellX, 0);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], J(u8"sprite_create : 大きさが０以下のスプライトは作成できません"));
}

TEST_F(SpriteBuiltins, CreateFileStandsInOrReports) {
  // Product mode: a missing picture becomes a 1 x 1 black page.
  SetRunMode(2);
  Sprite* s = SpriteFromHandle(static_cast<uint32_t>(Call("sprite_create_file", {std::string("nothing_here")})));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->source->width, 1);
  EXPECT_EQ(s->source->is8bit, 0);
  EXPECT_EQ(Px(s->source, 0, 0), 0u);
  EXPECT_EQ(s->autoRelease, 1);
  Sprite* a = SpriteFromHandle(static_cast<uint32_t>(Call("sprite_create_file_ext", {std::string("mask_")})));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->source->is8bit, 1);
  EXPECT_EQ(a->transformed, 1);
  ASSERT_NE(a->source->alphaPage, nullptr);  // an opaque alpha page of its size
  // An alpha value of 0 means opaque, the same direction as a sprite's transparency, where 255 is
  // invisible.
  EXPECT_EQ(PageRow(a->source->alphaPage, 0)[0], 0);
  // Development mode: reported with the name, asked again until the retry limit.
  SetRunMode(0);
  errors_.clear();
  EXPECT_EQ(Call("sprite_create_file", {std::string("nothing_here")}), 0);
  // Two reports arrive for one call; only the text of the first is checked.
  ASSERT_EQ(errors_.size(), 2u);
  EXPECT_EQ(errors_[0], J(u8"sprite_create_file : ファイル[nothing_here]が存在しません"));
}

TEST_F(SpriteBuiltins, MoveTargetsAndEasing) {
  Sprite* s = New();
  EXPECT_EQ(Call("sprite_get_pos_x", {H(s)}), 0);  // never moved
  EXPECT_EQ(Call("sprite_move", {H(s), 100, 50}), 0);
  // While an instant move is pending, the query returns its target, although posX changes only in
  // UpdateSprites.
  EXPECT_EQ(Call("sprite_get_pos_x", {H(s)}), 100);  // the target before any frame
  EXPECT_EQ(Call("sprite_get_pos_y", {H(s)}), 50);
  EXPECT_EQ(Call("sprite_is_move", {H(s)}), 1);
  // A second instant move starts from the first one's target.
  EXPECT_EQ(Call("sprite_move", {H(s), 120, 60}), 0);
  // The start is 100, not the 0 of a sprite never drawn, so chained moves in one frame join up.
  EXPECT_EQ(s->moveFromX, 100);
  UpdateSprites();
  EXPECT_EQ(s->posX, 120);
  EXPECT_EQ(Call("sprite_is_move", {H(s)}), 0);
  EXPECT_EQ(Px(front_, 125, 65), 0xFF0000u);
  // Timed, ease-in on x: the current position, not the target.
  EXPECT_EQ(Call("sprite_move", {H(s), 220, 60, 0x40000000 + 1000}), 0);
  // The fourth argument packs two things: a high bit selects the easing and the rest is the
  // duration, so 0x40000000 + 1000 gives ease-in on x over 1000 ms.
  EXPECT_EQ(s->moveDuration, 1000);
  EXPECT_EQ(s->moveEase, MOVE_EASE_IN_X);
  gScriptTime += 500;
  UpdateSprites();
  // Half the time covers 29 of the 100 pixels, which fits a quarter cosine: 1 - cos(45 degrees) =
  // 0.293, cut to a whole pixel. A timed move reports this current position.
  EXPECT_EQ(Call("sprite_get_pos_x", {H(s)}), 120 + 29);
  EXPECT_EQ(Call("sprite_move_wait", {H(s)}), -999);
  // A wait that is not over asks to be run again one tick later; once the move ends, waitUntil
  // goes back to 0.
  EXPECT_EQ(gCurrentFrame->waitUntil, gScriptTime + 1);
  gScriptTime += 500;
  UpdateSprites();
  EXPECT_EQ(Call("sprite_move_wait", {H(s)}), 0);
  EXPECT_EQ(gCurrentFrame->waitUntil, 0);
  EXPECT_EQ(s->posX, 220);
  EXPECT_EQ(Px(front_, 225, 65), 0xFF0000u);
  // The old place was redrawn without clearing: with no sprite there it keeps its pixels.
  EXPECT_EQ(Px(front_, 125, 65), 0xFF0000u);
  // Ease-out on y.
  EXPECT_EQ(Call("sprite_move", {H(s), 220, 160, 0x08000000 + 500}), 0);
  EXPECT_EQ(s->moveEase, MOVE_EASE_OUT_Y);
  gScriptTime += 250;
  UpdateSprites();
  // Ease-out is the mirror image: sin(45 degrees) = 0.707 of the 100 pixels gives 70 at half time.
  EXPECT_EQ(s->posY, 60 + 70);
  // Frozen: thread 0 does not wait for a move.
  AddSpriteFreezeCount(1);
  // The move still has 250 ms to run here, so the 0 comes from the freeze count and not from the
  // move having ended.
  EXPECT_EQ(Call("sprite_move_wait", {H(s)}), 0);
}

TEST_F(SpriteBuiltins, CellDefinitions) {
  // Two 20 x 20 cells side by side: cell 0 is red and cell 1 is blue, so a pixel tells which cell
  // is shown.
  Page* sheet = Solid(40, 20, 0xFF0000);
  Paint(sheet, 20, 0, 20, 20, 0x0000FF);
  Sprite* s = SpriteFromHandle(static_cast<uint32_t>(Call("sprite_create", {H(sheet), 0, 0, 20, 20})));
  Call("sprite_move", {H(s), 0, 0});
  // The arguments after the handle are pairs of cell number and milliseconds.
  EXPECT_EQ(Call("sprite_animate_define", {H(s), 0, 100, 1, 100}), 0);
  EXPECT_EQ(s->animCount, 2);
  EXPECT_EQ(s->animState, 1);
  // -1 means no entry has been shown yet; the first update moves on to entry 0.
  EXPECT_EQ(s->animIndex, -1);
  EXPECT_EQ(s->catchUp, 1);
  UpdateSprites();
  EXPECT_EQ(Px(front_, 5, 5), 0xFF0000u);
  gScriptTime += 100;
  UpdateSprites();
  EXPECT_EQ(Px(front_, 5, 5), 0x0000FFu);
  EXPECT_EQ(Call("sprite_animate_wait", {H(s)}), -999);
  gScriptTime += 100;
  UpdateSprites();  // wrapped: state 2 ends the wait
  // The animation goes on looping, but one full cycle of 200 ms is enough to end the wait.
  EXPECT_EQ(Call("sprite_animate_wait", {H(s)}), 0);
  // 64 pairs: reported, the running animation stays as it was.
  std::vector<Arg> many{H(s)};
  for (int i = 0; i < 64; ++i) {
    many.push_back(0);
    many.push_back(10);
  }
  errors_.clear();
  EXPECT_EQ(Call("sprite_animate_define", many), 0);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], J(u8"sprite_animate_define : アニメデータが多すぎです！"));
  // The old table survives because an oversized list is refused as a whole. Transparency keys
  // behave differently and are cut at the table size.
  EXPECT_EQ(s->animCount, 2);
  EXPECT_EQ(s->animState, 2);
  // 63 pairs and a last cell fit.
  many.resize(1 + 126);
  many.push_back(1);
  errors_.clear();
  EXPECT_EQ(Call("sprite_animate_define", many), 0);
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(s->animCount, 64);
  // A time of -1 marks a last cell on which the animation stops instead of looping.
  EXPECT_EQ(s->animTable[63].ms, -1);
  // sprite_animate_add: the table would reach 64 timed entries.
  errors_.clear();
  EXPECT_EQ(Call("sprite_animate_add", {H(s), 0, 10}), 0);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_EQ(errors_[0], J(u8"sprite_animate_add : アニメデータが多すぎです！"));
  // The stop form: on the cell shown.
  const int32_t cx = s->cellX;
  EXPECT_EQ(Call("sprite_animate_define", {H(s)}), 0);
  // The OR is 0 only if all three fields are 0.
  EXPECT_EQ(s->animState | s->animCount | s->animIndex, 0);
  EXPECT_EQ(s->cellX, cx);
  // Adding to an empty table starts it; a lone last cell ends it there.
  EXPECT_EQ(Call("sprite_animate_add", {H(s), 1}), 0);
  EXPECT_EQ(s->animState, 1);
  UpdateSprites();
  EXPECT_EQ(s->animState, 0);
  // Cell 1 times the cell width of 20.
  EXPECT_EQ(s->cellX, 20);
  // The synchronised form: the start is a multiple of the cycle.
  gScriptTime = 1234;
  EXPECT_EQ(Call("sprite_animate_define_abs", {H(s), 0, 100, 1, 200}), 0);
  // The cycle is 100 + 200 = 300 ms, and 1234 rounds down to 4 * 300 = 1200. Sprites given the
  // same cycle at different times therefore run in step.
  EXPECT_EQ(s->animStart, 1200);
}

TEST_F(SpriteBuiltins, TransparencyDefinitions) {
  // Created first and so at the tail, the bottom of the drawing order. It gives the white sprite
  // black to blend with.
  Sprite* bg = Make(Solid(640, 480, 0x000000), 0, 0);
  Sprite* s = New(10, 10, 0xFFFFFF);
  ASSERT_EQ(GetSpriteListTail(), bg);
  Call("sprite_move", {H(s), 0, 0});
  UpdateSprites();
  EXPECT_EQ(Call("sprite_alfa_set", {H(s), 255, 1000}), 0);
  EXPECT_EQ(s->alfaState, 1);
  EXPECT_EQ(Call("sprite_alfa_wait", {H(s)}), -999);
  gScriptTime += 500;
  UpdateSprites();
  // 255 * 500 / 1000 = 127.5, cut to 127.
  EXPECT_EQ(s->transparency, 127);
  EXPECT_EQ(Px(front_, 5, 5), 0x808080u);  // (128 * 0 + 128 * 255) >> 8 per byte
  gScriptTime += 500;
  UpdateSprites();
  EXPECT_EQ(Call("sprite_alfa_wait", {H(s)}), 0);
  EXPECT_EQ(s->transparency, 255);
  // Opaque at once, and marked.
  DirtyCellMap* map = FindDirtyMap(front_);
  // Emptied first, so the mark found in cell 0 below can only come from sprite_alfa_set, with no
  // UpdateSprites in between.
  ClearDirtyMap(map);
  EXPECT_EQ(Call("sprite_alfa_set", {H(s), 0}), 0);
  EXPECT_EQ(s->transparency, 0);
  EXPECT_EQ(s->alfaState, 0);
  EXPECT_EQ(map->cells[0], 1);
  // A keyframe table that loops, and the synchronised form.
  EXPECT_EQ(Call("sprite_alfa_define", {H(s), 200, 100, 0, 100}), 0);
  EXPECT_EQ(s->alfaCount, 2);
  EXPECT_EQ(s->alfaFrom, 0);
  gScriptTime += 50;
  UpdateSprites();
  EXPECT_EQ(s->transparency, 100);
  gScriptTime = 1050;
  EXPECT_EQ(Call("sprite_alfa_define_abs", {H(s), 200, 300, 0, 700}), 0);
  // The cycle is 300 + 700 = 1000 ms, so a start at 1050 is moved back to 1000.
  EXPECT_EQ(s->alfaStart, 1000);
  // sprite_tl_set: a running animation jumps to the value and stops.
  EXPECT_EQ(Call("sprite_tl_set", {H(s), 90}), 0);
  // The animation still counts as running after the call; the next update sets 90 and clears the
  // state.
  EXPECT_EQ(s->alfaState, 1);
  UpdateSprites();
  EXPECT_EQ(s->transparency, 90);
  EXPECT_EQ(s->alfaState, 0);
  // More keys than the table holds: the first 32 are taken.
  std::vector<Arg> many{H(s)};
  for (int i = 0; i < 40; ++i) {
    many.push_back(i);
    many.push_back(10);
  }
  EXPECT_EQ(Call("sprite_alfa_define", many), 0);
  EXPECT_EQ(s->alfaCount, kSpriteKeyEntries);
  // Frozen: no wait.
  Call("sprite_alfa_set", {H(s), 255, 1000});
  AddSpriteFreezeCount(1);
  EXPECT_EQ(Call("sprite_alfa_wait", {H(s)}), 0);
}

TEST_F(SpriteBuiltins, PriorityAndGroups) {
  Sprite* a = New();
  Sprite* b = New();
  Sprite* c = New();
  // New sprites go to the head, and the head is drawn on top.
  Sprite* d = New();  // list: d c b a
  // b leads a group of three adjacent sprites: b and the two above it.
  Call("sprite_priority_high_single", {H(c), H(b)});
  Call("sprite_priority_high_single", {H(d), H(c)});
  EXPECT_EQ(c->groupLeader, b);
  // d was placed above c but takes c's leader, so the group keeps the single leader b.
  EXPECT_EQ(d->groupLeader, b);
  ASSERT_EQ(GetSpriteListHead(), d);
  Sprite* e = New();  // at the head
  Call("sprite_priority_low", {H(e)});
  EXPECT_EQ(GetSpriteListTail(), e);
  // Moving a sprite without a reference sprite leaves it as its own leader.
  EXPECT_EQ(e->groupLeader, e);
  Call("sprite_priority_high", {H(e), H(b)});  // above all three, and a member
  EXPECT_EQ(GetSpriteListHead(), e);
  // The group form skips over the whole run: e lands above d, not directly above b. The list is
  // now e d c b a.
  EXPECT_EQ(e->next, d);
  EXPECT_EQ(e->groupLeader, b);
  Call("sprite_priority_low", {H(a), H(d)});  // below the lowest of the run
  // The reference is d, but a goes below b, the lowest of the run, so the group is not split.
  EXPECT_EQ(b->next, a);
  EXPECT_EQ(GetSpriteListTail(), a);
  Call("sprite_priority_low_single", {H(e), H(c)});
  // The _single form ignores the run and puts e directly below c, giving d c e b a.
  EXPECT_EQ(c->next, e);
  EXPECT_EQ(e->next, b);
  Call("sprite_priority_high", {H(a)});
  EXPECT_EQ(GetSpriteListHead(), a);
  // The walk of the list is consistent both ways.
  int n = 0;
  // Counting from the tail through prev finds a broken back link that the checks through next
  // would miss.
  for (Sprite* s = GetSpriteListTail(); s; s = s->prev) ++n;
  EXPECT_EQ(n, CountSprites());
}

TEST_F(SpriteBuiltins, PushPopAndFreeze) {
  Sprite* a = New();
  Sprite* b = New();
  Call("sprite_push", {});
  Call("sprite_push", {H(a)});
  // The count goes down by one for each push: once for all sprites and once more for a alone.
  EXPECT_EQ(a->hiddenCount, -2);
  EXPECT_EQ(b->hiddenCount, -1);
  Call("sprite_pop", {});
  Call("sprite_pop", {});
  EXPECT_EQ(a->hiddenCount, 0);
  // The second pop finds b already at 0 and leaves it there, so surplus pops cannot cancel a later
  // push.
  EXPECT_EQ(b->hiddenCount, 0);  // kept at most 0
  Call("sprite_push", {H(a), H(b)});  // any other count: nothing
  EXPECT_EQ(a->hiddenCount, 0);

  // invalidate_disable / enable is a counter without a lower bound.
  Call("invalidate_enable", {});
  EXPECT_EQ(GetSpriteFreezeCount(), -1);
  // A negative count blocks frames too; only 0 is the normal state, as the suspended marks below
  // show.
  EXPECT_EQ(IsFrameDue(1), 0);
  DirtyCellMap* map = FindDirtyMap(front_);
  ClearDirtyMap(map);
  Call("invalidate_rect", {H(front_)});
  EXPECT_EQ(map->dirty, 0);  // marks suspended
  Call("invalidate_disable", {});
  Call("invalidate_disable", {});
  Call("invalidate_enable", {});
  // From -1, two disables lead to 1 and one enable to 0, where marks work again.
  EXPECT_EQ(GetSpriteFreezeCount(), 0);
  Call("invalidate_rect", {H(front_), 250, 250, 10, 10});
  EXPECT_EQ(map->dirty, 1);
  // The point (250, 250) falls in column 2 of row 2, and cells are stored row by row. Cell 0 stays
  // clear, so only the given rectangle is marked.
  EXPECT_EQ(map->cells[2 * map->columns + 2], 1);
  EXPECT_EQ(map->cells[0], 0);
}

TEST_F(SpriteBuiltins, RotateAndScale) {
  Sprite* s = New(20, 20);
  EXPECT_EQ(Call("sprite_rotate", {H(s), ArgF{90.0f}}), 0);
  EXPECT_EQ(s->transformed, 1);
  EXPECT_FLOAT_EQ(s->angle, 90.0f);
  // Without a duration the angle is set at once and nothing keeps running.
  EXPECT_EQ(s->rotateState, 0);
  Call("sprite_rotate", {H(s), ArgF{0.0f}});
  EXPECT_EQ(Call("sprite_rotate", {H(s), ArgF{360.0f}, 2000, 1}), 0);
  EXPECT_EQ(s->rotateState, 2);
  gScriptTime += 500;
  UpdateSprites();
  // 360 degrees in 2000 ms, so 500 ms gives 90.
  EXPECT_FLOAT_EQ(s->angle, 90.0f);  // 180 degrees per second
  EXPECT_EQ(Call("sprite_xmodify_set", {H(s), ArgF{2.0f}}), 0);
  EXPECT_FLOAT_EQ(s->xmod, 2.0f);
  EXPECT_EQ(s->renderStamp, 0);
  // The value 3.0 is reached over 100 ms from the current 1.0; the final 1.0 has no time and is
  // stored with -1.
  EXPECT_EQ(Call("sprite_ymodify_define", {H(s), ArgF{3.0f}, 100, ArgF{1.0f}}), 0);
  EXPECT_EQ(s->ymodCount, 2);
  EXPECT_EQ(s->ymodTable[1].ms, -1);
  gScriptTime += 50;
  UpdateSprites();
  // Halfway from 1.0 to 3.0.
  EXPECT_FLOAT_EQ(s->ymod, 2.0f);
  gScriptTime += 60;
  UpdateSprites();
  // At 110 ms the timed key is over, and the last value is taken at once, which ends the
  // animation.
  EXPECT_FLOAT_EQ(s->ymod, 1.0f);
  EXPECT_EQ(s->ymodState, 0);
  EXPECT_EQ(Call("sprite_ymodify_set", {H(s), ArgF{0.5f}, 100}), 0);
  EXPECT_EQ(s->ymodState, 1);
  // With a duration, the change starts from the value in force, here the 1.0 left by the finished
  // table.
  EXPECT_FLOAT_EQ(s->ymodFrom, 1.0f);
}

TEST_F(SpriteBuiltins, PasteDrawsOnceAndClips) {
  Sprite* s = New(40, 40, 0x00FF00);
  Page* target = CreateClearPage24(100, 100, 0);
  EXPECT_EQ(Call("sprite_paste", {H(s), H(target), -10, 80}), 0);
  EXPECT_EQ(Px(target, 0, 80), 0x00FF00u);
  // Pasted at x = -10, the 40 x 40 sprite covers columns 0 to 29, and from y = 80 the page's lower
  // edge cuts it at row 99. This is the last pixel drawn; column 30 and row 79 lie just outside.
  EXPECT_EQ(Px(target, 29, 99), 0x00FF00u);
  EXPECT_EQ(Px(target, 30, 80), 0u);
  EXPECT_EQ(Px(target, 0, 79), 0u);
  // Without a position: the sprite's own, after its move is applied.
  Call("sprite_move", {H(s), 50, 0});
  EXPECT_EQ(Call("sprite_paste", {H(s), H(target)}), 0);
  // No UpdateSprites has run since the move, so sprite_paste itself applied it.
  EXPECT_EQ(s->posX, 50);
  EXPECT_EQ(Px(target, 60, 10), 0x00FF00u);
  // Hidden: nothing.
  Page* other = CreateClearPage24(100, 100, 0);
  Call("sprite_push", {H(s)});
  Call("sprite_paste", {H(s), H(other), 0, 0});
  EXPECT_EQ(Px(other, 5, 5), 0u);
}

TEST_F(SpriteBuiltins, ReleaseFreesTheSourceOnlyWhenNoOtherShowsIt) {
  // Both sprites use this one page, so releasing the first must not free it.
  Page* shared = Solid(10, 10, 0);
  Sprite* a = SpriteFromHandle(static_cast<uint32_t>(Call("sprite_create", {H(shared)})));
  Sprite* b = SpriteFromHandle(static_cast<uint32_t>(Call("sprite_create", {H(shared)})));
  Call("sprite_page_auto_release", {H(a)});
  // Handle values are saved now because the sprite and page objects must not be read after their
  // release.
  const uint32_t page = shared->handle, ha = a->handle;
  EXPECT_EQ(Call("sprite_release", {H(a)}), 0);
  EXPECT_EQ(IsSpriteInvalid(ha), 1);
  EXPECT_NE(PageFromHandle(page), nullptr);  // b still shows it
  // Auto-release is set for each sprite separately; b needs its own flag for its release to free
  // the page.
  Call("sprite_page_auto_release", {H(b)});
  EXPECT_EQ(IsPageUsedBySprite(shared), 1);
  EXPECT_EQ(Call("sprite_release", {H(b)}), 0);
  EXPECT_EQ(PageFromHandle(page), nullptr);
  EXPECT_EQ(CountSprites(), 0);
  // A smooth sprite's blend page goes with it.
  const int pages = CountPages();
  Sprite* c = New();
  Call("sprite_set_smooth_animation", {H(c)});
  ASSERT_NE(c->blendPage, nullptr);
  // One page for the source made by New and one for the blend page.
  EXPECT_EQ(CountPages(), pages + 2);
  Call("sprite_release", {H(c)});
  EXPECT_EQ(CountPages(), pages + 1);  // the source page stays: not auto-released
}

TEST_F(SpriteBuiltins, CreateFileTakesItsAlphaCompanion) {
  gfxtest::ContentDir dir;
  auto rct = [](int w) {
    std::vector<uint8_t> bgr;
    // Bytes go in as blue, green, red, so the pixel reads back as 0x302010.
    for (int i = 0; i < w * w; ++i) bgr.insert(bgr.end(), {0x10, 0x20, 0x30});
    return picenc::MakeRctFile(bgr.data(), w, w);
  };
  auto rc8 = [](int w) {
    std::vector<uint8_t> px, palette;
    // A 4 x 4 picture holds the values 0, 16, 32 up to 240. The gray palette maps each index to
    // itself, so index and gray level agree.
    for (int i = 0; i < w * w; ++i) px.push_back(uint8_t(i * 16));
    for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    return picenc::MakeRc8File(px.data(), w, w, palette.data());
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> alpha;
    const char* alphaExt;
    const char8_t* before;  // the report, around the alpha file's name; null: none
    // The text after the name is set only for the case whose report includes the alpha file's
    // name.
    const char8_t* after;
  } cases[] = {
      {"ev", rc8(4), ".rc8", nullptr, nullptr},
      {"ew", rc8(8), ".rc8", u8"sprite_create_file : ページの大きさをそろえる必要が有ります。", nullptr},
      {"ex", rct(4), ".rct", u8"sprite_create_file : ファイル[", u8"]は8ビットでは有りません"},
  };
  for (const Case& c : cases) {
    dir.Write(std::string(c.name) + ".rct", rct(4));
    // The companion has the picture's name plus an underscore: ev_.rc8 belongs to ev.rct.
    dir.Write(std::string(c.name) + "_" + c.alphaExt, c.alpha);
    errors_.clear();
    // The name asks for folder bg, while the file was written without one, so the picture is found
    // by its bare name.
    const int32_t h = Call("sprite_create_file", {std::string("bg\\") + c.name + ".rct", 0, 0, 2, 2});
    if (!c.before) {
      Sprite* s = SpriteFromHandle(static_cast<uint32_t>(h));
      ASSERT_NE(s, nullptr) << c.name;
      EXPECT_TRUE(errors_.empty());
      EXPECT_EQ(s->autoRelease, 1);
      EXPECT_EQ(s->cellW, 2);
      EXPECT_EQ(Px(s->source, 0, 0), 0x302010u);
      ASSERT_NE(s->source->alphaPage, nullptr);
      // The second pixel is 1 * 16, which shows that the companion's data became the alpha page.
      EXPECT_EQ(PageRow(s->source->alphaPage, 0)[1], 16);
    } else {
      EXPECT_EQ(h, 0) << c.name;
      ASSERT_EQ(errors_.size(), 1u) << c.name;
      // The report names the companion without its extension, as in ex_ between the brackets.
      const std::string expected = c.after ? J(c.before) + c.name + "_" + J(c.after) : J(c.before);
      EXPECT_EQ(errors_[0], expected) << c.name;
    }
  }
  // Only the matching pair left a sprite; both refused companions created none.
  EXPECT_EQ(CountSprites(), 1);
  // Sprites go before the cached pictures, so no sprite is left showing a page when the cache is
  // reset.
  ReleaseSpriteAll();
  ResetImageCache();
}

TEST_F(SpriteBuiltins, RotatedSpriteShowsThroughItsRenderPage) {
  Make(Solid(640, 480, 0x0000FF), 0, 0);  // the background, at the bottom
  Page* bar = Solid(40, 20, 0xFF0000);
  // An alpha of 0 throughout makes the bar itself solid, so a background pixel inside the render
  // square comes from the area around the bar.
  bar->alphaPage = CreateClearPage8(40, 20, 0);  // opaque
  bar->ownsAlpha = 1;
  Sprite* s = SpriteFromHandle(static_cast<uint32_t>(Call("sprite_create", {H(bar)})));
  Call("sprite_move", {H(s), 320, 240});
  Call("sprite_rotate", {H(s), ArgF{90.0f}});
  UpdateSprites();
  ASSERT_NE(s->renderPage, nullptr);
  // Half the diagonal of the 40 x 20 bar is sqrt(20 * 20 + 10 * 10) = 22.36. The square is 100
  // wide and centred on the position: 320 - 50 = 270.
  EXPECT_EQ(s->renderW, 100);  // r = 22.36: k = 1
  EXPECT_EQ(s->renderX, 270);
  // Turned upright: 20 wide and 40 tall about the position; the rest of the square is
  // transparent and shows the background.
  EXPECT_EQ(Px(front_, 320, 240 - 15), 0xFF0000u);
  EXPECT_EQ(Px(front_, 320, 240 + 15), 0xFF0000u);
  EXPECT_EQ(Px(front_, 320 - 15, 240), 0x0000FFu);
  EXPECT_EQ(Px(front_, 275, 195), 0x0000FFu);
  // Back to 0 degrees, half transparent: redrawn in the same frame.
  Call("sprite_rotate", {H(s), ArgF{0.0f}});
  Call("sprite_alfa_set", {H(s), 128});
  UpdateSprites();
  // Lying flat again, the bar spans x 300 to 340, so both points are inside it and blend alike,
  // while 15 above the centre is now outside.
  EXPECT_EQ(Px(front_, 320 - 15, 240), Px(front_, 320 + 15, 240));
  const uint32_t mixed = Px(front_, 320 - 15, 240);
  EXPECT_NE(mixed, 0xFF0000u);
  EXPECT_NE(mixed, 0x0000FFu);
  EXPECT_EQ(Px(front_, 320, 240 - 15), 0x0000FFu);
}
