#pragma once
// The cells of one column as unsigned integers in the narrowest width that holds them all
// (1, 2, 4 or 8 bytes). Codes repeat, so most text columns need one byte per cell; a value
// that does not fit widens the whole column once. Internal to the dataset library.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zds::detail {

// Typed views of the byte buffer; may_alias because the bytes are read at several widths.
using U16a = uint16_t __attribute__((may_alias));
using U32a = uint32_t __attribute__((may_alias));
using U64a = uint64_t __attribute__((may_alias));

class Cells {
public:
    static unsigned widthFor(uint64_t v)
    {
        return v <= 0xFF ? 1u : v <= 0xFFFF ? 2u : v <= 0xFFFFFFFFu ? 4u : 8u;
    }

    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    unsigned width() const { return w_; }

    __attribute__((always_inline)) uint64_t get(size_t r) const
    {
        const unsigned char* p = b_.data();
        switch (w_) {
        case 1:
            return p[r];
        case 2:
            return reinterpret_cast<const U16a*>(p)[r];
        case 4:
            return reinterpret_cast<const U32a*>(p)[r];
        default:
            return reinterpret_cast<const U64a*>(p)[r];
        }
    }
    __attribute__((always_inline)) void put(size_t r, uint64_t v)
    {
        if (widthFor(v) > w_)
            widen(widthFor(v));
        putAtWidth(r, v);
    }
    // Unchecked write for bulk loaders that set the width first (setWidth).
    __attribute__((always_inline)) void putAtWidth(size_t r, uint64_t v)
    {
        unsigned char* p = b_.data();
        switch (w_) {
        case 1:
            p[r] = static_cast<unsigned char>(v);
            break;
        case 2:
            reinterpret_cast<U16a*>(p)[r] = static_cast<uint16_t>(v);
            break;
        case 4:
            reinterpret_cast<U32a*>(p)[r] = static_cast<uint32_t>(v);
            break;
        default:
            reinterpret_cast<U64a*>(p)[r] = v;
            break;
        }
    }
    void push_back(uint64_t v)
    {
        resize(n_ + 1);
        put(n_ - 1, v);
    }
    void pop_back() { resize(n_ - 1); }
    void resize(size_t n)   // new cells are 0
    {
        b_.resize(n * w_, 0);
        n_ = n;
    }
    void reserve(size_t n) { b_.reserve(n * w_); }
    void clear()
    {
        b_.clear();
        n_ = 0;
        w_ = 1;
    }
    // Re-packs every cell at width w (wider or narrower: narrower only when all fit).
    void setWidth(unsigned w);
    // The narrowest width that holds every cell (or `top`, the largest cell, when the caller
    // knows it); gives spare room back.
    void narrow();
    void narrowTo(uint64_t top);
    // Full-width cells for a loader that writes them itself (width 8).
    U64a* wide() { return reinterpret_cast<U64a*>(b_.data()); }
    void assignPrefix(const Cells& src, size_t n);   // the first n cells of src, its width
    size_t memoryUsage() const { return b_.capacity(); }
    void shrinkToFit() { b_.shrink_to_fit(); }

    // Calls f with a typed pointer to the cells (const uint8_t*, const U16a*, ...), so a loop
    // over a whole column is compiled once per width.
    template <class F>
    decltype(auto) visit(F&& f) const
    {
        const unsigned char* p = b_.data();
        switch (w_) {
        case 1:
            return f(p);
        case 2:
            return f(reinterpret_cast<const U16a*>(p));
        case 4:
            return f(reinterpret_cast<const U32a*>(p));
        default:
            return f(reinterpret_cast<const U64a*>(p));
        }
    }

private:
    void widen(unsigned w) { setWidth(w); }
    std::vector<unsigned char> b_;
    size_t n_ = 0;
    unsigned w_ = 1;
};

} // namespace zds::detail
