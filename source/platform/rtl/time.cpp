// Monotonic time and the calendar arithmetic of TDateTime.
#include "platform/rtl/time.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "platform/rtl/sysutils.h"

namespace vantrel {

// ---------------------------------------------------------------------------
// Durations and stopwatches.

TTimeSpan TTimeSpan::FromMilliseconds(double AValue) {
  // Rounds to the nearest 100 ns tick, with halves away from zero: 1.5 ms gives 15000 ticks.
  return {static_cast<int64_t>(std::llround(AValue * TicksPerMillisecond))};
}

TTimeSpan TTimeSpan::FromSeconds(double AValue) {
  return {static_cast<int64_t>(std::llround(AValue * TicksPerSecond))};
}

int64_t TStopwatch::GetTimeStamp() {
  const auto LNow = std::chrono::steady_clock::now().time_since_epoch();
  // Nanoseconds divided by 100 give the 100 ns tick that Frequency promises. The clock's epoch is
  // unspecified, so only the difference between two stamps means anything.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(LNow).count() / 100;
}

TStopwatch TStopwatch::StartNew() {
  TStopwatch W;
  W.Start();
  return W;
}

void TStopwatch::Start() {
  // A second Start while running is ignored, so the interval already under way keeps its start
  // stamp.
  if (FRunning) return;
  FStart = GetTimeStamp();
  FRunning = true;
}

void TStopwatch::Stop() {
  if (!FRunning) return;
  // Adds the finished interval to the total, so Start after Stop resumes: 2 s running, a pause,
  // then 3 s running reads 5 s.
  FElapsed += GetTimeStamp() - FStart;
  FRunning = false;
}

void TStopwatch::Reset() {
  // FStart is left as it is; it is read only while FRunning is true, and Start rewrites it first.
  FElapsed = 0;
  FRunning = false;
}

void TStopwatch::Restart() {
  Reset();
  Start();
}

// Adds the live interval without stopping, so it can be polled while the stopwatch runs.
int64_t TStopwatch::ElapsedTicks() const { return FElapsed + (FRunning ? GetTimeStamp() - FStart : 0); }

// 100 ns ticks divided by 10000 give whole milliseconds, truncated.
uint64_t GetTickCount64() { return static_cast<uint64_t>(TStopwatch::GetTimeStamp() / TicksPerMillisecond); }

// ---------------------------------------------------------------------------
// Calendar.

namespace {

// The integer twin of MSecsPerDay, for exact day and millisecond arithmetic on int64_t.
constexpr int64_t MSecsPerDayInt = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t Y, int M, int D) {
  // Years are counted from March so that a leap day is the last day of its year; January and
  // February belong to the year before.
  Y -= M <= 2;
  // Floor division into 400-year eras of 146097 days, which also holds for negative years.
  const int64_t LEra = (Y >= 0 ? Y : Y - 399) / 400;
  const int64_t LYearOfEra = Y - LEra * 400;
  // Day of the March-based year: (153 * month index + 2) / 5 is the sum of the month lengths
  // before it, so April gives (153 + 2) / 5 = 31.
  const int64_t LDayOfYear = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const int64_t LDayOfEra = LYearOfEra * 365 + LYearOfEra / 4 - LYearOfEra / 100 + LDayOfYear;
  // For 1970-01-01 the era sum is 4 * 146097 + 135080 = 719468, so subtracting 719468 makes that
  // day 0.
  return LEra * 146097 + LDayOfEra - 719468;
}

void CivilFromDays(int64_t ADays, int& Y, int& M, int& D) {
  ADays += 719468;
  // Undoes the final shift of DaysFromCivil; the era division again floors for days before
  // 0000-03-01.
  const int64_t LEra = (ADays >= 0 ? ADays : ADays - 146096) / 146097;
  const int64_t LDayOfEra = ADays - LEra * 146097;
  // Year within the era: the leap days at the 4, 100 and 400 year steps are taken out before
  // dividing by 365.
  const int64_t LYearOfEra = (LDayOfEra - LDayOfEra / 1460 + LDayOfEra / 36524 - LDayOfEra / 146096) / 365;
  const int64_t LDayOfYear = LDayOfEra - (365 * LYearOfEra + LYearOfEra / 4 - LYearOfEra / 100);
  // Month index 0 is March; the next lines turn indexes 10 and 11 into January and February.
  const int64_t LMonthIndex = (5 * LDayOfYear + 2) / 153;
  D = static_cast<int>(LDayOfYear - (153 * LMonthIndex + 2) / 5 + 1);
  M = static_cast<int>(LMonthIndex < 10 ? LMonthIndex + 3 : LMonthIndex - 9);
  // January and February count toward the next calendar year, which undoes the shift in
  // DaysFromCivil.
  Y = static_cast<int>(LYearOfEra + LEra * 400 + (M <= 2));
}

// Splits a TDateTime into its day number and milliseconds of the day.
void SplitDateTime(TDateTime AValue, int64_t& ADay, int64_t& AMSec) {
  // Truncation toward zero keeps the day of a negative value and reads the fraction by its
  // magnitude: -1.25 gives day -1 and 21600000 ms (06:00).
  const double LDay = std::trunc(AValue);
  ADay = static_cast<int64_t>(LDay);
  AMSec = std::llround(std::fabs(AValue - LDay) * MSecsPerDay);
  // Rounding a fraction just under 1 can give a whole day. It is carried into the day, away from
  // zero, so the milliseconds stay in 0..86399999.
  if (AMSec >= MSecsPerDayInt) {
    AMSec -= MSecsPerDayInt;
    ADay += AValue < 0 ? -1 : 1;
  }
}

TDateTime ComposeDateTime(int64_t ADay, int64_t AMSec) {
  const double LTime = static_cast<double>(AMSec) / MSecsPerDay;
  // Inverse of SplitDateTime: for negative days the time is subtracted, which moves the magnitude
  // forward, so (-1, 21600000) gives -1.25.
  return ADay >= 0 ? static_cast<double>(ADay) + LTime : static_cast<double>(ADay) - LTime;
}

// The instant in milliseconds since 1899-12-30 00:00.
int64_t InstantMSec(TDateTime AValue) {
  int64_t LDay, LMSec;
  SplitDateTime(AValue, LDay, LMSec);
  // For -1.25 this is -86400000 + 21600000 = -64800000, a linear count that can be shifted and
  // divided.
  return LDay * MSecsPerDayInt + LMSec;
}

TDateTime FromInstantMSec(int64_t AMSec) {
  // C++ division truncates, so a negative remainder moves back one day: -64800000 gives day 0 and
  // remainder -64800000, which becomes day -1 and 21600000, and that composes to -1.25.
  int64_t LDay = AMSec / MSecsPerDayInt;
  int64_t LMSec = AMSec % MSecsPerDayInt;
  if (LMSec < 0) {
    LMSec += MSecsPerDayInt;
    --LDay;
  }
  return ComposeDateTime(LDay, LMSec);
}

std::string Padded(int64_t AValue, int ADigits) {
  std::string LText = IntToStr(AValue);
  // Zeros go in front until ADigits is reached; longer text is kept whole, so a five-digit year
  // stays five digits.
  if (static_cast<int>(LText.size()) < ADigits) LText.insert(0, ADigits - LText.size(), '0');
  return LText;
}

// Reads 1..AMaxDigits digits at AIndex.
bool ReadNumber(std::string_view AText, size_t& AIndex, int AMinDigits, int AMaxDigits, int& AValue) {
  int N = 0;
  AValue = 0;
  // Stops at AMaxDigits even if more digits follow, so the next read starts there. AIndex has
  // moved even when the result is false.
  while (AIndex < AText.size() && N < AMaxDigits && AText[AIndex] >= '0' && AText[AIndex] <= '9') {
    AValue = AValue * 10 + (AText[AIndex++] - '0');
    ++N;
  }
  return N >= AMinDigits;
}

bool Expect(std::string_view AText, size_t& AIndex, char C) {
  // Consumes C only when it is the next character. AIndex is unchanged on false, which lets
  // optional parts be probed.
  if (AIndex >= AText.size() || AText[AIndex] != C) return false;
  ++AIndex;
  return true;
}

}  // namespace

