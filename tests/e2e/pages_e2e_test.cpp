// The bundled pages as a user meets them: controls clicked and typed into, what the pages then show,
// and what reached the simulated devices and the system's pointer settings.
#include "cefclient/popwidget.h"

#include "page_driver.h"
#include "row_name.h"
#include "wait.h"
#include "windows.h"
#include "win32sim/pointer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStringList>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace e2e;
using test_support::waitFor;

const int kMouseSlot0 = 0xA00;
const int kSlotCount = 30;
const int kFirstButton = 61;
const int kButtonCount = 8;

class PagesTest : public ProgramTest {
protected:
    // Chooses a device (or "pointer") in the list and waits for its panel to show what is held.
    void open(const QString& key, const QString& panel)
    {
        ASSERT_TRUE(click(page, QString("li[data-key=\"%1\"]").arg(key)));
        ASSERT_TRUE(waitForPanel(page, panel)) << statusLine(page).toStdString();
    }

    // Presses the panel's Apply and waits until it shows what is held again.
    void apply(const QString& panel)
    {
        ASSERT_TRUE(click(page, "#" + panel + " .apply"));
        ASSERT_TRUE(waitForPanel(page, panel)) << statusLine(page).toStdString();
        ASSERT_FALSE(statusLine(page).startsWith("Writing"));
    }

    bool unsavedShown(const QString& panel) { return isShown(page, "#" + panel + " .unsaved"); }
    // Whether both fields of a resolution step are marked as refused.
    bool stepMarked(int i)
    {
        return property(page, QString("#step-%1-x").arg(i), "className").contains("invalid") &&
               property(page, QString("#step-%1-y").arg(i), "className").contains("invalid");
    }

    void chooseButton(int i) { ASSERT_TRUE(click(page, QString("#button-list li[data-index=\"%1\"]").arg(i))); }
    QString buttonShows(int i) { return property(page, QString("#button-list li[data-index=\"%1\"] .does").arg(i), "textContent"); }

    // Makes a macro for the chosen button in the macro editor: each step a kind ("click", "press",
    // "release", "wait") and a key name or milliseconds.
    void makeMacro(const QList<QPair<QString, QString>>& steps, QStringList* shownInEditor = nullptr)
    {
        PopWidget* popup = nullptr;
        QWebEngineView* editor = nullptr;
        ASSERT_NO_FATAL_FAILURE(openMacroEditor(&popup, &editor));
        if (shownInEditor)
            *shownInEditor = stepWords(editor);
        for (const auto& step : steps) {
            ASSERT_TRUE(setValue(editor, "#step-kind", step.first));
            ASSERT_TRUE(setValue(editor, step.first == "wait" ? "#step-ms" : "#step-key", step.second));
            ASSERT_TRUE(click(editor, "#step-add"));
        }
        ASSERT_NO_FATAL_FAILURE(useMacro(popup, editor));
    }

    // Opens the macro editor of the chosen button and waits until its key list is filled.
    void openMacroEditor(PopWidget** popup, QWebEngineView** editor)
    {
        ASSERT_TRUE(click(page, "#macro-edit"));
        *popup = waitForPopup(window, kPopupPage);
        ASSERT_TRUE(*popup);
        *editor = engineViewOf((*popup)->webView());
        ASSERT_TRUE(waitFor([&] { return eval(*editor, "document.querySelectorAll('#step-key option').length").toInt() > 100; }));
    }

    // Makes the button's assignment a macro and opens the macro editor for it.
    void editMacroOf(int button, PopWidget** popup, QWebEngineView** editor)
    {
        chooseButton(button);
        ASSERT_TRUE(setValue(page, "#assign-kind", "Macro"));
        ASSERT_NO_FATAL_FAILURE(openMacroEditor(popup, editor));
    }

    // Presses the editor's Record (or Stop) and waits until it shows that recording is on (or off).
    void pressRecord(QWebEngineView* editor, bool on)
    {
        ASSERT_TRUE(click(editor, "#record"));
        ASSERT_TRUE(waitFor([&] { return property(editor, "#record", "className").contains("on") == on; }));
    }

    // The editor's steps in words, in order.
    QStringList stepWords(QWebEngineView* editor)
    {
        return eval(editor, "Array.from(document.querySelectorAll('#steps li')).map(function (e) {"
                            " return e.getAttribute('aria-label'); })").toStringList();
    }

    // Presses the editor's "Use" and waits until the editor has closed.
    void useMacro(PopWidget* popup, QWebEngineView* editor)
    {
        const QString url = window->popups().key(popup);
        ASSERT_TRUE(click(editor, "#use"));
        ASSERT_TRUE(waitFor([&] { return !window->popups().contains(url); }, kLoadMs));
    }

    // The bytes of the macro slot a button's key record names; empty when it names none.
    QByteArray macroOfButton(int button, int length)
    {
        const QByteArray record = simProp(kMouseId, kFirstButton + button);
        if (record.size() != 4 || record[0] != 0x04)
            return QByteArray();
        return simMemory(kMouseId, kMouseSlot0 + 200 * uint8_t(record[2]), length);
    }
};

TEST_F(PagesTest, AssignmentsMacrosAndKeyColoursAreShownAfterARestart)
{
    open("M1.0", "mouse-panel");
    EXPECT_EQ(buttonShows(3), "What the mouse came with");
    // The back button: Ctrl + C.
    chooseButton(3);
    ASSERT_TRUE(setValue(page, "#assign-kind", "HotKey"));
    ASSERT_TRUE(setChecked(page, "#hk-modifiers input[value=\"Ctrl\"]", true));
    ASSERT_TRUE(setValue(page, "#hk-key", "C"));
    EXPECT_TRUE(unsavedShown("mouse-panel"));
    EXPECT_EQ(buttonShows(3), "Ctrl + C");
    // Button 6: a macro made in the editor, played three times.
    chooseButton(5);
    ASSERT_TRUE(setValue(page, "#assign-kind", "Macro"));
    ASSERT_NO_FATAL_FAILURE(makeMacro({{"click", "A"}, {"wait", "50"}, {"click", "左键"}}));
    ASSERT_TRUE(setValue(page, "#assign-repeat", "3"));
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    EXPECT_EQ(statusLine(page), "Written to the mouse: the back button and button 6.");
    EXPECT_FALSE(unsavedShown("mouse-panel"));
    EXPECT_EQ(simProp(kMouseId, 64), QByteArray::fromHex("02E00600"));
    EXPECT_EQ(macroOfButton(5, 21), QByteArray::fromHex("840400040400063200818100018100070300"
                                                      "000000"));

    // The keyboard: Esc red, F1 a dark blue.
    open("K1.0", "keyboard-panel");
    ASSERT_TRUE(setValue(page, "#key-colour", "#ff0000"));
    ASSERT_TRUE(click(page, ".key[data-name=\"Esc\"]"));
    ASSERT_TRUE(setValue(page, "#key-colour", "#00000c"));
    ASSERT_TRUE(click(page, ".key[data-name=\"F1\"]"));
    ASSERT_NO_FATAL_FAILURE(apply("keyboard-panel"));
    EXPECT_EQ(statusLine(page), "Written to the keyboard: the colours of 2 keys.");

    EXPECT_TRUE(runInAnotherProgramRun("PagesTest.DISABLED_TheSecondRunShowsWhatTheFirstAssigned"));
}

TEST_F(PagesTest, DISABLED_TheSecondRunShowsWhatTheFirstAssigned)
{
    open("M1.0", "mouse-panel");
    EXPECT_EQ(buttonShows(3), "Ctrl + C");
    EXPECT_EQ(buttonShows(5), "Macro: Press A, release A, wait 50 ms, press left mouse button, release left mouse button");
    EXPECT_EQ(buttonShows(4), "What the mouse came with");
    chooseButton(3);
    EXPECT_EQ(property(page, "#assign-kind", "value"), "HotKey");
    EXPECT_EQ(property(page, "#hk-modifiers input[value=\"Ctrl\"]", "checked"), "true");
    EXPECT_EQ(property(page, "#hk-key", "value"), "C");
    chooseButton(5);
    EXPECT_EQ(property(page, "#assign-kind", "value"), "Macro");
    EXPECT_EQ(property(page, "#assign-repeat", "value"), "3");
    // The editor opens on the button's macro.
    QStringList steps;
    ASSERT_NO_FATAL_FAILURE(makeMacro({}, &steps));
    EXPECT_EQ(steps, (QStringList{"Press A", "Release A", "Wait 50 ms", "Press left mouse button",
                                  "Release left mouse button"}));
    EXPECT_FALSE(unsavedShown("mouse-panel"));

    open("K1.0", "keyboard-panel");
    EXPECT_EQ(text(page, "getComputedStyle(document.querySelector('.key[data-name=\"Esc\"]')).backgroundColor"),
              "rgb(255, 0, 0)");
    EXPECT_EQ(text(page, "getComputedStyle(document.querySelector('.key[data-name=\"F1\"]')).backgroundColor"),
              "rgb(0, 0, 12)");
    EXPECT_EQ(eval(page, "document.querySelectorAll('.key.lit').length").toInt(), 2);
}

TEST_F(PagesTest, MacrosAssignedMoreOftenThanThereAreSlotsAllSucceed)
{
    open("M1.0", "mouse-panel");
    const QString letters = "ABCDEFGH";
    for (int b = 0; b < kButtonCount; ++b) {
        chooseButton(b);
        ASSERT_TRUE(setValue(page, "#assign-kind", "Macro"));
        ASSERT_NO_FATAL_FAILURE(makeMacro({{"click", QString(letters[b])}}));
    }
    int assigned = 0;
    for (int round = 1; assigned <= kSlotCount; ++round) {
        SCOPED_TRACE(round);
        if (round > 1) {
            for (int b = 0; b < kButtonCount; ++b) {
                chooseButton(b);
                ASSERT_TRUE(setValue(page, "#assign-repeat", QString::number(round)));
            }
        }
        ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
        ASSERT_TRUE(statusLine(page).startsWith("Written to the mouse: ")) << statusLine(page).toStdString();
        assigned += kButtonCount;
        // Every button names a slot that holds its own macro, played as often as chosen.
        for (int b = 0; b < kButtonCount; ++b) {
            const char usage = char(0x04 + b);
            EXPECT_EQ(macroOfButton(b, 9), QByteArray("\x84", 1) + usage + QByteArray("\0\x04", 2) + usage +
                                               QByteArray("\0\x07", 2) + char(round) + QByteArray(1, '\0'))
                << b;
        }
    }
}

