#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

#include <array>
#include <deque>
#include <vector>

// What the simulated Marvex board knows and holds: its outputs, memory blocks, playback set-up,
// the external status registers and the IEEE 488.2 status model. Where the real board's answers
// are not known, the answers are this model's own.
//
// A message is one line without its delimiter; units in it are separated by ';'. A unit that is
// not understood sets the command-error bit of the standard event register, one whose parameter
// is out of range the execution-error bit; either is otherwise ignored. Each fault also goes to
// the error queue that :SYSTem:ERRor[:NEXT]? reads, oldest first, as SCPI keeps it.
class BoardModel {
public:
    // Bits of the standard event register.
    enum EventBit : int {
        OperationComplete = 1,
        QueryError = 4,
        DeviceError = 8,
        ExecutionError = 16,
        CommandError = 32,
        PowerOn = 128,
    };
    // Bits of the status byte.
    enum StatusBit : int {
        ExternalSummary = 1,
        MessageAvailable = 16,
        EventSummary = 32,
        RequestService = 64,
    };
    // The error codes that IEEE 488.2 and SCPI give the faults the model tells apart.
    enum Error : int {
        NoError = 0,
        InvalidCharacter = -101,
        SyntaxError = -102,
        DataTypeError = -104,
        ParameterNotAllowed = -108,
        MissingParameter = -109,
        UndefinedHeader = -113,
        SettingsConflict = -221,
        DataOutOfRange = -222,
        IllegalParameterValue = -224,
        QueueOverflow = -350,
        InputBufferOverrun = -363,
        QueryInterrupted = -410,
    };

    static constexpr int memoryWords = 1024;
    // Entries the error queue holds; past them the newest is replaced by QueueOverflow.
    static constexpr int errorQueueSize = 16;
    static constexpr const char *identity = "DRAVOLT,MARVEX BOARD SIMULATOR,SIM-0001,1.0";

    // One unit of a message as read: its header's keywords and its parameters.
    struct Unit;

    BoardModel();

    // Runs one message; the answers of its queries joined by ';', or nothing.
    QByteArray execute(QByteArrayView message);

    // A fault outside any command: a line too long for the input buffer, answers the far end
    // did not read.
    void report(Error error);
    // The error as :SYSTem:ERRor? answers it: -113,"Undefined header".
    static QByteArray errorEntry(Error error);

    int standardEvent() const { return m_standardEvent; }
    int statusByte() const;
    // The last fault and how many there were since the start.
    Error lastError() const { return m_lastError; }
    int errorCount() const { return m_errorCount; }

    // How a query writes a value.
    enum class Format { Binary, Octal, Decimal, Hex, Logical, Code };

private:
    struct Output {
        QByteArray name;
        int bits = 8;
        int value = 0;
        int playBlock = 0;
        int playCount = 0;
        int repeat = 1;
        bool playing = false;
        int clockLevel = 1;
    };
    struct Block {
        int assigned = memoryWords;
        std::vector<int> words = std::vector<int>(memoryWords, 0);
        int writeAt = 0;
        int readAt = 0;
        Format format = Format::Decimal;
    };
    void reset();
    // Runs one unit; the error when it fails.
    Error run(const Unit &unit, QByteArrayList &answers);
    Error runCommon(const Unit &unit, QByteArrayList &answers);
    Error runOutput(const Unit &unit, QByteArrayList &answers);
    Error runMemory(const Unit &unit, QByteArrayList &answers);
    Error runPlay(const Unit &unit, QByteArrayList &answers);
    Error runStatus(const Unit &unit, QByteArrayList &answers);
    Error runSystem(const Unit &unit, QByteArrayList &answers);
    // The output of that name, or none.
    Output *outputNamed(QByteArrayView name);
    void setOutput(Output &output, int value);

    std::vector<Output> m_outputs;
    std::array<Block, 2> m_blocks;
    int m_condition = 0;
    int m_transition = 255;
    int m_externalEvent = 0;
    int m_externalEnable = 0;
    int m_standardEvent = PowerOn;
    int m_eventEnable = 0;
    int m_serviceRequestEnable = 0;
    bool m_answerPending = false;
    std::deque<Error> m_errorQueue;
    Error m_lastError = NoError;
    int m_errorCount = 0;
};
