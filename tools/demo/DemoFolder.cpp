#include "tools/demo/DemoFolder.h"

#include "common/Error.h"
#include "common/PasswordCipher.h"
#include "tools/demo/DemoBookings.h"
#include "tools/demo/DemoHotel.h"
#include "tools/demo/DemoSettings.h"
#include "tools/demo/ExpectedOutcome.h"
#include "tools/demo/HeldBackCount.h"
#include "tools/demo/ReceivedRequests.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace velmora::demo {

namespace {

const QString DateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString dayText(const QDate &date) {
    return QDateTime(date, QTime(0, 0)).toString(DateTimeFormat);
}

void writeFile(const QString &path, const QByteArray &content, bool secret = false) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) < 0 || !file.commit())
        throw Error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    if (secret)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString channelUrl(int port, const DemoChannel &channel, const QString &operation) {
    return QStringLiteral("http://127.0.0.1:%1/%2/%3").arg(port).arg(channel.path, operation);
}

QString storedPassword(const DemoChannel &channel) {
    return encipherPassword(channel.password, ChannelPasswordKey);
}

// Runs one statement with positional values; raises with the driver's message.
void execute(QSqlQuery &query, const QString &sql, const QVariantList &values = {}) {
    if (!query.prepare(sql))
        throw Error(query.lastError().text() + QLatin1Char('\n') + sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw Error(query.lastError().text() + QLatin1Char('\n') + sql);
}

QVariant optionalText(const std::optional<QString> &value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<QString>());
}

void fillDatabase(QSqlDatabase &db, const DemoHotel &hotel) {
    QFile schema(schemaFile());
    if (!schema.open(QIODevice::ReadOnly))
        throw Error(
            QStringLiteral("cannot read the schema %1: %2").arg(schema.fileName(), schema.errorString()));
    QString script;
    for (const QString &line : QString::fromUtf8(schema.readAll()).split(QLatin1Char('\n')))
        if (!line.trimmed().startsWith(QLatin1String("--")))
            script += line + QLatin1Char('\n');

    QSqlQuery query(db);
    db.transaction();
    for (const QString &statement : script.split(QLatin1Char(';')))
        if (!statement.trimmed().isEmpty())
            execute(query, statement);

    // The schema file carries what start-up requires (the database version, t_Sequence's row);
    // here: no identifier (the channel settings then live in the sections without suffix), and
    // an identifier sequence above every row below.
    execute(query,
            QStringLiteral("insert into t_Parametre (txtNomParametre, txtValeurParametre) values (?, ?)"),
            {QStringLiteral("IdentifiantDb"), QString()});
    const int sequenceStart = (hotel.largestId() / 1000 + 5) * 1000;
    execute(query, QStringLiteral("insert into t_Sequence (IdSequence, txtSequence) values (?, 'X')"),
            {sequenceStart});
    execute(query, QStringLiteral("delete from t_Sequence where IdSequence = ?"), {sequenceStart});

    for (const DemoRoom &r : hotel.rooms)
        execute(query,
                QStringLiteral(
                    "insert into t_Chambre (IdChambre, txtNomChambre, txtType1Chambre, txtType2Chambre, "
                    "txtType3Chambre, dtDebutValiditeChambre, dtFinValiditeChambre) "
                    "values (?, ?, ?, ?, ?, ?, ?)"),
                {r.id, r.name, optionalText(r.types[0]), optionalText(r.types[1]), optionalText(r.types[2]),
                 dayText(r.validFrom), dayText(r.validUntil)});
    for (const DemoPartner &p : hotel.partners)
        execute(query,
                QStringLiteral("insert into t_Partenaire (IdPartenaire, txtNomPartenaire) values (?, ?)"),
                {p.id, p.name});
    for (const DemoStay &s : hotel.stays)
        execute(
            query,
            QStringLiteral("insert into t_Sejour (IdSejour, IdPartenaire, txtStatutSejour) values (?, ?, ?)"),
            {s.id, s.partnerId ? QVariant(*s.partnerId) : QVariant(QMetaType::fromType<int>()), s.status});
    for (const DemoReservation &r : hotel.reservations)
        execute(query,
                QStringLiteral("insert into t_Resa (IdResa, IdSejour, IdChambre, dtDebutResa, dtFinResa) "
                               "values (?, ?, ?, ?, ?)"),
                {r.id, r.stayId, r.roomId, dayText(r.from), dayText(r.until)});
    for (const DemoModification &m : hotel.modifications)
        execute(query,
                QStringLiteral("insert into t_Modification (IdModification, txtCategorieModification, "
                               "dtModification) values (?, ?, ?)"),
                {m.id, m.category, m.when.toString(DateTimeFormat)});
    if (!db.commit())
        throw Error(db.lastError().text());
}

