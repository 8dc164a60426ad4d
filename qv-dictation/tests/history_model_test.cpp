// The history store against a model of it: seeded random sequences of additions, deletions,
// entry updates and imports, run through the store's own functions over a file whose reads
// fail now and then (for a moment, or for longer than the store tries) and whose writes fail
// now and then. After every step the file must hold exactly what the model says:
//   - an answer of success: the changes kept before it, then this one, are in the file;
//   - an answer that the change is kept: the file is untouched; the change is made, after
//     the ones kept before it, by the next step that reads the file and writes it;
//   - a write's failure: the file is untouched, the kept changes stay kept, this change is
//     dropped (and the answer said so);
//   - "no such entry": this change is dropped, the kept ones are written.
// So no entry leaves the file unless deleted, and no change whose answer was success, or
// that was kept, is ever lost. A failure names its seed and prints the shortest sequence
// found that still fails; QV_HISTORY_SEED=<n> runs seed n besides the fixed ones.

#include "qv-dictation/history.h"
#include "qv-dictation/history_export.h"
#include "qv-dictation/history_updates.h"

#include "qv-base/format.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qv::dictation;

namespace {

// The standard engine's own numbers are the same on every system (its distributions are not).
class ModelRng {
  public:
    explicit ModelRng(std::uint64_t seed) : engine_(seed) {}
    int below(int n) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }

  private:
    std::mt19937_64 engine_;
};

// history.json in memory: reads held for a number of tries, writes that fail, and a clock
// that moves on by a millisecond at each reading unless told to stand still.
class HeldHistoryFile : public HistorySystem {
  public:
    std::optional<std::string> text;
    int held_reads = 0;
    bool fail_write = false;
    bool clock_stands = false;
    std::uint64_t clock = 1000;

    std::uint64_t now_ms() override { return clock_stands ? clock : clock++; }
    qv::base::Result<std::optional<std::string>> read(const fs::path&) override {
        if (held_reads > 0) {
            --held_reads;
            return qv::base::fail("held by another program");
        }
        return text;
    }
    qv::base::Result<bool> move_aside(const fs::path&, const fs::path&, std::string_view) override {
        return qv::base::fail("the model's file always parses");
    }
    std::expected<void, qv::os::ReplaceFailure> replace(const fs::path&, std::string_view contents) override {
        if (std::exchange(fail_write, false)) {
            return std::unexpected(qv::os::ReplaceFailure{qv::os::ReplaceStep::commit, qv::base::Error("full")});
        }
        text = std::string(contents);
        return {};
    }
    qv::os::ReadRetry read_retry() override {
        qv::os::ReadRetry retry;
        retry.pause = [](std::chrono::milliseconds) {};
        return retry;
    }
};

enum class StepKind : std::uint8_t { add, remove, transcribe, note, import_entries };

// One step; its entry is the `target`-th id seen so far (modulo their number), so that a
// step still means something when steps before it are taken away.
struct Step {
    StepKind kind = StepKind::add;
    int target = 0;
    bool unknown_id = false;
    int held_reads = 0;
    bool write_fails = false;
    bool same_ms = false;
    std::string text;
    // For an import: the at_ms of each entry, and whether it takes a seen id.
    std::vector<std::pair<std::uint64_t, bool>> imported;
};

std::string describe(const Step& s) {
    static const char* const names[] = {"add", "delete", "mark transcribed", "append note", "import"};
    std::string out = names[static_cast<int>(s.kind)];
    if (s.kind != StepKind::add && s.kind != StepKind::import_entries)
        out += s.unknown_id ? " of an unknown id" : qv::base::format(" of seen id #{}", s.target);
    if (!s.text.empty()) out += qv::base::format(" \"{}\"", s.text);
    for (auto [at, seen] : s.imported)
        out += qv::base::format(" [{} at {}]", seen ? "a seen id" : "a new id", at);
    if (s.held_reads > 0) out += qv::base::format(", the file held for {} reads", s.held_reads);
    if (s.write_fails) out += ", the write fails";
    if (s.same_ms) out += ", in the same millisecond";
    return out;
}

std::vector<Step> random_steps(std::uint64_t seed) {
    ModelRng rng(seed);
    std::vector<Step> steps(static_cast<std::size_t>(10 + rng.below(30)));
    for (Step& s : steps) {
        const int kind = rng.below(100);
        s.kind = kind < 30   ? StepKind::add
                 : kind < 45 ? StepKind::remove
                 : kind < 70 ? StepKind::transcribe
                 : kind < 90 ? StepKind::note
                             : StepKind::import_entries;
        s.target = rng.below(50);
        s.unknown_id = rng.chance(10);
        // Mostly a good read; else held for a moment, or for longer than the store tries.
        const int held = rng.below(100);
        s.held_reads = held < 55 ? 0 : held < 75 ? 1 + rng.below(8) : 20 + rng.below(20);
        s.write_fails = rng.chance(12);
        s.same_ms = rng.chance(15);
        if (s.kind == StepKind::transcribe || s.kind == StepKind::note) s.text = std::string(1, 'a' + rng.below(26));
        if (s.kind == StepKind::import_entries) {
            for (int i = rng.below(3); i >= 0; --i)
                s.imported.emplace_back(static_cast<std::uint64_t>(rng.below(1100)), rng.chance(30));
        }
    }
    return steps;
}

