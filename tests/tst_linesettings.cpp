#include "serial/SerialPortControl.h"
#include "serial/device/LineTermios.h"
#include "support/PseudoTerminal.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdarg>
#include <mutex>
#include <vector>

#include <dlfcn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// What the program asked of one device, as the kernel got it. A pseudo-terminal forces eight
// data bits, drops the parity and has no modem lines: what it keeps, another descriptor of it
// shows; what it drops, only the requests themselves show.
class DeviceRequests {
public:
    struct ModemRequest {
        unsigned long request;
        int lines;
    };

    static DeviceRequests &instance() {
        static DeviceRequests requests;
        return requests;
    }

    // Keeps from now on the requests made of the device of this descriptor, and forgets earlier.
    void watch(int fd) {
        struct stat device {};
        ::fstat(fd, &device);
        const std::lock_guard guard(m_mutex);
        m_device = device.st_rdev;
        m_settings.clear();
        m_modem.clear();
    }

    std::vector<termios> settings() const {
        const std::lock_guard guard(m_mutex);
        return m_settings;
    }

    // The modem lines raised after the requests so far, from none.
    int modemLines() const {
        const std::lock_guard guard(m_mutex);
        int lines = 0;
        for (const ModemRequest &made : m_modem) {
            if (made.request == TIOCMBIS)
                lines |= made.lines;
            else if (made.request == TIOCMBIC)
                lines &= ~made.lines;
            else
                lines = made.lines;
        }
        return lines;
    }

    void noteSettings(int fd, const termios &asked) {
        if (watched(fd)) {
            const std::lock_guard guard(m_mutex);
            m_settings.push_back(asked);
        }
    }

    void noteModem(int fd, unsigned long request, int lines) {
        if (watched(fd)) {
            const std::lock_guard guard(m_mutex);
            m_modem.push_back({request, lines});
        }
    }

private:
    bool watched(int fd) const {
        struct stat device {};
        if (::fstat(fd, &device) != 0 || !S_ISCHR(device.st_mode))
            return false;
        const std::lock_guard guard(m_mutex);
        return m_device != 0 && device.st_rdev == m_device;
    }

    mutable std::mutex m_mutex;
    dev_t m_device = 0;
    std::vector<termios> m_settings;
    std::vector<ModemRequest> m_modem;
};

template <typename Function> Function *next(const char *name) {
    return reinterpret_cast<Function *>(::dlsym(RTLD_NEXT, name));
}

} // namespace

// The device's calls, seen on their way to the system's own.
extern "C" int tcsetattr(int fd, int action, const termios *asked) noexcept {
    static auto *const real = next<int(int, int, const termios *)>("tcsetattr");
    DeviceRequests::instance().noteSettings(fd, *asked);
    return real(fd, action, asked);
}

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept {
    static auto *const real = next<int(int, unsigned long, void *)>("ioctl");
    va_list arguments;
    va_start(arguments, request);
    void *argument = va_arg(arguments, void *);
    va_end(arguments);
    if (request == TIOCMBIS || request == TIOCMBIC || request == TIOCMSET)
        DeviceRequests::instance().noteModem(fd, request, *static_cast<const int *>(argument));
    return real(fd, request, argument);
}

