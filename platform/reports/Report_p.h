#pragma once
// Private data of zrep::Report: the bound report with its pages.

#include "reports/Bound.h"
#include "reports/Report.h"

namespace zrep {

class Report::Private {
public:
    std::unique_ptr<BoundReport> bound;
    std::unique_ptr<PaginationJob> job;   // stepwise pagination not yet ended (after bound: ends first)
};

} // namespace zrep
