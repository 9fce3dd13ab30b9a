/*
 * Changes the width of a column's cells by repacking them into a new buffer. setWidth does the
 * copying, narrow finds the largest cell and passes it to narrowTo, and narrowTo either repacks or
 * only gives back spare capacity.
 */
#include "dataset/Cells.h"

#include <algorithm>

namespace zds::detail {

namespace {

template <class To, class From>
void copyCells(const From* from, unsigned char* bytes, size_t n)
{
    To* to = reinterpret_cast<To*>(bytes);
    for (size_t r = 0; r < n; ++r)
        to[r] = static_cast<To>(from[r]);
}

} // namespace

void Cells::setWidth(unsigned w)
{
    if (w == w_)
        return;
    // The old buffer is read at w_ while out is filled at w, so b_ and w_ change together after
    // the copy.
    std::vector<unsigned char> out(n_ * w);
    visit([&](const auto* from) {
        switch (w) {
        case 1:
            copyCells<unsigned char>(from, out.data(), n_);
            break;
        case 2:
            copyCells<U16a>(from, out.data(), n_);
            break;
        case 4:
            copyCells<U32a>(from, out.data(), n_);
            break;
        default:
            copyCells<U64a>(from, out.data(), n_);
            break;
        }
    });
    b_.swap(out);
    w_ = w;
}

void Cells::narrow()
{
    narrowTo(visit([this](const auto* p) {
        uint64_t m = 0;
        for (size_t r = 0; r < n_; ++r)
            m = std::max<uint64_t>(m, p[r]);
        return m;
    }));
}

void Cells::narrowTo(uint64_t top)
{
    // The caller vouches for top: copyCells casts without a check, so a cell of 300 packed at
    // width 1 would become 44.
    if (widthFor(top) < w_)
        setWidth(widthFor(top));   // a fresh buffer of the right size
    else if (b_.capacity() > b_.size() + b_.size() / 8 + 64)
        b_.shrink_to_fit();
}

void Cells::assignPrefix(const Cells& src, size_t n)
{
    w_ = src.w_;
    n_ = n;
    b_.assign(src.b_.begin(), src.b_.begin() + ptrdiff_t(n * src.w_));
}

} // namespace zds::detail
