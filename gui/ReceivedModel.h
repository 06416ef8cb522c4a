#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "app/FrontEnd.h"

// The name of an SMS data coding scheme as the "Received" table shows it, with its value:
// "text ($F2)", "8-bit ($F5)", "UCS-2 ($08)".
QString DataCodingName(uint8_t dcs);

// What arrived during a connection: incoming messages and status reports, one row each, oldest
// first. The columns are the time the controller processed it, the originator, the recipient,
// the data coding and the text: a message's text, or its octets in hexadecimal for 8-bit data;
// for a status report the status, its text and the identifier of the copy it is about. A report
// has no originator; its recipient is the number the copy went to. Bounded: when full, the
// oldest row goes. User-interface thread only.
class TM2MReceivedModel : public QAbstractTableModel {
 public:
  enum TColumn { colTime, colOriginator, colRecipient, colCoding, colText, colCount };

  struct TRow {
    QString Cells[colCount];
    bool IsMessage = false;
  };

  explicit TM2MReceivedModel(QObject* parent = nullptr, size_t capacity = 10000);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  void AddMessage(const TM2MIncomingMessage& message);
  void AddReport(const TM2MStatusReport& report);
  void Clear();
  // The row at that index; nullptr outside the table.
  const TRow* Row(int row) const;

 private:
  void Append(TRow row);

  size_t Capacity;
  std::deque<TRow> Rows;
};
