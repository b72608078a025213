#include "tools/simulator/BookingHistory.h"

#include <pugixml.hpp>
#include <sstream>

namespace velmora::sim {

namespace {

QByteArray markupOf(const pugi::xml_node &node) {
    std::ostringstream out;
    node.print(out, "", pugi::format_raw, pugi::encoding_utf8);
    return QByteArray::fromStdString(out.str());
}

bool isGetBooking(const QString &path) {
    return path.endsWith(QLatin1String("/GetBooking")) && path.size() > 12;
}

} // namespace

SimulatedResponse BookingHistory::pass(const QString &path, SimulatedResponse response, bool reserve) {
    if (!isGetBooking(path) || response.status != 200 || response.endless || response.dropConnection)
        return response;
    pugi::xml_document document;
    // No history is made of what is not a booking list (a fault a test serves on purpose).
    if (!document.load_buffer(response.body.constData(), size_t(response.body.size())))
        return response;
    pugi::xml_node bookings = document.child("message").child("bookings");
    if (!bookings)
        return response;

    std::lock_guard lock(m_mutex);
    Path &history = m_paths[path];
    for (const pugi::xml_node booking : bookings.children("booking")) {
        const QByteArray version = markupOf(booking);
        if (!history.known.contains(version)) {
            history.known.insert(version);
            history.versions.append(version);
        }
    }
    if (!reserve)
        return response;
    while (pugi::xml_node booking = bookings.child("booking"))
        bookings.remove_child(booking);
    for (const QByteArray &version : std::as_const(history.versions))
        bookings.append_buffer(version.constData(), size_t(version.size()), pugi::parse_default,
                               pugi::encoding_utf8);
    std::ostringstream out;
    document.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    response.body = QByteArray::fromStdString(out.str());
    return response;
}

QList<QByteArray> BookingHistory::versions(const QString &path) const {
    std::lock_guard lock(m_mutex);
    return m_paths.value(path).versions;
}

} // namespace velmora::sim
