/*
 * Sorts arrays of fixed-size elements in place, steps a 32-bit random seed and upper-cases text.
 * The sort partitions around a pivot with equal keys set aside at both ends, moves them to the
 * middle, recurses into the smaller keys and loops on the larger ones. The random seed starts at 1
 * and is shared by the program, so a result depends on the calls before it.
 */
#include "base/stdlib/console_stdlib.h"

#include <cctype>
#include <cstring>

namespace {

uint32_t g_seed = 1;

// The console library's quicksort (Bentley and McIlroy's, with the fall-back to insertion
// sort after a pass that swapped nothing), kept step for step so that equal keys end in the
// console's order.
class Sorter {
public:
    Sorter(size_t size, ps2_compare_fn compare) : size_(size), compare_(compare) {}

    void sort(char* a, size_t n) {
        for (;;) {
            // Eight-byte swaps need an aligned base and an element size divisible by 8; swapped
            // lengths are whole numbers of elements, so the 8-byte steps end exactly.
            words_ = (reinterpret_cast<uintptr_t>(a) % 8 == 0) && size_ % 8 == 0;
            bool swapped = false;
            if (n < 7) {
                insertionSort(a, n);
                return;
            }
            char* pm = a + (n / 2) * size_;
            // Seven elements take the middle one as pivot, 8 to 40 the median of first, middle and
            // last, more than 40 the median of three such medians.
            if (n > 7) {
                char* pl = a;
                char* pn = a + (n - 1) * size_;
                if (n > 40) {
                    size_t d = (n / 8) * size_;
                    pl = median3(pl, pl + d, pl + 2 * d);
                    pm = median3(pm - d, pm, pm + d);
                    pn = median3(pn - 2 * d, pn - d, pn);
                }
                pm = median3(pl, pm, pn);
            }
            swap(a, pm);
            char* pa = a + size_;
            char* pb = pa;
            char* pc = a + (n - 1) * size_;
            char* pd = pc;
            // During the pass, a to pa holds keys equal to the pivot at a, and pa to pb smaller
            // ones; after pc come larger ones up to pd, then equal ones again.
            for (;;) {
                int r;
                while (pb <= pc && (r = compare_(pb, a)) <= 0) {
                    if (r == 0) {
                        swapped = true;
                        swap(pa, pb);
                        pa += size_;
                    }
                    pb += size_;
                }
                while (pb <= pc && (r = compare_(pc, a)) >= 0) {
                    if (r == 0) {
                        swapped = true;
                        swap(pc, pd);
                        pd -= size_;
                    }
                    pc -= size_;
                }
                if (pb > pc) break;
                swap(pb, pc);
                swapped = true;
                pb += size_;
                pc -= size_;
            }
            // The pivot's own move to the front does not count as a swap here.
            if (!swapped) {
                insertionSort(a, n);
                return;
            }
            char* pn = a + n * size_;
            size_t r = size_t(pa - a) < size_t(pb - pa) ? size_t(pa - a) : size_t(pb - pa);
            // The shorter of two neighbouring runs sets the length: two equal keys before five
            // smaller ones trade places with the last two of the five, so the ranges never
            // overlap.
            swapRange(a, pb - r, r);
            r = size_t(pd - pc) < size_t(pn - pd) - size_ ? size_t(pd - pc) : size_t(pn - pd) - size_;
            swapRange(pb, pn - r, r);
            if ((r = size_t(pb - pa)) > size_) sort(a, r / size_);
            if ((r = size_t(pd - pc)) <= size_) return;
            a = pn - r;
            n = r / size_;
        }
    }

private:
    void insertionSort(char* a, size_t n) {
        for (char* pm = a + size_; pm < a + n * size_; pm += size_) {
            for (char* pl = pm; pl > a && compare_(pl - size_, pl) > 0; pl -= size_) swap(pl, pl - size_);
        }
    }

    char* median3(char* a, char* b, char* c) {
        if (compare_(a, b) < 0) return compare_(b, c) < 0 ? b : (compare_(a, c) < 0 ? c : a);
        return compare_(b, c) > 0 ? b : (compare_(a, c) < 0 ? a : c);
    }

    void swap(char* a, char* b) { swapRange(a, b, size_); }

    void swapRange(char* a, char* b, size_t n) {
        if (n == 0) return;
        if (words_) {
            for (size_t i = 0; i < n; i += 8) {
                uint64_t x, y;
                std::memcpy(&x, a + i, 8);
                std::memcpy(&y, b + i, 8);
                std::memcpy(a + i, &y, 8);
                std::memcpy(b + i, &x, 8);
            }
        } else {
            for (size_t i = 0; i < n; ++i) {
                char t = a[i];
                a[i] = b[i];
                b[i] = t;
            }
        }
    }

    size_t size_;
    ps2_compare_fn compare_;
    bool words_ = false;
};

}  // namespace

void ps2_qsort(void* base, size_t count, size_t size, ps2_compare_fn compare) {
    if (!base || size == 0 || count < 2) return;
    Sorter(size, compare).sort(static_cast<char*>(base), count);
}

int ps2_rand() {
    // The seed keeps all 32 bits and only the result loses the top one; the first call from seed 1
    // gives 1103527590.
    g_seed = g_seed * 1103515245u + 12345u;
    return int(g_seed & 0x7FFFFFFF);
}

void ps2_srand(uint32_t value) { g_seed = value; }

char* ps2_strupr(char* text) {
    for (char* p = text; p && *p; ++p) *p = char(std::toupper(static_cast<unsigned char>(*p)));
    return text;
}