TEST_F(PagesTest, LightColoursWithChannelsBelow0x10ReadBackExact)
{
    open("M1.0", "mouse-panel");
    // The mouse holds ff 00 80.
    EXPECT_EQ(property(page, "#light-colour", "value"), "#ff0080");
    for (const char* colour : {"#0a0b0c", "#ff0800", "#01ff02"}) {
        SCOPED_TRACE(colour);
        ASSERT_TRUE(setValue(page, "#light-colour", colour));
        ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
        EXPECT_EQ(simProp(kMouseId, 42).mid(3, 3), QByteArray::fromHex(QByteArray(colour + 1)));
        EXPECT_EQ(property(page, "#light-colour", "value"), colour);
        EXPECT_EQ(property(page, "#light-colour-value", "textContent"), QString(colour).toUpper());
        EXPECT_EQ(statusLine(page), "Written to the mouse: the light.");
    }
    // The rest of the light stays as the mouse held it.
    EXPECT_EQ(simProp(kMouseId, 42).left(3), QByteArray::fromHex("010203"));
    EXPECT_EQ(simProp(kMouseId, 42).mid(6, 3), QByteArray::fromHex("040506"));
}

TEST_F(PagesTest, InvalidInputIsRefusedBesideTheFieldWithNothingWritten)
{
    open("M1.0", "mouse-panel");
    const QByteArray step2 = simProp(kMouseId, 51);
    sim().clearCalls();
    for (const char* value : {"abc", "-100", "99999", "825", "", "1e3", "12800"}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(setValue(page, "#step-1-x", value));
        ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
        EXPECT_TRUE(property(page, "#step-1-x", "className").contains("invalid"));
        EXPECT_TRUE(property(page, "#step-1-x-error", "textContent").startsWith("Horizontal: "));
        EXPECT_TRUE(isShown(page, "#step-1-x-error"));
        EXPECT_EQ(statusLine(page), "Nothing was written: correct the horizontal resolution of step 2 first.");
        // What was typed stays for the user to correct.
        EXPECT_EQ(property(page, "#step-1-x", "value"), value);
    }
    ASSERT_TRUE(setValue(page, "#step-1-x", "800"));
    EXPECT_FALSE(property(page, "#step-1-x", "className").contains("invalid"));
    EXPECT_FALSE(isShown(page, "#step-1-x-error"));

    // More keys than a button holds.
    chooseButton(3);
    ASSERT_TRUE(setValue(page, "#assign-kind", "HotKey"));
    for (const char* modifier : {"Ctrl", "Shift", "Alt"})
        ASSERT_TRUE(setChecked(page, QString("#hk-modifiers input[value=\"%1\"]").arg(modifier), true));
    ASSERT_TRUE(setValue(page, "#hk-key", "C"));
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    EXPECT_TRUE(property(page, "#hk-key-error", "textContent").startsWith("Too many keys"));
    // Nor a combination without any key.
    for (const char* modifier : {"Ctrl", "Shift", "Alt"})
        ASSERT_TRUE(setChecked(page, QString("#hk-modifiers input[value=\"%1\"]").arg(modifier), false));
    ASSERT_TRUE(setValue(page, "#hk-key", ""));
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    EXPECT_TRUE(property(page, "#hk-key-error", "textContent").startsWith("Choose a key"));
    // A macro button needs a macro and a repeat count of 1 to 255.
    ASSERT_TRUE(click(page, "#mouse-panel .discard"));
    chooseButton(4);
    ASSERT_TRUE(setValue(page, "#assign-kind", "Macro"));
    ASSERT_TRUE(setValue(page, "#assign-repeat", "256"));
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    EXPECT_EQ(property(page, "#macro-summary-error", "textContent"), "Make a macro with Edit\u2026 first.");
    EXPECT_EQ(property(page, "#assign-repeat-error", "textContent"), "Must be from 1 to 255.");

    EXPECT_EQ(simCalls("vqWriteProp"), 0);
    EXPECT_EQ(simCalls("vqWrite"), 0);
    EXPECT_EQ(simProp(kMouseId, 51), step2);
    EXPECT_TRUE(simProp(kMouseId, 64).isEmpty());
    EXPECT_TRUE(unsavedShown("mouse-panel"));

    // Wheel lines of the system: only 1 to 100.
    ASSERT_TRUE(click(page, "#mouse-panel .discard"));
    open("pointer", "pointer-panel");
    for (const char* value : {"abc", "0", "101", "-3"}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(setValue(page, "#scroll-lines", value));
        ASSERT_NO_FATAL_FAILURE(apply("pointer-panel"));
        EXPECT_FALSE(property(page, "#scroll-lines-error", "textContent").isEmpty());
    }
    ASSERT_TRUE(click(page, "#pointer-panel .discard"));
    EXPECT_EQ(property(page, "#scroll-lines", "value"), "3");
    EXPECT_TRUE(query(page, command({{"FuncName", "GetWindowsMouseConfig"}, {"Version", ""}})).endsWith(",defaultScrollLinesY:3"));
}

// What the mouse refuses stays an edit, marked and explained where it is; what it took is held.
TEST_F(PagesTest, ARefusedWriteStaysAnEditMarkedWhereItIs)
{
    open("M1.0", "mouse-panel");
    EXPECT_EQ(property(page, "#report-rate", "value"), "0x01");
    ASSERT_TRUE(setValue(page, "#report-rate", "0x08"));
    ASSERT_TRUE(setValue(page, "#step-0-x", "1600"));
    sim().failNext("vqWriteProp");
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    // The first write (the resolution step) was refused, the report rate went through.
    EXPECT_EQ(statusLine(page), "The mouse took 1 of 2 changes; the one it refused is marked.");
    EXPECT_EQ(property(page, "#step-0-x", "value"), "1600");
    EXPECT_TRUE(stepMarked(0));
    EXPECT_EQ(property(page, "#step-0-error", "textContent"), "The mouse refused this; it holds 400 \u00d7 400 dpi.");
    EXPECT_TRUE(isShown(page, "#step-0-error"));
    EXPECT_EQ(simProp(kMouseId, 50).left(4), QByteArray::fromHex("00080008"));
    EXPECT_EQ(property(page, "#report-rate", "value"), "0x08");
    EXPECT_FALSE(property(page, "#report-rate", "className").contains("invalid"));
    EXPECT_EQ(simProp(kMouseId, 40), QByteArray::fromHex("08"));
    EXPECT_TRUE(unsavedShown("mouse-panel"));
    // Applied again, it goes through and the mark goes.
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    EXPECT_EQ(statusLine(page), "Written to the mouse: resolution step 1.");
    EXPECT_FALSE(stepMarked(0));
    EXPECT_FALSE(isShown(page, "#step-0-error"));
    EXPECT_EQ(simProp(kMouseId, 50).left(4), QByteArray::fromHex("00200008"));
    EXPECT_FALSE(unsavedShown("mouse-panel"));

    // A refused button says so on its line and in the editor; discarded, it shows what it does.
    chooseButton(2);
    ASSERT_TRUE(setValue(page, "#assign-kind", "MultiMedia"));
    sim().failNext("vqWriteProp");
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    EXPECT_EQ(statusLine(page), "The mouse refused the change; it is marked.");
    EXPECT_EQ(buttonShows(2), "Play / pause");
    EXPECT_TRUE(property(page, "#button-list li[data-index=\"2\"]", "className").contains("invalid"));
    EXPECT_EQ(property(page, "#button-list li[data-index=\"2\"] .field-error", "textContent"),
              "The mouse refused this; the button still does: What the mouse came with.");
    EXPECT_EQ(property(page, "#assign-kind-error", "textContent"),
              "The mouse refused this; the button still does: What the mouse came with.");
    EXPECT_TRUE(simProp(kMouseId, 63).isEmpty());
    // Changed again, the mark goes with the refusal's account.
    ASSERT_TRUE(setValue(page, "#assign-media", "0x03,0x00,0xB7,0x00"));
    EXPECT_FALSE(isShown(page, "#assign-kind-error"));
    EXPECT_FALSE(property(page, "#button-list li[data-index=\"2\"]", "className").contains("invalid"));
    EXPECT_EQ(statusLine(page), "");
    ASSERT_TRUE(click(page, "#mouse-panel .discard"));
    EXPECT_EQ(buttonShows(2), "What the mouse came with");
    EXPECT_EQ(property(page, "#assign-kind", "value"), "Default");
}

// The system refusing a pointer setting: the setting marked with what the system keeps, the one
// it took held.
TEST_F(PagesTest, APointerSettingTheSystemRefusesIsMarkedWhereItIs)
{
    open("pointer", "pointer-panel");
    ASSERT_TRUE(setValue(page, "#scroll-lines", "12"));
    ASSERT_TRUE(setValue(page, "#scroll-chars", "7"));
    win32sim_failNextPointerCall(SPI_SETWHEELSCROLLLINES);
    ASSERT_NO_FATAL_FAILURE(apply("pointer-panel"));
    EXPECT_EQ(statusLine(page), "The system took 1 of 2 changes; the one it refused is marked.");
    EXPECT_EQ(property(page, "#scroll-lines", "value"), "12");
    EXPECT_TRUE(property(page, "#scroll-lines", "className").contains("invalid"));
    EXPECT_EQ(property(page, "#scroll-lines-error", "textContent"), "The system refused this; it keeps 3.");
    EXPECT_FALSE(property(page, "#scroll-chars", "className").contains("invalid"));
    EXPECT_EQ(win32sim_pointerSettings().wheelLines, 3u);
    EXPECT_EQ(win32sim_pointerSettings().wheelChars, 7u);
    EXPECT_TRUE(unsavedShown("pointer-panel"));
}

