// Date edits: empty or a date, SaveTime, CheckValidDate, colour, weekday, data binding.
#include "KitTest.h"

#include "kit/DateEdit.h"
#include "kit/Errors.h"
#include "kit/Strings.h"

#include <QAction>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

TEST(DateEdit, EmptyOrADate)
{
    kit::TDateEditPlus e("DepPeriodDe");
    EXPECT_EQ(e.objectName(), "DepPeriodDe");
    EXPECT_TRUE(e.isEmptyDate());
    EXPECT_FALSE(e.GetDate().isValid());
    // Emptiness is tested through the kit's helper and not by comparing with "", so the test does
    // not fix what the edit keeps as its empty text.
    EXPECT_TRUE(kit::EmptyString(e.text()));
    e.SetDate(QDateTime(QDate(2026, 12, 18), QTime(0, 0)));
    EXPECT_EQ(e.text(), "18/12/2026");
    EXPECT_EQ(e.GetDate(), QDateTime(QDate(2026, 12, 18), QTime(0, 0)));
    e.clearDate();
    EXPECT_TRUE(kit::EmptyString(e.text()));
    EXPECT_FALSE(e.GetDate().isValid());
}

TEST(DateEdit, SaveTimeKeepsOrDropsTheTimeOfDay)
{
    const QDateTime at(QDate(2026, 3, 9), QTime(14, 35, 10));
    kit::TDateEditPlus keep("depKeep");
    keep.setSaveTime(true);
    keep.SetDate(at);
    EXPECT_EQ(keep.GetDate(), at);
    kit::TDateEditPlus drop("depDrop");
    drop.setSaveTime(false);
    drop.SetDate(at);
    // Without SaveTime only the day is kept: 14:35:10 becomes midnight, whereas the first edit
    // gives back the full value.
    EXPECT_EQ(drop.GetDate(), QDateTime(QDate(2026, 3, 9), QTime(0, 0)));
}

TEST(DateEdit, TypedDatesAndTheirLook)
{
    kit::TDateEditPlus e("depPeriodAte");
    e.setWeekdayNames({"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"});
    struct Case { QString typed; QDate date; };
    // The day comes first, so 1/2/2026 is 1 February, and eight digits may stand without slashes.
    // 2026 is no leap year and April has 30 days, so those two are refused like the unfinished
    // "12/".
    const Case cases[] = {
        {"18/12/2026", QDate(2026, 12, 18)}, {"1/2/2026", QDate(2026, 2, 1)}, {"18122026", QDate(2026, 12, 18)},
        {"29/02/2026", QDate()}, {"31/04/2026", QDate()}, {"12/", QDate()}, {"", QDate()},
    };
    for (const Case& c : cases) {
        e.setText(c.typed);
        EXPECT_EQ(e.GetDate().date(), c.date) << c.typed.toStdString();
        EXPECT_EQ(e.hasValidDate(), c.date.isValid());
        // Blue marks a valid date and nothing else, so the comparison has to be false for the
        // refused and the empty texts.
        EXPECT_EQ(e.palette().color(QPalette::Text) == QColor(Qt::blue), c.date.isValid()) << c.typed.toStdString();
    }
    // The typed forms are written out in full on leaving.
    int exits = 0;
    QObject::connect(&e, &kit::TDateEditPlus::exited, [&] { ++exits; });
    e.setText("1/2/2026");
    // The edit was never shown and has no focus to lose, so the event is sent by hand. It must
    // both complete the text and report the exit once.
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(&e, &out);
    EXPECT_EQ(e.text(), "01/02/2026");
    EXPECT_EQ(exits, 1);
}

TEST(DateEdit, CheckValidDateStopsOnABadDate)
{
    // The scripted dialogs record the error box in place of showing it, so the test does not wait
    // for someone to close it.
    kit::ScopedScriptedDialogs dialogs;
    kit::TDateEditPlus e("DepPeriodDe");
    // An empty edit passes the check: having no date is allowed, and only a text that is not a
    // date is stopped.
    e.setText("");
    EXPECT_NO_THROW(e.CheckValidDate());
    e.setText("10/10/2026");
    EXPECT_NO_THROW(e.CheckValidDate());
    EXPECT_TRUE(dialogs->boxes().empty());
    e.setText("31/02/2026");
    // The user has already seen the error box when this is thrown, and the box repeats the text as
    // it was typed. Exactly one box may appear.
    EXPECT_THROW(e.CheckValidDate(), kit::SilentAbort);
    ASSERT_EQ(dialogs->boxes().size(), 1u);
    EXPECT_EQ(dialogs->boxes()[0].kind, kit::DialogRequest::Kind::Error);
    EXPECT_EQ(dialogs->boxes()[0].text, "Data inválida: '31/02/2026'.");
}

