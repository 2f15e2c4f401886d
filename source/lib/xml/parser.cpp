// The XML library's positional text reader.
#include "lib/xml/parser.h"

#include <algorithm>

#include "platform/rtl/streams.h"

namespace vantrel {

namespace {

// Block size that the constructors without a size argument pass to the decoder.
constexpr int32_t KDefaultBlock = 4096;

// Without a byte-order mark the text is UTF-8, unless the caller asked for the
// system's own encoding.
const TEncoding* NoMarkEncoding(const TEncoding* AEncoding) {
  // Only the system's default encoding is kept for text without a byte-order mark; any other
  // encoding passed in, such as a UTF-16 one, is replaced by UTF-8.
  return AEncoding == TEncoding::Default() ? AEncoding : TEncoding::UTF8();
}

TStream* OpenFile(const std::string& AFilename, const TEncoding* AEncoding) {
  // The encoding is checked before the file is opened, so a nil encoding never leaves an open file
  // behind. fmShareDenyWrite keeps other writers out while the reader holds the file.
  if (!AEncoding) throw EArgumentNilException(Format(SArgumentNil, "Encoding"));
  return new TFileStream(AFilename, fmOpenRead | fmShareDenyWrite);
}

}  // namespace

TVx_StreamReader::TVx_StreamReader(TStream* Stream) : TVx_StreamReader(Stream, TEncoding::UTF8(), true, KDefaultBlock) {}

TVx_StreamReader::TVx_StreamReader(TStream* Stream, bool DetectBOM)
    : TVx_StreamReader(Stream, TEncoding::UTF8(), DetectBOM, KDefaultBlock) {}

TVx_StreamReader::TVx_StreamReader(TStream* Stream, const TEncoding* Encoding, bool DetectBOM, int32_t BufferSize)
    : FDecoder(Stream, Encoding, DetectBOM, BufferSize, Encoding ? NoMarkEncoding(Encoding) : nullptr) {}

TVx_StreamReader::TVx_StreamReader(const std::string& Filename)
    : TVx_StreamReader(Filename, TEncoding::UTF8(), true, KDefaultBlock) {}

TVx_StreamReader::TVx_StreamReader(const std::string& Filename, bool DetectBOM)
    : TVx_StreamReader(Filename, TEncoding::UTF8(), DetectBOM, KDefaultBlock) {}

TVx_StreamReader::TVx_StreamReader(const std::string& Filename, const TEncoding* Encoding, bool DetectBOM,
                                   int32_t BufferSize)
    : TVx_StreamReader(OpenFile(Filename, Encoding), Encoding, DetectBOM, BufferSize) {
  // Set after delegation, so Close and the destructor delete the stream that OpenFile created.
  FOwnsStream = true;
}

TVx_StreamReader::~TVx_StreamReader() { Close(); }

bool TVx_StreamReader::LoadBlock() {
  // Only the first block reserves space. The bytes still in the stream bound the UTF-16 units they
  // decode to: 10,000 bytes left reserve 10,000 units. The reservation is skipped at 1 GiB or
  // more.
  if (FBufferedData.empty() && FDecoder.Stream()) {
    // All of the text is kept: make room for it once instead of growing in steps.
    const int64_t LLeft = FDecoder.Stream()->Size() - FDecoder.Stream()->Position();
    if (LLeft > 0 && LLeft < (int64_t(1) << 30)) FBufferedData.reserve(size_t(LLeft));
  }
  return FDecoder.DecodeBlock(FBufferedData);
}

void TVx_StreamReader::Close() {
  // Only an owned stream is deleted. Clearing FOwnsStream makes a second Close, such as the one in
  // the destructor, delete nothing.
  if (FOwnsStream) delete FDecoder.Stream();
  FDecoder.SetStream(nullptr);
  FOwnsStream = false;
  FClosed = true;
  FBufferedData.clear();
  // Shrinking releases the whole decoded text, not just its length. FClosed makes later reads
  // return -1 and ensure return false.
  FBufferedData.shrink_to_fit();
}

bool TVx_StreamReader::EndOfStream() {
  // A block is decoded only while nothing is buffered, so this reports whether the source holds
  // any text, independent of the position.
  if (!FDecoder.Exhausted() && FBufferedData.empty() && !FClosed) LoadBlock();
  return FDecoder.Exhausted() && FBufferedData.empty();
}

bool TVx_StreamReader::IsDataToBuffer(int32_t pCount, int32_t pOffset) {
  // A negative offset counts as 0. With position 10, count 5 and 16 units buffered, 15 < 16 needs
  // no block; with only 15 buffered, a block is needed unless the decoder is exhausted.
  const int64_t LAt = FInternalIndex + std::max(pOffset, 0);
  if (LAt + pCount < int64_t(FBufferedData.size())) return false;
  return !FDecoder.Exhausted();
}

void TVx_StreamReader::DiscardBufferedData() {
  FInternalIndex = 0;
  FBufferedData.clear();
  FDecoder.Discard();
}

int32_t TVx_StreamReader::Current() {
  if (FInternalIndex < 0 || eod()) return -1;
  return FBufferedData[size_t(FInternalIndex)];
}

int32_t TVx_StreamReader::Read() {
  if (FClosed) return -1;
  // This decodes one unit beyond the one returned, so a following Peek finds it.
  if (FInternalIndex >= 0) ensure(size_t(FInternalIndex) + 1);
  if (EndOfStream()) return -1;
  // A negative position steps toward 0, returning -1 each time: from -2, two reads give -1 and the
  // third gives unit 0.
  if (FInternalIndex < 0 || eod()) {
    ++FInternalIndex;
    return -1;
  }
  return FBufferedData[size_t(FInternalIndex++)];
}

int32_t TVx_StreamReader::Peek() {
  if (FClosed || EndOfStream() || FInternalIndex < -1) return -1;
  const size_t LIndex = size_t(FInternalIndex + 1);
  // Past the end there is nothing to look at, as Read reports.
  return ensure(LIndex) ? FBufferedData[LIndex] : -1;
}

int32_t TVx_StreamReader::Read(TCharArray& Buffer, int32_t Index, int32_t Count) {
  if (Index < 0 || Count < 0) throw EArgumentOutOfRangeException(SArgumentOutOfRange);
  if (FClosed || EndOfStream()) return -1;
  if (FInternalIndex < 0) return 0;
  // With position 100, Count 10 and the data ending at 103 units, LCount becomes 3.
  if (Count > 0) ensure(size_t(FInternalIndex) + size_t(Count) - 1);
  const int64_t LLeft = std::max<int64_t>(0, int64_t(FBufferedData.size()) - FInternalIndex);
  const int32_t LCount = int32_t(std::min<int64_t>(Count, LLeft));
  if (Buffer.size() < size_t(Index) + size_t(LCount)) Buffer.resize(size_t(Index) + size_t(LCount));
  std::copy_n(FBufferedData.begin() + FInternalIndex, LCount, Buffer.begin() + Index);
  FInternalIndex += LCount;
  return LCount;
}

int32_t TVx_StreamReader::ReadBlock(TCharArray& Buffer, int32_t Index, int32_t Count) {
  // The buffer is grown to Count first; Read grows it further when Index is not 0.
  if (Count >= 0 && Buffer.size() < size_t(Count)) Buffer.resize(size_t(Count));
  return Read(Buffer, Index, Count);
}

int32_t TVx_StreamReader::ReadBlock(TCharArray& Buffer, int32_t Count) { return ReadBlock(Buffer, 0, Count); }

std::string TVx_StreamReader::ReadLine() {
  if (FClosed || FInternalIndex < 0) return {};
  size_t I = size_t(FInternalIndex);
  while (ensure(I) && FBufferedData[I] != u'\r' && FBufferedData[I] != u'\n') ++I;
  const size_t LStart = std::min(size_t(FInternalIndex), FBufferedData.size());
  // LStart is clamped to the buffer size so that substr cannot throw when the position lies past
  // the decoded text.
  std::string LLine = Utf16ToUtf8(std::u16string_view(FBufferedData).substr(LStart, std::max(I, LStart) - LStart));
  if (I < FBufferedData.size()) {
    // CR LF counts as one terminator; a lone CR or LF is consumed alone.
    if (FBufferedData[I] == u'\r' && ensure(I + 1) && FBufferedData[I + 1] == u'\n') ++I;
    ++I;
  }
  // The position never moves backwards here.
  FInternalIndex = int64_t(std::max(I, size_t(FInternalIndex)));
  return LLine;
}

std::string TVx_StreamReader::ReadToEnd() {
  if (FClosed || EndOfStream()) return {};
  // Decodes every remaining block before any text is taken.
  while (LoadBlock()) {
  }
  if (FInternalIndex < 0 || eod()) return {};
  std::string LText = Utf16ToUtf8(std::u16string_view(FBufferedData).substr(size_t(FInternalIndex)));
  FInternalIndex = int64_t(FBufferedData.size());
  return LText;
}

void TVx_StreamReader::revert(int64_t pCount) {
  // Throws before changing anything, so the position stays valid.
  if (FInternalIndex - pCount < 0) throw Exception("invalid internal index revert");
  FInternalIndex -= pCount;
}

void TVx_StreamReader::forward(int64_t pCount) {
  FInternalIndex += pCount;
  // The new position is not checked. Decoding ahead only happens while more data may still come.
  if (FBufferedData.empty() || IsDataToBuffer(1, 0)) {
    if (FInternalIndex >= 0) ensure(size_t(FInternalIndex) + 1);
  }
}

}  // namespace vantrel