TDateTime Now() {
  const auto LNow = std::chrono::system_clock::now();
  const std::time_t LSeconds = std::chrono::system_clock::to_time_t(LNow);
  std::tm LLocal{};
  // Splits the seconds into local calendar fields; the milliseconds come from the same clock
  // sample.
  localtime_r(&LSeconds, &LLocal);
  const auto LMSec =
      std::chrono::duration_cast<std::chrono::milliseconds>(LNow.time_since_epoch()).count() % 1000;
  // A leap second 60 is clamped to 59, which EncodeTime would otherwise reject.
  return EncodeDateTime(LLocal.tm_year + 1900, LLocal.tm_mon + 1, LLocal.tm_mday, LLocal.tm_hour, LLocal.tm_min,
                        std::min(LLocal.tm_sec, 59), static_cast<int>(LMSec));
}

TDateTime Date() { return std::trunc(Now()); }

bool IsLeapYear(int AYear) { return AYear % 4 == 0 && (AYear % 100 != 0 || AYear % 400 == 0); }

int DaysInMonth(int AYear, int AMonth) {
  static constexpr int LDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (AMonth < 1 || AMonth > 12) return 0;
  // The bool adds one day for February in a leap year.
  return LDays[AMonth - 1] + (AMonth == 2 && IsLeapYear(AYear));
}

