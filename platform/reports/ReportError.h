#pragma once
// The engine's failures, each with a Portuguese text for the user: a layout refused while
// reading or binding (the text names the file and the line or element), and a report that
// cannot run (a parameter the screen did not set, a data source the screen has not, a query
// the database refused).

#include <QString>

#include <stdexcept>

namespace zrep {

class ReportError : public std::runtime_error {
public:
    explicit ReportError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& text() const { return text_; }
private:
    QString text_;
};

class LayoutError : public ReportError {
public:
    using ReportError::ReportError;
};

// "O relatório <file> foi recusado (linha N, <element>): <why>"
[[noreturn]] void refuseLayout(const QString& file, int line, const QString& element, const QString& why);

} // namespace zrep
