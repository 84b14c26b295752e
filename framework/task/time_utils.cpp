/*
 * Converts between seconds since 1970 and local calendar fields, and derives day numbers,
 * twelve-hour shifts and texts from them. Times are taken apart by BreakDown and put together by
 * MakeTime, which both hold values to 0..INT32_MAX, so failures surface as -1, as 0 or as a
 * placeholder text. GetShiftStartTime works through the day number, GetShiftId through the fields
 * themselves. The only state kept between calls is each text function's ring of buffers, one per
 * thread.
 */
#include "framework/task/time_utils.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/os/clock.h"

namespace {

constexpr int32_t kDayNumberBaseYear = 1990;
constexpr int32_t kSecondsPerDay = 86400;
constexpr int32_t kEveningShiftStart = 18 * 3600;
constexpr int32_t kDayShiftStart = 6 * 3600;
constexpr int kTextSize = 20;
constexpr int kTextBuffers = 4;

// Takes 64 bits so that a caller may add hours to a time near INT32_MAX without overflow; such a
// sum is then refused here.
bool BreakDown(int64_t time, tm* fields) {
  if (time < 0 || time > INT32_MAX) return false;
  time_t t = time_t(time);
  return localtime_r(&t, fields) != nullptr;
}

// mktime, kept to the 32-bit range of time values.
int32_t MakeTime(tm* fields) {
  time_t t = mktime(fields);
  if (t == time_t(-1) || t < 0 || t > INT32_MAX) return -1;
  return int32_t(t);
}

// Takes the year and month as written and shifts them to tm's counting from 1900 and from 0. An
// isDst of -1 lets mktime decide on daylight saving time; 0 reads the fields as standard time.
int32_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second, int isDst) {
  tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = isDst;
  return MakeTime(&fields);
}

int32_t NowIfNegative(int32_t time) { return time < 0 ? GetCurTime() : time; }

// The next of the four rotating buffers of one text function.
struct TextRing {
  char buffers[kTextBuffers][kTextSize] = {};
  int next = 0;
  char* Take() {
    char* buffer = buffers[next];
    next = (next + 1) % kTextBuffers;
    return buffer;
  }
};

// The time in a strftime form; noTime for a time of 0 or below, badTime
// when it cannot be broken down.
void FormatLocal(int32_t time, const char* format, const char* noTime, const char* badTime, char* out) {
  tm fields{};
  // A time of 0 counts as not set here, although BreakDown would accept it.
  if (time <= 0)
    strcpy(out, noTime);
  else if (!BreakDown(time, &fields))
    strcpy(out, badTime);
  else
    strftime(out, kTextSize, format, &fields);
}

void FormatTime(int32_t time, char* out) { FormatLocal(time, "%H:%M:%S", "XX:XX:XX", "YY:YY:YY", out); }

void FormatDate(int32_t time, bool longForm, char* out) {
  FormatLocal(time, longForm ? "%Y-%m-%d" : "%y-%m-%d", "XX/XX/XX", "YY/YY/YY", out);
}

// One field of the broken-down time, or -1.
template <typename Field>
int32_t FieldOf(int32_t time, Field field) {
  tm fields{};
  return BreakDown(time, &fields) ? field(fields) : -1;
}

}  // namespace

int32_t GetCurTime() {
  int64_t now = GetClock().NowSeconds();
  // A clock outside the 32-bit range gives -1, the value that also stands for no time.
  return now < 0 || now > INT32_MAX ? -1 : int32_t(now);
}

int32_t TimeToDayNum(int32_t time, int32_t* dayNum) {
  tm fields{};
  if (dayNum) *dayNum = 0;
  if (time == -1 || !BreakDown(time, &fields)) return 0;
  // Twelve months take 372 of a year's 380 numbers, so the last 8 stay unused. 2024-03-05 gives 34
  // * 380 + 2 * 31 + 4 = 12986.
  if (dayNum)
    *dayNum = (fields.tm_year + 1900 - kDayNumberBaseYear) * 380 + fields.tm_mon * 31 + (fields.tm_mday - 1);
  return fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
}

int32_t DayNumToTime(int32_t dayNum, int32_t secondOfDay) {
  // Both are 0 when TimeToDayNum could not break a time down, so that failure comes back as -1.
  if (dayNum == 0 && secondOfDay == 0) return -1;
  // The reverse of TimeToDayNum: 12986 % 380 = 66, and 66 / 31 = 2 with 4 left gives 5 March. The
  // seconds go in undivided, and mktime carries 64800 of them into 18:00.
  int32_t dayOfYear = dayNum % 380;
  return MakeLocalTime(dayNum / 380 + kDayNumberBaseYear, dayOfYear / 31 + 1, dayOfYear % 31 + 1, 0, 0,
                       secondOfDay, -1);
}

int32_t GetShiftStartTime(int32_t time) {
  time = NowIfNegative(time);
  int32_t day = 0;
  int32_t minuteOfDay = TimeToDayNum(time, &day) / 60;
  // Before 06:00 the running shift began the evening before: 02:30 is minute 150, so the start is
  // this day's 18:00 less one day. The test against kSecondsPerDay also catches a -1 from
  // DayNumToTime.
  if (minuteOfDay < 360) {
    int32_t evening = DayNumToTime(day, kEveningShiftStart);
    return evening < kSecondsPerDay ? -1 : evening - kSecondsPerDay;
  }
  return DayNumToTime(day, minuteOfDay >= 1080 ? kEveningShiftStart : kDayShiftStart);
}

