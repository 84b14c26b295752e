// The counts and lengths that the service messages test against their
// arrays: how far a store gets with each, and that a load of a count out of
// bounds is refused with code 1 however many bytes follow.
#include <gtest/gtest.h>

#include "message/msg_collection.h"
#include "message/msg_login.h"
#include "message/msg_server_link.h"
#include "message/msg_terminal.h"
#include "tests/message/count_bounds.h"

// One body serves each table linked into this binary, so a case brings its own message and
// numbers. An accepted count is stored, measured, loaded into a second message and stored again,
// and the two bodies must agree. For a refused count the store must report code 1. The same count
// is then written low byte first over the count of a new message's body, since the refused store
// yields no complete body to load: 2049 becomes 01 08 at countAt, and loading that must fail with
// code 1 too.
TEST_P(CountBounds, StoreAndLoad) { expectCountBounds(GetParam()); }

namespace {

using Order = MsgEntityConnStatusOrder;
using Display = MsgDssDisplayOrder;

// A row's written figure is the fixed part plus count times the element size. 2048 entries of
// ConnStatusOrder give 4 + 6 * 2048 = 12292, and SimButton10 gives 3 + 4 * 10 = 43. On a refused
// row it tells when the bound is tested: 0 means before the first byte, 3 for SimButton11 means
// just after its count byte at offset 2, and 41 for RelayCtrl15 means two bytes past its count at
// 37. Case names become part of the test names, which take no minus sign, hence Minus1. They must
// also differ within the table.
INSTANTIATE_TEST_SUITE_P(
    ServiceMessages, CountBounds,
    testing::Values(
        // Compared with sign before anything is stored; below 1 carries none.
        CountCase{"ConnStatusOrder2048", withCount<Order, int16_t, &Order::count>, 2048, true, 12292, 0, 0, 2},
        CountCase{"ConnStatusOrder1", withCount<Order, int16_t, &Order::count>, 1, true, 10, 0, 0, 2},
        CountCase{"ConnStatusOrder0", withCount<Order, int16_t, &Order::count>, 0, true, 4, 0, 0, 2},
        CountCase{"ConnStatusOrderMinus1", withCount<Order, int16_t, &Order::count>, -1, true, 4, 0, 0, 2},
        CountCase{"ConnStatusOrder2049", withCount<Order, int16_t, &Order::count>, 2049, false, 0, 0, 0, 2},
        CountCase{"ConnStatusOrder32767", withCount<Order, int16_t, &Order::count>, 32767, false, 0, 0, 0, 2},
        CountCase{"DisplayOrder1024", withCount<Display, int16_t, &Display::count>, 1024, true, 2052, 0, 0, 2},
        CountCase{"DisplayOrderMinus1", withCount<Display, int16_t, &Display::count>, -1, true, 4, 0, 0, 2},
        CountCase{"DisplayOrder1025", withCount<Display, int16_t, &Display::count>, 1025, false, 0, 0, 0, 2},
        CountCase{"GpcLoginEntities2048", withCount<MsgGpcLogin, uint16_t, &MsgGpcLogin::entity_count>, 2048, true,
                  26 + 6 * 2048, 0, 24, 2},
        CountCase{"GpcLoginEntities2049", withCount<MsgGpcLogin, uint16_t, &MsgGpcLogin::entity_count>, 2049, false,
                  0, 0, 24, 2},
        CountCase{"GpcLoginWords1025", withCount<MsgGpcLogin, uint16_t, &MsgGpcLogin::word_count>, 1025, false, 0, 0,
                  22, 2},
        // An unsigned byte that could announce more than the array holds.
        CountCase{"SimButton10", withCount<MsgSimButton, uint8_t, &MsgSimButton::count>, 10, true, 43, 0, 2, 1},
        CountCase{"SimButton11", withCount<MsgSimButton, uint8_t, &MsgSimButton::count>, 11, false, 3, 0, 2, 1},
        CountCase{"SimButton255", withCount<MsgSimButton, uint8_t, &MsgSimButton::count>, 255, false, 3, 0, 2, 1},
        CountCase{"RouteQuery6", withCount<MsgQueryTrainForRoute, uint8_t, &MsgQueryTrainForRoute::routeCount>, 6,
                  true, 142, 142, 6, 1},
        CountCase{"RouteQuery7", withCount<MsgQueryTrainForRoute, uint8_t, &MsgQueryTrainForRoute::routeCount>, 7,
                  false, 7, 0, 6, 1},
        // Sign-extended and compared without sign: negative fails as too large.
        CountCase{"PackRequest15", withCount<MsgPackRequest, int16_t, &MsgPackRequest::count>, 15, true, 124, 0, 2, 2},
        CountCase{"PackRequest16", withCount<MsgPackRequest, int16_t, &MsgPackRequest::count>, 16, false, 0, 0, 2, 2},
        CountCase{"PackRequestMinus1", withCount<MsgPackRequest, int16_t, &MsgPackRequest::count>, -1, false, 0, 0, 2,
                  2},
        CountCase{"PackAnswer3999", withCount<MsgPackAnswer, int16_t, &MsgPackAnswer::len>, 3999, true, 4031, 0, 30, 2},
        CountCase{"PackAnswer4000", withCount<MsgPackAnswer, int16_t, &MsgPackAnswer::len>, 4000, false, 0, 0, 30, 2},
        CountCase{"PackAnswerMinus1", withCount<MsgPackAnswer, int16_t, &MsgPackAnswer::len>, -1, false, 0, 0, 30, 2},
        CountCase{"RelayCtrl14", withCount<MsgTgRelayCtrl, int16_t, &MsgTgRelayCtrl::count>, 14, true, 55, 0, 37, 2},
        CountCase{"RelayCtrl15", withCount<MsgTgRelayCtrl, int16_t, &MsgTgRelayCtrl::count>, 15, false, 41, 0, 37, 2},
        CountCase{"RelayCtrlMinus1", withCount<MsgTgRelayCtrl, int16_t, &MsgTgRelayCtrl::count>, -1, false, 41, 0, 37,
                  2}),
    countCaseName);

}  // namespace