// A mouse refusing three of four writes: each refused step marked and explained beside it, and the
// status line one sentence, read whole at 1280x720.
TEST_F(PagesTest, ADeviceRefusingThreeOfFourWritesMarksEachAndSumsUp)
{
    window->resize(1280, 720);
    ASSERT_TRUE(waitFor([&] { return eval(page, "window.innerWidth").toInt() == window->webView()->width(); }));
    open("M1.0", "mouse-panel");
    ASSERT_TRUE(setValue(page, "#step-0-x", "1000"));
    ASSERT_TRUE(setValue(page, "#step-1-y", "1100"));
    ASSERT_TRUE(setValue(page, "#step-2-x", "1200"));
    ASSERT_TRUE(setValue(page, "#report-rate", "0x02"));
    for (int i = 0; i < 3; ++i)
        sim().failNext("vqWriteProp");
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    EXPECT_EQ(statusLine(page), "The mouse took 1 of 4 changes; the 3 it refused are marked.");
    EXPECT_TRUE(showsWhole(page, "#status"));
    const char* holds[] = {"400 \u00d7 400", "800 \u00d7 800", "1600 \u00d7 1600"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(stepMarked(i));
        EXPECT_EQ(property(page, QString("#step-%1-error").arg(i), "textContent"),
                  QString("The mouse refused this; it holds %1 dpi.").arg(QString::fromUtf8(holds[i])));
        EXPECT_TRUE(showsWhole(page, QString("tr.step-errors:nth-of-type(%1) td").arg(2 * (i + 1))));
    }
    EXPECT_FALSE(stepMarked(3));
    EXPECT_EQ(property(page, "#step-1-y", "value"), "1100");
    EXPECT_EQ(simProp(kMouseId, 40), QByteArray::fromHex("02"));
    EXPECT_TRUE(keepPicture(window, "mouse-refused-1280x720.png"));
}

