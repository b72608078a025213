#pragma once

#include <QStringList>
#include <string>
#include <vector>

namespace velmora::test {

// Lines as standard strings, so that a failing comparison prints them readably.
inline std::vector<std::string> text(const QStringList &lines) {
    std::vector<std::string> result;
    for (const QString &line : lines)
        result.push_back(line.toStdString());
    return result;
}

} // namespace velmora::test
