// velmora-demo: a demo data folder for Velmora Tarvix, and what a run made of it.
//
//   velmora-demo create DIR --port N   writes DIR (hotel database, settings, the simulator's
//                                      answers under DIR/sim/responses, DIR/expected.txt) for the
//                                      simulator listening on 127.0.0.1:N
//   velmora-demo step2 DIR             prepares the second run: the front desk sells a room that
//                                      AvailPro's next answer sells again
//   velmora-demo step3 DIR             prepares the third run: each channel serves its whole
//                                      history again, every version already stored
//   velmora-demo report DIR            prints the run's log, what the channels received and the
//                                      rows of t_SejourInternet
//   velmora-demo check DIR             compares them with DIR/expected.txt; exit code 1 and one
//                                      line per difference when they differ
//
// Exit codes: 0 success, 1 a difference (check) or a failure, 2 a wrong command line.

#include "tools/demo/DemoCheck.h"
#include "tools/demo/DemoFolder.h"
#include "tools/demo/DemoReport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>
#include <cstdio>
#include <exception>

using namespace velmora::demo;

namespace {

int usage() {
    std::fprintf(stderr, "usage: velmora-demo create DIR --port N\n"
                         "       velmora-demo step2 DIR\n"
                         "       velmora-demo step3 DIR\n"
                         "       velmora-demo report DIR\n"
                         "       velmora-demo check DIR\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() < 2)
        return usage();
    const QString &command = arguments[0];
    const QString &folder = arguments[1];
    QTextStream out(stdout);
    QTextStream err(stderr);
    try {
        if (command == QLatin1String("create")) {
            bool ok = false;
            const int port = arguments.size() == 4 && arguments[2] == QLatin1String("--port")
                                 ? arguments[3].toInt(&ok)
                                 : 0;
            if (!ok || port <= 0 || port > 65535)
                return usage();
            createDemoFolder(folder, port, QDateTime::currentDateTime());
            out << "demo data folder " << folder << " ready for the simulator on 127.0.0.1:" << port << '\n';
            return 0;
        }
        if (arguments.size() != 2)
            return usage();
        if (command == QLatin1String("step2")) {
            prepareSecondStep(folder, QDateTime::currentDateTime());
            out << "demo data folder " << folder
                << " ready for its second run: a front-desk reservation and a new AvailPro booking\n";
            return 0;
        }
        if (command == QLatin1String("step3")) {
            prepareThirdStep(folder);
            out << "demo data folder " << folder
                << " ready for its third run: the channels serve their whole history again\n";
            return 0;
        }
        if (command == QLatin1String("report")) {
            printReport(folder, out);
            return 0;
        }
        if (command == QLatin1String("check")) {
            const QStringList differences = checkDemoFolder(folder);
            if (differences.isEmpty()) {
                out << "check: the run produced exactly what " << folder << "/expected.txt says\n";
                return 0;
            }
            err << "check: " << differences.size() << " difference(s) with " << folder << "/expected.txt\n";
            for (const QString &difference : differences)
                err << "  " << difference << '\n';
            return 1;
        }
    } catch (const std::exception &e) {
        out.flush();
        err << "velmora-demo " << command << ": " << QString::fromUtf8(e.what()) << '\n';
        return 1;
    }
    return usage();
}
