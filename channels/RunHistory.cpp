#include "channels/RunHistory.h"

#include "common/Error.h"

// Placeholder bodies: the history's storage comes next.
namespace velmora {

namespace {
[[noreturn]] void notBuilt() {
    throw Error(QStringLiteral("Historique des mises à jour non disponible."));
}
} // namespace

RunHistory::RunHistory() = default;
RunHistory::~RunHistory() = default;
void RunHistory::open(const QString &) { notBuilt(); }
void RunHistory::close() {}
bool RunHistory::isOpen() const { return m_open; }
void RunHistory::append(const RunRecord &) { notBuilt(); }
int RunHistory::purge(int) { notBuilt(); }
std::optional<QDateTime> RunHistory::lastRealUploadStart() const { return std::nullopt; }

RunHistoryReader::RunHistoryReader(const QString &) { notBuilt(); }
RunHistoryReader::~RunHistoryReader() = default;
QList<RunRecord> RunHistoryReader::lastRuns(int) const { notBuilt(); }
QList<RunRecord> RunHistoryReader::since(const QDateTime &) const { notBuilt(); }
std::optional<RunRecord> RunHistoryReader::lastOf(const QString &, bool (*)(const RunRecord &)) const {
    notBuilt();
}

} // namespace velmora