namespace {

constexpr tcflag_t controlFlags = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
constexpr tcflag_t inputFlags = IXON | IXOFF | IXANY | INPCK;

// A line left as far from the asked one as it can be: every flag that the settings clear is set,
// and the speed is one the settings window does not offer.
termios untidyLine(termios line) {
    line.c_cflag =
        (line.c_cflag & ~CSIZE) | CS5 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL;
    line.c_iflag |= IXON | IXOFF | IXANY | INPCK;
    line.c_lflag |= ICANON | ECHO | ISIG;
    line.c_oflag |= OPOST;
    ::cfsetispeed(&line, B50);
    ::cfsetospeed(&line, B50);
    return line;
}

bool sameLine(const termios &a, const termios &b) {
    return a.c_cflag == b.c_cflag && a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
           a.c_lflag == b.c_lflag && ::cfgetispeed(&a) == ::cfgetispeed(&b) &&
           ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

struct Asked {
    speed_t speed;
    tcflag_t control;
    tcflag_t input;
};

} // namespace

Q_DECLARE_METATYPE(LineSettings)
Q_DECLARE_METATYPE(Asked)

class LineSettingsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The termios form of each setting, from a line that had every such flag set.
    void termiosOfTheSettings_data() {
        QTest::addColumn<LineSettings>("settings");
        QTest::addColumn<int>("handshaking");
        QTest::addColumn<Asked>("asked");

        const auto row = [](const char *name, int baud, LineSettings::Parity parity, int dataBits,
                            LineSettings::StopBits stopBits, int handshaking, Asked asked) {
            QTest::newRow(name) << LineSettings{baud, parity, dataBits, stopBits} << handshaking
                                << asked;
        };
        using P = LineSettings::Parity;
        using S = LineSettings::StopBits;
        row("9600,N,8,1", 9600, P::None, 8, S::One, 0, {B9600, CS8, 0});
        row("9600,N,8,2", 9600, P::None, 8, S::Two, 0, {B9600, CS8 | CSTOPB, 0});
        row("19200,E,8,1", 19200, P::Even, 8, S::One, 0, {B19200, CS8 | PARENB, INPCK});
        row("19200,E,8,2", 19200, P::Even, 8, S::Two, 0, {B19200, CS8 | PARENB | CSTOPB, INPCK});
        row("38400,O,8,1", 38400, P::Odd, 8, S::One, 0, {B38400, CS8 | PARENB | PARODD, INPCK});
        row("38400,O,8,2", 38400, P::Odd, 8, S::Two, 0,
            {B38400, CS8 | PARENB | PARODD | CSTOPB, INPCK});
        row("300,N,7,1", 300, P::None, 7, S::One, 0, {B300, CS7, 0});
        row("300,N,7,2", 300, P::None, 7, S::Two, 0, {B300, CS7 | CSTOPB, 0});
        row("1200,E,7,1", 1200, P::Even, 7, S::One, 0, {B1200, CS7 | PARENB, INPCK});
        row("2400,E,7,2", 2400, P::Even, 7, S::Two, 0, {B2400, CS7 | PARENB | CSTOPB, INPCK});
        row("4800,O,7,1", 4800, P::Odd, 7, S::One, 0, {B4800, CS7 | PARENB | PARODD, INPCK});
        row("600,O,7,2", 600, P::Odd, 7, S::Two, 0, {B600, CS7 | PARENB | PARODD | CSTOPB, INPCK});
        // The flow controls that the control takes, though the settings window offers none.
        row("XON/XOFF", 9600, P::None, 8, S::One, 1, {B9600, CS8, IXON | IXOFF});
        row("RTS/CTS", 9600, P::None, 8, S::One, 2, {B9600, CS8 | CRTSCTS, 0});
        row("RTS/CTS and XON/XOFF", 9600, P::None, 8, S::One, 3,
            {B9600, CS8 | CRTSCTS, IXON | IXOFF});
    }

    void termiosOfTheSettings() {
        QFETCH(LineSettings, settings);
        QFETCH(int, handshaking);
        QFETCH(Asked, asked);
        termios before{};
        before.c_cflag = CLOCAL | CREAD;
        before.c_iflag = IGNBRK;
        before = untidyLine(before);

        const std::optional<termios> line = lineTermios(before, settings, handshaking);
        QVERIFY(line.has_value());
        QCOMPARE(::cfgetospeed(&*line), asked.speed);
        QCOMPARE(::cfgetispeed(&*line), asked.speed);
        QCOMPARE(line->c_cflag & controlFlags, asked.control);
        QCOMPARE(line->c_iflag & inputFlags, asked.input);
        // The rest of the line stays as it was.
        QCOMPARE(line->c_cflag & ~(controlFlags | CBAUD | CBAUDEX),
                 before.c_cflag & ~(controlFlags | CBAUD | CBAUDEX));
        QCOMPARE(line->c_iflag & ~inputFlags, before.c_iflag & ~inputFlags);
        QCOMPARE(line->c_lflag, before.c_lflag);
        QCOMPARE(line->c_oflag, before.c_oflag);
    }

    void speedWithoutACodeIsRefused() {
        QVERIFY(!lineTermios(termios{}, LineSettings{12345}, 0).has_value());
    }

