#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "components/Threading.h"

// The states of a sender session.
enum TSessionState : uint8_t {
  ssIdle = 0,               // neither waiting nor polling
  ssWaiting = 1,            // waiting without time limit
  ssReceiving = 2,          // waiting with the client's receiver time-out as limit
  ssPolling = 3,            // polling, no other session was polling when it woke
  ssPollingAdditional = 4,  // polling, another session was already polling when it woke
};

// A set of session states (0 to 7) as bits; a state above 7 is never in a set.
using TSessionStates = uint8_t;
constexpr TSessionStates SessionStates(std::initializer_list<int> states) {
  TSessionStates set = 0;
  for (int s : states)
    if (s >= 0 && s <= 7) set |= static_cast<TSessionStates>(1u << s);
  return set;
}

// The states of a client's sender sessions and the rules that move them: while the client is
// idle exactly one session waits with the receiver time-out and the others without limit; a
// session that wakes polls as the first or as an additional one; a wake-up reaches the receiving
// session first. One lock guards every state. Sessions are known by their number and their
// wake-up event, in the order they were added.
//
// Threads: each session's thread moves its own state; any thread wakes; the client adds and
// removes sessions while it opens and closes.
class TM2MSessionScheduler {
 public:
  // Guards the states.
  std::mutex& Lock() { return FLock; }

  // A session in state ssIdle. Its event must outlive its place here.
  void Add(uint32_t index, TEvent& event);
  void Remove(uint32_t index);

  // Session thread, before it waits: ssReceiving when the receiver time-out is finite and no
  // other session receives or polls, else ssWaiting. The limit of the wait that follows.
  uint32_t EnterWait(uint32_t index, uint32_t receiverTimeout);
  // Session thread, once it woke: ssPollingAdditional while another session polls as the first
  // one, else ssPolling.
  void EnterPolling(uint32_t index);
  // Session thread, when its cycle ends.
  void EnterIdle(uint32_t index);
  // Session thread of a session waiting without limit that looks every receiver time-out: true
  // when nobody receives because a polling session has been held in its poll for longer than
  // heldMs (a gateway that trickles or a half-open connection), so that this one polls instead.
  bool ReceiverHeld(uint32_t heldMs) const;

  // Sets the event of at most one waiting session, the receiving one first; true when one was
  // woken. Without aForce nothing is woken while a session polls.
  bool Wake(bool aForce);

  // The caller holds Lock().
  TSessionState State(uint32_t index) const;
  int32_t Count(TSessionStates states) const;

 private:
  struct TSlot {
    uint32_t Index;
    TEvent* Event;
    TSessionState State;
    uint32_t PollStart;  // tick of EnterPolling
  };
  TSlot* Find(uint32_t index);
  const TSlot* Find(uint32_t index) const;
  void SetState(uint32_t index, TSessionState state);

  mutable std::mutex FLock;
  std::vector<TSlot> FSlots;
};
