/*
 * Holds an INI-style settings file in memory as sections of plain lines, in file order. The
 * constructor loads the file once; the Read methods search the lines, the Write methods change
 * them in memory, and Save brings them to disk. Text turns the sections back into file content and
 * serves both the saving and the check for changes, which compares it with the text of the last
 * load or save. Comment lines and blank lines are not stored, so a save writes the file without
 * them. SettingsFileName picks the path to load.
 */
#include "app/core/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "app/core/CmdLine.h"
#include "app/core/ProgramFolders.h"
#include "components/Convert.h"

std::unique_ptr<TProjectSettings> ProjectSettings;

namespace {

[[noreturn]] void RaiseSettingsError(const char* what, const std::string& name, int error) {
  throw ESettingsError(std::string(what) + " \"" + name + "\". " + std::strerror(error));
}

// Without leading and trailing characters of code 32 or less.
std::string Trimmed(std::string_view text) {
  return std::string(TrimControls(text));
}

// The name of an entry line; false for a line without "=".
bool EntryName(const std::string& line, std::string& name) {
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  name = line.substr(0, equals);
  return true;
}

// Reads up to 32 bits as a bit pattern, so "FFFFFFFF" gives -1. The limit is checked after each
// digit, which keeps the 64-bit result from overflowing however long the text is; leading zeros do
// not count against it.
bool TryReadHex(const std::string& digits, int32_t& value) {
  if (digits.empty()) return false;
  uint64_t result = 0;
  for (char c : digits) {
    const int digit = HexDigitValue(static_cast<unsigned char>(c));
    if (digit < 0) return false;
    result = result * 16 + static_cast<uint64_t>(digit);
    if (result > 0xFFFFFFFFu) return false;
  }
  value = static_cast<int32_t>(static_cast<uint32_t>(result));
  return true;
}

// The file's content; nothing when there is no such file.
std::optional<std::string> ReadWholeFileIfAny(const std::string& name) {
  const int handle = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) {
    // Only a missing file counts as no settings; one that exists but cannot be opened raises, so
    // it is not mistaken for an empty one.
    if (errno == ENOENT) return std::nullopt;
    RaiseSettingsError("Cannot open file", name, errno);
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(handle, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(handle);
      RaiseSettingsError("Cannot read file", name, error);
    }
    content.append(buffer, static_cast<size_t>(got));
  }
  ::close(handle);
  return content;
}

}  // namespace

// Accepts hexadecimal as "0x1F" or "$1F", both 31; everything else, a bare "0x" included, goes to
// TryStrToInt.
bool TryReadSettingsNumber(const std::string& text, int32_t& value) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return TryReadHex(text.substr(2), value);
  if (!text.empty() && text[0] == '$') return TryReadHex(text.substr(1), value);
  return TryStrToInt(text, value);
}

// The name is made absolute here, so a later change of the working directory does not lead Save to
// another file.
TProjectSettings::TProjectSettings(const std::string& fileName)
    : FFileName(std::filesystem::absolute(fileName).string()) {
  Load();
}

namespace {

// A line with control characters other than tabs comes from a binary or damaged file.
bool HasControlCharacters(std::string_view line) {
  // Unsigned, so that octets from 128 up, letters in 8-bit code pages, are not negative and taken
  // for controls.
  for (unsigned char c : line)
    if (c < 32 && c != '\t') return true;
  return false;
}

}  // namespace

void TProjectSettings::Load() {
  const std::optional<std::string> file = ReadWholeFileIfAny(FFileName);
  FExists = file.has_value();
  const std::string content = file.value_or("");
  TSection* current = nullptr;
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find_first_of("\r\n", start);
    if (end == std::string::npos) end = content.size();
    const std::string_view raw = std::string_view(content).substr(start, end - start);
    const std::string line = Trimmed(raw);
    // One line break: CR LF, LF or CR.
    start = end + (content.compare(end, 2, "\r\n") == 0 ? 2 : 1);

    // Tests the untrimmed line: trimming strips control characters at both ends and would hide
    // them. The count of unread lines later makes WriteFile keep a copy of the file.
    if (HasControlCharacters(raw)) {
      ++FUnreadLines;
      continue;
    }
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[') {
      if (line.size() < 2 || line.back() != ']') {
        ++FUnreadLines;
        continue;
      }
      Sections.push_back({Trimmed(std::string_view(line).substr(1, line.size() - 2)), {}});
      current = &Sections.back();
      continue;
    }
    if (!current) {  // before the first section
      ++FUnreadLines;
      continue;
    }
    // The first "=" divides the line, so "Key = a=b" is stored as "Key=a=b". With the spaces
    // around it gone, ReadText can compare the name and cut out the value as they stand.
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
      current->Lines.push_back(line);
    else
      current->Lines.push_back(Trimmed(std::string_view(line).substr(0, equals)) + "=" +
                               Trimmed(std::string_view(line).substr(equals + 1)));
  }
  // Taken from the parsed sections rather than the file's content, so spacing, line breaks or
  // comments that a save would change do not count as a modification.
  FSavedText = Text();
}

