// Input messages, raw keys and the per-device message buffer.
#include <algorithm>
#include <atomic>
#include <limits>

#include "lib/input/controller_input.h"

namespace vantrel {

TVantrelInputMessage TVantrelInputMessage::Create(TVantrelInputDeviceType ADevice, TVantrelInputMode AMode) {
  TVantrelInputMessage LMessage;
  LMessage.Device = ADevice;
  LMessage.Mode = AMode;
  return LMessage;
}

// ---------------------------------------------------------------------------

void TVantrelHotKeyInputRaw::Sort() {
  // Selection sort over at most the first four codes, ascending, so the same set of keys always
  // gives the same code order; e.g. Count 3 with codes 9, 2, 5 becomes 2, 5, 9, and the fourth
  // slot is left as it was.
  const int N = std::min<int>(Count, 4);
  for (int I = 0; I < N - 1; ++I) {
    int LMin = I;
    for (int J = I + 1; J < N; ++J)
      if (Codes[J] < Codes[LMin]) LMin = J;
    std::swap(Codes[I], Codes[LMin]);
  }
}

bool TVantrelHotKeyInputRaw::Contains(const TVantrelHotKeyInputRaw& AInput) const {
  // An empty input is held by any key, even an empty one; otherwise every code of AInput must
  // appear among this key's first four codes, in any order, e.g. {2, 5, 9} contains {9, 2} but not
  // {9, 4}.
  if (AInput.Count == 0) return true;
  if (Count == 0) return false;
  const int64_t* LBegin = Codes;
  const int64_t* LEnd = Codes + std::min<int>(Count, 4);
  for (int I = 0; I < std::min<int>(AInput.Count, 4); ++I)
    if (std::find(LBegin, LEnd, AInput.Codes[I]) == LEnd) return false;
  return true;
}

std::string TVantrelHotKeyInputRaw::ToString() const {
  return Format("(%d:[%d;%d;%d;%d])", int(Count), Codes[0], Codes[1], Codes[2], Codes[3]);
}

void TVantrelHotKeyRaw::AddInput(const TVantrelHotKeyInputItem* AInput) {
  TVantrelHotKeyInputRaw& LEntry = Input(AInput->Kind());
  // At most four codes per entry; a fifth input of the same kind is dropped without notice.
  if (LEntry.Count > 3) return;
  LEntry.Codes[LEntry.Count++] = AInput->Code();
}

void TVantrelHotKeyRaw::Sort() {
  for (TVantrelHotKeyInputRaw& LEntry : Inputs) LEntry.Sort();
}

// Total count of codes across the three entries, e.g. counts 2, 1 and 0 give weight 3.
int TVantrelHotKeyRaw::GetWeight() const { return Inputs[0].Count + Inputs[1].Count + Inputs[2].Count; }

bool TVantrelHotKeyRaw::Contains(const TVantrelHotKeyRaw& AKey) const {
  // Holds only if each of the three entries contains the matching entry of AKey.
  for (int I = 0; I < 3; ++I)
    if (!Inputs[I].Contains(AKey.Inputs[I])) return false;
  return true;
}

std::string TVantrelHotKeyRaw::ToString() const {
  return Inputs[0].ToString() + Inputs[1].ToString() + Inputs[2].ToString();
}

size_t TVantrelHotKeyRawHash::operator()(const TVantrelHotKeyRaw& AKey) const noexcept {
  uint64_t H = 0xcbf29ce484222325ull;
  auto Mix = [&H](uint64_t V) {
    H ^= V + 0x9e3779b97f4a7c15ull + (H << 6) + (H >> 2);
  };
  // Each entry's count and all four code slots are fed in order, so the slots beyond Count take
  // part in the hash as well.
  for (const TVantrelHotKeyInputRaw& LEntry : AKey.Inputs) {
    Mix(LEntry.Count);
    for (int64_t LCode : LEntry.Codes) Mix(static_cast<uint64_t>(LCode));
  }
  return static_cast<size_t>(H);
}

// ---------------------------------------------------------------------------

namespace {
// One count for every buffer: a stamp taken of one buffer never equals a later change of
// another one that took its place.
std::atomic<uint64_t> GInputStamp{0};
}  // namespace

void TVantrelInputMessageBuffer::Clear() {
  std::lock_guard LLock(FCS);
  FMap.Clear();
}

void TVantrelInputMessageBuffer::ClearSelectedMessages(TVantrelInputMode AMode) {
  // Passing the largest possible stamp removes every entry of AMode.
  ClearSelectedMessages(AMode, std::numeric_limits<uint64_t>::max());
}

// Removes only entries of AMode whose stamp is at most AStamp; an entry added or re-added after
// the stamp was read gets a larger stamp and stays, e.g. with AStamp 5 an entry stamped 6
// survives.
void TVantrelInputMessageBuffer::ClearSelectedMessages(TVantrelInputMode AMode, uint64_t AStamp) {
  std::lock_guard LLock(FCS);
  // Codes first: removing while walking would disturb the walk.
  std::vector<int64_t> LCodes;
  for (const auto& LPair : FMap)
    if (LPair.Value.Message.Mode == AMode && LPair.Value.Stamp <= AStamp) LCodes.push_back(LPair.Key);
  for (int64_t LCode : LCodes) FMap.Remove(LCode);
}

uint64_t TVantrelInputMessageBuffer::Stamp() const {
  std::lock_guard LLock(FCS);
  return GInputStamp.load(std::memory_order_relaxed);
}

void TVantrelInputMessageBuffer::Add(const TVantrelInputMessage& AMessage) {
  std::lock_guard LLock(FCS);
  // fetch_add returns the old count, so the first message gets stamp 1 and each later one the
  // value Stamp() would read right after it; adding an existing code replaces its message and
  // refreshes its stamp.
  FMap.AddOrSetValue(AMessage.Code, TEntry{AMessage, GInputStamp.fetch_add(1, std::memory_order_relaxed) + 1});
}

void TVantrelInputMessageBuffer::Remove(int64_t ACode) {
  std::lock_guard LLock(FCS);
  FMap.Remove(ACode);
}

bool TVantrelInputMessageBuffer::Get(int64_t ACode, TVantrelInputMessage& AMessage) const {
  std::lock_guard LLock(FCS);
  if (const TEntry* LFound = FMap.Find(ACode)) {
    AMessage = LFound->Message;
    return true;
  }
  // On a miss the output is reset to a default message rather than keeping the caller's value.
  AMessage = TVantrelInputMessage();
  return false;
}

bool TVantrelInputMessageBuffer::Contains(int64_t ACode) const {
  std::lock_guard LLock(FCS);
  return FMap.ContainsKey(ACode);
}

int TVantrelInputMessageBuffer::Count() const {
  std::lock_guard LLock(FCS);
  return FMap.Count();
}

TVantrelHotKeyInputRaw TVantrelInputMessageBuffer::GetRawKey(TVantrelInputMode AMode) const {
  TVantrelHotKeyInputRaw LResult;
  {
    std::lock_guard LLock(FCS);
    for (const auto& LPair : FMap) {
      if (LResult.Count >= 4) break;
      // Persistent messages and other modes are left out; at most the first four matching codes
      // met in the map's walk are taken, then sorted.
      if (LPair.Value.Message.Persistent || LPair.Value.Message.Mode != AMode) continue;
      LResult.Codes[LResult.Count++] = LPair.Key;
    }
  }
  LResult.Sort();
  return LResult;
}

TVantrelHotKeyInputRaw TVantrelInputMessageBuffer::GetRawKey(TVantrelInputMode AMode, uint64_t& AStamp) const {
  // The stamp and the read in one hold of the lock, so that nothing is stored between
  // them; the read is the virtual one, which a buffer of its own may read otherwise.
  std::lock_guard LLock(FCS);
  // Every entry present now has a stamp at most this value, so a later
  // ClearSelectedMessages(AMode, AStamp) removes the entries of AMode present at this read and
  // keeps those added after it.
  AStamp = GInputStamp.load(std::memory_order_relaxed);
  return GetRawKey(AMode);
}

}  // namespace vantrel
