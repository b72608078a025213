#pragma once

#include "database/SqlParameters.h"

#include <QSqlQuery>
#include <QString>

namespace velmora {

class TdtmDatabase;

// Base of the database module (TdtmDatabase): OpenQuery and ExecQuery run their statement on its
// main connection. Nothing stays prepared from one call to the next, and the wait cursor shows
// while a statement runs. The data modules call them on the database module they are given.
class TdtmCustom {
public:
    virtual ~TdtmCustom() = default;

    // Runs a select; the rows are read from the returned query, which should be finished (or
    // destroyed) once read so that it holds no read lock.
    QSqlQuery OpenQuery(const QString &sql, const SqlParameters &parameters = {});
    // Runs any other statement; returns the number of rows affected.
    int ExecQuery(const QString &sql, const SqlParameters &parameters = {});

protected:
    virtual TdtmDatabase &database() = 0;
};

} // namespace velmora
