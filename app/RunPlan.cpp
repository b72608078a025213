#include "app/RunPlan.h"

#include "app/UpdateRun.h"
#include "common/ChannelTable.h"

#include <algorithm>

namespace velmora {

bool RunPlan::uploads() const {
    return std::ranges::any_of(steps, [](const RunStep &step) { return step.kind == RunStep::Kind::Upload; });
}

qsizetype RunPlan::lastStepOf(const QString &channel) const {
    for (qsizetype i = steps.size() - 1; i >= 0; --i)
        if (steps[i].isChannelWork() && steps[i].channel == channel)
            return i;
    return -1;
}

namespace {

// The channels' work: every download, then every upload; or per channel its upload, then its
// download.
QList<RunStep> channelWork(bool bookingsFirst) {
    QList<RunStep> steps;
    for (const ChannelDefinition &channel : channelTable()) {
        if (bookingsFirst)
            steps << RunStep::download(channel.id);
        else
            steps << RunStep::upload(channel.id) << RunStep::download(channel.id);
    }
    if (bookingsFirst)
        for (const ChannelDefinition &channel : channelTable())
            steps << RunStep::upload(channel.id);
    return steps;
}

} // namespace

RunPlan RunPlan::full(bool scheduled, bool autoUpdateActive, bool bookingsFirst) {
    RunPlan plan;
    plan.openingLines = {UpdateRun::autoUpdateLine(false), QStringLiteral("Debut de la mise à jour")};
    plan.steps = {{RunStep::Kind::WaitingAnswers},
                  {RunStep::Kind::Database},
                  {RunStep::Kind::PurgeLog},
                  {RunStep::Kind::PurgeSejourInternet},
                  {RunStep::Kind::Configuration}};
    if (scheduled)
        plan.steps.append(RunStep(RunStep::Kind::PlanningTest));
    plan.steps << channelWork(bookingsFirst);
    plan.downloadsSideBySide = bookingsFirst;
    plan.closingLines = {UpdateRun::autoUpdateLine(autoUpdateActive)};
    plan.reportsCounters = true;
    plan.movesLastSuccessfulRun = true;
    return plan;
}

RunPlan RunPlan::push(bool bookingsFirst) {
    RunPlan plan;
    plan.openingLines = {UpdateRun::PushLine};
    plan.steps = {{RunStep::Kind::Look}, {RunStep::Kind::WaitingAnswers}, {RunStep::Kind::Database}};
    plan.defersWhenHeld = true;
    if (bookingsFirst) {
        // The planning changed: the uploads go whatever the downloads bring.
        plan.steps << channelWork(true);
        plan.downloadsSideBySide = true;
        plan.reportsCounters = true;
        plan.reportsOnlyWhenNotEmpty = true;
    } else {
        // The earlier push downloads nothing: it has no counts to report.
        for (const ChannelDefinition &channel : channelTable())
            plan.steps << RunStep::upload(channel.id);
    }
    return plan;
}

RunPlan RunPlan::pull(bool bookingsFirst) {
    RunPlan plan;
    plan.openingLines = {UpdateRun::PullLine};
    plan.steps = {{RunStep::Kind::WaitingAnswers}, {RunStep::Kind::Database}};
    plan.defersWhenHeld = true;
    // Every downloaded booking is counted in one report: the pull's own.
    plan.reportsCounters = true;
    if (bookingsFirst) {
        for (const ChannelDefinition &channel : channelTable())
            plan.steps << RunStep::download(channel.id);
        // A booking one channel sold must reach the other channel now, not at the next planning
        // change: the uploads go when the downloads stored one.
        plan.steps << RunStep(RunStep::Kind::NewBookingsTest);
        plan.downloadsSideBySide = true;
        for (const ChannelDefinition &channel : channelTable())
            plan.steps << RunStep::upload(channel.id);
        plan.reportsOnlyWhenNotEmpty = true;
    } else {
        for (const ChannelDefinition &channel : channelTable())
            plan.steps << RunStep::download(channel.id);
    }
    return plan;
}

} // namespace velmora
