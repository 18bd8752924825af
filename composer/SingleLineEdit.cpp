/*
 * Works out what an edit inserted by comparing the text before and after it, then cuts that
 * insertion to one line free of control characters. The same cut can be applied to text that has
 * not landed yet, with a length cap. The notices word the outcome for the operator.
 */
#include "composer/SingleLineEdit.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

bool isControl(QChar c) {
    return c.unicode() < 0x20;
}

bool isLineBreak(QChar c) {
    return c == u'\r' || c == u'\n';
}

} // namespace

QString keptInsertion(QStringView inserted, qsizetype most) {
    QString kept;
    for (const QChar c : inserted) {
        // Tested before the control check, which would skip a line break and join the lines.
        if (isLineBreak(c) || kept.size() == most)
            break;
        if (!isControl(c))
            kept += c;
    }
    return kept;
}

std::optional<SingleLineEdit> singleLineEdit(const QString &before, const QString &after,
                                             int cursor) {
    // The inserted text is what lies between the parts that the edit left alone. An insertion
    // leaves the caret at its end, which tells where it was when the text around it repeats.
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype suffix = 0;
    const qsizetype afterCaret = std::clamp<qsizetype>(after.size() - cursor, 0, shorter);
    if (QStringView(after).right(afterCaret) == QStringView(before).right(afterCaret))
        suffix = afterCaret;
    qsizetype prefix = 0;
    // Stopping short of the suffix keeps the two parts from overlapping, so the slice length is
    // never negative.
    while (prefix < shorter - suffix && prefix < cursor && before[prefix] == after[prefix])
        ++prefix;
    const QStringView inserted = QStringView(after).sliced(prefix, after.size() - prefix - suffix);
    if (std::none_of(inserted.begin(), inserted.end(), isControl))
        return std::nullopt;

    // "ab" turned into "aX\nYb" with the caret at 4 inserts "X\nY"; "X" is kept, giving "aXb" and
    // caret 2.
    const QString kept = keptInsertion(inserted);
    const qsizetype removed = inserted.size() - kept.size();
    SingleLineEdit edit{after.left(prefix) + kept + after.right(suffix), cursor};
    if (cursor >= prefix + inserted.size())
        edit.cursor = int(cursor - removed);
    else if (cursor > prefix)
        edit.cursor = int(prefix + std::min<qsizetype>(cursor - prefix, kept.size()));
    return edit;
}

FieldNotice cutEditNotice() {
    return {
        u"改行から後は入れていません"_s,
        u"入れた文字のうち、最初の改行から後と制御文字は入れていません。コマンドは 1 行で、改行や制御文字は送れません。"_s};
}

FieldNotice tooLongNotice(int longestLine) {
    // The first arg() fills both %1 places, the second %2.
    return {
        u"入力できません（長すぎます）"_s,
        u"入れるとコマンドが %1 文字を超え、送信できなくなるため、入れていません。送信できるコマンドは %1 文字までです（送信デリミタが CR+LF なら %2 文字まで）。"_s
            .arg(longestLine)
            .arg(longestLine - 1)};
}
