#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <vector>

#include "app/FrontEnd.h"
#include "store/MessageStore.h"

// The name of an SMS data coding scheme as the "Received" table shows it, with its value:
// "text ($F2)", "8-bit ($F5)", "UCS-2 ($08)".
QString DataCodingName(uint8_t dcs);

// What arrived: incoming messages and status reports, one row each, oldest first. The columns
// are the time the controller processed it (with its date when not today), the originator, the
// recipient, the data coding and the text: a message's text, or its octets in hexadecimal for
// 8-bit data; for a status report the status, its text and the identifier of the copy it is
// about. A report has no originator; its recipient is the number the copy went to.
//
// With a message store, the rows the store held at the last reading (Reload, then Stored) come
// first, and the rows that arrive live follow; a row that both the reading and the live stream
// bring (the same "from-id") is listed once. A search keeps live rows whose numbers or text hold it, as
// the store's search does. Bounded: when full, the oldest row goes. User-interface thread only.
class TM2MReceivedModel : public QAbstractTableModel {
 public:
  enum TColumn { colTime, colOriginator, colRecipient, colCoding, colText, colCount };

  struct TRow {
    QString Cells[colCount];
    bool IsMessage = false;
    QString Id;  // the request's "from-id"; empty when it had none
    // The text a search looks at beside the numbers, as the store's search does: a message's
    // text, a report's own text (not its status or copy).
    QString Searched;
  };

  explicit TM2MReceivedModel(QObject* parent = nullptr, size_t capacity = 10000);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  void AddMessage(const TM2MIncomingMessage& message);
  void AddReport(const TM2MStatusReport& report);
  void Clear();
  // Live rows from now on must hold the text (empty: all).
  void SetSearch(const QString& search);
  // A reading of the store begins: the rows shown now are in the store (each was written there
  // before it was shown) and give way to the reading's rows when they come.
  void Reload();
  // The reading's rows, received messages and reports, oldest first.
  void Stored(const std::vector<TM2MMessageStore::THistoryRow>& rows);
  // The row at that index; nullptr outside the table.
  const TRow* Row(int row) const;

 private:
  void Append(TRow row);
  bool Matches(const TRow& row) const;

  size_t Capacity;
  std::deque<TRow> Rows;
  size_t FReplaced = 0;            // the first rows, which the reading in progress replaces
  std::set<QString> FStoredIds;    // the identifiers the last reading brought
  QString FSearch;
};
