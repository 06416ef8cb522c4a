/*
 * Recognises the parts of concatenated messages and puts them together again. FindConcat reads
 * reference, count and number from a part's header, and Add files the part's octets under its
 * message in Waiting. A message leaves Waiting when it is complete, when it is pushed out for
 * room, or through Expire; each time Remember notes it in Done, so that later copies are dropped.
 */
#include "message/SmsJoin.h"

#include <algorithm>
#include <utility>

// Walks the elements as id, length, data. In 05 00 03 07 02 01 the first octet gives end 6, and
// the element at 1 gives reference 7, count 2, number 1. An element running past the end stops the
// search, and info changes only on success.
bool FindConcat(std::string_view header, TConcatInfo& info) {
  if (header.empty()) return false;
  const size_t end = std::min<size_t>(static_cast<unsigned char>(header[0]) + 1u, header.size());
  const auto octet = [&](size_t at) { return static_cast<unsigned char>(header[at]); };
  for (size_t at = 1; at + 2 <= end;) {
    const uint8_t id = octet(at);
    const size_t length = octet(at + 1);
    if (at + 2 + length > end) return false;
    TConcatInfo found;
    bool isConcat = false;
    if (id == 0x00 && length == 3) {
      found = {octet(at + 2), octet(at + 3), octet(at + 4)};
      isConcat = true;
    } else if (id == 0x08 && length == 4) {
      found = {static_cast<uint16_t>(octet(at + 2) << 8 | octet(at + 3)), octet(at + 4), octet(at + 5)};
      isConcat = true;
    }
    if (isConcat) {
      if (found.Count == 0 || found.Number == 0 || found.Number > found.Count) return false;
      info = found;
      return true;
    }
    at += 2 + length;
  }
  return false;
}

// Built from single characters, since a string literal would end at the zero octet.
std::string ConcatHeader(uint8_t reference, uint8_t count, uint8_t number) {
  return {'\x05',
          '\x00',
          '\x03',
          static_cast<char>(reference),
          static_cast<char>(count),
          static_cast<char>(number)};
}

TConcatJoiner::TJoined TConcatJoiner::Joined(TPending&& pending) {
  TJoined joined;
  joined.Originator = std::move(pending.Originator);
  joined.Info = pending.Info;
  joined.First = std::move(pending.First);
  joined.Arrived = pending.Parts.size();
  joined.PartEnds = std::move(pending.PartEnds);
  // The counter is wider than an octet because with a count of 255 a uint8_t would wrap to 0 and
  // the loop would not end.
  for (unsigned number = 1; number <= pending.Info.Count; ++number) {
    auto part = pending.Parts.find(static_cast<uint8_t>(number));
    if (part == pending.Parts.end())
      joined.Missing.push_back(static_cast<uint8_t>(number));
    else
      joined.Octets += part->second;
  }
  return joined;
}

void TConcatJoiner::Remember(const std::string& originator, const TConcatInfo& info, uint32_t nowMs) {
  Done.push_back({originator, info, nowMs});
  while (Done.size() > MaxPending) Done.pop_front();
}

std::vector<TConcatJoiner::TJoined> TConcatJoiner::Add(const std::string& originator, const TConcatInfo& info,
                                                       const TFirst& first, std::string octets,
                                                       uint32_t nowMs, TPartEnd* end) {
  // Unsigned subtraction keeps the age right when the millisecond clock wraps: from 0xFFFFFF00 to
  // 0x00000100 is 512.
  std::vector<TJoined> done;
  while (!Done.empty() && static_cast<uint32_t>(nowMs - Done.front().Since) >= TimeoutMs) Done.pop_front();
  for (const TDone& given : Done)
    if (SameMessage(originator, info, given.Originator, given.Info)) return done;
  auto pending = std::find_if(Waiting.begin(), Waiting.end(), [&](const TPending& p) {
    return SameMessage(originator, info, p.Originator, p.Info);
  });
  if (pending == Waiting.end()) {
    if (MaxPending == 0) return done;
    if (Waiting.size() >= MaxPending) {
      // Must come before Joined, which moves the originator out of the entry.
      Remember(Waiting.front().Originator, Waiting.front().Info, nowMs);
      done.push_back(Joined(std::move(Waiting.front())));
      Waiting.pop_front();
    }
    Waiting.push_back(TPending{originator, info, first, nowMs, {}, {}});
    pending = std::prev(Waiting.end());
  }
  pending->Parts.emplace(info.Number, std::move(octets));  // a part already held stays as it was
  if (end != nullptr && *end) pending->PartEnds.push_back(std::exchange(*end, nullptr));
  // Counts distinct numbers, so it relies on numbers from 1 to Count, which FindConcat checks.
  if (pending->Parts.size() == pending->Info.Count) {
    Remember(originator, info, nowMs);
    done.push_back(Joined(std::move(*pending)));
    Waiting.erase(pending);
  }
  return done;
}

// Add does not time out waiting messages, so the owner has to call this regularly. The age runs
// from the first part; later parts do not renew it.
std::vector<TConcatJoiner::TJoined> TConcatJoiner::Expire(uint32_t nowMs) {
  std::vector<TJoined> done;
  for (auto pending = Waiting.begin(); pending != Waiting.end();) {
    if (static_cast<uint32_t>(nowMs - pending->Since) >= TimeoutMs) {
      Remember(pending->Originator, pending->Info, nowMs);
      done.push_back(Joined(std::move(*pending)));
      pending = Waiting.erase(pending);
    } else {
      ++pending;
    }
  }
  return done;
}
