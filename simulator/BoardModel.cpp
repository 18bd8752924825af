/*
 * Carries out command messages in SCPI style against the state of a board held in memory and
 * returns the answers as text. execute() takes one message, cuts it at semicolons, has parseUnit()
 * turn each piece into a Unit, and passes that to run(), which picks a handler by the first
 * keyword. The handlers check the header first, then the number of parameters, then their values,
 * and change state or add an answer after those checks. They return an error code instead of
 * throwing; execute() hands it to report(), which fills the error queue and the standard event
 * register that later queries read. Outputs, memory blocks and status registers live on between
 * messages, so the result of a message depends on those before it.
 */
#include "simulator/BoardModel.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include <locale.h>

namespace {

// Knows capitals only, which is enough because it is asked about the long forms, and these are
// written in capitals.
bool isVowel(char c) {
    return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U';
}

// A keyword in its long form or its short form: the first four letters, or three when the
// fourth is a vowel, as SCPI shortens them. Case does not count.
bool matches(QByteArrayView given, QByteArrayView longForm) {
    // Only the given word is raised to upper case, so longForm must be passed in capitals or it
    // can never match.
    const QByteArray upper = given.toByteArray().toUpper();
    if (upper == longForm)
        return true;
    // Words of up to four letters have no short form. Returning here also keeps longForm[3] in
    // range for a three-letter word such as HEX.
    if (longForm.size() <= 4)
        return false;
    // OUTPUT has P as its fourth letter and shortens to OUTP; MEMORY has O there and shortens to
    // MEM. Lengths in between, such as MEMO, are refused.
    const qsizetype shortSize = isVowel(longForm[3]) ? 3 : 4;
    return upper == longForm.first(shortSize);
}

// Whole words only: output names are never shortened.
bool sameName(QByteArrayView given, QByteArrayView name) {
    return given.toByteArray().toUpper() == name;
}

// Compares ASCII ranges directly, so the result does not depend on the user's locale.
bool isHeaderCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

// One command or query of a message, cut into its parts but not yet checked against the known
// commands. parseUnit() fills it and the handlers read it.
struct BoardModel::Unit {
    bool common = false;
    bool query = false;
    // The header's words in upper case, without colons, the leading asterisk or the closing
    // question mark. After a successful parseUnit() there is at least one, which run() relies on
    // when it takes the first.
    QByteArrayList keywords;
    QByteArrayList parameters;

    // True when the header has exactly the keywords of path, each in long or short form, and is a
    // query or a command as asked. A header with more or fewer keywords does not match, and a
    // common command never does.
    bool is(std::initializer_list<QByteArrayView> path, bool asQuery) const {
        if (common || query != asQuery || keywords.size() != qsizetype(path.size()))
            return false;
        // The sizes were compared above, so i stays within keywords.
        qsizetype i = 0;
        for (const QByteArrayView keyword : path) {
            if (!matches(keywords[i++], keyword))
                return false;
        }
        return true;
    }

