// The Received table with a message store: the rows of a reading and the live rows, each once,
// whichever comes first.
#include "gui/ReceivedModel.h"

#include <gtest/gtest.h>

#include <vector>

#include "GuiSupport.h"

namespace {

TM2MIncomingMessage Live(const std::string& id, const std::string& text) {
  TM2MIncomingMessage message;
  message.Received = Now();
  message.Id = id;
  message.Originator = "4711";
  message.Recipient = "1234";
  message.Data = text;
  message.Text = text;
  return message;
}

TM2MMessageStore::THistoryRow Stored(const std::string& id, const std::string& text) {
  TM2MMessageStore::THistoryRow row;
  row.AtMs = TM2MMessageStore::NowMs();
  row.Kind = "message";
  row.Id = id;
  row.Originator = "4711";
  row.Recipient = "1234";
  row.Text = text;
  return row;
}

// The text and coding cells of every row.
std::vector<QString> Shown(const TM2MReceivedModel& model) {
  std::vector<QString> rows;
  for (int r = 0; r < model.rowCount(); ++r)
    rows.push_back(model.Row(r)->Cells[TM2MReceivedModel::colText] + "|" +
                   model.Row(r)->Cells[TM2MReceivedModel::colCoding]);
  return rows;
}

}  // namespace

TEST(ReceivedModel, AReadingAndTheLiveRowsListEachMessageOnce) {
  TM2MReceivedModel model;
  model.AddMessage(Live("1", "before"));  // shown before the reading began: it is in the store
  model.Reload();
  model.AddMessage(Live("2", "during"));  // arrives while the store is read, and the reading has it
  model.AddMessage(Live("", "no id"));    // nothing to tell it by: kept
  model.Stored({Stored("1", "before"), Stored("2", "during"), Stored("3", "stored only")});
  EXPECT_EQ(Shown(model), (std::vector<QString>{"before|", "stored only|", "during|text ($00)", "no id|text ($00)"}));

  // Processed after the reading was shown: the stored row stands for it.
  model.AddMessage(Live("3", "stored only"));
  model.AddMessage(Live("4", "new"));
  EXPECT_EQ(model.rowCount(), 5);
  EXPECT_EQ(Shown(model).back(), "new|text ($00)");

  // A joined long message is stored as its parts: the reading of a part does not stand for it.
  TM2MIncomingMessage joined = Live("5", "joined");
  joined.Parts = 2;
  model.Reload();
  model.Stored({Stored("5", "part 1")});
  model.AddMessage(joined);
  EXPECT_EQ(Shown(model), (std::vector<QString>{"part 1|", "joined|text ($00)"}));
}

TEST(ReceivedModel, ASearchHoldsForLiveRowsOnTheirNumbersAndOwnText) {
  TM2MReceivedModel model;
  model.SetSearch("deliv");
  TM2MStatusReport report;
  report.Id = "r1";
  report.Recipient = "4711";
  report.Status = "delivered";
  report.CopyId = "APP1:deliv";
  model.AddReport(report);  // neither its number nor its own text holds it
  report.Text = "delivered to the handset";
  model.AddReport(report);
  model.AddMessage(Live("m1", "undelivered"));
  model.AddMessage(Live("m2", "other"));
  EXPECT_EQ(Shown(model), (std::vector<QString>{"delivered: delivered to the handset (APP1:deliv)|status report",
                                                "undelivered|text ($00)"}));
  model.SetSearch("4711");
  model.AddMessage(Live("m3", "by number"));
  EXPECT_EQ(model.rowCount(), 3);
}