// The model's side: what the file must hold, and the changes kept, as list changes.
struct HistoryModel {
    std::vector<Entry> file;
    std::vector<HistoryChange> kept;
};

Entry imported_entry(std::string id, std::uint64_t at) {
    Entry e;
    e.id = std::move(id);
    e.at_ms = at;
    e.status = Status::done;
    e.text = "imported";
    return e;
}

// The history keeps the newest 100.
void drop_beyond_the_most(std::vector<Entry>& l) {
    if (l.size() > max_history_entries)
        l.erase(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(l.size() - max_history_entries));
}

const std::string kept_words = "the change is kept until it can be read";

// Runs the steps on a fresh store; the first difference from the model, or none.
std::optional<std::string> run_steps(const std::vector<Step>& steps, const fs::path& folder) {
    auto files = std::make_shared<HeldHistoryFile>();
    HistoryStore store = open_history_at(folder / "history.json", folder / "audio", files);
    HistoryModel model;
    std::vector<std::string> seen;
    int imports = 0;
    auto entry_index = [](std::vector<Entry>& l, const std::string& id) {
        return std::find_if(l.begin(), l.end(), [&](const Entry& e) { return e.id == id; });
    };

    for (std::size_t n = 0; n < steps.size() + 1; ++n) {
        // A last step with nothing in the way makes every kept change.
        const bool last = n == steps.size();
        Step s = steps.size() > n ? steps[n] : Step{};
        if (last) {
            s = Step{};
            s.kind = StepKind::remove;
            s.unknown_id = true;
        }
        const std::string id =
            s.unknown_id || seen.empty() ? std::string("unknown") : seen[static_cast<std::size_t>(s.target) % seen.size()];
        files->held_reads = s.held_reads;
        files->fail_write = s.write_fails;
        files->clock_stands = s.same_ms;

        HistoryChange change;
        qv::base::Status answer;
            switch (s.kind) {
            case StepKind::add: {
                NewEntry added = add_entry(store, 100);
                answer = added.saved;
                for (const std::string& other : seen)
                    if (other == added.id) return qv::base::format("step {}: the id {} was given twice", n, added.id);
                seen.push_back(added.id);
                Entry e;
                e.id = added.id;
                e.at_ms = std::stoull(added.id.substr(0, added.id.find('x')));
                e.audio = added.id + ".wav";
                change = [e](const HistoryStore&, std::vector<Entry>& l) {
                    l.push_back(e);
                    drop_beyond_the_most(l);
                    return qv::base::Result<bool>(true);
                };
                break;
            }
            case StepKind::remove:
                answer = delete_entry(store, id);
                change = [id, entry_index](const HistoryStore&, std::vector<Entry>& l) {
                    if (auto it = entry_index(l, id); it != l.end()) l.erase(it);
                    return qv::base::Result<bool>(true);
                };
                break;
            case StepKind::transcribe:
            case StepKind::note: {
                const bool transcribe = s.kind == StepKind::transcribe;
                answer = transcribe ? mark_entry_transcribed(store, id, s.text, "CPU")
                                    : append_entry_note(store, id, s.text);
                change = [id, transcribe, text = s.text, entry_index](const HistoryStore&,
                                                                     std::vector<Entry>& l) {
                    auto it = entry_index(l, id);
                    if (it == l.end()) return qv::base::Result<bool>(qv::base::fail("no such entry: " + id));
                    if (transcribe) {
                        it->status = Status::done;
                        it->text = text;
                        it->device = "CPU";
                    } else {
                        it->note = it->note ? *it->note + "; " + text : text;
                    }
                    return qv::base::Result<bool>(true);
                };
                break;
            }
            case StepKind::import_entries: {
                std::vector<Entry> incoming;
                for (auto [at, take_seen] : s.imported) {
                    std::string import_id = take_seen && !seen.empty()
                                                ? seen[static_cast<std::size_t>(at) % seen.size()]
                                                : qv::base::format("imported-{}", imports++);
                    incoming.push_back(imported_entry(import_id, at));
                }
                for (const Entry& e : incoming)
                    if (std::find(seen.begin(), seen.end(), e.id) == seen.end()) seen.push_back(e.id);
                auto added = import_entries(store, incoming);
                answer = added ? qv::base::Status() : qv::base::Status(qv::base::fail(added.error()));
                change = [incoming, entry_index](const HistoryStore&, std::vector<Entry>& l) {
                    for (const Entry& e : incoming)
                        if (entry_index(l, e.id) == l.end()) l.push_back(e);
                    std::stable_sort(l.begin(), l.end(), [](const Entry& a, const Entry& b) { return a.at_ms < b.at_ms; });
                    drop_beyond_the_most(l);
                    return qv::base::Result<bool>(true);
                };
                break;
            }
        }

        // What the answer says, checked against what happened to the file.
        const std::string said = answer ? std::string("success") : answer.error().message;
        if (!answer && said.find(kept_words) != std::string::npos) {
            if (s.held_reads == 0) return qv::base::format("step {}: kept though the file could be read: {}", n, said);
            model.kept.push_back(change);
        } else if (!answer && said.starts_with("commit history: ")) {
            if (!s.write_fails) return qv::base::format("step {}: a write failed by itself: {}", n, said);
        } else {
            std::vector<Entry> expected = model.file;
            for (const HistoryChange& kept : model.kept)
                (void)kept(store, expected);
            auto made = change(store, expected);
            const std::string model_said = made ? std::string("success") : made.error().message;
            if (model_said != said)
                return qv::base::format("step {}: the store answered \"{}\", the model \"{}\"", n, said, model_said);
            model.file = std::move(expected);
            model.kept.clear();
        }

        std::vector<Entry> in_file;
        if (files->text) {
            auto parsed = parse_history(*files->text);
            if (!parsed) return qv::base::format("step {}: the file does not parse: {}", n, parsed.error().message);
            in_file = std::move(*parsed);
        }
        if (in_file != model.file) {
            auto shown = [](const std::vector<Entry>& l) {
                std::string out;
                for (const Entry& e : l) {
                    out += qv::base::format(" {}@{} {}", e.id, e.at_ms, status_name(e.status));
                    if (!e.text.empty()) out += " \"" + e.text + "\"";
                    if (e.note) out += " (" + *e.note + ")";
                    out += ";";
                }
                return out;
            };
            const std::string ids = shown(in_file);
            const std::string want = shown(model.file);
            return qv::base::format("after step {} ({}; answer \"{}\") the file holds [{} ] where the model holds [{} ]",
                                    n, last ? "a last delete with nothing in the way" : describe(s), said, ids, want);
        }
    }
    if (!model.kept.empty()) return std::string("changes are still kept after a step that wrote the file");
    return std::nullopt;
}