TEST(DateEdit, DataBoundEditFollowsItsField)
{
    zds::Table t("cdsReducaoZ");
    std::vector<zds::FieldDef> f(1);
    f[0].name = "DTREDUCAOZ";
    f[0].type = zds::FieldType::DateTime;
    t.setFieldDefs(f);
    t.createDataSet();
    // The null in the middle row must empty the edit, so the date of the first row may not remain
    // when the table moves on.
    t.setData(R"({"fields":[{"name":"DTREDUCAOZ","type":"datetime"}],"rows":[["2026-12-01T00:00:00.000"],)"
              R"([null],["2026-12-03T00:00:00.000"]],"changes":[]})");
    kit::TDataSource dts("dtsReducaoZ");
    dts.setTable(&t);
    kit::TDBDateEditPlus e("depReducaoZ");
    e.setDataSource(&dts);
    e.setDataField("DTREDUCAOZ");
    EXPECT_EQ(e.text(), "01/12/2026");
    t.next();
    EXPECT_TRUE(e.isEmptyDate());
    t.next();
    EXPECT_EQ(e.text(), "03/12/2026");
    e.setDataField(QString());   // unbound before the source switches table
    EXPECT_TRUE(e.isEmptyDate());
}

TEST(DateEdit, EveryWeekdayNameFitsBeforeTheCalendarButton)
{
    for (int pointSize : {9, 12}) {
        QWidget host;
        // The host is declared first and so destroyed last. In the other order it would delete
        // this child, which lives on the stack, a second time.
        kit::TDateEditPlus e("depPeriodDe", &host);
        QFont f = e.font();
        f.setPointSize(pointSize);
        e.setFont(f);
        // The minimum width is the tightest case: if the names fit here, they fit in a wider edit.
        e.resize(e.minimumWidth(), e.sizeHint().height());
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        auto* button = e.findChild<QWidget*>("btnCalendario");
        ASSERT_NE(button, nullptr);
        const QFontMetrics fm(e.font());
        // 20/12/2026 is a Sunday: seven days give the seven names
        for (int day = 20; day < 27; ++day) {
            e.setDate(QDate(2026, 12, day));
            // The names start with Sunday, so day 20 takes entry 0 and day 26 entry 6.
            const QString name = e.weekdayNames().value(day - 20);
            const QRect r = e.weekdayRect();
            EXPECT_GE(r.width(), fm.horizontalAdvance(name)) << name.toStdString();
            EXPECT_LE(r.right(), button->geometry().left()) << name.toStdString();
            // The date's space is its left margins plus the width of ten characters, measured with
            // zeros, and 2 pixels of distance. The name has to begin after that.
            EXPECT_GE(r.left(), 0);
            // the typed date ends before the name starts
            EXPECT_LE(e.textMargins().left() + e.contentsMargins().left() + fm.horizontalAdvance("00/00/0000") + 2,
                      r.left())
                << pointSize;
        }
    }
}

TEST(DateEdit, TheCalendarButtonShowsACalendarThatGreysWhenDisabled)
{
    kit::TDateEditPlus e("depReducaoZ");
    QAction* act = e.findChild<QAction*>("actCalendario");
    ASSERT_NE(act, nullptr);
    // A fixed size, a pixel ratio of 1 and one image format make the point (8, 4) and its channels
    // mean the same on any screen.
    const QImage normal = act->icon().pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage disabled =
        act->icon().pixmap(QSize(16, 16), 1.0, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    // the red header band of the page, and a grey copy when disabled
    EXPECT_GT(qRed(normal.pixel(8, 4)), 150);
    EXPECT_LT(qGreen(normal.pixel(8, 4)), 100);
    // Equal red and green show that the colour is gone, and the lower alpha below that the
    // disabled icon is fainter as well.
    EXPECT_EQ(qRed(disabled.pixel(8, 4)), qGreen(disabled.pixel(8, 4)));
    EXPECT_LT(qAlpha(disabled.pixel(8, 4)), qAlpha(normal.pixel(8, 4)));
}
