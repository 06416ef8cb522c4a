/*
 * Decides which session waits with a time limit, which ones poll and which one a wake-up reaches.
 * A session's thread runs EnterWait, its wait, EnterPolling, then EnterIdle; skipping the last
 * would make the next EnterWait count the session's own poll as another's. State, Count, Find and
 * SetState take no lock themselves, because the mutex is not recursive and the locking methods
 * call them while holding it.
 */
#include "engine/SessionScheduler.h"

#include <algorithm>

void TM2MSessionScheduler::Add(uint32_t index, TEvent& event) {
  std::lock_guard<std::mutex> guard(FLock);
  FSlots.push_back({index, &event, ssIdle, 0});
}

void TM2MSessionScheduler::Remove(uint32_t index) {
  std::lock_guard<std::mutex> guard(FLock);
  FSlots.erase(
      std::remove_if(FSlots.begin(), FSlots.end(), [index](const TSlot& s) { return s.Index == index; }),
      FSlots.end());
}

uint32_t TM2MSessionScheduler::EnterWait(uint32_t index, uint32_t receiverTimeout) {
  std::lock_guard<std::mutex> guard(FLock);
  // A time-out of 0 or kInfinite leads to the unlimited wait even when no session receives.
  if (receiverTimeout != 0 && receiverTimeout != kInfinite &&
      Count(SessionStates({ssReceiving, ssPolling, ssPollingAdditional})) == 0) {
    SetState(index, ssReceiving);
    return receiverTimeout;
  }
  SetState(index, ssWaiting);
  return kInfinite;
}

void TM2MSessionScheduler::EnterPolling(uint32_t index) {
  std::lock_guard<std::mutex> guard(FLock);
  SetState(index, Count(SessionStates({ssPolling})) > 0 ? ssPollingAdditional : ssPolling);
  if (TSlot* slot = Find(index)) slot->PollStart = GetTickCount32();
}

bool TM2MSessionScheduler::ReceiverHeld(uint32_t heldMs) const {
  std::lock_guard<std::mutex> guard(FLock);
  if (Count(SessionStates({ssReceiving})) > 0) return false;
  const uint32_t now = GetTickCount32();
  return std::any_of(FSlots.begin(), FSlots.end(), [&](const TSlot& s) {
    // Unsigned subtraction survives the tick counter's wrap: a start of 0xFFFFFFF0 and a now of
    // 0x10 give 32 ms.
    return (s.State == ssPolling || s.State == ssPollingAdditional) && now - s.PollStart >= heldMs;
  });
}

void TM2MSessionScheduler::EnterIdle(uint32_t index) {
  std::lock_guard<std::mutex> guard(FLock);
  SetState(index, ssIdle);
}

bool TM2MSessionScheduler::Wake(bool aForce) {
  std::lock_guard<std::mutex> guard(FLock);
  if (!aForce && Count(SessionStates({ssPolling, ssPollingAdditional})) > 0) return false;
  // The receiving session first: it polls at once instead of at the end of its time-out.
  for (TSessionState wanted : {ssReceiving, ssWaiting}) {
    for (const TSlot& slot : FSlots) {
      if (slot.State == wanted) {
        // The slot keeps its state until the woken thread itself calls EnterPolling.
        slot.Event->Set();
        return true;
      }
    }
  }
  return false;
}

TSessionState TM2MSessionScheduler::State(uint32_t index) const {
  const TSlot* slot = Find(index);
  return slot != nullptr ? slot->State : ssIdle;
}

int32_t TM2MSessionScheduler::Count(TSessionStates states) const {
  return static_cast<int32_t>(std::count_if(FSlots.begin(), FSlots.end(), [states](const TSlot& s) {
    // Receiving plus both polling states make the set 4 + 8 + 16 = 28; a waiting slot tests 28 & 2
    // = 0 and is not counted.
    return s.State <= 7 && (states & (1u << s.State)) != 0;
  }));
}

TM2MSessionScheduler::TSlot* TM2MSessionScheduler::Find(uint32_t index) {
  for (TSlot& slot : FSlots)
    if (slot.Index == index) return &slot;
  return nullptr;
}

const TM2MSessionScheduler::TSlot* TM2MSessionScheduler::Find(uint32_t index) const {
  for (const TSlot& slot : FSlots)
    if (slot.Index == index) return &slot;
  return nullptr;
}

void TM2MSessionScheduler::SetState(uint32_t index, TSessionState state) {
  // An index without a slot is ignored, yet EnterWait still returns a limit for it.
  if (TSlot* slot = Find(index)) slot->State = state;
}
