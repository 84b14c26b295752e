#include "framework/task/time_utils.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <string>

#include "framework/os/clock.h"

namespace {

// Local time in the zone the tests run in (China, UTC+8, no daylight
// saving), computed without the local-time functions under test.
int32_t Cst(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return int32_t(timegm(&fields) - 8 * 3600);
}

class TimeUtils : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "CST-8", 1);
    tzset();
  }
};

TEST_F(TimeUtils, ShiftIdAroundTheShiftChanges) {
  struct Case {
    int32_t time;
    int32_t shiftId;
  };
  const Case cases[] = {
      {Cst(2026, 12, 14, 17, 59, 59), 2026121402},
      {Cst(2026, 12, 14, 18, 0, 0), 2026121501},  // dated by the day it ends
      {Cst(2026, 12, 14, 23, 59, 59), 2026121501},
      {Cst(2026, 12, 15, 5, 59, 59), 2026121501},
      {Cst(2026, 12, 15, 6, 0, 0), 2026121502},
      {Cst(2026, 12, 31, 19, 0, 0), 2027010101},  // across the year
      {Cst(2026, 2, 28, 18, 0, 0), 2026030101},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shiftId);
    EXPECT_EQ(GetShiftId(c.time), c.shiftId);
  }
}

// A window without a bound keeps it; real times become their shifts.
TEST_F(TimeUtils, WindowBoundsAsShiftIds) {
  struct Case {
    int32_t time;
    int32_t shiftId;
  };
  const Case cases[] = {
      {-1, -1},
      {Cst(2026, 12, 14, 17, 59, 59), 2026121402},
      {Cst(2026, 12, 14, 18, 0, 0), 2026121501},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(GetWindowShiftId(c.time), c.shiftId);
  }
  EXPECT_NE(GetShiftId(-1), -1);  // the plain form reads -1 as now
}

TEST_F(TimeUtils, ShiftStartAndShiftIdToTime) {
  EXPECT_EQ(GetShiftStartTime(Cst(2026, 12, 15, 3)), Cst(2026, 12, 14, 18));
  EXPECT_EQ(GetShiftStartTime(Cst(2026, 12, 15, 12)), Cst(2026, 12, 15, 6));
  EXPECT_EQ(GetShiftStartTime(Cst(2026, 12, 15, 18)), Cst(2026, 12, 15, 18));
  EXPECT_EQ(GetShiftStartTime(Cst(2026, 12, 15, 6)), Cst(2026, 12, 15, 6));

  struct Case {
    int32_t shiftId;
    int32_t start;
  };
  const Case cases[] = {
      {2026121501, Cst(2026, 12, 14, 18)},
      {2026121502, Cst(2026, 12, 15, 6)},
      {2026120101, Cst(2026, 11, 30, 18)},
      {2026120107, Cst(2026, 12, 1, 6)},  // any n but 1 is the day shift
      {2026001502, -1},                   // month 00
      {2026131502, -1},                   // month 13
      {2026120002, -1},                   // day 00
      {2026123202, -1},                   // day 32
      {-2026121502, -1},                  // read unsigned: month 52
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shiftId);
    EXPECT_EQ(ShiftIdToTime(c.shiftId), c.start);
  }
}

TEST_F(TimeUtils, DayNumbers) {
  int32_t day = -5;
  EXPECT_EQ(TimeToDayNum(Cst(2026, 12, 14, 10, 20, 30), &day), 37230);
  EXPECT_EQ(day, 14034);
  EXPECT_EQ(TimeToDayNum(Cst(1990, 1, 1), &day), 0);
  EXPECT_EQ(day, 0);
  day = 7;
  EXPECT_EQ(TimeToDayNum(-1, &day), 0);
  EXPECT_EQ(day, 0);
  EXPECT_EQ(TimeToDayNum(-86400, &day), 0);
  EXPECT_EQ(day, 0);
  EXPECT_EQ(TimeToDayNum(Cst(2026, 12, 14), nullptr), 0);

  EXPECT_EQ(DayNumToTime(0, 0), -1);
  EXPECT_EQ(DayNumToTime(14034, 37230), Cst(2026, 12, 14, 10, 20, 30));
  EXPECT_EQ(DayNumToTime(0, 1), Cst(1990, 1, 1, 0, 0, 1));
  // A gap number (the 31st of a 30-day month) is normalised by the
  // conversion: 2026-11-31 is 2026-12-01.
  EXPECT_EQ(DayNumToTime(36 * 380 + 10 * 31 + 30, 0), Cst(2026, 12, 1));
}

