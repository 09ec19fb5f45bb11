// The macro editor, opened by the start page as a popup view for one mouse button. Its address
// ends in "#" and the request as JSON text: {version, button, title (what the macro is for),
// macro}. It shows the
// button's macro as steps, lets the user change them, hands the new macro text back to the start
// page as the message "macro:" + {version, button, macro} and closes itself.
(function () {
    "use strict";

    var MAIN_PAGE = new URL("../main/index.html", location.href).href;
    var M = MacroText;
    var MAX_WAIT = 65535;   // a wait step holds 16 bits of milliseconds
    // The keyboard's auto-repeat may reach the page as a release and a press of the key at once
    // (the window system pairs them only when both are queued together); no hand lets a key go
    // and presses it again this quickly.
    var REPEAT_GAP_MS = 25;

    var request = {};
    try {
        request = JSON.parse(decodeURIComponent(location.hash.substr(1))) || {};
    } catch (e) {
        request = {};
    }
    var steps = M.parse(request.macro || "");
    var original = M.join(steps);
    var $ = function (id) { return document.getElementById(id); };

    // ---- the steps ----

    // Why a step cannot be used as it stands; empty when it can. Only a wait's time is typed.
    function stepProblem(step) {
        if (step[0] !== M.DELAY)
            return "";
        var ms = Field.wholeNumber(step[1], 1, MAX_WAIT);
        return ms.error ? "From 1 to " + MAX_WAIT + " ms." : "";
    }

    function stepsUsable() {
        return steps.every(function (step) { return !stepProblem(step); });
    }

    // A select of every key and mouse button a step can name, filled once the key names are read.
    var keyChoices = document.createElement("select");

    function stepControl(step, i) {
        if (step[0] === M.DELAY) {
            var wait = document.createElement("span");
            wait.className = "edit";
            wait.innerHTML = '<span class="verb">Wait</span><input class="number" type="text" inputmode="numeric"' +
                             ' maxlength="5"> ms <span class="field-error"></span>';
            var input = wait.querySelector("input");
            input.value = step[1];
            input.setAttribute("aria-label", "Milliseconds of step " + (i + 1));
            input.addEventListener("input", function () {
                steps[i] = [M.DELAY, input.value.trim()];
                nameStep(wait.parentNode, steps[i]);
                edited();
                showStepProblem(wait, steps[i]);
                renderFoot();
            });
            showStepProblem(wait, step);
            return wait;
        }
        var key = document.createElement("span");
        key.className = "edit";
        var verb = document.createElement("span");
        verb.className = "verb";
        verb.textContent = step[0] === M.DOWN ? "Press" : "Release";
        key.appendChild(verb);
        var select = keyChoices.cloneNode(true);
        select.setAttribute("aria-label", "Key of step " + (i + 1));
        Choices.show(select, step[1], step[1]);
        select.addEventListener("change", function () {
            steps[i] = [step[0], select.value];
            nameStep(key.parentNode, steps[i]);
            edited();
            renderFoot();
        });
        key.appendChild(select);
        return key;
    }

    function showStepProblem(element, step) {
        var problem = stepProblem(step);
        element.querySelector("input").classList.toggle("invalid", !!problem);
        element.querySelector(".field-error").textContent = problem;
    }

    // The step in words, for those who hear the page rather than see it.
    function nameStep(item, step) {
        item.setAttribute("aria-label", M.describeStep(step));
    }

    // While recording, the steps are words only; otherwise each can be changed where it stands.
    function renderList() {
        var list = $("steps");
        list.textContent = "";
        steps.forEach(function (step, i) {
            var item = document.createElement("li");
            nameStep(item, step);
            var nth = document.createElement("span");
            nth.className = "nth";
            nth.textContent = (i + 1) + ".";
            item.appendChild(nth);
            if (recording) {
                var words = document.createElement("span");
                words.className = "words";
                words.textContent = M.describeStep(step);
                item.appendChild(words);
            } else {
                item.appendChild(stepControl(step, i));
            }
            [["\u2191", "Move up", i > 0, function () { steps.splice(i - 1, 0, steps.splice(i, 1)[0]); }],
             ["\u2193", "Move down", i + 1 < steps.length, function () { steps.splice(i + 1, 0, steps.splice(i, 1)[0]); }],
             ["\u2715", "Remove", true, function () { steps.splice(i, 1); }]].forEach(function (action) {
                var button = document.createElement("button");
                button.textContent = action[0];
                button.title = action[1];
                button.disabled = !action[2] || !!recording;
                button.addEventListener("click", function () {
                    action[3]();
                    edited();
                    render();
                });
                item.appendChild(button);
            });
            list.appendChild(item);
        });
    }

    // What depends on the steps as a whole: the count, what can be added and used.
    function renderFoot() {
        $("no-steps").hidden = steps.length > 0;
        $("step-count").textContent = steps.length + " of " + M.MAX_STEPS + " steps";
        $("use").disabled = steps.length === 0 || !forButton || !!recording || !stepsUsable();
        var full = steps.length >= M.MAX_STEPS;
        $("step-add").disabled = full || !!recording;
        ["steps-clear", "step-kind", "step-key", "step-ms", "cancel"].forEach(function (id) {
            $(id).disabled = !!recording;
        });
        $("record").disabled = starting || (!recording && full);
        if (full && !recording)
            Field.setError("step-add", FULL);
        else if ($("step-add-error").textContent === FULL)
            Field.setError("step-add", "");
    }

    var FULL = "A macro holds " + M.MAX_STEPS + " steps: remove one to add another.";

    function render() {
        renderList();
        renderFoot();
    }

    // The user changed the steps: what was said about them before no longer holds.
    function edited() {
        Status.clear();
        if (!recording)
            noteRecording("");
    }

    function showKindInputs() {
        var wait = $("step-kind").value === "wait";
        $("step-key").hidden = wait;
        $("step-wait").hidden = !wait;
        Field.setError("step-ms", "");
        Field.setError("step-add", "");
    }

    function add() {
        var kind = $("step-kind").value;
        var key = $("step-key").value;
        var room = M.MAX_STEPS - steps.length;
        Field.setError("step-add", "");
        if (kind === "wait") {
            var ms = Field.wholeNumber($("step-ms").value, 1, MAX_WAIT);
            if (ms.error)
                return Field.setError("step-ms", ms.error);
            Field.setError("step-ms", "");
            steps.push([M.DELAY, String(ms.value)]);
        } else {
            if (!key)
                return Field.setError("step-add", "Choose a key or a mouse button first.");
            if (kind === "click" && room < 2)
                return Field.setError("step-add", "Only one more step fits in a macro of " + M.MAX_STEPS +
                                                  " steps: choose Press or Release.");
            if (kind !== "release")
                steps.push([M.DOWN, key]);
            if (kind !== "press")
                steps.push([M.UP, key]);
        }
        edited();
        render();
        $("steps").lastChild.scrollIntoView({ block: "nearest" });
    }

    // ---- recording ----

    // KeyboardEvent.code to the key table's names.
    var CODES = {
        Escape: "Esc", Backquote: "`", Minus: "-", Equal: "=", BracketLeft: "[", BracketRight: "]",
        Backslash: "\\", Semicolon: ";", Quote: "'", Comma: ",", Period: ".", Slash: "/",
        ShiftLeft: "Left Shift", ShiftRight: "Right Shift", ControlLeft: "Left Ctrl", ControlRight: "Right Ctrl",
        AltLeft: "Left Alt", AltRight: "Right Alt", MetaLeft: "Left Windows", MetaRight: "Right Windows",
        OSLeft: "Left Windows", OSRight: "Right Windows", ContextMenu: "Application", PrintScreen: "Print Screen",
        ScrollLock: "Scroll Lock", PageUp: "Page Up", PageDown: "Page Down", ArrowUp: "Up", ArrowDown: "Down",
        ArrowLeft: "Left", ArrowRight: "Right", NumLock: "Num Lock", NumpadDivide: "Num /",
        NumpadMultiply: "Num *", NumpadSubtract: "Num -", NumpadAdd: "Num +", NumpadEnter: "Num Enter",
        NumpadDecimal: "Num ."
    };
    var START = "\u5f00\u59cb", STOP = "\u505c\u6b62";

    var keyNames = [];
    // {base, events: [{time, steps}], held: {name: true}, started, tracking, pointerStop}
    var recording = null;
    var starting = false;   // Record was pressed; the recorder has not answered yet

    // Without a key position (code) the key's meaning names it.
    var KEYS = { Shift: "Left Shift", Control: "Left Ctrl", Alt: "Left Alt", Meta: "Left Windows", " ": "Space",
                 Escape: "Esc", ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right" };

    function nameOf(e) {
        if (e.code)
            return nameOfCode(e.code);
        if (/^[a-z0-9]$/i.test(e.key))
            return e.key.toUpperCase();
        return KEYS[e.key] || e.key;
    }

    function nameOfCode(code) {
        var m;
        if ((m = /^Key([A-Z])$/.exec(code)) || (m = /^Digit([0-9])$/.exec(code)))
            return m[1];
        if ((m = /^Numpad([0-9])$/.exec(code)))
            return "Num " + m[1];
        return CODES[code] || code;
    }

    // One clock for the whole recording: the system's wall clock, each event at the moment the
    // program took it. A key is stamped as this page takes it, never before the key taken before.
    function keyTime() {
        var events = recording.events;
        return Math.max(Date.now(), events.length ? events[events.length - 1].time : -Infinity);
    }

    // The mouse-track recorder stamps each click with the wall clock's time of day (milliseconds
    // since local midnight), which becomes a time on it here: on the day that puts it nearest to
    // the recording.
    function clickTime(sinceMidnight, from, to) {
        var best = null, bestDistance = Infinity;
        [-1, 0, 1].forEach(function (days) {
            var day = new Date(from);
            var at = new Date(day.getFullYear(), day.getMonth(), day.getDate() + days, 0, 0, 0, sinceMidnight).getTime();
            var distance = at < from ? from - at : at > to ? at - to : 0;
            if (distance < bestDistance) {
                best = at;
                bestDistance = distance;
            }
        });
        return best;
    }

    // Steps of the events in time order, with the measured waits between them in whole
    // milliseconds; notes gathers what had to change to fit.
    function stepsOf(events, notes) {
        var out = [];
        var last = null;
        events.slice().sort(function (a, b) { return a.time - b.time; }).forEach(function (event) {
            if (last !== null) {
                var wait = Math.round(event.time - last);
                if (wait > MAX_WAIT) {
                    notes.push("a wait of " + (wait / 1000).toFixed(1) + " s was shortened to " + MAX_WAIT +
                               " ms, the longest a step holds");
                    wait = MAX_WAIT;
                }
                if (wait > 0)
                    out.push([M.DELAY, String(wait)]);
            }
            out = out.concat(event.steps);
            last = event.time;
        });
        return out;
    }

    // What the recording left out or changed, in the place of the hint beside Record; an empty
    // text brings the hint back.
    function noteRecording(text) {
        var state = $("record-state");
        state.textContent = text || (recording ? RECORDING_HINT : RECORD_HINT);
        state.classList.toggle("field-error", !!text);
        state.classList.toggle("hint", !text);
    }

    function onRecordKey(e) {
        if (!recording)
            return;
        e.preventDefault();
        e.stopPropagation();
        var name = nameOf(e);
        var time = keyTime();
        if (e.type === "keyup") {
            // A key pressed before Record, or one left out, was not recorded as pressed.
            if (!recording.held[name])
                return;
            delete recording.held[name];
            var up = { time: time, steps: [[M.UP, name]] };
            recording.events.push(up);
            recording.released[name] = { event: up, stamp: e.timeStamp };
        } else {
            // A key held down repeats its press: it was recorded once. A press that follows its
            // release at once is such a repeat too, and takes the release back.
            var released = recording.released[name];
            delete recording.released[name];
            if (!recording.held[name] && released && e.timeStamp - released.stamp < REPEAT_GAP_MS) {
                recording.events.splice(recording.events.indexOf(released.event), 1);
                recording.held[name] = true;
            } else {
                if (recording.held[name])
                    return;
                if (keyNames.indexOf(name) < 0)
                    return noteRecording("The key " + (e.key && e.key.length === 1 ? e.key : e.code) +
                                         " was left out: the device has no code for it.");
                // Room for the press, and for the release of every key held then, each after a wait.
                var held = Object.keys(recording.held).length + 1;
                var event = { time: time, steps: [[M.DOWN, name]] };
                if (recording.base.length + stepsOf(recording.events.concat([event]), []).length + 2 * held >
                    M.MAX_STEPS)
                    return noteRecording("The key " + name + " was left out: a macro holds " + M.MAX_STEPS +
                                         " steps, and the releases of the keys held need the rest.");
                recording.held[name] = true;
                recording.events.push(event);
            }
        }
        steps = recording.base.concat(stepsOf(recording.events, []));
        render();
    }

    async function startRecording() {
        Status.clear();
        starting = true;
        renderFoot();
        // The recorder starts empty. The release of the click on Record reached it before this
        // page heard of the click, so it is not among what it records now.
        var started = await Bridge.call("mouseTracks", { status: START });
        starting = false;
        recording = { base: steps.slice(), events: [], held: {}, released: {}, started: Date.now(),
                      tracking: started.ok };
        document.body.classList.add("recording");
        $("record").textContent = "\u25A0 Stop";
        $("record").classList.add("on");
        noteRecording("");
        $("record").focus();
        render();
    }

    // The recorder's clicks as events on the recording's clock. When the recording was stopped by
    // a click on Stop, the recorder holds that click's release as its last: a release reaches the
    // recorder before any page hears of the click it ends, and this page asks the recorder to stop
    // as it hears of that click, before a click started later can end. That last one is not the
    // user's.
    function clicksOf(text, done, stopped) {
        var clicks = [];
        text.replace(/x:-?[0-9]+,y:-?[0-9]+Time:([0-9]+);/g, function (all, time) {
            clicks.push({ time: clickTime(Number(time), done.started, stopped), steps: [[M.DOWN, M.LEFT], [M.UP, M.LEFT]] });
        });
        if (done.pointerStop)
            clicks.pop();
        return clicks;
    }

    // Ends the recording; keep false drops what it recorded.
    async function stopRecording(keep) {
        var done = recording;
        recording = null;
        document.body.classList.remove("recording");
        $("record").textContent = "\u25CF Record";
        $("record").classList.remove("on");
        noteRecording("");
        var tracked = await Bridge.call("mouseTracks", { status: STOP });
        var stopped = Date.now();
        if (!keep) {
            steps = done.base;
            return render();
        }
        var notes = [];
        // Keys still held go up at the end, so that the device does not leave them down.
        var stillHeld = Object.keys(done.held);
        if (stillHeld.length) {
            done.events.push({ time: stopped, steps: stillHeld.map(function (name) { return [M.UP, name]; }) });
            notes.push("the keys still held (" + stillHeld.join(", ") + ") are released at the end");
        }
        var clicks = done.tracking && tracked.ok ? clicksOf(tracked.answer, done, stopped) : [];
        var left = 0;
        while (clicks.length && done.base.length + stepsOf(done.events.concat(clicks), []).length > M.MAX_STEPS) {
            clicks.pop();
            ++left;
        }
        if (left)
            notes.push(left + (left === 1 ? " click was" : " clicks were") + " left out: a macro holds " +
                       M.MAX_STEPS + " steps");
        steps = done.base.concat(stepsOf(done.events.concat(clicks), notes));
        render();
        if (notes.length)
            noteRecording("Recorded, but " + notes.join("; ") + ".");
        Status.info("Recorded " + (steps.length - done.base.length) + " steps.");
    }

    function close() {
        if (recording)
            stopRecording(false);
        Bridge.post("CloseView", {});
    }

    async function cancel() {
        if (M.join(steps) !== original) {
            var drop = await Dialog.confirm({
                title: "Discard this macro?",
                text: "The changes made here are not used.",
                confirm: "Discard",
                cancel: "Keep editing",
                danger: true
            });
            if (!drop)
                return;
        }
        close();
    }

    async function use() {
        if (!stepsUsable())
            return;
        var made = { version: request.version, button: request.button, title: request.title, macro: M.join(steps) };
        var result = await Bridge.call("SendMsgToMainBrowser", { url: MAIN_PAGE, msg: "macro:" + JSON.stringify(made) });
        if (!result.ok)
            return Status.error("The macro could not be handed to the main window.");
        close();
    }

    // Only a macro made for a button can be used.
    var forButton = typeof request.version === "string" && typeof request.button === "number";
    var RECORD_HINT = $("record-state").textContent.replace(/\s+/g, " ");
    var RECORDING_HINT = "Recording: press keys here; left clicks anywhere are added when you stop.";
    $("for").textContent = forButton ? "For " + request.title
                                     : "Open the editor with Edit\u2026 beside a mouse button to use a macro there.";
    KeyNames.load().then(function (names) {
        keyNames = names;
        var keyOptions = {
            extra: [[M.LEFT, "Left mouse button"], [M.RIGHT, "Right mouse button"]],
            extraLabel: "Mouse buttons"
        };
        KeyNames.fillSelect($("step-key"), names, keyOptions);
        KeyNames.fillSelect(keyChoices, names, keyOptions);
        $("step-key").value = "A";
        if (!names.length)
            Status.error("The key names could not be read; only mouse buttons and waits can be added.");
        render();
    });
    $("step-kind").addEventListener("change", showKindInputs);
    $("step-ms").addEventListener("input", function () { Field.setError("step-ms", ""); });
    $("step-key").addEventListener("change", function () { Field.setError("step-add", ""); });
    $("step-add").addEventListener("click", add);
    $("steps-clear").addEventListener("click", function () {
        steps = [];
        edited();
        render();
    });
    $("cancel").addEventListener("click", cancel);
    $("use").addEventListener("click", use);
    // A press of the pointer on Stop: the click that follows ends the recording with its release.
    $("record").addEventListener("mousedown", function (e) {
        if (recording && e.button === 0)
            recording.pointerStop = true;
    });
    $("record").addEventListener("click", function (e) {
        if (starting)
            return;
        if (!recording)
            return startRecording();
        // A click not made with the pointer (the page's own, for one) has no release.
        recording.pointerStop = recording.pointerStop && e.detail > 0;
        stopRecording(true);
    });
    document.addEventListener("keydown", onRecordKey, true);
    document.addEventListener("keyup", onRecordKey, true);
    TitleBar.attach($("titlebar"), { onClose: cancel });
    render();
})();
