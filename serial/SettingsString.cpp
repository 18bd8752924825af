/*
 * Takes a settings string apart at its commas and checks the four fields from left to right,
 * filling a LineSettings as it goes. The first field that fails ends the parse with a text quoting
 * the whole string, so a caller gets either a complete setting or a refusal.
 */
#include "serial/SettingsString.h"

#include <QStringList>

using namespace Qt::Literals::StringLiterals;

std::variant<LineSettings, QString> parseSettingsString(const QString &settings) {
    const QStringList fields = settings.split(u',');
    const auto refuse = [&settings](const QString &why) {
        return u"設定文字列 \"%1\" は無効です: %2"_s.arg(settings, why);
    };
    // Empty fields count too: "9600,n,8," has four and is refused later, for its stop bits.
    if (fields.size() != 4)
        return refuse(u"速度,パリティ,データ ビット,ストップ ビット の 4 項目が必要です"_s);

    LineSettings line;
    bool ok = false;
    line.baudRate = fields[0].toInt(&ok);
    // toInt() accepts a leading plus sign, so the text is checked besides the value.
    if (!ok || line.baudRate <= 0 || fields[0].startsWith(u'+'))
        return refuse(u"通信速度 \"%1\" は数値ではありません"_s.arg(fields[0]));

    const QString parity = fields[1].toLower();
    if (parity == u"n")
        line.parity = LineSettings::Parity::None;
    else if (parity == u"e")
        line.parity = LineSettings::Parity::Even;
    else if (parity == u"o")
        line.parity = LineSettings::Parity::Odd;
    else if (parity == u"m")
        line.parity = LineSettings::Parity::Mark;
    else if (parity == u"s")
        line.parity = LineSettings::Parity::Space;
    else
        return refuse(u"パリティ \"%1\" は e, o, n, m, s のいずれかです"_s.arg(fields[1]));

    line.dataBits = fields[2].toInt(&ok);
    // The length check refuses spellings such as "08", which toInt() would read as 8.
    if (!ok || fields[2].size() != 1 || line.dataBits < 4 || line.dataBits > 8)
        return refuse(u"データ ビット \"%1\" は 4 から 8 です"_s.arg(fields[2]));

    if (fields[3] == u"1")
        line.stopBits = LineSettings::StopBits::One;
    else if (fields[3] == u"1.5")
        line.stopBits = LineSettings::StopBits::OneAndHalf;
    else if (fields[3] == u"2")
        line.stopBits = LineSettings::StopBits::Two;
    else
        return refuse(u"ストップ ビット \"%1\" は 1, 1.5, 2 のいずれかです"_s.arg(fields[3]));

    return line;
}
