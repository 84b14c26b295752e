// The generic wire forms of field lists that the message classes share.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "message/basemsg.h"
#include "message/msg_fields.h"
#include "tests/message/wire_bytes.h"

namespace {

template <class F>
void refusesBeforeAnyRow(F& f) {
  int calls = 0;
  f.rows(3, 2, [&](uint32_t) { ++calls; });
  EXPECT_TRUE(f.failed()) << f.mode();
  EXPECT_EQ(f.result().code(), 1);
  EXPECT_EQ(calls, 0);
}

TEST(MsgFields, RowsRefuseACountAboveTheCapacityBeforeAnyRow) {
  uint8_t room[16] = {};
  MsgFieldMeasure measure;
  refusesBeforeAnyRow(measure);
  Archive storing(Archive::store, sizeof room, room);
  MsgFieldStore store(storing);
  refusesBeforeAnyRow(store);
  Archive loading(Archive::load, sizeof room, room);
  MsgFieldLoad load(loading);
  refusesBeforeAnyRow(load);
}

TEST(MsgFields, RowsWalkColumnsRowByRow) {
  uint16_t words[3] = {1, 2, 3};
  int32_t longs[3] = {-1, 5, 7};
  Archive ar(Archive::store, 64, 32, 10);
  MsgFieldStore f(ar);
  f.rows(2, 3, [&](uint32_t i) { f.u16(words[i]).i32(longs[i]); });
  ASSERT_FALSE(f.finish().isFailed());
  EXPECT_EQ(std::vector<uint8_t>(ar.getBuffer(), ar.getBuffer() + ar.getPosition()),
            (std::vector<uint8_t>{1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 5, 0, 0, 0}));
}

TEST(MsgFields, CountedTextCutOnStore) {
  char text[4];
  std::memcpy(text, "abcd", 4);  // fills the buffer without a NUL

  MsgFieldMeasure measure;
  measure.text8(text, 3, MsgFields::kTermOnStore);
  EXPECT_EQ(measure.measured(), 4u);
  EXPECT_EQ(text[3], 'd');  // measuring leaves the member alone

  Archive ar(Archive::store, 64, 32, 10);
  MsgFieldStore store(ar);
  store.text8(text, 3, MsgFields::kTermOnStore);
  ASSERT_FALSE(store.finish().isFailed());
  EXPECT_EQ(std::vector<uint8_t>(ar.getBuffer(), ar.getBuffer() + ar.getPosition()),
            (std::vector<uint8_t>{3, 'a', 'b', 'c'}));
  EXPECT_STREQ(text, "abc");

  // Without the cut the same text is too long to store.
  std::memcpy(text, "abcd", 4);
  Archive plain(Archive::store, 64, 32, 10);
  MsgFieldStore refused(plain);
  refused.text8(text, 3);
  EXPECT_TRUE(refused.failed());
}

// Counted texts with room for the longest text take one pass; a fixed
// buffer with room for this text only takes the count and the copy apart.
// Both write the same bytes and fail alike.
TEST(MsgFields, CountedTextsStoreAlikeWithAndWithoutRoomToSpare) {
  struct Case {
    size_t length;  // of the text in a 24-byte buffer, 24 for none
    uint32_t maxLen;
    MsgFields::TextEnds ends;
    bool ok;
  };
  for (const Case& c : {Case{0, 20, MsgFields::kRaw, true}, Case{7, 20, MsgFields::kRaw, true},
                        Case{8, 20, MsgFields::kRaw, true}, Case{17, 20, MsgFields::kRaw, true},
                        Case{20, 20, MsgFields::kRaw, true}, Case{21, 20, MsgFields::kRaw, false},
                        Case{24, 20, MsgFields::kRaw, false}, Case{24, 23, MsgFields::kTermOnStore, true},
                        Case{9, 23, MsgFields::kTermOnStore, true}}) {
    SCOPED_TRACE(testing::Message() << c.length << " " << c.maxLen << " " << c.ends);
    char text[24];
    for (size_t i = 0; i < sizeof text; ++i) text[i] = i == c.length ? 0 : char('a' + i);
    std::vector<std::vector<uint8_t>> written;
    std::vector<MsgResult> results;
    for (int form = 0; form < 2; ++form) {
      char member[24];
      std::memcpy(member, text, sizeof member);
      uint8_t fixed[2 + 24];
      std::memset(fixed, 0xEE, sizeof fixed);
      // Room for the count and this text, no more.
      const uint32_t tight = uint32_t(2 + std::min<size_t>(strnlen(text, 24), c.maxLen));
      Archive spare(Archive::store, 256, 32, 10);
      Archive exact(Archive::store, tight, fixed);
      Archive& ar = form == 0 ? spare : exact;
      MsgFieldStore f(ar);
      f.text16(member, c.maxLen, c.ends);
      results.push_back(f.finish());
      written.emplace_back(ar.getBuffer(), ar.getBuffer() + ar.getPosition());
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0].isSucceeded(), c.ok);
    EXPECT_EQ(written[0], written[1]);
    if (c.ok) {
      EXPECT_EQ(written[0].size(), 2 + std::min<size_t>(c.length, c.maxLen));
    }
  }
}

