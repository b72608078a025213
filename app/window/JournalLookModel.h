#pragma once

#include "log/LogKind.h"

#include <QColor>
#include <QIdentityProxyModel>

namespace velmora {

// The journal's lines as the window shows them: the log's own view (LogViewModel, which knows no
// colours) with the look of each line's kind. Errors are red with the desktop's error icon,
// warnings orange with its warning icon, overbooking alerts purple and bold with its information
// icon (icons on the text column); information keeps the style's colours. The tooltip is the line's whole
// text, wrapped, so that a long line reads on screen.
class JournalLookModel : public QIdentityProxyModel {
    Q_OBJECT
public:
    explicit JournalLookModel(QObject *parent = nullptr);

    // The text colour of a kind; invalid for information (the style's own).
    static QColor colourOf(LogKind kind);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

} // namespace velmora
