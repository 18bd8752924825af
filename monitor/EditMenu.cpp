#include "monitor/EditMenu.h"

#include "monitor/MonitorWidget.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QStyleHints>

#include <functional>

namespace EditMenu {

QMenu *create(MonitorWidget &pane) {
    auto *menu = new QMenu(&pane);
    const bool shortcuts = QGuiApplication::styleHints()->showShortcutsInContextMenus();
    const TextBoxModel *model = &pane.model();
    MonitorWidget *acting = &pane;
    // Each entry with the test of whether it can act now.
    QList<std::pair<QAction *, std::function<bool()>>> entries;
    // Qt's own texts of a text box's menu, so that they read as in the entry fields' menus in
    // the language Qt was given at start.
    const auto add = [&](const char *text, QKeySequence::StandardKey key,
                         std::function<bool()> enabled, std::function<void()> act) {
        QString label = QCoreApplication::translate("QLineEdit", text);
        if (shortcuts && key != QKeySequence::UnknownKey)
            label += u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
        QAction *action = menu->addAction(label);
        QObject::connect(action, &QAction::triggered, &pane, std::move(act));
        entries.append({action, std::move(enabled)});
    };
    const auto selected = [model] { return model->hasSelection(); };
    add(
        "&Undo", QKeySequence::Undo, [model] { return model->canUndo(); },
        [acting] { acting->undo(); });
    add(
        "&Redo", QKeySequence::Redo, [model] { return model->canRedo(); },
        [acting] { acting->redo(); });
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, selected, [acting] { acting->cut(); });
    add("&Copy", QKeySequence::Copy, selected, [acting] { acting->copy(); });
    add(
        "&Paste", QKeySequence::Paste,
        [] { return !QGuiApplication::clipboard()->text().isEmpty(); },
        [acting] { acting->paste(); });
    add("Delete", QKeySequence::UnknownKey, selected, [acting] { acting->deleteSelection(); });
    menu->addSeparator();
    add(
        "Select All", QKeySequence::SelectAll,
        [model] { return model->length() > 0 && !model->allSelected(); },
        [acting] { acting->selectAll(); });

    // Traffic goes on while the menu is open; the entries follow it, and the clipboard.
    const auto refresh = [entries] {
        for (const auto &[action, enabled] : entries)
            action->setEnabled(enabled());
    };
    refresh();
    QObject::connect(&pane, &MonitorWidget::editStateChanged, menu, refresh);
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, menu, refresh);
    return menu;
}

} // namespace EditMenu
