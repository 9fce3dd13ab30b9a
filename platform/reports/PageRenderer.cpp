// Painting one page of a bound report: the page header and footer, then the items the
// pagination pass placed. The same walk collects the page's texts for tests and the
// command line.

#include "reports/Bound.h"

#include "dataset/Table.h"

#include <QPainter>

#include <algorithm>
#include <optional>

namespace zrep {

namespace {

// These fills are painted as the walk reaches them, while the rules wait for the end of the page,
// so a rule stays visible where it touches a filled row or header.
const QColor kHeaderFill(0xE4, 0xE7, 0xEB);
const QColor kGroupFill(0xF1, 0xF3, 0xF5);
const QColor kHighlightFill(0xFD, 0xE8, 0xE4);
const QColor kRule(0x60, 0x60, 0x60);
const QColor kRowRule(0xD8, 0xD8, 0xD8);

// Where the walk goes: a painter, a list of texts, or both.
class Canvas {
public:
    // A null pointer switches that output off. The canvas owns none of the three, so they must
    // outlive it.
    Canvas(QPainter* p, QStringList* t, std::vector<TextBox>* b = nullptr) : painter(p), texts(t), boxes(b) {}

    QPainter* painter;
    QStringList* texts;
    std::vector<TextBox>* boxes;

    // `s` arrives already elided or wrapped by the caller, so the collected texts are what the
    // page shows: a wrapped cell adds one entry per printed line, and a cut text is recorded with
    // its cut.
    void text(const QRectF& r, Qt::Alignment align, const QString& s, const QFont& font)
    {
        // Empty header parts and blank cells leave no entry in the lists.
        if (s.isEmpty())
            return;
        if (texts)
            *texts << s;
        if (boxes) {
            // Where the text's ink goes: its advance placed by the alignment, one line high.
            const QFontMetricsF fm(font);
            const double w = fm.horizontalAdvance(s);
            // With r from 0 to 1900 and a text 300 wide, x is 1600 when right-aligned, 800 when
            // centred and 0 otherwise.
            const double x = align & Qt::AlignRight ? r.right() - w : align & Qt::AlignHCenter ? r.center().x() - w / 2 : r.left();
            // Boxes are kept in millimetres from the page origin, while the walk works in units of
            // 1/kUnitsPerMm, hence the division of each coordinate.
            boxes->push_back(TextBox {
                s, QRectF(x / kUnitsPerMm, r.top() / kUnitsPerMm, w / kUnitsPerMm, fm.height() / kUnitsPerMm), font});
        }
        if (painter)
            draw(r, align, s, font);
    }
    void fill(const QRectF& r, const QColor& c)
    {
        if (painter)
            painter->fillRect(r, c);
    }
    // Rules are drawn together at the page's end, one pen each: switching between the
    // text's pen and a rule's on every row costs the PDF a state change each time.
    void line(QPointF a, QPointF b, const QColor& c, double width)
    {
        // Without a painter nothing is queued, so rules_ stays empty and drawRules() can loop over
        // it without touching the null pointer.
        if (!painter)
            return;
        // Lines are grouped by exact colour and width. A page uses only a few such pairs, so a
        // linear search is enough.
        auto it = std::find_if(rules_.begin(), rules_.end(),
                               [&](const Rules& r) { return r.color == c && r.width == width; });
        if (it == rules_.end())
            it = rules_.insert(rules_.end(), Rules {c, width, {}});
        it->lines.emplace_back(a, b);
    }
    // Call once the walk is done: lines still queued when the canvas goes away are not painted.
    // The list is cleared afterwards so a second call would not paint them twice.
    void drawRules()
    {
        for (const Rules& r : rules_) {
            painter->setPen(QPen(r.color, r.width));
            painter->drawLines(r.lines.data(), int(r.lines.size()));
        }
        rules_.clear();
        // draw() relies on the painter's current pen, so black is put back after the rule colours.
        if (painter)
            painter->setPen(Qt::black);
    }

private:
    // One line at its baseline: a laid-out text (a QTextLayout per call) costs several times
    // that, and setting the same font again makes the painter resolve it anew.
    void draw(const QRectF& r, Qt::Alignment align, const QString& s, const QFont& font)
    {
        // font_ mirrors the font set on the painter. Code that sets another font directly must
        // restore it, as marks() does with save() and restore(), or the next text with an
        // unchanged font_ would print in the wrong one.
        if (!metrics_ || font_ != font) {
            painter->setFont(font);
            font_ = font;
            metrics_.emplace(font);
        }
        for (QChar c : s)
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t')) {
                // Drawing at a point does not handle line breaks and tabs. The rectangle form with
                // TextSingleLine turns them into spaces and keeps the text on its one line;
                // TextDontClip lets it run past r, as the baseline path below does.
                painter->drawText(r, int(align | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip), s);
                return;
            }
        double x = r.left();
        if (align & (Qt::AlignRight | Qt::AlignHCenter)) {
            const double w = metrics_->horizontalAdvance(s);
            x = align & Qt::AlignRight ? r.right() - w : r.center().x() - w / 2;
        }
        // This overload takes the baseline, not the top, so the ascent is added to make the text
        // start at r.top() like the rectangle form.
        painter->drawText(QPointF(x, r.top() + metrics_->ascent()), s);
    }