// Measuring stops at a failed check, whatever follows it.
TEST(MsgFields, MeasuringStopsAtAFailedCheck) {
  int32_t a = 1, b = 2;
  char text[8] = "abc";
  MsgFieldMeasure f;
  f.i32(a).check(false).i32(b).text8(text, 7).u16(reinterpret_cast<uint16_t&>(a));
  EXPECT_TRUE(f.failed());
  EXPECT_EQ(f.measured(), 4u);
}

// A whole char[N] member: the store cuts it to N - 1 in the member, and a
// load takes a count below N only, with a NUL behind the text.
TEST(MsgFields, CutTextOfAWholeMember) {
  char text[4];
  std::memcpy(text, "abcd", 4);
  char word[4];
  std::memcpy(word, "wxyz", 4);
  MsgFieldMeasure measure;
  measure.cutText8(text).cutText16(word);
  EXPECT_EQ(measure.measured(), 9u);
  EXPECT_EQ(text[3], 'd');

  Archive ar(Archive::store, 64, 32, 10);
  MsgFieldStore store(ar);
  store.cutText8(text).cutText16(word);
  ASSERT_FALSE(store.finish().isFailed());
  const std::vector<uint8_t> stored(ar.getBuffer(), ar.getBuffer() + ar.getPosition());
  EXPECT_EQ(stored, (std::vector<uint8_t>{3, 'a', 'b', 'c', 3, 0, 'w', 'x', 'y'}));
  EXPECT_STREQ(text, "abc");
  EXPECT_STREQ(word, "wxy");

  struct LoadCase {
    std::vector<uint8_t> bytes;
    bool ok;
    const char* text;
    const char* word;
  };
  for (const LoadCase& c : {LoadCase{{2, 'p', 'q', 3, 0, 'r', 's', 't'}, true, "pq", "rst"},
                            LoadCase{{4, 'p', 'q', 'r', 's', 0, 0}, false, "old", "old"},
                            LoadCase{{0, 4, 0, 'r', 's', 't', 'u'}, false, "", "old"}}) {
    char back[4] = "old";
    char backWord[4] = "old";
    std::vector<uint8_t> bytes = c.bytes;
    Archive in(Archive::load, uint32_t(bytes.size()), bytes.data());
    MsgFieldLoad load(in);
    load.cutText8(back).cutText16(backWord);
    MsgResult status = load.finish();
    EXPECT_EQ(status.isSucceeded(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(status.code(), 1);
    }
    EXPECT_STREQ(back, c.text);
    EXPECT_STREQ(backWord, c.word);
  }
}

// A whole char[N] member that is not cut: N - 1 characters travel, a text
// filling the member fails the store, and a count of N fails the load.
TEST(MsgFields, MemberTextIsNotCut) {
  char text[4] = "abc";
  char word[4];
  std::memcpy(word, "wxyz", 4);
  MsgFieldMeasure measure;
  measure.memberText8(text);
  EXPECT_EQ(measure.measured(), 4u);

  Archive ar(Archive::store, 64, 32, 10);
  MsgFieldStore store(ar);
  store.memberText8(text).memberText16(word);
  EXPECT_EQ(store.finish().word(), MsgResult::failure(1).word());
  EXPECT_EQ(std::vector<uint8_t>(ar.getBuffer(), ar.getBuffer() + ar.getPosition()),
            (std::vector<uint8_t>{3, 'a', 'b', 'c'}));
  EXPECT_EQ(word[3], 'z');  // not cut

  for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{4, 'p', 'q', 'r', 's'},
                                            std::vector<uint8_t>{4, 0, 'p', 'q', 'r', 's'}}) {
    char back[4] = "old";
    std::vector<uint8_t> in = bytes;
    Archive loading(Archive::load, uint32_t(in.size()), in.data());
    MsgFieldLoad load(loading);
    if (bytes.size() == 5) load.memberText8(back);
    else load.memberText16(back);
    EXPECT_EQ(load.finish().word(), MsgResult::failure(1).word());
    EXPECT_STREQ(back, "old");
  }
}

}  // namespace

