/*
 * Shows a grid over thirty numbered rows, moves its table with moveTo(3) and saves a picture of
 * it, checking only that the window appears.
 */
#include "KitTest.h"
#include "kit/DBGrid.h"
#include "kit/DataSource.h"
#include <QTest>
#include <gtest/gtest.h>
TEST(Shot, Grid) {
  auto t = kittest::makeTable(kittest::numberedRows(30));
  kit::TDataSource s("d"); s.setTable(t.get());
  kit::TDBGrid g("g"); g.setDataSource(&s);
  g.setColumns({{"CODIGO","Código",60},{"NOME",{},90},{"VALOR",{},-1},{"MARCA","4",22, Qt::AlignHCenter}});
  g.resize(400,300); g.show(); ASSERT_TRUE(QTest::qWaitForWindowExposed(&g)); t->moveTo(3);
  g.grab().save("/tmp/grid.png");
}
