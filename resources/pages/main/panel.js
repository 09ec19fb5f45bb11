// A settings panel: it shows what its device (or the system) holds, keeps the user's edits apart
// until they are applied in one go with the panel's Apply button, marks them as unsaved meanwhile,
// and reads everything back after writing, so that what stays on screen is what is held, with the
// edits the device refused kept as unsaved changes and marked where they are.
var Panel = (function () {
    "use strict";

    function clone(value) {
        return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
    }

    // The part of value at path (a list of member names and indexes).
    function at(value, path) {
        return path.reduce(function (part, name) { return part === undefined ? undefined : part[name]; }, value);
    }

    // Puts part at path into value; undefined takes the member away.
    function put(value, path, part) {
        var parent = at(value, path.slice(0, -1));
        var name = path[path.length - 1];
        if (part === undefined)
            delete parent[name];
        else
            parent[name] = clone(part);
    }

    function same(a, b) {
        return JSON.stringify(a) === JSON.stringify(b);
    }

    // "a", "a and b", "a, b and c".
    function list(words) {
        if (words.length < 2)
            return words.join("");
        return words.slice(0, -1).join(", ") + " and " + words[words.length - 1];
    }

    // What a write did not take, named by the page: a failed answer is the command's fixed text
    // ("writeDevices failed!"), and why it failed is in the program's log.
    function refused(label) {
        return label;
    }

    function capitalised(text) {
        return text.charAt(0).toUpperCase() + text.substr(1);
    }

    // options:
    //   id: the panel's section
    //   name(): what the panel writes to, as in "the mouse"
    //   read(): promise of the state held
    //   render(draft): shows the state in the controls
    //   check(draft): what keeps the edits from being written, [{id, label, text}]: the field (or
    //     the thing) with its message, how the status line names it, and why; empty when all fit
    //   mark(id, text): shows a message of check() beside its field, or clears it with an empty
    //     text (Field.setError when not given)
    //   onRefused(problems): after a refusal, to bring the first problem into view
    //   write(saved, draft): promise of {done: [what was written], failed: [{path, ids, text}], note}:
    //     each write the device refused, with the part of the draft it was to write, the fields
    //     that show it and why, said beside them with mark()
    //   onRefresh(draft, saved): after every change of the edits or of the panel's state
    function create(options) {
        var section = document.getElementById(options.id);
        var bar = section.querySelector(".apply-bar");
        var saved = null;
        var draft = null;
        var generation = 0;
        var state = "idle";
        var shown = [];      // ids of the messages of the last refusal still on screen
        var summary = "";    // the status line's text of that refusal
        var declined = [];   // what the device refused at the last Apply: [{path, ids, value}]
        var declinedSummary = "";

        var mark = options.mark || Field.setError;

        function unmarkAll() {
            shown.forEach(function (id) { mark(id, ""); });
            shown = [];
            summary = "";
            declined.forEach(function (refusal) { refusal.ids.forEach(function (id) { mark(id, ""); }); });
            declined = [];
            declinedSummary = "";
            Field.clearErrors(section);
        }

        // A refused edit stays marked until it is changed; the status line's account of the
        // refusal goes with the last mark.
        function recheckDeclined() {
            if (!declined.length || !draft)
                return;
            declined = declined.filter(function (refusal) {
                if (same(at(draft, refusal.path), refusal.value))
                    return true;
                refusal.ids.forEach(function (id) { mark(id, ""); });
                return false;
            });
            if (!declined.length && Status.current() === declinedSummary)
                Status.clear();
        }

        function summarise(problems) {
            var labels = [];
            problems.forEach(function (problem) {
                if (labels.indexOf(problem.label) < 0)
                    labels.push(problem.label);
            });
            return "Nothing was written: correct " + list(labels) + " first.";
        }

        // A message goes as soon as its field holds a value that can be written; one still wrong
        // says why as it is now; the status line sums up what is left.
        function recheck() {
            if (!shown.length || !draft)
                return;
            var problems = options.check(draft);
            shown = shown.filter(function (id) {
                var problem = problems.filter(function (p) { return p.id === id; })[0];
                mark(id, problem ? problem.text : "");
                return !!problem;
            });
            var left = problems.filter(function (p) { return shown.indexOf(p.id) >= 0; });
            var next = left.length ? summarise(left) : "";
            if (Status.current() === summary) {
                if (next)
                    Status.error(next);
                else
                    Status.info("Every marked value is corrected. Press Apply to write the changes.");
            }
            summary = next;
        }

        function dirty() {
            return saved !== null && JSON.stringify(saved) !== JSON.stringify(draft);
        }

        function busy() {
            return state === "reading" || state === "writing";
        }

        function refresh() {
            var unsaved = dirty();
            bar.querySelector(".unsaved").hidden = !unsaved;
            bar.querySelector(".saved-note").hidden = unsaved || state !== "ready";
            bar.querySelector(".apply").disabled = !unsaved || busy();
            bar.querySelector(".discard").disabled = !unsaved || busy();
            recheck();
            recheckDeclined();
            if (options.onRefresh && draft)
                options.onRefresh(draft, saved);
        }

        function setState(next) {
            state = next;
            section.dataset.state = next;
            section.classList.toggle("busy", busy());
            refresh();
        }

        // Reads what is held and shows it; edits not applied are dropped, but for those that
        // keep(draft) puts back into the draft made of it. The promise gives false when another
        // read overtook this one.
        function reload(keep) {
            var mine = ++generation;
            setState("reading");
            return options.read().then(function (held) {
                if (mine !== generation)
                    return false;
                saved = held;
                draft = clone(held);
                if (keep)
                    keep(draft);
                unmarkAll();
                options.render(draft);
                setState("ready");
                return true;
            });
        }

        // "The mouse took 1 of 4 changes; the 3 it refused are marked."
        function declinedWords(name, outcome) {
            var count = outcome.failed.length, all = count + outcome.done.length;
            if (!outcome.done.length)
                return all === 1 ? capitalised(name) + " refused the change; it is marked."
                                 : capitalised(name) + " refused all " + all + " changes; they are marked.";
            return capitalised(name) + " took " + outcome.done.length + " of " + all + " changes; the " +
                   (count === 1 ? "one it refused is" : count + " it refused are") + " marked.";
        }

        // "Written to the mouse: a, b and c." or, for more, the count.
        function writtenWords(name, done) {
            return "Written to " + name + ": " + (done.length > 3 ? done.length + " changes" : list(done)) + ".";
        }

        function open() {
            saved = draft = null;
            return reload();
        }

        function discard() {
            if (saved === null)
                return;
            draft = clone(saved);
            unmarkAll();
            options.render(draft);
            refresh();
        }

        function apply() {
            if (busy() || !dirty())
                return Promise.resolve();
            unmarkAll();
            var problems = options.check(draft);
            if (problems.length) {
                problems.forEach(function (problem) {
                    mark(problem.id, problem.text);
                    if (shown.indexOf(problem.id) < 0)
                        shown.push(problem.id);
                });
                summary = summarise(problems);
                Status.error(summary);
                if (options.onRefused)
                    options.onRefused(problems);
                if (options.onRefresh)
                    options.onRefresh(draft, saved);
                return Promise.resolve();
            }
            var name = options.name();
            setState("writing");
            Status.busy("Writing to " + name + "\u2026");
            var before = saved, edits = draft;
            var outcome = null;
            return options.write(before, edits).then(function (written) {
                outcome = written;
                // What the device refused stays an edit, to be applied again or discarded.
                return reload(function (next) {
                    outcome.failed.forEach(function (refusal) { put(next, refusal.path, at(edits, refusal.path)); });
                });
            }).then(function (current) {
                if (!current)
                    return;
                declined = outcome.failed.map(function (refusal) {
                    refusal.ids.forEach(function (id) { mark(id, refusal.text); });
                    return { path: refusal.path, ids: refusal.ids, value: clone(at(draft, refusal.path)) };
                });
                refresh();
                var note = outcome.note ? " " + outcome.note : "";
                if (outcome.failed.length) {
                    declinedSummary = declinedWords(name, outcome) + note;
                    Status.error(declinedSummary);
                } else if (outcome.note) {
                    Status.error(writtenWords(name, outcome.done) + note);
                } else {
                    Status.ok(writtenWords(name, outcome.done));
                }
            });
        }

        bar.querySelector(".apply").addEventListener("click", apply);
        bar.querySelector(".discard").addEventListener("click", function () {
            discard();
            Status.info("Changes discarded.");
        });

        return {
            open: open,
            reload: reload,
            discard: discard,
            apply: apply,
            changed: refresh,
            busy: busy,
            hasUnsavedChanges: dirty,
            draft: function () { return draft; },
            saved: function () { return saved; },
            // The message of the last refusal shown for id; empty when none.
            refusal: function (id) { return shown.indexOf(id) >= 0; }
        };
    }

    return { create: create, clone: clone, list: list, refused: refused };
})();
