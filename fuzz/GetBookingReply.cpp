// A channel's answer to GetBooking, read as the booking retrieval reads it: the status lists,
// then each booking of the first list turned into the values of its stored row. The remaining
// views of the binding are read as well, since a channel controls every one of them.

#include "bookings/BookingValues.h"
#include "bookings/GetBookingResponse.h"
#include "common/ChannelSettings.h"
#include "common/Error.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

using namespace velmora;

namespace {

void readCustomer(const getbooking::Customer &customer) {
    customer.title();
    customer.comment();
    const getbooking::Contact contact = customer.contact();
    contact.email();
    contact.phone();
    contact.fax();
    contact.address().postalCode();
    contact.address().city();
    contact.address().country();
    const getbooking::CreditCard card = customer.creditCard();
    card.number();
    card.cardHolder();
    card.expiryDate();
    card.cardType();
}

void readRooms(const getbooking::Booking &booking) {
    for (const getbooking::Room &room : booking.rooms()) {
        room.id();
        for (const getbooking::Stay &stay : room.stays()) {
            stay.unitPrice();
            try {
                stay.quantity();
            } catch (const Error &) {
            }
        }
        for (const getbooking::Guest &guest : room.guests()) {
            guest.firstName();
            guest.lastName();
            guest.title();
            guest.birthDate();
        }
    }
}

void readBooking(const getbooking::Booking &booking) {
    try {
        readBookingValues(booking, AvailProId, 1);
    } catch (const Error &) {
        // The retrieval refuses this booking; the rest of the answer is still read.
    }
    booking.dueAmount();
    booking.currency();
    booking.date();
    try {
        booking.originId();
    } catch (const Error &) {
    }
    try {
        booking.paxCount();
    } catch (const Error &) {
    }
    readCustomer(booking.customer());
    readRooms(booking);
    for (const getbooking::DistributorComment &comment : booking.distributor()) {
        comment.name();
        comment.text();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    try {
        const GetBookingResponse response(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
        response.successes();
        response.failures();
        response.warnings();
        const QList<getbooking::Bookings> lists = response.bookings();
        for (const getbooking::Bookings &list : lists) {
            list.hotelId();
            for (const getbooking::Booking &booking : list.bookings())
                readBooking(booking);
        }
    } catch (const Error &) {
        // A body the program refuses with a message: the expected outcome for most inputs.
    }
    return 0;
}
