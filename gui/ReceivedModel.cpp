#include "gui/ReceivedModel.h"

#include "app/core/MessageText.h"
#include "components/DateTime.h"
#include "gui/QtText.h"

namespace {

QString TimeOfDay(TDateTime value) {
  const TDateTimeParts t = DecodeDateTime(value);
  return QString::asprintf("%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
}

}  // namespace

QString DataCodingName(uint8_t dcs) {
  // The alphabet bits of the coding groups (GSM 03.38): general data coding and the groups that
  // delete automatically (00xx, 01xx), the data coding / message class group (1111) with one
  // bit, and the message waiting group of UCS-2 texts (1110); the rest are texts.
  const char* name = "text";
  if ((dcs & 0x80) == 0) {
    switch ((dcs >> 2) & 3) {
      case 1:
        name = "8-bit";
        break;
      case 2:
        name = "UCS-2";
        break;
      case 3:
        name = "reserved";
        break;
      default:
        break;
    }
  } else if ((dcs & 0xF0) == 0xF0) {
    name = (dcs & 0x04) != 0 ? "8-bit" : "text";
  } else if ((dcs & 0xF0) == 0xE0) {
    name = "UCS-2";
  }
  return QString::asprintf("%s ($%02X)", name, dcs);
}

TM2MReceivedModel::TM2MReceivedModel(QObject* parent, size_t capacity)
    : QAbstractTableModel(parent), Capacity(capacity == 0 ? 1 : capacity) {}

int TM2MReceivedModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(Rows.size());
}

int TM2MReceivedModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : colCount;
}

QVariant TM2MReceivedModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const kHeaders[colCount] = {"Time", "Originator", "Recipient", "Coding", "Text"};
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < colCount)
    return QString(kHeaders[section]);
  return QAbstractTableModel::headerData(section, orientation, role);
}

QVariant TM2MReceivedModel::data(const QModelIndex& index, int role) const {
  const TRow* row = Row(index.row());
  if (row == nullptr || index.column() < 0 || index.column() >= colCount) return {};
  if (role == Qt::DisplayRole) return row->Cells[index.column()];
  // The whole text where the table cuts it.
  if (role == Qt::ToolTipRole && index.column() == colText) return row->Cells[colText];
  return {};
}

void TM2MReceivedModel::AddMessage(const TM2MIncomingMessage& message) {
  TRow row;
  row.IsMessage = true;
  row.Cells[colTime] = TimeOfDay(message.Received);
  row.Cells[colOriginator] = CodePageToQString(message.Originator);
  row.Cells[colRecipient] = CodePageToQString(message.Recipient);
  row.Cells[colCoding] = DataCodingName(message.DCS) + (message.UDHI ? " UDH" : "");
  // A text as the controller decoded it; data as its octets, header included.
  row.Cells[colText] = message.Binary && message.Text.empty()
                           ? QString::fromStdString(TextToHex(message.Data))
                           : QString::fromStdString(message.Text);
  Append(std::move(row));
}

void TM2MReceivedModel::AddReport(const TM2MStatusReport& report) {
  TRow row;
  row.Cells[colTime] = TimeOfDay(report.Received);
  row.Cells[colRecipient] = CodePageToQString(report.Recipient);
  row.Cells[colCoding] = "status report";
  QString text = report.Status.empty() ? QString("(unknown status)") : QString::fromStdString(report.Status);
  if (!report.Text.empty()) text += ": " + QString::fromStdString(report.Text);
  row.Cells[colText] = text + " (" + CodePageToQString(report.CopyId) + ")";
  Append(std::move(row));
}

void TM2MReceivedModel::Clear() {
  if (Rows.empty()) return;
  beginResetModel();
  Rows.clear();
  endResetModel();
}

const TM2MReceivedModel::TRow* TM2MReceivedModel::Row(int row) const {
  return row >= 0 && static_cast<size_t>(row) < Rows.size() ? &Rows[static_cast<size_t>(row)] : nullptr;
}

void TM2MReceivedModel::Append(TRow row) {
  if (Rows.size() >= Capacity) {
    beginRemoveRows(QModelIndex(), 0, 0);
    Rows.pop_front();
    endRemoveRows();
  }
  const int at = static_cast<int>(Rows.size());
  beginInsertRows(QModelIndex(), at, at);
  Rows.push_back(std::move(row));
  endInsertRows();
}
