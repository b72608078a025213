#include "app/window/JournalLookModel.h"

#include "app/window/LogViewModel.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QStyle>
#include <QTextDocument>

namespace velmora {

JournalLookModel::JournalLookModel(QObject *parent)
    : QIdentityProxyModel(parent) {}

QColor JournalLookModel::colourOf(LogKind kind) {
    // Dark enough to read on a light background, light enough on a dark one.
    switch (kind) {
    case LogKind::Error:
        return QColor(0xd0, 0x1c, 0x1c);
    case LogKind::Warning:
        return QColor(0xd0, 0x70, 0x00);
    case LogKind::Alert:
        // Neither the red of a failed step nor the orange of routine warnings: an overbooking
        // asks for the staff's action, and must not drown among the "non déduite" lines.
        return QColor(0x8e, 0x24, 0xaa);
    case LogKind::Information:
        break;
    }
    return {};
}

QVariant JournalLookModel::data(const QModelIndex &index, int role) const {
    if (role != Qt::ForegroundRole && role != Qt::DecorationRole && role != Qt::ToolTipRole &&
        role != Qt::FontRole)
        return QIdentityProxyModel::data(index, role);
    if (role == Qt::ToolTipRole) {
        // Rich text wraps to the screen; a plain tooltip would be one line as long as the text.
        const QString text = QIdentityProxyModel::data(index, role).toString();
        return text.isEmpty() ? QVariant() : QVariant(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
    }
    const auto kind = static_cast<LogKind>(QIdentityProxyModel::data(index, LogViewModel::KindRole).toInt());
    if (kind == LogKind::Information)
        return {};
    if (role == Qt::FontRole) {
        if (kind != LogKind::Alert)
            return {};
        QFont bold = QApplication::font();
        bold.setBold(true);
        return bold;
    }
    if (role == Qt::ForegroundRole)
        return colourOf(kind);
    if (index.column() != LogViewModel::TextColumn)
        return {};
    return QApplication::style()->standardIcon(kind == LogKind::Error   ? QStyle::SP_MessageBoxCritical
                                               : kind == LogKind::Alert ? QStyle::SP_MessageBoxInformation
                                                                        : QStyle::SP_MessageBoxWarning);
}

} // namespace velmora
