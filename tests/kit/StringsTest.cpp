// EmptyString, Ajusta, IndiceCol, SetChildEnabled.
#include "KitTest.h"

#include "kit/DBGrid.h"
#include "kit/Strings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

TEST(Strings, EmptyStringCountsBlanksAsEmpty)
{
    struct Case { QString text; bool empty; };
    const Case cases[] = {
        {"", true}, {QString(), true}, {" ", true}, {"   \t\n", true},
        {"T", false}, {" 1 ", false}, {"_0001_", false}, {"0", false},
    };
    // Surrounding blanks do not make a text empty: " 1 " still counts as filled, and so does "0".
    for (const Case& c : cases)
        EXPECT_EQ(kit::EmptyString(c.text), c.empty) << "'" << c.text.toStdString() << "'";
}

TEST(Strings, AjustaPadsWithZerosAndNeverCuts)
{
    // The width is a minimum: "7" at width 3 gains two zeros, an empty text becomes "000", and a
    // width of 0 or -1 adds nothing.
    struct Case { QString text; int width; QString out; };
    const Case cases[] = {
        {"7", 3, "007"}, {"12", 3, "012"}, {"123", 3, "123"},
        {"1234567", 3, "1234567"},           // a longer text stays whole
        {"", 3, "000"}, {"5", 0, "5"}, {"5", -1, "5"}, {"0001", 4, "0001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kit::Ajusta(c.text, c.width), c.out) << c.text.toStdString() << " / " << c.width;
}

TEST(Strings, IndiceColFindsTheColumnBoundToTheField)
{
    kit::TDBGrid grid("dbgVenda");
    grid.setColumns({{"IDSITUVENDA", {}, 78}, {"CDCAIXA", {}, 39}, {"NRACESSONFCE", {}, 284}});
    EXPECT_EQ(kit::IndiceCol(&grid, "NRACESSONFCE"), 2);
    EXPECT_EQ(kit::IndiceCol(&grid, "IDSITUVENDA"), 0);
    // The field name is matched with its case. An unknown field and a null grid give -1 as well,
    // so callers must test the result before using it as an index.
    EXPECT_EQ(kit::IndiceCol(&grid, "nracessonfce"), -1);
    EXPECT_EQ(kit::IndiceCol(&grid, "XX"), -1);
    EXPECT_EQ(kit::IndiceCol(nullptr, "CDCAIXA"), -1);
}

TEST(Strings, SetChildEnabledReachesNestedControlsButNotTheContainer)
{
    QGroupBox box;
    auto* lay = new QVBoxLayout(&box);
    auto* edit = new QLineEdit(&box);
    auto* inner = new QWidget(&box);
    // The check box is a grandchild of the group box, so it shows whether the change gets past the
    // first level.
    auto* check = new QCheckBox(inner);
    lay->addWidget(edit);
    lay->addWidget(inner);
    kit::SetChildEnabled(&box, false);
    // A disabled parent makes its children report disabled too. This check proves that the box was
    // not simply switched off as a whole.
    EXPECT_TRUE(box.isEnabled());
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(check->isEnabled());
    kit::SetChildEnabled(&box, true);
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(check->isEnabled());
}
