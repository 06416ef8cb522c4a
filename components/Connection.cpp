#include "components/Connection.h"

#include <iterator>

#include "components/Logger.h"

void TConnection::SetActive(bool value) {
  if (IsLoading()) {
    if (value) StreamedActive = true;
    return;
  }
  if (value == FActive) return;
  if (value) {
    DoBeforeOpen();
    try {
      DoOpen();
    } catch (...) {
      // The caller learns why the opening failed; a failing clean-up must not hide that.
      try {
        DoClose();
      } catch (...) {
      }
      throw;
    }
    FActive = true;
    DoAfterOpen();
  } else {
    if (!IsDestroying()) DoBeforeClose();
    DoClose();
    FActive = false;
    if (!IsDestroying()) DoAfterClose();
  }
}

void TConnection::CheckInactive() const {
  if (FActive) throw EConnectError("Connection is active");
}

void TConnection::CheckActive() const {
  if (!FActive) throw EConnectError("Connection is inactive");
}

void TConnection::DoBeforeOpen() {
  if (BeforeOpen) BeforeOpen(*this);
}

void TConnection::DoBeforeClose() {
  if (BeforeClose) BeforeClose(*this);
}

void TConnection::DoAfterOpen() {
  if (AfterOpen) AfterOpen(*this);
}

void TConnection::DoAfterClose() {
  if (AfterClose) AfterClose(*this);
}

void TConnection::Loaded() {
  TComponent::Loaded();
  if (StreamedActive) {
    StreamedActive = false;
    SetActive(true);
  }
}

void TConnection::CloseForDestruction() {
  MarkDestroying();
  try {
    Close();
  } catch (...) {
    // A destructor must not throw; what DoClose could not release is lost with the object.
  }
}

void TLogConnection::LogText(uint8_t aChannel, const std::string& aText) {
  std::string copy = aText;
  DoFormatLog(aChannel, copy);
  if (Logger) Logger->Log(LogName, aChannel, copy);
}

void TLogConnection::LogStream(uint8_t aChannel, std::istream& aStream) {
  aStream.clear();
  const auto position = aStream.tellg();
  aStream.seekg(0, std::ios::beg);
  std::string content = ReadStreamRest(aStream);
  aStream.clear();
  aStream.seekg(position);
  LogText(aChannel, content);
}

void TLogConnection::DoFormatLog(uint8_t aChannel, std::string& aText) {
  if (OnFormatLog) OnFormatLog(*this, aChannel, aText);
}

std::string ReadStreamRest(std::istream& stream) {
  if (!stream.good()) return {};
  return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}