void createDatabase(const QString &path, const DemoHotel &hotel) {
    const QString name = QStringLiteral("velmora-demo");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            throw Error(db.lastError().text());
        try {
            fillDatabase(db, hotel);
        } catch (...) {
            db.close();
            throw;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QByteArray settingsFile(int port, const QList<DemoChannel> &channels) {
    QStringList lines{
        QStringLiteral(
            "; Velmora Tarvix demo: both channels and the maker's server are the simulator on loopback."),
        QStringLiteral("[Installation]"),
        QStringLiteral("CustomerId=") + DemoCustomerId,
        QStringLiteral("Owner=") + DemoOwner,
        QStringLiteral("ServerURL=http://127.0.0.1:%1").arg(port),
        QStringLiteral("WebSite=https://www.velmora.fr"),
        {},
        QStringLiteral("[DataModule]"),
        QStringLiteral("Log_FileName=./Log/Log.db"),
        QStringLiteral("Log_PurgeDelay=6"),
        QStringLiteral("DoNotKeepConnection=0"),
        QStringLiteral("HttpTimeout=30"),
    };
    // The hotel database has no identifier, so its channel settings share this section.
    for (const DemoChannel &c : channels) {
        lines << c.keyPrefix + QStringLiteral("_UserName=") + c.userName
              << c.keyPrefix + QStringLiteral("_Password=") + storedPassword(c)
              << c.keyPrefix + QStringLiteral("_HotelId=") + c.hotelId
              << c.keyPrefix + QStringLiteral("_UpdateInventoryURL=") + channelUrl(port, c, "UpdateInventory")
              << c.keyPrefix + QStringLiteral("_GetBookingURL=") + channelUrl(port, c, "GetBooking");
    }
    lines << QString() << QStringLiteral("[Form]") << QStringLiteral("FormVersion=0")
          << QStringLiteral("cmbFrequency_ItemIndex=0") << QStringLiteral("edtValue_Value=15");
    for (const char *day : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"})
        lines << QStringLiteral("cbx%1_Checked=True").arg(QLatin1String(day));
    lines << QStringLiteral("cbxNotBefore_Checked=False") << QStringLiteral("actState_Checked=False")
          << QString() << QStringLiteral("[FormModules]") << QStringLiteral("FormVersion=0");
    for (const DemoChannel &c : channels) {
        const QString box = QStringLiteral("cbx") + QString(c.keyPrefix).remove(QLatin1Char('-'));
        const QString edit = QStringLiteral("edt") + QString(c.keyPrefix).remove(QLatin1Char('-'));
        lines << box + QStringLiteral("_Checked=True") << box + QStringLiteral("_Visible=True")
              << box + QStringLiteral("TypeChambre_Text=Type%1").arg(c.roomTypeIndex)
              << edit + QStringLiteral("NbJour_Value=%1").arg(c.dayCount)
              << box + QStringLiteral("Optimise_Checked=") + (c.optimised ? "True" : "False");
    }
    lines << QStringLiteral("edtPurgeSejourInternet_Value=90") << QString();
    return lines.join(QLatin1Char('\n')).toUtf8();
}

// The maker's configuration: the addresses for every installation, this installation's
// accounts in its own entry, and one property meant for another hotel database that must not
// apply here.
QByteArray configurationXml(int port, const QList<DemoChannel> &channels, const QDateTime &now) {
    auto property = [](const QString &key, const QString &value, const QString &databaseId = {}) {
        return QStringLiteral("        <Property Key=\"%1\" DatabaseId=\"%2\" Value=\"%3\"/>\n")
            .arg(key, databaseId, value.toHtmlEscaped());
    };
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Velmora>\n  <Configurations>\n"
                                 "    <Configuration Id=\"DEFAULT\" Owner=\"\">\n      <Active>1</Active>\n"
                                 "      <Properties>\n");
    for (const DemoChannel &c : channels) {
        xml += property(c.keyPrefix + QStringLiteral("_UpdateInventoryURL"),
                        channelUrl(port, c, "UpdateInventory"));
        xml += property(c.keyPrefix + QStringLiteral("_GetBookingURL"), channelUrl(port, c, "GetBooking"));
    }
    xml += QStringLiteral("      </Properties>\n    </Configuration>\n");
    xml += QStringLiteral("    <Configuration Id=\"%1\" Owner=\"%2\">\n")
               .arg(DemoCustomerId, DemoOwner.toHtmlEscaped());
    xml += QStringLiteral("      <Active>1</Active>\n      <Alerts/>\n"
                          "      <CreationDate>2021-03-15 10:00:00</CreationDate>\n"
                          "      <UpdateCount>1843</UpdateCount>\n      <LaunchCount>57</LaunchCount>\n"
                          "      <CreatedStaysCount>212</CreatedStaysCount>\n"
                          "      <ModifiedStaysCount>48</ModifiedStaysCount>\n"
                          "      <CancelledStaysCount>19</CancelledStaysCount>\n");
    xml += QStringLiteral("      <LastUpdate>%1</LastUpdate>\n      <LastLaunch>%1</LastLaunch>\n")
               .arg(now.addDays(-1).toString(DateTimeFormat));
    xml += QStringLiteral("      <LastIP>127.0.0.1</LastIP>\n      <Error></Error>\n"
                          "      <Version>01.00.0</Version>\n      <Properties>\n");
    for (const DemoChannel &c : channels) {
        xml += property(c.keyPrefix + QStringLiteral("_Activated"), QStringLiteral("True"));
        xml += property(c.keyPrefix + QStringLiteral("_UserName"), c.userName);
        xml += property(c.keyPrefix + QStringLiteral("_Password"), storedPassword(c));
        xml += property(c.keyPrefix + QStringLiteral("_HotelId"), c.hotelId);
        xml += property(c.keyPrefix + QStringLiteral("_HotelId"), QStringLiteral("WRONG-HOTEL"),
                        QStringLiteral("ANOTHER-DATABASE"));
    }
    xml += QStringLiteral("      </Properties>\n    </Configuration>\n  </Configurations>\n</Velmora>\n");
    return xml.toUtf8();
}

QByteArray inventoryAnswer(bool withWarning) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<message>\n  <success>OK</success>\n";
    if (withWarning)
        xml += "  <warning type=\"Inventory\" message=\"AP-FAM fermée à la vente\">"
               "<comment>Quantités ignorées pour ce type</comment></warning>\n";
    return xml + "</message>\n";
}

// One update run as the program makes it: per channel in run order, its bookings stored one by
// one, each checked right after it is; then per channel in run order, its upload, holding back
// every pending booking, those of this run included.
void expectRun(int step, const DemoHotel &hotel, const QList<DemoChannel> &channels,
               const QMap<QString, QList<DemoBooking>> &answers, ExpectedOutcome &expected) {
    ExpectedCounters counters;
    counters.step = step;
    for (const DemoChannel &c : channels) {
        for (const DemoBooking &b : answers.value(c.id)) {
            storeBooking(c, b, step, expected.stays);
            if (const std::optional<QString> alert =
                    overbookingAlert(hotel, c, expected.stays, expected.stays.size() - 1))
                expected.alerts.append({step, *alert});
            if (c.id == QLatin1String("AVAILPRO")) {
                counters.created += b.action == QLatin1String("Create");
                counters.modified += b.action == QLatin1String("Modify");
                counters.cancelled += b.action == QLatin1String("Cancel");
            }
        }
    }
    for (const DemoChannel &c : channels) {
        const UploadCount upload = countUpload(hotel, c, expected.today, expected.stays, step);
        expected.availability += upload.rows;
        if (upload.bookingsHeldBack > 0)
            expected.heldBack.append({step, c.id, upload.bookingsHeldBack});
    }
    expected.counters.append(counters);
}

// The front desk's sale of every room still free, pending bookings counted, of one type of
// `channel` on one night: preferably a night on which a pending booking already holds a room of
// that type, so that the sale leaves the channel's count at 0 only once that booking is held back.
QList<FrontDeskRoom> lastRoomSale(const DemoHotel &hotel, const DemoChannel &channel, const QDate &today,
                                  const QList<ExpectedStay> &stays) {
    const QList<ExpectedAvailability> rows = countUpload(hotel, channel, today, stays, 2).rows;
    // The last room, one reservation: a night with one room left, one that a pending booking
    // also holds when there is one.
    const ExpectedAvailability *chosen = nullptr;
    for (const auto &[lastRoom, withPending] :
         {std::pair{true, true}, {true, false}, {false, true}, {false, false}}) {
        for (const ExpectedAvailability &row : rows)
            if (row.date > today && row.quantity > 0 && (!lastRoom || row.quantity == 1) &&
                (!withPending || row.pendingRooms > 0) && (!chosen || row.date < chosen->date))
                chosen = &row;
        if (chosen)
            break;
    }
    if (!chosen)
        throw Error(QStringLiteral("the demo hotel has no free room for the front desk to sell"));

    int nextId = hotel.largestId();
    const int stayId = ++nextId;
    QList<FrontDeskRoom> sale;
    for (const DemoRoom &room : hotel.rooms) {
        if (sale.size() == chosen->quantity)
            break;
        if (room.types[channel.roomTypeIndex - 1] != chosen->type ||
            !(room.validFrom <= chosen->date && chosen->date < room.validUntil))
            continue;
        // The room is free when selling it lowers the hotel's count.
        DemoHotel probe = hotel;
        probe.stays.append({stayId, 201, QStringLiteral("C")});
        probe.reservations.append({0, stayId, room.id, chosen->date, chosen->date.addDays(1)});
        if (hotelFreeRooms(probe, channel.roomTypeIndex, chosen->type, chosen->date) ==
            hotelFreeRooms(hotel, channel.roomTypeIndex, chosen->type, chosen->date))
            continue;
        sale.append({stayId, 201, 0, room.id, chosen->date, chosen->date.addDays(1), 0});
    }
    for (FrontDeskRoom &room : sale)
        room.reservationId = ++nextId;
    const int modificationId = ++nextId;
    for (FrontDeskRoom &room : sale)
        room.modificationId = modificationId;
    return sale;
}

void addFrontDeskSale(DemoHotel &hotel, const QList<FrontDeskRoom> &sale) {
    for (const FrontDeskRoom &room : sale) {
        if (std::none_of(hotel.stays.begin(), hotel.stays.end(),
                         [&](const DemoStay &s) { return s.id == room.stayId; }))
            hotel.stays.append({room.stayId, room.partnerId, QStringLiteral("C")});
        hotel.reservations.append({room.reservationId, room.stayId, room.roomId, room.from, room.until});
    }
}

} // namespace

