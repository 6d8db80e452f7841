// A draw side for tests: logs what the executor hands it ("registers", "prim 5: 0,1,2", "flush 2",
// "command flare query") and holds kicked primitives as a pending draw until flushed.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/rvg/draws/rvg_exec_draw.h"
#include "engine/rvg/record/rvg_cmdlist.h"

class ExecLogDraw : public RvgExecDraw {
public:
    void registers() override { add("registers"); }
    bool textureOnly() override {
        add("texture only");
        return texture_only_result;
    }
    bool pending() override { return held_ > 0; }
    void flush() override {
        add("flush " + std::to_string(held_));
        held_ = 0;
    }
    // Vertices are named by their X in whole pixels.
    void primitive(uint32_t type, const RvgGsVertex* v, int count) override {
        std::string line = "prim " + std::to_string(type) + ":";
        for (int i = 0; i < count; ++i) line += (i ? "," : " ") + std::to_string(v[i].x >> 4);
        add(line);
        ++held_;
    }
    void texflush() override { add("texflush"); }
    void command(const RvgCommand& c) override { add(std::string("command ") + rvg_kind_name(c.kind)); }
    void frameReset() override { add("frame reset"); }

    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }
    bool texture_only_result = true;

private:
    void add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
    int held_ = 0;
};
