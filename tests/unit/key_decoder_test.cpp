// The keyboard decoder: terminal bytes with their arrival times against the console's key
// codes, as the real key reader reads them (by polls at the game's paces, and waiting for
// each key), in every keyboard mode, one case or more for each row of the decoder's table
// (written out here on their own, from the terminals' protocols); control keys, which the
// reader acts on, on the decoder alone; and the decoder's own rules of time.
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

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += text;
    }
    return out;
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

    // Bytes that are no key give nothing, however many come; a key after them is a key.
    {"Nul", at0(std::string(1, '\0')), {}},
    {"FiftyNuls", at0(std::string(50, '\0') + "q"), {113}},
    // A character outside ASCII is dropped whole, in UTF-8 whatever its length, and in any
    // other character set.
    {"Utf8TwoBytes", at0("\xc3\xa9" + std::string("4")), {52}},
    {"Utf8ThreeBytes", at0("\xe2\x82\xac" + std::string("4")), {52}},
    {"Utf8FourBytes", at0("\xf0\x9f\x98\x80" + std::string("4")), {52}},
    {"Utf8StartingWith224", at0("\xe0\xa4\x85"), {}},
    {"Utf8InPieces", {{0, "\xe2"}, {40, "\x82"}, {80, "\xac"}, {120, "q"}}, {113}},
    {"Latin1Byte", at0("\xe9" + std::string("q")), {113}},
    {"StrayBytes", at0("\x80\xbf\xc0\xc1\xf5\xff" + std::string("q")), {113}},
    {"AThousandStrayBytes", at0(std::string(1000, '\xff') + "q"), {113}},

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
    {"EscapeThenAMouseReport", at0(ESC + ESC + "[M !!" + "q"), {27, 113}},
    {"MouseReportInPieces", {{0, ESC + "[M"}, {30, " "}, {60, "!"}, {90, "q"}, {400, "4"}}, {52}},
    {"MouseReportCutShort", {{0, ESC + "[M !"}, {300, "q"}}, {113}},
    {"SgrMouseReports",
     at0(ESC + "[<0;20;81M" + ESC + "[<0;20;81m" + ESC + "[<64;300;2M" + "q"),
     {113}},
    {"ParametersBeforeMIsNoMouseReport", at0(ESC + "[2M" + "4"), {52}},

    // Strings, as terminals send their answers, are dropped whole up to their BEL or ST
    // (ESC \), whatever is in them; the key after one is a key.
    {"OscBackgroundColourEndingInBel", at0(ESC + "]11;rgb:2424/4646/2222\x07" + "4"), {52}},
    {"OscBackgroundColourEndingInSt", at0(ESC + "]11;rgb:2424/4646/2222" + ESC + "\\" + "4"), {52}},
    {"OscWindowTitleWithKeysInIt", at0(ESC + "]lq to quit, g to go" + ESC + "\\" + "6"), {54}},
    {"OscOfAnyBytes", at0(ESC + "]2;\xc3\xa9t\xc3\xa9 [A OA ~\x7f" + ESC + "\\" + "6"), {54}},
    {"DcsTerminalVersion", at0(ESC + "P>|kitty(0.26.5)" + ESC + "\\" + "6"), {54}},
    {"DcsCapability", at0(ESC + "P1+r544e=787465726d2d6b69747479" + ESC + "\\" + "6"), {54}},
    {"ApcGraphicsAnswer", at0(ESC + "_Gi=31;OK" + ESC + "\\" + "6"), {54}},
    {"PrivacyMessage", at0(ESC + "^secret" + ESC + "\\" + "6"), {54}},
    {"StartOfString", at0(ESC + "Xstring" + ESC + "\\" + "6"), {54}},
    {"StringsBackToBack",
     at0(ESC + "]10;rgb:ffff/ffff/ffff\x07" + ESC + "]11;rgb:0000/0000/0000" + ESC + "\\" + ESC +
         "P1$r0m" + ESC + "\\" + "q"),
     {113}},
    {"LongString", at0(ESC + "]52;c;" + std::string(20000, 'Q') + "\x07" + "q"), {113}},
    // Split across reads, up to 40 ms apart, even between its Escape and its backslash.
    {"StringInPieces",
     {{0, ESC + "]1"}, {30, "1;rgb:24"}, {60, "24/4646/2222"}, {90, ESC}, {120, "\\"}, {150, "4"}},
     {52}},
    {"DcsIntroducerInPieces",
     {{0, ESC}, {40, "P>|xterm(388)"}, {80, ESC + "\\"}, {300, "q"}},
     {113}},
    // Cut short: dropped once its time is up, with an Escape it ended in; the next key is
    // a key.
    {"StringCutShort", {{0, ESC + "]11;rgb:24"}, {300, "q"}}, {113}},
    {"StringCutShortAfterItsEscape", {{0, ESC + "]11;rgb:24" + ESC}, {300, "q"}}, {113}},
    // An Escape that is no ST ends it and begins what comes next.
    {"StringEndedByASequence", at0(ESC + "]11;rgb:24" + ESC + "[A"), {224, 72}},
    {"StringEndedByEscapeAndAKey", at0(ESC + "Pabc" + ESC + "q" + "4"), {52}},
    // A control byte breaks it off and counts as a key of its own.
    {"StringBrokenByEnter", at0(ESC + "]11;rgb" + "\r" + "4"), {13, 52}},

    // Escape followed at once by a report is Escape, then the report, dropped: no terminal
    // sends a report with Alt.
    {"EscapeThenFocusIn", at0(ESC + ESC + "[I"), {27}},
    {"EscapeThenFocusOut", at0(ESC + ESC + "[O" + "q"), {27, 113}},
    {"EscapeThenACursorPositionReport", at0(ESC + ESC + "[12;40R" + "q"), {27, 113}},
    {"EscapeThenASgrMouseReport", at0(ESC + ESC + "[<0;20;8M" + ESC + ESC + "[<0;20;8m"), {27, 27}},
    {"EscapeThenDeviceAttributes",
     at0(ESC + ESC + "[?62;22c" + ESC + ESC + "[>1;4000;29c"),
     {27, 27}},
    {"EscapeThenAModeReport", at0(ESC + ESC + "[?2026;2$y"), {27}},
    {"EscapeThenWindowAndStatusReports",
     at0(ESC + ESC + "[8;25;80t" + ESC + ESC + "[0n"),
     {27, 27}},
    {"EscapeThenAnOscAnswer", at0(ESC + ESC + "]11;rgb:2424/4646/2222\x07" + "q"), {27, 113}},
    {"EscapeThenADcsAnswer", at0(ESC + ESC + "P>|kitty(0.26.5)" + ESC + "\\"), {27}},
    {"EscapeThenAReportInPieces", {{0, ESC}, {30, ESC + "[1"}, {60, "2;4"}, {90, "0R"}}, {27}},
    // A key with Alt stays Alt with it: Alt-Shift-Tab, Alt-F3. (With a modifier, as in
    // ESC ESC [ 1 ; 5 R, F3 reads as a cursor position: xterm puts Alt in the modifier.)
    {"AltShiftTab", at0(ESC + ESC + "[Z" + "q"), {113}},
    {"AltF3", at0(ESC + ESC + "[R" + ESC + ESC + "[13~" + "q"), {113}},

    // A byte no sequence can hold breaks it off and counts as a key of its own.
    {"SequenceBrokenByEnter", at0(ESC + "[1\r"), {13}},
    {"SequenceBrokenByEscape", at0(ESC + "[" + ESC + "[A"), {224, 72}},
    {"Ss3BrokenByHighByte", at0(ESC + "O\xc3\xa9" + "q"), {113}},

    // The keypad in application keypad mode (ESC = left on): its own SS3 sequences.
    {"AppKeypadDigits",
     at0(ESC + "Op" + ESC + "Oq" + ESC + "Or" + ESC + "Os" + ESC + "Ot" + ESC + "Ou" + ESC + "Ov" +
         ESC + "Ow" + ESC + "Ox" + ESC + "Oy"),
     {48, 49, 50, 51, 52, 53, 54, 55, 56, 57}},
    {"AppKeypadEnter", at0(ESC + "OM"), {13}},
    {"AppKeypadSymbols",
     at0(ESC + "Oj" + ESC + "Ok" + ESC + "Ol" + ESC + "Om" + ESC + "On" + ESC + "Oo" + ESC + "OX"),
     {'*', '+', ',', '-', '.', '/', '='}},
    {"AppKeypadDigitInPieces", {{0, ESC}, {40, "O"}, {80, "t"}}, {52}},
    {"AltAppKeypadDigit", at0(ESC + ESC + "Ot" + "q"), {113}},

    // Keypad 5 with Num Lock off does nothing, in every form it comes in.
    {"KeypadFiveWithNumLockOff",
     at0(ESC + "[E" + ESC + "OE" + ESC + "[1;1E" + ESC + "[G" + ESC + "[57427u" + ESC + "[57427~" +
         ESC + "[57427;129u" + "q"),
     {113}},

    // Legacy forms with a modifier field: no modifiers but the locks, and a press or a
    // repeat, is the key; a release is dropped.
    {"ArrowWithNoModifiers",
     at0(ESC + "[1;1A" + ESC + "[1A" + ESC + "[;1B"),
     {224, 72, 224, 72, 224, 80}},
    {"ArrowWithLocks",
     at0(ESC + "[1;129D" + ESC + "[1;65C" + ESC + "[1;193B"),
     {224, 75, 224, 77, 224, 80}},
    {"ArrowPressRepeatRelease",
     at0(ESC + "[1;1:1A" + ESC + "[1;1:2A" + ESC + "[1;1:3A" + "q"),
     {224, 72, 224, 72, 113}},
    {"TildeKeyPressRepeatRelease",
     at0(ESC + "[3;1:1~" + ESC + "[3;129:2~" + ESC + "[3;1:3~" + "q"),
     {224, 83, 224, 83, 113}},
    {"ShiftedArrowAndHome", at0(ESC + "[1;2A" + ESC + "[1;2H" + ESC + "[5;2~" + "q"), {113}},
    {"CsiFunctionKeys",
     at0(ESC + "[P" + ESC + "[1;1Q" + ESC + "[R" + ESC + "[S"),
     {0, 59, 0, 60, 0, 61, 0, 62}},
    {"ModifiedSs3FunctionKey", at0(ESC + "[1;5P" + "q"), {113}},

    // The kitty keyboard protocol: Escape, Enter, Tab and Backspace by their numbers.
    {"KittyEscape", at0(ESC + "[27u"), {27}},
    // A whole sequence: no timeout to wait for, so a key right after it is a key.
    {"KittyEscapeThenAKeyAtOnce", {{0, ESC + "[27u"}, {1, "q"}}, {27, 113}},
    {"KittyEscapeRepeatAndRelease", at0(ESC + "[27;1:2u" + ESC + "[27;1:3u" + "q"), {27, 113}},
    {"KittyEscapeWithNumLock", at0(ESC + "[27;129u"), {27}},
    {"KittyEscapeWithModifiers",
     at0(ESC + "[27;2u" + ESC + "[27;5u" + ESC + "[27;3u" + "q"),
     {113}},
    {"KittyEnterTabBackspace", at0(ESC + "[13u" + ESC + "[9u" + ESC + "[127u"), {13, 9, 8}},
    {"KittyModifiedEnterTabBackspace",
     at0(ESC + "[13;2u" + ESC + "[9;5u" + ESC + "[127;3u" + ESC + "[13;1:3u" + "q"),
     {113}},

    // The keypad's own numbers: with Num Lock on its digits and symbols ...
    {"KittyKeypadDigits",
     at0(ESC + "[57399u" + ESC + "[57400u" + ESC + "[57401u" + ESC + "[57402u" + ESC + "[57403u" +
         ESC + "[57404u" + ESC + "[57405u" + ESC + "[57406u" + ESC + "[57407u" + ESC + "[57408u"),
     {48, 49, 50, 51, 52, 53, 54, 55, 56, 57}},
    {"KittyKeypadSymbols",
     at0(ESC + "[57409u" + ESC + "[57410u" + ESC + "[57411u" + ESC + "[57412u" + ESC + "[57413u" +
         ESC + "[57414u" + ESC + "[57415u" + ESC + "[57416u"),
     {'.', '/', '*', '-', '+', 13, '=', ','}},
    {"KittyKeypadDigitWithNumLockAndText",
     at0(ESC + "[57403;129u" + ESC + "[57405;129;54u"),
     {52, 54}},
    {"KittyKeypadDigitRepeatAndRelease",
     at0(ESC + "[57403;129:2u" + ESC + "[57403;129:3u" + "q"),
     {52, 113}},
    {"KittyKeypadDigitWithModifiers",
     at0(ESC + "[57403;2u" + ESC + "[57403;5u" + ESC + "[57403;3u" + "q"),
     {113}},
    // ... and with Num Lock off the keys they are on the console.
    {"KittyKeypadWithNumLockOff",
     at0(ESC + "[57417u" + ESC + "[57418u" + ESC + "[57419u" + ESC + "[57420u" + ESC + "[57421u" +
         ESC + "[57422u" + ESC + "[57423u" + ESC + "[57424u" + ESC + "[57425u" + ESC + "[57426u"),
     {224, 75, 224, 77, 224, 72, 224, 80, 224, 73, 224, 81, 224, 71, 224, 79, 224, 82, 224, 83}},
    {"KittyKeypadArrowInPieces",
     {{0, ESC + "[574"}, {40, "17"}, {80, ";1:1"}, {120, "u"}},
     {224, 75}},

    // Text keys by their code (all keys as escape codes): the character, as typed.
    {"KittyTextKeys",
     at0(ESC + "[52u" + ESC + "[103u" + ESC + "[32u" + ESC + "[126u"),
     {'4', 'g', ' ', '~'}},
    {"KittyTextKeyRepeatAndRelease",
     at0(ESC + "[52;1:2u" + ESC + "[52;1:3u" + ESC + "[52u"),
     {'4', '4'}},
    {"KittyTextKeyWithLocks",
     at0(ESC + "[103;65u" + ESC + "[103;129u" + ESC + "[52;193u"),
     {'g', 'g', '4'}},
    // Shifted: the text when it comes, else the shifted key, else a letter's capital.
    {"KittyShiftedLetter", at0(ESC + "[113;2u" + ESC + "[103;2:1u"), {'Q', 'G'}},
    {"KittyShiftedLetterWithShiftedKey", at0(ESC + "[113:81;2u"), {'Q'}},
    {"KittyShiftedLetterWithText", at0(ESC + "[113;2;81u" + ESC + "[113:81;2;81u"), {'Q', 'Q'}},
    {"KittyShiftedDigitByItsShiftedKey", at0(ESC + "[49:33;2u"), {'!'}},
    // A layout whose digits need Shift (French): the shifted key names the digit.
    {"KittyDigitThatNeedsShift", at0(ESC + "[39:52;2u" + ESC + "[39;2;52u"), {'4', '4'}},
    {"KittyShiftedKeyThatCannotBeNamed", at0(ESC + "[49;2u" + ESC + "[39;2u" + "q"), {113}},
    {"KittyTextWithoutShift", at0(ESC + "[113;65;81u" + ESC + "[0;;52u"), {'Q', '4'}},
    {"KittyTextOfMoreThanOneCharacter",
     at0(ESC + "[0;;104:105u" + ESC + "[97;;97:98:99:100u" + "q"),
     {113}},
    {"KittyCharacterOutsideAscii",
     at0(ESC + "[233u" + ESC + "[0;;229u" + ESC + "[1072;2u" + "q"),
     {113}},
    {"KittyControlCharacterByCode", at0(ESC + "[3u" + ESC + "[0u" + ESC + "[u" + "q"), {113}},
    {"KittyTextKeyWithAltSuperHyperMeta",
     at0(ESC + "[113;3u" + ESC + "[113;9u" + ESC + "[113;17u" + ESC + "[113;33u" + ESC + "[52;4u" +
         ESC + "[52;3;52u" + "6"),
     {54}},
    {"KittyModifierKeysAndOtherKeysOfItsOwn",
     at0(ESC + "[57441;2u" + ESC + "[57441;1:3u" + ESC + "[57442;5u" + ESC + "[57376u" + ESC +
         "[57428u" + "q"),
     {113}},
    {"KittyMalformedModifiers",
     at0(ESC + "[113;0u" + ESC + "[113;257u" + ESC + "[113;1:4u" + ESC + "[113;1:0u" + ESC +
         "[113;1:1:1u" + ESC + "[113;99999999999u" + "6"),
     {54}},

    // xterm's modifyOtherKeys: CSI 27 ; mods ; the character as typed ~, and the same as
    // CSI character ; mods u. Shift with a letter is the letter as typed.
    {"ModifyOtherKeysShiftedLetters", at0(ESC + "[27;2;81~" + ESC + "[27;2;71~"), {'Q', 'G'}},
    {"ModifyOtherKeysShiftedSymbolAsTyped", at0(ESC + "[27;2;33~" + ESC + "[27;2;52~"), {'!', '4'}},
    {"ModifyOtherKeysCsiUForm", at0(ESC + "[81;2u" + ESC + "[71;2u"), {'Q', 'G'}},
    {"ModifyOtherKeysWithLocks", at0(ESC + "[27;66;81~" + ESC + "[27;1;52~"), {'Q', '4'}},
    {"ModifyOtherKeysOtherModifiers",
     at0(ESC + "[27;3;113~" + ESC + "[27;9;52~" + ESC + "[27;5;13~" + ESC + "[27;2;13~" + ESC +
         "[27;6;81~" + "q"),
     {113}},
    {"ModifyOtherKeysMalformed",
     at0(ESC + "[27;2~" + ESC + "[27;2;81;1~" + ESC + "[27:1;2;81~" + ESC + "[27;2;81:1~" + ESC +
         "[28;2;81~" + "q"),
     {113}},
    {"ModifyOtherKeysInPieces", {{0, ESC + "[2"}, {40, "7;2"}, {80, ";8"}, {120, "1~"}}, {'Q'}},

    // However long a sequence's parameters, it is dropped whole and the next key is intact.
    {"ThousandsOfParameterBytes", at0(ESC + "[" + std::string(5000, '7') + "u" + "q"), {113}},
    {"ThousandsOfFields", at0(ESC + "[" + repeated("1;", 3000) + "u" + "q"), {113}},
    {"ThousandsOfNumbersInAField", at0(ESC + "[" + repeated("1:", 3000) + "u" + "q"), {113}},
    {"ThousandsOfParameterBytesInPieces",
     {{0, ESC + "[27;2;"},
      {30, std::string(2000, '9')},
      {60, std::string(2000, '9') + "81~"},
      {90, "4"}},
     {52}},
    {"FourFields", at0(ESC + "[1;1;1;1u" + ESC + "[1;1;1;1~" + "q"), {113}},

    // A burst comes out one key at a time, in order, none lost.
    {"Burst",
     at0("a" + ESC + "[A" + "b" + ESC + "OP" + "\r" + ESC + "[5~" + ESC + "[1;5C" + "z" +
         std::string(1, '\0') + "\x7f" + ESC),
     {97, 224, 72, 98, 0, 59, 13, 224, 73, 122, 8, 27}},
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

