#include "components/StreamLogger.h"

#include "components/DateTime.h"
#include "components/VisibleText.h"

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

std::string HexByte(uint8_t value) {
  return {kHexDigits[value >> 4], kHexDigits[value & 15]};
}

}  // namespace

void TStreamLogger::DoOpen() {
  if (IsDesigning()) return;
  if (Stream) Stream->SeekToEnd();
}

void TStreamLogger::DoWrite(const std::string& aText) {
  if (Stream && !aText.empty()) Stream->Write(aText);
}

bool TStreamLogger::DoDivideStream(const std::string& aLogName, uint8_t aChannel, std::string& aText,
                                   int& I) {
  bool divide = false;
  if (OnDivideStream) OnDivideStream(*this, aLogName, aChannel, aText, I, divide);
  return divide;
}

void TStreamLogger::Append(std::string& out, std::string_view piece) {
  out += piece;
  LineLength += static_cast<int32_t>(piece.size());
}

std::string TStreamLogger::DoFormat(const std::string& aLogName, uint8_t aChannel, const std::string& aText) {
  const TLogFormatFlags flags = LogFlags;
  const int32_t maxLineLength = MaxLineLength;
  const bool hexadecimal = flags.Has(lfHexadecimal);
  const std::string channelTag = HexByte(aChannel) + (hexadecimal ? ")" : ") ");

  // The divide hook may rewrite the text, so it works on a copy; without a hook and with the
  // controls kept, the text is read where it is.
  const bool mayDivide = flags.Has(lfDivideStream) && CanDivideStream();
  const TLogControls controls = hexadecimal ? TLogControls::Keep : Controls.load();
  std::string own;
  switch (controls) {
    case TLogControls::Keep:
      if (mayDivide) own = aText;
      break;
    case TLogControls::EscapeLine:
      own = VisibleLine(aText);
      break;
    case TLogControls::EscapeBlock:
      own = VisibleBlock(aText);
      break;
  }
  const std::string& text = controls == TLogControls::Keep && !mayDivide ? aText : own;
  std::string out;
  int i = 1;
  while (i <= static_cast<int>(text.size())) {
    bool atLineStart = LineLength == 0;

    bool divide = false;
    if (LastName != aLogName && flags.Has(lfDivideNames))
      divide = true;
    else if (LastChannel != aChannel && flags.Has(lfDivideChannels))
      divide = true;
    else if (mayDivide && DoDivideStream(aLogName, aChannel, own, i)) {
      divide = true;
    }
    // The hook may have moved the position or shortened the text; a position before the
    // start restarts there, one past the end leaves nothing more to write.
    if (i < 1) i = 1;
    if (i > static_cast<int>(text.size())) break;
    if (divide) {
      LineLength = 0;
      atLineStart = false;
    }

    const bool lineBegins = LineLength == 0;
    if (lineBegins) {
      if (!atLineStart) out += "\r\n";
      if (flags.Has(lfStamp)) Append(out, LogTimeStamp() + ")");
    }

    if ((LastName != aLogName || lineBegins) && flags.Has(lfInsertName)) {
      Append(out, aLogName + "-");
      if (flags.Has(lfInsertChannel)) Append(out, channelTag);
    } else if ((LastChannel != aChannel || lineBegins) && flags.Has(lfInsertChannel)) {
      Append(out, channelTag);
    }
    LastChannel = aChannel;
    LastName = aLogName;

    const char c = text[static_cast<size_t>(i - 1)];
    if (hexadecimal)
      Append(out, HexByte(static_cast<uint8_t>(c)) + " ");
    else
      Append(out, std::string_view(&c, 1));
    ++i;

    if (maxLineLength != 0 && LineLength >= maxLineLength) {
      if (i <= static_cast<int>(text.size())) out += "\r\n";
      LineLength = 0;
    } else if (maxLineLength == 0 && !mayDivide) {
      // Nothing can break the line any more within this text: the name and the channel are
      // those just written, there is no width and no hook. The rest goes out in one piece.
      const std::string_view rest = std::string_view(text).substr(static_cast<size_t>(i - 1));
      if (hexadecimal) {
        std::string hex;
        hex.reserve(rest.size() * 3);
        for (const char r : rest) hex += HexByte(static_cast<uint8_t>(r)) + " ";
        Append(out, hex);
      } else {
        Append(out, rest);
      }
      i = static_cast<int>(text.size()) + 1;
    }
  }

  if (flags.Has(lfAutoCR)) {
    out += "\r\n";
    LineLength = 0;
  }
  LastChannel = aChannel;
  LastName = aLogName;
  return out;
}