    QFont font_;
    std::optional<QFontMetricsF> metrics_;   // of font_, once one is set
    struct Rules {
        QColor color;
        double width;
        std::vector<QLineF> lines;
    };
    std::vector<Rules> rules_;
};

// Walks one page and sends it to the canvas. It holds references to the report and the canvas, so
// it is made, run and dropped within one call. Positions come from the page items; nothing here
// moves an item to another page.
class Painter {
public:
    Painter(const BoundReport& r, int page, Canvas& c) : r_(r), f_(r.fonts), page_(page), c_(c) {}

    // The order here is also the order of the collected texts: marks, header lines, items as the
    // pagination pass listed them, footer lines.
    void run()
    {
        // Rules run straight along the axes and stay crisp without antialiasing; text keeps it.
        // The black pen is the one draw() expects.
        if (c_.painter) {
            c_.painter->setRenderHint(QPainter::Antialiasing, false);
            c_.painter->setRenderHint(QPainter::TextAntialiasing, true);
            c_.painter->setPen(Qt::black);
        }
        header();
        for (const PageItem& item : r_.pages[size_t(page_)].items)
            this->item(item);
        footer();
        c_.drawRules();
    }

private:
    // `right`: where the lines end (left of the header's logo).
    void pageLines(const std::vector<PageLine>& lines, double y, double right)
    {
        for (const PageLine& l : lines) {
            const QFont& font = r_.lineFont(l);
            const QFontMetricsF fm(font);
            const double h = fm.lineSpacing();
            // Taken before the strings below are declared, because `right` then names the
            // right-hand text and hides the parameter.
            const double width = right - r_.left;
            QString left = r_.pageText(l.left, page_), center = r_.pageText(l.center, page_),
                    right = r_.pageText(l.right, page_);
            // Parts that would run into each other (a long operator's name) are cut each
            // within its own third; a line that fits prints whole.
            const double gap = 2 * kUnitsPerMm;
            // Measured after the placeholders are filled in, since an operator or company name can
            // be far longer than its placeholder.
            const double wl = fm.horizontalAdvance(left), wc = fm.horizontalAdvance(center),
                         wr = fm.horizontalAdvance(right);
            // A centred part splits the line into halves, and the wider side must clear it. With
            // width 1800, gap 20 and a centre 400 wide, each side may take 900 - 200 - 20 = 680.
            // Without a centre, the two sides share the full width, and the gap counts only when
            // both are present.
            const bool fits = center.isEmpty() ? wl + wr + (left.isEmpty() || right.isEmpty() ? 0 : gap) <= width
                                               : std::max(wl, wr) + wc / 2 + gap <= width / 2;
            if (!fits) {
                const int parts = int(!left.isEmpty()) + int(!center.isEmpty()) + int(!right.isEmpty());
                // Two outer parts without a centre get a half each, any other mix gets thirds,
                // less half a gap. With width 1800 and gap 20 that is 890 or 590, so neighbouring
                // parts keep some space between them.
                const double room = (center.isEmpty() && parts == 2 ? width / 2 : width / 3) - gap / 2;
                if (parts > 1) {
                    left = fm.elidedText(left, Qt::ElideRight, room);
                    center = fm.elidedText(center, Qt::ElideRight, room);
                    right = fm.elidedText(right, Qt::ElideRight, room);
                } else {
                    // A part alone on its line has nothing to run into and is cut only at the full
                    // width.
                    left = fm.elidedText(left, Qt::ElideRight, width);
                    center = fm.elidedText(center, Qt::ElideRight, width);
                    right = fm.elidedText(right, Qt::ElideRight, width);
                }
            }
            const QRectF row(r_.left, y, width, h);
            c_.text(row, Qt::AlignLeft, left, font);
            c_.text(row, Qt::AlignHCenter, center, font);
            c_.text(row, Qt::AlignRight, right, font);
            y += h;
        }
    }

