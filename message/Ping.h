#pragma once

#include <memory>
#include <string>
#include <vector>

#include "message/Plugin.h"

// One passage of a ping: a hop (passage or start) or the addressee's echo.
struct TQuandorM2MPingHopItem {
  bool Echo = false;
  std::u16string Name;
  TDateTime Timestamp = 0;
};

// The ping payload: the records of the clients it passed, in order.
class TQuandorM2MPing : public TQuandorM2MPlugin {
 public:
  TQuandorM2MPing() : TQuandorM2MPlugin(StaticClass()) {}
  static const TQuandorM2MPluginClass& StaticClass();
  const TQuandorM2MPluginClass& ClassType() const override { return StaticClass(); }

  // One empty "m2m:echo" or "m2m:hop" element with "name" and "timestamp" per record, each
  // followed by a line break.
  std::u16string GetXML() const override;
  // Replaces the records with the hop and echo elements of the text; other elements are
  // skipped. A missing or malformed timestamp fails the whole read.
  void SetXML(const std::u16string& text) override;

  // Appends a record.
  void AddHop(bool echo, std::u16string name, TDateTime timestamp);

  std::vector<std::unique_ptr<TQuandorM2MPingHopItem>> Hops;
};
