#pragma once

// Makes the monitor pane known to screen readers as an editable multi-line text, with its text,
// caret, selection and character extents. Called by every pane; installs once.
void installMonitorAccessibleFactory();