    // A mark over the page ("PENDENTE"): large, tilted, in a light red that leaves the page
    // readable under it.
    void marks()
    {
        // A mark goes to the painter and the text list but not to the boxes: it is tilted, and a
        // TextBox describes an upright line.
        for (const QString& m : r_.marks) {
            const QFont font = reportFont(r_.layout.fontSize * 7, true);
            const QPointF centre((r_.left + r_.right) / 2, (r_.top + r_.bottom) / 2);
            if (c_.texts)
                *c_.texts << m;
            if (!c_.painter)
                continue;
            QPainter& p = *c_.painter;
            p.save();
            // With the origin moved to the middle of the page area and the axes turned, a
            // rectangle centred on (0, 0) puts the mark in the middle at its angle.
            p.translate(centre);
            p.rotate(-30);
            p.setFont(font);
            p.setPen(QColor(0xD0, 0x30, 0x30, 90));
            const double w = QFontMetricsF(font).horizontalAdvance(m);
            const double h = QFontMetricsF(font).height();
            p.drawText(QRectF(-w / 2, -h / 2, w, h), Qt::AlignCenter, m);
            p.restore();
        }
    }

    void header()
    {
        // Before the check below, so a layout without header lines still shows its marks.
        marks();
        if (r_.layout.pageHeader.empty())
            return;
        // The logo at the header's right, as tall as its lines; the lines end left of it.
        double right = r_.right;
        const QImage& logo = r_.context.logo;
        if (!logo.isNull()) {
            // The logo ends 2.5 mm above the header's bottom and the rule sits 1.5 mm above it,
            // which leaves 1 mm between them: a 20 mm header gives a logo up to 17.5 mm tall and a
            // rule at 18.5 mm.
            const double h = r_.headerHeight - 2.5 * kUnitsPerMm;
            // The width follows the logo's proportions up to a quarter of the printable width. At
            // 17.5 mm tall, a 400 x 100 image would want 70 mm; on a 190 mm line it gets 47.5 mm.
            const double w = std::min(h * logo.width() / std::max(1, logo.height()), (r_.right - r_.left) / 4);
            const QRectF box(r_.right - w, r_.top, w, h);
            if (c_.painter) {
                // When the width was capped, the box no longer has the image's proportions.
                // Scaling inside it keeps them, and the image sits at the box's top right corner.
                const QSizeF fitted = QSizeF(logo.size()).scaled(box.size(), Qt::KeepAspectRatio);
                c_.painter->drawImage(QRectF(box.right() - fitted.width(), box.top(), fitted.width(), fitted.height()), logo);
            }
            // Done with or without a painter, so the collected texts are cut at the same place as
            // the painted ones.
            right = box.left() - 2 * kUnitsPerMm;
        }
        pageLines(r_.layout.pageHeader, r_.top, right);
        const double y = r_.top + r_.headerHeight - 1.5 * kUnitsPerMm;
        c_.line({r_.left, y}, {r_.right, y}, kRule, 4);
    }

