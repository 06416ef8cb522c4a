/*
 * Maps prefixes and element names to payload classes, and creates, fills and addresses the payload
 * objects. A class is identified by the address of its static record, so lookups compare pointers
 * and follow parent links. CreateFromXML picks a record from the two registries, creates the
 * object through it and lets its SetXML read the content; the protected constructor searches the
 * first registry to find a payload's own prefix. ReplyTo turns a sender into an addressee and
 * draws a fresh identifier from the shared random generator.
 */
#include "message/Plugin.h"

#include <chrono>
#include <mutex>
#include <random>

#include "components/CodePage.h"
#include "message/M2MXML.h"
#include "message/Ping.h"
#include "message/SMS.h"
#include "message/SMSSubmit.h"

// Walks from this record to the root, whose parent is null: TQuandorM2MSMSDeliver passes
// TQuandorM2MSMS, then TQuandorM2MPlugin.
bool TQuandorM2MPluginClass::InheritsFrom(const TQuandorM2MPluginClass& other) const {
  for (const TQuandorM2MPluginClass* cls = this; cls != nullptr; cls = cls->Parent)
    if (cls == &other) return true;
  return false;
}

const TQuandorM2MPluginClass& TQuandorM2MPlugin::StaticClass() {
  static const TQuandorM2MPluginClass cls{"TQuandorM2MPlugin", nullptr, nullptr};
  return cls;
}

M2M_PLUGIN_CLASS(TQuandorM2MUnknown, TQuandorM2MPlugin)

std::u16string M2MNamespaceURI(std::string_view path) {
  std::string uri = "http://" M2M_NAMESPACE_HOST;
  uri += path;
  return CodePageToWide(uri);
}

// Rows hold class records, not instances, so the payload constructor can consult the table without
// re-entering its initialisation.
const std::vector<TPluginRegistrationItem>& PluginRegistry() {
  static const std::vector<TPluginRegistrationItem> table{
      {u"ping", &TQuandorM2MPing::StaticClass(), M2MNamespaceURI("/public/ping.xs")},
      {u"sms", &TQuandorM2MSMS::StaticClass(), M2MNamespaceURI("/public/sms.xs")},
  };
  return table;
}

const std::vector<TPluginRegistrationItem>& SMSElementRegistry() {
  static const std::vector<TPluginRegistrationItem> table{
      {u"in", &TQuandorM2MSMSDeliver::StaticClass(), {}},
      {u"out", &TQuandorM2MSMSSubmit::StaticClass(), {}},
      {u"report", &TQuandorM2MSMSStatusReport::StaticClass(), {}},
  };
  return table;
}

void AppendRandomM2MSymbols(std::u16string& out, size_t count) {
  static const char16_t kSymbols[] = u"0123456789abcdefghijklmnopqrstuvwx";
  // One 32-bit draw gives six base-34 digits (34^6 < 2^32), each uniform when draws at or above
  // the largest multiple of 34^6 are thrown away (about one in four).
  constexpr uint32_t kBase = 34, kDigitsPerDraw = 6;
  // 34^6 is 1,544,804,416, which fits twice into 2^32, so kLimit is 3,089,608,832; keeping draws
  // from there up would favour some digits.
  constexpr uint64_t kSpan = uint64_t{kBase} * kBase * kBase * kBase * kBase * kBase;
  constexpr uint64_t kLimit = (uint64_t{1} << 32) / kSpan * kSpan;
  static std::mutex lock;
  static std::mt19937 generator(
      static_cast<std::mt19937::result_type>(std::chrono::system_clock::now().time_since_epoch().count()));
  out.reserve(out.size() + count);
  std::lock_guard<std::mutex> guard(lock);
  while (count > 0) {
    uint64_t draw;
    do draw = generator();
    while (draw >= kLimit);
    // Takes digits off the low end: 18 symbols use three accepted draws, and unused digits of the
    // last draw are dropped.
    for (uint32_t digit = 0; digit < kDigitsPerDraw && count > 0; ++digit, --count, draw /= kBase)
      out += kSymbols[draw % kBase];
  }
}

std::u16string RandomM2MSymbols(size_t count) {
  std::u16string text;
  AppendRandomM2MSymbols(text, count);
  return text;
}

// The class is passed in because a virtual ClassType call during base construction would not reach
// the derived class.
TQuandorM2MPlugin::TQuandorM2MPlugin(const TQuandorM2MPluginClass& cls) {
  for (const auto& row : PluginRegistry()) {
    if (cls.InheritsFrom(*row.PluginClass)) {
      Prefix = row.Prefix;
      Namespace = row.Namespace;
      return;
    }
  }
}

void TQuandorM2MPlugin::ReplyTo(const TQuandorM2MPlugin& source) {
  if (&source == this) {
    // The sender and identifier become the addressee and the reference; their strings move.
    Attribs.ToClient = std::move(Attribs.FromClient);
    Attribs.ToRef = std::move(Attribs.FromId);
  } else {
    Attribs.ToClient = source.Attribs.FromClient;
    Attribs.ToRef = source.Attribs.FromId;
  }
  // Overwrites the old sender, so it must follow the assignments above. Without a client it is
  // empty and the identifier starts with the stamp.
  Attribs.FromClient = Client != nullptr ? CodePageToWide(Client->AuthClientId()) : std::u16string();
  const TDateTime now = Now();
  // [own id ":"] time stamp ":" 18 symbols, written into one string.
  const std::string stamp = LogTimeStamp(now);
  std::u16string& id = Attribs.FromId;
  id.clear();
  id.reserve(Attribs.FromClient.size() + stamp.size() + 20);
  if (Client != nullptr) id.append(Attribs.FromClient).append(u":");
  AppendCodePageToWide(id, stamp);
  id += u':';
  AppendRandomM2MSymbols(id, 18);
  Attribs.Timestamp = now;
  Action = false;
}

std::unique_ptr<TQuandorM2MPlugin> TQuandorM2MPlugin::CreateFromXML(const TQuandorM2MClientIdentity* client,
                                                                    const TQuandorM2MAttribs& attribs,
                                                                    bool action, const std::u16string& prefix,
                                                                    const std::u16string& ns,
                                                                    const std::u16string& content) {
  const TQuandorM2MPluginClass* cls = &TQuandorM2MUnknown::StaticClass();
  for (const auto& row : PluginRegistry()) {
    if (row.Prefix == prefix) {
      cls = row.PluginClass;
      break;
    }
  }
  if (cls == &TQuandorM2MSMS::StaticClass()) {
    // The SMS class follows from the first tag of the content, whatever the payload prefix.
    std::u16string_view rest = content;
    std::u16string name;
    TXMLTagKind kind;
    // Reads from a separate view, so content stays whole for SetXML. "sms:in" yields "in" and
    // selects TQuandorM2MSMSDeliver; an unlisted name keeps TQuandorM2MSMS.
    if (ReadTag(rest, nullptr, name, kind) && name.starts_with(u"sms:")) {
      const std::u16string_view element = std::u16string_view(name).substr(4);
      for (const auto& row : SMSElementRegistry()) {
        if (row.Prefix == element) {
          cls = row.PluginClass;
          break;
        }
      }
    }
  }
  std::unique_ptr<TQuandorM2MPlugin> plugin = cls->Create();
  plugin->Client = client;
  plugin->Attribs = attribs;
  plugin->Action = action;
  // Replaces what the constructor took from the registry, so the received prefix and namespace are
  // kept even for TQuandorM2MUnknown, which has no row.
  plugin->Prefix = prefix;
  plugin->Namespace = ns;
  plugin->SetXML(content);  // on failure the object is released on the way out
  return plugin;
}