namespace {

// Two columns and the same rows written out, side by side.
struct ColumnLists {
  int16_t words[4] = {};
  int32_t entities[4] = {};

  template <class F>
  void asColumns(F& f, int64_t count) {
    f.columns(count, 4, words, entities);
  }
  template <class F>
  void asRows(F& f, int64_t count) {
    f.rows(count, 4, [&](uint32_t i) { f.i16(words[i]).i32(entities[i]); });
  }
};

// Loads `bytes` both ways; what the lists and the archives end up with.
struct LoadOutcome {
  MsgResult status;
  uint32_t position;
  bool valid;
  std::vector<int32_t> values;
  bool operator==(const LoadOutcome&) const = default;
};

template <class Form>
LoadOutcome loadWith(std::vector<uint8_t> bytes, int64_t count, Form form) {
  ColumnLists lists;
  for (int i = 0; i < 4; ++i) {
    lists.words[i] = int16_t(-1 - i);
    lists.entities[i] = 77 + i;
  }
  bytes.push_back(0xEE);  // an archive's buffer is never empty: one byte more, cut off
  Archive ar(Archive::load, uint32_t(bytes.size()), bytes.data());
  ar.truncate(1);
  MsgFieldLoad f(ar);
  form(lists, f, count);
  LoadOutcome out{f.finish(), ar.getPosition(), ar.isValid(), {}};
  for (int i = 0; i < 4; ++i) {
    out.values.push_back(lists.words[i]);
    out.values.push_back(lists.entities[i]);
  }
  return out;
}

}  // namespace

TEST(MsgFields, ColumnsTravelAsTheirRows) {
  ColumnLists lists;
  for (int i = 0; i < 4; ++i) {
    lists.words[i] = int16_t(0x0102 * (i + 1));
    lists.entities[i] = -3 * (i + 1);
  }
  for (int64_t count : {0, 1, 3, 4, 5, -1}) {
    SCOPED_TRACE(count);
    Archive a(Archive::store, 1, 0, 0);  // grows in small steps through both
    Archive b(Archive::store, 1, 0, 0);
    MsgFieldStore columns(a);
    MsgFieldStore rows(b);
    lists.asColumns(columns, count);
    lists.asRows(rows, count);
    EXPECT_EQ(columns.finish(), rows.finish());
    EXPECT_EQ(std::vector<uint8_t>(a.getBuffer(), a.getBuffer() + a.getPosition()),
              std::vector<uint8_t>(b.getBuffer(), b.getBuffer() + b.getPosition()));
    MsgFieldMeasure mc, mr;
    lists.asColumns(mc, count);
    lists.asRows(mr, count);
    EXPECT_EQ(mc.measured(), mr.measured());
    EXPECT_EQ(mc.result(), mr.result());
  }

  // Into a fixed buffer too small for the list: the same overrun.
  uint8_t roomA[10], roomB[10];
  Archive a(Archive::store, sizeof roomA, roomA);
  Archive b(Archive::store, sizeof roomB, roomB);
  MsgFieldStore columns(a);
  MsgFieldStore rows(b);
  lists.asColumns(columns, 3);
  lists.asRows(rows, 3);
  columns.finish();
  rows.finish();
  EXPECT_FALSE(a.isValid());
  EXPECT_EQ(a.isValid(), b.isValid());
  EXPECT_EQ(a.getPosition(), b.getPosition());
  EXPECT_EQ(0, std::memcmp(roomA, roomB, a.getPosition()));
}

TEST(MsgFields, ColumnsThatRunOutOfBytesLoadAsTheirRowsDo) {
  auto asColumns = [](ColumnLists& l, MsgFieldLoad& f, int64_t n) { l.asColumns(f, n); };
  auto asRows = [](ColumnLists& l, MsgFieldLoad& f, int64_t n) { l.asRows(f, n); };
  std::vector<uint8_t> wire;
  for (int i = 0; i < 18; ++i) wire.push_back(uint8_t(0x10 + i));
  for (size_t have = 0; have <= wire.size(); ++have) {
    SCOPED_TRACE(have);
    std::vector<uint8_t> bytes(wire.begin(), wire.begin() + have);
    EXPECT_EQ(loadWith(bytes, 3, asColumns), loadWith(bytes, 3, asRows));
  }
}

