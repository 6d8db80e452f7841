// A menu page file's load: 24 pages of 40 items in three layers, with item texts, checked whole
// as the page manager opens it and every page then found by name; the reference, measured in
// the same run, is a copy of the file's bytes (what reading it costs at the least).
#include <cstring>
#include <string>
#include <vector>

#include "game/menu/framework/page_binary.h"
#include "page_builder/page_builder.h"
#include "support/bench_ratio.h"

namespace {

constexpr int kPages = 24, kItems = 40;

pagebuild::Item item(const std::string& name, float left, float bottom) {
    pagebuild::Item it;
    it.name = name;
    it.left = left;
    it.bottom = bottom;
    it.width = 120;
    it.height = 20;
    it.hasText = true;
    it.text = name + " caption";
    it.font = "sw_16";
    return it;
}

std::vector<uint8_t> page_file() {
    pagebuild::PageBinary bin;
    for (int p = 0; p < kPages; ++p) {
        pagebuild::Page page;
        page.name = "page" + std::to_string(p);
        pagebuild::Layer layers[3] = {{"defaultLayer", {}, {}}, {"focus", {}, {}}, {"hidden", {}, {}}};
        for (int i = 0; i < kItems; ++i) {
            layers[i % 3].plain.push_back(item("item" + std::to_string(i), float(i * 8), float(i * 4)));
        }
        page.layers = {layers[0], layers[1], layers[2]};
        page.root.push_back(item("root", 0, 0));
        bin.pages.push_back(page);
    }
    return pagebuild::build(bin);
}

void load(benchmark::State& state, bool open) {
    std::vector<uint8_t> bytes = page_file();
    std::vector<uint8_t> read(bytes.size());
    uint32_t found = 0;
    for (auto _ : state) {
        std::memcpy(read.data(), bytes.data(), bytes.size());
        if (open) {
            kzqx_menu::PageBinary b;
            if (b.open(read.data(), uint32_t(read.size()), "benchmark")) {
                for (int p = 0; p < kPages; ++p) found += b.findPage(("page" + std::to_string(p)).c_str()) ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(found);
        benchmark::ClobberMemory();
    }
    if (open && found != uint64_t(state.iterations()) * kPages) state.SkipWithError("a page was not found");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void PageLoad(benchmark::State& state) { load(state, true); }
void PageLoadReferenceCopyOnly(benchmark::State& state) { load(state, false); }

}  // namespace

BENCHMARK(PageLoad);
BENCHMARK(PageLoadReferenceCopyOnly);

int main(int argc, char** argv) {
    return bench_ratio::main(argc, argv, {{"PageLoad", "PageLoadReferenceCopyOnly"}});
}
