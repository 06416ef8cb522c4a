#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "components/Params.h"
#include "message/Plugin.h"

// The m2m:request envelope: the exact text of an outgoing document and the checks of a
// received one (declaration, root with the addressing, authentication block, one payload).

// Type names of the authentication block by "AUTH_METHOD".
extern const char16_t* const M2MAuthTypeNames[3];

// The envelope namespace, bound to the "m2m" prefix.
const std::u16string& M2MEnvelopeNamespace();

// The two passwords of "AUTH_PASSWORD" ("basic|hash"); a value without a bar serves as both.
struct TM2MPasswords {
  std::string Basic;
  std::string HashKey;
};
TM2MPasswords M2MPasswords(const TStringList& params);

// The whole document for a payload object, lines ending in "\r\n", before UTF-8 encoding.
// "AUTH_METHOD" outside 0 to 2 raises "Bad AUTH_METHOD \"%d\"".
std::u16string BuildM2MRequest(const TStringList& params, const TQuandorM2MPlugin& plugin);

// Reads one received document in three stages, so that the caller can tell "not a document
// of ours" (Recognize false), "a document it refuses" (ReadEnvelope raises) and "a payload it
// cannot read" (CreatePlugin raises) apart.
class TM2MRequestReader {
 public:
  TM2MRequestReader() = default;
  // The read position points into the reader's own copy of the text, which a copy or a move
  // would leave behind.
  TM2MRequestReader(const TM2MRequestReader&) = delete;
  TM2MRequestReader& operator=(const TM2MRequestReader&) = delete;

  // Decodes the body (UTF-8, else the 8-bit code page) and checks for the XML declaration
  // with encoding UTF-8. False: not an M2M document, nothing else happened; that includes any
  // body whose first tag is not an XML declaration, however malformed (an HTML page, a
  // comment, unquoted attributes, a "<" without ">"). Only a declaration whose own attribute
  // text is malformed raises the format error.
  bool Recognize(std::string_view body);
  // Root element, addressing, authentication block against the client's parameters, payload
  // element name, prefix and namespace. Raises the format errors, "Unauthorized", or the
  // conversion error of a bad timestamp. A "basic" or "hash" block is refused when its secret
  // is empty, and any block weaker than the client's own "AUTH_METHOD" (none < basic < hash).
  void ReadEnvelope(const TStringList& params);
  // The payload object from the registry, owned by the caller.
  std::unique_ptr<TQuandorM2MPlugin> CreatePlugin(const TQuandorM2MClientIdentity* client) const;

  TQuandorM2MAttribs Attribs;
  bool Action = false;
  std::u16string Prefix;
  std::u16string Namespace;
  std::u16string Content;  // raw inner text of the payload element

 private:
  std::u16string FText;
  std::u16string_view FRest;
};

// The document as it may be logged: the content of every m2m:auth element that may hold a
// password in clear replaced by a mask. An element counts as such unless the reader would take
// it for a "none" or "hash" block: its tag is read the way the reader reads it (entities, the
// first of repeated attributes), and a tag it cannot read, or a block without its closing tag
// (a body cut short), is masked to be safe. Everything else stays as it is.
std::string MaskBasicPassword(std::string_view body);
