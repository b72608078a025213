#include "app/window/JournalLookModel.h"

#include "app/window/LogViewModel.h"

#include <QApplication>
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
    case LogKind::Alert:
        return QColor(0xd0, 0x70, 0x00);
    case LogKind::Information:
        break;
    }
    return {};
}

QVariant JournalLookModel::data(const QModelIndex &index, int role) const {
    if (role != Qt::ForegroundRole && role != Qt::DecorationRole && role != Qt::ToolTipRole)
        return QIdentityProxyModel::data(index, role);
    if (role == Qt::ToolTipRole) {
        // Rich text wraps to the screen; a plain tooltip would be one line as long as the text.
        const QString text = QIdentityProxyModel::data(index, role).toString();
        return text.isEmpty() ? QVariant() : QVariant(Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
    }
    const auto kind = static_cast<LogKind>(QIdentityProxyModel::data(index, LogViewModel::KindRole).toInt());
    if (kind == LogKind::Information)
        return {};
    if (role == Qt::ForegroundRole)
        return colourOf(kind);
    if (index.column() != LogViewModel::TextColumn)
        return {};
    return QApplication::style()->standardIcon(kind == LogKind::Error ? QStyle::SP_MessageBoxCritical
                                                                      : QStyle::SP_MessageBoxWarning);
}

} // namespace velmora