    // The line as the far end sees it, after the settings window's settings and an opening:
    // what a pseudo-terminal keeps from another descriptor of it, the rest from the request.
    // Even and odd parity and seven data bits are refused there, rightly: it cannot keep them.
    void lineAfterTheOpening_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<Asked>("asked");
        QTest::addColumn<QString>("refusal");

        const int speeds[] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
        const speed_t codes[] = {B300, B600, B1200, B2400, B4800, B9600, B19200, B38400};
        for (int i = 0; i < 8; ++i) {
            for (const int stop : {1, 2}) {
                const QString settings = u"%1,N,8,%2"_s.arg(speeds[i]).arg(stop);
                QTest::newRow(qPrintable(settings))
                    << settings << Asked{codes[i], CS8 | (stop == 2 ? CSTOPB : 0u), 0} << QString();
            }
        }
        QTest::newRow("9600,E,8,1") << u"9600,E,8,1"_s << Asked{B9600, CS8 | PARENB, INPCK}
                                    << u"パリティ Even を設定できません"_s;
        QTest::newRow("19200,O,8,2")
            << u"19200,O,8,2"_s << Asked{B19200, CS8 | PARENB | PARODD | CSTOPB, INPCK}
            << u"パリティ Odd を設定できません"_s;
        QTest::newRow("38400,O,8,1")
            << u"38400,O,8,1"_s << Asked{B38400, CS8 | PARENB | PARODD, INPCK}
            << u"パリティ Odd を設定できません"_s;
        QTest::newRow("2400,N,7,2") << u"2400,N,7,2"_s << Asked{B2400, CS7 | CSTOPB, 0}
                                    << u"データ ビット 7 を設定できません"_s;
    }

    void lineAfterTheOpening() {
        QFETCH(QString, settings);
        QFETCH(Asked, asked);
        QFETCH(QString, refusal);
        PseudoTerminal line;
        QVERIFY(line.isValid());
        termios before{};
        QCOMPARE(::tcgetattr(line.slaveFd(), &before), 0);
        QCOMPARE(::tcsetattr(line.slaveFd(), TCSANOW, &(before = untidyLine(before))), 0);
        QCOMPARE(::tcgetattr(line.slaveFd(), &before), 0);
        QTemporaryDir locks;
        SerialPortControl control(line.directory(),
                                  PortAccess(PortUser::thisProcess(), u"/proc"_s, {locks.path()}));
        // As the settings window applies them.
        QCOMPARE(control.setSettings(settings), CommError());
        QCOMPARE(control.setHandshaking(0), CommError());
        QCOMPARE(control.setRTSEnable(true), CommError());
        QCOMPARE(control.setDTREnable(true), CommError());

        DeviceRequests::instance().watch(line.slaveFd());
        const CommError refused = control.setPortOpen(true);

        // The line was left at 50 baud, which the settings never ask for: the settings' request
        // is the last at another speed (the others make the line raw or put it back).
        std::vector<termios> requests = DeviceRequests::instance().settings();
        std::erase_if(requests, [](const termios &made) { return ::cfgetospeed(&made) == B50; });
        QVERIFY(!requests.empty());
        const termios &made = requests.back();
        QCOMPARE(::cfgetospeed(&made), asked.speed);
        QCOMPARE(::cfgetispeed(&made), asked.speed);
        QCOMPARE(made.c_cflag & controlFlags, asked.control);
        QCOMPARE(made.c_iflag & inputFlags, asked.input);

        termios far{};
        QCOMPARE(::tcgetattr(line.slaveFd(), &far), 0);
        if (!refusal.isEmpty()) {
            QVERIFY(refused.has_value());
            QVERIFY2(refused->contains(refusal), qPrintable(*refused));
            QVERIFY(!control.portOpen());
            QVERIFY(sameLine(far, before));
            return;
        }
        QCOMPARE(refused, CommError());
        QCOMPARE(::cfgetospeed(&far), asked.speed);
        QCOMPARE(::cfgetispeed(&far), asked.speed);
        QCOMPARE(far.c_cflag & (CSTOPB | PARODD | CMSPAR | CRTSCTS), asked.control & CSTOPB);
        QCOMPARE(far.c_iflag & inputFlags, tcflag_t(0));
        // Raw, with the receiver on, no carrier waited for, and no hang-up at the close.
        QCOMPARE(far.c_cflag & (CLOCAL | CREAD | HUPCL), tcflag_t(CLOCAL | CREAD));
        QCOMPARE(far.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
        QCOMPARE(far.c_oflag & OPOST, tcflag_t(0));
        QCOMPARE(int(far.c_cc[VMIN]), 1);
        QCOMPARE(int(far.c_cc[VTIME]), 0);
        QCOMPARE(DeviceRequests::instance().modemLines() & (TIOCM_RTS | TIOCM_DTR),
                 TIOCM_RTS | TIOCM_DTR);

        // The close puts the line back as it found it.
        QCOMPARE(control.setPortOpen(false), CommError());
        QCOMPARE(::tcgetattr(line.slaveFd(), &far), 0);
        QVERIFY(sameLine(far, before));
    }

    // Settings changed on the open port reach the line, and a refused one leaves it as it was.
    void settingsChangedWhileOpen() {
        PseudoTerminal line;
        QVERIFY(line.isValid());
        QTemporaryDir locks;
        SerialPortControl control(line.directory(),
                                  PortAccess(PortUser::thisProcess(), u"/proc"_s, {locks.path()}));
        QCOMPARE(control.setSettings(u"9600,N,8,1"_s), CommError());
        QCOMPARE(control.setPortOpen(true), CommError());
        QCOMPARE(control.setSettings(u"38400,N,8,2"_s), CommError());
        termios far{};
        QCOMPARE(::tcgetattr(line.slaveFd(), &far), 0);
        QCOMPARE(::cfgetospeed(&far), speed_t(B38400));
        QCOMPARE(far.c_cflag & CSTOPB, tcflag_t(CSTOPB));

        const CommError refused = control.setSettings(u"1200,O,8,1"_s);
        QVERIFY(refused.has_value());
        QVERIFY2(refused->contains(u"パリティ Odd"_s), qPrintable(*refused));
        QCOMPARE(control.settings(), u"38400,N,8,2"_s);
        termios now{};
        QCOMPARE(::tcgetattr(line.slaveFd(), &now), 0);
        QVERIFY(sameLine(now, far));
    }

    // RTS and DTR follow the control, from the opening on; a pseudo-terminal has no modem lines,
    // so the requests tell.
    void modemLines_data() {
        QTest::addColumn<bool>("rts");
        QTest::addColumn<bool>("dtr");
        QTest::newRow("RTS and DTR raised") << true << true;
        QTest::newRow("RTS alone") << true << false;
        QTest::newRow("DTR alone") << false << true;
        QTest::newRow("neither") << false << false;
    }

    void modemLines() {
        QFETCH(bool, rts);
        QFETCH(bool, dtr);
        PseudoTerminal line;
        QVERIFY(line.isValid());
        QTemporaryDir locks;
        SerialPortControl control(line.directory(),
                                  PortAccess(PortUser::thisProcess(), u"/proc"_s, {locks.path()}));
        QCOMPARE(control.setRTSEnable(rts), CommError());
        QCOMPARE(control.setDTREnable(dtr), CommError());
        DeviceRequests::instance().watch(line.slaveFd());
        QCOMPARE(control.setPortOpen(true), CommError());
        const int expected = (rts ? TIOCM_RTS : 0) | (dtr ? TIOCM_DTR : 0);
        QCOMPARE(DeviceRequests::instance().modemLines() & (TIOCM_RTS | TIOCM_DTR), expected);

        // Each changes alone on the open port.
        QCOMPARE(control.setRTSEnable(!rts), CommError());
        QCOMPARE(DeviceRequests::instance().modemLines() & (TIOCM_RTS | TIOCM_DTR),
                 expected ^ TIOCM_RTS);
        QCOMPARE(control.setDTREnable(!dtr), CommError());
        QCOMPARE(DeviceRequests::instance().modemLines() & (TIOCM_RTS | TIOCM_DTR),
                 expected ^ (TIOCM_RTS | TIOCM_DTR));
    }
};

QTEST_GUILESS_MAIN(LineSettingsTest)
#include "tst_linesettings.moc"
