// The keyboard decoder: terminal bytes with their arrival times against the console's key
// codes, as the real key reader reads them (by polls at the game's paces, and waiting for
// each key); and the decoder's own rules of time.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "byte_fed_console.h"
#include "posix/key_decoder.h"

using platform::KeyDecoder;
using testconsole::ArrivingBytes;
using testconsole::Chunk;
using testconsole::KeysRead;

namespace {

// The keys of the chunks read by the reader polled at the pace until well after the last
// chunk. It never waits, a special key comes whole, and nothing is left over.
std::vector<int> decodePolling(const std::vector<Chunk>& chunks, const testconsole::Pace& pace) {
    ArrivingBytes bytes;
    bytes.type(chunks);
    KeysRead read = testconsole::readPolling(bytes, pace, bytes.lastArrivalMs() + 1000);
    EXPECT_EQ(read.waits, 0);
    EXPECT_EQ(read.prefixesAlone, 0);
    EXPECT_EQ(read.unread, 0u);
    EXPECT_FALSE(read.keyUnfinished);
    return read.codes;
}

// The same read by a reader that waits for each key, as _getch does.
std::vector<int> decodeWaiting(const std::vector<Chunk>& chunks) {
    ArrivingBytes bytes;
    bytes.type(chunks);
    KeysRead read = testconsole::readWaiting(bytes);
    EXPECT_EQ(read.prefixesAlone, 0);
    EXPECT_EQ(read.unread, 0u);
    EXPECT_FALSE(read.keyUnfinished);
    return read.codes;
}

const std::string ESC = "\x1b";

struct Case {
    const char* name;
    std::vector<Chunk> input;
    std::vector<int> codes;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.name;
}

// Everything at time 0.
std::vector<Chunk> at0(const std::string& bytes) {
    return {{0, bytes}};
}

const Case kCases[] = {
    // Plain keys are themselves.
    {"Digit", at0("4"), {52}},
    {"Letters", at0("qQ"), {113, 81}},
    {"Space", at0(" "), {32}},
    {"ControlByte", at0("\x03"), {3}},
    {"Tab", at0("\t"), {9}},

    // Arrows, both forms.
    {"CsiUp", at0(ESC + "[A"), {224, 72}},
    {"CsiDown", at0(ESC + "[B"), {224, 80}},
    {"CsiRight", at0(ESC + "[C"), {224, 77}},
    {"CsiLeft", at0(ESC + "[D"), {224, 75}},
    {"Ss3Up", at0(ESC + "OA"), {224, 72}},
    {"Ss3Down", at0(ESC + "OB"), {224, 80}},
    {"Ss3Right", at0(ESC + "OC"), {224, 77}},
    {"Ss3Left", at0(ESC + "OD"), {224, 75}},

    // Editing keys in every form terminals send them.
    {"CsiHome", at0(ESC + "[H"), {224, 71}},
    {"CsiEnd", at0(ESC + "[F"), {224, 79}},
    {"Ss3Home", at0(ESC + "OH"), {224, 71}},
    {"Ss3End", at0(ESC + "OF"), {224, 79}},
    {"Home1", at0(ESC + "[1~"), {224, 71}},
    {"Home7", at0(ESC + "[7~"), {224, 71}},
    {"End4", at0(ESC + "[4~"), {224, 79}},
    {"End8", at0(ESC + "[8~"), {224, 79}},
    {"Insert", at0(ESC + "[2~"), {224, 82}},
    {"Delete", at0(ESC + "[3~"), {224, 83}},
    {"PageUp", at0(ESC + "[5~"), {224, 73}},
    {"PageDown", at0(ESC + "[6~"), {224, 81}},

    // Function keys: prefix 0 and the console's scan codes.
    {"Ss3F1ToF4",
     at0(ESC + "OP" + ESC + "OQ" + ESC + "OR" + ESC + "OS"),
     {0, 59, 0, 60, 0, 61, 0, 62}},
    {"LinuxF1ToF5",
     at0(ESC + "[[A" + ESC + "[[B" + ESC + "[[C" + ESC + "[[D" + ESC + "[[E"),
     {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
    {"VtF1ToF5",
     at0(ESC + "[11~" + ESC + "[12~" + ESC + "[13~" + ESC + "[14~" + ESC + "[15~"),
     {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
    {"F6ToF10",
     at0(ESC + "[17~" + ESC + "[18~" + ESC + "[19~" + ESC + "[20~" + ESC + "[21~"),
     {0, 64, 0, 65, 0, 66, 0, 67, 0, 68}},
    {"F11F12", at0(ESC + "[23~" + ESC + "[24~"), {0, 133, 0, 134}},

    // Enter and Backspace whichever byte the terminal sends.
    {"EnterCr", at0("\r"), {13}},
    {"EnterLf", at0("\n"), {13}},
    {"BackspaceDel", at0("\x7f"), {8}},
    {"BackspaceBs", at0("\b"), {8}},

    // Bytes that would otherwise read as a prefix with nothing after it.
    {"CtrlAtIsAKeyOfTwoCodes", at0(std::string(1, '\0')), {0, 3}},
    {"Byte224IsAKeyThatNamesNothing", at0("\xe0"), {224, 0}},
    {"Byte224InUtf8", at0("\xe0\xa4\x85"), {224, 0, 164, 133}},
    {"HighBytesOneByOne", at0("\xc3\xa9\x80\xff"), {195, 169, 128, 255}},

    // Sequences no key of ours sends are dropped whole, and the next key is intact.
    {"ModifiedArrow", at0(ESC + "[1;5A" + "q"), {113}},
    {"ModifiedDelete", at0(ESC + "[3;5~" + "q"), {113}},
    {"ShiftTab", at0(ESC + "[Z" + "q"), {113}},
    {"F13", at0(ESC + "[25~" + "q"), {113}},
    {"UnknownTilde", at0(ESC + "[9~" + ESC + "[10~" + ESC + "[16~" + "q"), {113}},
    {"FocusEvents", at0(ESC + "[I" + ESC + "[O" + "q"), {113}},
    {"KeypadBegin", at0(ESC + "[E" + ESC + "[G" + "q"), {113}},
    {"PasteMarker", at0(ESC + "[200~" + "q"), {113}},
    {"PrivateParameters", at0(ESC + "[?1;2c" + "q"), {113}},
    {"Intermediate", at0(ESC + "[!p" + "q"), {113}},
    {"LongParameters", at0(ESC + "[123456789;987654321~" + "q"), {113}},
    {"ParameterBeforeArrowFinal", at0(ESC + "[2D" + "q"), {113}},
    {"LinuxUnknown", at0(ESC + "[[Z" + "q"), {113}},
    {"Ss3Keypad", at0(ESC + "OM" + ESC + "Op" + "q"), {113}},
    {"Ss3Modified", at0(ESC + "O5D" + "q"), {113}},

    // Escape together with one more key is Alt with that key: both go.
    {"AltLetter", at0(ESC + "q" + "4"), {52}},
    {"AltDigit", at0(ESC + "4"), {}},
    {"AltEnter", at0(ESC + "\r"), {}},
    {"AltNul", at0(ESC + std::string(1, '\0')), {}},
    {"AltHighByte", at0(ESC + "\xe0" + "q"), {113}},
    {"AltBracketAlone", at0(ESC + "["), {}},
    {"AltOAlone", at0(ESC + "O"), {}},
    {"AltLetterWithinTheTimeout", {{0, ESC}, {40, "q"}, {300, "4"}}, {52}},

    // Escape before a whole sequence is Alt with that key, as urxvt and PuTTY send it.
    {"AltLeftUrxvt", at0(ESC + ESC + "[D" + "q"), {113}},
    {"AltUpSs3", at0(ESC + ESC + "OA" + "q"), {113}},
    {"AltDelete", at0(ESC + ESC + "[3~" + "q"), {113}},
    {"AltF1", at0(ESC + ESC + "OP" + ESC + ESC + "[11~" + ESC + ESC + "[[A" + "q"), {113}},
    {"AltModifiedArrow", at0(ESC + ESC + "[1;5D" + "q"), {113}},
    {"AltLeftInPieces", {{0, ESC}, {30, ESC}, {60, "["}, {90, "D"}, {400, "q"}}, {113}},
    {"AltSequenceCutShort", {{0, ESC + ESC + "[1"}, {300, "q"}}, {113}},

    // Escape on its own.
    {"LoneEscape", at0(ESC), {27}},
    {"EscapeTwice", at0(ESC + ESC), {27, 27}},
    {"EscapeThreeTimes", at0(ESC + ESC + ESC), {27, 27, 27}},
    {"EscapeTwiceThenAltKey", at0(ESC + ESC + "4"), {27}},
    {"EscapeThenAltLeft", at0(ESC + ESC + ESC + "[D" + "q"), {27, 113}},
    // Past the timeout, and past the poll that decides it however far apart the polls are.
    {"EscapeThenKeyAfterItsTime", {{0, ESC}, {300, "q"}}, {27, 113}},
    {"EscapeThenKeyLongAfter", {{0, ESC}, {1000, "q"}}, {27, 113}},

    // A sequence whose bytes arrive in several reads is still one key, up to 40 ms apart.
    {"ArrowInTwoReads", {{0, ESC + "["}, {3, "A"}}, {224, 72}},
    {"ArrowAfterSlowEscape", {{0, ESC}, {5, "[A"}}, {224, 72}},
    {"ArrowInThreeReads", {{0, ESC}, {3, "["}, {10, "D"}}, {224, 75}},
    {"ArrowInThreeReads40msApart", {{0, ESC}, {40, "["}, {80, "D"}}, {224, 75}},
    {"ParametersInPieces", {{0, ESC + "["}, {10, "2"}, {20, "4"}, {30, "~"}}, {0, 134}},
    {"ParametersInPieces40msApart",
     {{0, ESC}, {40, "["}, {80, "2"}, {120, "4"}, {160, "~"}},
     {0, 134}},

    // A sequence that stops short is dropped once its time is up; the next key is intact.
    {"UnfinishedSequence", {{0, ESC + "[1;"}, {300, "q"}}, {113}},
    {"UnfinishedLinuxSequence", {{0, ESC + "[["}, {300, "q"}}, {113}},

    // Mouse reports are dropped whole. The old form is ESC [ M and three bytes of any
    // value: a release at column 20, row 81 ends in "4q".
    {"MouseClick", at0(ESC + "[M" + " !!" + "q"), {113}},
    {"MouseReleaseEndingInQ", at0(ESC + "[M#4q" + "6"), {54}},
    {"MouseReportOfAnyBytes", at0(ESC + "[M" + std::string(1, '\0') + "\xff\x1b" + "q"), {113}},
    {"MouseReportBytesOfKeys", at0(ESC + "[M" + ESC + "[A" + "q"), {113}},
    {"AltMouseReport", at0(ESC + ESC + "[M !!" + "q"), {113}},
    {"MouseReportInPieces", {{0, ESC + "[M"}, {30, " "}, {60, "!"}, {90, "q"}, {400, "4"}}, {52}},
    {"MouseReportCutShort", {{0, ESC + "[M !"}, {300, "q"}}, {113}},
    {"SgrMouseReports",
     at0(ESC + "[<0;20;81M" + ESC + "[<0;20;81m" + ESC + "[<64;300;2M" + "q"),
     {113}},
    {"ParametersBeforeMIsNoMouseReport", at0(ESC + "[2M" + "4"), {52}},

    // A byte no sequence can hold breaks it off and counts as a key of its own.
    {"SequenceBrokenByEnter", at0(ESC + "[1\r"), {13}},
    {"SequenceBrokenByEscape", at0(ESC + "[" + ESC + "[A"), {224, 72}},
    {"Ss3BrokenByHighByte", at0(ESC + "O\xc3"), {195}},

    // A burst comes out one key at a time, in order, none lost.
    {"Burst",
     at0("a" + ESC + "[A" + "b" + ESC + "OP" + "\r" + ESC + "[5~" + ESC + "[1;5C" + "z" +
         std::string(1, '\0') + "\x7f" + ESC),
     {97, 224, 72, 98, 0, 59, 13, 224, 73, 122, 0, 3, 8, 27}},
};

class DecoderTable : public ::testing::TestWithParam<Case> {};

TEST_P(DecoderTable, ReaderThatWaits) {
    EXPECT_EQ(decodeWaiting(GetParam().input), GetParam().codes);
}

TEST_P(DecoderTable, PolledEveryMillisecond) {
    EXPECT_EQ(decodePolling(GetParam().input, testconsole::kEveryMillisecondPace),
              GetParam().codes);
}

TEST_P(DecoderTable, PolledAtTheGamesPaceWhileRunning) {
    EXPECT_EQ(decodePolling(GetParam().input, testconsole::kRunningPace), GetParam().codes);
}

TEST_P(DecoderTable, PolledAtTheGamesPaceWhileReadyOrPaused) {
    EXPECT_EQ(decodePolling(GetParam().input, testconsole::kReadyOrPausedPace), GetParam().codes);
}

INSTANTIATE_TEST_SUITE_P(Keys, DecoderTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

TEST(KeyDecoder, AnEscapeIsDecidedOnlyOnceItsTimeIsUp) {
    KeyDecoder decoder;
    decoder.feed(0x1b, 100);
    EXPECT_FALSE(decoder.ready());
    EXPECT_TRUE(decoder.midSequence());
    EXPECT_EQ(decoder.waitLimitMs(110), KeyDecoder::escapeTimeoutMs - 10);
    decoder.expire(100 + KeyDecoder::escapeTimeoutMs - 1);
    EXPECT_FALSE(decoder.ready());
    decoder.expire(100 + KeyDecoder::escapeTimeoutMs);
    ASSERT_TRUE(decoder.ready());
    EXPECT_EQ(decoder.take(), 27);
    decoder.expire(100000);
    EXPECT_FALSE(decoder.ready());
    EXPECT_FALSE(decoder.midSequence());
    EXPECT_EQ(decoder.waitLimitMs(100000), -1);
}

TEST(KeyDecoder, TheTimeoutCountsFromTheLastByteOfTheSequence) {
    const std::int64_t t = KeyDecoder::escapeTimeoutMs;
    KeyDecoder decoder;
    decoder.feed(0x1b, 0);
    decoder.expire(t - 1);
    decoder.feed('[', t - 1);
    decoder.expire(2 * t - 2);
    decoder.feed('2', 2 * t - 2);
    decoder.expire(3 * t - 3);
    EXPECT_FALSE(decoder.ready());
    EXPECT_EQ(decoder.waitLimitMs(3 * t - 3), 1);
    decoder.feed('~', 3 * t - 3);
    ASSERT_TRUE(decoder.ready());
    EXPECT_EQ(decoder.take(), 224);
    ASSERT_TRUE(decoder.ready());
    EXPECT_EQ(decoder.take(), 82);
}

// Only expire() decides by time. A byte fed late, because it was read at a poll long after
// the one before, still belongs to the unfinished sequence: the reader reads every byte
// already waiting before it lets the sequence time out.
TEST(KeyDecoder, ABytesReadLateStillContinuesItsSequence) {
    KeyDecoder decoder;
    decoder.feed(0x1b, 0);
    decoder.feed('[', 150);
    decoder.feed('D', 300);
    ASSERT_TRUE(decoder.ready());
    EXPECT_EQ(decoder.take(), 224);
    EXPECT_EQ(decoder.take(), 75);
}

TEST(KeyDecoder, TwoEscapesAloneAreDecidedTogether) {
    KeyDecoder decoder;
    decoder.feed(0x1b, 0);
    decoder.feed(0x1b, 10);
    decoder.expire(10 + KeyDecoder::escapeTimeoutMs - 1);
    EXPECT_FALSE(decoder.ready());
    decoder.expire(10 + KeyDecoder::escapeTimeoutMs);
    ASSERT_TRUE(decoder.ready());
    EXPECT_EQ(decoder.take(), 27);
    ASSERT_TRUE(decoder.ready());
    EXPECT_EQ(decoder.take(), 27);
    EXPECT_FALSE(decoder.ready());
    EXPECT_FALSE(decoder.midSequence());
}

TEST(KeyDecoder, AWaitingReaderIsNeverToldToWaitPastTheTimeout) {
    KeyDecoder decoder;
    decoder.feed(0x1b, 0);
    EXPECT_EQ(decoder.waitLimitMs(0), KeyDecoder::escapeTimeoutMs);
    EXPECT_EQ(decoder.waitLimitMs(1000), 0);
}

// The game sleeps 150 ms a pass while paused, with the keyboard watched: an Escape is
// decided when its time is up, so Escape followed by "q" a moment later is two keys and
// not Alt+q.
TEST(KeyDecoder, APausedGameStillSeesEscapeThenQAsTwoKeys) {
    EXPECT_EQ(decodePolling({{0, ESC}, {100, "q"}}, testconsole::kReadyOrPausedPace),
              (std::vector<int>{27, 113}));
}

}  // namespace
