/*
 * Lays out slots 2 to 5 of the command row with or without a separator label in front of the
 * field. SetSeparators shows a label for each valid pair, then hides it in the slots that no pair
 * named, so one call settles all four slots. A shown label takes the slot's left edge and moves
 * the narrowed fields to the right; hiding it gives them back the edge and the full width.
 */
#include "composer/CommandRow.h"

#include <algorithm>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace {

// Label room and narrow field together take 360 + 1335 = 1695, within the 1700 of a full-width
// field.
constexpr int separatorRoom = 360;
constexpr int narrowWidth = 1335;
constexpr int fullWidth = 1700;

bool isSlot(int i) {
    return i >= 2 && i <= 5;
}

bool isKind(int kind) {
    return kind == 0 || kind == 1;
}

} // namespace

void CommandRow::SetSeparators(int s1, int k1, int s2, int k2, int s3, int k3) {
    // A pair that names no slot of the row, or no known kind, counts as empty.
    std::array<int, 3> named{};
    const std::array<std::pair<int, int>, 3> pairs{{{s1, k1}, {s2, k2}, {s3, k3}}};
    // Pairs apply in order, so a slot named twice ends with the kind of the later pair.
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        const auto [slot, kind] = pairs[p];
        if (!isSlot(slot) || !isKind(kind))
            continue;
        ShowSeparator(slot, kind);
        named[p] = slot;
    }
    // Entries of skipped pairs stay 0, which matches no slot. With (3, 1), (0, 0), (5, 0), slots 3
    // and 5 keep a separator and 2 and 4 lose theirs.
    for (int d = 2; d <= 5; ++d) {
        if (std::find(named.begin(), named.end(), d) == named.end())
            HideSeparator(d);
    }
}

void CommandRow::ShowSeparator(int i, int kind) {
    if (!isSlot(i) || !isKind(kind))
        return;
    SeparatorControl &separator = Label3(i);
    QString caption;
    if (kind == 0) {
        separator.setToolTip(u"スペース"_s);
        caption = u" "_s;
    } else {
        separator.setToolTip(u"コンマ"_s);
        caption = u","_s;
    }
    separator.show();
    separator.setCaption(caption);

    const int left = FieldLeft(i);
    const int rowTop = Combo6(1).top();
    separator.setTop(rowTop);
    separator.setLeft(left);
    Combo6(i).setWidth(narrowWidth);
    Combo6(i).setTop(rowTop);
    Combo6(i).setLeft(left + separatorRoom);
    // Text6 is placed from slot 3 on only; its top stays as it is.
    if (i >= 3) {
        Text6(i).setWidth(narrowWidth);
        Text6(i).setLeft(left + separatorRoom);
    }
}

void CommandRow::HideSeparator(int i) {
    if (!isSlot(i))
        return;
    const int left = FieldLeft(i);
    Combo6(i).setWidth(fullWidth);
    Combo6(i).setLeft(left);
    if (i >= 3) {
        Text6(i).setWidth(fullWidth);
        Text6(i).setLeft(left);
    }
    Label3(i).hide();
}