QString schemaFile() {
    const QString installed =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/velmora-tarvix/schema/sqlite.sql");
    if (QFileInfo::exists(installed))
        return QFileInfo(installed).canonicalFilePath();
    return QStringLiteral(VELMORA_SOURCE_DIR "/database/schema/sqlite.sql");
}

void createDemoFolder(const QString &folder, int port, const QDateTime &now) {
    const QDir dir(folder);
    if (dir.exists(QStringLiteral("Hotel.db")))
        throw Error(QStringLiteral("%1 already holds a demo hotel: use an empty folder").arg(folder));
    if (!QDir().mkpath(dir.filePath(QStringLiteral("sim/responses"))))
        throw Error(QStringLiteral("cannot create %1").arg(dir.filePath(QStringLiteral("sim/responses"))));

    const QDate today = now.date();
    const QList<DemoChannel> channels{chamonixResaChannel(), availProChannel()};
    const DemoHotel hotel = generateDemoHotel(today, now);
    createDatabase(dir.filePath(QStringLiteral("Hotel.db")), hotel);

    writeFile(dir.filePath(QStringLiteral("Database.ini")),
              "; Velmora Tarvix demo: the hotel database is the SQLite file beside this one.\n"
              "[dtmDatabase: TcxPropertiesStoreComponent]\n"
              "Database=\"./Hotel.db\"\n"
              "IdGenPacketSize=10\n");
    writeFile(dir.filePath(QStringLiteral("VelmoraTarvix.ini")), settingsFile(port, channels), true);

    const QDir responses(dir.filePath(QStringLiteral("sim/responses")));
    writeFile(responses.filePath(QStringLiteral("Php_Velmora.GetConfig.php")),
              configurationXml(port, channels, now));

    ExpectedOutcome expected;
    expected.today = today;
    expected.customerId = DemoCustomerId;
    QMap<QString, QList<DemoBooking>> firstAnswers;
    for (const DemoChannel &c : channels) {
        firstAnswers.insert(c.id, generateDemoBookings(c.id, today, now));
        writeFile(responses.filePath(c.path + QStringLiteral("_GetBooking")),
                  bookingResponseXml(c.hotelId, firstAnswers.value(c.id)));
        writeFile(responses.filePath(c.path + QStringLiteral("_UpdateInventory")),
                  inventoryAnswer(c.id == QLatin1String("AVAILPRO")));
        expected.channels.append(
            {c.id, c.userName, storedPassword(c), c.hotelId, c.roomTypeIndex, c.dayCount});
    }
    expectRun(1, hotel, channels, firstAnswers, expected);

    // The second step: the front desk sells the last room of a type on a night that AvailPro
    // then sells again; Chamonix-Resa has nothing new.
    const DemoChannel availPro = availProChannel();
    expected.frontDesk = lastRoomSale(hotel, availPro, today, expected.stays);
    DemoHotel later = hotel;
    addFrontDeskSale(later, expected.frontDesk);
    const FrontDeskRoom &sold = expected.frontDesk.first();
    const QString soldType = std::find_if(hotel.rooms.begin(), hotel.rooms.end(),
                                          [&](const DemoRoom &r) { return r.id == sold.roomId; })
                                 ->types[availPro.roomTypeIndex - 1]
                                 .value_or(QString());
    QMap<QString, QList<DemoBooking>> secondAnswers;
    secondAnswers.insert(availPro.id, {frontDeskConflictBooking(soldType, sold.from, now)});
    const QDir secondStep(dir.filePath(QStringLiteral("sim/step2")));
    if (!QDir().mkpath(secondStep.path()))
        throw Error(QStringLiteral("cannot create %1").arg(secondStep.path()));
    for (const DemoChannel &c : channels)
        writeFile(secondStep.filePath(c.path + QStringLiteral("_GetBooking")),
                  bookingResponseXml(c.hotelId, secondAnswers.value(c.id)));
    expectRun(2, later, channels, secondAnswers, expected);
    // The third step: every answer holds the channel's whole history again, each version of it
    // known; the uploads hold back the same pending bookings as the second run's.
    expectRun(3, later, channels, {}, expected);
    expected.write(dir.filePath(QStringLiteral("expected.txt")));
}

