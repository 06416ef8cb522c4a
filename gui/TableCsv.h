#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QAbstractItemModel;

// Tables of the window as comma-separated values, the form spreadsheets read: a line of column
// headers, then one line per row with the texts the table shows. A field that holds a comma, a
// double quote or a line break is put in double quotes, its quotes doubled; lines end with CR LF.
QString CsvLine(const QStringList& fields);
// The header line and the rows given (all rows when the list is empty), in the order given.
QString TableToCsv(const QAbstractItemModel& model, const QList<int>& rows = {});
// Writes the whole table as UTF-8 to the file, replacing it. Raises with the file's name and the
// system's message when it cannot be written.
void SaveTableCsv(const QAbstractItemModel& model, const QString& fileName);
