#pragma once

#include "app/window/LogViewModel.h"

#include <QColor>
#include <QIdentityProxyModel>

namespace velmora {

// The journal's lines as the window shows them: the log's own view (LogViewModel, which knows no
// colours) with the look of each line's kind. Errors are red with the desktop's error icon,
// warnings orange with its warning icon (on the text column), plain lines keep the style's
// colours. The tooltip is the line's whole text, wrapped, so that a long line reads on screen.
class JournalLookModel : public QIdentityProxyModel {
    Q_OBJECT
public:
    explicit JournalLookModel(QObject *parent = nullptr);

    // The text colour of a kind; invalid for a plain line (the style's own).
    static QColor colourOf(LogViewModel::Kind kind);

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

} // namespace velmora
