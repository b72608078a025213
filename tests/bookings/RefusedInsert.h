#pragma once

#include "support/TestDatabase.h"

namespace velmora::test {

// Makes the database refuse any t_SejourInternet row whose partner is "REFUSED", as a hotel
// database's own rules might, so that a booking fails after its earlier version was touched.
inline void refuseInternetStaysFromPartnerRefused(TestDatabase &db) {
    if (db.engine() == Engine::SQLite)
        db.exec(
            "create trigger refuse before insert on t_SejourInternet "
            "when new.txtNomPartenaireSejourInternet = 'REFUSED' begin select raise(abort, 'refused'); end");
    else
        db.exec("alter table t_SejourInternet add constraint refuse check "
                "(txtNomPartenaireSejourInternet <> 'REFUSED')");
}

} // namespace velmora::test
