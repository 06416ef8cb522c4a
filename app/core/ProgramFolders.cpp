/*
 * Decides where the settings, the store and the logs live and turns configured file names into
 * paths there. CurrentFolderInputs gathers the facts from the process, ChooseProgramFolders
 * decides from them alone, and ProgramFolders keeps the answer, which LogFilePath and DataFilePath
 * use by default. When these two place a relative name in a user's folder, they also create that
 * folder through EnsurePrivateFolder.
 */
#include "app/core/ProgramFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/core/SettingsFile.h"
#include "components/Convert.h"

#ifndef M2M_SYSTEM_BINDIR
#define M2M_SYSTEM_BINDIR "/usr/bin"
#endif

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderName = "m2m-client";

// The programs' folder in an XDG base folder: the variable's value when that is an absolute
// path, else the default below home.
std::string XdgFolder(const std::string& value, const std::string& home, const char* defaultBelowHome) {
  const fs::path base =
      !value.empty() && value.front() == '/' ? fs::path(value) : fs::path(home) / defaultBelowHome;
  return (base / kFolderName).string();
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string HomeFolder() {
  const std::string home = Environment("HOME");
  if (!home.empty() && home.front() == '/') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system sets no limit; 16384 bytes are used then. The entry's strings
  // lie in this buffer, so the folder is copied into the result before the buffer goes.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr)
    return found->pw_dir;
  return "/";
}

bool IsNullName(const std::string& name) {
  return SameText(name, "NUL");
}

}  // namespace

TProgramFolders ChooseProgramFolders(const TFolderInputs& inputs) {
  TProgramFolders folders;
  // Data and Logs stay empty here and Installed false: DataFilePath then goes by the settings
  // file's folder, and LogFilePath returns names unchanged.
  if (inputs.ExecutableFolderWritable) {
    folders.Settings = inputs.ExecutableFolder;
    return folders;
  }
  folders.Installed = true;
  folders.Settings = XdgFolder(inputs.XdgConfigHome, inputs.Home, ".config");
  folders.Data = XdgFolder(inputs.XdgDataHome, inputs.Home, ".local/share");
  folders.Logs = XdgFolder(inputs.XdgStateHome, inputs.Home, ".local/state");
  return folders;
}

TFolderInputs CurrentFolderInputs() {
  TFolderInputs inputs;
  inputs.ExecutableFolder = fs::path(ExecutablePath()).parent_path().string();
  // The superuser passes every access check, so the system's program folder is named here.
  inputs.ExecutableFolderWritable = !inputs.ExecutableFolder.empty() &&
                                    inputs.ExecutableFolder != M2M_SYSTEM_BINDIR &&
                                    ::access(inputs.ExecutableFolder.c_str(), W_OK) == 0;
  inputs.Home = HomeFolder();
  inputs.XdgConfigHome = Environment("XDG_CONFIG_HOME");
  inputs.XdgDataHome = Environment("XDG_DATA_HOME");
  inputs.XdgStateHome = Environment("XDG_STATE_HOME");
  return inputs;
}

const TProgramFolders& ProgramFolders() {
  // Chosen once, even when threads make the first call together; a later change of the environment
  // has no effect.
  static const TProgramFolders folders = ChooseProgramFolders(CurrentFolderInputs());
  return folders;
}

std::string LogFilePath(const std::string& name, const TProgramFolders& folders) {
  if (!folders.Installed || name.empty() || IsNullName(name) || fs::path(name).is_absolute()) return name;
  // The parent of the whole path is created, so a name such as "a/b.log" also gets its folder "a".
  const fs::path path = fs::path(folders.Logs) / name;
  EnsurePrivateFolder(path.parent_path().string());
  return path.string();
}

std::string DataFilePath(const std::string& name, const std::string& settingsFileName,
                         const TProgramFolders& folders) {
  if (name.empty() || IsNullName(name) || fs::path(name).is_absolute()) return name;
  if (!folders.Installed) return (fs::path(settingsFileName).parent_path() / name).string();
  const fs::path path = fs::path(folders.Data) / name;
  EnsurePrivateFolder(path.parent_path().string());
  return path.string();
}

void EnsurePrivateFolder(const std::string& folder) {
  if (folder.empty()) return;
  std::error_code error;
  if (fs::is_directory(folder, error)) return;
  // Parents first, since mkdir makes one level. The recursion ends at a folder that exists, at the
  // latest "/", or at the empty parent of a relative name.
  EnsurePrivateFolder(fs::path(folder).parent_path().string());
  ::mkdir(folder.c_str(), 0700);
}