// The keyboard refusing its colours: the keys it did not change marked, the reason beside them;
// and refusing what a key does: the key marked, the reason above the editor and in it.
TEST_F(PagesTest, TheKeyboardRefusingAColourWriteIsSeenInItsPage)
{
    open("K1.0", "keyboard-panel");
    ASSERT_TRUE(setValue(page, "#key-colour", "#ff0000"));
    ASSERT_TRUE(click(page, ".key[data-name=\"Esc\"]"));
    ASSERT_TRUE(click(page, ".key[data-name=\"F1\"]"));
    sim().failNext("vqNotifyRGBDevice");
    ASSERT_NO_FATAL_FAILURE(apply("keyboard-panel"));
    EXPECT_EQ(statusLine(page), "The keyboard refused the change; it is marked.");
    EXPECT_EQ(property(page, "#colours-error", "textContent"),
              "The keyboard refused the new colours of the 2 marked keys; it shows the colours it had.");
    EXPECT_TRUE(isShown(page, "#colours-error"));
    for (const char* key : {"Esc", "F1"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(property(page, QString(".key[data-name=\"%1\"]").arg(key), "className").contains("invalid"));
        // Still the edit, to apply again.
        EXPECT_EQ(text(page, QString("getComputedStyle(document.querySelector('.key[data-name=\"%1\"]')).backgroundColor")
                                 .arg(key)),
                  "rgb(255, 0, 0)");
    }
    EXPECT_FALSE(property(page, ".key[data-name=\"F2\"]", "className").contains("invalid"));
    EXPECT_TRUE(unsavedShown("keyboard-panel"));
    ASSERT_NO_FATAL_FAILURE(apply("keyboard-panel"));
    EXPECT_EQ(statusLine(page), "Written to the keyboard: the colours of 2 keys.");
    EXPECT_FALSE(isShown(page, "#colours-error"));
    EXPECT_FALSE(property(page, ".key[data-name=\"Esc\"]", "className").contains("invalid"));

    ASSERT_TRUE(click(page, "#mode-functions"));
    ASSERT_TRUE(click(page, ".key[data-name=\"F4\"]"));
    ASSERT_TRUE(setValue(page, "#assign-kind", "MouseFunction"));
    sim().failNext("vqWriteProp");
    ASSERT_NO_FATAL_FAILURE(apply("keyboard-panel"));
    EXPECT_EQ(statusLine(page), "The keyboard refused the change; it is marked.");
    const QString why = "The keyboard refused this; the key still does: What the key does normally.";
    EXPECT_TRUE(property(page, ".key[data-name=\"F4\"]", "className").contains("invalid"));
    EXPECT_EQ(property(page, "#key-refused", "textContent"), "Refused: F4: " + why);
    EXPECT_TRUE(isShown(page, "#key-refused"));
    EXPECT_EQ(property(page, "#assign-kind-error", "textContent"), why);
    EXPECT_EQ(property(page, "#assign-kind", "value"), "MouseFunction");
    EXPECT_TRUE(simProp(kKeyboardId, 101).isEmpty());
}

TEST_F(PagesTest, UnappliedEditsAndResetsAreAskedAbout)
{
    open("M1.0", "mouse-panel");
    ASSERT_TRUE(setValue(page, "#step-2-y", "1800"));
    EXPECT_TRUE(unsavedShown("mouse-panel"));
    // Going to the keyboard asks first; keeping the edit stays on the mouse.
    ASSERT_TRUE(click(page, "li[data-key=\"K1.0\"]"));
    ASSERT_TRUE(waitFor([&] { return isShown(page, ".dialog"); }));
    EXPECT_EQ(property(page, ".dialog-title", "textContent"), "Discard unsaved changes?");
    ASSERT_TRUE(click(page, ".dialog [data-answer=\"no\"]"));
    EXPECT_TRUE(isShown(page, "#mouse-panel"));
    EXPECT_EQ(property(page, "#step-2-y", "value"), "1800");
    ASSERT_TRUE(click(page, "li[data-key=\"K1.0\"]"));
    ASSERT_TRUE(waitFor([&] { return isShown(page, ".dialog"); }));
    ASSERT_TRUE(click(page, ".dialog [data-answer=\"yes\"]"));
    ASSERT_TRUE(waitForPanel(page, "keyboard-panel"));
    // Back on the mouse, it shows what the mouse holds.
    open("M1.0", "mouse-panel");
    EXPECT_EQ(property(page, "#step-2-y", "value"), "1600");
    EXPECT_EQ(simProp(kMouseId, 52), QByteArray::fromHex("0020002000000000"));

    // A reset asks, and does nothing when the user keeps the settings.
    ASSERT_TRUE(setValue(page, "#report-rate", "0x02"));
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    sim().clearCalls();
    ASSERT_TRUE(click(page, "#mouse-reset"));
    ASSERT_TRUE(waitFor([&] { return isShown(page, ".dialog"); }));
    ASSERT_TRUE(click(page, ".dialog [data-answer=\"no\"]"));
    EXPECT_EQ(simCalls("vqReset"), 0);
    ASSERT_TRUE(click(page, "#mouse-reset"));
    ASSERT_TRUE(waitFor([&] { return isShown(page, ".dialog"); }));
    ASSERT_TRUE(click(page, ".dialog [data-answer=\"yes\"]"));
    ASSERT_TRUE(waitFor([&] { return statusLine(page) == "Mouse M1.0 is back to what it came with."; }));
    EXPECT_EQ(simCalls("vqReset"), 1);
    EXPECT_EQ(property(page, "#report-rate", "value"), "0x01");
}

TEST_F(PagesTest, PointerChoicesReadBackAsWhatTheSystemHolds)
{
    open("pointer", "pointer-panel");
    // The system's defaults: speed 10 of 20, acceleration 1, 500 ms.
    EXPECT_EQ(property(page, "#pointer-speed-value", "textContent"), "5 of 10");
    EXPECT_EQ(property(page, "#pointer-accel", "value"), "1");
    // 500 ms lies between two steps of the slider, which then shows no position.
    EXPECT_EQ(property(page, "#double-click-value", "textContent"), "500 ms, set elsewhere");
    EXPECT_TRUE(property(page, "#double-click", "className").contains("off-step"));
    for (const char* choice : {"2", "0", "1"}) {
        SCOPED_TRACE(choice);
        ASSERT_TRUE(setValue(page, "#pointer-accel", choice));
        ASSERT_NO_FATAL_FAILURE(apply("pointer-panel"));
        EXPECT_EQ(property(page, "#pointer-accel", "value"), choice);
        EXPECT_EQ(statusLine(page), "Written to the system: the acceleration.");
    }
    ASSERT_TRUE(setValue(page, "#pointer-speed", "7"));
    ASSERT_TRUE(setValue(page, "#double-click", "1"));
    ASSERT_TRUE(setValue(page, "#scroll-chars", "5"));
    ASSERT_NO_FATAL_FAILURE(apply("pointer-panel"));
    EXPECT_EQ(statusLine(page),
              "Written to the system: the pointer speed, the tilt characters and the double-click speed.");
    EXPECT_EQ(property(page, "#pointer-speed-value", "textContent"), "7 of 10");
    EXPECT_EQ(property(page, "#double-click-value", "textContent"), "900 ms");
    EXPECT_FALSE(property(page, "#double-click", "className").contains("off-step"));
    EXPECT_EQ(property(page, "#scroll-chars", "value"), "5");
    const QString report = query(page, command({{"FuncName", "GetWindowsMouseConfig"}, {"Version", ""}}));
    EXPECT_TRUE(report.endsWith("defaultMouseAccel:1,defaultScrollLinesX:5,defaultMouseSpeed:7,"
                                "defaultMouseDoubleClick:900,defaultScrollLinesY:3"))
        << report.toStdString();
}

TEST_F(PagesTest, EachMouseShowsItsOwnSettings)
{
    const char secondId[] = "HID\\VID_1A2C&PID_0E40&MI_01\\7&3A4B5C6D&0&0000";
    ASSERT_GE(sim().addDevice((std::string("Version=M2.0\nDeviceId=") + secondId +
                               "\nprop.42=0x01,0x05,0x05,0x00,0x40,0x00,0x00,0x00,0x00,0x00\n")
                                  .c_str()),
              3);
    ASSERT_TRUE(waitFor([&] { return devicesShown(page) == "K1.0,M1.0,M2.0"; }));
    open("M1.0", "mouse-panel");
    chooseButton(3);
    ASSERT_TRUE(setValue(page, "#assign-kind", "MouseFunction"));
    ASSERT_TRUE(setValue(page, "#assign-function", "DpiUp"));
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    EXPECT_EQ(buttonShows(3), "Resolution up");

    open("M2.0", "mouse-panel");
    EXPECT_EQ(property(page, "#mouse-title", "textContent"), "Mouse M2.0");
    EXPECT_EQ(buttonShows(3), "What the mouse came with");
    EXPECT_EQ(property(page, "#light-colour", "value"), "#004000");
    EXPECT_EQ(property(page, "#button-editor-title", "textContent"), "Left button");
    open("M1.0", "mouse-panel");
    EXPECT_EQ(buttonShows(3), "Resolution up");
    EXPECT_EQ(property(page, "#light-colour", "value"), "#ff0080");
    ASSERT_EQ(sim().removeDevice(secondId), 0);
}

// The status line tells of a change together with the new list; a mouse unplugged with edits not
// applied says so instead.
TEST_F(PagesTest, AnUnpluggedMouseWithUnappliedEditsIsSaidLast)
{
    const char secondId[] = "HID\\VID_1A2C&PID_0E40&MI_01\\7&3A4B5C6D&0&0000";
    ASSERT_GE(sim().addDevice((std::string("Version=M2.0\nDeviceId=") + secondId + "\n").c_str()), 3);
    ASSERT_TRUE(waitFor([&] { return devicesShown(page) == "K1.0,M1.0,M2.0"; }));
    EXPECT_EQ(statusLine(page), "The attached devices changed.");
    open("M2.0", "mouse-panel");
    ASSERT_TRUE(setValue(page, "#step-2-y", "1800"));
    ASSERT_TRUE(unsavedShown("mouse-panel"));

    ASSERT_EQ(sim().removeDevice(secondId), 0);
    ASSERT_TRUE(waitFor([&] { return devicesShown(page) == "K1.0,M1.0"; }));
    EXPECT_EQ(statusLine(page), "Mouse M2.0 was unplugged before its changes were applied.");
}

// Every refused value says why beside itself; each message goes once its value is corrected, and
// the status line sums up what is left.
TEST_F(PagesTest, EveryBadFieldIsExplainedUntilItIsCorrected)
{
    open("M1.0", "mouse-panel");
    ASSERT_TRUE(setValue(page, "#step-0-x", "abc"));
    ASSERT_TRUE(setValue(page, "#step-2-y", "825"));
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    EXPECT_EQ(property(page, "#step-0-x-error", "textContent"), "Horizontal: digits only.");
    EXPECT_EQ(property(page, "#step-2-y-error", "textContent"), "Vertical: a multiple of 50.");
    EXPECT_EQ(statusLine(page), "Nothing was written: correct the horizontal resolution of step 1 and "
                                "the vertical resolution of step 3 first.");

    ASSERT_TRUE(setValue(page, "#step-0-x", "800"));
    EXPECT_FALSE(isShown(page, "#step-0-x-error"));
    EXPECT_TRUE(isShown(page, "#step-2-y-error"));
    EXPECT_EQ(statusLine(page), "Nothing was written: correct the vertical resolution of step 3 first.");
    // Still wrong, for another reason: the message says the new one.
    ASSERT_TRUE(setValue(page, "#step-2-y", "99999"));
    EXPECT_EQ(property(page, "#step-2-y-error", "textContent"), "Vertical: 50 to 12750 only.");
    ASSERT_TRUE(setValue(page, "#step-2-y", "1800"));
    EXPECT_FALSE(isShown(page, "#step-2-y-error"));
    EXPECT_EQ(statusLine(page), "Every marked value is corrected. Press Apply to write the changes.");
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    EXPECT_EQ(statusLine(page), "Written to the mouse: resolution step 1 and resolution step 3.");
    EXPECT_EQ(simProp(kMouseId, 50).left(2), QByteArray::fromHex("0010"));

    // Two refused buttons: each says why in the list, the one in the editor beside its field.
    chooseButton(3);
    ASSERT_TRUE(setValue(page, "#assign-kind", "HotKey"));
    chooseButton(4);
    ASSERT_TRUE(setValue(page, "#assign-kind", "Macro"));
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    EXPECT_EQ(statusLine(page), "Nothing was written: correct the back button and the forward button first.");
    EXPECT_EQ(property(page, "#button-list li[data-index=\"3\"] .field-error", "textContent"),
              "Choose a key, or at least one of Ctrl, Shift, Alt and Win.");
    EXPECT_EQ(property(page, "#button-list li[data-index=\"4\"] .field-error", "textContent"),
              "Make a macro with Edit\u2026 first.");
    EXPECT_EQ(property(page, "#button-editor-title", "textContent"), "Back button");
    EXPECT_EQ(property(page, "#hk-key-error", "textContent"), "Choose a key, or at least one of Ctrl, Shift, Alt and Win.");
    ASSERT_TRUE(setValue(page, "#hk-key", "C"));
    EXPECT_FALSE(isShown(page, "#hk-key-error"));
    EXPECT_EQ(property(page, "#button-list li[data-index=\"3\"] .field-error", "textContent"), "");
    EXPECT_EQ(statusLine(page), "Nothing was written: correct the forward button first.");
    ASSERT_TRUE(click(page, "#mouse-panel .discard"));
}

// Keys typed into the macro editor while it records, with the waits between them as measured.
TEST_F(PagesTest, ARecordedMacroReachesTheMouseAsRecorded)
{
    open("M1.0", "mouse-panel");
    PopWidget* popup = nullptr;
    QWebEngineView* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(editMacroOf(5, &popup, &editor));
    ASSERT_NO_FATAL_FAILURE(pressRecord(editor, true));

    // A held, S pressed and both released, with measured waits between.
    struct Key { Qt::Key key; quint32 scanCode; const char* text; };
    const Key a{Qt::Key_A, 38, "a"}, s{Qt::Key_S, 39, "s"};
    const QList<QPair<Key, bool>> strokes = {{a, true}, {s, true}, {a, false}, {s, false}};
    QElapsedTimer since;
    since.start();
    for (const auto& stroke : strokes) {
        ASSERT_TRUE(waitFor([&] { return since.elapsed() >= 120; }));
        since.restart();
        ASSERT_TRUE(typeKey(editor, stroke.first.key, stroke.first.scanCode, stroke.first.text, stroke.second));
    }
    ASSERT_TRUE(waitFor([&] { return eval(editor, "document.querySelectorAll('#steps li').length").toInt() == 7; }))
        << eval(editor, "document.querySelectorAll('#steps li').length").toInt();
    ASSERT_NO_FATAL_FAILURE(pressRecord(editor, false));
    const QStringList words = stepWords(editor);
    ASSERT_EQ(words.size(), 7) << words.join(", ").toStdString();
    const QStringList kinds = {"Press A", "Wait", "Press S", "Wait", "Release A", "Wait", "Release S"};
    QList<int> waits;
    for (int i = 0; i < words.size(); ++i) {
        EXPECT_TRUE(words[i].startsWith(kinds[i])) << words[i].toStdString();
        if (i % 2) {
            waits.append(words[i].section(' ', 1, 1).toInt());
            // What was measured: at least the time the test let pass, and no wait of a stalled run.
            EXPECT_GE(waits.last(), 100) << words[i].toStdString();
            EXPECT_LE(waits.last(), 10000) << words[i].toStdString();
        }
    }
    // A recorded step is edited like a typed one.
    ASSERT_TRUE(setValue(editor, "#step-kind", "press"));
    ASSERT_TRUE(setValue(editor, "#step-key", "Enter"));
    ASSERT_TRUE(click(editor, "#step-add"));
    ASSERT_TRUE(click(editor, "#steps li:last-child button[title=\"Remove\"]"));
    ASSERT_NO_FATAL_FAILURE(useMacro(popup, editor));
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    EXPECT_EQ(statusLine(page), "Written to the mouse: button 6.");

    QByteArray expected;
    auto wait = [&](int ms) { expected += QByteArray("\x06", 1) + char(ms & 0xFF) + char(ms >> 8); };
    expected += QByteArray::fromHex("840400");
    wait(waits[0]);
    expected += QByteArray::fromHex("841600");
    wait(waits[1]);
    expected += QByteArray::fromHex("040400");
    wait(waits[2]);
    expected += QByteArray::fromHex("041600070100000000");
    EXPECT_EQ(macroOfButton(5, expected.size()).toHex(), expected.toHex());
}

// A key of the keyboard given a key combination: written to the key's property, kept for the next run.
TEST_F(PagesTest, AKeyboardKeyAssignmentReachesTheKeyboardAndStays)
{
    open("K1.0", "keyboard-panel");
    ASSERT_TRUE(click(page, "#mode-functions"));
    ASSERT_TRUE(click(page, ".key[data-name=\"F1\"]"));
    EXPECT_EQ(property(page, "#button-editor-title", "textContent"), "Key F1");
    EXPECT_EQ(property(page, "#assign-kind", "value"), "Default");
    ASSERT_TRUE(setValue(page, "#assign-kind", "HotKey"));
    ASSERT_TRUE(setChecked(page, "#hk-modifiers input[value=\"Ctrl\"]", true));
    ASSERT_TRUE(setValue(page, "#hk-key", "C"));
    EXPECT_TRUE(unsavedShown("keyboard-panel"));
    // A key without a function to give keeps the one it has.
    ASSERT_TRUE(click(page, ".key[data-name=\"Application\"]"));
    EXPECT_EQ(property(page, "#button-editor-title", "textContent"), "Key F1");
    // G1: a function of the keyboard's description.
    ASSERT_TRUE(click(page, ".key[data-name=\"G1\"]"));
    ASSERT_TRUE(setValue(page, "#assign-kind", "MouseFunction"));
    ASSERT_TRUE(setValue(page, "#assign-function", "ModeShift"));
    ASSERT_NO_FATAL_FAILURE(apply("keyboard-panel"));
    EXPECT_EQ(statusLine(page), "Written to the keyboard: the key F1 and the key G1.");
    EXPECT_EQ(simProp(kKeyboardId, 98), QByteArray::fromHex("02E00600"));
    EXPECT_EQ(simProp(kKeyboardId, 174), QByteArray::fromHex("01260000"));
    EXPECT_TRUE(runInAnotherProgramRun("PagesTest.DISABLED_TheSecondRunShowsTheKeyboardsKeys"));
}

TEST_F(PagesTest, DISABLED_TheSecondRunShowsTheKeyboardsKeys)
{
    open("K1.0", "keyboard-panel");
    ASSERT_TRUE(click(page, "#mode-functions"));
    EXPECT_TRUE(property(page, ".key[data-name=\"F1\"]", "className").contains("assigned"));
    EXPECT_FALSE(property(page, ".key[data-name=\"F2\"]", "className").contains("assigned"));
    ASSERT_TRUE(click(page, ".key[data-name=\"F1\"]"));
    EXPECT_EQ(property(page, "#assign-kind", "value"), "HotKey");
    EXPECT_EQ(property(page, "#hk-modifiers input[value=\"Ctrl\"]", "checked"), "true");
    EXPECT_EQ(property(page, "#hk-key", "value"), "C");
    ASSERT_TRUE(click(page, ".key[data-name=\"G1\"]"));
    EXPECT_EQ(property(page, "#assign-function", "value"), "ModeShift");
    EXPECT_FALSE(unsavedShown("keyboard-panel"));
}

// A macro made for a mouse button while the keyboard's page shows waits for the mouse's page and
// becomes its unsaved change there; applied, the mouse holds it.
TEST_F(PagesTest, AMacroUsedWhileTheKeyboardShowsWaitsForTheMousePage)
{
    open("M1.0", "mouse-panel");
    chooseButton(5);
    PopWidget* popup = nullptr;
    QWebEngineView* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(openMacroEditor(&popup, &editor));
    ASSERT_TRUE(setValue(editor, "#step-key", "B"));
    ASSERT_TRUE(click(editor, "#step-add"));
    // The main window goes to the keyboard meanwhile, and to the pointer after the macro is used.
    open("K1.0", "keyboard-panel");
    ASSERT_NO_FATAL_FAILURE(useMacro(popup, editor));
    ASSERT_TRUE(waitFor([&] { return statusLine(page).startsWith("Macro ready"); }));
    EXPECT_EQ(statusLine(page), "Macro ready for button 6 of Mouse M1.0. Open Mouse M1.0 and press Apply to write it.");
    EXPECT_TRUE(property(page, "li[data-key=\"M1.0\"]", "className").contains("waiting"));
    EXPECT_FALSE(unsavedShown("keyboard-panel"));
    open("pointer", "pointer-panel");
    EXPECT_TRUE(property(page, "li[data-key=\"M1.0\"]", "className").contains("waiting"));

    open("M1.0", "mouse-panel");
    ASSERT_TRUE(waitFor([&] { return unsavedShown("mouse-panel"); }));
    EXPECT_EQ(buttonShows(5), "Macro: Press B, release B");
    EXPECT_EQ(property(page, "#button-editor-title", "textContent"), "Button 6");
    EXPECT_EQ(statusLine(page), "Macro ready for button 6. Press Apply to write it to the mouse.");
    EXPECT_FALSE(property(page, "li[data-key=\"M1.0\"]", "className").contains("waiting"));
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    EXPECT_EQ(statusLine(page), "Written to the mouse: button 6.");
    EXPECT_EQ(macroOfButton(5, 9), QByteArray::fromHex("840500040500070100"));
}

// Unplugging the last device shows the empty list; plugged in again, the devices come back.
TEST_F(PagesTest, TheLastDeviceUnpluggedShowsTheEmptyList)
{
    open("M1.0", "mouse-panel");
    ASSERT_EQ(sim().removeDevice(kKeyboardId), 0);
    ASSERT_TRUE(waitFor([&] { return devicesShown(page) == "M1.0"; }));
    EXPECT_TRUE(isShown(page, "#mouse-panel"));
    ASSERT_EQ(sim().removeDevice(kMouseId), 0);
    ASSERT_TRUE(waitFor([&] { return devicesShown(page).isEmpty(); }));
    EXPECT_TRUE(isShown(page, "#no-devices"));
    EXPECT_TRUE(isShown(page, "#welcome-panel"));
    EXPECT_EQ(statusLine(page), "The attached devices changed.");
    ASSERT_GE(sim().addDevice((std::string("Version=M1.0\nDeviceId=") + kMouseId + "\n").c_str()), 0);
    ASSERT_TRUE(waitFor([&] { return devicesShown(page) == "M1.0"; }));
    EXPECT_FALSE(isShown(page, "#no-devices"));
    ASSERT_TRUE(waitForPanel(page, "mouse-panel"));
}

// A device coming and going while a mouse's page is open leaves that page as it is: nothing in it
// is drawn again.
TEST_F(PagesTest, AListRefreshLeavesTheOpenPanelAsItIs)
{
    const char secondId[] = "HID\\VID_1A2C&PID_0E40&MI_01\\7&3A4B5C6D&0&0000";
    open("M1.0", "mouse-panel");
    chooseButton(3);
    ASSERT_TRUE(setValue(page, "#step-1-x", "900"));
    eval(page, "window.__changes = 0; new MutationObserver(function (records) { window.__changes += records.length; })"
               ".observe(document.getElementById('mouse-panel'),"
               " {subtree: true, childList: true, attributes: true, characterData: true}); 0");
    ASSERT_GE(sim().addDevice((std::string("Version=M2.0\nDeviceId=") + secondId + "\n").c_str()), 3);
    ASSERT_TRUE(waitFor([&] { return devicesShown(page) == "K1.0,M1.0,M2.0"; }));
    ASSERT_EQ(sim().removeDevice(secondId), 0);
    ASSERT_TRUE(waitFor([&] { return devicesShown(page) == "K1.0,M1.0"; }));
    EXPECT_EQ(eval(page, "window.__changes").toInt(), 0);
    EXPECT_TRUE(property(page, "li[data-key=\"M1.0\"]", "className").contains("selected"));
    EXPECT_EQ(property(page, "#step-1-x", "value"), "900");
    EXPECT_EQ(property(page, "#button-editor-title", "textContent"), "Back button");
}

// Messages that come and go leave the fields where they were, so that the next click lands.
TEST_F(PagesTest, MessagesLeaveTheFieldsWhereTheyAre)
{
    open("M1.0", "mouse-panel");
    const QStringList fields = {"#step-1-x", "#step-4-y", "#report-rate", "#light-effect", "#light-speed"};
    auto places = [&] {
        QList<double> tops;
        for (const QString& field : fields)
            tops.append(topOf(page, field));
        return tops;
    };
    const QList<double> before = places();
    ASSERT_TRUE(setValue(page, "#step-0-x", "abc"));
    ASSERT_TRUE(setValue(page, "#step-3-y", "75"));
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    ASSERT_TRUE(isShown(page, "#step-0-x-error"));
    EXPECT_EQ(places(), before);
    ASSERT_TRUE(setValue(page, "#step-0-x", "400"));
    ASSERT_FALSE(isShown(page, "#step-0-x-error"));
    EXPECT_EQ(places(), before);
    ASSERT_TRUE(click(page, "#mouse-panel .discard"));
    // A refusal of the report rate says so in its own row.
    ASSERT_TRUE(setValue(page, "#report-rate", "0x02"));
    sim().failNext("vqWriteProp");
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    ASSERT_TRUE(isShown(page, "#report-rate-error"));
    EXPECT_EQ(property(page, "#report-rate-error", "textContent"), "The mouse refused this; it holds 1000 Hz.");
    EXPECT_EQ(places(), before);
    ASSERT_TRUE(click(page, "#mouse-panel .discard"));

    // The button editor: the count under the macro stays where it is while the macro's message
    // comes and goes.
    chooseButton(4);
    ASSERT_TRUE(setValue(page, "#assign-kind", "Macro"));
    const double repeat = topOf(page, "#assign-repeat");
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    ASSERT_TRUE(isShown(page, "#macro-summary-error"));
    EXPECT_EQ(topOf(page, "#assign-repeat"), repeat);
    ASSERT_TRUE(click(page, "#mouse-panel .discard"));

    // The macro editor: the steps stay where they are while a wait is refused and corrected.
    PopWidget* popup = nullptr;
    QWebEngineView* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(editMacroOf(5, &popup, &editor));
    ASSERT_TRUE(click(editor, "#step-add"));
    const double list = topOf(editor, "#steps");
    ASSERT_TRUE(setValue(editor, "#step-kind", "wait"));
    ASSERT_TRUE(setValue(editor, "#step-ms", "0"));
    ASSERT_TRUE(click(editor, "#step-add"));
    ASSERT_TRUE(isShown(editor, "#step-ms-error"));
    EXPECT_EQ(topOf(editor, "#steps"), list);
    ASSERT_TRUE(setValue(editor, "#step-ms", "20"));
    EXPECT_FALSE(isShown(editor, "#step-ms-error"));
    EXPECT_EQ(topOf(editor, "#steps"), list);
}

// The mark of a key that does something of the user's choosing shows on every colour a key can
// have, the paint colour the page offers first among them.
TEST_F(PagesTest, TheAssignedKeyMarkShowsOnEveryKeyColour)
{
    open("K1.0", "keyboard-panel");
    const QStringList colours = {"#4da3ff", "#ffffff", "#000000", "#7f7f7f", "#111111"};
    EXPECT_EQ(property(page, "#key-colour", "value"), colours[0]);
    const QStringList keys = {"F1", "F2", "F3", "F4", "F5"};
    for (int i = 0; i < keys.size(); ++i) {
        ASSERT_TRUE(setValue(page, "#key-colour", colours[i]));
        ASSERT_TRUE(click(page, QString(".key[data-name=\"%1\"]").arg(keys[i])));
    }
    ASSERT_TRUE(click(page, "#mode-functions"));
    for (const QString& key : keys) {
        ASSERT_TRUE(click(page, QString(".key[data-name=\"%1\"]").arg(key)));
        ASSERT_TRUE(setValue(page, "#assign-kind", "MouseFunction"));
    }
    // The mark stands apart from the key by its fill or by its ring, whichever differs more.
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(property(page, QString(".key[data-name=\"%1\"]").arg(key), "className").contains("assigned"));
        const int apart = eval(page, QString(R"((function () {
            var key = document.querySelector('.key[data-name="%1"]');
            function rgb(text) { var m = /rgba?\((\d+), (\d+), (\d+)/.exec(text || ''); return m ? [+m[1], +m[2], +m[3]] : null; }
            function distance(a, b) { return a && b ? Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]) : 0; }
            var back = rgb(getComputedStyle(key).backgroundColor);
            var mark = getComputedStyle(key, '::after');
            return Math.max(distance(rgb(mark.backgroundColor), back), distance(rgb(mark.boxShadow), back));
        })())").arg(key)).toInt();
        EXPECT_GE(apart, 300);
    }
}

