// Terminal key bytes, with the times they were read, decoded into the console's key codes.
#include "posix/key_decoder.h"

// The decoder's checks stay live whatever the build defines.
#undef NDEBUG
#include <cassert>

namespace platform {

namespace {

const unsigned char kEsc = 0x1b;
const int kEscapeCode = 27;
// What ends a string (OSC, DCS, APC, PM, SOS): BEL, or ST, which is ESC \.
const unsigned char kBell = 0x07;
const unsigned char kStringTerminator = '\\';

// The bytes after ESC that begin a string: OSC, DCS, APC, PM and SOS.
bool beginsString(unsigned char byte) {
    return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X';
}

// Prefixes and second codes as the console reports them.
const int kCursorPrefix = 224;
const int kFunctionPrefix = 0;

const int kUp = 72;
const int kDown = 80;
const int kRight = 77;
const int kLeft = 75;
const int kHome = 71;
const int kEnd = 79;
const int kPageUp = 73;
const int kPageDown = 81;
const int kInsert = 82;
const int kDelete = 83;

// F1..F10 are 59..68, F11 and F12 133 and 134.
const int kF1 = 59;
const int kF11 = 133;
const int kF12 = 134;

constexpr KeyCodes nothing() {
    return {0, {0, 0}};
}
constexpr KeyCodes code(int c) {
    return {1, {c, 0}};
}
constexpr KeyCodes cursorKey(int second) {
    return {2, {kCursorPrefix, second}};
}
constexpr KeyCodes functionKey(int second) {
    return {2, {kFunctionPrefix, second}};
}

// The forms a key's sequence takes, as bits: a row may name a key in several.
enum Form : unsigned {
    kByte = 1,        // a byte of its own                                  named by the byte
    kSs3 = 2,         // ESC O x                                            named by x
    kCsi = 4,         // ESC [ x, ESC [ 1 ; mods x                          named by x
    kTilde = 8,       // ESC [ n ~, ESC [ n ; mods ~                        named by n
    kKeyNumber = 16,  // ESC [ n u with mods, alternates and text (kitty)   named by n
    kLinux = 32,      // ESC [ [ x (the Linux console)                      named by x
};

struct KeyRow {
    unsigned forms;
    int name;
    KeyCodes gives;
};

// Every key with a sequence (or a byte) of its own, and what the console reports for it;
// key_decoder.h has the same table for reading. Characters that are reported by their
// code (kitty, modifyOtherKeys) are the rule in keyByNumber, not rows.
const KeyRow kKeys[] = {
    // Bytes that are not themselves.
    {kByte, '\r', code(13)},
    {kByte, '\n', code(13)},
    {kByte, 0x7f, code(8)},
    {kByte, 0x08, code(8)},
    // Bytes that are no key: a NUL, which no key the game's console knows sends (a
    // terminal's Ctrl-Space, line noise, a program's stray output); a byte outside ASCII,
    // part of a character outside it (in UTF-8 or any other set) or of none, whatever its
    // length. The console reports none of these, so however many come, they cost nothing.
    {kByte, 0, nothing()},

    // The cursor keys, in normal and in application cursor mode.
    {kCsi | kSs3, 'A', cursorKey(kUp)},
    {kCsi | kSs3, 'B', cursorKey(kDown)},
    {kCsi | kSs3, 'C', cursorKey(kRight)},
    {kCsi | kSs3, 'D', cursorKey(kLeft)},
    {kCsi | kSs3, 'H', cursorKey(kHome)},
    {kCsi | kSs3, 'F', cursorKey(kEnd)},
    // The keypad's 5 with Num Lock off: the Windows console reports no key for it.
    {kCsi | kSs3, 'E', nothing()},
    {kCsi, 'G', nothing()},
    {kTilde | kKeyNumber, 57427, nothing()},

    // The editing keys.
    {kTilde, 1, cursorKey(kHome)},
    {kTilde, 7, cursorKey(kHome)},
    {kTilde, 4, cursorKey(kEnd)},
    {kTilde, 8, cursorKey(kEnd)},
    {kTilde, 2, cursorKey(kInsert)},
    {kTilde, 3, cursorKey(kDelete)},
    {kTilde, 5, cursorKey(kPageUp)},
    {kTilde, 6, cursorKey(kPageDown)},

    // The function keys.
    {kCsi | kSs3, 'P', functionKey(kF1)},
    {kCsi | kSs3, 'Q', functionKey(kF1 + 1)},
    {kCsi | kSs3, 'R', functionKey(kF1 + 2)},
    {kCsi | kSs3, 'S', functionKey(kF1 + 3)},
    {kLinux, 'A', functionKey(kF1)},
    {kLinux, 'B', functionKey(kF1 + 1)},
    {kLinux, 'C', functionKey(kF1 + 2)},
    {kLinux, 'D', functionKey(kF1 + 3)},
    {kLinux, 'E', functionKey(kF1 + 4)},
    {kTilde, 11, functionKey(kF1)},
    {kTilde, 12, functionKey(kF1 + 1)},
    {kTilde, 13, functionKey(kF1 + 2)},
    {kTilde, 14, functionKey(kF1 + 3)},
    {kTilde, 15, functionKey(kF1 + 4)},
    {kTilde, 17, functionKey(kF1 + 5)},
    {kTilde, 18, functionKey(kF1 + 6)},
    {kTilde, 19, functionKey(kF1 + 7)},
    {kTilde, 20, functionKey(kF1 + 8)},
    {kTilde, 21, functionKey(kF1 + 9)},
    {kTilde, 23, functionKey(kF11)},
    {kTilde, 24, functionKey(kF12)},

    // The keypad in application keypad mode.
    {kSs3, 'p', code('0')},
    {kSs3, 'q', code('1')},
    {kSs3, 'r', code('2')},
    {kSs3, 's', code('3')},
    {kSs3, 't', code('4')},
    {kSs3, 'u', code('5')},
    {kSs3, 'v', code('6')},
    {kSs3, 'w', code('7')},
    {kSs3, 'x', code('8')},
    {kSs3, 'y', code('9')},
    {kSs3, 'M', code(13)},
    {kSs3, 'j', code('*')},
    {kSs3, 'k', code('+')},
    {kSs3, 'l', code(',')},
    {kSs3, 'm', code('-')},
    {kSs3, 'n', code('.')},
    {kSs3, 'o', code('/')},
    {kSs3, 'X', code('=')},

    // The kitty keyboard protocol's own numbers.
    {kKeyNumber, 27, code(kEscapeCode)},
    {kKeyNumber, 13, code(13)},
    {kKeyNumber, 9, code(9)},
    {kKeyNumber, 127, code(8)},
    {kKeyNumber, 57399, code('0')},
    {kKeyNumber, 57400, code('1')},
    {kKeyNumber, 57401, code('2')},
    {kKeyNumber, 57402, code('3')},
    {kKeyNumber, 57403, code('4')},
    {kKeyNumber, 57404, code('5')},
    {kKeyNumber, 57405, code('6')},
    {kKeyNumber, 57406, code('7')},
    {kKeyNumber, 57407, code('8')},
    {kKeyNumber, 57408, code('9')},
    {kKeyNumber, 57409, code('.')},
    {kKeyNumber, 57410, code('/')},
    {kKeyNumber, 57411, code('*')},
    {kKeyNumber, 57412, code('-')},
    {kKeyNumber, 57413, code('+')},
    {kKeyNumber, 57414, code(13)},
    {kKeyNumber, 57415, code('=')},
    {kKeyNumber, 57416, code(',')},
    // The keypad with Num Lock off.
    {kKeyNumber, 57417, cursorKey(kLeft)},
    {kKeyNumber, 57418, cursorKey(kRight)},
    {kKeyNumber, 57419, cursorKey(kUp)},
    {kKeyNumber, 57420, cursorKey(kDown)},
    {kKeyNumber, 57421, cursorKey(kPageUp)},
    {kKeyNumber, 57422, cursorKey(kPageDown)},
    {kKeyNumber, 57423, cursorKey(kHome)},
    {kKeyNumber, 57424, cursorKey(kEnd)},
    {kKeyNumber, 57425, cursorKey(kInsert)},
    {kKeyNumber, 57426, cursorKey(kDelete)},
};

// The row of the key a form and a name give, or none.
const KeyCodes* keyNamed(Form form, int name) {
    for (const KeyRow& row : kKeys) {
        if ((row.forms & form) != 0 && row.name == name) {
            return &row.gives;
        }
    }
    return nullptr;
}

// Modifier bits, as reports carry them (the value is 1 plus their sum).
const int kShift = 1;
const int kAlt = 2;
const int kCtrl = 4;
const int kSuper = 8;
const int kHyper = 16;
const int kMeta = 32;
const int kCapsLock = 64;
const int kNumLock = 128;
const int kMaxModifierValue = 1 + 255;
// Keys with these are dropped, as Alt with a key is.
const int kDroppingModifiers = kAlt | kSuper | kHyper | kMeta;

// Event types.
const int kPress = 1;
const int kRelease = 3;

// The modifiers and the event of a report, from a field "mods:event" (either may be
// left out: no modifiers, a press).
struct Modifiers {
    bool valid;
    int bits;  // without the locks
    int event;
};

Modifiers modifiersIn(const CsiParameters& p, int field) {
    int value = p.number(field, 0);
    int event = p.number(field, 1);
    if (value == CsiParameters::absent) {
        value = 1;
    }
    if (event == CsiParameters::absent) {
        event = kPress;
    }
    bool valid = p.numbersIn(field) <= 2 && value >= 1 && value <= kMaxModifierValue &&
                 event >= kPress && event <= kRelease;
    return {valid, (value - 1) & ~(kCapsLock | kNumLock), event};
}

// A key's press with no modifiers, as the forms without any report it.
const Modifiers kPlainPress = {true, 0, kPress};

// A key of the table, as a report with these modifiers gives it: only pressed (or
// repeated) with no modifier but the locks.
KeyCodes tableKey(const KeyCodes* key, const Modifiers& m) {
    if (key == nullptr || !m.valid || m.event == kRelease || m.bits != 0) {
        return nothing();
    }
    return *key;
}

bool isLowercase(int c) {
    return c >= 'a' && c <= 'z';
}

bool isLetter(int c) {
    return isLowercase(c) || (c >= 'A' && c <= 'Z');
}

bool isPrintable(int c) {
    return c >= 0x20 && c <= 0x7e;
}

// Ctrl with a key: the control byte a terminal sends for it, as controlKey; nothing for a
// key that has none. `symbol` is the character the key names, absent when it can't be
// told (a shifted key reported unshifted with no shifted alternate).
KeyCodes controlKeyFor(int key, int symbol, bool shift) {
    if (isLetter(key)) {
        // Ctrl+Shift with a letter is a key of its own.
        return shift ? nothing()
                     : code(KeyDecoder::controlKey(static_cast<unsigned char>(key & 0x1f)));
    }
    switch (symbol) {
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '_':
            return code(KeyDecoder::controlKey(static_cast<unsigned char>(symbol & 0x1f)));
        case '?':
            return code(KeyDecoder::controlKey(0x7f));
        case ' ':
            return code(KeyDecoder::controlKey(0));
        default:
            return nothing();
    }
}

// A key reported by its number. The number is the key unshifted, as kitty reports it,
// with the shifted key, the base layout key (the key in the same place on a PC-101 US
// keyboard) and the text as they came, absent when not; asTyped when the number is the
// character as typed, Shift applied already, as modifyOtherKeys reports it.
struct NumberedKey {
    int key;
    int shifted;
    int base;
    int text;
    Modifiers modifiers;
    bool asTyped;
};

// A key of the kitty protocol's own, or a character.
KeyCodes keyByNumber(const NumberedKey& r) {
    const Modifiers& m = r.modifiers;
    if (!m.valid || m.event == kRelease) {
        return nothing();
    }
    if (const KeyCodes* own = keyNamed(kKeyNumber, r.key)) {
        return tableKey(own, m);
    }
    if ((m.bits & kDroppingModifiers) != 0) {
        return nothing();
    }
    const bool shift = (m.bits & kShift) != 0;
    // What the key names with Shift, where it can be told.
    int symbol = r.key;
    if (shift && !r.asTyped) {
        if (r.shifted != CsiParameters::absent) {
            symbol = r.shifted;
        } else if (isLowercase(r.key)) {
            symbol = r.key - 'a' + 'A';
        } else if (!isLetter(r.key)) {
            symbol = CsiParameters::absent;
        }
    }
    if ((m.bits & kCtrl) != 0) {
        // Ctrl with a letter of another alphabet is Ctrl with the letter in its place (a
        // Russian keyboard's Ctrl+С is Ctrl+C), where the report names that.
        bool otherAlphabet = r.key > 0x7f && r.base != CsiParameters::absent;
        return controlKeyFor(otherAlphabet ? r.base : r.key, symbol, shift);
    }
    if (r.text != CsiParameters::absent) {
        symbol = r.text;
    }
    return isPrintable(symbol) ? code(symbol) : nothing();
}

const int kModifyOtherKeys = 27;

// The key a whole CSI gives.
KeyCodes keyOfCsi(const CsiParameters& p, unsigned char final) {
    if (p.unknown()) {
        return nothing();
    }
    if (final == 'u') {
        // key:shifted:base ; mods:event ; text (one character, or it is no key).
        if (p.numbersIn(2) > 1) {
            return nothing();
        }
        return keyByNumber({p.number(0, 0), p.number(0, 1), p.number(0, 2), p.number(2, 0),
                            modifiersIn(p, 1), false});
    }
    // Every other form has one number in its first field and no text.
    if (p.numbersIn(0) > 1) {
        return nothing();
    }
    if (final == '~' && p.fields() == 3 && p.number(0, 0) == kModifyOtherKeys &&
        p.numbersIn(2) == 1) {
        // modifyOtherKeys: 27 ; mods ; character as typed.
        const int absent = CsiParameters::absent;
        return keyByNumber({p.number(2, 0), absent, absent, absent, modifiersIn(p, 1), true});
    }
    if (p.fields() > 2) {
        return nothing();
    }
    if (final == '~') {
        return tableKey(keyNamed(kTilde, p.number(0, 0)), modifiersIn(p, 1));
    }
    // x, 1 ; mods x (the 1 may be left out).
    int first = p.number(0, 0);
    if (first != CsiParameters::absent && first != 1) {
        return nothing();
    }
    return tableKey(keyNamed(kCsi, final), modifiersIn(p, 1));
}

bool isParameterByte(unsigned char byte) {
    return byte >= 0x30 && byte <= 0x3f;
}

bool isIntermediateByte(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x2f;
}

bool isFinalByte(unsigned char byte) {
    return byte >= 0x40 && byte <= 0x7e;
}

// Whether a whole CSI is a terminal's report rather than a key: focus in and out (CSI I,
// CSI O), a cursor position (CSI row ; column R), a mouse report (the old form, or any
// with a private marker such as SGR's <), the window's reports (CSI ... t), a status
// (CSI ... n), and any answer with a private marker or an intermediate byte (device
// attributes, modes, the kitty protocol's flags).
bool isReport(const CsiParameters& p, unsigned char final, bool mouseReport) {
    if (mouseReport || p.marked()) {
        return true;
    }
    switch (final) {
        case 'I':
        case 'O':
            return !p.any();
        case 'R':
            return p.fields() == 2;
        case 't':
        case 'n':
            return true;
        default:
            return false;
    }
}

}  // namespace

void CsiParameters::add(unsigned char byte) {
    if (m_unknown) {
        m_marked = m_marked || isIntermediateByte(byte);
        return;
    }
    if (m_fieldCount == 0) {
        m_fieldCount = 1;
        m_numberCount[0] = 1;
        m_numbers[0][0] = absent;
    }
    int field = m_fieldCount - 1;
    if (byte >= '0' && byte <= '9') {
        int& n = m_numbers[field][m_numberCount[field] - 1];
        int digit = byte - '0';
        if (n == absent) {
            n = digit;
        } else {
            n = n >= tooLarge / 10 ? tooLarge : n * 10 + digit;
        }
    } else if (byte == ';' && m_fieldCount < maxFields) {
        m_numbers[m_fieldCount][0] = absent;
        m_numberCount[m_fieldCount] = 1;
        ++m_fieldCount;
    } else if (byte == ':' && m_numberCount[field] < maxNumbers) {
        m_numbers[field][m_numberCount[field]++] = absent;
    } else {
        // More fields or numbers than any key has, a private marker (< = > ?), or an
        // intermediate byte.
        m_unknown = true;
        m_marked = m_marked || isIntermediateByte(byte) || (byte >= '<' && byte <= '?');
    }
}

void KeyDecoder::expire(std::int64_t nowMs) {
    if (ready() || !midSequence() || nowMs - m_lastByteMs < escapeTimeoutMs) {
        return;
    }
    if (m_state == State::Escape) {
        emit(kEscapeCode);
    } else if (m_state == State::EscapeEscape) {
        emit(kEscapeCode);
        emit(kEscapeCode);
    }
    // Anything longer that stopped short is dropped: a string's Escape too, which is much
    // more likely the first byte of its end than an Escape typed within the timeout.
    m_state = State::Ground;
}

int KeyDecoder::take() {
    assert(m_codeNext < m_codeCount);
    int code = m_codes[m_codeNext++];
    if (m_codeNext == m_codeCount) {
        m_codeNext = m_codeCount = 0;
    }
    return code;
}

std::int64_t KeyDecoder::waitLimitMs(std::int64_t nowMs) const {
    if (!midSequence()) {
        return -1;
    }
    std::int64_t left = m_lastByteMs + escapeTimeoutMs - nowMs;
    return left > 0 ? left : 0;
}

void KeyDecoder::emit(int code) {
    assert(m_codeCount < 2);
    m_codes[m_codeCount++] = code;
}

void KeyDecoder::emitKey(const KeyCodes& key) {
    for (int i = 0; i < key.count; ++i) {
        emit(key.codes[i]);
    }
}

void KeyDecoder::startSequence(State state, bool alt) {
    m_state = state;
    m_parameters.clear();
    m_alt = alt;
}

void KeyDecoder::feed(unsigned char byte, std::int64_t nowMs) {
    assert(m_codeNext == m_codeCount);
    m_lastByteMs = nowMs;
    switch (m_state) {
        case State::Ground:
            ground(byte);
            return;

        case State::Escape:
            escape(byte);
            return;

        case State::EscapeEscape:
            if (byte == '[') {
                startSequence(State::Csi, true);
            } else if (byte == 'O') {
                startSequence(State::Ss3, true);
            } else if (byte == kEsc) {
                // The first of three Escapes stood alone; the other two wait.
                emit(kEscapeCode);
            } else if (beginsString(byte)) {
                // No key sends a string: an Escape, then a terminal's answer.
                emit(kEscapeCode);
                m_state = State::String;
            } else {
                // The first Escape stood alone, the second is Alt with this key.
                emit(kEscapeCode);
                drop();
            }
            return;

        case State::String:
            if (byte == kBell) {
                drop();
            } else if (byte == kEsc) {
                m_state = State::StringEscape;
            } else if (byte < 0x20) {
                // No answer holds a control byte: the string is broken off, and the byte is
                // a key of its own.
                drop();
                ground(byte);
            }
            // Anything else is the string's.
            return;

        case State::StringEscape:
            if (byte == kStringTerminator) {
                drop();
            } else {
                // The string ended at the Escape, which begins whatever comes next.
                m_state = State::Escape;
                escape(byte);
            }
            return;

        case State::Csi:
            if (byte == '[' && !m_parameters.any() && !m_parameters.unknown()) {
                m_state = State::CsiLinux;
            } else if (isParameterByte(byte) || isIntermediateByte(byte)) {
                m_parameters.add(byte);
            } else if (isFinalByte(byte)) {
                finishCsi(byte);
            } else {
                // A byte no sequence holds breaks it off and is a key of its own.
                drop();
                ground(byte);
            }
            return;

        case State::CsiLinux:
            if (byte >= 0x20 && byte <= 0x7e) {
                m_state = State::Ground;
                if (!m_alt) {
                    emitKey(tableKey(keyNamed(kLinux, byte), kPlainPress));
                }
            } else {
                drop();
                ground(byte);
            }
            return;

        case State::Ss3:
            if (isParameterByte(byte)) {
                // Old terminals put a modifier here (ESC O 5 A): not a key we know.
                m_parameters.add(byte);
            } else if (isIntermediateByte(byte) || isFinalByte(byte)) {
                m_state = State::Ground;
                if (!m_alt && !m_parameters.any()) {
                    emitKey(tableKey(keyNamed(kSs3, byte), kPlainPress));
                }
            } else {
                drop();
                ground(byte);
            }
            return;

        case State::MouseReport:
            // Button, column and row, one byte each and any value at all: none is a key.
            if (--m_reportBytesLeft == 0) {
                m_state = State::Ground;
            }
            return;
    }
}

void KeyDecoder::ground(unsigned char byte) {
    if (byte == kEsc) {
        startSequence(State::Escape);
    } else if (const KeyCodes* key = keyNamed(kByte, byte)) {
        emitKey(*key);
    } else if (byte < 0x80) {
        emit(byte);
    }
    // A byte outside ASCII is no key: nothing.
}

void KeyDecoder::escape(unsigned char byte) {
    if (byte == '[') {
        startSequence(State::Csi);
    } else if (byte == 'O') {
        startSequence(State::Ss3);
    } else if (byte == kEsc) {
        m_state = State::EscapeEscape;
    } else if (beginsString(byte)) {
        m_state = State::String;
    } else {
        // Alt with a key: both go.
        drop();
    }
}

void KeyDecoder::finishCsi(unsigned char final) {
    m_state = State::Ground;
    const bool mouseReport = final == 'M' && !m_parameters.any() && !m_parameters.unknown();
    if (m_alt && isReport(m_parameters, final, mouseReport)) {
        // No terminal sends a report with Alt: an Escape came just before it.
        emit(kEscapeCode);
    } else if (!m_alt) {
        emitKey(keyOfCsi(m_parameters, final));
    }
    if (mouseReport) {
        // An old-style mouse report: its three bytes follow.
        m_state = State::MouseReport;
        m_reportBytesLeft = mouseReportBytes;
    }
}

}  // namespace platform
