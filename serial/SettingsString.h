#pragma once

#include <QString>

#include <variant>

// A settings string "speed,parity,data,stop" taken apart.
struct LineSettings {
    enum class Parity { None, Even, Odd, Mark, Space };
    enum class StopBits { One, OneAndHalf, Two };

    int baudRate = 9600;
    Parity parity = Parity::None;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;

    friend bool operator==(const LineSettings &, const LineSettings &) = default;
};

// Parses e.g. "9600,n,8,1" or "19200,E,8,1.5"; a malformed string gives the Japanese error text
// that says what is wrong with it.
std::variant<LineSettings, QString> parseSettingsString(const QString &settings);