// ---- the macro editor ----

class EditorTest : public PagesTest {
protected:
    // The editor of button 6, open on an empty macro.
    void SetUp() override
    {
        PagesTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        open("M1.0", "mouse-panel");
        ASSERT_NO_FATAL_FAILURE(editMacroOf(5, &popup, &editor));
    }

    bool key(Qt::Key k, quint32 scanCode, const char* text, bool down, bool repeated = false)
    {
        return typeKey(editor, k, scanCode, text, down, repeated);
    }
    int stepCount() { return eval(editor, "document.querySelectorAll('#steps li').length").toInt(); }
    // Adds n steps of the kind with the add row's own button.
    void addSteps(const QString& kind, const QString& keyOrMs, int n)
    {
        ASSERT_TRUE(setValue(editor, "#step-kind", kind));
        ASSERT_TRUE(setValue(editor, kind == "wait" ? "#step-ms" : "#step-key", keyOrMs));
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(click(editor, "#step-add"));
    }

    PopWidget* popup = nullptr;
    QWebEngineView* editor = nullptr;
};

// A key held down repeats its press; the recording holds one press and one release.
TEST_F(EditorTest, AKeyHeldDownIsRecordedOnce)
{
    ASSERT_NO_FATAL_FAILURE(pressRecord(editor, true));
    // Held: the keyboard repeats the press every few milliseconds until the release.
    QElapsedTimer held;
    held.start();
    ASSERT_TRUE(key(Qt::Key_A, 38, "a", true));
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(waitFor([&] { return held.elapsed() >= 10 * i; }));
        ASSERT_TRUE(key(Qt::Key_A, 38, "a", true, true));
    }
    // A repeat the window system could not pair arrives as a release and a press at once.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(key(Qt::Key_A, 38, "a", false));
        ASSERT_TRUE(key(Qt::Key_A, 38, "a", true));
    }
    ASSERT_TRUE(waitFor([&] { return held.elapsed() >= 100; }));
    ASSERT_TRUE(key(Qt::Key_A, 38, "a", false));
    ASSERT_TRUE(waitFor([&] { return stepWords(editor).value(0) == "Press A" && stepWords(editor).last() == "Release A"; }))
        << stepWords(editor).join(", ").toStdString();
    ASSERT_NO_FATAL_FAILURE(pressRecord(editor, false));
    const QStringList words = stepWords(editor);
    ASSERT_EQ(words.size(), 3) << words.join(", ").toStdString();
    EXPECT_EQ(words[0], "Press A");
    EXPECT_TRUE(words[1].startsWith("Wait ")) << words[1].toStdString();
    EXPECT_EQ(words[2], "Release A");
}