// A file that does not exist counts as modified, so SaveIfModified creates it even when no value
// was written.
bool TProjectSettings::Modified() const {
  return !FExists || Text() != FSavedText;
}

void TProjectSettings::SaveIfModified() {
  if (Modified()) Save();
}

// One body for const and non-const callers: the pointer is const when TSelf is. The first section
// of a name, in any letter case, wins; a later one with the same name is kept and saved but not
// found by name.
template <typename TSelf>
auto TProjectSettings::FindSection(TSelf& self, const std::string& name) -> decltype(&self.Sections.front()) {
  for (auto& section : self.Sections)
    if (SameText(section.Name, name)) return &section;
  return nullptr;
}

std::string TProjectSettings::ReadText(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) const {
  const TSection* found = FindSection(*this, section);
  if (!found) return defaultValue;
  std::string name;
  // Lines without "=" are passed over, and of duplicate keys the first counts, the same one that
  // WriteText replaces. The value begins one character after the name, past the "=".
  for (const auto& line : found->Lines)
    if (EntryName(line, name) && SameText(name, key)) return line.substr(name.size() + 1);
  return defaultValue;
}

int32_t TProjectSettings::ReadNumber(const std::string& section, const std::string& key,
                                     int32_t defaultValue) const {
  int32_t value;
  return TryReadSettingsNumber(ReadText(section, key, ""), value) ? value : defaultValue;
}

bool TProjectSettings::ReadFlag(const std::string& section, const std::string& key, bool defaultValue) const {
  return ReadNumber(section, key, defaultValue ? 1 : 0) != 0;
}

std::vector<std::string> TProjectSettings::SectionNames() const {
  std::vector<std::string> names;
  for (const auto& section : Sections) names.push_back(section.Name);
  return names;
}

void TProjectSettings::ReadSectionLines(const std::string& section, std::vector<std::string>& target) const {
  target.clear();
  if (const TSection* found = FindSection(*this, section)) target = found->Lines;
}

void TProjectSettings::WriteText(const std::string& section, const std::string& key,
                                 const std::string& value) {
  TSection* found = FindSection(*this, section);
  if (!found) {
    Sections.push_back({section, {}});
    found = &Sections.back();
  }
  const std::string entry = key + "=" + value;
  std::string name;
  for (auto& line : found->Lines)
    if (EntryName(line, name) && SameText(name, key)) {
      line = entry;
      return;
    }
  found->Lines.push_back(entry);
}

void TProjectSettings::WriteNumber(const std::string& section, const std::string& key, int32_t value) {
  WriteText(section, key, std::to_string(value));
}

void TProjectSettings::WriteFlag(const std::string& section, const std::string& key, bool value) {
  WriteText(section, key, value ? "1" : "0");
}

std::string TProjectSettings::Text() const {
  std::string text;
  const auto addLine = [&text](const std::string& line) {
    // A line break inside a stored value would split it into other entries or sections.
    for (char c : line) text += (c == '\r' || c == '\n') ? ' ' : c;
    text += "\r\n";
  };
  for (const auto& section : Sections) {
    addLine("[" + section.Name + "]");
    for (const auto& line : section.Lines) addLine(line);
    addLine("");
  }
  return text;
}

namespace {

void WriteAll(int handle, const std::string& text, const std::string& name) {
  // write may take only part of the text; the loop goes on from what is done and tries again after
  // an interrupting signal.
  for (size_t done = 0; done < text.size();) {
    const ssize_t written = ::write(handle, text.data() + done, text.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      RaiseSettingsError("Cannot write file", name, errno);
    }
    done += static_cast<size_t>(written);
  }
}

// Rewrites the file where it is: not atomic, but it keeps the file's owner and rights and needs
// no right to create files in its folder. A new file is made for its owner only.
void WriteInPlace(const std::string& target, const std::string& text, const std::string& name) {
  const int handle = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (handle < 0) RaiseSettingsError("Cannot create file", name, errno);
  try {
    WriteAll(handle, text, name);
    if (::fsync(handle) != 0) RaiseSettingsError("Cannot write file", name, errno);
  } catch (...) {
    ::close(handle);
    throw;
  }
  if (::close(handle) != 0) RaiseSettingsError("Cannot write file", name, errno);
}

}  // namespace

