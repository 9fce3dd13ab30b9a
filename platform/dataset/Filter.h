#pragma once
// Filter expressions: comparisons  FIELD = 'literal'  joined by AND (binds tighter) and OR,
// grouped by parentheses; blanks between tokens optional; keywords upper case; a doubled
// quote inside a literal stands for one quote. Parsed once into a small tree that the
// table binds to its columns. Internal to the dataset library.

#include <QString>

#include <memory>
#include <vector>

namespace zds::detail {

struct FilterNode {
    enum class Kind { Compare, And, Or };
    Kind kind = Kind::Compare;
    QString field;      // Compare
    QString literal;    // Compare
    int position = 0;   // 1-based position of the field name in the expression
    int left = -1;      // And, Or: child nodes
    int right = -1;
};

struct FilterProgram {
    QString text;
    std::vector<FilterNode> nodes;
    int root = -1;      // -1: empty expression, every row passes

    // Throws DatasetError "Expressão de filtro inválida na posição N: ...".
    static std::shared_ptr<const FilterProgram> compile(const QString& text);
};

} // namespace zds::detail
