// Terminal key bytes, with the times they were read, decoded into the console's key codes.
#include "posix/key_decoder.h"

#include <cassert>

namespace platform {

namespace {

const unsigned char kEsc = 0x1b;
const int kEscapeCode = 27;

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

const int kF1 = 59;  // F1..F10 are 59..68
const int kF11 = 133;
const int kF12 = 134;

// The Windows console reports Ctrl-@ as 0 and then the scan code of its key.
const int kCtrlAtScanCode = 3;
// No key has the second code 0: a raw byte 224 ends as a special key that names nothing.
const int kNoKey = 0;

// The second code of a cursor key by the final byte of ESC [ x or ESC O x; -1 for none.
int cursorKeyByFinal(unsigned char final) {
    switch (final) {
        case 'A':
            return kUp;
        case 'B':
            return kDown;
        case 'C':
            return kRight;
        case 'D':
            return kLeft;
        case 'H':
            return kHome;
        case 'F':
            return kEnd;
        default:
            return -1;
    }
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

}  // namespace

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
    // Anything longer that stopped short is dropped.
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

void KeyDecoder::emitKey(int prefix, int code) {
    emit(prefix);
    emit(code);
}

void KeyDecoder::startSequence(State state, bool alt) {
    m_state = state;
    m_parameterCount = 0;
    m_unknown = false;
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
            if (byte == '[') {
                startSequence(State::Csi);
            } else if (byte == 'O') {
                startSequence(State::Ss3);
            } else if (byte == kEsc) {
                m_state = State::EscapeEscape;
            } else {
                // Alt with a key: both go.
                drop();
            }
            return;

        case State::EscapeEscape:
            if (byte == '[') {
                startSequence(State::Csi, true);
            } else if (byte == 'O') {
                startSequence(State::Ss3, true);
            } else if (byte == kEsc) {
                // The first of three Escapes stood alone; the other two wait.
                emit(kEscapeCode);
            } else {
                // The first Escape stood alone, the second is Alt with this key.
                emit(kEscapeCode);
                drop();
            }
            return;

        case State::Csi:
            if (byte == '[' && m_parameterCount == 0 && !m_unknown) {
                m_state = State::CsiLinux;
            } else if (isParameterByte(byte)) {
                if (m_parameterCount < maxParameters) {
                    m_parameters[m_parameterCount++] = static_cast<char>(byte);
                } else {
                    m_unknown = true;
                }
            } else if (isIntermediateByte(byte)) {
                m_unknown = true;
            } else if (isFinalByte(byte)) {
                finishCsi(byte);
            } else {
                // A byte no sequence holds breaks it off and is a key of its own.
                drop();
                ground(byte);
            }
            return;

        case State::CsiLinux:
            if (byte >= 'A' && byte <= 'E' && !m_alt) {
                emitKey(kFunctionPrefix, kF1 + (byte - 'A'));
                m_state = State::Ground;
            } else if (byte >= 0x20 && byte <= 0x7e) {
                drop();
            } else {
                drop();
                ground(byte);
            }
            return;

        case State::Ss3:
            if (isParameterByte(byte)) {
                // Old terminals put a modifier here (ESC O 5 A): not a key we know.
                m_unknown = true;
            } else if (isIntermediateByte(byte) || isFinalByte(byte)) {
                finishSs3(byte);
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
    switch (byte) {
        case kEsc:
            startSequence(State::Escape);
            return;
        case 0:
            emitKey(kFunctionPrefix, kCtrlAtScanCode);
            return;
        case kCursorPrefix:
            emitKey(kCursorPrefix, kNoKey);
            return;
        case '\r':
        case '\n':
            emit(13);
            return;
        case 0x7f:
        case 0x08:
            emit(8);
            return;
        default:
            emit(byte);
            return;
    }
}

int KeyDecoder::numericParameter() const {
    if (m_parameterCount == 0 || m_unknown) {
        return -1;
    }
    int value = 0;
    for (int i = 0; i < m_parameterCount; ++i) {
        char c = m_parameters[i];
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

void KeyDecoder::finishCsi(unsigned char final) {
    m_state = State::Ground;
    if (final == 'M' && m_parameterCount == 0 && !m_unknown) {
        // An old-style mouse report (after an extra Escape too): its three bytes follow.
        m_state = State::MouseReport;
        m_reportBytesLeft = mouseReportBytes;
        return;
    }
    if (m_unknown || m_alt) {
        return;
    }
    if (m_parameterCount == 0) {
        int key = cursorKeyByFinal(final);
        if (key >= 0) {
            emitKey(kCursorPrefix, key);
        }
        return;
    }
    if (final != '~') {
        return;
    }
    switch (numericParameter()) {
        case 1:
        case 7:
            emitKey(kCursorPrefix, kHome);
            return;
        case 2:
            emitKey(kCursorPrefix, kInsert);
            return;
        case 3:
            emitKey(kCursorPrefix, kDelete);
            return;
        case 4:
        case 8:
            emitKey(kCursorPrefix, kEnd);
            return;
        case 5:
            emitKey(kCursorPrefix, kPageUp);
            return;
        case 6:
            emitKey(kCursorPrefix, kPageDown);
            return;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            emitKey(kFunctionPrefix, kF1 + (numericParameter() - 11));
            return;
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            emitKey(kFunctionPrefix, kF1 + 5 + (numericParameter() - 17));
            return;
        case 23:
            emitKey(kFunctionPrefix, kF11);
            return;
        case 24:
            emitKey(kFunctionPrefix, kF12);
            return;
        default:
            return;
    }
}

void KeyDecoder::finishSs3(unsigned char final) {
    m_state = State::Ground;
    if (m_unknown || m_alt) {
        return;
    }
    int key = cursorKeyByFinal(final);
    if (key >= 0) {
        emitKey(kCursorPrefix, key);
    } else if (final >= 'P' && final <= 'S') {
        emitKey(kFunctionPrefix, kF1 + (final - 'P'));
    }
}

}  // namespace platform