// Copies the file before a save drops the lines that Load could not read. The names tried are
// FFileName with .bak, .bak2 and so on to .bak999; the one used is returned, or an empty text when
// the file does not exist.
std::string TProjectSettings::KeepCopyOfFile(const std::string& target) const {
  const std::optional<std::string> content = ReadWholeFileIfAny(target);
  if (!content) return {};
  for (int n = 1; n < 1000; ++n) {
    const std::string name = FFileName + ".bak" + (n > 1 ? std::to_string(n) : "");
    // Never over an older copy, and readable by the owner only, like the file itself.
    const int handle = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (handle < 0) {
      if (errno == EEXIST) continue;
      RaiseSettingsError("Cannot create file", name, errno);
    }
    try {
      WriteAll(handle, *content, name);
      if (::fsync(handle) != 0) RaiseSettingsError("Cannot write file", name, errno);
    } catch (...) {
      ::close(handle);
      ::unlink(name.c_str());
      throw;
    }
    if (::close(handle) != 0) RaiseSettingsError("Cannot write file", name, errno);
    return name;
  }
  RaiseSettingsError("Cannot create file", FFileName + ".bak", EEXIST);
}

void TProjectSettings::Save() {
  // The state changes only after the write succeeded: if it throws, Modified still reports the
  // changes and FUnreadLines still asks for a copy at the next try.
  WriteFile();
  FExists = true;
  FUnreadLines = 0;
  FSavedText = Text();
}

void TProjectSettings::WriteFile() const {
  // Replace the file a link points to, not the link.
  std::string target = FFileName;
  // realpath fails for a file that does not exist yet, and the name is then used as it is;
  // otherwise it allocates the result, which is freed here.
  if (char* resolved = ::realpath(FFileName.c_str(), nullptr)) {
    target = resolved;
    std::free(resolved);
  }
  const std::string text = Text();
  struct stat existing;
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  // Done before the target is written: when the copy fails, the exception ends the save with the
  // file untouched.
  if (exists && FUnreadLines > 0) KeepCopyOfFile(target);

  // Atomically where the folder allows it: a temporary file beside the target, renamed over
  // it. mkstemp creates the file for its owner only.
  const std::filesystem::path targetPath(target);
  // In the target's own folder, because rename cannot cross file systems: "/home/a/x.ini" gets
  // "/home/a/.x.ini.XXXXXX", and mkstemp replaces the X's in the string itself.
  std::string temporary =
      (targetPath.parent_path() / ("." + targetPath.filename().string() + ".XXXXXX")).string();
  const int handle = ::mkstemp(temporary.data());
  if (handle < 0) {
    // The folder takes no new file (the settings often live beside the program): the file
    // itself may still be writable.
    WriteInPlace(target, text, FFileName);
    return;
  }
  bool keepsOwnership = true;
  try {
    WriteAll(handle, text, FFileName);
    if (exists) {
      // mkstemp gave the file 0600; the mask takes over the old file's permission bits and leaves
      // out its type.
      if (::fchmod(handle, existing.st_mode & 07777) != 0)
        RaiseSettingsError("Cannot write file", FFileName, errno);
      struct stat created;
      if (::fstat(handle, &created) != 0) RaiseSettingsError("Cannot write file", FFileName, errno);
      if ((created.st_uid != existing.st_uid || created.st_gid != existing.st_gid) &&
          ::fchown(handle, existing.st_uid, existing.st_gid) != 0)
        keepsOwnership = false;
    }
    // The content must reach the disk before the rename, or a crash could leave the name on an
    // incomplete file. Not needed when the temporary file is about to be dropped.
    if (keepsOwnership && ::fsync(handle) != 0) RaiseSettingsError("Cannot write file", FFileName, errno);
  } catch (...) {
    ::close(handle);
    ::unlink(temporary.c_str());
    throw;
  }
  if (::close(handle) != 0 && keepsOwnership) {
    const int error = errno;
    ::unlink(temporary.c_str());
    RaiseSettingsError("Cannot write file", FFileName, error);
  }
  if (!keepsOwnership) {
    // A renamed file would change hands (a file of another user saved by an administrator):
    // write it in place instead, which keeps its owner.
    ::unlink(temporary.c_str());
    WriteInPlace(target, text, FFileName);
    return;
  }
  // rename swaps the files in one step, so a reader opens either the old content or the new; where
  // it is refused, the target is rewritten in place.
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    WriteInPlace(target, text, FFileName);
  }
}

std::string ExecutablePath() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  // An empty path makes CurrentFolderInputs report a folder that is not writable, and the program
  // then counts as installed.
  if (error) return {};
  return path.string();
}

std::string SettingsFileName(const std::vector<std::string>& args, const std::string& defaultName) {
  std::string switchValue;
  // A file named by the switch is taken relative to the working directory, without regard to the
  // program folders; an empty value counts as no switch.
  if (FindCmdLineSwitchValue(args, "I", switchValue) && !switchValue.empty())
    return std::filesystem::absolute(switchValue).string();
  const std::filesystem::path executable(ExecutablePath());
  const std::string fileName =
      defaultName.empty() ? executable.filename().replace_extension(".ini").string() : defaultName;
  const TProgramFolders& folders = ProgramFolders();
  // An installed program's folder is the user's to create; it holds the gateway's passwords.
  if (folders.Installed) EnsurePrivateFolder(folders.Settings);
  return std::filesystem::absolute(std::filesystem::path(folders.Settings) / fileName).string();
}