int32_t GetShiftId(int32_t time) {
  time = NowIfNegative(time);
  tm fields{};
  if (!BreakDown(time, &fields)) return -1;
  int32_t n = fields.tm_hour > 17 || fields.tm_hour < 6 ? 1 : 2;
  // The evening shift carries the date of the day on which it ends.
  if (fields.tm_hour > 17 && !BreakDown(int64_t(time) + 21600, &fields)) return -1;
  // Six hours (21600 s) were added for an evening hour, which carries over month and year ends:
  // 2026-12-31 20:00 becomes 2027010101.
  return (fields.tm_year + 1900) * 1000000 + (fields.tm_mon + 1) * 10000 + fields.tm_mday * 100 + n;
}

int32_t GetWindowShiftId(int32_t time) { return time == -1 ? -1 : GetShiftId(time); }

int32_t ShiftIdToTime(int32_t shiftId) {
  // Unsigned, so a negative id fails the month check: -1 turns into 4294967295, whose month part
  // is 96.
  uint32_t id = uint32_t(shiftId);
  int32_t year = int32_t(id / 1000000);
  int32_t month = int32_t(id % 1000000 / 10000);
  int32_t day = int32_t(id % 10000 / 100);
  uint32_t n = id % 100;
  if (month < 1 || month > 12 || day == 0 || day > 31) return -1;
  // Any n other than 1 is taken as the day shift. For n = 1 the id names the day of the end, so
  // 2026121401 starts on 2026-12-13 at 18:00.
  if (n != 1) return MakeLocalTime(year, month, day, 6, 0, 0, 0);
  int32_t evening = MakeLocalTime(year, month, day, 18, 0, 0, 0);
  return evening < kSecondsPerDay ? -1 : evening - kSecondsPerDay;
}

int32_t GetYear(int32_t time) {
  return FieldOf(time, [](const tm& f) { return f.tm_year + 1900 - 2000; });
}
int32_t GetMonth(int32_t time) {
  return FieldOf(time, [](const tm& f) { return f.tm_mon + 1; });
}
int16_t GetDay(int32_t time) {
  return int16_t(FieldOf(time, [](const tm& f) { return f.tm_mday; }));
}
int16_t GetHour(int32_t time) {
  return int16_t(FieldOf(time, [](const tm& f) { return f.tm_hour; }));
}
int16_t GetMinute(int32_t time) {
  return int16_t(FieldOf(time, [](const tm& f) { return f.tm_min; }));
}
int16_t GetSecond(int32_t time) {
  return int16_t(FieldOf(time, [](const tm& f) { return f.tm_sec; }));
}

int32_t SetHour(int32_t time, int16_t hour) {
  tm fields{};
  if (!BreakDown(time, &fields)) return -1;
  // Hour 24 wraps to 00:00 of the same day, not of the next.
  fields.tm_hour = hour % 24;
  fields.tm_min = 0;
  fields.tm_sec = 0;
  // The flag found by BreakDown belongs to the old hour and may not hold at the new one, so mktime
  // works it out again.
  fields.tm_isdst = -1;
  return MakeTime(&fields);
}

int32_t SetMinute(int32_t time, int16_t minute) {
  tm fields{};
  if (!BreakDown(time, &fields)) return -1;
  fields.tm_min = minute % 60;
  fields.tm_sec = 0;
  fields.tm_isdst = -1;
  return MakeTime(&fields);
}

const char* GetTimeText(int32_t time) {
  thread_local TextRing ring;
  char* out = ring.Take();
  FormatTime(time, out);
  return out;
}

const char* GetDateText(int32_t time, int16_t longForm) {
  thread_local TextRing ring;
  char* out = ring.Take();
  FormatDate(time, longForm != 0, out);
  return out;
}

const char* GetDateTimeText(int32_t time, char separator) {
  thread_local TextRing ring;
  char* out = ring.Take();
  // Built in local buffers so that the rings of GetDateText and GetTimeText do not move on and
  // their earlier texts stay valid.
  char date[kTextSize];
  char clock[kTextSize];
  FormatDate(time, true, date);
  FormatTime(time, clock);
  // A long date is 10 characters and a time 8: 19 with the separator.
  snprintf(out, kTextSize, "%.10s%c%.8s", date, separator, clock);
  return out;
}

int32_t ParseDateTime(const char* text) {
  if (!text) return -1;
  char copy[128] = {};
  // strtok_r writes into its input, hence the copy. The zero fill keeps it terminated, and text
  // after 127 characters is ignored.
  strncpy(copy, text, sizeof copy - 1);
  int32_t numbers[6];
  char* rest = nullptr;
  char* token = strtok_r(copy, " \t\\/=,T-:", &rest);
  for (int32_t& number : numbers) {
    // "26-12-14T08:30:00" yields 26, 12, 14, 8, 30, 0, and the year then becomes 2026. Anything
    // after the sixth number is ignored.
    if (!token) return -1;
    number = atoi(token);
    token = strtok_r(nullptr, " \t\\/=,T-:", &rest);
  }
  if (numbers[0] < 100) numbers[0] += 2000;
  return MakeLocalTime(numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5], 0);
}