// A key let go and pressed again as a hand does it is two presses.
TEST_F(EditorTest, AKeyPressedAgainIsRecordedTwice)
{
    ASSERT_NO_FATAL_FAILURE(pressRecord(editor, true));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(key(Qt::Key_A, 38, "a", true));
    ASSERT_TRUE(waitFor([&] { return clock.elapsed() >= 60; }));
    ASSERT_TRUE(key(Qt::Key_A, 38, "a", false));
    clock.restart();
    ASSERT_TRUE(waitFor([&] { return clock.elapsed() >= 60; }));
    ASSERT_TRUE(key(Qt::Key_A, 38, "a", true));
    ASSERT_TRUE(waitFor([&] { return clock.elapsed() >= 120; }));
    ASSERT_TRUE(key(Qt::Key_A, 38, "a", false));
    ASSERT_TRUE(waitFor([&] { return stepWords(editor).size() == 7; })) << stepWords(editor).join(", ").toStdString();
    ASSERT_NO_FATAL_FAILURE(pressRecord(editor, false));
    const QStringList words = stepWords(editor);
    ASSERT_EQ(words.size(), 7) << words.join(", ").toStdString();
    EXPECT_EQ(words[0], "Press A");
    EXPECT_EQ(words[2], "Release A");
    EXPECT_EQ(words[4], "Press A");
    EXPECT_EQ(words[6], "Release A");
}

// A key pressed before Record and released during the recording gives no step.
TEST_F(EditorTest, AReleaseOfAKeyPressedBeforeRecordIsNoStep)
{
    // Keys travel the engine's input path and the click on Record a script's: the press must have
    // reached the page before the click.
    eval(editor, "window.__presses = 0; document.addEventListener('keydown', function () { ++window.__presses; }, true); 0");
    ASSERT_TRUE(key(Qt::Key_A, 38, "a", true));
    ASSERT_TRUE(waitFor([&] { return eval(editor, "window.__presses").toInt() == 1; }));
    ASSERT_NO_FATAL_FAILURE(pressRecord(editor, true));
    ASSERT_TRUE(key(Qt::Key_A, 38, "a", false));
    ASSERT_TRUE(key(Qt::Key_S, 39, "s", true));
    ASSERT_TRUE(key(Qt::Key_S, 39, "s", false));
    ASSERT_TRUE(waitFor([&] { return stepWords(editor).value(0) == "Press S" && stepWords(editor).last() == "Release S"; }))
        << stepWords(editor).join(", ").toStdString();
    ASSERT_NO_FATAL_FAILURE(pressRecord(editor, false));
    EXPECT_FALSE(stepWords(editor).join(",").contains("A")) << stepWords(editor).join(", ").toStdString();
}

// A wait longer than a step holds is shortened to the longest, and the editor says so.
TEST_F(EditorTest, AWaitOverTheLongestIsShortenedWithItsNote)
{
    ASSERT_NO_FATAL_FAILURE(pressRecord(editor, true));
    ASSERT_TRUE(key(Qt::Key_A, 38, "a", true));
    ASSERT_TRUE(waitFor([&] { return stepCount() == 1; }));
    // Seventy seconds pass on the page's clock.
    eval(editor, "(function () { var now = Date.now; Date.now = function () { return now.call(Date) + 70000; }; })(); 0");
    ASSERT_TRUE(key(Qt::Key_A, 38, "a", false));
    ASSERT_TRUE(waitFor([&] { return stepCount() == 3; }));
    ASSERT_NO_FATAL_FAILURE(pressRecord(editor, false));
    EXPECT_EQ(stepWords(editor), (QStringList{"Press A", "Wait 65535 ms", "Release A"}));
    ASSERT_TRUE(waitFor([&] { return property(editor, "#record-state", "textContent").startsWith("Recorded, but"); }));
    EXPECT_EQ(property(editor, "#record-state", "textContent"),
              "Recorded, but a wait of 70.0 s was shortened to 65535 ms, the longest a step holds.");
    ASSERT_NO_FATAL_FAILURE(useMacro(popup, editor));
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    EXPECT_EQ(macroOfButton(5, 12), QByteArray::fromHex("840400" "06ffff" "040400" "070100"));
}

// A step that no longer fits in the macro's 65 is refused with the reason, typed or recorded.
TEST_F(EditorTest, StepsBeyondTheMacrosLimitAreRefusedWithTheReason)
{
    ASSERT_NO_FATAL_FAILURE(addSteps("wait", "10", 63));
    ASSERT_EQ(stepCount(), 63);
    // Recorded: a press fits only with room for its release and the wait before it.
    ASSERT_NO_FATAL_FAILURE(pressRecord(editor, true));
    ASSERT_TRUE(key(Qt::Key_A, 38, "a", true));
    ASSERT_TRUE(waitFor([&] { return property(editor, "#record-state", "textContent").startsWith("The key A"); }));
    EXPECT_EQ(property(editor, "#record-state", "textContent"),
              "The key A was left out: a macro holds 65 steps, and the releases of the keys held need the rest.");
    ASSERT_TRUE(key(Qt::Key_A, 38, "a", false));
    ASSERT_NO_FATAL_FAILURE(pressRecord(editor, false));
    EXPECT_EQ(stepCount(), 63);
    ASSERT_TRUE(click(editor, "#steps li:last-child button[title=\"Remove\"]"));
    ASSERT_NO_FATAL_FAILURE(pressRecord(editor, true));
    ASSERT_TRUE(key(Qt::Key_A, 38, "a", true));
    ASSERT_TRUE(key(Qt::Key_S, 39, "s", true));
    ASSERT_TRUE(waitFor([&] { return property(editor, "#record-state", "textContent").startsWith("The key S"); }));
    EXPECT_EQ(property(editor, "#record-state", "textContent"),
              "The key S was left out: a macro holds 65 steps, and the releases of the keys held need the rest.");
    ASSERT_TRUE(key(Qt::Key_S, 39, "s", false));
    // Held a moment, so that a wait stands between the press and the release.
    QElapsedTimer held;
    held.start();
    ASSERT_TRUE(waitFor([&] { return held.elapsed() >= 20; }));
    ASSERT_TRUE(key(Qt::Key_A, 38, "a", false));
    ASSERT_TRUE(waitFor([&] { return stepCount() == 65; }));
    ASSERT_NO_FATAL_FAILURE(pressRecord(editor, false));
    EXPECT_EQ(stepWords(editor).mid(62, 1), QStringList{"Press A"});
    EXPECT_EQ(stepWords(editor).last(), "Release A");
    EXPECT_EQ(property(editor, "#step-add", "disabled"), "true");
    EXPECT_EQ(property(editor, "#record", "disabled"), "true");
    EXPECT_EQ(property(editor, "#step-add-error", "textContent"), "A macro holds 65 steps: remove one to add another.");

    // Typed: with room for one step, a press and release is refused, a press is taken.
    ASSERT_TRUE(click(editor, "#steps li:last-child button[title=\"Remove\"]"));
    ASSERT_EQ(stepCount(), 64);
    EXPECT_FALSE(isShown(editor, "#step-add-error"));
    ASSERT_NO_FATAL_FAILURE(addSteps("click", "B", 1));
    EXPECT_EQ(property(editor, "#step-add-error", "textContent"),
              "Only one more step fits in a macro of 65 steps: choose Press or Release.");
    EXPECT_EQ(stepCount(), 64);
    ASSERT_NO_FATAL_FAILURE(addSteps("press", "B", 1));
    EXPECT_EQ(stepCount(), 65);
    EXPECT_EQ(stepWords(editor).last(), "Press B");
}

