#pragma once

#include "support/TestDatabase.h"

#include <QString>
#include <QStringList>

namespace velmora::test {

// A stored booking element as the store keeps it, reduced to what the nights are read from.
// Each room is "<id>|<stay attributes>|<stay attributes>...", e.g. "DBL|date=\"2024-03-11\"".
inline QString bookingXml(const QString &reference, const QStringList &rooms) {
    QString xml = QStringLiteral("<booking id=\"%1\" action=\"Create\">\n  <rooms>\n").arg(reference);
    for (const QString &room : rooms) {
        const QStringList parts = room.split(QLatin1Char('|'));
        xml += QStringLiteral("    <room id=\"%1\">\n      <stays>\n").arg(parts.first());
        for (qsizetype i = 1; i < parts.size(); ++i)
            xml += QStringLiteral("        <stay %1 unitPrice=\"80.00\"/>\n").arg(parts.at(i));
        xml += QStringLiteral("      </stays>\n    </room>\n");
    }
    return xml + QStringLiteral("  </rooms>\n</booking>");
}

// One row of t_SejourInternet as the store writes it.
struct InternetStay {
    qint64 id = 0;
    QString reference;
    QString distributor = QStringLiteral("AvailPro");
    int column = 1;
    QString xml;
    bool active = true;
    QString action = QStringLiteral("Create");
};

inline void insertInternetStay(TestDatabase &db, const InternetStay &stay) {
    QString xml = stay.xml;
    db.exec(QStringLiteral(
                "insert into t_SejourInternet (IdSejourInternet, dtSejourInternet, bolActifSejourInternet, "
                "txtActionSejourInternet, txtReferenceSejourInternet, txtDistributeurSejourInternet, "
                "memXMLSejourInternet, intTypeChambreSejourInternet) values (%1, '2024-03-09 10:00:00', "
                "%2, '%3', '%4', '%5', '%6', %7)")
                .arg(stay.id)
                .arg(stay.active ? 1 : 0)
                .arg(stay.action, stay.reference, stay.distributor, xml.replace(QLatin1Char('\''), "''"))
                .arg(stay.column));
}

// A room with its type in columns 1 and 2 (SQL literals: "'DBL'", "NULL") and its validity.
inline void insertRoom(TestDatabase &db, int id, const char *type1, const char *type2, const char *from,
                       const char *to) {
    db.exec(QStringLiteral("insert into t_Chambre (IdChambre, txtType1Chambre, txtType2Chambre, "
                           "dtDebutValiditeChambre, dtFinValiditeChambre) values (%1, %2, %3, '%4 00:00:00', "
                           "'%5 00:00:00')")
                .arg(id)
                .arg(QLatin1String(type1), QLatin1String(type2), QLatin1String(from), QLatin1String(to)));
}

// Every day of March 2024 but `missingDay`.
inline void insertMarchCalendar(TestDatabase &db, int missingDay) {
    for (int day = 1; day <= 31; ++day)
        if (day != missingDay)
            db.exec(QStringLiteral("insert into t_Calendrier (dtDate) values ('2024-03-%1 00:00:00')")
                        .arg(day, 2, 10, QLatin1Char('0')));
}

} // namespace velmora::test