    void footer()
    {
        if (r_.layout.pageFooter.empty())
            return;
        // The rule lies 1 mm into the footer's height and the lines start 1.5 mm below it, so the
        // pagination pass must have reserved footerHeight with that room included.
        const double y = r_.bottom - r_.footerHeight + 1.0 * kUnitsPerMm;
        c_.line({r_.left, y}, {r_.right, y}, kRule, 4);
        pageLines(r_.layout.pageFooter, y + 1.5 * kUnitsPerMm, r_.right);
    }

    // Column x values count from the left margin; the padding comes off on each side.
    QRectF cellRect(const BoundColumn& c, double y, double h) const
    {
        return QRectF(r_.left + c.x + f_.pad, y + f_.pad, c.width - 2 * f_.pad, h - 2 * f_.pad);
    }

    // Prints one value at x within width. Rows and records share it and pass their own place for
    // the text. `wrap` must measure the same font as `font`, or texts are cut or broken at the
    // wrong width.
    void cell(const BoundBand& band, const BoundColumn& c, int row, double y, double h, const QFont& font,
              const TextWrap& wrap, double x, double width)
    {
        const QString text = r_.cellText(band, c, row);
        if (text.isEmpty())
            return;
        if (!c.def->wrap) {
            c_.text(QRectF(x, y + f_.pad, width, f_.lineHeight), c.align, wrap.elided(text, width), font);
            return;
        }
        double ly = y + f_.pad;
        for (const QString& line : wrap.lines(text, width)) {
            // Lines that would pass the bottom of the item are dropped; the 0.5 absorbs rounding
            // in the height. With y 0, padding 5, line height 40 and h 90, lines start at 5 and
            // 45; a third would end at 125 and is left out.
            if (ly + f_.lineHeight > y + h + 0.5)
                break;
            c_.text(QRectF(x, ly, width, f_.lineHeight), c.align, line, font);
            ly += f_.lineHeight;
        }
    }

    // A count prints without decimals and ignores the item's format. No value map applies to a
    // total.
    static QString valueOf(const BoundSummary& s, double total)
    {
        return s.def->kind == SummaryItem::Kind::Count ? numberText(total, 0) : valueText(total, s.def->format, nullptr);
    }

    static QString summaryText(const BoundSummary& s, double total)
    {
        const QString value = valueOf(s, total);
        return s.def->label.isEmpty() ? value : s.def->label + QStringLiteral(": ") + value;
    }

    // A sum of a printed column goes under it, aligned as the column.
    void underColumn(const BoundBand& band, const BoundSummary& s, double total, double y)
    {
        const BoundColumn& c = band.columns[size_t(s.column)];
        c_.text(QRectF(r_.left + c.x + f_.pad, y, c.width - 2 * f_.pad, f_.lineHeight), c.align, valueOf(s, total), f_.bold);
    }

    // The labels of a line whose sums go under their columns: left of the first of those
    // columns when they fit there, else right-aligned after the last one.
    void sumLabels(const BoundBand& band, const std::vector<const BoundSummary*>& sums, const QString& text, double indent,
                   double y)
    {
        if (text.isEmpty())
            return;
        // `sums` must not be empty: -1 stands for "no column seen yet" and would otherwise stay in
        // the arithmetic below.
        double first = -1, last = 0;
        for (const BoundSummary* s : sums) {
            const BoundColumn& c = band.columns[size_t(s->column)];
            first = first < 0 ? c.x : std::min(first, c.x);
            last = std::max(last, c.x + c.width);
        }
        const double width = r_.right - r_.left;
        // With padding 5, no indent and summed columns at 800 and 1200, each 200 wide, 790 is free
        // on the left. A text of 700 goes there; one of 850 goes right of 1400, where a 1900 wide
        // line leaves 490, and is elided to that.
        const double before = first - indent - 2 * f_.pad;
        if (r_.wrapBold->width(text) <= before) {
            c_.text(QRectF(r_.left + indent + f_.pad, y, before, f_.lineHeight), Qt::AlignLeft, text, f_.bold);
            return;
        }
        const double after = width - last - 2 * f_.pad;
        c_.text(QRectF(r_.left + last + f_.pad, y, after, f_.lineHeight), Qt::AlignRight, r_.wrapBold->elided(text, after),
                f_.bold);
    }