// --- control keys, which the key reader acts on: the decoder alone -----------------------

// The codes a decoder alone gives for bytes fed at one moment, with whatever is left
// unfinished decided long after.
std::vector<int> decodeAlone(const std::string& bytes) {
    KeyDecoder decoder;
    std::vector<int> codes;
    auto takeAll = [&] {
        while (decoder.ready()) {
            codes.push_back(decoder.take());
        }
    };
    for (unsigned char byte : bytes) {
        decoder.feed(byte, 0);
        takeAll();
    }
    decoder.expire(1000);
    takeAll();
    EXPECT_FALSE(decoder.midSequence());
    return codes;
}

struct ControlCase {
    const char* name;
    std::string bytes;
    std::vector<int> codes;
};

// A control key is 0x100 and its control byte.
const ControlCase kControlCases[] = {
    {"CtrlCKitty", ESC + "[99;5u", {0x103}},
    {"CtrlCKittyRepeat", ESC + "[99;5:2u", {0x103}},
    {"CtrlCKittyRelease", ESC + "[99;5:3u", {}},
    {"CtrlCWithLocks",
     ESC + "[99;133u" + ESC + "[99;69u" + ESC + "[99;197u",
     {0x103, 0x103, 0x103}},
    {"CtrlCModifyOtherKeys", ESC + "[27;5;99~", {0x103}},
    {"CtrlCWithCapsLockAsTyped", ESC + "[27;5;67~" + ESC + "[67;5u", {0x103, 0x103}},
    {"CtrlBackslash", ESC + "[92;5u" + ESC + "[27;5;92~", {0x11c, 0x11c}},
    {"CtrlZ", ESC + "[122;5u" + ESC + "[27;5;122~", {0x11a, 0x11a}},
    {"CtrlL", ESC + "[108;5u" + ESC + "[27;5;108~", {0x10c, 0x10c}},
    {"CtrlA", ESC + "[97;5u", {0x101}},
    // A letter of another alphabet is the letter in its place, where kitty says it.
    {"CtrlCOnARussianKeyboard", ESC + "[1089::99;5u", {0x103}},
    {"CtrlOnAnotherAlphabetUnplaced", ESC + "[1089;5u", {}},
    // Elsewhere the letter is the one typed, wherever it is (Dvorak's C is on US I).
    {"CtrlCOnDvorak", ESC + "[99::105;5u", {0x103}},
    {"CtrlBrackets", ESC + "[91;5u" + ESC + "[93;5u", {0x11b, 0x11d}},
    // Keys typed with Shift: the character as modifyOtherKeys reports it, or kitty's
    // shifted key; without that, it can't be told.
    {"CtrlAtAsTyped", ESC + "[27;6;64~", {0x100}},
    {"CtrlAtByItsShiftedKey", ESC + "[50:64;6u", {0x100}},
    {"CtrlShiftTwoUnnamed", ESC + "[50;6u", {}},
    {"CtrlCaretUnderscoreQuestionMark",
     ESC + "[27;6;94~" + ESC + "[27;6;95~" + ESC + "[27;6;63~",
     {0x11e, 0x11f, 0x17f}},
    {"CtrlQuestionMarkByItsShiftedKey", ESC + "[47:63;6u", {0x17f}},
    {"CtrlSpace", ESC + "[32;5u", {0x100}},
    // Ctrl+Shift with a letter is a key of its own; Ctrl with Alt or Super, and Ctrl with a
    // key that has no control byte, are dropped.
    {"CtrlShiftLetter", ESC + "[99;6u" + ESC + "[99:67;6u" + ESC + "[27;6;67~", {}},
    {"CtrlWithAltOrSuper", ESC + "[99;7u" + ESC + "[99;13u" + ESC + "[27;7;99~", {}},
    {"CtrlWithKeysWithoutAControlByte",
     ESC + "[49;5u" + ESC + "[13;5u" + ESC + "[27;5u" + ESC + "[57403;5u" + ESC + "[1;5A" + ESC +
         "[233;5u",
     {}},
    {"AltBeforeAControlKey", ESC + ESC + "[99;5u", {}},
    // Control bytes that come as bytes stay bytes.
    {"ControlBytes", "\x03\x0c\x1a\x1c", {3, 12, 26, 28}},
};

TEST(KeyDecoder, ControlKeysThatComeAsSequencesAreReportedAsTheirControlBytes) {
    for (const ControlCase& c : kControlCases) {
        EXPECT_EQ(decodeAlone(c.bytes), c.codes) << c.name;
    }
}

TEST(KeyDecoder, AControlKeyIsACodeOfItsOwnThatNamesItsByte) {
    EXPECT_EQ(KeyDecoder::controlKey(3), 0x103);
    for (int byte = 0; byte < 256; ++byte) {
        const int key = KeyDecoder::controlKey(static_cast<unsigned char>(byte));
        EXPECT_FALSE(KeyDecoder::isControlKey(byte)) << byte;
        EXPECT_TRUE(KeyDecoder::isControlKey(key)) << byte;
        EXPECT_EQ(KeyDecoder::controlByte(key), byte);
    }
}

// However many bytes a sequence has, the decoder keeps a few numbers of it: its size is
// all the memory it has.
static_assert(sizeof(KeyDecoder) <= 128, "the decoder's state is small and fixed");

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
