// Tables as comma-separated values: the quoting rules, and a table with its header line.
#include "gui/TableCsv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStandardItemModel>

#include "GuiSupport.h"

// A comma, a double quote, CR or LF forces quotes around a field, and inner quotes are doubled:
// say "hi" becomes "say ""hi""". Empty fields, single quotes and non-ASCII text stay bare.
TEST(TableCsv, FieldsAreQuotedOnlyWhereTheyMustBe) {
  struct Case {
    QStringList fields;
    QString line;
  };
  const Case cases[] = {
      {{"a", "b"}, "a,b\r\n"},
      {{"", ""}, ",\r\n"},
      {{"1,5", "x"}, "\"1,5\",x\r\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {{"two\nlines", "cr\rhere"}, "\"two\nlines\",\"cr\rhere\"\r\n"},
      {{"Gr\u00FC\u00DFe \u20AC", "'single'"}, "Gr\u00FC\u00DFe \u20AC,'single'\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvLine(c.fields), c.line) << c.fields.join('|').toStdString();
}

TEST(TableCsv, TheHeaderLineThenTheRowsAskedForOrAll) {
  QStandardItemModel model(3, 2);
  model.setHorizontalHeaderLabels({"Time", "Text"});
  const char* const cells[3][2] = {{"10:00:00", "a"}, {"10:00:01", "b, c"}, {"10:00:02", "d"}};
  // The model takes ownership of each item, so nothing here deletes them.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) model.setItem(r, c, new QStandardItem(cells[r][c]));
  // Without a row list the rows come in model order; with {2, 0, 7} they come in the order given,
  // 2 before 0.
  EXPECT_EQ(TableToCsv(model), "Time,Text\r\n10:00:00,a\r\n10:00:01,\"b, c\"\r\n10:00:02,d\r\n");
  // Rows outside the table are skipped.
  EXPECT_EQ(TableToCsv(model, {2, 0, 7}), "Time,Text\r\n10:00:02,d\r\n10:00:00,a\r\n");

  TTempDir dir;
  const QString file = QString::fromStdString(dir.File("table.csv"));
  SaveTableCsv(model, file);
  QFile written(file);
  // Opened without QIODevice::Text, so the CRLF line ends are compared untranslated on every
  // platform.
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(written.readAll()), TableToCsv(model));
  // The directory "missing" does not exist, and the failure must reach the caller as an exception.
  EXPECT_THROW(SaveTableCsv(model, QString::fromStdString(dir.File("missing/table.csv"))),
               std::runtime_error);
}
