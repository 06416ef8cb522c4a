/*
 * Copies the arguments and searches them for a switch that carries a value after a colon.
 */
#include "app/core/CmdLine.h"

#include "components/Convert.h"

std::vector<std::string> CmdLineArgs(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return args;
}

bool FindCmdLineSwitchValue(const std::vector<std::string>& args, const std::string& name,
                            std::string& value) {
  // For the name "I" this is 3, so "-i:a.ini" gives "a.ini"; "-I:" also matches, with an empty
  // value. The size check keeps the index reads below within the argument.
  const size_t prefixLength = 1 + name.size() + 1;  // "-" or "/", the name, ":"
  for (const auto& arg : args) {
    if (arg.size() < prefixLength || (arg[0] != '-' && arg[0] != '/')) continue;
    if (!SameText(std::string_view(arg).substr(1, name.size()), name)) continue;
    if (arg[1 + name.size()] != ':') continue;
    value = arg.substr(prefixLength);
    return true;
  }
  return false;
}