// Takes steps away, and simplifies the faults of those left, while the run still fails.
std::vector<Step> shrink_steps(std::vector<Step> steps, const std::function<bool(const std::vector<Step>&)>& fails) {
    for (bool smaller = true; smaller;) {
        smaller = false;
        for (std::size_t i = steps.size(); i-- > 0;) {
            std::vector<Step> fewer = steps;
            fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
            if (fails(fewer)) {
                steps = std::move(fewer);
                smaller = true;
            }
        }
        for (Step& s : steps) {
            for (auto simplify : {+[](Step& t) { t.held_reads = 0; }, +[](Step& t) { t.write_fails = false; },
                                  +[](Step& t) { t.same_ms = false; }}) {
                Step before = s;
                simplify(s);
                if (before.held_reads == s.held_reads && before.write_fails == s.write_fails &&
                    before.same_ms == s.same_ms)
                    continue;
                if (fails(steps)) {
                    smaller = true;
                } else {
                    s = before;
                }
            }
        }
    }
    return steps;
}

// The seed QV_HISTORY_SEED gives, then 1 to 300.
std::vector<std::uint64_t> history_seeds() {
    std::vector<std::uint64_t> out;
    if (const char* given = std::getenv("QV_HISTORY_SEED"); given && *given) {
        std::string_view text = given;
        std::uint64_t seed = 0;
        const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
        if (error != std::errc() || stop != text.data() + text.size()) {
            ADD_FAILURE() << "QV_HISTORY_SEED=" << text << " is not a seed (a whole number)";
        } else {
            out.push_back(seed);
        }
    }
    for (std::uint64_t seed = 1; seed <= 300; ++seed)
        out.push_back(seed);
    return out;
}

TEST(HistoryModel, NoEntryLeavesAndNoChangeIsLostWhenReadsAndWritesFail) {
    qv::testing::TempDir dir;
    int run = 0;
    auto fails = [&](const std::vector<Step>& steps) {
        return run_steps(steps, dir / std::to_string(run++)).has_value();
    };
    for (std::uint64_t seed : history_seeds()) {
        const std::vector<Step> steps = random_steps(seed);
        std::optional<std::string> failure = run_steps(steps, dir / std::to_string(run++));
        if (!failure) continue;
        const std::vector<Step> shrunk = shrink_steps(steps, fails);
        std::string listing;
        for (std::size_t i = 0; i < shrunk.size(); ++i)
            listing += qv::base::format("\n  {}. {}", i, describe(shrunk[i]));
        ADD_FAILURE() << "seed " << seed << ": " << *failure << "\nshrunk to " << shrunk.size() << " steps ("
                      << run_steps(shrunk, dir / std::to_string(run++)).value_or("passes?") << "):" << listing;
        return;
    }
}

}  // namespace
