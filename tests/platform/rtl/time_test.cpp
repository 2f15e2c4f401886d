/*
 * Checks the time helpers against fixed numbers: a stopwatch counting 100 ns ticks, time spans
 * split into fields, date-times held as a day count plus a fraction of a day, their text forms and
 * parsing, and conversions to Unix seconds and packed file dates.
 */
#include "platform/rtl/time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include "platform/rtl/sysutils.h"

namespace vantrel {
namespace {

TEST(Stopwatch, MeasuresAndPauses) {
  TStopwatch W = TStopwatch::StartNew();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  W.Stop();
  const int64_t LTicks = W.ElapsedTicks();
  EXPECT_GE(W.ElapsedMilliseconds(), 20);
  // Frequency is 10,000,000 ticks a second, so one tick is 100 ns and a millisecond is 10,000
  // ticks.
  EXPECT_EQ(W.ElapsedMilliseconds(), LTicks / 10000);
  EXPECT_EQ(W.Elapsed().Ticks, LTicks);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(W.ElapsedTicks(), LTicks);  // stopped: no time passes
  W.Start();
  EXPECT_TRUE(W.IsRunning());
  EXPECT_GE(W.ElapsedTicks(), LTicks);
  W.Reset();
  EXPECT_FALSE(W.IsRunning());
  EXPECT_EQ(W.ElapsedTicks(), 0);
  const int64_t A = TStopwatch::GetTimeStamp();
  EXPECT_LE(A, TStopwatch::GetTimeStamp());
  EXPECT_EQ(TStopwatch::Frequency, 10000000);
  // 3723004.5 ms is 3,600,000 (1 h) + 120,000 (2 min) + 3,000 (3 s) + 4 ms + 0.5 ms; the fields
  // drop the half millisecond but the total keeps it.
  const TTimeSpan S = TTimeSpan::FromMilliseconds(3723004.5);
  EXPECT_EQ(S.Hours(), 1);
  EXPECT_EQ(S.Minutes(), 2);
  EXPECT_EQ(S.Seconds(), 3);
  EXPECT_EQ(S.Milliseconds(), 4);
  EXPECT_DOUBLE_EQ(S.TotalMilliseconds(), 3723004.5);
}

TEST(DateTime, EncodingAgainstKnownDays) {
  // Day numbers counted from 1899-12-30.
  const std::tuple<int, int, int, double> LCases[] = {
      {1899, 12, 30, 0},     {1900, 1, 1, 2},      {1970, 1, 1, 25569},   {2000, 2, 29, 36585},
      {2026, 12, 12, 46368}, {1899, 12, 29, -1},   {1, 1, 1, -693593},    {9999, 12, 31, 2958465}};
  for (auto [Y, M, D, Days] : LCases) {
    EXPECT_EQ(EncodeDate(Y, M, D), Days) << Y << "-" << M << "-" << D;
    int Y2, M2, D2;
    DecodeDate(Days, Y2, M2, D2);
    EXPECT_EQ(std::make_tuple(Y2, M2, D2), std::make_tuple(Y, M, D));
  }
  // 2023 is not a leap year, so 29 February is refused just like month 13 or hour 24.
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(2000, 13, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_DOUBLE_EQ(EncodeTime(6, 0, 0, 0), 0.25);
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);  // time counts forward
  int H, Mi, S, Ms;
  // A negative value takes its time from the size of the fraction, so -1.25 decodes to 06:00 and
  // not 18:00.
  DecodeTime(-1.25, H, Mi, S, Ms);
  EXPECT_EQ(H, 6);
  // 0.4 ms past 23:59:59.999 must not round up into 1000 ms or a new day.
  DecodeTime(EncodeTime(23, 59, 59, 999) + 0.4 / MSecsPerDay, H, Mi, S, Ms);
  EXPECT_EQ(std::make_tuple(H, Mi, S, Ms), std::make_tuple(23, 59, 59, 999));
}

TEST(DateTime, TextFormatsAndParsing) {
  const TDateTime T = EncodeDateTime(2024, 3, 7, 9, 5, 4, 32);
  EXPECT_EQ(DateTimeToStr(T), "2024-03-07 09:05:04");
  // With 2024-03-07 09:05:04.032, d, m, h and s print unpadded, yy as two digits and zzz as three,
  // and an mm right after h means minutes.
  EXPECT_EQ(FormatDateTime("d.m.yy h:mm:s.zzz 'at' hh", T), "7.3.24 9:05:4.032 at 09");
  EXPECT_EQ(FormatDateTime("yyyymmdd_hhnnss", T), "20240307_090504");
  EXPECT_EQ(DateTimeToStr(StrToDateTime("2024-03-07 09:05:04")), "2024-03-07 09:05:04");
  EXPECT_EQ(StrToDateTime(" 2024-03-07 "), EncodeDate(2024, 3, 7));
  // A T may join date and time, and a fraction of a second is read as milliseconds, so .5 becomes
  // 500.
  EXPECT_EQ(StrToDateTime("2024-03-07T09:05:04.5"), EncodeDateTime(2024, 3, 7, 9, 5, 4, 500));
  for (const char* LBad : {"", "2024-02-30 00:00:00", "2024-03-07 25:00", "24-03-07", "2024/03/07",
                           "2024-03-07 09:05:", "2024-03-07 09:05:04x"})
    EXPECT_THROW(StrToDateTime(LBad), EConvertError) << LBad;
}

TEST(DateTime, NowUnixAndFileDates) {
  const std::time_t LSeconds = std::time(nullptr);
  std::tm LLocal{};
  localtime_r(&LSeconds, &LLocal);
  const TDateTime LExpected = EncodeDateTime(LLocal.tm_year + 1900, LLocal.tm_mon + 1, LLocal.tm_mday,
                                             LLocal.tm_hour, LLocal.tm_min, std::min(LLocal.tm_sec, 59), 0);
  EXPECT_NEAR(Now(), LExpected, 5.0 / 86400);
  EXPECT_EQ(DateTimeToUnix(EncodeDate(1970, 1, 2)), 86400);
  EXPECT_EQ(DateTimeToUnix(EncodeDateTime(1969, 12, 31, 23, 59, 59, 0)), -1);
  // -2208988800 is 25,567 days of 86,400 s before 1970, which is day 2; -2209075200 is day 1, and
  // an hour less lands at 23:00 on day 0.
  for (int64_t U : {int64_t(0), int64_t(1700000000), int64_t(-2208988800), int64_t(-2209075200 - 3600)})
    EXPECT_EQ(DateTimeToUnix(UnixToDateTime(U)), U) << U;
  const int64_t LUnixNow = std::time(nullptr);
  EXPECT_EQ(DateTimeToUnix(UnixToDateTime(LUnixNow, false), false), LUnixNow);
  const TDateTime LDos = EncodeDateTime(2021, 6, 15, 13, 45, 31, 0);
  const uint32_t LPacked = DateTimeToFileDate(LDos);
  // The high 16 bits hold years since 1980 from bit 9, the month from bit 5 and the day in the low
  // five bits.
  EXPECT_EQ(LPacked >> 16, ((2021u - 1980) << 9) | (6u << 5) | 15u);
  EXPECT_EQ(DateTimeToStr(FileDateToDateTime(LPacked)), "2021-06-15 13:45:30");  // 2 s steps
  EXPECT_THROW(DateTimeToFileDate(EncodeDate(1979, 12, 31)), EConvertError);
  EXPECT_THROW(FileDateToDateTime(0), EConvertError);  // month 0
}

}  // namespace
}  // namespace vantrel
