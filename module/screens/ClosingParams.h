#pragma once
// The report parameters of the closing under the cursor of the approval screen's
// cdsReducaoZ, shared by the operation result and the check report.

namespace kit {
class QueryParams;
}

namespace zel::screens {

enum class ClosingOrigin { Omit, Set };

// Sets those the layout has (ExistParam): "P_CDFILIAL" and "P_CDCAIXA" as texts, "P_DATAINI"
// as a date and time, and with ClosingOrigin::Set also "P_IDORIGEMREDZ" as a text. Leaves the
// others unset. When the layout has one of them and no closing is selected (no approval
// screen, or its list is empty) the command stops with a message.
void setClosingParams(kit::QueryParams& params, ClosingOrigin origin);

} // namespace zel::screens
