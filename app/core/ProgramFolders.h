#pragma once

#include <string>

// Where the programs keep their files.
//
// Run from a folder the user may write to (a build folder, an unpacked copy), everything stays
// beside the executable as it always was: the settings file there, relative log file names
// against the working directory. Installed, where the executable's folder is not the user's to
// write, each kind of file goes to the user's folder for it by the XDG base directory rules:
// the settings to $XDG_CONFIG_HOME/m2m-client/, the store to $XDG_DATA_HOME/m2m-client/, the
// logs to $XDG_STATE_HOME/m2m-client/. The system's program folder counts as not writable also
// for the superuser, who may write anywhere.

// What the choice depends on, read from the process and its environment by CurrentFolderInputs.
struct TFolderInputs {
  std::string ExecutableFolder;
  bool ExecutableFolderWritable = false;
  std::string Home;           // the user's home folder
  std::string XdgConfigHome;  // the variables as set; empty when unset
  std::string XdgDataHome;
  std::string XdgStateHome;
};

struct TProgramFolders {
  bool Installed = false;  // the user's folders are in use
  std::string Settings;    // the folder of the settings file when the command line names none
  std::string Data;        // the folder of the store when installed; empty: beside the settings file
  std::string Logs;        // the folder of relative log file names; empty: the working directory
};

// The folders for these inputs. An XDG variable that is unset, empty or not an absolute path
// stands for its default under the home folder (.config, .local/share, .local/state).
TProgramFolders ChooseProgramFolders(const TFolderInputs& inputs);

// The inputs of this process: its executable, the writability of that folder, $HOME (else the
// user database) and the XDG variables.
TFolderInputs CurrentFolderInputs();

// The folders of this process, chosen at the first call.
const TProgramFolders& ProgramFolders();

// A log file name as the loggers are to use it: relative names of an installed program in its
// log folder, which is created when missing; "NUL", absolute names and every name of a program
// run from a writable folder as given.
std::string LogFilePath(const std::string& name, const TProgramFolders& folders = ProgramFolders());

// A data file (the store) as named in the settings: relative names in the data folder when
// installed, else beside the settings file; the data folder is created when missing. "NUL" and
// absolute names as given.
std::string DataFilePath(const std::string& name, const std::string& settingsFileName,
                         const TProgramFolders& folders = ProgramFolders());

// Creates the folder and its parents where missing; a folder created here is the owner's only
// (0700). A failure is left to the write that follows, which names the file.
void EnsurePrivateFolder(const std::string& folder);
