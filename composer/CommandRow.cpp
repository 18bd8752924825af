#include "composer/CommandRow.h"

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int rowTop = 360;
constexpr int fieldWidth = 1695;
constexpr int fieldHeight = 315;
constexpr int separatorWidth = 210;
constexpr int separatorHeight = 300;
// Left edges of slots 2 to 5, where the window places them and where the row keeps them.
constexpr std::array<int, 4> slotLefts{1800, 3600, 5400, 7200};

} // namespace

CommandRow::CommandRow(QObject *parent)
    : QObject(parent) {
    // The window's own layout: every slot at its left edge, full width, separators in place
    // with no caption yet; the first header pick lays it out properly.
    Combo6(1).setGeometry(240, rowTop, 1455, fieldHeight);
    Combo6(1).setToolTip(u"送信コマンドの種類が選択できます"_s);
    for (int i = 2; i <= 5; ++i) {
        const int left = slotLefts[i - 2];
        Label3(i).setGeometry(left, rowTop, separatorWidth, separatorHeight);
        Combo6(i).setGeometry(left, rowTop, fieldWidth, fieldHeight);
        if (i >= 3) {
            Text6(i).setGeometry(left, rowTop, fieldWidth, fieldHeight);
            Text6(i).setText(u"Text6"_s);
        }
    }

    for (int i = 2; i <= 5; ++i)
        m_fieldLeft[i] = slotLefts[i - 2];

    for (int i = 1; i <= 5; ++i)
        connect(&Combo6(i), &ListControl::clicked, this, [this, i] { Combo6_Click(i); });
    for (int i = 3; i <= 5; ++i)
        connect(&Text6(i), &FieldControl::textChanged, this, [this, i] { Text6_Change(i); });
}

void CommandRow::LoadHeaders() {
    Combo6(1).addItems({u":OUTPUT"_s, u":OUTPUT?"_s, u":MEMORY"_s, u":MEMORY?"_s, u":PLAY"_s,
                        u":STATUS"_s, u":ABORT"_s,   u"*IDN?"_s,   u"*RST"_s,     u"*OPC"_s,
                        u"*OPC?"_s,   u"*WAI"_s,     u"*CLS"_s,    u"*STB?"_s,    u"*SRE"_s,
                        u"*SRE?"_s,   u"*ESR?"_s,    u"*ESE"_s,    u"*ESE?"_s,    u"*TRG"_s});
    Combo6(1).select(0);
}

void CommandRow::Text6_Change(int) {
    BuildCommandLine();
}