namespace {

std::optional<int> stepStart(const QString &folder, const QString &markerName) {
    QFile marker(QDir(folder).filePath(markerName));
    if (!marker.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const int first = QString::fromUtf8(marker.readAll()).section(QLatin1Char('\t'), 1).trimmed().toInt(&ok);
    if (!ok)
        throw Error(QStringLiteral("%1 is damaged").arg(marker.fileName()));
    return first;
}

// Marks the requests that follow as the next run's.
void markNextRun(const QDir &dir, const QString &markerName) {
    int last = 0;
    for (const ReceivedRequest &request : readReceivedRequests(dir.filePath(QStringLiteral("sim"))))
        last = std::max(last, request.number);
    writeFile(dir.filePath(markerName), QStringLiteral("firstRequest\t%1\n").arg(last + 1).toUtf8());
}

} // namespace

std::optional<int> secondStepStart(const QString &folder) {
    return stepStart(folder, SecondStepMarker);
}

std::optional<int> thirdStepStart(const QString &folder) {
    return stepStart(folder, ThirdStepMarker);
}

QList<int> stepStarts(const QString &folder) {
    QList<int> starts{1};
    if (const std::optional<int> second = secondStepStart(folder)) {
        starts << *second;
        if (const std::optional<int> third = thirdStepStart(folder))
            starts << *third;
    }
    return starts;
}

void prepareSecondStep(const QString &folder, const QDateTime &now) {
    const QDir dir(folder);
    const ExpectedOutcome expected = ExpectedOutcome::read(dir.filePath(QStringLiteral("expected.txt")));
    if (secondStepStart(folder))
        throw Error(QStringLiteral("%1 has had its second step already").arg(folder));
    if (expected.frontDesk.isEmpty())
        throw Error(QStringLiteral("%1 plans no second step").arg(folder));
    if (expected.today != now.date())
        throw Error(QStringLiteral("%1 was made for %2: create a fresh demo folder")
                        .arg(folder, expected.today.toString(QStringLiteral("yyyy-MM-dd"))));
    const QString hotelFile = dir.filePath(QStringLiteral("Hotel.db"));
    if (!QFileInfo::exists(hotelFile))
        throw Error(QStringLiteral("%1 does not exist").arg(hotelFile));

    // The front desk's reservation, as the hotel application records one: its stay, a
    // reservation per room and the planning change that tells the channels' uploads.
    const QString name = QStringLiteral("velmora-demo-step2");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(hotelFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            throw Error(db.lastError().text());
        try {
            QSqlQuery query(db);
            db.transaction();
            const FrontDeskRoom &first = expected.frontDesk.first();
            execute(query,
                    QStringLiteral(
                        "insert into t_Sejour (IdSejour, IdPartenaire, txtStatutSejour) values (?, ?, 'C')"),
                    {first.stayId, first.partnerId});
            for (const FrontDeskRoom &room : expected.frontDesk)
                execute(
                    query,
                    QStringLiteral("insert into t_Resa (IdResa, IdSejour, IdChambre, dtDebutResa, dtFinResa) "
                                   "values (?, ?, ?, ?, ?)"),
                    {room.reservationId, room.stayId, room.roomId, dayText(room.from), dayText(room.until)});
            execute(
                query,
                QStringLiteral("insert into t_Modification (IdModification, txtCategorieModification, "
                               "dtModification) values (?, ?, ?)"),
                {first.modificationId, QStringLiteral("Création réservation"), now.toString(DateTimeFormat)});
            query.finish();
            if (!db.commit())
                throw Error(db.lastError().text());
        } catch (...) {
            db.rollback();
            db.close();
            throw;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);

    // The simulator reads its answers at each request: the next run gets the second ones.
    const QDir answers(dir.filePath(QStringLiteral("sim/step2")));
    const QDir responses(dir.filePath(QStringLiteral("sim/responses")));
    for (const QString &entry : answers.entryList(QDir::Files)) {
        QFile source(answers.filePath(entry));
        if (!source.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("cannot read %1: %2").arg(source.fileName(), source.errorString()));
        writeFile(responses.filePath(entry), source.readAll());
    }
    markNextRun(dir, SecondStepMarker);
}

void prepareThirdStep(const QString &folder) {
    const QDir dir(folder);
    if (!secondStepStart(folder))
        throw Error(QStringLiteral("%1 has not had its second step").arg(folder));
    if (thirdStepStart(folder))
        throw Error(QStringLiteral("%1 has had its third step already").arg(folder));
    // The simulator keeps every version it has answered and re-serves them all while the
    // switch file is there.
    const QDir responses(dir.filePath(QStringLiteral("sim/responses")));
    for (const QString &entry : responses.entryList({QStringLiteral("*_GetBooking")}, QDir::Files))
        writeFile(responses.filePath(entry + QStringLiteral(".reserve")), {});
    markNextRun(dir, ThirdStepMarker);
}

} // namespace velmora::demo