namespace {

struct FlagCase {
  const char* name;
  std::vector<int32_t> members;  // three or eight
  uint8_t byte;                  // what they store
  std::vector<int32_t> loaded;   // what the byte loads
};

class FlagByte : public testing::TestWithParam<FlagCase> {};

TEST_P(FlagByte, MembersAreTheBitsFirstMemberFirst) {
  const FlagCase& c = GetParam();
  std::vector<int32_t> m = c.members;
  auto list = [&](auto& f) {
    if (m.size() == 3) f.flags({&m[0], &m[1], &m[2]});
    else f.flags({&m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &m[6], &m[7]});
  };

  MsgFieldMeasure measure;
  list(measure);
  EXPECT_EQ(measure.measured(), 1u);
  EXPECT_EQ(m, c.members);

  Archive ar(Archive::store, 16, 32, 10);
  MsgFieldStore store(ar);
  list(store);
  ASSERT_FALSE(store.finish().isFailed());
  EXPECT_EQ(std::vector<uint8_t>(ar.getBuffer(), ar.getBuffer() + ar.getPosition()), std::vector<uint8_t>{c.byte});
  EXPECT_EQ(m, c.members);  // storing changes no member

  uint8_t wire[] = {c.byte, 0xEE};
  Archive in(Archive::load, sizeof wire, wire);
  MsgFieldLoad load(in);
  list(load);
  ASSERT_FALSE(load.finish().isFailed());
  EXPECT_EQ(in.getPosition(), 1u);
  EXPECT_EQ(m, c.loaded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FlagByte,
    testing::Values(
        FlagCase{"NoneSet", {0, 0, 0}, 0x00, {0, 0, 0}},
        FlagCase{"AnyNonZeroSetsItsBit", {7, 0, -1}, 0x05, {1, 0, 1}},
        FlagCase{"SecondMemberIsBitOne", {0, 1, 0}, 0x02, {0, 1, 0}},
        FlagCase{"EightMembersFillTheByte", {1, 0, 0, 0, 0, 0, 0, INT32_MIN}, 0x81, {1, 0, 0, 0, 0, 0, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlagByte, LoadIgnoresTheBitsAboveTheLastMember) {
  int32_t a = 5, b = 5, c = 5;
  for (uint8_t received : {uint8_t(0xFF), uint8_t(0xF8)}) {
    SCOPED_TRACE(int(received));
    uint8_t wire[] = {received};
    Archive in(Archive::load, sizeof wire, wire);
    MsgFieldLoad load(in);
    load.flags({&a, &b, &c});
    ASSERT_FALSE(load.finish().isFailed());
    const int32_t expected = received & 1;
    EXPECT_EQ(a, expected);
    EXPECT_EQ(b, expected);
    EXPECT_EQ(c, expected);
  }
}

TEST(FlagByte, SkippedOnceTheListFailed) {
  int32_t a = 1;
  Archive ar(Archive::store, 16, 32, 10);
  MsgFieldStore store(ar);
  store.check(false).flags({&a});
  EXPECT_TRUE(store.finish().isFailed());
  EXPECT_EQ(ar.getPosition(), 0u);

  uint8_t wire[] = {0x01};
  Archive in(Archive::load, sizeof wire, wire);
  MsgFieldLoad load(in);
  a = 7;
  load.check(false).flags({&a});
  load.finish();
  EXPECT_EQ(a, 7);
}

}  // namespace

namespace {

// A nested message: a byte and a counted text, and a failure of its own on
// demand (code 2 with the archive intact, which serializeWithHead passes
// on as it stands).
class NestedPart : public BaseMsg {
  DECLARE_MSG_CLASS(NestedPart, 620)
  uint8_t value = 0;
  char text[8] = {};
  bool refuse = false;

 protected:
  template <class F> void fields(F& f) {
    f.u8(value).text8(text, sizeof text - 1);
    if (refuse) f.fail(MsgResult::failure(kCodeOutOfBytes));
  }
};
IMPLEMENT_MSG_FIELDS(NestedPart);

// One outer class per nested form: a byte, the part, a byte.
#define NESTING_CLASS(Class, Id, Form)                                             \
  class Class : public BaseMsg {                                                   \
    DECLARE_MSG_CLASS(Class, Id)                                                   \
    uint8_t lead = 0;                                                              \
    NestedPart part;                                                               \
    uint8_t tail = 0;                                                              \
                                                                                   \
   protected:                                                                      \
    template <class F> void fields(F& f) { f.u8(lead).Form(part).u8(tail); }       \
  };                                                                               \
  IMPLEMENT_MSG_FIELDS(Class)
NESTING_CLASS(PassesStatusOn, 621, message);
NESTING_CLASS(FailsAsItsOwn, 622, nested);
NESTING_CLASS(CarriesBody, 623, body);
#undef NESTING_CLASS

struct NestedFailure {
  const char* name;
  bool wrongHeadId;  // else the part refuses with code 2
  uint32_t passedOn;  // what `message` reports; `nested` and `body` report code 1
};

class NestedForms : public testing::TestWithParam<NestedFailure> {};

// The outer bytes for a part of id `partId` holding value 5 and "ab".
Bytes outerBytes(uint16_t partId, bool headed) {
  Bytes part = WireBytes{}.u8(5).u8(2).bytes("ab");
  Bytes body = WireBytes{}.u8(9);
  Bytes nested = headed ? withHead(partId, part) : part;
  body.insert(body.end(), nested.begin(), nested.end());
  body.push_back(7);
  return body;
}

template <class Outer>
MsgResult loadRefused(const NestedFailure& c, bool headed) {
  Outer outer;
  outer.tail = 0x55;
  outer.part.refuse = !c.wrongHeadId;
  MsgResult status = loadBody(outer, outerBytes(c.wrongHeadId ? 999 : 620, headed));
  EXPECT_EQ(outer.lead, 9);
  EXPECT_EQ(outer.tail, 0x55);  // nothing behind the part is read
  return status;
}

template <class Outer>
MsgResult storeRefused(const NestedFailure& c) {
  Outer outer;
  outer.part.refuse = true;
  BodyStore stored = storeBody(outer);
  EXPECT_EQ(stored.written, 1u) << "the part takes back what it wrote";
  return stored.status;
}

TEST_P(NestedForms, FailureStatusOfTheOuterBody) {
  const NestedFailure& c = GetParam();
  EXPECT_EQ(loadRefused<PassesStatusOn>(c, true).word(), c.passedOn);
  EXPECT_EQ(loadRefused<FailsAsItsOwn>(c, true).word(), MsgResult::failure(1).word());
  if (c.wrongHeadId) return;  // a bare body has no head to be wrong
  EXPECT_EQ(loadRefused<CarriesBody>(c, false).word(), MsgResult::failure(1).word());
  EXPECT_EQ(storeRefused<PassesStatusOn>(c).word(), c.passedOn);
  EXPECT_EQ(storeRefused<FailsAsItsOwn>(c).word(), MsgResult::failure(1).word());
  // A bare body has no head to take back: the failure stops the list.
  CarriesBody outer;
  outer.part.refuse = true;
  EXPECT_EQ(storeBody(outer).status.word(), MsgResult::failure(1).word());
}

INSTANTIATE_TEST_SUITE_P(
    MsgFields, NestedForms,
    testing::Values(NestedFailure{"WrongHeadId", true, MsgResult::failedReason(kReasonWrongClass).word()},
                    NestedFailure{"PartRefusesWithCode2", false, MsgResult::failure(2).word()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MsgFields, NestedPartsTravelWithOrWithoutTheirHead) {
  PassesStatusOn withHead;
  FailsAsItsOwn alsoWithHead;
  CarriesBody bare;
  for (BaseMsg* m : {static_cast<BaseMsg*>(&withHead), static_cast<BaseMsg*>(&alsoWithHead),
                     static_cast<BaseMsg*>(&bare)}) {
    SCOPED_TRACE(m->getTypeIDVirtual());
    Bytes body = outerBytes(620, m != &bare);
    ASSERT_TRUE(loadBody(*m, body).isSucceeded());
    EXPECT_EQ(bodyOf(*m), body);
    EXPECT_EQ(m->getBodyLength(), body.size());
  }
  EXPECT_STREQ(bare.part.text, "ab");
  EXPECT_EQ(bare.tail, 7);
  // The bare body is exactly the part's own body, and measures as it does.
  const Bytes outer = bodyOf(bare);
  EXPECT_EQ(Bytes(outer.begin() + 1, outer.end() - 1), bodyOf(bare.part));
  EXPECT_EQ(bare.getBodyLength(), 2 + bare.part.getBodyLength());
}

}  // namespace
