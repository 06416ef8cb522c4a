#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Raised when the settings file exists but cannot be read, or cannot be saved; the text names
// the file and carries the system's message.
class ESettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The application's settings: an ini-style file held entirely in memory between loading and
// saving. Sections and entries are found without regard to letter case; where a name occurs
// twice the first occurrence counts. Used from the user-interface thread only; no lock.
class TProjectSettings {
 public:
  // Loads the file when it exists; a missing file gives an empty document. The name is made
  // absolute against the current directory.
  explicit TProjectSettings(const std::string& fileName);

  const std::string& FileName() const { return FFileName; }

  // The text after the first "=" of the entry; the default when the section or entry is absent.
  std::string ReadText(const std::string& section, const std::string& key,
                       const std::string& defaultValue) const;
  // Decimal with an optional sign, hexadecimal after "$" or "0x"; the default for anything else.
  int32_t ReadNumber(const std::string& section, const std::string& key, int32_t defaultValue) const;
  bool ReadFlag(const std::string& section, const std::string& key, bool defaultValue) const;
  // The names of the sections in the order of the file.
  std::vector<std::string> SectionNames() const;
  // Empties the target and fills it with the section's lines in order (entries as name=value).
  void ReadSectionLines(const std::string& section, std::vector<std::string>& target) const;

  // Replaces the first entry of the key, or appends one (and the section when it is absent).
  void WriteText(const std::string& section, const std::string& key, const std::string& value);
  void WriteNumber(const std::string& section, const std::string& key, int32_t value);
  void WriteFlag(const std::string& section, const std::string& key, bool value);

  // Writes the whole document to the file: atomically through a temporary file beside it
  // where the folder allows, else in place. A new file is readable and writable by its owner
  // only (it holds the gateway's passwords); an existing one keeps its owner and access
  // rights. A file with lines the document could not read (BackupName) is copied beside it
  // first, so that nothing the operator wrote is lost. Raises ESettingsError and leaves the
  // document and the file as they are when the file cannot be written.
  void Save();
  // The save at program end: Save when the document differs from the file as loaded (or last
  // saved), or when there was no file; otherwise the file stays untouched, byte for byte.
  void SaveIfModified();

  // Whether the file existed when it was loaded (or has been saved since).
  bool Exists() const { return FExists; }
  // Whether the document differs from the file as loaded or last saved; true without a file.
  bool Modified() const;
  // Lines of the file the document could not read: text before the first section, a section
  // header without its "]", control characters (a binary file). A save would drop or mangle
  // them, so the file is kept beside the new one first.
  int UnreadLines() const { return FUnreadLines; }

 private:
  struct TSection {
    std::string Name;
    std::vector<std::string> Lines;
  };

  void Load();
  // The first section of that name; nullptr when there is none.
  template <typename TSelf>
  static auto FindSection(TSelf& self, const std::string& name) -> decltype(&self.Sections.front());
  std::string Text() const;

  void WriteFile() const;
  // Copies the file as it is now to the first free name of "<file>.bak", "<file>.bak2", ...;
  // the name of the copy.
  std::string KeepCopyOfFile(const std::string& target) const;

  std::string FFileName;
  std::vector<TSection> Sections;
  bool FExists = false;
  int FUnreadLines = 0;
  std::string FSavedText;  // Text() as loaded or last saved
};

// Reads a settings number: a value of more than two characters after "0x" or "0X", or any
// after "$", as hexadecimal of up to 32 bits (above $7FFFFFFF it wraps to negative), otherwise
// decimal by the common rule (TryStrToInt). False for anything else.
bool TryReadSettingsNumber(const std::string& text, int32_t& value);

// The full path of the running executable.
std::string ExecutablePath();

// The settings file to use: the file named by the "I:" switch of the arguments (the program's
// name excluded), or else the executable's name with its extension replaced by ".ini" (or, when
// a default name is given, that name) in the settings folder of ProgramFolders: beside the
// executable, or the user's configuration folder for an installed program (created when
// missing); made absolute against the current directory. A switch with nothing after the colon
// names nothing.
std::string SettingsFileName(const std::vector<std::string>& args, const std::string& defaultName = "");

// The process-wide settings document, created and loaded at program start before anything
// that reads settings.
extern std::unique_ptr<TProjectSettings> ProjectSettings;
