#include "support/TestApplication.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <memory>
#include <vector>

namespace velmora::test {

void ensureApplication() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "velmora-tests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

QString makeTempFolder() {
    static std::vector<std::unique_ptr<QTemporaryDir>> folders;
    folders.push_back(std::make_unique<QTemporaryDir>());
    return folders.back()->path();
}

} // namespace velmora::test
