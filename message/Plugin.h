#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/DateTime.h"

class TQuandorM2MPlugin;

// What a payload needs of the client it belongs to: the client's own identifier
// ("AUTH_CLIENT_ID"), which ReplyTo writes into the addressing. The engine's client provides it;
// the message model knows no more of a client than this.
class TQuandorM2MClientIdentity {
 public:
  virtual std::string AuthClientId() const = 0;

 protected:
  ~TQuandorM2MClientIdentity() = default;
};

// The addressing of one request envelope.
struct TQuandorM2MAttribs {
  std::u16string FromClient;
  std::u16string FromId;
  std::u16string ToClient;
  std::u16string ToRef;
  TDateTime Timestamp = 0;  // 0: none
};

// A payload class as a value, so that the registry can name classes and make instances of
// them: the class's name, its parent and its virtual constructor (null for an abstract class).
struct TQuandorM2MPluginClass {
  const char* ClassName;
  const TQuandorM2MPluginClass* Parent;
  std::unique_ptr<TQuandorM2MPlugin> (*Create)();

  // True for this class and every descendant of other.
  bool InheritsFrom(const TQuandorM2MPluginClass& other) const;
};

// One row of a registry: a prefix (for the SMS table the element name after "sms:"), the
// payload class and its namespace URI.
struct TPluginRegistrationItem {
  std::u16string Prefix;
  const TQuandorM2MPluginClass* PluginClass;
  std::u16string Namespace;
};

// The payload classes by namespace prefix: "ping", then "sms". Built on first use, read-only.
const std::vector<TPluginRegistrationItem>& PluginRegistry();
// The SMS classes by the name of their first element: "in", "out", "report".
const std::vector<TPluginRegistrationItem>& SMSElementRegistry();

// "http://" + the namespace host + path, e.g. "/public/sms.xs".
std::u16string M2MNamespaceURI(std::string_view path);

// Characters drawn uniformly from "0".."9" and "a".."x" (34 symbols) out of a process-wide
// generator seeded from the clock; safe to call from any thread.
std::u16string RandomM2MSymbols(size_t count);
// The same, appended to out.
void AppendRandomM2MSymbols(std::u16string& out, size_t count);

// The base of every payload class: the envelope's addressing, the payload element's prefix
// and namespace, and whether it is an action or a result.
class TQuandorM2MPlugin {
 public:
  // A payload of no registered class: prefix and namespace stay empty.
  TQuandorM2MPlugin() = default;
  virtual ~TQuandorM2MPlugin() = default;

  static const TQuandorM2MPluginClass& StaticClass();
  virtual const TQuandorM2MPluginClass& ClassType() const { return StaticClass(); }
  bool InheritsFrom(const TQuandorM2MPluginClass& cls) const { return ClassType().InheritsFrom(cls); }

  // The inner XML of the payload element, ready to be nested unescaped.
  virtual std::u16string GetXML() const = 0;
  // Fills the object from the raw inner XML of a received payload element.
  virtual void SetXML(const std::u16string& text) = 0;

  // Fills the addressing as an answer to source, which may be this object itself (that is how
  // a new request is prepared): to the source's sender, referring to its identifier, from
  // this client with a new identifier, stamped now, as a result.
  void ReplyTo(const TQuandorM2MPlugin& source);

  // The factory of received payloads: the class by prefix (and, for "sms", by the first
  // element of the content), filled from the content. Errors of the content propagate.
  static std::unique_ptr<TQuandorM2MPlugin> CreateFromXML(const TQuandorM2MClientIdentity* client,
                                                          const TQuandorM2MAttribs& attribs, bool action,
                                                          const std::u16string& prefix,
                                                          const std::u16string& ns,
                                                          const std::u16string& content);

  // The client whose identifier ReplyTo uses; not owned, may be empty.
  const TQuandorM2MClientIdentity* Client = nullptr;
  bool Action = false;
  std::u16string Prefix;
  std::u16string Namespace;
  TQuandorM2MAttribs Attribs;

 protected:
  // Takes Prefix and Namespace from the first registry row whose class cls is or descends from.
  explicit TQuandorM2MPlugin(const TQuandorM2MPluginClass& cls);
};

// The payload of an unregistered prefix, kept verbatim so that it goes out again unchanged.
class TQuandorM2MUnknown : public TQuandorM2MPlugin {
 public:
  TQuandorM2MUnknown() : TQuandorM2MPlugin(StaticClass()) {}
  static const TQuandorM2MPluginClass& StaticClass();
  const TQuandorM2MPluginClass& ClassType() const override { return StaticClass(); }

  std::u16string GetXML() const override { return RawXML; }
  void SetXML(const std::u16string& text) override { RawXML = text; }

  std::u16string RawXML;
};

// Defines StaticClass of a payload class: its name, its parent and its virtual constructor.
#define M2M_PLUGIN_CLASS(Class, ParentClass)                                               \
  const TQuandorM2MPluginClass& Class::StaticClass() {                                     \
    static const TQuandorM2MPluginClass cls{                                               \
        #Class, &ParentClass::StaticClass(),                                               \
        []() -> std::unique_ptr<TQuandorM2MPlugin> { return std::make_unique<Class>(); }}; \
    return cls;                                                                            \
  }