bool TryEncodeDate(int AYear, int AMonth, int ADay, TDateTime& AValue) {
  // A month outside 1..12 gives DaysInMonth 0, so every day fails and the month needs no check of
  // its own.
  if (AYear < 1 || AYear > 9999 || ADay < 1 || ADay > DaysInMonth(AYear, AMonth)) return false;
  // UnixDateDelta shifts the 1970-based count to 1899-12-30; earlier dates come out negative.
  AValue = static_cast<double>(DaysFromCivil(AYear, AMonth, ADay)) + UnixDateDelta;
  return true;
}

bool TryEncodeTime(int AHour, int AMin, int ASec, int AMSec, TDateTime& AValue) {
  if (AHour < 0 || AHour > 23 || AMin < 0 || AMin > 59 || ASec < 0 || ASec > 59 || AMSec < 0 || AMSec > 999)
    return false;
  // For example, 06:00:00.000 is 21600000 / 86400000 = 0.25.
  AValue = (((AHour * 60 + AMin) * 60 + ASec) * 1000.0 + AMSec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int AYear, int AMonth, int ADay) {
  TDateTime V;
  if (!TryEncodeDate(AYear, AMonth, ADay, V))
    throw EConvertError(Format("Invalid argument to date encode: %d-%d-%d", AYear, AMonth, ADay));
  return V;
}

TDateTime EncodeTime(int AHour, int AMin, int ASec, int AMSec) {
  TDateTime V;
  if (!TryEncodeTime(AHour, AMin, ASec, AMSec, V))
    throw EConvertError(Format("Invalid argument to time encode: %d:%d:%d.%d", AHour, AMin, ASec, AMSec));
  return V;
}

TDateTime EncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMin, int ASec, int AMSec) {
  const TDateTime LDate = EncodeDate(AYear, AMonth, ADay);
  const TDateTime LTime = EncodeTime(AHour, AMin, ASec, AMSec);
  // Day 0 and later add the time. Earlier dates subtract it so that the fraction adds time forward
  // in magnitude: 1899-12-29 06:00 is -1 - 0.25 = -1.25.
  return LDate >= 0 ? LDate + LTime : LDate - LTime;
}

void DecodeDate(TDateTime AValue, int& AYear, int& AMonth, int& ADay) {
  int64_t LDay, LMSec;
  SplitDateTime(AValue, LDay, LMSec);
  // Uses the day after the rounding carry, so 23:59:59.9996 decodes as the next day, which matches
  // DecodeTime's 00:00.
  CivilFromDays(LDay - static_cast<int64_t>(UnixDateDelta), AYear, AMonth, ADay);
}

void DecodeTime(TDateTime AValue, int& AHour, int& AMin, int& ASec, int& AMSec) {
  int64_t LDay, LMSec;
  SplitDateTime(AValue, LDay, LMSec);
  AMSec = static_cast<int>(LMSec % 1000);
  ASec = static_cast<int>(LMSec / 1000 % 60);
  AMin = static_cast<int>(LMSec / 60000 % 60);
  AHour = static_cast<int>(LMSec / 3600000);
}

void DecodeDateTime(TDateTime AValue, int& AYear, int& AMonth, int& ADay, int& AHour, int& AMin, int& ASec,
                    int& AMSec) {
  DecodeDate(AValue, AYear, AMonth, ADay);
  DecodeTime(AValue, AHour, AMin, ASec, AMSec);
}

