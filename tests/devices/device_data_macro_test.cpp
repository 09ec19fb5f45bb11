// Macro texts to device macro records, and their storage in the device's macro slots.
#include "device_data_fixture.h"
#include "row_name.h"

#include <ostream>
#include <string>

namespace {

// Address of the mouse's macro slot 0; each further slot starts 200 bytes on, so slot 2 is at
// 0xA00 + 400 and the thirty slots end before 0xA00 + 6000.
const int kMouseSlot0 = 0xA00;
// Address of the keyboard's macro slot 0; its ten slots run up to slot 9 at 0x1250 + 1800 =
// 0x1958.
const int kKeyboardSlot0 = 0x1250;

// Pads the spaced hex records with zeros to a whole 200-byte slot, so comparing against it also
// proves nothing was written past the end record; the records must not be longer than 200 bytes.
QByteArray slotBytes(const char* records)
{
    QByteArray b = hexBytes(records);
    b.append(QByteArray(200 - b.size(), '\0'));
    return b;
}

class DeviceMacroTest : public DeviceDataTest {
protected:
    // Occupies a mouse slot with one non-zero byte at its end.
    void occupy(const char* id, int first, int slot) { setMemory(id, first + 200 * slot + 199, "\x01"); }
    // Writes the text as a "Macro" task to the listed mouse under its own description, onto button
    // property index (61 is pButton0), with count as the repeat count.
    bool writeMacro(const QString& text, const QString& count = "1", int index = 61)
    {
        return handler->writeDeviceTask("M1.0", "M1.0", QString::number(index), text, "Macro", count);
    }
};

TEST_F(DeviceMacroTest, StepsParseIntoEvents)
{
    // Key and button codes come from the description in use, so one must be chosen before parsing.
    useDriver("M1.0");
    // Traced step by step: " 按下( A )" gives keyDown 04 despite the spaces, "弹起 (Ctrl)" keyUp E0,
    // then delay 100, mouse down 0x81 and mouse up 0x82; "按下A)", "(B)", the unknown word "跳", the
    // unknown key "Nope" and the empty "延迟()" give no event, and "弹起(Win)" ends the list with
    // keyUp E3.
    const QList<MacroEvent> events =
        handler->parseMacro(QStringLiteral(" 按下( A )弹起 (Ctrl)延迟(100)按下(左键)弹起(右键)按下A)(B)跳(A)按下(Nope)延迟()弹起(Win)"));
    QStringList seen;
    for (const MacroEvent& e : events)
        seen << e.kind + ":" + e.value;
    EXPECT_EQ(seen, (QStringList{"keyDown:04", "keyUp:E0", "delay:100", "mDown:0x81", "mUp:0x82", "keyUp:E3"}));
    // A step word without parentheses, or a step word inside them, yields no event at all.
    EXPECT_TRUE(handler->parseMacro("按下A").isEmpty());
    EXPECT_TRUE(handler->parseMacro("(按下)(A)").isEmpty());
}

// One case: the row's name, the page text, the repeat count, the expected start of slot 0 and the
// expected 4-byte button record.
struct MacroRecords {
    const char* name;
    const char* text;
    const char* count;
    const char* records;
    const char* keyRecord;
};

// Prints only the name, so test names and failure messages show the row and not its bytes.
void PrintTo(const MacroRecords& row, std::ostream* os) { *os << row.name; }

class DeviceMacroRecords : public DeviceMacroTest, public ::testing::WithParamInterface<MacroRecords> {};

TEST_P(DeviceMacroRecords, RecordsAndKeyRecordPerMacro)
{
    const MacroRecords& c = GetParam();
    // Slot 0 is zeroed so the writer, which takes the first free slot, stores the macro there.
    setMemory(kMouseId, kMouseSlot0, QByteArray(200, '\0'));
    ASSERT_TRUE(writeMacro(QString::fromUtf8(c.text), c.count));
    // Compared as spaced hex so a failure shows which byte differs.
    EXPECT_EQ(memory(kMouseId, kMouseSlot0, 200).toHex(' '), slotBytes(c.records).toHex(' '));
    // The button record is 04, 00, the slot number, then the number of bytes used in the slot.
    EXPECT_EQ(prop(kMouseId, 61).toHex(' '), hexBytes(c.keyRecord).toHex(' '));
}

// Each step is three bytes and the end record 07, count, 00 closes the slot: "按下(A)弹起(A)" gives 84
// 04 00, 04 04 00, 07 01 00, nine bytes, so the record is 04 00 00 09. Mouse steps put 81 or 01
// before the button code, and a delay is 06 with its value low byte first, 300 = 0x012C giving 06
// 2C 01.
INSTANTIATE_TEST_SUITE_P(
    Macros, DeviceMacroRecords,
    ::testing::Values(
        MacroRecords{"KeyPress", "按下(A)弹起(A)", "1", "84 04 00 04 04 00 07 01 00", "04 00 00 09"},
        MacroRecords{"ModifierAroundKey", "按下(Ctrl)按下(V)弹起(V)弹起(Ctrl)", "1",
                     "84 E0 00 84 19 00 04 19 00 04 E0 00 07 01 00", "04 00 00 0f"},
        MacroRecords{"MouseButtonWithDelay", "按下(左键)延迟(50)弹起(左键)", "1", "81 81 00 06 32 00 01 81 00 07 01 00",
                     "04 00 00 0c"},
        MacroRecords{"RepeatedTwice", "按下(右键)弹起(右键)", "2", "81 82 00 01 82 00 07 02 00", "04 00 00 09"},
        MacroRecords{"DelayOnly", "延迟(300)", "1", "06 2C 01 07 01 00", "04 00 00 06"},
        MacroRecords{"LongAndZeroDelays", "延迟(5000)延迟(0)", "1", "06 88 13 06 00 00 07 01 00", "04 00 00 09"},
        MacroRecords{"LongestDelay", "延迟(65535)", "1", "06 ff ff 07 01 00", "04 00 00 06"},
        // The repeat count goes out as the page wrote it, read as hexadecimal by the writer.
        MacroRecords{"CountReadAsHexadecimal", "按下(Num 5)", "10", "84 5D 00 07 10 00", "04 00 00 06"}),
    test_support::RowName());

TEST_F(DeviceMacroTest, OccupiedSlotsArePassedOver)
{
    // One non-zero byte at offset 199 is enough to mark slots 0 and 1 as taken.
    occupy(kMouseId, kMouseSlot0, 0);
    occupy(kMouseId, kMouseSlot0, 1);
    ASSERT_TRUE(writeMacro("按下(B)弹起(B)"));
    // Slot 2 is chosen: third record byte 02, nine bytes used.
    EXPECT_EQ(prop(kMouseId, 61), hexBytes("04 00 02 09"));
    EXPECT_EQ(memory(kMouseId, kMouseSlot0 + 400, 200), slotBytes("84 05 00 04 05 00 07 01 00"));
    // Slot 0's other bytes are left untouched.
    EXPECT_EQ(memory(kMouseId, kMouseSlot0, 199), QByteArray(199, '\0'));

    // Slots are searched from 0 every time and never freed; the slot number is hexadecimal.
    for (int s = 3; s < 10; ++s)
        occupy(kMouseId, kMouseSlot0, s);
    // Slots 0 to 9 are now taken, so slot 10 is used, written as 0a in the record and found 2000
    // bytes on.
    ASSERT_TRUE(writeMacro("按下(C)", "1", 62));
    EXPECT_EQ(prop(kMouseId, 62), hexBytes("04 00 0a 06"));
    EXPECT_EQ(memory(kMouseId, kMouseSlot0 + 2000, 6), hexBytes("84 06 00 07 01 00"));
}

TEST_F(DeviceMacroTest, AFailingSlotWriteMovesToTheNextSlot)
{
    // Only the first slot write fails; the writer goes on to slot 1 and slot 0 stays zero.
    vqsim().failNext("vqWrite");
    ASSERT_TRUE(writeMacro("按下(A)"));
    EXPECT_EQ(prop(kMouseId, 61), hexBytes("04 00 01 06"));
    EXPECT_EQ(memory(kMouseId, kMouseSlot0, 200), QByteArray(200, '\0'));
    EXPECT_EQ(memory(kMouseId, kMouseSlot0 + 200, 6), hexBytes("84 04 00 07 01 00"));
}

TEST_F(DeviceMacroTest, ASlotIsJudgedByTheBytesReadNotByTheReadsResult)
{
    // The read answers non-zero and leaves the zeroed block as it was: the slot reads as empty.
    vqsim().failNext("vqRead");
    ASSERT_TRUE(writeMacro("按下(A)"));
    // Slot 0 is taken although the read of it failed.
    EXPECT_EQ(prop(kMouseId, 61), hexBytes("04 00 00 06"));
    EXPECT_EQ(memory(kMouseId, kMouseSlot0, 6), hexBytes("84 04 00 07 01 00"));
}

TEST_F(DeviceMacroTest, SlotsNoButtonNamesAreGivenBackWhenEveryOneIsTaken)
{
    // All thirty mouse slots are taken, so the writer has to look for slots that no button names.
    for (int s = 0; s < 30; ++s)
        occupy(kMouseId, kMouseSlot0, s);
    // Macro key records name slots 5 and 0x1d; a key combination whose third byte is 7 names none.
    setProp(kMouseId, 62, hexBytes("04 00 05 09"));
    setProp(kMouseId, 90, hexBytes("04 00 1d 06"));
    // The leading 02 makes this no macro record, so its third byte names no slot and slot 7 can be
    // freed.
    setProp(kMouseId, 63, hexBytes("02 00 07 00"));
    ASSERT_TRUE(writeMacro("按下(A)弹起(A)"));
    // Slot 0 was freed and taken again.
    EXPECT_EQ(prop(kMouseId, 61), hexBytes("04 00 00 09"));
    EXPECT_EQ(memory(kMouseId, kMouseSlot0, 200), slotBytes("84 04 00 04 04 00 07 01 00"));
    for (int s = 1; s < 30; ++s) {
        SCOPED_TRACE(s);
        // Only slots 5 and 29 keep their marker byte; every other slot from 1 on was zeroed.
        const QByteArray expected = (s == 5 || s == 29) ? QByteArray(199, '\0') + '\x01' : QByteArray(200, '\0');
        EXPECT_EQ(memory(kMouseId, kMouseSlot0 + 200 * s, 200), expected);
    }
    // The slots given back take the next macros.
    ASSERT_TRUE(writeMacro("按下(B)", "1", 64));
    // Slot 1 is now the lowest free slot.
    EXPECT_EQ(prop(kMouseId, 64), hexBytes("04 00 01 06"));
}

TEST_F(DeviceMacroTest, NoSlotLeftWhenButtonsNameThemAllFailsWithNothingWritten)
{
    // Each of the thirty buttons 61 to 90 names its own slot, so none can be given back.
    for (int s = 0; s < 30; ++s) {
        occupy(kMouseId, kMouseSlot0, s);
        QByteArray record = hexBytes("04 00 00 09");
        record[2] = char(s);
        setProp(kMouseId, 61 + s, record);
    }
    // The counts below cover only the failing write.
    vqsim().clearCalls();
    EXPECT_FALSE(writeMacro("按下(A)弹起(A)", "1", 61));
    EXPECT_EQ(prop(kMouseId, 61), hexBytes("04 00 00 09"));
    // One read per slot and one property read per button, and it stops before any write.
    EXPECT_EQ(simCalls("vqRead"), 30);
    EXPECT_EQ(simCalls("vqReadProp"), 30);
    EXPECT_EQ(simCalls("vqWrite"), 0);
    EXPECT_EQ(simCalls("vqWriteProp"), 0);
}

TEST_F(DeviceMacroTest, AButtonThatCannotBeReadKeepsEverySlot)
{
    // A function record, not a macro, so it names no slot.
    setProp(kMouseId, 61, hexBytes("01 01 00 00"));
    for (int s = 0; s < 30; ++s)
        occupy(kMouseId, kMouseSlot0, s);
    // With one button unread the writer cannot tell which slots are named, so it frees none and
    // fails.
    vqsim().failNext("vqReadProp");
    EXPECT_FALSE(writeMacro("按下(A)弹起(A)"));
    EXPECT_EQ(prop(kMouseId, 61), hexBytes("01 01 00 00"));
    for (int s = 0; s < 30; ++s)
        EXPECT_EQ(memory(kMouseId, kMouseSlot0 + 200 * s + 199, 1), "\x01") << s;
    EXPECT_EQ(simCalls("vqWrite"), 0);
}

TEST_F(DeviceMacroTest, EveryWriteFailingFailsWithNothingWritten)
{
    setProp(kMouseId, 61, hexBytes("01 01 00 00"));
    // Thirty failures, one for each slot the writer tries in turn.
    for (int s = 0; s < 30; ++s)
        vqsim().failNext("vqWrite");
    EXPECT_FALSE(writeMacro("按下(A)"));
    EXPECT_EQ(prop(kMouseId, 61), hexBytes("01 01 00 00"));
    // 6000 bytes cover all thirty slots.
    EXPECT_EQ(memory(kMouseId, kMouseSlot0, 6000), QByteArray(6000, '\0'));
    EXPECT_EQ(simCalls("vqWriteProp"), 0);
}

TEST_F(DeviceMacroTest, AMacroWhoseButtonIsNotWrittenGivesItsSlotBack)
{
    // No 4-byte row at the index: refused before any slot is touched.
    EXPECT_FALSE(writeMacro("按下(A)", "1", 99));
    EXPECT_FALSE(writeMacro("按下(A)", "1", 42));
    EXPECT_EQ(simCalls("vqRead"), 0);
    EXPECT_EQ(memory(kMouseId, kMouseSlot0, 200), QByteArray(200, '\0'));
    // The library refuses the property write.
    setProp(kMouseId, 61, hexBytes("01 01 00 00"));
    // After the refused property write, slot 0 is zero again and stays free.
    vqsim().failNext("vqWriteProp");
    EXPECT_FALSE(writeMacro("按下(B)"));
    EXPECT_EQ(prop(kMouseId, 61), hexBytes("01 01 00 00"));
    EXPECT_EQ(memory(kMouseId, kMouseSlot0, 200), QByteArray(200, '\0'));
    // Slot 0 is still free for the next macro.
    ASSERT_TRUE(writeMacro("按下(C)"));
    EXPECT_EQ(prop(kMouseId, 61), hexBytes("04 00 00 06"));
    EXPECT_EQ(memory(kMouseId, kMouseSlot0, 6), hexBytes("84 06 00 07 01 00"));
}

TEST_F(DeviceMacroTest, MacrosBeyondOneSlotAreRefusedBeforeAnySlotIsRead)
{
    // 65 steps and the end record take 66 × 3 = 198 bytes and fit; 66 steps would need 201 bytes,
    // more than one slot.
    QString steps65, steps66;
    for (int i = 0; i < 65; ++i)
        steps65 += "按下(A)";
    steps66 = steps65 + "弹起(A)";
    setProp(kMouseId, 61, hexBytes("01 01 00 00"));
    EXPECT_FALSE(writeMacro(steps66));
    EXPECT_EQ(simCalls("vqRead"), 0);
    EXPECT_EQ(simCalls("vqWrite"), 0);
    EXPECT_EQ(prop(kMouseId, 61), hexBytes("01 01 00 00"));
    // 65 steps and the end record fill 198 bytes: stored.
    ASSERT_TRUE(writeMacro(steps65));
    // 0xc6 = 198 bytes used.
    EXPECT_EQ(prop(kMouseId, 61), hexBytes("04 00 00 c6"));
    // The end record sits at bytes 195 to 197 and the last two bytes stay zero.
    EXPECT_EQ(memory(kMouseId, kMouseSlot0 + 195, 5), hexBytes("07 01 00 00 00"));
}

TEST_F(DeviceMacroTest, MacrosThatCannotBeEncodedAreRefusedWithNothingWritten)
{
    setProp(kMouseId, 61, hexBytes("01 01 00 00"));
    // A delay past 65535, negative, non-numeric, fractional or hexadecimal refuses the whole macro
    // even when its other steps are valid, unlike parseMacro, which drops such a step.
    const char* texts[] = {
        "按下(A)延迟(65536)弹起(A)", "延迟(-5)", "按下(A)延迟(abc)弹起(A)", "延迟(1.5)", "延迟(0x10)",
        // No step is kept.
        "按下A弹起(Nope)", "", "延迟()", "跳(A)",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(writeMacro(QString::fromUtf8(text)));
    }
    EXPECT_EQ(prop(kMouseId, 61), hexBytes("01 01 00 00"));
    EXPECT_EQ(simCalls("vqRead"), 0);
    EXPECT_EQ(simCalls("vqWrite"), 0);
    EXPECT_EQ(simCalls("vqWriteProp"), 0);
}

TEST_F(DeviceMacroTest, KeyboardSlots)
{
    // Button property 44 is the keyboard's Button0, Shift encodes as E1 and the slot lands at
    // 0x1250.
    ASSERT_TRUE(handler->writeDeviceTask("K1.0", "K1.0", "44", "按下(Shift)弹起(Shift)", "Macro", "1"));
    EXPECT_EQ(prop(kKeyboardId, 44), hexBytes("04 00 00 09"));
    EXPECT_EQ(memory(kKeyboardId, kKeyboardSlot0, 9), hexBytes("84 E1 00 04 E1 00 07 01 00"));
    for (int s = 1; s < 9; ++s)
        occupy(kKeyboardId, kKeyboardSlot0, s);
    ASSERT_TRUE(handler->writeDeviceTask("K1.0", "K1.0", "45", "按下(A)", "Macro", "1"));
    // Slots 0 to 8 are taken, so slot 9 at +1800 is used.
    EXPECT_EQ(prop(kKeyboardId, 45), hexBytes("04 00 09 06"));
    EXPECT_EQ(memory(kKeyboardId, kKeyboardSlot0 + 1800, 6), hexBytes("84 04 00 07 01 00"));
    // All ten slots are taken now; the keys name only slots 0 and 9, so slots 1 to 8 are given back.
    ASSERT_TRUE(handler->writeDeviceTask("K1.0", "K1.0", "46", "按下(B)", "Macro", "1"));
    // Slots 1 to 8 were freed and slot 1 takes the macro, while slots 0 and 9 keep theirs.
    EXPECT_EQ(prop(kKeyboardId, 46), hexBytes("04 00 01 06"));
    EXPECT_EQ(memory(kKeyboardId, kKeyboardSlot0 + 200, 6), hexBytes("84 05 00 07 01 00"));
    EXPECT_EQ(memory(kKeyboardId, kKeyboardSlot0 + 400, 200), QByteArray(200, '\0'));
    EXPECT_EQ(memory(kKeyboardId, kKeyboardSlot0, 9), hexBytes("84 E1 00 04 E1 00 07 01 00"));
    EXPECT_EQ(memory(kKeyboardId, kKeyboardSlot0 + 1800, 6), hexBytes("84 04 00 07 01 00"));
}

TEST_F(DeviceMacroTest, StoreMacroDataAndMacroBytesDirectly)
{
    ASSERT_TRUE(handler->useDriver("M1.0", "M1.0"));
    // 200 tokens: "0x84", "0x04", "0x00" followed by "0x00" padding, joined with commas.
    const QString data = device_data_handler::padTokens({"0x84", "0x04", "0x00"}, 200).join(',');
    // The slot taken comes back as text: 0 first, then 1 because slot 0 is now occupied.
    EXPECT_EQ(handler->storeMacroData(data), "0");
    EXPECT_EQ(handler->storeMacroData(data), "1");
    EXPECT_EQ(handler->storeMacroData("0x01"), ""); // not 200 tokens: every write is refused
    EXPECT_EQ(handler->macroBytes({}, "1"), "");
    // Only the keyDown event is encoded: one 3-byte step plus the end record gives length 6,
    // stored in slot 2, the first left free after the two stores above; an empty event list yields
    // "".
    EXPECT_EQ(handler->macroBytes({{"keyDown", "04"}, {"other", "x"}}, "1"), "0x04,0,2,6");
}

} // namespace
