#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "components/Component.h"
#include "components/Errors.h"

class TConnection;
using TConnectionNotifyEvent = std::function<void(TConnection& DataSet)>;

// A component that can be opened and closed through its Active switch, with events
// before and after each transition.
//
// Destruction: a descendant that implements DoClose calls CloseForDestruction() first in its
// own destructor, so that DoClose still runs with the descendant intact; the close events do
// not fire then.
class TConnection : public TComponent {
 public:
  explicit TConnection(TComponent* owner = nullptr) : TComponent(owner) {}
  ~TConnection() override = default;

  bool Active() const { return FActive; }
  // Virtual so that a descendant shared between threads can run the whole sequence under its lock.
  virtual void SetActive(bool value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }

  // Raise "Connection is active" / "Connection is inactive" when the state is not the required one.
  void CheckInactive() const;
  void CheckActive() const;

  // Called on the thread that writes Active (for the M2M client, the user-interface thread).
  TConnectionNotifyEvent BeforeOpen;
  TConnectionNotifyEvent BeforeClose;
  TConnectionNotifyEvent AfterOpen;
  TConnectionNotifyEvent AfterClose;

 protected:
  // Acquire what being open needs; may raise. DoClose is called after a DoOpen that raised
  // part-way, so it releases only what exists.
  virtual void DoOpen() = 0;
  virtual void DoClose() = 0;
  virtual void DoBeforeOpen();
  virtual void DoBeforeClose();
  virtual void DoAfterOpen();
  virtual void DoAfterClose();

  void Loaded() override;
  // Marks the component destroying and closes it without the close events.
  void CloseForDestruction();
  // Sets the flag only, without events, DoOpen or DoClose (used by loggers that reopen themselves).
  void SetActiveFlag(bool value) { FActive = value; }

 private:
  std::atomic<bool> FActive{false};
  bool StreamedActive = false;
};
