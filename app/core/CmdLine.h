#pragma once

#include <string>
#include <vector>

// The program's arguments without the program's own name.
std::vector<std::string> CmdLineArgs(int argc, const char* const* argv);

// Looks for a switch written as "-NAME:value" or "/NAME:value", the name in any letter case,
// and gives the rest of that argument after the colon, with its letter case as typed.
// Arguments that begin with neither "-" nor "/" and other switches are passed over; the first
// match wins. False when no argument matches.
bool FindCmdLineSwitchValue(const std::vector<std::string>& args, const std::string& name,
                            std::string& value);
