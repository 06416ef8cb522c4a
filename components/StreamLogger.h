#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "components/Logger.h"

// Formatting switches of a stream logger; the values are the bit numbers of the stored set.
enum TLogFormatFlag : uint8_t {
  lfInsertName,
  lfInsertChannel,
  lfDivideNames,
  lfDivideChannels,
  lfDivideStream,
  lfHexadecimal,
  lfStamp,
  lfAutoCR,
};

// A set of TLogFormatFlag, stored as one byte (bit n = flag n).
class TLogFormatFlags {
 public:
  constexpr TLogFormatFlags() = default;
  constexpr TLogFormatFlags(std::initializer_list<TLogFormatFlag> flags) {
    for (auto f : flags) Bits |= Bit(f);
  }
  static constexpr TLogFormatFlags FromBits(uint8_t bits) {
    TLogFormatFlags set;
    set.Bits = bits;
    return set;
  }

  constexpr bool Has(TLogFormatFlag f) const { return (Bits & Bit(f)) != 0; }
  constexpr void Include(TLogFormatFlag f) { Bits |= Bit(f); }
  constexpr void Exclude(TLogFormatFlag f) { Bits &= static_cast<uint8_t>(~Bit(f)); }
  constexpr uint8_t ToBits() const { return Bits; }
  constexpr bool operator==(const TLogFormatFlags&) const = default;

 private:
  static constexpr uint8_t Bit(TLogFormatFlag f) { return static_cast<uint8_t>(1u << f); }
  uint8_t Bits = 0;
};

// The byte stream a stream logger appends to. Failures raise.
class TLogStream {
 public:
  virtual ~TLogStream() = default;
  virtual void Write(std::string_view bytes) = 0;
  virtual void SeekToEnd() = 0;
  virtual uint64_t Size() const = 0;
};

// What a stream logger does with the control characters of the texts it is given, before it
// lays them out: keeps them, or writes them visibly (VisibleLine for a log whose texts are one
// line each, VisibleBlock for one whose texts are blocks of lines). The hexadecimal form shows
// every byte as it is anyway.
enum class TLogControls : uint8_t { Keep, EscapeLine, EscapeBlock };

class TStreamLogger;
// aText and I may be changed by the handler; I counts from 1 and names the character about to
// be written. Setting aDivide starts a new output line before that character.
using TOnDivideStream = std::function<void(TStreamLogger& Sender, const std::string& aLogName,
                                           uint8_t aChannel, std::string& aText, int& I, bool& aDivide)>;

// A logger that lays texts out as lines (time stamp, name and channel tags, hexadecimal
// rendering, wrapping, divisions between names, channels or caller-defined points) and appends
// them to a byte stream that its descendants supply.
//
// The line state (LastChannel, LastName, LineLength) survives closing and reopening, so a logger
// that opens for each write continues its lines across calls.
class TStreamLogger : public TLogger {
 public:
  static constexpr TLogFormatFlags DefaultLogFlags{lfInsertName, lfInsertChannel, lfDivideNames,
                                                   lfDivideChannels, lfHexadecimal};

  explicit TStreamLogger(TComponent* owner = nullptr) : TLogger(owner) {}

  std::atomic<TLogFormatFlags> LogFlags{DefaultLogFlags};
  std::atomic<TLogControls> Controls{TLogControls::Keep};
  // Wrap width in output characters; 0 never wraps.
  std::atomic<int32_t> MaxLineLength{80};
  // Called on the logging thread under the logger's lock, for every character while formatting.
  TOnDivideStream OnDivideStream;

 protected:
  // Moves the stream to its end so the log is appended to.
  void DoOpen() override;
  // Appends the bytes of the text when there is a stream.
  void DoWrite(const std::string& aText) override;
  std::string DoFormat(const std::string& aLogName, uint8_t aChannel, const std::string& aText) override;
  virtual bool DoDivideStream(const std::string& aLogName, uint8_t aChannel, std::string& aText, int& I);
  // False when DoDivideStream can never divide (no OnDivideStream handler); a descendant that
  // overrides DoDivideStream overrides this as well.
  virtual bool CanDivideStream() const { return static_cast<bool>(OnDivideStream); }

  // Set and released by descendants; guarded by Lock.
  std::unique_ptr<TLogStream> Stream;

  uint8_t LastChannel = 0;
  std::string LastName;
  int32_t LineLength = 0;

 private:
  void Append(std::string& out, std::string_view piece);
};