    // `row` and `level` change meaning with the kind: a data row for Row and Record, a group's
    // index for group headers and footers, a summary's index for Summary. `level` is the group
    // depth, or for Record the line within the record.
    void item(const PageItem& it)
    {
        const BoundBand& band = r_.bands[size_t(it.band)];
        const double width = r_.right - r_.left;
        switch (it.kind) {
        case PageItem::Kind::BandTitle:
            c_.text(QRectF(r_.left, it.y + f_.pad, width, it.height), Qt::AlignLeft, band.def->title, f_.title);
            break;
        case PageItem::Kind::ColumnHeader: {
            c_.fill(QRectF(r_.left, it.y, width, it.height), kHeaderFill);
            for (const BoundColumn& c : band.columns) {
                const QRectF cr = cellRect(c, it.y, it.height);
                c_.text(cr, c.align, r_.wrapBold->elided(c.def->title, cr.width()), f_.bold);
            }
            c_.line({r_.left, it.y + it.height}, {r_.right, it.y + it.height}, kRule, 3);
            break;
        }
        case PageItem::Kind::GroupHeader: {
            // it.row picks the group among those of its level; run.first is the data row whose
            // values fill the header's template.
            const GroupRun& run = band.groups[size_t(it.level)][size_t(it.row)];
            const double indent = it.level * 3 * kUnitsPerMm;
            c_.fill(QRectF(r_.left + indent, it.y, width - indent, it.height), kGroupFill);
            QString text = r_.templateText(band.groupHeaders[size_t(it.level)], band, run.first);
            // Added before the text is elided, so the suffix counts towards the room too.
            if (it.continued)
                text += QStringLiteral(" (continuação)");
            const double room = width - indent - 2 * f_.pad;
            c_.text(QRectF(r_.left + indent + f_.pad, it.y + f_.pad, room, f_.lineHeight), Qt::AlignLeft,
                    r_.wrapBold->elided(text, room), f_.bold);
            break;
        }
        case PageItem::Kind::Row: {
            // A highlighted row prints wholly in bold, and the wrapper is chosen by the same flag
            // as the font so widths match.
            const bool marked = band.highlighted(it.row);
            if (marked)
                c_.fill(QRectF(r_.left, it.y, width, it.height), kHighlightFill);
            for (const BoundColumn& c : band.columns) {
                const bool bold = marked || c.def->bold;
                const QRectF cr = cellRect(c, it.y, it.height);
                cell(band, c, it.row, it.y, it.height, bold ? f_.bold : f_.body, r_.wrapFor(bold), cr.x(), cr.width());
            }
            c_.line({r_.left, it.y + it.height}, {r_.right, it.y + it.height}, kRowRule, 2);
            break;
        }
        case PageItem::Kind::GroupFooter: {
            const GroupRun& run = band.groups[size_t(it.level)][size_t(it.row)];
            QStringList parts;
            std::vector<const BoundSummary*> under;
            // Footer items and run.totals are parallel lists: total k belongs to item k, so both
            // must keep the same order.
            const auto& items = band.groupFooters[size_t(it.level)];
            for (size_t k = 0; k < items.size(); ++k) {
                // An item without a column prints label and total together. One with a column
                // leaves just its label here and its total goes under the column: a count "Itens"
                // and a sum "Valor" give the count's text followed by "Valor:".
                if (items[k].column < 0)
                    parts << summaryText(items[k], run.totals[k]);
                else {
                    under.push_back(&items[k]);
                    if (!items[k].def->label.isEmpty())
                        parts << items[k].def->label + QLatin1Char(':');
                }
            }
            const double indent = it.level * 3 * kUnitsPerMm;
            const QString text = parts.join(QStringLiteral("   "));
            // With no column to line up with, the whole text goes to the right edge.
            if (under.empty()) {
                c_.text(QRectF(r_.left + indent + f_.pad, it.y + f_.pad, width - indent - 2 * f_.pad, f_.lineHeight),
                        Qt::AlignRight, text, f_.bold);
                break;
            }
            // Counts beside their labels, sums under their columns.
            sumLabels(band, under, text, indent, it.y + f_.pad);
            for (size_t k = 0; k < items.size(); ++k)
                if (items[k].column >= 0)
                    underColumn(band, items[k], run.totals[k], it.y + f_.pad);
            break;
        }
        case PageItem::Kind::Summary: {
            // Only the first summary of the band gets the rule that sets the block off from the
            // rows above.
            if (it.row == 0)
                c_.line({r_.left, it.y + 1}, {r_.right, it.y + 1}, kRule, 4);
            const BoundSummary& s = band.summary[size_t(it.row)];
            // Measured up from the item's bottom, so extra height given to an item becomes space
            // above its text.
            const double y = it.y + it.height - f_.lineHeight - f_.pad / 2;
            const double total = band.summaryTotals[size_t(it.row)];
            if (s.column >= 0) {
                if (!s.def->label.isEmpty())
                    sumLabels(band, {&s}, s.def->label + QLatin1Char(':'), 0, y);
                underColumn(band, s, total, y);
            } else {
                c_.text(QRectF(r_.left + f_.pad, y, width - 2 * f_.pad, f_.lineHeight), Qt::AlignLeft, summaryText(s, total),
                        f_.bold);
            }
            break;
        }
        case PageItem::Kind::Empty:
            c_.text(QRectF(r_.left + f_.pad, it.y + f_.pad, width - 2 * f_.pad, f_.lineHeight), Qt::AlignLeft,
                    band.def->empty, f_.body);
            break;
        case PageItem::Kind::Record: {
            const int perLine = band.def->recordColumns;
            // Indexes into band.columns, with the fields hidden for this row left out, so later
            // fields move up into the free slots.
            const std::vector<int> shown = band.visibleFields(it.row);
            const int fields = int(shown.size());
            // Each item paints one line of the record. With 3 per line and 7 fields shown, level 2
            // covers k = 6 only, in the first slot.
            for (int k = it.level * perLine; k < std::min(fields, (it.level + 1) * perLine); ++k) {
                const BoundColumn& c = band.columns[size_t(shown[size_t(k)])];
                // Slots by place among the fields shown (all slots are as wide).
                const double x = r_.left + double(k % perLine) * c.width + f_.pad;
                if (!c.def->title.isEmpty())
                    c_.text(QRectF(x, it.y + f_.pad, band.labelWidth, f_.lineHeight), Qt::AlignLeft,
                            c.def->title + QLatin1Char(':'), f_.bold);
                const double vx = x + band.labelWidth;
                // Starting after the label, this width ends one padding short of the slot's right
                // edge.
                const double room = r_.textWidth(band, c);
                const bool bold = c.def->bold;
                cell(band, c, it.row, it.y, it.height, bold ? f_.bold : f_.body, r_.wrapFor(bold), vx, room);
            }
            break;
        }
        }
    }

