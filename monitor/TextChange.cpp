#include "monitor/TextChange.h"

#include <QList>

#include <algorithm>
#include <cstdlib>

namespace {

// The length of the longest end of `before` that is a start of `after`.
qsizetype overlap(QStringView before, QStringView after) {
    if (after.isEmpty())
        return 0;
    // Knuth-Morris-Pratt: the failure function of `after`, then `before` run through it.
    QList<qsizetype> failure(after.size(), 0);
    for (qsizetype i = 1, k = 0; i < after.size(); ++i) {
        while (k > 0 && after[i] != after[k])
            k = failure[k - 1];
        if (after[i] == after[k])
            ++k;
        failure[i] = k;
    }
    qsizetype matched = 0;
    for (const QChar c : before) {
        if (matched == after.size())
            matched = failure[matched - 1];
        while (matched > 0 && c != after[matched])
            matched = failure[matched - 1];
        if (c == after[matched])
            ++matched;
    }
    return matched;
}

} // namespace

TextChange textChange(QStringView before, QStringView after) {
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shorter && before[prefix] == after[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    const qsizetype replaced = before.size() + after.size() - 2 * (prefix + suffix);

    // Nothing can be told in fewer characters than the difference of the lengths.
    const qsizetype kept =
        replaced > std::abs(after.size() - before.size()) ? overlap(before, after) : 0;
    if (before.size() + after.size() - 2 * kept < replaced)
        return {0, before.first(before.size() - kept).toString(), kept,
                after.sliced(kept).toString()};
    return {prefix, before.sliced(prefix, before.size() - prefix - suffix).toString(), prefix,
            after.sliced(prefix, after.size() - prefix - suffix).toString()};
}

TextChange cutAndAppended(const QString &before, qsizetype cut, const QString &after) {
    // A cut longer than `before` took appended characters as well: all of `after` is new. Under a
    // flood that is every frame, and both texts are then shared rather than copied.
    const qsizetype removed = std::clamp<qsizetype>(cut, 0, before.size());
    const qsizetype kept = before.size() - removed;
    return {0, kept == 0 ? before : before.first(removed), kept,
            kept == 0 ? after : after.sliced(kept)};
}
