/*
 * Builds the fixed-pitch and proportional Japanese fonts through one helper, which lists the
 * preferred families first so that Qt falls through to the next when one is not installed.
 */
#include "app/Fonts.h"

#include <QFontDatabase>
#include <QStringList>

using namespace Qt::Literals::StringLiterals;

namespace {

QFont japaneseFont(const QStringList &families, qreal pointSize) {
    QStringList chain = families;
    // Any face that can write Japanese, for machines with neither named face.
    const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
    // first() needs a non-empty list; without any Japanese face the chain stays at the named
    // families.
    if (!japanese.isEmpty())
        chain << japanese.first();
    QFont font;
    font.setFamilies(chain);
    font.setPointSizeF(pointSize);
    return font;
}

} // namespace

QFont gothicFont(qreal pointSize) {
    QFont font = japaneseFont({u"ＭＳ ゴシック"_s, u"IPAGothic"_s}, pointSize);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

QFont pGothicFont(qreal pointSize, bool bold) {
    QFont font = japaneseFont({u"ＭＳ Ｐゴシック"_s, u"IPAPGothic"_s}, pointSize);
    font.setBold(bold);
    return font;
}