    // Checks the number of parameters, with both bounds allowed. Callers write the result straight
    // into an if, which works because NoError is zero.
    Error arity(qsizetype least, qsizetype most) const {
        if (parameters.size() < least)
            return MissingParameter;
        return parameters.size() > most ? ParameterNotAllowed : NoError;
    }
};

namespace {

using Unit = BoardModel::Unit;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits from `at`; how many.
qsizetype skipDigits(QByteArrayView text, qsizetype &at) {
    // Moves `at` past the digits, so the caller goes on reading from there; zero means that no
    // digit was found and `at` has not moved.
    const qsizetype from = at;
    while (at < text.size() && isDigit(text[at]))
        ++at;
    return at - from;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

void skipBlanks(QByteArrayView text, qsizetype &at) {
    while (at < text.size() && isBlank(text[at]))
        ++at;
}

// Decimal numeric data as IEEE 488.2 reads it: an optional sign, digits with an optional point,
// an optional exponent (E, an optional sign, digits), white space allowed before and after the E.
bool isDecimalNumber(QByteArrayView text) {
    qsizetype at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    // Digits before and after the point are counted together, so "5." and ".5" are numbers while
    // "." and "+" are not.
    qsizetype digits = skipDigits(text, at);
    if (at < text.size() && text[at] == '.') {
        ++at;
        digits += skipDigits(text, at);
    }
    if (digits == 0)
        return false;
    // Looks past the blanks with a copy of the position. Without an E behind them `at` stays
    // before the blanks, so "12 3" fails the final comparison.
    qsizetype exponent = at;
    skipBlanks(text, exponent);
    if (exponent < text.size() && (text[exponent] == 'E' || text[exponent] == 'e')) {
        at = exponent + 1;
        skipBlanks(text, at);
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        // An E must be followed by digits: "1E3" and "1 E +3" pass, "1E+" does not.
        if (skipDigits(text, at) == 0)
            return false;
    }
    return at == text.size();
}

// Cuts one unit into header and parameters. The unit must be fresh, since keywords and parameters
// are appended to it, and it may be partly filled when an error is returned. For example "outp
// BYTE0, 5" gives the keyword OUTP and the parameters BYTE0 and 5.
BoardModel::Error parseUnit(QByteArrayView text, Unit &unit) {
    const QByteArrayView trimmed = text.trimmed();
    qsizetype headerEnd = 0;
    while (headerEnd < trimmed.size() && trimmed[headerEnd] != ' ' && trimmed[headerEnd] != '\t')
        ++headerEnd;
    // The header ends at the first blank or tab; what follows, without blanks at its ends, is the
    // parameter list.
    QByteArrayView header = trimmed.first(headerEnd);
    const QByteArrayView rest = trimmed.sliced(headerEnd).trimmed();

    // The question mark is taken off before the keywords are cut, because it is not a header
    // character and would be refused as a syntax error.
    unit.query = header.endsWith('?');
    if (unit.query)
        header.chop(1);
    unit.common = header.startsWith('*');
    if (unit.common) {
        header = header.sliced(1);
    } else if (header.startsWith(':')) {
        // A leading colon is optional: ":OUTP" and "OUTP" give the same keywords.
        header = header.sliced(1);
    }
    for (const QByteArrayView keyword : header.toByteArray().split(':')) {
        // Splitting an empty header still gives one empty piece, so a lone "?" or "*" ends here,
        // as does a doubled or trailing colon.
        if (keyword.isEmpty())
            return BoardModel::SyntaxError;
        for (const char c : keyword) {
            if (!isHeaderCharacter(c))
                return BoardModel::SyntaxError;
        }
        unit.keywords.append(keyword.toByteArray().toUpper());
    }
    // Common commands have a single word, so "*A:B" names nothing known.
    if (unit.common && unit.keywords.size() != 1)
        return BoardModel::UndefinedHeader;
    // Needed before the split, which would turn an empty list into one empty parameter and report
    // it as missing.
    if (rest.isEmpty())
        return BoardModel::NoError;
    for (const QByteArray &parameter : rest.toByteArray().split(',')) {
        const QByteArray value = parameter.trimmed();
        // A gap between commas or a comma at the end, as in "1,,2" or "1,", counts as a missing
        // parameter.
        if (value.isEmpty())
            return BoardModel::MissingParameter;
        // White space inside a parameter only around a number's exponent.
        if ((value.contains(' ') || value.contains('\t')) && !isDecimalNumber(value))
            return BoardModel::SyntaxError;
        unit.parameters.append(value);
    }
    return BoardModel::NoError;
}

// A whole number: decimal numeric data, rounded to the nearest whole number (halves away from
// zero), or #H, #Q, #B for hexadecimal, octal, binary.
BoardModel::Error parseNumber(QByteArrayView text, qint64 lowest, qint64 highest, int &value) {
    // A lone "#" is too short for the prefixed form; it goes through the decimal check and fails
    // there as a wrong data type.
    if (text.size() < 2 || text[0] != '#') {
        if (!isDecimalNumber(text))
            return BoardModel::DataTypeError;
        // Read in the C locale, whose point is '.' whatever the user's; a number too large for a
        // double is read as infinite, one too small as zero.
        static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        QByteArray number = text.toByteArray();
        // Blanks around the exponent are legal here, but strtod would stop at them and read "1 E
        // 3" as 1 instead of 1000.
        number.removeIf(isBlank);
        // Rounding comes before the range check: with a lowest value of 0, "-0.4" becomes zero and
        // is accepted, while "-0.5" becomes -1 and is refused.
        const double rounded = std::round(::strtod_l(number.constData(), nullptr, cLocale));
        // Must come before the conversion, because turning an infinite or too large double into an
        // int is undefined.
        if (!std::isfinite(rounded) || rounded < double(lowest) || rounded > double(highest))
            return BoardModel::DataOutOfRange;
        value = int(rounded);
        return BoardModel::NoError;
    }
    // Clearing bit 0x20 turns a small ASCII letter into its capital, so "#hff" and "#HFF" are read
    // alike.
    const char kind = char(text[1] & ~0x20);
    const int base = kind == 'H' ? 16 : kind == 'Q' ? 8 : kind == 'B' ? 2 : 0;
    const QByteArrayView digits = text.sliced(2);
    if (base == 0 || digits.isEmpty())
        return BoardModel::DataTypeError;
    // Collected in 64 bits, digit by digit: #HFF gives 15, then 15 * 16 + 15 = 255.
    qint64 number = 0;
    bool tooLarge = false;
    for (const char c : digits) {
        const char lower = char(c | 0x20);
        // A character that is no digit in these systems gets the value of base, so the one
        // comparison below refuses it together with digits too high for the base, such as 9 in
        // octal.
        const int digit = isDigit(c)                     ? c - '0'
                          : lower >= 'a' && lower <= 'f' ? lower - 'a' + 10
                                                         : base;
        if (digit >= base)
            return BoardModel::DataTypeError;
        // Beyond this limit the number no longer grows, so a long row of digits cannot overflow.
        // The loop still runs on, so that a wrong character further back is reported as a wrong
        // data type and not as out of range.
        if (number > (qint64(1) << 40))
            tooLarge = true;
        else
            number = number * base + digit;
    }
    if (tooLarge || number < lowest || number > highest)
        return BoardModel::DataOutOfRange;
    value = int(number);
    return BoardModel::NoError;
}

// Writes a value in the given format, padded to the width of bits where the format has a fixed
// width. The value must not be negative and should fit into bits, since padding never cuts off
// digits.
QByteArray render(int value, int bits, BoardModel::Format format) {
    using Format = BoardModel::Format;
    switch (format) {
    case Format::Binary:
        return QByteArray::number(value, 2).rightJustified(bits, '0');
    case Format::Octal:
        // Three bits per octal digit, rounded up: 8 bits need (8 + 2) / 3 = 3 digits, 16 bits need
        // 6.
        return QByteArray::number(value, 8).rightJustified((bits + 2) / 3, '0');
    case Format::Hex:
        return QByteArray::number(value, 16).toUpper().rightJustified(bits / 4, '0');
    case Format::Logical: {
        QByteArray levels;
        // The highest bit comes first: 5 in 8 bits gives LLLLLHLH.
        for (int bit = bits - 1; bit >= 0; --bit)
            levels += (value >> bit) & 1 ? 'H' : 'L';
        return levels;
    }
    case Format::Code: {
        // Only the low byte becomes a character, so 0x141 shows as A; a byte outside printable
        // ASCII shows as a point, which keeps control characters out of the answer.
        const char low = char(value & 0xff);
        return QByteArray(1, low >= 0x20 && low <= 0x7e ? low : '.');
    }
    case Format::Decimal:
        break;
    }
    return QByteArray::number(value);
}

} // namespace

// BYTE0 must stay the first output, because setOutput() recognises it by its place at the front.
// The loops add LD11 to LD18 and LD21 to LD28.
BoardModel::BoardModel() {
    m_outputs.push_back({"BYTE0"});
    m_outputs.push_back({"BYTE1"});
    m_outputs.push_back({"WORD", 16});
    for (const char group : {'1', '2'}) {
        for (char n = '1'; n <= '8'; ++n)
            m_outputs.push_back({QByteArray("LD") + group + n});
    }
    reset();
}

// Puts outputs and memory blocks back to their defaults; an output keeps its name and width. The
// enable and event registers, the transition filter and the error queue are left alone, so errors
// can still be read after *RST.
void BoardModel::reset() {
    for (Output &output : m_outputs)
        output = Output{output.name, output.bits};
    for (Block &block : m_blocks)
        block = Block{};
    // Cleared directly and not through setOutput(), so a reset latches no external event.
    m_condition = 0;
}

// Worked out anew from the registers at each call; reading it clears nothing.
int BoardModel::statusByte() const {
    int status = 0;
    if (m_externalEvent & m_externalEnable)
        status |= ExternalSummary;
    if (m_answerPending)
        status |= MessageAvailable;
    if (m_standardEvent & m_eventEnable)
        status |= EventSummary;
    // Must come last, since it tests the summary bits gathered above against the mask of *SRE.
    if (status & m_serviceRequestEnable)
        status |= RequestService;
    return status;
}

// Queues an error and sets the bit of its class in the standard event register. When the queue is
// full the newest entry gives way to QueueOverflow and the older ones stay; the last error and the
// count still record the real one.
void BoardModel::report(Error error) {
    if (int(m_errorQueue.size()) < errorQueueSize)
        m_errorQueue.push_back(error);
    else
        m_errorQueue.back() = QueueOverflow;
    m_lastError = error;
    ++m_errorCount;
    // The hundreds of the code choose the class: -100 to -199 are command errors, -200 to -299
    // execution errors, and so on.
    if (error <= -100 && error > -200)
        m_standardEvent |= CommandError;
    else if (error <= -200 && error > -300)
        m_standardEvent |= ExecutionError;
    else if (error <= -300 && error > -400)
        m_standardEvent |= DeviceError;
    else if (error <= -400 && error > -500)
        m_standardEvent |= QueryError;
}

// The number, a comma and the text in quotation marks, as in 0,"No error".
QByteArray BoardModel::errorEntry(Error error) {
    const char *text = "";
    switch (error) {
    case NoError:
        text = "No error";
        break;
    case InvalidCharacter:
        text = "Invalid character";
        break;
    case SyntaxError:
        text = "Syntax error";
        break;
    case DataTypeError:
        text = "Data type error";
        break;
    case ParameterNotAllowed:
        text = "Parameter not allowed";
        break;
    case MissingParameter:
        text = "Missing parameter";
        break;
    case UndefinedHeader:
        text = "Undefined header";
        break;
    case SettingsConflict:
        text = "Settings conflict";
        break;
    case DataOutOfRange:
        text = "Data out of range";
        break;
    case IllegalParameterValue:
        text = "Illegal parameter value";
        break;
    case QueueOverflow:
        text = "Queue overflow";
        break;
    case InputBufferOverrun:
        text = "Input buffer overrun";
        break;
    case QueryInterrupted:
        text = "Query INTERRUPTED";
        break;
    }
    return QByteArray::number(int(error)) + ",\"" + text + '"';
}

// Runs one message and returns the answers of its queries joined by semicolons, empty when there
// are none. The message must come without its line end, which would count as an invalid character.
QByteArray BoardModel::execute(QByteArrayView message) {
    for (const char c : message) {
        // The whole message is checked before its first unit runs, so one bad character means that
        // nothing is carried out. Bytes above 0x7e are refused whether char is signed or not.
        if ((c < 0x20 && c != '\t') || c > 0x7e) {
            report(InvalidCharacter);
            return {};
        }
    }
    QByteArrayList answers;
    for (const QByteArray &text : message.toByteArray().split(';')) {
        if (text.trimmed().isEmpty())
            continue;
        Unit unit;
        Error error = parseUnit(text, unit);
        // Tells *STB? whether earlier units of the same message have answered: in "*IDN?;*STB?"
        // the message bit is set, in "*STB?" alone it is not.
        m_answerPending = !answers.isEmpty();
        if (error == NoError)
            error = run(unit, answers);
        // A failed unit adds no answer, but the answers before it are kept. After an execution
        // error the loop goes on with the next unit.
        if (error != NoError) {
            report(error);
            // After a unit it could not read, the board cannot tell where the next one starts.
            if (error > -200)
                break;
        }
    }
    m_answerPending = false;
    return answers.join(';');
}

BoardModel::Error BoardModel::run(const Unit &unit, QByteArrayList &answers) {
    if (unit.common)
        return runCommon(unit, answers);
    const QByteArray &root = unit.keywords.first();
    if (matches(root, "OUTPUT"))
        return runOutput(unit, answers);
    if (matches(root, "MEMORY"))
        return runMemory(unit, answers);
    if (matches(root, "PLAY"))
        return runPlay(unit, answers);
    if (matches(root, "STATUS"))
        return runStatus(unit, answers);
    if (matches(root, "SYSTEM"))
        return runSystem(unit, answers);
    if (unit.is({"ABORT"}, false)) {
        if (const Error error = unit.arity(0, 0))
            return error;
        // Stops playing on each output at once; the assignments stay, so playing can be started
        // again without a new one.
        for (Output &output : m_outputs)
            output.playing = false;
        return NoError;
    }
    return UndefinedHeader;
}

BoardModel::Error BoardModel::runCommon(const Unit &unit, QByteArrayList &answers) {
    const QByteArray &name = unit.keywords.first();
    // Common commands are compared whole, without a short form; parseUnit() has already raised the
    // name to upper case.
    const auto query = [&](QByteArrayView command, bool asQuery) {
        return name == command && unit.query == asQuery;
    };
    const auto noParameters = [&] { return unit.arity(0, 0); };
    // Without its mask, as MarvexSampleProgram's command row sends it, an enable register is
    // cleared: the row has no field for the mask.
    const auto setEnable = [&](int &reg) {
        if (const Error error = unit.arity(0, 1))
            return error;
        // The mask goes through a local variable, so a wrong or too large one leaves the register
        // as it was.
        int mask = 0;
        if (!unit.parameters.isEmpty()) {
            if (const Error error = parseNumber(unit.parameters[0], 0, 255, mask))
                return error;
        }
        reg = mask;
        return NoError;
    };
    const auto answer = [&](const QByteArray &text) {
        if (const Error error = noParameters())
            return error;
        answers.append(text);
        return NoError;
    };

    if (query("IDN", true))
        return answer(identity);
    if (query("RST", false)) {
        if (const Error error = noParameters())
            return error;
        reset();
        return NoError;
    }
    if (query("OPC", false)) {
        if (const Error error = noParameters())
            return error;
        m_standardEvent |= OperationComplete;
        return NoError;
    }
    // Answers at once, since a command is finished when its handler returns.
    if (query("OPC", true))
        return answer("1");
    if (query("WAI", false) || query("TRG", false))
        return noParameters();
    // Clears the events and the queue but not the enable masks, so what was set to request service
    // still does so.
    if (query("CLS", false)) {
        if (const Error error = noParameters())
            return error;
        m_standardEvent = 0;
        m_externalEvent = 0;
        m_errorQueue.clear();
        return NoError;
    }
    if (query("STB", true))
        return answer(QByteArray::number(statusByte()));
    if (query("SRE", false)) {
        // The request bit is taken out after the write, so *SRE 255 reads back as 191.
        const Error error = setEnable(m_serviceRequestEnable);
        // Bit 6 of the status byte is the request itself, never enabled.
        m_serviceRequestEnable &= ~RequestService;
        return error;
    }
    if (query("SRE", true))
        return answer(QByteArray::number(m_serviceRequestEnable));
    if (query("ESE", false))
        return setEnable(m_eventEnable);
    if (query("ESE", true))
        return answer(QByteArray::number(m_eventEnable));
    if (query("ESR", true)) {
        // A stray parameter is refused before the register is read, so a faulty query does not
        // lose the events that a good one clears.
        if (const Error error = noParameters())
            return error;
        answers.append(QByteArray::number(m_standardEvent));
        m_standardEvent = 0;
        return NoError;
    }
    return UndefinedHeader;
}

namespace {

// Place of the first item whose name fits, or -1. `name` gets the name out of an item, and
// `shortened` chooses between keyword matching and whole names.
template <typename List, typename Name>
int indexOf(const List &items, QByteArrayView given, Name name, bool shortened) {
    for (int i = 0; i < int(items.size()); ++i) {
        if (shortened ? matches(given, name(items[i])) : sameName(given, name(items[i])))
            return i;
    }
    return -1;
}

// The order must be that of the Format values, because a place in this list is converted to a
// Format and back.
constexpr std::array<QByteArrayView, 6> formatNames{"BINARY", "OCTAL",   "DECIMAL",
                                                    "HEX",    "LOGICAL", "CODE"};

int formatIndex(QByteArrayView given) {
    return indexOf(
        formatNames, given, [](QByteArrayView name) { return name; }, true);
}

} // namespace

// Points into m_outputs, so a change through the pointer changes the board; null for an unknown
// name.
BoardModel::Output *BoardModel::outputNamed(QByteArrayView name) {
    const int index = indexOf(
        m_outputs, name, [](const Output &output) { return output.name; }, false);
    return index < 0 ? nullptr : &m_outputs[index];
}

void BoardModel::setOutput(Output &output, int value) {
    output.value = value;
    // The external inputs are wired to BYTE0: its rising bits that the transition filter passes
    // are latched as events.
    if (&output == &m_outputs.front()) {
        // Must run before m_condition takes the new value, which is the old level to compare with.
        // From condition 1 to value 3 with filter 255, 3 & ~1 & 255 latches 2. Falling bits latch
        // nothing, and earlier events stay until they are read or cleared.
        m_externalEvent |= value & ~m_condition & m_transition;
        m_condition = value;
    }
}

BoardModel::Error BoardModel::runOutput(const Unit &unit, QByteArrayList &answers) {
    // Accepts the command and the query alike, but refuses further keywords behind OUTPUT.
    if (!unit.is({"OUTPUT"}, unit.query))
        return UndefinedHeader;
    if (const Error error = unit.arity(2, 2))
        return error;
    Output *named = outputNamed(unit.parameters[0]);
    if (!named)
        return IllegalParameterValue;
    Output &output = *named;
    if (unit.query) {
        // A query names the format it wants as its second parameter. Code is never allowed here,
        // and Logical is for the LD outputs alone.
        const int format = formatIndex(unit.parameters[1]);
        const bool logicalOutput = output.name.startsWith("LD");
        if (format < 0 || format == int(Format::Code) ||
            (format == int(Format::Logical) && !logicalOutput))
            return IllegalParameterValue;
        answers.append(render(output.value, output.bits, Format(format)));
        return NoError;
    }
    int value = 0;
    // The width sets the highest value: the 16 bits of WORD allow (1 << 16) - 1 = 65535.
    if (const Error error = parseNumber(unit.parameters[1], 0, (1 << output.bits) - 1, value))
        return error;
    setOutput(output, value);
    return NoError;
}

BoardModel::Error BoardModel::runMemory(const Unit &unit, QByteArrayList &answers) {
    if (unit.is({"MEMORY"}, true)) {
        if (const Error error = unit.arity(0, 0))
            return error;
        answers.append(QByteArray::number(m_blocks[0].assigned) + ',' +
                       QByteArray::number(m_blocks[1].assigned));
        return NoError;
    }
    // The header is checked before the parameters, so an unknown one is reported as such even when
    // it comes without parameters. The code further down relies on this list when it tests only
    // part of a header.
    const bool known =
        unit.is({"MEMORY", "ASSIGN"}, false) || unit.is({"MEMORY", "ASSIGN"}, true) ||
        unit.is({"MEMORY", "WRITE", "INITIALIZE"}, false) ||
        unit.is({"MEMORY", "WRITE", "NEXT"}, false) ||
        unit.is({"MEMORY", "READ", "INITIALIZE"}, false) ||
        unit.is({"MEMORY", "READ", "NEXT"}, true) || unit.is({"MEMORY", "READ", "FORMAT"}, false) ||
        unit.is({"MEMORY", "READ", "FORMAT"}, true);
    if (!known)
        return UndefinedHeader;
    if (unit.parameters.isEmpty())
        return MissingParameter;
    int blockNumber = 0;
    if (const Error error = parseNumber(unit.parameters[0], 0, 1, blockNumber))
        return error;
    Block &block = m_blocks[blockNumber];

    if (unit.is({"MEMORY", "ASSIGN"}, false)) {
        if (const Error error = unit.arity(2, 2))
            return error;
        int words = 0;
        if (const Error error = parseNumber(unit.parameters[1], 1, memoryWords, words))
            return error;
        block.assigned = words;
        // Both positions go back to the start, since an old one could lie beyond a smaller
        // assignment. The stored words are not cleared.
        block.writeAt = block.readAt = 0;
        return NoError;
    }
    if (unit.is({"MEMORY", "ASSIGN"}, true)) {
        if (const Error error = unit.arity(1, 1))
            return error;
        answers.append(QByteArray::number(block.assigned));
        return NoError;
    }
    // Only WRITE and READ can stand before INITIALIZE after the check above, so testing for WRITE
    // is enough to choose the position.
    if (unit.keywords.size() == 3 && matches(unit.keywords[2], "INITIALIZE")) {
        if (const Error error = unit.arity(1, 1))
            return error;
        (matches(unit.keywords[1], "WRITE") ? block.writeAt : block.readAt) = 0;
        return NoError;
    }
    if (unit.is({"MEMORY", "WRITE", "NEXT"}, false)) {
        // The block, how many words follow, the words.
        if (const Error error = unit.arity(2, memoryWords + 2))
            return error;
        int count = 0;
        if (const Error error = parseNumber(unit.parameters[1], 1, memoryWords, count))
            return error;
        // The first check could only set an upper limit; now that the count is known, the number
        // of words must fit it exactly.
        if (const Error error = unit.arity(2 + count, 2 + count))
            return error;
        // The words are collected here first, so a bad word or a lack of room leaves the block and
        // its write position untouched.
        std::vector<int> data;
        for (qsizetype i = 2; i < unit.parameters.size(); ++i) {
            int word = 0;
            if (const Error error = parseNumber(unit.parameters[i], 0, 0xffff, word))
                return error;
            data.push_back(word);
        }
        // With 10 words assigned and the position at 8, two more words fit, while three would give
        // 11 and are refused as a whole.
        if (block.writeAt + count > block.assigned)
            return DataOutOfRange;
        for (const int word : data)
            block.words[block.writeAt++] = word;
        return NoError;
    }
    if (unit.is({"MEMORY", "READ", "NEXT"}, true)) {
        if (const Error error = unit.arity(2, 2))
            return error;
        int count = 0;
        // The upper limit is what remains behind the read position. At the end it is 0, below the
        // lowest count of 1, so a further read is out of range until the position is set back. The
        // write position plays no part.
        if (const Error error =
                parseNumber(unit.parameters[1], 1, block.assigned - block.readAt, count))
            return error;
        QByteArrayList words;
        for (int i = 0; i < count; ++i)
            words.append(render(block.words[block.readAt++], 16, block.format));
        answers.append(words.join(','));
        return NoError;
    }
    // The one query left at this point is that of the read format; what follows after it sets the
    // format.
    if (unit.query) {
        if (const Error error = unit.arity(1, 1))
            return error;
        answers.append(formatNames[int(block.format)].toByteArray());
        return NoError;
    }
    if (const Error error = unit.arity(2, 2))
        return error;
    const int format = formatIndex(unit.parameters[1]);
    // Memory refuses Logical but allows Code, unlike the output query.
    if (format < 0 || format == int(Format::Logical))
        return IllegalParameterValue;
    block.format = Format(format);
    return NoError;
}

BoardModel::Error BoardModel::runPlay(const Unit &unit, QByteArrayList &answers) {
    const bool known = unit.is({"PLAY", "ASSIGN"}, false) || unit.is({"PLAY", "ASSIGN"}, true) ||
                       unit.is({"PLAY", "REPEAT"}, false) || unit.is({"PLAY", "REPEAT"}, true) ||
                       unit.is({"PLAY", "START"}, false) || unit.is({"PLAY", "STATE"}, true) ||
                       unit.is({"PLAY", "CLOCK", "LEVEL"}, false) ||
                       unit.is({"PLAY", "CLOCK", "LEVEL"}, true);
    if (!known)
        return UndefinedHeader;
    if (unit.parameters.isEmpty())
        return MissingParameter;
    Output *named = outputNamed(unit.parameters[0]);
    if (!named)
        return IllegalParameterValue;
    Output &output = *named;
    // The play queries share this: they take the output's name and nothing else.
    const auto answer = [&](const QByteArray &text) {
        if (const Error error = unit.arity(1, 1))
            return error;
        answers.append(text);
        return NoError;
    };

    if (unit.is({"PLAY", "ASSIGN"}, false)) {
        if (const Error error = unit.arity(3, 3))
            return error;
        int block = 0;
        int count = 0;
        if (const Error error = parseNumber(unit.parameters[1], 0, 1, block))
            return error;
        // Needs the block number from the step before, as the limit is the number of words
        // assigned to that block. The output changes only after both numbers are accepted.
        if (const Error error = parseNumber(unit.parameters[2], 1, m_blocks[block].assigned, count))
            return error;
        output.playBlock = block;
        output.playCount = count;
        return NoError;
    }
    if (unit.is({"PLAY", "ASSIGN"}, true))
        return answer(QByteArray::number(output.playBlock) + ',' +
                      QByteArray::number(output.playCount));
    if (unit.is({"PLAY", "REPEAT"}, false)) {
        if (const Error error = unit.arity(2, 2))
            return error;
        return parseNumber(unit.parameters[1], 0, 0xffff, output.repeat);
    }
    if (unit.is({"PLAY", "REPEAT"}, true))
        return answer(QByteArray::number(output.repeat));
    if (unit.is({"PLAY", "START"}, false)) {
        if (const Error error = unit.arity(2, 2))
            return error;
        // ENAB and DIS are accepted as short forms.
        const bool enable = matches(unit.parameters[1], "ENABLE");
        if (!enable && !matches(unit.parameters[1], "DISABLE"))
            return IllegalParameterValue;
        // Nothing to play before an assignment.
        if (enable && output.playCount == 0)
            return SettingsConflict;
        output.playing = enable;
        return NoError;
    }
    if (unit.is({"PLAY", "STATE"}, true))
        return answer(output.playing ? "RUN" : "STOP");
    // Only the clock level is left here, first its query and then its command.
    if (unit.query)
        return answer(QByteArray::number(output.clockLevel));
    if (const Error error = unit.arity(2, 2))
        return error;
    return parseNumber(unit.parameters[1], 0, 1, output.clockLevel);
}

BoardModel::Error BoardModel::runStatus(const Unit &unit, QByteArrayList &answers) {
    const auto answer = [&](int value) {
        if (const Error error = unit.arity(0, 0))
            return error;
        answers.append(QByteArray::number(value));
        return NoError;
    };
    // Unlike *SRE and *ESE, these commands need their mask; without it the register stays as it is
    // and the missing parameter is reported.
    const auto setRegister = [&](int &reg) {
        if (const Error error = unit.arity(1, 1))
            return error;
        return parseNumber(unit.parameters[0], 0, 255, reg);
    };
    if (unit.is({"STATUS", "EXTERNAL", "CONDITION"}, true))
        return answer(m_condition);
    if (unit.is({"STATUS", "EXTERNAL", "TRANSITION"}, false))
        return setRegister(m_transition);
    if (unit.is({"STATUS", "EXTERNAL", "TRANSITION"}, true))
        return answer(m_transition);
    if (unit.is({"STATUS", "EXTERNAL", "EVENT"}, true)) {
        // The events are cleared only once the answer has been added, so a query with a stray
        // parameter keeps them.
        const Error error = answer(m_externalEvent);
        if (error == NoError)
            m_externalEvent = 0;
        return error;
    }
    if (unit.is({"STATUS", "EXTERNAL", "ENABLE"}, false))
        return setRegister(m_externalEnable);
    if (unit.is({"STATUS", "EXTERNAL", "ENABLE"}, true))
        return answer(m_externalEnable);
    return UndefinedHeader;
}

BoardModel::Error BoardModel::runSystem(const Unit &unit, QByteArrayList &answers) {
    // NEXT may be left out; both headers do the same.
    if (!unit.is({"SYSTEM", "ERROR"}, true) && !unit.is({"SYSTEM", "ERROR", "NEXT"}, true))
        return UndefinedHeader;
    if (const Error error = unit.arity(0, 0))
        return error;
    if (m_errorQueue.empty()) {
        answers.append(errorEntry(NoError));
        return NoError;
    }
    // The oldest error comes first and is removed by reading it, so repeating the query until it
    // gives 0,"No error" empties the queue.
    answers.append(errorEntry(m_errorQueue.front()));
    m_errorQueue.pop_front();
    return NoError;
}
