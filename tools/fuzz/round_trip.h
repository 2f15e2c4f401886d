// Shared body of the fuzz targets for files the engine both reads and writes: what a
// reader accepts is written, the writing is read back and written again. The reader
// must take whatever the writer wrote, and the second writing must equal the first
// (nothing lost or changed on the way); either failure aborts the run like a crash,
// with the two texts on stderr. ReadWriteReadBack and ComponentRoundTrip do all of it for
// a reader and writer of one object; ReadBack, SameAgain and Check serve targets whose
// round trip takes steps of its own (several writers, archives, images).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/fmx/classes.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace vantrel::fuzz {

[[noreturn]] inline void RoundTripFault(const char* AWhat, const std::string& ADetail, const std::string& AFirst,
                                        const std::string& ASecond = {}) {
  std::fprintf(stderr, "round trip: %s %s\n--- written:\n%s\n--- written again:\n%s\n", AWhat, ADetail.c_str(),
               AFirst.c_str(), ASecond.c_str());
  std::abort();
}

// AMake() gives a new empty object (an owning pointer); ARead(object, stream) reads a
// file into it, raising an Exception to refuse; AWrite(object) gives the file's text.
// AWriterMayRefuse: a writer's Exception is a clean refusal too (a tree the format
// cannot hold), else a fault. ASame(a, b) compares the two writings (equality unless
// given: a format may hold what changes by itself, such as elapsed times). Returns the
// object first read, or null when the input was refused.
struct TSameText {
  bool operator()(const std::string& A, const std::string& B) const { return A == B; }
};

template <class TMake, class TRead, class TWrite, class TSame = TSameText>
auto ReadWriteReadBack(std::string_view AInput, TMake AMake, TRead ARead, TWrite AWrite, bool AWriterMayRefuse = false,
                       TSame ASame = {}) -> decltype(AMake()) {
  auto LFirst = AMake();
  try {
    TPointerStream LStream(AInput.data(), int64_t(AInput.size()));
    ARead(*LFirst, LStream);
  } catch (const Exception&) {
    return nullptr;  // refused: the expected outcome for most of the fuzzer's data
  }
  std::string LWritten;
  try {
    LWritten = AWrite(*LFirst);
  } catch (const Exception& E) {
    if (AWriterMayRefuse) return LFirst;
    RoundTripFault("the writer failed on what the reader accepted:", E.Message(), "");
  }
  auto LSecond = AMake();
  try {
    TStringStream LStream(LWritten);
    ARead(*LSecond, LStream);
  } catch (const Exception& E) {
    RoundTripFault("the reader refused what the writer wrote:", E.Message(), LWritten);
  }
  const std::string LAgain = AWrite(*LSecond);
  if (!ASame(LWritten, LAgain)) RoundTripFault("what was read back was written differently", "", LWritten, LAgain);
  return LFirst;
}

// The same for a gameplay component with LoadFromStream and SaveToStream.
template <class T, class TSame = TSameText>
TObjectPtr<T> ComponentRoundTrip(std::string_view AInput, TSame ASame = {}) {
  return ReadWriteReadBack(
      AInput, [] { return TObjectPtr<T>(New<T>(static_cast<TComponent*>(nullptr))); },
      [](T& AObject, TStream& AStream) { AObject.LoadFromStream(AStream); },
      [](T& AObject) {
        TStringStream LStream;
        AObject.SaveToStream(LStream);
        return LStream.DataString();
      },
      false, ASame);
}

// Runs AReadBack, which reads what the project wrote: a refusal is a failed round trip.
template <class F>
void ReadBack(const char* AWhat, F&& AReadBack) {
  try {
    AReadBack();
  } catch (const Exception& E) {
    RoundTripFault(AWhat, "written, then refused by its reader: " + E.Message(), "");
  }
}

// What was written the second time must be what was written the first time.
inline void SameAgain(const char* AWhat, std::string_view AFirst, std::string_view ASecond) {
  if (AFirst != ASecond)
    RoundTripFault(AWhat, "read back and written again, it differs", std::string(AFirst), std::string(ASecond));
}

inline void Check(bool ACondition, const char* AWhat, const std::string& AWhy) {
  if (!ACondition) RoundTripFault(AWhat, AWhy, "");
}

}  // namespace vantrel::fuzz
