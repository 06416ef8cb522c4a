#include "gui/ReceivedModel.h"

#include "app/core/MessageText.h"
#include "components/DateTime.h"
#include "gui/QtText.h"

namespace {

// The time of day; with the date before it for a row of another day.
QString TimeCell(TDateTime value) {
  const TDateTimeParts t = DecodeDateTime(value);
  const TDateTimeParts today = DecodeDateTime(Now());
  if (t.Year != today.Year || t.Month != today.Month || t.Day != today.Day)
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", t.Year, t.Month, t.Day, t.Hour, t.Minute,
                             t.Second);
  return QString::asprintf("%02d:%02d:%02d", t.Hour, t.Minute, t.Second);
}

// A report's text cell: "delivered: its text (the copy's identifier)".
QString ReportText(const std::string& status, const std::string& text, const QString& copyId) {
  QString cell = status.empty() ? QString("(unknown status)") : QString::fromStdString(status);
  if (!text.empty()) cell += ": " + QString::fromStdString(text);
  return cell + " (" + copyId + ")";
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
  // A joined long message is stored as its parts: no part's reading stands for it.
  if (message.Parts == 0) row.Id = CodePageToQString(message.Id);
  row.Cells[colTime] = TimeCell(message.Received);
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
  row.Id = CodePageToQString(report.Id);
  row.Cells[colTime] = TimeCell(report.Received);
  row.Cells[colRecipient] = CodePageToQString(report.Recipient);
  row.Cells[colCoding] = "status report";
  row.Cells[colText] = ReportText(report.Status, report.Text, CodePageToQString(report.CopyId));
  row.Searched = QString::fromStdString(report.Text);
  Append(std::move(row));
}

void TM2MReceivedModel::Clear() {
  FReplaced = 0;
  FStoredIds.clear();
  if (Rows.empty()) return;
  beginResetModel();
  Rows.clear();
  endResetModel();
}

void TM2MReceivedModel::SetSearch(const QString& search) {
  FSearch = search;
}

void TM2MReceivedModel::Reload() {
  FReplaced = Rows.size();
}

void TM2MReceivedModel::Stored(const std::vector<TM2MMessageStore::THistoryRow>& rows) {
  // The live rows that came after the reading began: where the reading brought one of them too,
  // the live row stays, as it knows the data coding.
  const size_t firstLive = std::min(FReplaced, Rows.size());
  std::set<QString> liveIds;
  for (size_t i = firstLive; i < Rows.size(); ++i)
    if (!Rows[i].Id.isEmpty()) liveIds.insert(Rows[i].Id);
  std::deque<TRow> shown;
  FStoredIds.clear();
  for (const auto& stored : rows) {
    TRow row;
    row.Id = QString::fromStdString(stored.Id);
    if (!row.Id.isEmpty()) FStoredIds.insert(row.Id);
    if (liveIds.count(row.Id) != 0) continue;
    row.Cells[colTime] = TimeCell(
        ToLocalDateTime(std::chrono::system_clock::time_point(std::chrono::milliseconds(stored.AtMs))));
    row.Cells[colRecipient] = QString::fromStdString(stored.Recipient);
    if (stored.Kind == "report") {
      row.Cells[colCoding] = "status report";
      row.Cells[colText] = ReportText(stored.Status, stored.Text, QString::fromStdString(stored.Copy));
    } else {
      // The store keeps the text as shown, not the data coding.
      row.IsMessage = true;
      row.Cells[colOriginator] = QString::fromStdString(stored.Originator);
      row.Cells[colText] = QString::fromStdString(stored.Text);
    }
    shown.push_back(std::move(row));
  }
  for (size_t i = firstLive; i < Rows.size(); ++i) shown.push_back(std::move(Rows[i]));
  while (shown.size() > Capacity) shown.pop_front();
  beginResetModel();
  Rows = std::move(shown);
  FReplaced = 0;
  endResetModel();
}

bool TM2MReceivedModel::Matches(const TRow& row) const {
  if (FSearch.isEmpty()) return true;
  return row.Cells[colOriginator].contains(FSearch, Qt::CaseSensitive) ||
         row.Cells[colRecipient].contains(FSearch, Qt::CaseSensitive) ||
         (row.IsMessage ? row.Cells[colText] : row.Searched).contains(FSearch, Qt::CaseSensitive);
}

const TM2MReceivedModel::TRow* TM2MReceivedModel::Row(int row) const {
  return row >= 0 && static_cast<size_t>(row) < Rows.size() ? &Rows[static_cast<size_t>(row)] : nullptr;
}

void TM2MReceivedModel::Append(TRow row) {
  if (!Matches(row) || (!row.Id.isEmpty() && FStoredIds.count(row.Id) != 0)) return;
  if (Rows.size() >= Capacity) {
    beginRemoveRows(QModelIndex(), 0, 0);
    Rows.pop_front();
    if (FReplaced > 0) --FReplaced;
    endRemoveRows();
  }
  const int at = static_cast<int>(Rows.size());
  beginInsertRows(QModelIndex(), at, at);
  Rows.push_back(std::move(row));
  endInsertRows();
}
