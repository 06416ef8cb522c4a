#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Concatenated SMS: the header element that marks a part, and the joining of the parts that
// arrive into the whole message.

// Information element 00 (8-bit reference) or 08 (16-bit reference) of a user data header.
struct TConcatInfo {
  uint16_t Reference = 0;
  uint8_t Count = 0;
  uint8_t Number = 0;  // from 1
};

// The concatenation element of a header (which starts with its own length octet); false when
// there is none, or its count or number is 0 or the number is above the count.
bool FindConcat(std::string_view header, TConcatInfo& info);
// 05 00 03 reference count number: the header of one part of a message.
std::string ConcatHeader(uint8_t reference, uint8_t count, uint8_t number);

// Joins the parts of concatenated messages per originator, reference and count. A part that
// arrives twice is kept once, also when it comes again within the time-out after its message was
// given out; a message is given out once, when its last part arrives, or after the time-out with
// the parts that arrived. Memory is bounded: with MaxPending messages waiting,
// the oldest goes out incomplete to make room. Not thread-safe: one owner feeds it.
class TConcatJoiner {
 public:
  // What the owner keeps with a part until the message it belongs to has been handled (the
  // mark "processed" of a stored request, say); handed back with that message, never run here.
  using TPartEnd = std::function<void()>;
  // What the first part that arrived says about the message.
  struct TFirst {
    std::string Id;
    std::string Dest;
    uint8_t DCS = 0;
    uint8_t PID = 0;
    double Stamp = 0;
  };
  struct TJoined {
    std::string Originator;
    TConcatInfo Info;  // Number unused
    TFirst First;
    std::string Octets;            // the parts' user data in their order (missing ones left out)
    std::vector<uint8_t> Missing;  // numbers of the parts that never arrived
    size_t Arrived = 0;
    // The ends of every part taken for it, copies that arrived twice included, in their order.
    std::vector<TPartEnd> PartEnds;
    bool Complete() const { return Missing.empty(); }
  };

  TConcatJoiner(size_t maxPending, uint32_t timeoutMs) : MaxPending(maxPending), TimeoutMs(timeoutMs) {}

  // Takes one part's user data (without its header). Returns the messages that are done: this
  // one when the part completes it, and an incomplete one that made room. The part's end (when
  // given) is taken from *end when the part joins a message waiting or new; it is left there when
  // the part is dropped as a late copy of a message given out already.
  std::vector<TJoined> Add(const std::string& originator, const TConcatInfo& info, const TFirst& first,
                           std::string octets, uint32_t nowMs, TPartEnd* end = nullptr);
  // The messages waiting longer than the time-out since their first part, incomplete.
  std::vector<TJoined> Expire(uint32_t nowMs);
  size_t Pending() const { return Waiting.size(); }
  void SetTimeoutMs(uint32_t value) { TimeoutMs = value; }

 private:
  struct TPending {
    std::string Originator;
    TConcatInfo Info;
    TFirst First;
    uint32_t Since = 0;
    std::map<uint8_t, std::string> Parts;
    std::vector<TPartEnd> PartEnds;
  };
  // A message given out, remembered for the time-out so that a late copy of a part is dropped.
  struct TDone {
    std::string Originator;
    TConcatInfo Info;
    uint32_t Since = 0;
  };
  static bool SameMessage(const std::string& originator, const TConcatInfo& a, const std::string& other,
                          const TConcatInfo& b) {
    return originator == other && a.Reference == b.Reference && a.Count == b.Count;
  }
  void Remember(const std::string& originator, const TConcatInfo& info, uint32_t nowMs);
  static TJoined Joined(TPending&& pending);

  size_t MaxPending;
  uint32_t TimeoutMs;
  std::list<TPending> Waiting;  // oldest first
  std::list<TDone> Done;        // oldest first
};
