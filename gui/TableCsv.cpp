/*
 * Turns an item model into CSV text and writes it to disk. SaveTableCsv gets the text from
 * TableToCsv, which forms each line with CsvLine, and that quotes single fields through CsvField.
 */
#include "gui/TableCsv.h"

#include <QAbstractItemModel>
#include <QSaveFile>
#include <stdexcept>

#include "gui/QtText.h"

namespace {

// A text such as 5" becomes "5""" here. Inner quotes are doubled before the outer ones are added,
// which would otherwise be doubled too.
QString CsvField(const QString& text) {
  if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
      !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
    return text;
  QString quoted = text;
  quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

QString CsvLine(const QStringList& fields) {
  QStringList quoted;
  quoted.reserve(fields.size());
  for (const QString& field : fields) quoted << CsvField(field);
  return quoted.join(QLatin1Char(',')) + QLatin1String("\r\n");
}

QString TableToCsv(const QAbstractItemModel& model, const QList<int>& rows) {
  const int columns = model.columnCount();
  QStringList fields;
  for (int c = 0; c < columns; ++c) fields << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  QString csv = CsvLine(fields);
  const auto addRow = [&](int r) {
    fields.clear();
    for (int c = 0; c < columns; ++c) fields << model.index(r, c).data(Qt::DisplayRole).toString();
    csv += CsvLine(fields);
  };
  if (rows.isEmpty()) {
    for (int r = 0; r < model.rowCount(); ++r) addRow(r);
  } else {
    // Rows outside the model are skipped; one given twice is written twice.
    for (int r : rows)
      if (r >= 0 && r < model.rowCount()) addRow(r);
  }
  return csv;
}

void SaveTableCsv(const QAbstractItemModel& model, const QString& fileName) {
  // QSaveFile writes to a temporary file that commit() puts in place of the target, so a failure
  // before then leaves the old file as it was.
  QSaveFile file(fileName);
  const QByteArray bytes = TableToCsv(model).toUtf8();
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    throw std::runtime_error(
        QStringToCodePage(QString("Cannot write \"%1\": %2").arg(fileName, file.errorString())));
}
