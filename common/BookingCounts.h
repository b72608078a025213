#pragma once

namespace velmora {

// The bookings of one channel stored in a run, by their incoming action ("Create", "Modify",
// "Cancel"); the counter report sends them.
struct BookingCounts {
    int created = 0;
    int modified = 0;
    int cancelled = 0;
    int overbookingAlerts = 0; // bookings stored pending on a night their type had no room left

    int total() const { return created + modified + cancelled; }
    bool operator==(const BookingCounts &) const = default;
};

} // namespace velmora
