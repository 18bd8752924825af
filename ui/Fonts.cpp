/*
 * Builds the fonts from a list of faces in order of preference, of which Qt takes the first one
 * installed.
 */
#include "ui/Fonts.h"

#include <QFontDatabase>
#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace {

// Any face that can write Japanese, for machines with neither named face; asked once.
const QString &anyJapaneseFace() {
    // Empty when no installed face covers Japanese.
    static const QString face = QFontDatabase::families(QFontDatabase::Japanese).value(0);
    return face;
}

QFont japaneseFont(QStringList families, qreal pointSize) {
    // Goes last, so the named faces win.
    if (!anyJapaneseFace().isEmpty())
        families << anyJapaneseFace();
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(pointSize);
    return font;
}

} // namespace

QFont gothicFont(qreal pointSize) {
    QFont font = japaneseFont({u"ＭＳ ゴシック"_s, u"IPAGothic"_s}, pointSize);
    // Steers the substitute towards equal character widths if none of the faces is found.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

QFont pGothicFont(qreal pointSize, bool bold) {
    QFont font = japaneseFont({u"ＭＳ Ｐゴシック"_s, u"IPAPGothic"_s}, pointSize);
    font.setBold(bold);
    return font;
}
