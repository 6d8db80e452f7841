// Page binaries and link files: a made-up binary opens and is read through its offsets; every
// kind of damage is refused as a whole; lookups bisect signed-byte order; page binary paths.
#include <cstring>
#include <functional>

#include "game/menu/framework/link_manager.h"
#include "game/menu/framework/page_binary.h"
#include "game/menu/framework/page_layout.h"
#include "menu_fixture.h"

using namespace kzqx_menu;

namespace {

// Copies four bytes in the host's byte order, so the offset needs no alignment. Nothing checks the
// range: `at + 4` must not pass the end of the vector.
uint32_t u32(const std::vector<uint8_t>& b, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
// Overwrites four bytes in place and never grows the vector, so offsets read earlier stay valid
// after a write.
void put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// The pages and the layers of "title" are handed over out of name order on purpose, so the lookups
// work only if the builder sorts them. "title" has exactly one root item, "start", which the
// damage cases rely on when they take the first root entry.
pagebuild::PageBinary samplePages() {
    pagebuild::PageBinary bin;
    pagebuild::Page page;
    page.name = "title";
    pagebuild::Item start = makeItem("start", 100, 200, 120, 20, 3);
    start.setColour(255, 0, 0, 255);
    auto focus = std::make_shared<pagebuild::Item>(makeItem("start_focus", 100, 200, 120, 20));
    focus->setColour(0, 255, 0, 128);
    start.focus = focus;
    page.root.push_back(start);
    pagebuild::Item text = makeItem("caption", 0, 0, 640, 40);
    text.hasText = true;
    text.text = "%s%n press start";  // a text is never a format
    text.font = "sw_16";
    text.textStyle = 0x14;
    pagebuild::Item logo = makeItem("logo", 10, 10, 64, 32);
    logo.className = "logo_class";
    logo.texture = 0;
    pagebuild::Layer def{"defaultLayer", {text}, {logo}};
    pagebuild::Layer hidden{"hidden", {makeItem("pointer", 0, 0, 8, 8)}, {}};
    page.layers = {hidden, def};
    pagebuild::Page other;
    other.name = "\xC0high";  // a byte above 127 sorts before ASCII names
    other.layers = {{"defaultLayer", {}, {}}};
    bin.pages = {page, other};
    bin.textures.push_back({16, {'T', 'e', 'x', '1', 0, 0, 0, 0}, {}});
    return bin;
}

TEST(PageBinaryTest, AMadeUpBinaryOpensAndReadsBack) {
    std::vector<uint8_t> bytes = pagebuild::build(samplePages());
    PageBinary b;
    ASSERT_TRUE(b.open(bytes.data(), uint32_t(bytes.size()), "sample"));
    ASSERT_EQ(b.pageCount(), 2u);
    // The page added second comes first: as a signed byte 0xC0 is -64, below 't' at 116.
    EXPECT_STREQ(b.page(0).name(), "\xC0high");
    PageRecord page = b.findPage("title");
    ASSERT_TRUE(page);
    EXPECT_FALSE(b.findPage("missing"));
    ItemRecord start = b.findItem(page.rootItems(), "start");
    ASSERT_TRUE(start);
    // 0xA is bits 1 and 3. Bits 0 (image) and 2 (text) are clear, which is why two of the damage
    // cases have to set them.
    EXPECT_EQ(start.flags() & 0xF, 0xAu);  // colour block and focus item
    EXPECT_EQ(start.left(), 100.0f);
    EXPECT_EQ(start.priority(), 3.0f);
    EXPECT_EQ(start.colourByte(0, 0), 255);
    EXPECT_STREQ(start.focusItem().name(), "start_focus");
    // The focus item's colour is 0, 255, 0, 128, so 255 can only come from component 1; a mix-up
    // with the parent's red would read 0 here.
    EXPECT_EQ(start.focusItem().colourByte(2, 1), 255);
    LayerRecord def = b.findLayer(page.layers(), "defaultLayer");
    ASSERT_TRUE(def);
    ItemRecord caption = b.findItem(def.plainItems(), "caption");
    EXPECT_STREQ(caption.text(), "%s%n press start");
    EXPECT_STREQ(caption.fontSpec(), "sw_16");
    EXPECT_EQ(caption.textStyle(), 0x14);
    ItemRecord logo = b.findItem(def.objectItems(), "logo");
    EXPECT_STREQ(logo.className(), "logo_class");
    EXPECT_EQ(logo.textureIndex(), 0);
    EXPECT_EQ(logo.uv(1, 0), 1.0f);
    uint32_t size = 0, at = 0;
    ASSERT_TRUE(b.texture(0, &size, &at));
    EXPECT_EQ(size, 16u);
    // The texture's place comes back as an offset from the start of the file, not as a pointer.
    EXPECT_EQ(std::memcmp(bytes.data() + at, "Tex1", 4), 0);
}

// Each case damages one thing of a good file; every one must be refused whole.
struct Damage {
    // Serves both as the name given to open and as the message that tells which case failed.
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
};

TEST(PageBinaryTest, DamagedBinariesAreRefused) {
    const std::vector<uint8_t> good = pagebuild::build(samplePages());
    // Word 4 of the header is the offset of the page table, whose entries are four-byte offsets of
    // page records; the second entry is "title".
    auto titlePage = [&](const std::vector<uint8_t>& b) {
        uint32_t table = u32(b, 4);
        return u32(b, table + 4);  // "title" sorts after "\xC0high"
    };
    // Word 68 of a page record is the offset of its root item table, and the first entry there is
    // the offset of "start".
    auto startItem = [&](const std::vector<uint8_t>& b) { return u32(b, u32(b, titlePage(b) + 68)); };
    // Offsets the cases use: in the header 0 page count, 4 page table, 12 texture table; in a page
    // 64 root item count, 68 root item table; in an item 64 flags, 92 focus item, 96 image, 100
    // colour block, 104 text record.
    const Damage cases[] = {
        {"header cut", [](auto& b) { b.resize(12); }},
        {"page count past the file", [](auto& b) { put32(b, 0, 0x40000000); }},
        {"page table offset past the end", [](auto& b) { put32(b, 4, uint32_t(b.size())); }},
        {"page offset past the end", [](auto& b) { put32(b, u32(b, 4), uint32_t(b.size()) - 4); }},
        {"page name without an end", [&](auto& b) { std::memset(&b[titlePage(b)], 'x', 64); }},
        {"pages out of order", [](auto& b) {
             // Both offsets stay valid and only their order is wrong, which would make a bisecting
             // lookup miss pages that are there.
             uint32_t t = u32(b, 4), a = u32(b, t);
             put32(b, t, u32(b, t + 4));
             put32(b, t + 4, a);
         }},
        {"root item count huge", [&](auto& b) { put32(b, titlePage(b) + 64, 0xFFFFFFFF); }},
        {"colour block offset wild", [&](auto& b) { put32(b, startItem(b) + 100, 0xFFFFFFF0); }},
        {"focus item points at itself", [&](auto& b) { put32(b, startItem(b) + 92, startItem(b)); }},
        {"text flag without a text record", [&](auto& b) {
             put32(b, startItem(b) + 64, u32(b, startItem(b) + 64) | 4);
             // The record starts inside the file but has only eight bytes left, so checking the
             // start offset alone would not catch it.
             put32(b, startItem(b) + 104, uint32_t(b.size()) - 8);
         }},
        {"texture index past the table", [&](auto& b) {
             put32(b, startItem(b) + 64, u32(b, startItem(b) + 64) | 1);
             // The sample has one texture, so 0 is the only valid index.
             put32(b, startItem(b) + 96, 0);  // the image reference is the header: index = page count 2
         }},
        {"texture set past the end", [](auto& b) { put32(b, u32(b, 12) + 4, uint32_t(b.size())); }},
    };
    for (const Damage& d : cases) {
        // A fresh copy for each case keeps one damage from hiding behind another.
        std::vector<uint8_t> bytes = good;
        d.apply(bytes);
        PageBinary b;
        EXPECT_FALSE(b.open(bytes.data(), uint32_t(bytes.size()), d.what)) << d.what;
        EXPECT_FALSE(b.isOpen()) << d.what;
    }
}

TEST(LinkFileTest, LinksAndSubLinksReadBackAndDamageIsRefused) {
    pagebuild::LinkPage page;
    page.name = "top";
    page.binary = 2;
    // A value wider than one byte shows that the flags are not cut to their low byte.
    page.flags = 0x103;
    page.returnPage = "return";
    pagebuild::Link multi = makeLink("multi_a", "", 4);
    multi.subLinks = {makeLink("choice_1", "p1", 0), makeLink("choice_2", "p2", 0)};
    page.links = {makeLink("b1", "next", 0), multi, makeLink("b3", "next", 1)};
    std::vector<uint8_t> bytes = pagebuild::build(std::vector<pagebuild::LinkPage>{page});
    LinkFile f;
    ASSERT_TRUE(f.open(bytes.data(), uint32_t(bytes.size()), "links"));
    LinkPageRecord p = f.findPage("top");
    ASSERT_TRUE(p);
    EXPECT_EQ(p.binaryNumber(), 2);
    EXPECT_EQ(p.flags(), 0x103);
    EXPECT_STREQ(p.returnPage(), "return");
    EXPECT_EQ(p.linkCount(), 3u);
    // Links keep the order they were given in, unlike pages: link 1 is "multi_a", and its second
    // choice leads to "p2".
    EXPECT_STREQ(p.link(1).subLink(1).target(), "p2");
    EXPECT_EQ(p.link(2).kind(), 1);

    // A sub-link that points back at its own link loops; it is refused, not followed for ever.
    std::vector<uint8_t> loop = bytes;
    uint32_t multiAt = p.link(1).at;
    // Word 328 of a link record is the offset of its sub-link table; the first entry there is made
    // to point back at the link itself.
    put32(loop, u32(loop, multiAt + 328), multiAt);
    EXPECT_FALSE(LinkFile().open(loop.data(), uint32_t(loop.size()), "loop"));
    // One link record alone runs past byte 328, so 100 bytes cannot hold even the first.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 100);
    EXPECT_FALSE(LinkFile().open(cut.data(), uint32_t(cut.size()), "cut"));
}

TEST(LinkFileTest, PageBinaryPathsFollowTheRegionFolder) {
    // The file map is shared between tests and this one has no fixture to reset it. Only link
    // files go in, so load has to succeed without a page binary.
    MenuTest::files().clear();
    pagebuild::LinkPage page;
    page.name = "p";
    std::vector<uint8_t> bytes = pagebuild::build(std::vector<pagebuild::LinkPage>{page});
    struct Case {
        const char* file;
        int n;
        const char* path;
    };
    // The region folder goes in after the directory, and the number and ".pmb" replace the
    // extension, if there is one: "menu/" + "US/" + "arcade" + "2" + ".pmb".
    const Case cases[] = {
        {"menu/arcade.mbl", 2, "menu/US/arcade2.pmb"},
        {"menu/noext", 1, "menu/US/noext1.pmb"},
    };
    setMenuRegion("US");
    setMenuFileReader(MenuTest::readFile);
    for (const Case& c : cases) {
        MenuTest::files()[c.file] = bytes;
        LinkManager links;
        ASSERT_TRUE(links.load(c.file));
        char out[64];
        ASSERT_TRUE(links.pagePath(c.n, out));
        EXPECT_STREQ(out, c.path);
    }
    // The reader is set for the whole process, so it is taken away again before other tests run.
    setMenuFileReader(nullptr);
}

TEST(LinkFileTest, FindLinkIndexOfAnUnknownTargetIsTheFirstButton) {
    pagebuild::LinkPage page;
    page.name = "p";
    page.links = {makeLink("a", "x", 0), makeLink("b", "y", 0), makeLink("c", "y", 0)};
    MenuTest::files()["menu/f.mbl"] = pagebuild::build(std::vector<pagebuild::LinkPage>{page});
    setMenuFileReader(MenuTest::readFile);
    LinkManager links;
    ASSERT_TRUE(links.load("menu/f.mbl"));
    ASSERT_TRUE(links.setPage("p"));
    // Links 1 and 2 both lead to "y"; the first match wins.
    EXPECT_EQ(links.findLinkIndex("y"), 1);
    // An index of 0 therefore does not tell a match on the first link from no match at all.
    EXPECT_EQ(links.findLinkIndex("zz"), 0);
    EXPECT_EQ(links.findLinkIndex(nullptr), 0);
    EXPECT_TRUE(links.duplicateTargets());
    setMenuFileReader(nullptr);
}

}  // namespace
