#pragma once

class MonitorWidget;
class QMenu;

// The edit menu of a text box for the monitor pane, with Qt's own texts of a text box's menu;
// its entries act on the pane and follow its state while the menu is open. The caller owns it.
namespace EditMenu {

QMenu *create(MonitorWidget &pane);

} // namespace EditMenu
