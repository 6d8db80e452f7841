// A screen's table of named page-file actions or items, filled by the initialisers of the units
// that own its rows. The pages bisect such tables by the bytes of the names, so rows are kept in
// that order whatever order the units add them in; a name added again replaces its row, and
// rows past the capacity are refused with a log line.
#pragma once

#include <cstring>
#include <initializer_list>

#include "base/stdlib/game_printf.h"
#include "game/menu/framework/page_binary.h"

namespace kzqx_menu {

template <typename Row, int Capacity>
class NamedRows {
public:
    void add(const Row& row) {
        int at = 0;
        while (at < count_ && compareNames(rows_[at].name, row.name) < 0) ++at;
        if (at < count_ && compareNames(rows_[at].name, row.name) == 0) {
            rows_[at] = row;
            return;
        }
        if (count_ >= Capacity) {
            gamePrintf("menus: no room for the row %s\n", row.name);
            return;
        }
        for (int i = count_; i > at; --i) rows_[i] = rows_[i - 1];
        rows_[at] = row;
        ++count_;
    }
    template <int N>
    void add(const Row (&rows)[N]) {
        for (const Row& row : rows) add(row);
    }
    // The rows whose names start with one of the prefixes.
    template <int N>
    void addStartingWith(const Row (&rows)[N], std::initializer_list<const char*> prefixes) {
        for (const Row& row : rows)
            for (const char* prefix : prefixes)
                if (std::strncmp(row.name, prefix, std::strlen(prefix)) == 0) {
                    add(row);
                    break;
                }
    }
    const Row* rows() const { return rows_; }
    int count() const { return count_; }
    const Row& operator[](int i) const { return rows_[i]; }
    const Row* begin() const { return rows_; }
    const Row* end() const { return rows_ + count_; }

private:
    Row rows_[Capacity] = {};
    int count_ = 0;
};

}  // namespace kzqx_menu
