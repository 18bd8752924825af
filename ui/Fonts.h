#pragma once

#include <QFont>

// The two Japanese faces of the windows: "ＭＳ ゴシック" (fixed pitch) and "ＭＳ Ｐゴシック"
// (proportional). Where they are missing, the IPA Gothic faces stand in, then any Japanese face.
QFont gothicFont(qreal pointSize);
QFont pGothicFont(qreal pointSize, bool bold = false);