// Steps are changed where they stand; what the editor said about the steps before goes with the change.
TEST_F(EditorTest, StepsAreChangedWhereTheyStand)
{
    ASSERT_NO_FATAL_FAILURE(pressRecord(editor, true));
    ASSERT_TRUE(key(Qt::Key_A, 38, "a", true));
    ASSERT_TRUE(key(Qt::Key_A, 38, "a", false));
    ASSERT_TRUE(waitFor([&] { return stepCount() >= 2; }));
    ASSERT_NO_FATAL_FAILURE(pressRecord(editor, false));
    ASSERT_TRUE(waitFor([&] { return statusLine(editor).startsWith("Recorded "); }));
    ASSERT_NO_FATAL_FAILURE(addSteps("wait", "729", 1));
    EXPECT_EQ(statusLine(editor), "");
    const int wait = stepCount() - 1;
    // The wait's time, a key and a button, each in place.
    const QString waitField = QString("#steps li:nth-child(%1) input").arg(wait + 1);
    ASSERT_TRUE(setValue(editor, waitField, "65536"));
    EXPECT_TRUE(property(editor, waitField, "className").contains("invalid"));
    EXPECT_EQ(property(editor, QString("#steps li:nth-child(%1) .field-error").arg(wait + 1), "textContent"),
              "From 1 to 65535 ms.");
    EXPECT_EQ(property(editor, "#use", "disabled"), "true");
    ASSERT_TRUE(setValue(editor, waitField, "65535"));
    EXPECT_FALSE(property(editor, waitField, "className").contains("invalid"));
    EXPECT_EQ(property(editor, "#use", "disabled"), "false");
    ASSERT_TRUE(setValue(editor, "#steps li:nth-child(1) select", "Q"));
    ASSERT_TRUE(setValue(editor, QString("#steps li:nth-child(%1) select").arg(wait), "\u5de6\u952e"));
    const QStringList words = stepWords(editor);
    EXPECT_EQ(words.first(), "Press Q");
    EXPECT_EQ(words[wait - 1], "Release left mouse button");
    EXPECT_EQ(words.last(), "Wait 65535 ms");
    ASSERT_NO_FATAL_FAILURE(useMacro(popup, editor));
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    const QByteArray memory = macroOfButton(5, 3 * (words.size() + 1));
    EXPECT_EQ(memory.left(3), QByteArray::fromHex("841400"));
    EXPECT_EQ(memory.mid(3 * (wait - 1), 9), QByteArray::fromHex("018100" "06ffff" "070100"));
}

// Recordings in one program run, each of its own clicks made with the real pointer of an X11
// desktop anywhere on the screen, and stopped with a quick click on Stop: each holds exactly the
// clicks made between its Record and its Stop, and the mouse gets them.
TEST_F(PagesTest, EachRecordingHoldsExactlyItsOwnClicks)
{
    if (!realPointerAvailable())
        GTEST_SKIP() << "needs the xcb platform and xdotool";
    open("M1.0", "mouse-panel");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Points on the desktop, off the program's windows.
    const QList<QPoint> places = {screen.topLeft() + QPoint(20, 30), screen.bottomRight() - QPoint(40, 50),
                                  screen.bottomLeft() + QPoint(30, -40), screen.topRight() + QPoint(-30, 40)};
    const LeftReleases releases;
    ASSERT_TRUE(releases.installed());
    const QList<int> clicksOfRecording = {2, 1, 3};
    for (int r = 0; r < clicksOfRecording.size(); ++r) {
        SCOPED_TRACE(r);
        const int clicks = clicksOfRecording[r];
        PopWidget* popup = nullptr;
        QWebEngineView* editor = nullptr;
        ASSERT_NO_FATAL_FAILURE(editMacroOf(5, &popup, &editor));
        ASSERT_TRUE(click(editor, "#steps-clear"));
        const QPoint record = screenPointOf(editor, "#record");
        ASSERT_FALSE(record.isNull());
        ASSERT_TRUE(clickAt(record));
        ASSERT_TRUE(waitFor([&] { return property(editor, "#record", "className").contains("on"); }));
        for (int c = 0; c < clicks; ++c) {
            const QPoint place = places[c % places.size()];
            ASSERT_FALSE(window->frameGeometry().contains(place));
            ASSERT_FALSE(popup->frameGeometry().contains(place));
            const int before = releases.count();
            ASSERT_TRUE(clickAt(place));
            ASSERT_TRUE(waitFor([&] { return releases.count() > before; }));
        }
        ASSERT_TRUE(clickAt(screenPointOf(editor, "#record"), true));
        ASSERT_TRUE(waitFor([&] { return statusLine(editor).startsWith("Recorded "); }))
            << statusLine(editor).toStdString() << "; " << stepWords(editor).join(", ").toStdString();
        QStringList clicked;
        for (const QString& words : stepWords(editor))
            if (!words.startsWith("Wait "))
                clicked << words;
        QStringList expected;
        for (int c = 0; c < clicks; ++c)
            expected << "Press left mouse button" << "Release left mouse button";
        EXPECT_EQ(clicked, expected) << stepWords(editor).join(", ").toStdString();
        ASSERT_NO_FATAL_FAILURE(useMacro(popup, editor));
        ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
        // The mouse holds the clicks, with the waits between them, and nothing more.
        const QByteArray memory = macroOfButton(5, 200);
        QByteArray kinds;
        for (int i = 0; i + 2 < memory.size() && memory[i] != 0x07; i += 3)
            kinds += memory[i] == 0x06 ? "w" : memory.mid(i, 3) == QByteArray::fromHex("818100") ? "p"
                                            : memory.mid(i, 3) == QByteArray::fromHex("018100") ? "r" : "?";
        EXPECT_EQ(kinds, QByteArray("pr") + QByteArray("wpr").repeated(clicks - 1)) << memory.toHex().constData();
    }
}

// A key held down on the real keyboard of an X11 desktop repeats its press; the recording holds one
// press and one release, the wait between them as long as the key was held.
TEST_F(PagesTest, AKeyHeldDownOnTheKeyboardIsRecordedOnce)
{
    if (!realPointerAvailable())
        GTEST_SKIP() << "needs the xcb platform and xdotool";
    open("M1.0", "mouse-panel");
    PopWidget* popup = nullptr;
    QWebEngineView* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(editMacroOf(5, &popup, &editor));
    ASSERT_TRUE(clickAt(screenPointOf(editor, "#record")));
    ASSERT_TRUE(waitFor([&] { return property(editor, "#record", "className").contains("on"); }));
    // What reaches the page: the presses the keyboard repeats are marked so.
    eval(editor, "window.__repeats = 0; document.addEventListener('keydown', function (e) {"
                 " if (e.repeat) ++window.__repeats; }, true); 0");
    QProcess hold;
    hold.start("xdotool", {"keydown", "a", "sleep", "1", "keyup", "a"});
    ASSERT_TRUE(waitFor([&] { return hold.state() == QProcess::NotRunning; }));
    ASSERT_EQ(hold.exitCode(), 0);
    ASSERT_TRUE(waitFor([&] { return stepWords(editor).value(2) == "Release A"; })) << stepWords(editor).join(", ").toStdString();
    EXPECT_GT(eval(editor, "window.__repeats").toInt(), 0);
    const QStringList words = stepWords(editor);
    ASSERT_EQ(words.size(), 3) << words.join(", ").toStdString();
    EXPECT_EQ(words[0], "Press A");
    const int held = words[1].section(' ', 1, 1).toInt();
    EXPECT_TRUE(words[1].startsWith("Wait ") && held >= 900 && held <= 10000) << words[1].toStdString();
}

// ---- every field at its ends ----

// Each field takes its exact largest value (or, for a slider, its ends) and refuses one more.
struct FieldLimit {
    const char* name;
    // Opens the field's page and readies the field.
    std::function<void(PagesTest&)> open;
    // Enters the value and applies it; for the macro editor's wait, adds the step.
    std::function<void(PagesTest&, const QString&)> enter;
    QString largest, oneMore;
    // Where one more is refused (or, empty, a slider that keeps its end: #id then holds largest).
    QString refusedAt;
    QString field;
    // What the device or the system holds after the largest was applied.
    std::function<void(PagesTest&)> holdsLargest;
};

class FieldLimitTest : public PagesTest, public ::testing::WithParamInterface<FieldLimit> {
public:
    using PagesTest::apply;
    using PagesTest::chooseButton;
    using PagesTest::macroOfButton;
    using PagesTest::makeMacro;
    using PagesTest::open;
    using PagesTest::editMacroOf;
    using PagesTest::useMacro;
    using PagesTest::page;
    QWebEngineView* editor = nullptr;
    PopWidget* popup = nullptr;
};