TEST_F(TimeUtils, FieldsAndSetters) {
  int32_t t = Cst(2026, 12, 14, 10, 20, 30);
  EXPECT_EQ(GetYear(t), 26);
  EXPECT_EQ(GetMonth(t), 12);
  EXPECT_EQ(GetDay(t), 14);
  EXPECT_EQ(GetHour(t), 10);
  EXPECT_EQ(GetMinute(t), 20);
  EXPECT_EQ(GetSecond(t), 30);
  for (auto field : {GetYear, GetMonth}) EXPECT_EQ(field(-5), -1);
  for (auto field : {GetDay, GetHour, GetMinute, GetSecond}) EXPECT_EQ(field(-5), -1);

  EXPECT_EQ(SetHour(t, 23), Cst(2026, 12, 14, 23));
  EXPECT_EQ(SetHour(t, 24), Cst(2026, 12, 14, 0));
  EXPECT_EQ(SetHour(-1, 3), -1);
  EXPECT_EQ(SetMinute(t, 5), Cst(2026, 12, 14, 10, 5));
  EXPECT_EQ(SetMinute(t, 65), Cst(2026, 12, 14, 10, 5));
  EXPECT_EQ(SetMinute(-1, 5), -1);
}

TEST_F(TimeUtils, TextForms) {
  int32_t t = Cst(2026, 12, 14, 9, 5, 7);
  EXPECT_STREQ(GetTimeText(t), "09:05:07");
  EXPECT_STREQ(GetTimeText(0), "XX:XX:XX");
  EXPECT_STREQ(GetTimeText(-3), "XX:XX:XX");
  EXPECT_STREQ(GetDateText(t, 1), "2026-12-14");
  EXPECT_STREQ(GetDateText(t, 0), "26-12-14");
  EXPECT_STREQ(GetDateText(0, 1), "XX/XX/XX");
  EXPECT_STREQ(GetDateTimeText(t, ' '), "2026-12-14 09:05:07");
  EXPECT_STREQ(GetDateTimeText(t, 'T'), "2026-12-14T09:05:07");
  EXPECT_STREQ(GetDateTimeText(0, ' '), "XX/XX/XX XX:XX:XX");
}

TEST_F(TimeUtils, TextBuffersRotateInFours) {
  const char* texts[5];
  for (int i = 0; i < 5; ++i) texts[i] = GetTimeText(Cst(2026, 12, 14, 10, 0, i));
  EXPECT_STREQ(texts[1], "10:00:01");  // still valid after three more calls
  EXPECT_EQ(texts[4], texts[0]);       // the fifth reuses the first
  EXPECT_STREQ(texts[0], "10:00:04");
  // Each text function has its own four.
  const char* date = GetDateText(Cst(2026, 12, 14), 1);
  GetTimeText(Cst(2026, 12, 14));
  EXPECT_STREQ(date, "2026-12-14");
}

TEST_F(TimeUtils, ParseDateTimeForms) {
  struct Case {
    const char* text;
    int32_t time;
  };
  const int32_t expected = Cst(2026, 12, 14, 10, 20, 30);
  const Case cases[] = {
      {"2026-12-14 10:20:30", expected},
      {"2026/12/14 10:20:30", expected},
      {"2026-12-14T10:20:30", expected},
      {"26-12-14 10:20:30", expected},  // two-digit year
      {"2026\\12\\14,10=20\t30", expected},
      {"2026-12-14 10:20:90", Cst(2026, 12, 14, 10, 21, 30)},  // normalised
      {"2026-12-14 10:20", -1},                                // five numbers
      {"", -1},
      {nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "null");
    EXPECT_EQ(ParseDateTime(c.text), c.time);
  }
  // Only the first 127 characters are read.
  std::string padded = std::string(120, ' ') + "2026-12-14 10:20:30";
  EXPECT_EQ(ParseDateTime(padded.c_str()), -1);
}

TEST_F(TimeUtils, CurrentTimeComesFromTheClock) {
  cManualClock clock(Cst(2026, 12, 15, 3));
  cScopedClock installed(clock);
  EXPECT_EQ(GetCurTime(), Cst(2026, 12, 15, 3));
  // A negative time stands for now.
  EXPECT_EQ(GetShiftId(-1), 2026121501);
  EXPECT_EQ(GetShiftStartTime(-7), Cst(2026, 12, 14, 18));
  clock.AdvanceSeconds(3 * 3600);
  EXPECT_EQ(GetShiftId(-1), 2026121502);
  // Beyond the 32-bit range there is no time value.
  clock.SetSeconds(int64_t(INT32_MAX) + 1);
  EXPECT_EQ(GetCurTime(), -1);
}

}  // namespace