std::string FormatDateTime(std::string_view APattern, TDateTime AValue) {
  int Y, Mo, D, H, Mi, S, Ms;
  DecodeDateTime(AValue, Y, Mo, D, H, Mi, S, Ms);
  std::string LResult;
  bool LAfterHour = false;
  size_t I = 0;
  while (I < APattern.size()) {
    const char C = APattern[I];
    if (C == '\'' || C == '"') {
      // Quoted text is copied without its quotes; an unclosed quote copies the rest of the
      // pattern.
      const size_t LEnd = APattern.find(C, I + 1);
      const size_t LStop = LEnd == std::string_view::npos ? APattern.size() : LEnd;
      LResult.append(APattern.substr(I + 1, LStop - I - 1));
      I = LStop + 1;
      continue;
    }
    // OR with 0x20 lowercases ASCII letters, so "YYYY" and "yyyy" match alike. The run of one
    // letter in any case is one token of length N.
    const char L = static_cast<char>(C | 0x20);
    size_t N = 1;
    while (I + N < APattern.size() && static_cast<char>(APattern[I + N] | 0x20) == L) ++N;
    const bool LLong = N >= 2;
    switch (L) {
      case 'y':
        // Three or more y write four digits; one or two y write the year mod 100 in two digits, so
        // 2024 gives "24".
        LResult += N >= 3 ? Padded(Y, 4) : Padded(Y % 100, 2);
        break;
      case 'm':
        // "hh:mm" writes minutes because the ':' between them goes through the default branch,
        // which does not clear LAfterHour.
        LResult += Padded(LAfterHour ? Mi : Mo, LLong ? 2 : 1);
        break;
      case 'd':
        LResult += Padded(D, LLong ? 2 : 1);
        break;
      case 'h':
        LResult += Padded(H, LLong ? 2 : 1);
        break;
      case 'n':
        LResult += Padded(Mi, LLong ? 2 : 1);
        break;
      case 's':
        LResult += Padded(S, LLong ? 2 : 1);
        break;
      case 'z':
        // Three or more z write three digits; one or two write the milliseconds unpadded.
        LResult += Padded(Ms, N >= 3 ? 3 : 1);
        break;
      default:
        LResult.append(APattern.substr(I, N));
        I += N;
        continue;
    }
    // Only a recognised token updates LAfterHour, and only an hour sets it true, so the "mm" after
    // the minutes in "hh:mm" is a month again.
    LAfterHour = L == 'h';
    I += N;
  }
  return LResult;
}

std::string DateTimeToStr(TDateTime AValue) { return FormatDateTime("yyyy-mm-dd hh:nn:ss", AValue); }

bool TryStrToDateTime(std::string_view AText, TDateTime& AValue) {
  const std::string LText = Trim(AText);
  size_t I = 0;
  int Y, Mo, D, H = 0, Mi = 0, S = 0, Ms = 0;
  // The year needs exactly four digits, the month and day one or two, so "2024-1-5" is read.
  if (!ReadNumber(LText, I, 4, 4, Y) || !Expect(LText, I, '-') || !ReadNumber(LText, I, 1, 2, Mo) ||
      !Expect(LText, I, '-') || !ReadNumber(LText, I, 1, 2, D))
    return false;
  // A date alone gives midnight from the zero-initialised time fields.
  if (I < LText.size()) {
    if (LText[I] != ' ' && LText[I] != 'T') return false;
    ++I;
    if (!ReadNumber(LText, I, 1, 2, H) || !Expect(LText, I, ':') || !ReadNumber(LText, I, 1, 2, Mi)) return false;
    // Seconds are optional, and milliseconds are read only after seconds.
    if (Expect(LText, I, ':')) {
      if (!ReadNumber(LText, I, 1, 2, S)) return false;
      if (Expect(LText, I, '.')) {
        const size_t LStart = I;
        if (!ReadNumber(LText, I, 1, 3, Ms)) return false;
        for (size_t K = I - LStart; K < 3; ++K) Ms *= 10;  // ".5" is 500 ms
      }
    }
    // Anything left over, including a fourth fraction digit, rejects the text.
    if (I != LText.size()) return false;
  }
  TDateTime LDate, LTime;
  // Field ranges are checked only here, by the encoders.
  if (!TryEncodeDate(Y, Mo, D, LDate) || !TryEncodeTime(H, Mi, S, Ms, LTime)) return false;
  AValue = LDate >= 0 ? LDate + LTime : LDate - LTime;
  return true;
}

TDateTime StrToDateTime(std::string_view AText) {
  TDateTime V;
  if (!TryStrToDateTime(AText, V)) throw EConvertError(Format(SInvalidDateTime, AText));
  return V;
}

