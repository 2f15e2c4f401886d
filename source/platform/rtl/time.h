// Time: monotonic stopwatches and time stamps in 100 ns ticks, and calendar
// date-times as days since 1899-12-30 with the engine's "yyyy-mm-dd hh:nn:ss" text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel {

// ---------------------------------------------------------------------------
// Durations and stopwatches.

inline constexpr int64_t TicksPerMillisecond = 10000;
inline constexpr int64_t TicksPerSecond = 10000000;

// A duration in 100 ns ticks.
struct TTimeSpan {
  int64_t Ticks = 0;

  static TTimeSpan FromMilliseconds(double AValue);
  static TTimeSpan FromSeconds(double AValue);
  double TotalMilliseconds() const { return static_cast<double>(Ticks) / TicksPerMillisecond; }
  double TotalSeconds() const { return static_cast<double>(Ticks) / TicksPerSecond; }
  // Whole components (Milliseconds 0..999, Seconds 0..59, ...).
  int Milliseconds() const { return static_cast<int>(Ticks / TicksPerMillisecond % 1000); }
  int Seconds() const { return static_cast<int>(Ticks / TicksPerSecond % 60); }
  int Minutes() const { return static_cast<int>(Ticks / (60 * TicksPerSecond) % 60); }
  int64_t Hours() const { return Ticks / (3600 * TicksPerSecond); }
  auto operator<=>(const TTimeSpan&) const = default;
};

// Measures elapsed time on the monotonic clock.
class TStopwatch {
 public:
  // Ticks per second of GetTimeStamp and ElapsedTicks.
  static constexpr int64_t Frequency = TicksPerSecond;
  static constexpr bool IsHighResolution = true;
  // The monotonic clock in 100 ns ticks.
  static int64_t GetTimeStamp();

  static TStopwatch Create() { return TStopwatch(); }
  static TStopwatch StartNew();
  void Start();
  void Stop();
  void Reset();    // stops and clears
  void Restart();  // clears and starts
  bool IsRunning() const { return FRunning; }
  int64_t ElapsedTicks() const;
  int64_t ElapsedMilliseconds() const { return ElapsedTicks() / TicksPerMillisecond; }
  TTimeSpan Elapsed() const { return {ElapsedTicks()}; }

 private:
  int64_t FElapsed = 0;
  int64_t FStart = 0;
  bool FRunning = false;
};

// Milliseconds on the monotonic clock (64 bits: it does not wrap).
uint64_t GetTickCount64();

// ---------------------------------------------------------------------------
// Calendar.

// Days since 1899-12-30 00:00; the fraction is the time of day. Before that day
// the integral part counts back and the fraction still adds time forward in
// magnitude (-1.25 = 1899-12-29 06:00). A type of its own rather than a plain
// double, so that a typed value (TValue) knows it holds a date-time ("TDateTime")
// and text forms write it as one; it converts to and from double freely.
struct TDateTime {
  double Value = 0;
  constexpr TDateTime() = default;
  constexpr TDateTime(double AValue) : Value(AValue) {}
  constexpr operator double() const { return Value; }
};

class TFloatTypeInfo;
// The description of TDateTime: a float kind of Double precision named "TDateTime".
const TFloatTypeInfo* TypeInfoDateTime();
const TFloatTypeInfo* GetTypeInfo(const TDateTime*);

inline constexpr double MSecsPerDay = 86400000.0;
// Days from 1899-12-30 to 1970-01-01.
inline constexpr double UnixDateDelta = 25569.0;

// Local time.
TDateTime Now();
TDateTime Date();
bool IsLeapYear(int AYear);
int DaysInMonth(int AYear, int AMonth);
// Invalid parts raise EConvertError; the Try forms return false.
TDateTime EncodeDate(int AYear, int AMonth, int ADay);
TDateTime EncodeTime(int AHour, int AMin, int ASec, int AMSec);
TDateTime EncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMin, int ASec, int AMSec);
bool TryEncodeDate(int AYear, int AMonth, int ADay, TDateTime& AValue);
bool TryEncodeTime(int AHour, int AMin, int ASec, int AMSec, TDateTime& AValue);
void DecodeDate(TDateTime AValue, int& AYear, int& AMonth, int& ADay);
void DecodeTime(TDateTime AValue, int& AHour, int& AMin, int& ASec, int& AMSec);
void DecodeDateTime(TDateTime AValue, int& AYear, int& AMonth, int& ADay, int& AHour, int& AMin, int& ASec,
                    int& AMSec);

// Patterns: yyyy yy mm m dd d hh h nn n ss s zzz z; "mm"/"m" right after an hour
// are minutes; text in '...' or "..." and any other character is copied.
std::string FormatDateTime(std::string_view APattern, TDateTime AValue);
// "yyyy-mm-dd hh:nn:ss".
std::string DateTimeToStr(TDateTime AValue);
// Reads "yyyy-mm-dd", optionally followed by " hh:nn", ":ss" and ".zzz" (a "T"
// may stand for the blank). StrToDateTime raises EConvertError.
bool TryStrToDateTime(std::string_view AText, TDateTime& AValue);
TDateTime StrToDateTime(std::string_view AText);

// Seconds since 1970-01-01 UTC. The TDateTime is UTC, or local time when
// AInputIsUTC / AReturnUTC is false.
int64_t DateTimeToUnix(TDateTime AValue, bool AInputIsUTC = true);
TDateTime UnixToDateTime(int64_t AValue, bool AReturnUTC = true);

// MS-DOS date and time (high word date, low word time at 2 s steps; years
// 1980..2107). Dates outside that range raise EConvertError on encoding.
uint32_t DateTimeToFileDate(TDateTime AValue);
bool TryFileDateToDateTime(uint32_t AFileDate, TDateTime& AValue);
TDateTime FileDateToDateTime(uint32_t AFileDate);

}  // namespace vantrel
