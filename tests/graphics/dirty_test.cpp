/*
 * Checks how changed areas of a page are recorded as marks on a grid of 100 x 100 pixel cells, and
 * how those marks pass through sprites to the pages they are drawn on. A mark on a page sets cells
 * in that page's map, if it has one, then follows each sprite that uses the page as its source and
 * repeats the work at the shifted place. The sprites come from a list the test fills in, so no
 * sprite system is needed. Later tests cover the list of maps and the reference counts that decide
 * when a map is freed.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "gfx_support.h"
#include "graphics/dirty.h"
#include "graphics/frontbuffer_link.h"

namespace {

class FakeSprites : public SpriteDirtySource {
 public:
  std::vector<SpriteDirtyView> sprites;
  // Hands out references into the vector, so the vector must not change during a visit.
  void ForEachSprite(void (*visit)(const SpriteDirtyView&, void*), void* context) override {
    for (const SpriteDirtyView& s : sprites) visit(s, context);
  }
};

std::set<std::pair<int, int>> Marked(const DirtyCellMap* m) {
  std::set<std::pair<int, int>> out;
  for (int r = 0; r < m->rows; ++r)
    for (int c = 0; c < m->columns; ++c)
      if (m->cells[r * m->columns + c]) out.insert({c, r});
  return out;
}

SpriteDirtyView Plain(Page* src, Page* dst, int px, int py, int cx, int cy) {
  // Starting from zeroes leaves the sprite untransformed. A source point lands on the destination
  // at its own place plus the position minus the cell corner.
  SpriteDirtyView v{};
  v.source = src;
  v.dest = dst;
  v.posX = px;
  v.posY = py;
  v.cellX = cx;
  v.cellY = cy;
  return v;
}

class DirtyTest : public ::testing::Test {
 protected:
  void SetUp() override { SetSpriteDirtySource(&sprites); }
  void TearDown() override {
    // The source is unhooked before the fixture and its list go away. The freeze count is reset
    // too, as a leftover value would make later tests lose their marks.
    SetSpriteDirtySource(nullptr);
    SetSpriteFreezeCount(0);
    FreeAllDirtyMaps();
    gfxtest::ResetGraphicsState();
  }
  FakeSprites sprites;
};

TEST_F(DirtyTest, GridCellsAndTheirCuts) {
  Page* p = CreatePage24(640, 480, 0);
  DirtyCellMap* m = CreateDirtyMapAtHead(p);
  ASSERT_NE(m, nullptr);
  // Partial cells at the edges count: 640 / 100 rounds up to 7 and 480 / 100 to 5.
  EXPECT_EQ(m->columns, 7);
  EXPECT_EQ(m->rows, 5);
  using Cells = std::set<std::pair<int, int>>;
  struct Case {
    PageRect r;
    Cells cells;
  } cases[] = {
      {{590, 470, 20, 20}, {{5, 4}, {6, 4}}},
      {{0, 0, 0, 1}, {{0, 0}}},              // last column -1 / 100 truncates to 0
      {{-150, 0, 100, 1}, {{0, 0}}},         // ends left of the page, still column 0
      {{100, 100, 100, 100}, {{1, 1}}},
      {{99, 99, 2, 2}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {{600, 400, 5000, 5000}, {{6, 4}}},
      {{-1000, -1000, 500, 500}, {}},
  };
  for (const Case& c : cases) {
    ClearDirtyMap(m);
    MarkPageDirty(p, &c.r);
    EXPECT_EQ(Marked(m), c.cells) << c.r.x << "," << c.r.y << " " << c.r.w << "x" << c.r.h;
  }
}

TEST_F(DirtyTest, FrozenMarksAreNotRemembered) {
  Page* p = CreatePage24(300, 300, 0);
  DirtyCellMap* m = CreateDirtyMapAtHead(p);
  AddSpriteFreezeCount(1);
  PageRect r{0, 0, 10, 10};
  MarkPageDirty(p, &r);
  EXPECT_EQ(m->dirty, 0);
  // The count goes from 1 to -1 here and returns to 0 below. Marks are taken at exactly 0, and
  // those made while frozen are dropped, not replayed.
  AddSpriteFreezeCount(-2);  // below zero also counts as frozen
  MarkPageDirty(p, &r);
  EXPECT_EQ(m->dirty, 0);
  AddSpriteFreezeCount(1);
  EXPECT_TRUE(Marked(m).empty());
  MarkPageDirty(p, &r);
  EXPECT_EQ(m->dirty, 1);
  MarkPageDirty(nullptr, &r);  // nothing for a null page
}

TEST_F(DirtyTest, MarksTravelAlongSpritesToEveryPageDownstream) {
  Page* a = CreatePage24(300, 300, 0);
  a->alphaPage = CreateClearPage8(300, 300, 0);
  Page* b = CreatePage24(640, 480, 0);
  Page* front = CreatePage24(640, 480, 0);
  DirtyCellMap* mb = CreateDirtyMapAtHead(b);
  DirtyCellMap* mf = CreateDirtyMapAtHead(front);
  // Page a has no map of its own, yet marks on it still travel on.
  sprites.sprites = {Plain(a, b, 200, 100, 50, 0), Plain(b, front, 0, 0, 0, 0)};
  // The shift is 200 - 50 across and 100 down, and the second sprite adds none, so both maps get
  // column 2 of row 1.
  PageRect r{60, 10, 30, 30};  // lands on b at {210, 110, 30, 30}
  MarkPageDirty(a, &r);
  const std::set<std::pair<int, int>> expect{{2, 1}};
  EXPECT_EQ(Marked(mb), expect);
  EXPECT_EQ(Marked(mf), expect);
  ClearDirtyMap(mb);
  MarkPageDirty(a->alphaPage, &r);  // the alpha page propagates like its page
  EXPECT_EQ(Marked(mb), expect);
}

TEST_F(DirtyTest, TransformedSpritesAndSelfAndCycles) {
  Page* src = CreatePage24(300, 300, 0);
  Page* render = CreatePage24(300, 300, 0);
  Page* dst = CreatePage24(500, 500, 0);
  DirtyCellMap* md = CreateDirtyMapAtHead(dst);
  int32_t stamp = 77;
  SpriteDirtyView t = Plain(src, dst, 0, 0, 0, 0);
  t.transformed = true;
  t.renderPage = render;
  t.renderX = 250;
  t.renderY = 0;
  t.renderStamp = &stamp;
  sprites.sprites = {t};
  PageRect r{0, 0, 10, 10};
  // A mark on the render page moves by renderX alone: 0 + 250 is column 2. The stamp stays, since
  // the render is what changed and needn't be made again.
  MarkPageDirty(render, &r);
  EXPECT_EQ(Marked(md), (std::set<std::pair<int, int>>{{2, 0}}));
  EXPECT_EQ(stamp, 77);
  ClearDirtyMap(md);
  // A change in the source can show up anywhere after rotation, so the whole destination is marked
  // and the stamp is set to 0 to ask for a new render.
  MarkPageDirty(src, &r);
  EXPECT_EQ(static_cast<int>(Marked(md).size()), 25);  // the whole grid
  EXPECT_EQ(stamp, 0);

  // A sprite onto its own source page is not followed; a cycle of two pages ends.
  Page* x = CreatePage24(200, 200, 0);
  Page* y = CreatePage24(200, 200, 0);
  DirtyCellMap* mx = CreateDirtyMapAtHead(x);
  DirtyCellMap* my = CreateDirtyMapAtHead(y);
  // Following the first sprite, or going round the cycle a second time, would mark column 1 of row
  // 1 on x. Its absence shows that neither happens.
  sprites.sprites = {Plain(x, x, 100, 100, 0, 0), Plain(x, y, 100, 0, 0, 0), Plain(y, x, 0, 100, 0, 0)};
  MarkPageDirty(x, &r);
  EXPECT_EQ(Marked(mx), (std::set<std::pair<int, int>>{{0, 0}}));
  EXPECT_EQ(Marked(my), (std::set<std::pair<int, int>>{{1, 0}}));
}

// The access lambdas below capture nothing, so the page they get and set has to live outside the
// test.
Page* gFb = nullptr;

TEST_F(DirtyTest, MapListOrderAndRelease) {
  Page* p1 = CreatePage24(10, 10, 0);
  Page* p2 = CreatePage24(10, 10, 0);
  gFb = CreatePage24(10, 10, 0);
  SetFrontbufferAccess([]() { return gFb; }, [](Page* p) { gFb = p; });
  DirtyCellMap* f = CreateFrontbufferDirtyMap(1);
  DirtyCellMap* m1 = CreateDirtyMapAtHead(p1);
  DirtyCellMap* m2 = CreateDirtyMapAtHead(p2);
  EXPECT_EQ(GetDirtyMapListHead(), m2);
  EXPECT_EQ(m2->next, m1);
  EXPECT_EQ(m1->next, f);
  EXPECT_EQ(FindDirtyMap(p1), m1);
  // With both counts at 0 only the persistent flag separates the two maps: m2 survives and m1 is
  // freed. The frontbuffer's map stays through its own reference.
  m1->refCount = 0;
  m2->refCount = 0;
  m2->persistent = 1;
  FreeUnusedDirtyMaps();
  EXPECT_EQ(CountDirtyMaps(), 2);
  EXPECT_EQ(FindDirtyMap(p1), nullptr);
  EXPECT_EQ(FindDirtyMap(gFb), f);
  SetFrontbufferAccess(nullptr, nullptr);
  EXPECT_EQ(CreateFrontbufferDirtyMap(1), nullptr);
}

TEST_F(DirtyTest, SpriteReferencesMakeAndKeepMaps) {
  Page* dest = CreatePage24(10, 10, 0);
  DirtyCellMap* m = RetainDirtyMap(dest);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->refCount, 1);
  EXPECT_EQ(RetainDirtyMap(dest), m);
  EXPECT_EQ(m->refCount, 2);
  ReleaseDirtyMap(dest);
  ReleaseDirtyMap(dest);
  // Reaching a count of 0 doesn't free a map; this call does.
  FreeUnusedDirtyMaps();
  EXPECT_EQ(FindDirtyMap(dest), nullptr);
  gFb = dest;
  SetFrontbufferAccess([]() { return gFb; }, [](Page* p) { gFb = p; });
  EnsureFrontbufferDirtyMap();
  // The second call finds the map in place and adds no further reference.
  EnsureFrontbufferDirtyMap();
  EXPECT_EQ(CountDirtyMaps(), 1);
  EXPECT_EQ(FindDirtyMap(dest)->refCount, 1);
  SetFrontbufferAccess(nullptr, nullptr);
}

TEST_F(DirtyTest, FrontbufferChangesMoveTheirReference) {
  Page* first = CreatePage24(200, 200, 0);
  Page* second = CreatePage24(300, 100, 0);
  gFb = nullptr;
  SetFrontbufferAccess([]() { return gFb; }, [](Page* p) { gFb = p; });
  SwitchFrontbufferWithDirtyMaps(first);
  DirtyCellMap* m1 = FindDirtyMap(first);
  ASSERT_NE(m1, nullptr);
  EXPECT_EQ(m1->refCount, 1);
  EXPECT_EQ(Marked(m1).size(), 4u);  // the whole new frontbuffer
  SwitchFrontbufferWithDirtyMaps(second);
  // The old map loses its reference but stays in the list, so switching back below finds the same
  // map again.
  EXPECT_EQ(m1->refCount, 0);
  DirtyCellMap* m2 = FindDirtyMap(second);
  ASSERT_NE(m2, nullptr);
  EXPECT_EQ(GetDirtyMapListHead()->next, m2);  // frontbuffer maps go to the tail
  m2->persistent = 1;
  SwitchFrontbufferWithDirtyMaps(first);
  EXPECT_EQ(m2->refCount, 1);  // persistent maps keep their count
  EXPECT_EQ(m1->refCount, 1);
  // Removes the reference held for the current frontbuffer, which is first again by now.
  DropFrontbufferDirtyRef();
  EXPECT_EQ(m1->refCount, 0);
  SetFrontbufferAccess(nullptr, nullptr);
}

}  // namespace
