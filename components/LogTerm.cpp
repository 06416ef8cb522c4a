/*
 * Feeds each formatted text to the terminal first and to the file second, so a failing file write
 * does not keep it from the view.
 */
#include "components/LogTerm.h"

TFileTermLogger::~TFileTermLogger() {
  CloseForDestruction();
}

void TFileTermLogger::SetTerminal(TTerminalSink* sink) {
  std::lock_guard<std::recursive_mutex> guard(Lock);
  Terminal = sink;
}

void TFileTermLogger::DoOpen() {
  try {
    TFileLogger::DoOpen();
  } catch (const std::exception& e) {
    // The view is fed even when the file is not.
    DoException(e);
  }
}

void TFileTermLogger::Show(const std::string& aText) {
  // Loaded once, so that the null test and the call use the same pointer even if Terminal is
  // changed in between.
  if (TTerminalSink* terminal = Terminal) {
    if (TermChar || LogFlags.load().Has(lfAutoCR))
      terminal->AddChars(aText);
    else
      terminal->AddLine(aText);
  }
}

void TFileTermLogger::DoWrite(const std::string& aText) {
  Show(aText);
  TFileLogger::DoWrite(aText);
}

void TFileTermLogger::DoWriteBatch(const std::vector<std::string>& aTexts) {
  for (const std::string& text : aTexts) Show(text);
  TFileLogger::DoWriteBatch(aTexts);
}
