// Menu indices: a value kept in a half-open range, moved by steps that clamp at the ends or
// wrap round; a double-range kind that moves inside an inner range, and a kind that skips
// values which cannot be chosen.
#pragma once

#include <cstdint>

namespace kzqx_menu {

template <typename T>
class SmartIndexT {
public:
    virtual ~SmartIndexT() = default;
    virtual T get() const { return value; }
    virtual T size() const { return end - first; }
    virtual bool isSelectable(T) const { return true; }
    virtual bool move(T delta) { return moveIn(delta, first, end); }

    void normalise() { normaliseIn(first, end); }
    void set(T v) {
        value = v;
        normalise();
    }
    void setRange(T f, T e) {
        first = f;
        end = e;
        normalise();
    }

    T value = 0;
    T first = 0;
    T end = 1;
    uint8_t clamp = 0;
    uint8_t wrapped = 0;

protected:
    void normaliseIn(T f, T e) {
        if (f == e) value = e;
        else if (value < f) value = f;
        else if (value >= e) value = e - 1;
    }
    bool moveIn(T delta, T f, T e) {
        T old = value;
        value += delta;
        if (clamp) {
            if (value < f) value = f;
            else if (value >= e) value = e - 1;
        } else if (e > f) {
            // An empty range cannot wrap: the value stays where it was.
            wrapped = value < f || value >= e;
            T span = e - f;
            if (value < f) value = e - 1 - ((f - value - 1) % span);
            else if (value >= e) value = f + (value - f) % span;
        } else {
            value = old;
        }
        return value != old;
    }
};

class SmartIndexDoubleRange : public SmartIndexT<int> {
public:
    bool move(int delta) override { return moveIn(delta, innerFirst, innerEnd); }
    void setRange(int f, int e) {
        SmartIndexT<int>::setRange(f, e);
        innerFirst = f;
        innerEnd = e;
    }
    void setInnerRange(int f, int e);
    void setInner(int v) {
        value = v;
        normaliseIn(innerFirst, innerEnd);
    }
    int innerFirst = 0;
    int innerEnd = 1;
};

class SmartSkipIndex : public SmartIndexT<int> {
public:
    explicit SmartSkipIndex(void* context = nullptr) : context(context) {}
    int get() const override;
    int size() const override;
    bool move(int delta) override;
    void* context;
};

}  // namespace kzqx_menu
