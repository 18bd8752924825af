#include "monitor/MonitorView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStyleHints>

#include <functional>

using namespace Qt::Literals::StringLiterals;

// The edit menu.

QMenu *MonitorView::createStandardContextMenu() {
    auto *menu = new QMenu(this);
    const bool shortcuts = QGuiApplication::styleHints()->showShortcutsInContextMenus();
    // Each entry with the test of whether it can act now.
    QList<std::pair<QAction *, std::function<bool()>>> entries;
    // Qt's own texts of a text box's menu, so that they read as in the entry fields' menus in
    // the language Qt was given at start.
    const auto add = [&](const char *text, QKeySequence::StandardKey key,
                         std::function<bool()> enabled, auto &&slot) {
        QString label = QCoreApplication::translate("QLineEdit", text);
        if (shortcuts && key != QKeySequence::UnknownKey)
            label += u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
        QAction *action = menu->addAction(label);
        connect(action, &QAction::triggered, this, slot);
        entries.append({action, std::move(enabled)});
    };
    const auto selected = [this] { return m_model.hasSelection(); };
    add(
        "&Undo", QKeySequence::Undo, [this] { return m_model.canUndo(); },
        [this] {
            m_model.undo();
            operatorEdited();
        });
    add(
        "&Redo", QKeySequence::Redo, [this] { return m_model.canRedo(); },
        [this] {
            m_model.redo();
            operatorEdited();
        });
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, selected, [this] { cut(); });
    add("&Copy", QKeySequence::Copy, selected, [this] { copy(); });
    add(
        "&Paste", QKeySequence::Paste,
        [] { return !QGuiApplication::clipboard()->text().isEmpty(); }, [this] { paste(); });
    add("Delete", QKeySequence::UnknownKey, selected, [this] {
        m_model.deleteSelection();
        operatorEdited();
    });
    menu->addSeparator();
    add(
        "Select All", QKeySequence::SelectAll,
        [this] { return m_model.length() > 0 && !m_model.allSelected(); }, [this] { selectAll(); });

    // Traffic goes on while the menu is open; the entries follow it, and the clipboard.
    const auto refresh = [entries] {
        for (const auto &[action, enabled] : entries)
            action->setEnabled(enabled());
    };
    refresh();
    connect(this, &MonitorView::editStateChanged, menu, refresh);
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, menu, refresh);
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