std::vector<FieldLimit> fieldLimits()
{
    auto field = [](const QString& selector, const QString& panel) {
        return [selector, panel](PagesTest& t, const QString& value) {
            auto& f = static_cast<FieldLimitTest&>(t);
            ASSERT_TRUE(setValue(f.page, selector, value));
            ASSERT_NO_FATAL_FAILURE(f.apply(panel));
        };
    };
    auto pointer = [](PagesTest& t) { static_cast<FieldLimitTest&>(t).open("pointer", "pointer-panel"); };
    // The system's pointer setting that SystemParametersInfoW reads with the action.
    auto setting = [](UINT action, UINT expected) {
        return [action, expected](PagesTest&) {
            UINT value = 0;
            ASSERT_TRUE(SystemParametersInfoW(action, 0, &value, 0));
            EXPECT_EQ(value, expected);
        };
    };
    auto doubleClick = [](UINT expected) { return [expected](PagesTest&) { EXPECT_EQ(GetDoubleClickTime(), expected); }; };
    return {
        {"TopResolutionStep", [](PagesTest& t) { static_cast<FieldLimitTest&>(t).open("M1.0", "mouse-panel"); },
         field("#step-0-x", "mouse-panel"), "12750", "12800", "#step-0-x-error", "#step-0-x",
         [](PagesTest&) { EXPECT_EQ(simProp(kMouseId, 50).left(4), QByteArray::fromHex("00ff0008")); }},
        {"MacroPlayed255Times",
         [](PagesTest& t) {
             auto& f = static_cast<FieldLimitTest&>(t);
             f.open("M1.0", "mouse-panel");
             f.chooseButton(5);
             ASSERT_TRUE(setValue(f.page, "#assign-kind", "Macro"));
             ASSERT_NO_FATAL_FAILURE(f.makeMacro({{"click", "A"}}));
         },
         field("#assign-repeat", "mouse-panel"), "255", "256", "#assign-repeat-error", "#assign-repeat",
         [](PagesTest& t) { EXPECT_EQ(static_cast<FieldLimitTest&>(t).macroOfButton(5, 9), QByteArray::fromHex("84040004040007ff00")); }},
        {"WheelLines", pointer, field("#scroll-lines", "pointer-panel"), "100", "101", "#scroll-lines-error",
         "#scroll-lines", setting(SPI_GETWHEELSCROLLLINES, 100)},
        {"TiltCharacters", pointer, field("#scroll-chars", "pointer-panel"), "100", "101", "#scroll-chars-error",
         "#scroll-chars", setting(SPI_GETWHEELSCROLLCHARS, 100)},
        {"FastestPointer", pointer, field("#pointer-speed", "pointer-panel"), "10", "11", "", "#pointer-speed",
         setting(SPI_GETMOUSESPEED, 20)},
        {"SlowestPointer", pointer, field("#pointer-speed", "pointer-panel"), "1", "0", "", "#pointer-speed",
         setting(SPI_GETMOUSESPEED, 2)},
        {"FastestDoubleClick", pointer, field("#double-click", "pointer-panel"), "11", "12", "", "#double-click",
         doubleClick(200)},
        {"SlowestDoubleClick", pointer, field("#double-click", "pointer-panel"), "0", "-1", "", "#double-click",
         doubleClick(970)},
        {"LongestWait",
         [](PagesTest& t) {
             auto& f = static_cast<FieldLimitTest&>(t);
             f.open("M1.0", "mouse-panel");
             ASSERT_NO_FATAL_FAILURE(f.editMacroOf(5, &f.popup, &f.editor));
             ASSERT_TRUE(setValue(f.editor, "#step-kind", "wait"));
         },
         [](PagesTest& t, const QString& value) {
             auto& f = static_cast<FieldLimitTest&>(t);
             ASSERT_TRUE(setValue(f.editor, "#step-ms", value));
             ASSERT_TRUE(click(f.editor, "#step-add"));
         },
         "65535", "65536", "#step-ms-error", "#step-ms",
         [](PagesTest& t) {
             auto& f = static_cast<FieldLimitTest&>(t);
             EXPECT_EQ(eval(f.editor, "document.querySelectorAll('#steps li').length").toInt(), 1);
             ASSERT_NO_FATAL_FAILURE(f.useMacro(f.popup, f.editor));
             ASSERT_NO_FATAL_FAILURE(f.apply("mouse-panel"));
             EXPECT_EQ(f.macroOfButton(5, 6), QByteArray::fromHex("06ffff070100"));
         }},
    };
}

TEST_P(FieldLimitTest, TakesItsLargestValueAndRefusesOneMore)
{
    const FieldLimit& limit = GetParam();
    ASSERT_NO_FATAL_FAILURE(limit.open(*this));
    QWebEngineView* view = editor ? editor : page;
    sim().clearCalls();
    ASSERT_NO_FATAL_FAILURE(limit.enter(*this, limit.oneMore));
    if (limit.refusedAt.isEmpty()) {
        // A slider keeps its end.
        EXPECT_EQ(property(view, limit.field, "value"), limit.largest);
    } else {
        EXPECT_TRUE(isShown(view, limit.refusedAt));
        EXPECT_FALSE(property(view, limit.refusedAt, "textContent").isEmpty());
        EXPECT_EQ(simCalls("vqWriteProp") + simCalls("vqWrite"), 0);
    }
    ASSERT_NO_FATAL_FAILURE(limit.enter(*this, limit.largest));
    if (!limit.refusedAt.isEmpty()) {
        EXPECT_FALSE(isShown(view, limit.refusedAt));
    }
    EXPECT_FALSE(property(view, limit.field, "className").contains("invalid"));
    ASSERT_NO_FATAL_FAILURE(limit.holdsLargest(*this));
}

INSTANTIATE_TEST_SUITE_P(Fields, FieldLimitTest, ::testing::ValuesIn(fieldLimits()), test_support::RowName());

// Pictures of every page, as the headless run shows them, kept beside the test.
TEST_F(PagesTest, EveryPageIsDrawn)
{
    // At both window sizes (as far as the screen allows).
    auto pictures = [&](const QString& name) {
        for (const QSize& size : {QSize(1280, 720), QSize(1920, 1080)}) {
            window->resize(size);
            // The page takes the new size on its own time.
            waitFor([&] { return eval(page, "window.innerWidth").toInt() == window->webView()->width() &&
                                 eval(page, "window.innerHeight").toInt() == window->webView()->height(); });
            EXPECT_TRUE(keepPicture(window, QString("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height())));
        }
    };
    open("M1.0", "mouse-panel");
    chooseButton(3);
    ASSERT_TRUE(setValue(page, "#assign-kind", "HotKey"));
    ASSERT_TRUE(setChecked(page, "#hk-modifiers input[value=\"Ctrl\"]", true));
    ASSERT_TRUE(setValue(page, "#hk-key", "Z"));
    chooseButton(5);
    ASSERT_TRUE(setValue(page, "#assign-kind", "Macro"));
    ASSERT_NO_FATAL_FAILURE(makeMacro({{"click", "Ctrl"}, {"wait", "20"}, {"click", "V"}}));
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    chooseButton(3);
    ASSERT_TRUE(setValue(page, "#step-1-x", "1250"));
    // Two refused values, each explained.
    ASSERT_TRUE(setValue(page, "#step-2-y", "abc"));
    ASSERT_NO_FATAL_FAILURE(apply("mouse-panel"));
    pictures("mouse");

    ASSERT_TRUE(click(page, "#mouse-panel .discard"));
    open("K1.0", "keyboard-panel");
    const QStringList lit = {"Print Screen", "Scroll Lock", "Pause", "Home", "Page Up", "Page Down", "Insert",
                             "Delete", "End", "W", "A", "S", "D", "Num Enter", "Backspace", "Right Shift"};
    ASSERT_TRUE(setValue(page, "#key-colour", "#f0c000"));
    for (const QString& key : lit)
        ASSERT_TRUE(click(page, QString(".key[data-name=\"%1\"]").arg(key)));
    ASSERT_TRUE(setValue(page, "#key-colour", "#3050ff"));
    for (const char* key : {"Esc", "F1", "F2", "F3", "F4", "Space"})
        ASSERT_TRUE(click(page, QString(".key[data-name=\"%1\"]").arg(key)));
    ASSERT_NO_FATAL_FAILURE(apply("keyboard-panel"));
    // Lit keys keep their whole label.
    for (const QString& key : lit) {
        EXPECT_LE(eval(page, QString("(function () { var k = document.querySelector('.key[data-name=\"%1\"]');"
                                     " return k.scrollWidth - k.clientWidth + k.scrollHeight - k.clientHeight; })()")
                                 .arg(key))
                      .toInt(),
                  0)
            << key.toStdString();
    }
    pictures("keyboard");
    ASSERT_TRUE(click(page, "#mode-functions"));
    ASSERT_TRUE(click(page, ".key[data-name=\"G2\"]"));
    ASSERT_TRUE(setValue(page, "#assign-kind", "HotKey"));
    pictures("keyboard-keys");
    ASSERT_TRUE(click(page, "#keyboard-panel .discard"));
    ASSERT_TRUE(click(page, "#mode-colours"));

    open("pointer", "pointer-panel");
    pictures("pointer");

    open("M1.0", "mouse-panel");
    chooseButton(5);
    PopWidget* popup = nullptr;
    QWebEngineView* editor = nullptr;
    ASSERT_NO_FATAL_FAILURE(openMacroEditor(&popup, &editor));
    ASSERT_NO_FATAL_FAILURE(pressRecord(editor, true));
    ASSERT_TRUE(typeKey(editor, Qt::Key_Q, 24, "q", true));
    ASSERT_TRUE(typeKey(editor, Qt::Key_Q, 24, "q", false));
    EXPECT_TRUE(keepPicture(popup, "macro-editor-recording.png"));
    ASSERT_NO_FATAL_FAILURE(pressRecord(editor, false));
    ASSERT_TRUE(setValue(editor, "#step-kind", "wait"));
    EXPECT_TRUE(keepPicture(popup, "macro-editor.png"));
    // A wait that is no whole number of milliseconds from 1 to 65535 is refused beside its field.
    const int steps = eval(editor, "document.querySelectorAll('#steps li').length").toInt();
    for (const char* ms : {"abc", "0", "65536"}) {
        ASSERT_TRUE(setValue(editor, "#step-ms", ms));
        ASSERT_TRUE(click(editor, "#step-add"));
        EXPECT_FALSE(property(editor, "#step-ms-error", "textContent").isEmpty()) << ms;
    }
    EXPECT_EQ(eval(editor, "document.querySelectorAll('#steps li').length").toInt(), steps);
    // The recorded steps were not used: "Cancel" asks first, then closes the editor; its page may
    // be gone before the click's script returns, so what counts is that the popup closes.
    const QString url = window->popups().key(popup);
    ASSERT_TRUE(click(editor, "#cancel"));
    ASSERT_TRUE(waitFor([&] { return isShown(editor, ".dialog"); }));
    click(editor, ".dialog [data-answer=\"yes\"]");
    EXPECT_TRUE(waitFor([&] { return !window->popups().contains(url); }, kLoadMs));
}

} // namespace
