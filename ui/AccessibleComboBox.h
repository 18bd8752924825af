#pragma once

// Makes every drop-down list known to screen readers by its name (its accessible name, or the
// text of the label whose buddy it is) and its selected entry as its value. Qt's own interface
// on Linux gives the selected entry as the name too, so a list is spoken as "9600 combo box"
// and no name of its own reaches the reader. The entry the operator picks with the list closed
// is spoken as it is picked, without the list's name again. Called by every window; installs
// once.
void installComboBoxAccessibleFactory();
