// Memory-card file kinds over cards in save folders: the cards of the library front's fixture,
// game files (icon files and the icon.sys template) served from memory, field waits that pass
// at once and a fixed start for new save names.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/menu/framework/menu_files.h"
#include "game/menu/memcard/memcard_file.h"
#include "game/menu/memcard/memcard_names.h"
#include "kernel/game_heap.h"
#include "memcard_fixture.h"

class MemcardFilesTest : public MemcardCardsTest {
protected:
    void SetUp() override {
        MemcardCardsTest::SetUp();
        gameFiles().clear();
        kzqx_menu::setMenuFileReader(readGameFile);
        kzqx_menu::memorycardSetFieldWait([](int) {});
        kzqx_menu::memorycardSetRandom([] { return 0.5f; });
        prefix_ = kzqx_menu::memorycardSerialPrefix();
    }
    void TearDown() override {
        kzqx_menu::setMenuFileReader(nullptr);
        kzqx_menu::memorycardSetFieldWait(nullptr);
        kzqx_menu::memorycardSetRandom(nullptr);
        MemcardCardsTest::TearDown();
    }

    static std::map<std::string, std::vector<uint8_t>>& gameFiles() {
        static std::map<std::string, std::vector<uint8_t>> f;
        return f;
    }
    static uint8_t* readGameFile(const char* path, uint32_t* size) {
        auto it = gameFiles().find(path);
        if (it == gameFiles().end()) return nullptr;
        auto* block = static_cast<uint8_t*>(gameHeapAlloc(it->second.size() + 1));
        std::memcpy(block, it->second.data(), it->second.size());
        *size = uint32_t(it->second.size());
        return block;
    }
    static std::vector<uint8_t> patterned(size_t n, int seed) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 31 + size_t(seed));
        return v;
    }
    // A listed directory entry of the card.
    static MemcardEntry entryNamed(const std::string& name, uint16_t attributes = 0x8427) {
        MemcardEntry e{};
        std::strncpy(e.name, name.c_str(), sizeof e.name - 1);
        e.attributes = attributes;
        return e;
    }

    std::string prefix_;
};
