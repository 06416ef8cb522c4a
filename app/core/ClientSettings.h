#pragma once

#include <cstdint>
#include <string>

#include "app/core/ProgramFolders.h"
#include "app/core/SettingsFile.h"

// The settings of the session controller: section "QX_M2M-Client" with its keys and their
// defaults, and the section of the client's parameters. The controller reads them before every
// opening and the setup dialog shows and writes them, both from here.
namespace ClientSettings {

inline constexpr const char* kSection = "QX_M2M-Client";
inline constexpr const char* kParamsSection = "QX_M2M";

struct TNumberKey {
  const char* Name;
  int32_t Default;
};
struct TTextKey {
  const char* Name;
  const char* Default;
};

// Seconds before a reconnect after the link was lost; 0 no reconnecting.
inline constexpr TNumberKey ReconnectTimeout{"ReconnectTimeout", 60};
// Seconds of silence before a link check; 0 none.
inline constexpr TNumberKey InquireLinkTimeout{"InquireLinkTimeout", 60};
// Seconds between the polls of an idle client; 0 none.
inline constexpr TNumberKey ReceiverTimeout{"ReceiverTimeout", 15};
// The application log and the client log; "NUL" none.
inline constexpr TTextKey LogFile{"LogFile", "NUL"};
inline constexpr TTextKey HttpLogFile{"HttpLogFile", "NUL"};
// Rotation of both logs; the loggers' own values when absent.
inline constexpr TNumberKey LogMaxSize{"LogFile.MaxSize", 0};
inline constexpr TNumberKey LogRotateCount{"LogFile.RotateCount", 0};
// The 8-bit code page of texts; empty the default one.
inline constexpr TTextKey CodePage{"CodePage", ""};
// The auto-reply's loop guard: at most so many replies to one number within so many minutes.
inline constexpr TNumberKey AutoReplyMaxPerNumber{"AutoReply.MaxPerNumber", 5};
inline constexpr TNumberKey AutoReplyWindowMinutes{"AutoReply.WindowMinutes", 10};
// Long messages: at most so many parts to a message sent (1 to 255); an incoming message whose
// parts are not all there after so many seconds is shown with those that arrived.
inline constexpr TNumberKey LongMessageMaxParts{"LongMessage.MaxParts", 10};
inline constexpr TNumberKey LongMessageTimeout{"LongMessage.Timeout", 60};

// The message store: its file ("NUL" none; a relative name beside the settings file, or in the
// data folder of an installed program), whether every commit waits for the disk, and what
// retention keeps (days, 0 any age; megabytes, 0 any size).
inline constexpr TTextKey MessageStore{"MessageStore", "m2m-client.db"};
inline constexpr TNumberKey MessageStoreFullSync{"MessageStore.FullSync", 0};
inline constexpr TNumberKey MessageStoreKeepDays{"MessageStore.KeepDays", 90};
inline constexpr TNumberKey MessageStoreMaxMB{"MessageStore.MaxMB", 1024};

inline int32_t Read(const TProjectSettings& settings, const TNumberKey& key) {
  return settings.ReadNumber(kSection, key.Name, key.Default);
}
inline int32_t Read(const TProjectSettings& settings, const TNumberKey& key, int32_t defaultValue) {
  return settings.ReadNumber(kSection, key.Name, defaultValue);
}
inline std::string Read(const TProjectSettings& settings, const TTextKey& key) {
  return settings.ReadText(kSection, key.Name, key.Default);
}

// The store's file as the programs open it; "NUL" (any case) or empty for none.
inline std::string MessageStoreFile(const TProjectSettings& settings) {
  return DataFilePath(Read(settings, MessageStore), settings.FileName());
}

}  // namespace ClientSettings