int64_t DateTimeToUnix(TDateTime AValue, bool AInputIsUTC) {
  // Milliseconds since 1970-01-01 00:00 of the value taken as UTC.
  const int64_t LMSec = InstantMSec(AValue) - static_cast<int64_t>(UnixDateDelta) * MSecsPerDayInt;
  // Nearest second, halves up.
  const int64_t LShifted = LMSec + 500;
  // Floor division of the shifted count: -1500 ms shifts to -1000 and gives -1, while -1501 ms
  // shifts to -1001 and gives -2.
  const int64_t LSeconds = LShifted >= 0 ? LShifted / 1000 : -((-LShifted + 999) / 1000);
  if (AInputIsUTC) return LSeconds;
  // Local wall time: let the C library resolve the zone (and daylight saving).
  int Y, Mo, D, H, Mi, S, Ms;
  DecodeDateTime(AValue, Y, Mo, D, H, Mi, S, Ms);
  std::tm LLocal{};
  LLocal.tm_year = Y - 1900;
  LLocal.tm_mon = Mo - 1;
  LLocal.tm_mday = D;
  LLocal.tm_hour = H;
  LLocal.tm_min = Mi;
  // Rounds the milliseconds into the seconds; a resulting 60 is normalised by mktime.
  LLocal.tm_sec = S + (Ms >= 500);
  // -1 lets mktime decide whether daylight saving applies at that wall time.
  LLocal.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&LLocal));
}

TDateTime UnixToDateTime(int64_t AValue, bool AReturnUTC) {
  if (!AReturnUTC) {
    const std::time_t LSeconds = static_cast<std::time_t>(AValue);
    std::tm LLocal{};
    // If localtime_r returns null, control falls through to the UTC computation below.
    if (localtime_r(&LSeconds, &LLocal))
      return EncodeDateTime(LLocal.tm_year + 1900, LLocal.tm_mon + 1, LLocal.tm_mday, LLocal.tm_hour,
                            LLocal.tm_min, std::min(LLocal.tm_sec, 59), 0);
  }
  // 0 gives 25569 * 86400000 ms, which composes to 25569.0, that is, 1970-01-01.
  return FromInstantMSec(AValue * 1000 + static_cast<int64_t>(UnixDateDelta) * MSecsPerDayInt);
}

uint32_t DateTimeToFileDate(TDateTime AValue) {
  int Y, Mo, D, H, Mi, S, Ms;
  DecodeDateTime(AValue, Y, Mo, D, H, Mi, S, Ms);
  if (Y < 1980 || Y > 2107) throw EConvertError(Format("Date out of the MS-DOS range: %d", Y));
  // The date word holds the year minus 1980 in bits 9..15, the month in 5..8 and the day in 0..4.
  const uint32_t LDate = (uint32_t(Y - 1980) << 9) | (uint32_t(Mo) << 5) | uint32_t(D);
  // The time word holds the hour in bits 11..15, the minute in 5..10 and the halved seconds in
  // 0..4. 13 s is stored as 6 and reads back as 12, and milliseconds are dropped.
  const uint32_t LTime = (uint32_t(H) << 11) | (uint32_t(Mi) << 5) | uint32_t(S / 2);
  return (LDate << 16) | LTime;
}

bool TryFileDateToDateTime(uint32_t AFileDate, TDateTime& AValue) {
  // The seven year bits cap the year at 2107. The encoders reject a month or day of 0, so a zero
  // file date fails, as do seconds fields 30 and 31 (60 and 62 s).
  const uint32_t LDate = AFileDate >> 16, LTime = AFileDate & 0xFFFF;
  TDateTime LD, LT;
  if (!TryEncodeDate(static_cast<int>((LDate >> 9) + 1980), static_cast<int>((LDate >> 5) & 15),
                     static_cast<int>(LDate & 31), LD) ||
      !TryEncodeTime(static_cast<int>(LTime >> 11), static_cast<int>((LTime >> 5) & 63),
                     static_cast<int>((LTime & 31) * 2), 0, LT))
    return false;
  // Every file date falls after 1899-12-30, so plain addition is enough.
  AValue = LD + LT;
  return true;
}

TDateTime FileDateToDateTime(uint32_t AFileDate) {
  TDateTime V;
  if (!TryFileDateToDateTime(AFileDate, V))
    throw EConvertError(Format("Invalid MS-DOS date and time: %x", AFileDate));
  return V;
}

}  // namespace vantrel
