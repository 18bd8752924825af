#include "monitor/MonitorView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStyleHints>

using namespace Qt::Literals::StringLiterals;

// The edit menu.

QMenu *MonitorView::createStandardContextMenu() {
    auto *menu = new QMenu(this);
    const bool selected = m_model.hasSelection();
    const bool shortcuts = QGuiApplication::styleHints()->showShortcutsInContextMenus();
    // Qt's own texts of a text box's menu, so that they read as in the entry fields' menus in
    // the language Qt was given at start.
    const auto add = [&](const char *text, QKeySequence::StandardKey key, bool enabled,
                         auto &&slot) {
        QString label = QCoreApplication::translate("QLineEdit", text);
        if (shortcuts && key != QKeySequence::UnknownKey)
            label += u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
        QAction *action = menu->addAction(label);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, slot);
    };
    add("&Undo", QKeySequence::Undo, m_model.canUndo(), [this] {
        m_model.undo();
        operatorEdited();
    });
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, selected, [this] { cut(); });
    add("&Copy", QKeySequence::Copy, selected, [this] { copy(); });
    add("&Paste", QKeySequence::Paste, !QGuiApplication::clipboard()->text().isEmpty(),
        [this] { paste(); });
    add("Delete", QKeySequence::UnknownKey, selected, [this] {
        m_model.deleteSelection();
        operatorEdited();
    });
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, m_model.length() > 0 && !m_model.allSelected(),
        [this] {
            m_model.selectAll();
            operatorEdited();
        });
    return menu;
}

void MonitorView::showContextMenu(const QPoint &globalPosition) {
    // The Menu key reaches the pane after the platform has opened the menu for it.
    if (QApplication::activePopupWidget())
        return;
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

void MonitorView::contextMenuEvent(QContextMenuEvent *event) {
    if (event->reason() == QContextMenuEvent::Mouse)
        showContextMenu(event->globalPos());
    else
        showContextMenu(keyboardMenuPosition());
    event->accept();
}

// Below the caret, or at the pane's edge when the caret is scrolled out of view.
QPoint MonitorView::keyboardMenuPosition() const {
    const QPoint below = caretRect().bottomLeft();
    const QRect area = viewport()->rect();
    return viewport()->mapToGlobal(QPoint(std::clamp(below.x(), area.left(), area.right()),
                                          std::clamp(below.y(), area.top(), area.bottom())));
}
