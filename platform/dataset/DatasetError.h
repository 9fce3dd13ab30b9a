#pragma once
// The error of the dataset library: raised for every misuse or bad input (missing field, bad
// filter, bad packet, malformed JSON, wrong state), with a Portuguese text naming the field or
// the position.

#include <stdexcept>

namespace zds {

class DatasetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace zds