    const BoundReport& r_;
    const Fonts& f_;
    int page_;
    Canvas& c_;
};

} // namespace

// Each segment is a literal followed by an optional field; a negative field means literal text
// only. Values come from the single row given, which for a group header is the group's first.
QString BoundReport::templateText(const Template& t, const BoundBand& band, int row) const
{
    QString out;
    for (const Segment& s : t) {
        out += s.literal;
        if (s.field >= 0)
            out += valueText(band.value(row, s.field), s.format, s.map);
    }
    return out;
}

// Fonts are made on first use and kept per size and weight. The reference points into lineFonts,
// which a later call may extend, so pageLines() asks again for each line rather than keeping one
// across calls.
const QFont& BoundReport::lineFont(const PageLine& line) const
{
    // A size of 0 or less means the line has none of its own and takes the layout's.
    const double points = line.size > 0 ? line.size : layout.fontSize;
    for (const auto& [key, font] : lineFonts)
        if (key.first == points && key.second == line.bold)
            return font;
    lineFonts.push_back({{points, line.bold}, reportFont(points, line.bold)});
    return lineFonts.back().second;
}

// The text a cell prints for one row, empty when its condition fails or when a column in sameAs
// already says the same. cell() prints nothing for an empty result.
QString BoundReport::cellText(const BoundBand& band, const BoundColumn& c, int row) const
{
    if (!c.when.holds(band, row))
        return {};
    // A negative field marks a column built from a template instead of a single value.
    const QString text =
        c.field < 0 ? templateText(c.text, band, row) : valueText(band.value(row, c.field), c.def->format, c.map);
    // A fact printed once: not again beside the column that already says it.
    if (!text.isEmpty())
        for (int other : c.sameAs)
            if (text.trimmed() == cellText(band, band.columns[size_t(other)], row).trimmed())
                return {};
    return text;
}

