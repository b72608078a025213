#pragma once

#include "bookings/GetBookingResponse.h"

#include <QDateTime>
#include <QString>

namespace velmora {

// One booking of a GetBooking answer turned into the values of its t_SejourInternet row.
// Everything that can fail to convert is read here, before anything is written, so that a
// booking with a bad value changes nothing in the database.
struct BookingValues {
    QString reference;          // `id`: links the versions of one booking
    QString action;             // as received ("Create", "Modify", "Cancel" or anything else)
    QDateTime lastModification; // `lastModificationDate`
    QString origin;             // the partner that sold the booking
    QString distributor;        // display name of the channel
    QString customerName;
    QString xml; // the booking element, indented; holds the card data: never log or trace it
    QDateTime stayStart;
    QDateTime stayEnd; // the day after the last night
    double totalAmount = 0;
    double paidAmount = 0;
    int roomType = 0; // room-type column number of the channel
};

// The size of each text column of t_SejourInternet that a booking fills, in characters, as the
// hotel schema gives it (database/schema/*.sql); memXMLSejourInternet is bounded by
// GetBookingResponse::MaximumBookingXmlSize. SQLite stores a longer text, PostgreSQL refuses it:
// the values are bounded here, the same on every engine.
struct TextColumnSize {
    const char *column;
    qsizetype characters;
};
inline constexpr TextColumnSize SejourInternetTextSizes[] = {
    {"txtActionSejourInternet", 255},    {"txtNomPartenaireSejourInternet", 255},
    {"txtReferenceSejourInternet", 255}, {"txtDistributeurSejourInternet", 255},
    {"txtNomSejourInternet", 255},
};

// Raises ConversionError for an empty or malformed `lastModificationDate`, a malformed non-empty
// stay date, or an amount that is not a decimal number with a full stop; Error for a text longer
// than GetBookingResponse::MaximumBookingXmlSize, a night outside the years FirstNightYear to
// LastNightYear, a text longer than its column (SejourInternetTextSizes: "la valeur de <column>
// dépasse <size> caractères."), a stay period that ends before it starts or is longer than
// MaxPendingStayNights (as StayNights words them), or more than MaxRoomNights room-nights. The message gives
// the reason alone (the caller names the booking).
BookingValues readBookingValues(const getbooking::Booking &booking, const QString &channel,
                                int roomTypeNumber);

// A decimal number written with a full stop and no group separator, whatever the locale
// ("123.45"); anything else ("123,45", "", "1,234.5", "nan") raises ConversionError.
double readAmount(const QString &text);

// The text without its leading and trailing characters of code 32 or below.
QString trimControlCharacters(const QString &text);

} // namespace velmora
