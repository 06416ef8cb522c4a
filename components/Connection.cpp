#include "components/Connection.h"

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