// The width left for a value: in a record the label takes its share of the slot first. The record
// case of item() uses this same width.
double BoundReport::textWidth(const BoundBand& band, const BoundColumn& c) const
{
    if (band.def->kind == Band::Kind::Record)
        return c.width - band.labelWidth - 2 * fonts.pad;
    return c.width - 2 * fonts.pad;
}

QString BoundReport::pageText(const QString& text, int page) const
{
    if (!text.contains(QLatin1Char('{')))
        return text;
    // The replacements run one after another over the same string, so a placeholder inside an
    // inserted value is filled in if its turn comes later: a title containing {date} gets the
    // date.
    QString out = text;
    out.replace(QLatin1String("{title}"), layout.title);
    out.replace(QLatin1String("{screen}"), context.screenCode);
    out.replace(QLatin1String("{report}"), context.reportCode);
    out.replace(QLatin1String("{layout}"), context.layoutName);
    out.replace(QLatin1String("{operator}"), context.operatorText);
    out.replace(QLatin1String("{company}"), context.companyText);
    out.replace(QLatin1String("{date}"), context.emitted.date().toString(QStringLiteral("dd/MM/yyyy")));
    out.replace(QLatin1String("{time}"), context.emitted.time().toString(QStringLiteral("HH:mm")));
    // Pages count from 0 in the code and from 1 in print.
    out.replace(QLatin1String("{page}"), QString::number(page + 1));
    // While the pages are still being laid out their number is not known yet.
    out.replace(QLatin1String("{pages}"), complete ? QString::number(pages.size()) : QStringLiteral("…"));
    return out;
}

// `page` must be a valid index into report.pages, as the walk uses it directly; the two functions
// below return an empty list for one out of range.
void paintPage(const BoundReport& report, int page, QPainter& painter)
{
    Canvas c{&painter, nullptr};
    Painter(report, page, c).run();
}

std::vector<TextBox> pageTextBoxes(const BoundReport& report, int page)
{
    std::vector<TextBox> out;
    if (page < 0 || page >= int(report.pages.size()))
        return out;
    // No painter here: the walk takes the same layout decisions and only records, so the boxes
    // hold the header, item and footer texts in the order they would be painted.
    Canvas c{nullptr, nullptr, &out};
    Painter(report, page, c).run();
    return out;
}

QStringList pageTexts(const BoundReport& report, int page)
{
    QStringList out;
    if (page < 0 || page >= int(report.pages.size()))
        return out;
    Canvas c{nullptr, &out};
    Painter(report, page, c).run();
    return out;
}

} // namespace zrep
