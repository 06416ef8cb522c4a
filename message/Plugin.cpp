#include "message/Plugin.h"

#include <chrono>
#include <mutex>
#include <random>

#include "components/CodePage.h"
#include "message/M2MXML.h"
#include "message/Ping.h"
#include "message/SMS.h"
#include "message/SMSSubmit.h"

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

std::u16string RandomM2MSymbols(size_t count) {
  static const char16_t kSymbols[] = u"0123456789abcdefghijklmnopqrstuvwx";
  static std::mutex lock;
  static std::mt19937 generator(
      static_cast<std::mt19937::result_type>(std::chrono::system_clock::now().time_since_epoch().count()));
  std::uniform_int_distribution<int> pick(0, 33);
  std::u16string text(count, u'0');
  std::lock_guard<std::mutex> guard(lock);
  for (auto& c : text) c = kSymbols[pick(generator)];
  return text;
}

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
  const TQuandorM2MAttribs copy = source.Attribs;  // source may be this object
  Attribs.ToClient = copy.FromClient;
  Attribs.ToRef = copy.FromId;
  const std::u16string own = Client != nullptr ? CodePageToWide(Client->AuthClientId()) : std::u16string();
  Attribs.FromClient = own;
  const TDateTime now = Now();
  std::u16string id = CodePageToWide(LogTimeStamp(now)) + u":" + RandomM2MSymbols(18);
  if (Client != nullptr) id = own + u":" + id;
  Attribs.FromId = std::move(id);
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
  plugin->Prefix = prefix;
  plugin->Namespace = ns;
  plugin->SetXML(content);  // on failure the object is released on the way out
  return plugin;
}
