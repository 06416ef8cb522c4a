#pragma once

#include <string>

#include "components/DateTime.h"

class TQuandorM2MClient;

// The addressing of one request envelope.
struct TQuandorM2MAttribs {
  std::u16string FromClient;
  std::u16string FromId;
  std::u16string ToClient;
  std::u16string ToRef;
  TDateTime Timestamp = 0;  // 0: none
};

// The base of every payload class: the envelope's addressing, the payload element's prefix
// and namespace, and whether it is an action or a result.
class TQuandorM2MPlugin {
 public:
  TQuandorM2MPlugin() = default;
  virtual ~TQuandorM2MPlugin() = default;

  // The inner XML of the payload element, ready to be nested unescaped.
  virtual std::u16string GetXML() const = 0;
  // Fills the object from the inner XML of a received payload element.
  virtual void SetXML(const std::u16string& text) = 0;

  TQuandorM2MClient* Client = nullptr;  // not owned
  bool Action = false;
  std::u16string Prefix;
  std::u16string Namespace;
  TQuandorM2MAttribs Attribs;
};
