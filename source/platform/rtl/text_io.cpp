// Block-wise decoding of text streams.
#include "platform/rtl/text_io.h"

#include <algorithm>

#include "platform/rtl/streams.h"

namespace vantrel {

namespace {

// Bytes at the end of ABytes that start a character the block does not finish.
size_t IncompleteTail(const TEncoding* AEncoding, const TBytes& ABytes) {
  // Returns how many bytes at the end must wait for the next block, with 0 when the block ends on
  // a whole character.
  const size_t N = ABytes.size();
  switch (AEncoding->CodePage()) {
    // Example: a block ending E2 82 backs over 82 to the lead E2, which needs 3 bytes while 2 are
    // present, so 2 bytes wait; a block ending E2 82 AC has all 3, so 0 wait.
    case 65001: {
      size_t I = N;
      while (I > 0 && N - I < 4 && (ABytes[I - 1] & 0xC0) == 0x80) --I;
      // Only continuation bytes and no lead byte before them: nothing is held back.
      if (I == 0) return 0;
      const uint8_t LLead = ABytes[I - 1];
      // A byte that is not a 2-, 3- or 4-byte lead counts as a complete character on its own.
      const size_t LLength = (LLead & 0xE0) == 0xC0 ? 2 : (LLead & 0xF0) == 0xE0 ? 3 : (LLead & 0xF8) == 0xF0 ? 4 : 1;
      const size_t LHave = N - (I - 1);
      return LLength > LHave ? LHave : 0;
    }
    case 1200:
    case 1201: {
      // An odd trailing byte always waits for its partner byte.
      const size_t LOdd = N % 2;
      if (N - LOdd < 2) return LOdd;
      // LLast indexes the last whole 16-bit unit, read in the byte order of the code page; with 5
      // bytes, LOdd is 1 and LLast is 2, and a high surrogate in bytes 2 and 3 makes 3 bytes wait.
      const size_t LLast = N - LOdd - 2;
      const char16_t U = AEncoding->CodePage() == 1200 ? char16_t(ABytes[LLast] | (ABytes[LLast + 1] << 8))
                                                       : char16_t((ABytes[LLast] << 8) | ABytes[LLast + 1]);
      return U >= 0xD800 && U <= 0xDBFF ? LOdd + 2 : LOdd;  // a high surrogate waits for its partner
    }
    default:
      // Other encodings are decoded with no bytes held back.
      return 0;
  }
}

// The file stream of the file-name constructors; checks the encoding first so a
// bad argument cannot leave the stream behind.
TStream* OpenForReading(const std::string& AFileName, const TEncoding* AEncoding) {
  if (!AEncoding) throw EArgumentNilException(Format(SArgumentNil, "Encoding"));
  // The reader deletes this stream only after its constructor sets FOwnsStream.
  return new TFileStream(AFileName, fmOpenRead | fmShareDenyWrite);
}

}  // namespace

TTextBlockDecoder::TTextBlockDecoder(TStream* AStream, const TEncoding* AEncoding, bool ADetectBOM,
                                     int32_t ABufferSize, const TEncoding* ANoMarkEncoding)
    : FStream(AStream),
      FEncoding(AEncoding),
      FGivenEncoding(AEncoding),
      FNoMarkEncoding(ANoMarkEncoding ? ANoMarkEncoding : AEncoding),
      FDetectBOM(ADetectBOM),
      FBufferSize(static_cast<size_t>(std::max(ABufferSize, 128))) {
  if (!AStream) throw EArgumentNilException(Format(SArgumentNil, "Stream"));
  if (!AEncoding) throw EArgumentNilException(Format(SArgumentNil, "Encoding"));
}

// FFirstBlock is left as it is, so mark detection does not run again.
void TTextBlockDecoder::Discard() {
  FPending.clear();
  FExhausted = false;
}

void TTextBlockDecoder::Restart() {
  Discard();
  FFirstBlock = true;
  // An encoding taken from an earlier mark does not carry over into the restarted read.
  FEncoding = FGivenEncoding;
}

bool TTextBlockDecoder::DecodeBlock(std::u16string& AText) {
  // A closed reader has a null stream and so reads as exhausted.
  if (!FStream) FExhausted = true;
  if (FExhausted) return false;
  // Bytes held back from the last block start the new one, and swapping reuses the storage of both
  // buffers.
  FBytes.swap(FPending);
  FPending.clear();
  const size_t LOld = FBytes.size();
  FBytes.resize(LOld + FBufferSize);
  const int64_t LRead = FStream->Read(FBytes.data() + LOld, static_cast<int64_t>(FBufferSize));
  // A negative read result counts as zero bytes.
  FBytes.resize(LOld + static_cast<size_t>(std::max<int64_t>(LRead, 0)));
  // Once the stream is exhausted, no tail is held back below, so a trailing partial character goes
  // to the decoder as it is.
  if (LRead < static_cast<int64_t>(FBufferSize)) FExhausted = true;
  size_t LSkip = 0;
  if (FFirstBlock) {
    FFirstBlock = false;
    // Detection finds any mark; otherwise only the encoding's own preamble is skipped.
    const TEncoding* LEncoding = FDetectBOM ? nullptr : FEncoding;
    // The returned mark length is skipped, and the encoding left in LEncoding is used for every
    // later block.
    LSkip = TEncoding::GetBufferEncoding(FBytes, LEncoding, FNoMarkEncoding);
    FEncoding = LEncoding;
  }
  size_t LEnd = FBytes.size();
  if (!FExhausted) {
    const size_t LTail = IncompleteTail(FEncoding, FBytes);
    if (LTail < LEnd - LSkip) LEnd -= LTail;  // a block holding only a partial character waits too
    else LEnd = LSkip;
    // Bytes from LEnd on wait for the next block; when nothing is decodable, only the bytes after
    // the mark are kept.
    FPending.assign(FBytes.begin() + static_cast<std::ptrdiff_t>(LEnd), FBytes.end());
  }
  const std::span<const uint8_t> LText = std::span<const uint8_t>(FBytes).subspan(LSkip, LEnd - LSkip);
  // UTF-8 bytes go straight to the UTF-16 conversion, and other code pages are decoded by the
  // encoding first.
  if (FEncoding->CodePage() == 65001)
    AppendUtf8ToUtf16(AText, std::string_view(reinterpret_cast<const char*>(LText.data()), LText.size()));
  else
    AppendUtf8ToUtf16(AText, FEncoding->GetString(LText));
  // Returns true even when the block gave no units, which is why EnsureUnits loops on Exhausted
  // instead.
  return true;
}

// ---------------------------------------------------------------------------

TStreamReader::TStreamReader(TStream* AStream, const TEncoding* AEncoding, bool ADetectBOM, int32_t ABufferSize)
    : FDecoder(AStream, AEncoding, ADetectBOM, ABufferSize) {}

TStreamReader::TStreamReader(const std::string& AFileName, const TEncoding* AEncoding, bool ADetectBOM,
                             int32_t ABufferSize)
    : TStreamReader(OpenForReading(AFileName, AEncoding), AEncoding, ADetectBOM, ABufferSize) {
  // Ownership is taken only after the delegated constructor has finished.
  FOwnsStream = true;
}

TStreamReader::~TStreamReader() { Close(); }

// FOwnsStream is cleared, so a second Close, or the destructor after Close, deletes nothing.
void TStreamReader::Close() {
  if (FOwnsStream) delete FDecoder.Stream();
  FDecoder.SetStream(nullptr);
  FOwnsStream = false;
  // After this, every read returns its end value and Rewind does nothing.
  FClosed = true;
  FText.clear();
  FPosition = 0;
}

void TStreamReader::DiscardBufferedData() {
  FText.clear();
  FPosition = 0;
  FDecoder.Discard();
}

// The stream goes back to 0 before Restart, so the next block is checked for a mark again.
void TStreamReader::Rewind() {
  if (FClosed) return;
  DiscardBufferedData();
  FDecoder.Stream()->SetPosition(0);
  FDecoder.Restart();
}

void TStreamReader::FillBuffer() {
  // Consumed units are dropped only once all of them are consumed; otherwise FText grows by each
  // new block.
  if (FPosition > 0 && FPosition == FText.size()) {
    FText.clear();  // everything handed out: keep the buffer small
    FPosition = 0;
  }
  FDecoder.DecodeBlock(FText);
}

bool TStreamReader::EnsureUnits(size_t ACount) {
  if (FClosed) return false;
  while (FText.size() - FPosition < ACount && !FDecoder.Exhausted()) FillBuffer();
  // Example: an ACount of 10 with 4 units left in an exhausted stream returns false and leaves the
  // 4 units unconsumed.
  return FText.size() - FPosition >= ACount;
}

// May decode a block in order to answer.
bool TStreamReader::EndOfStream() { return !EnsureUnits(1); }

int32_t TStreamReader::Peek() { return EnsureUnits(1) ? FText[FPosition] : -1; }

int32_t TStreamReader::Read() { return EnsureUnits(1) ? FText[FPosition++] : -1; }

int32_t TStreamReader::Read(TCharArray& ABuffer, int32_t AIndex, int32_t ACount) {
  // Negative arguments throw before anything is read.
  if (AIndex < 0 || ACount < 0) throw EArgumentOutOfRangeException(SArgumentOutOfRange);
  EnsureUnits(static_cast<size_t>(ACount));
  if (FClosed) return 0;
  // Example: an ACount of 10 with 4 units left gives an N of 4.
  const size_t N = std::min<size_t>(static_cast<size_t>(ACount), FText.size() - FPosition);
  // The buffer only grows: AIndex 5 with N 3 on an empty buffer makes it 8 units long, and the
  // first 5 are zero.
  if (ABuffer.size() < static_cast<size_t>(AIndex) + N) ABuffer.resize(static_cast<size_t>(AIndex) + N);
  std::copy_n(FText.begin() + static_cast<std::ptrdiff_t>(FPosition), N, ABuffer.begin() + AIndex);
  FPosition += N;
  return static_cast<int32_t>(N);
}

int32_t TStreamReader::ReadBlock(TCharArray& ABuffer, int32_t AIndex, int32_t ACount) {
  return Read(ABuffer, AIndex, ACount);
}

std::string TStreamReader::ReadLine() {
  // An empty line that has more text after it also yields "".
  if (!EnsureUnits(1)) return {};
  size_t I = FPosition;
  while (true) {
    while (I < FText.size() && FText[I] != u'\r' && FText[I] != u'\n') ++I;
    // Stops at a line break, or at the end of all text, where the line runs to the end.
    if (I < FText.size() || FDecoder.Exhausted()) break;
    const size_t LOffset = I - FPosition;
    FillBuffer();  // may drop consumed units: keep the scan relative
    I = FPosition + LOffset;
  }
  std::string LLine = Utf16ToUtf8(std::u16string_view(FText).substr(FPosition, I - FPosition));
  // After a CR one more unit is awaited, possibly from the next block, so a CR LF split across two
  // blocks is consumed as one break.
  if (I < FText.size() && FText[I] == u'\r') {
    ++I;
    FPosition = I;
    if (EnsureUnits(1) && FText[FPosition] == u'\n') ++FPosition;
    return LLine;
  }
  // An LF is consumed; at the end of the text with no break, the position moves to the end.
  FPosition = I < FText.size() ? I + 1 : I;
  return LLine;
}

std::string TStreamReader::ReadToEnd() {
  if (FClosed) return {};
  while (!FDecoder.Exhausted()) FillBuffer();
  std::string LText = Utf16ToUtf8(std::u16string_view(FText).substr(FPosition));
  FPosition = FText.size();
  return LText;
}

}  // namespace vantrel
