#include "database/Metadata.h"

#include "common/Clock.h"
#include "common/Error.h"
#include "database/TdtmDatabase.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace velmora {

namespace {

QString upperAscii(const QString &text) {
    QString result = text;
    for (QChar &c : result)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return result;
}

} // namespace

QString Metadata::catalogueName(const QString &name) {
    return upperAscii(name).left(NameLength);
}

const QList<QPair<QString, QString>> &Metadata::primaryKeys() {
    static const QList<QPair<QString, QString>> keys = {
        {"t_Action", "IdAction"},
        {"t_Chambre", "IdChambre"},
        {"t_Client", "IdClient"},
        {"t_Condition", "IdCondition"},
        {"t_Conso", "IdConso"},
        {"t_Modification", "IdModification"},
        {"t_Partenaire", "IdPartenaire"},
        {"t_Produit", "IdProduit"},
        {"t_Rapport", "IdRapport"},
        {"t_Reglement", "IdReglement"},
        {"t_Repertoire", "IdRepertoire"},
        {"t_Resa", "IdResa"},
        {"t_Sejour", "IdSejour"},
        {"t_TVAResa", "IdTVAResa"},
        {"t_TypeResa", "IdTypeResa"},
        {"t_TypeResaTVA", "IdTypeResaTVA"},
        {"t_Utilisateur", "IdUtilisateur"},
        {"t_Ticket", "IdTicket"},
        {"t_Evenement", "IdEvenement"},
        {"t_Fournisseur", "IdFournisseur"},
        {"t_Parametre", "txtNomParametre"},
        {"t_SejourInternet", "IdSejourInternet"},
        {"t_Pays", "txtCodePays"},
        {"t_RegleTarifResa", "IdRegleTarifResa"},
    };
    return keys;
}

void Metadata::add(const QString &table, const QString &column) {
    m_columns.insert({catalogueName(table), catalogueName(column)}, false);
}

void Metadata::load(TdtmDatabase &database) {
    QElapsedTimer timer;
    timer.start();
    m_columns.clear();

    QSqlDatabase connection = database.GetConnection();
    const QStringList tableList = connection.tables(QSql::Tables);
    QSet<QString> tables;
    for (const QString &table : tableList)
        tables.insert(upperAscii(table));

    // The driver's column catalogue, table by table; a driver that delivers none of it falls
    // back to the application's own column table.
    bool catalogueRead = false;
    if (!m_catalogueUnavailable) {
        for (const QString &table : tableList) {
            const QSqlRecord record = connection.record(table);
            for (int i = 0; i < record.count(); ++i) {
                add(table, record.fieldName(i));
                catalogueRead = true;
            }
        }
    }
    if (!catalogueRead && (m_catalogueUnavailable || !tableList.isEmpty())) {
        m_columns.clear();
        database.WriteTrace(QStringLiteral(
            "Unable to load metadata using SetSchemaInfo, application will use t_Champ table."));
        QSqlQuery query = database.OpenQuery(
            QStringLiteral("select txtNomTable as TABLE_NAME, txtNomChamp as COLUMN_NAME from t_Champ"));
        const int tableField = query.record().indexOf(QStringLiteral("TABLE_NAME"));
        const int columnField = query.record().indexOf(QStringLiteral("COLUMN_NAME"));
        while (query.next()) {
            const QString table = query.value(tableField).toString();
            if (tables.contains(upperAscii(table)))
                add(table, query.value(columnField).toString());
        }
        query.finish();
    }

    for (const auto &[table, column] : primaryKeys())
        markPrimaryKey(table, column);

    const qint64 elapsed = timer.elapsed();
    database.WriteTrace(QString::asprintf("Metadata loaded in %.2d.%.3d seconds.",
                                          static_cast<int>((elapsed / 1000) % 60),
                                          static_cast<int>(elapsed % 1000)));
}

void Metadata::markPrimaryKey(const QString &table, const QString &column) {
    auto it = m_columns.find({catalogueName(table), catalogueName(column)});
    if (it == m_columns.end())
        throw Error(QStringLiteral("Champ <%1> non trouvé dans la table <%2>").arg(column, table));
    it.value() = true;
}

bool Metadata::contains(const QString &table, const QString &column) const {
    return m_columns.contains({catalogueName(table), catalogueName(column)});
}

bool Metadata::isPrimaryKey(const QString &table, const QString &column) const {
    return m_columns.value({catalogueName(table), catalogueName(column)}, false);
}

} // namespace velmora
