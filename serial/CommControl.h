#pragma once

#include "serial/device/CommError.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class HolderSearch;

// Event codes of OnComm, as CommEvent reports them.
namespace CommEventCode {
constexpr int Send = 1;
constexpr int Receive = 2;
constexpr int CtsChanged = 3;
constexpr int DsrChanged = 4;
constexpr int CdChanged = 5;
constexpr int Ring = 6;
constexpr int EndOfFile = 7;
constexpr int Break = 1001;
constexpr int CtsTimeout = 1002;
constexpr int DsrTimeout = 1003;
constexpr int Frame = 1004;
constexpr int Overrun = 1006;
constexpr int CdTimeout = 1007;
constexpr int RxOver = 1008;
constexpr int RxParity = 1009;
constexpr int TxFull = 1010;
constexpr int Dcb = 1011;
} // namespace CommEventCode

// The serial control as the rest of the program sees it: one port, its settings, its receive
// buffer and its communication events. The real one sits on a device of the machine; tests put
// it on a fake device.
//
// Every setter returns the control's error text when it refuses. Signals are emitted on the
// thread that owns the control, from the event loop, with one exception: output() and a close
// first hand on what the board sent before them (a receive event, after the starts of frames
// that went out before it), so that it is shown ahead of what they do.
class CommControl : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Port number 1..n; written only while closed.
    virtual int commPort() const = 0;
    virtual CommError setCommPort(int port) = 0;

    // "speed,parity,data,stop", e.g. "9600,n,8,1". A read gives the last string written.
    virtual QString settings() const = 0;
    virtual CommError setSettings(const QString &settings) = 0;

    virtual bool portOpen() const = 0;
    virtual CommError setPortOpen(bool open) = 0;

    // 0 text, 1 binary.
    virtual int inputMode() const = 0;
    virtual CommError setInputMode(int mode) = 0;

    // 0 none, 1 XON/XOFF, 2 RTS, 3 XON/XOFF and RTS.
    virtual int handshaking() const = 0;
    virtual CommError setHandshaking(int handshaking) = 0;

    // 0 raises no receive event; 1 raises one whenever bytes wait.
    virtual CommError setRThreshold(int threshold) = 0;
    virtual CommError setRTSEnable(bool enable) = 0;
    virtual CommError setDTREnable(bool enable) = 0;

    // Whether a frame that output() took went to the device before the call returned.
    enum class FrameStart {
        Now,   // its first byte is with the device
        Later, // it waits behind others or for the device; frameStarted() tells when it starts
    };

    // Takes the frame into the transmit queue whole, or refuses it whole. The control sends the
    // frames it took exactly and in order, each in full before the next, as the line takes them,
    // without waiting here. A frame that does not fit beside those still waiting is refused with
    // the port left open: nothing of it is sent, and event 1010 (TxFull) follows. A refusal that
    // leaves the port closed means the port was lost; its text is then the loss's reason, as
    // portLost() gives it, however the loss was found.
    //
    // A frame starts "Now" only when nothing is ahead of it, neither waiting nor untold, so that
    // the frames' starts reach the caller in the order they happened.
    virtual CommError output(const QByteArray &bytes, FrameStart &start) = 0;
    // The same, for a caller that does not follow the frames' starts.
    CommError output(const QByteArray &bytes) {
        FrameStart start = FrameStart::Later;
        return output(bytes, start);
    }

    // The most bytes one input() takes; 0 takes all that wait.
    virtual void setInputLen(int length) = 0;
    // Bytes waiting, capped at the 16-bit range of the counter.
    virtual int inBufferCount() const = 0;
    // Takes up to inputLen waiting bytes out of the buffer.
    virtual QByteArray input() = 0;

    // The code of the event being reported, read inside OnComm.
    virtual int commEvent() const = 0;

    // The search for the programs that hold devices that this control runs for its openings, for
    // others who look at the same devices to share.
    virtual HolderSearch &holderSearch() = 0;

Q_SIGNALS:
    void OnComm();
    // A frame that output() took as "Later" has handed its first byte to the device. Frames are
    // told in the order they started, and before any event that came after their start.
    void frameStarted(const QByteArray &frame);
    // The open port went away (device unplugged, line hung up, a read or write failed, the
    // device closed underneath). Raised exactly once per opening that ends so, after the starts
    // of the frames that went out before it; the port counts as closed from then on. The reason
    // also says how many of the frames taken were dropped unsent.
    void portLost(const QString &reason);
    // A fuller reason for the latest refused opening, once the programs that hold the device are
    // known; it comes only while the port stays closed and no later opening was tried.
    void refusalExplained(const QString &reason);
    // The latest opening, which setPortOpen(true) took, found that other programs had the device
    // open too: the port is closed again before anything went out, the frames taken meanwhile are
    // dropped unsent, and the reason names the programs. It comes instead of portLost().
    void openingWithdrawn(const QString &reason);
    // A close returns at once and leaves what the line still owes to the background, which
    // starts frames only for a bounded time and hands the frame in flight on as long as the line
    // keeps taking it. What did not go out is told here once known, for the operator, each time
    // as the whole story so far; nothing is told when everything went out.
    void unsentAtClose(const QString &report);
};
