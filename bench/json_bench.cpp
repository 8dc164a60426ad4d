// Our strict JSON against nlohmann-json, measured in the same run: a 1 MiB history-like
// array (parse, write, read as records) and 100,000 control-request lines (parse, read
// as records, write). Each figure is the best of several rounds; the ratio is
// nlohmann's time divided by ours, so above 1 means ours is faster.
//
//   qv-json-bench [rounds]

#include "best_time.h"
#include "qv-base/json.h"
#include "qv-base/json_record.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace json = qv::base::json;
using nlohmann_json = nlohmann::json;
using bench::best_ms;

namespace bench {

// Times two JSON libraries on the same generated strings and prints one row per task. The record
// types name their JSON keys next to their members, which lets decode and encode work on them
// directly, while the nlohmann side parses a tree and picks fields out of it. main runs the tasks
// in a fixed order because later ones use what earlier ones left behind: the parsed trees, entries
// and requests are the input of the writing rows. Values read along the way are added to one sum,
// which is printed at the end so that the reads have a visible use.
enum class EntryStatus { recording, transcribing, done, failed, interrupted };
// The names stand without their enumerators, so their order has to follow the enum: "failed" is
// fourth in both lists.
constexpr auto json_enum(EntryStatus) {
    return json::enum_names("recording", "transcribing", "done", "failed", "interrupted");
}

// A dictation history entry, as history.json holds them.
struct Entry {
    std::string id;
    std::uint64_t at_ms = 0;
    EntryStatus status = EntryStatus::recording;
    std::uint64_t seconds = 0;
    std::string text;
    // The optional members marked omit_if_absent differ between generated entries: a failed one
    // has an error but no normalized text or delivery, a finished one the reverse.
    std::optional<std::string> text_normalized;
    std::optional<std::string> error;
    std::optional<std::string> delivered;
    std::optional<std::string> audio;
    bool has_audio = false;
    std::optional<std::string> model;
    // Ties each JSON key to its member, since the spellings differ in places, such as atMs and
    // at_ms. A new member needs its own line here to take part in reading and writing.
    static constexpr auto json_record =
        json::record("Entry", json::required("id", &Entry::id), json::required("atMs", &Entry::at_ms),
                     json::required("status", &Entry::status), json::defaulted("seconds", &Entry::seconds),
                     json::defaulted("text", &Entry::text),
                     json::optional("textNormalized", &Entry::text_normalized).omit_if_absent(),
                     json::optional("error", &Entry::error).omit_if_absent(),
                     json::optional("delivered", &Entry::delivered).omit_if_absent(),
                     json::optional("audio", &Entry::audio).omit_if_absent(),
                     json::defaulted("hasAudio", &Entry::has_audio),
                     json::optional("model", &Entry::model).omit_if_absent());
};

// A stand-in for the control requests: a few commands of each shape.
struct Ping {
    static constexpr auto json_record = json::record("Ping");
};
struct Overlay {
    // nlohmann_request falls back to the same "toggle" when the key is missing, so the two have to
    // change together.
    std::string op = "toggle";
    static constexpr auto json_record = json::record("Overlay", json::defaulted("op", &Overlay::op));
};
struct TabSend {
    std::uint64_t tab = 0;
    std::string text;
    bool enter = false;
    // The generated lines spell this key out as null, which decode has to accept, or the run stops
    // in fail.
    std::optional<std::string> session;
    static constexpr auto json_record = json::record(
        "TabSend", json::required("tab", &TabSend::tab), json::required("text", &TabSend::text),
        json::defaulted("enter", &TabSend::enter), json::defaulted("session", &TabSend::session));
};
struct AgentAnswer {
    bool yes = false;
    std::optional<std::uint64_t> id;
    static constexpr auto json_record = json::record("AgentAnswer", json::required("yes", &AgentAnswer::yes),
                                                     json::defaulted("id", &AgentAnswer::id));
};
struct Debug {
    std::string op;
    // Kept as a tree, because the shape of the arguments depends on op.
    json::Value args;
    static constexpr auto json_record =
        json::record("Debug", json::required("op", &Debug::op), json::defaulted("args", &Debug::args));
};
// The "cmd" key selects the alternative. The variant and the union below list the same five
// records in the same order, and a new command has to be added to both.
struct Request : std::variant<Ping, Overlay, TabSend, AgentAnswer, Debug> {
    using variant::variant;
    static constexpr auto json_union =
        json::tagged_union("cmd", "Request", json::alt("ping", "Ping"), json::alt("overlay", "Overlay"),
                           json::alt("tab-send", "TabSend"), json::alt("agent-answer", "AgentAnswer"),
                           json::alt("debug", "Debug"));
};

}  // namespace bench

namespace {

// The same reading with nlohmann: parse, then take the fields the records take.
bool nlohmann_request(const std::string& line, std::uint64_t& sink) {
    // Malformed text makes parse throw, and nothing in this program catches it, so a bad line ends
    // the run here too.
    nlohmann_json j = nlohmann_json::parse(line);
    // Refers to the string inside j instead of copying it, which holds as long as j lives.
    const std::string& cmd = j.at("cmd").get_ref<const std::string&>();
    if (cmd == "tab-send") {
        sink += j.at("tab").get<std::uint64_t>();
        sink += j.at("text").get_ref<const std::string&>().size();
        sink += j.value("enter", false);
        auto s = j.find("session");
        // The null check is needed because the generated lines carry "session":null, and taking a
        // string reference from a null would throw.
        if (s != j.end() && !s->is_null()) sink += s->get_ref<const std::string&>().size();
    } else if (cmd == "overlay") {
        sink += j.value("op", std::string("toggle")).size();
    } else if (cmd == "agent-answer") {
        sink += j.at("yes").get<bool>();
        auto id = j.find("id");
        if (id != j.end() && !id->is_null()) sink += id->get<std::uint64_t>();
    } else if (cmd == "debug") {
        sink += j.at("op").get_ref<const std::string&>().size();
        auto a = j.find("args");
        // Adds the number of members: 3 for the generated debug lines, whose args hold to, expand
        // and note.
        if (a != j.end()) sink += a->size();
    }
    return true;
}

// Boils a decoded request down to a number for the sum. A tab-send for tab 1 with the 25-character
// sample text and enter set gives 1 + 25 + 1 = 27. The last return is reached only for Ping, which
// has no fields.
std::uint64_t touch(const bench::Request& r) {
    return std::visit(
        [](const auto& v) -> std::uint64_t {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, bench::TabSend>) return v.tab + v.text.size() + v.enter;
            if constexpr (std::is_same_v<V, bench::Overlay>) return v.op.size();
            if constexpr (std::is_same_v<V, bench::AgentAnswer>) return v.yes + v.id.value_or(0);
            if constexpr (std::is_same_v<V, bench::Debug>) return v.op.size() + v.args.size();
            return 1;
        },
        r);
}

std::string history_text(std::size_t target) {
    // The fixed seed gives the same sequence of numbers in each run, so the input stays the same
    // between runs.
    std::mt19937 rng(7);
    // Quotes, tabs, line breaks and letters outside ASCII are mixed in so that reading and writing
    // also meet escapes and multi-byte characters.
    const char* words[] = {"the",         "quick",  "brown", "fox",   "jumps",     "over",
                           "lazy",        "dog",    "über",  "café",  "\"quote\"", "tab\there",
                           "line\nbreak", "ls -la", "git",   "status"};
    std::vector<bench::Entry> entries;
    std::string text;
    for (std::uint64_t i = 0; text.size() < target; ++i) {
        bench::Entry e;
        e.at_ms = 1718000000000 + i * 61234;
        e.id = std::to_string(e.at_ms);
        // One entry in seven fails: numbers 3, 10, 17 and so on.
        e.status = i % 7 == 3 ? bench::EntryStatus::failed : bench::EntryStatus::done;
        e.seconds = rng() % 120;
        // From 5 to 64 words, as the remainder runs from 0 to 59.
        std::size_t n = 5 + rng() % 60;
        for (std::size_t w = 0; w < n; ++w) {
            if (w) e.text += ' ';
            e.text += words[rng() % std::size(words)];
        }
        if (e.status == bench::EntryStatus::failed) {
            e.error = "the speech helper did not answer in 120 s";
        } else {
            e.text_normalized = e.text + ".";
            e.delivered = "pasted";
        }
        e.audio = e.id + ".wav";
        e.has_audio = i % 2 == 0;
        e.model = "ggml-base.en";
        entries.push_back(std::move(e));
        // Encoding everything just to learn its size is costly, so it happens once per 64 entries.
        // The loop can therefore end only at a multiple of 64, with a text of at least the target
        // size.
        if (entries.size() % 64 == 0) text = json::encode(entries, {.pretty = true}).value();
    }
    return json::encode(entries, {.pretty = true}).value();
}

std::vector<std::string> request_lines(std::size_t count) {
    std::vector<std::string> lines;
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        switch (i % 6) {
            case 0:
            case 1:
                lines.push_back(R"({"cmd":"tab-send","tab":)" + std::to_string(i % 9) +
                                R"(,"text":"ls -la /home/user/project","enter":true,"session":null})");
                break;
            case 2:
                lines.push_back(R"({"cmd":"ping"})");
                break;
            case 3:
                // Here the tag comes after another key, so a reader cannot count on finding "cmd"
                // first.
                lines.push_back(R"({"op":"show","cmd":"overlay"})");
                break;
            case 4:
                lines.push_back(R"({"cmd":"agent-answer","yes":true,"id":)" + std::to_string(i) + "}");
                break;
            default:
                lines.push_back(R"({"cmd":"debug","op":"history-scroll","args":{"to":)" +
                                std::to_string(i % 100) + R"(,"expand":false,"note":"caf\u00e9"}})");
        }
    }
    return lines;
}

void row(const char* what, double ours, double theirs) {
    std::printf("%-44s %10.2f %12.2f %9.2fx\n", what, ours, theirs, theirs / ours);
}

// Does not return, so callers can use the result right after their check.
void fail(const char* what) {
    std::fprintf(stderr, "qv-json-bench: %s\n", what);
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    std::uint64_t sink = 0;

    const std::string history = history_text(1 << 20);
    const auto lines = request_lines(100000);
    std::size_t line_bytes = 0;
    for (const auto& l : lines)
        line_bytes += l.size();

    std::printf("history: %zu bytes; requests: %zu lines, %zu bytes; best of %d rounds\n\n", history.size(),
                lines.size(), line_bytes, rounds);
    std::printf("%-44s %10s %12s %10s\n", "", "ours (ms)", "nlohmann (ms)", "ratio");

    // History: a tree, then writing it back, then records.
    json::Value tree;
    nlohmann_json njson;
    nlohmann::ordered_json nordered;
    // The tree of the last round stays in place, as the writing rows below need it.
    double ours = best_ms(rounds, [&] {
        auto v = json::parse(history);
        if (!v) fail(v.error().message.c_str());
        tree = std::move(*v);
    });
    double theirs = best_ms(rounds, [&] { njson = nlohmann_json::parse(history); });
    row("history: parse to a tree", ours, theirs);
    // Compares the same figure of ours with the nlohmann type that keeps keys in the order of the
    // text; its plain json sorts them.
    theirs = best_ms(rounds, [&] { nordered = nlohmann::ordered_json::parse(history); });
    row("history: parse to a tree (ordered_json)", ours, theirs);

    std::string out;
    ours = best_ms(rounds, [&] { out = json::write(tree, {.pretty = true}).value(); });
    // Writes from the ordered tree, so the keys come out in the order they had in the input.
    theirs = best_ms(rounds, [&] { out = nordered.dump(2); });
    row("history: write pretty", ours, theirs);
    ours = best_ms(rounds, [&] { out = json::write(tree).value(); });
    theirs = best_ms(rounds, [&] { out = nordered.dump(); });
    row("history: write compact", ours, theirs);

    std::vector<bench::Entry> entries;
    // The decoded entries are kept for the row that writes records.
    ours = best_ms(rounds, [&] {
        auto e = json::decode<std::vector<bench::Entry>>(history);
        if (!e) fail(e.error().message.c_str());
        entries = std::move(*e);
    });
    // Parsing belongs inside the timing, because decode on our side also starts from the text.
    theirs = best_ms(rounds, [&] {
        nlohmann_json j = nlohmann_json::parse(history);
        for (const auto& e : j) {
            sink += e.at("id").get_ref<const std::string&>().size() + e.at("atMs").get<std::uint64_t>();
            sink +=
                e.at("status").get_ref<const std::string&>().size() + e.value("seconds", std::uint64_t{0});
            sink += e.value("text", std::string()).size() + e.value("hasAudio", false);
        }
    });
    row("history: read as records", ours, theirs);
    ours = best_ms(rounds, [&] { out = json::encode(entries, {.pretty = true}).value(); });
    // The nlohmann side has no records to write, so its tree is dumped and timed afresh.
    row("history: write records pretty (vs dump(2))", ours, best_ms(rounds, [&] { out = nordered.dump(2); }));

    // Control requests, one line at a time.
    ours = best_ms(rounds, [&] {
        for (const auto& l : lines) {
            auto v = json::parse(l);
            if (!v) fail(v.error().message.c_str());
            sink += v->size();
        }
    });
    theirs = best_ms(rounds, [&] {
        for (const auto& l : lines)
            sink += nlohmann_json::parse(l).size();
    });
    row("requests: parse to a tree", ours, theirs);

    // Sized beforehand, so the timed loop assigns into existing places and the vector does not
    // grow.
    std::vector<bench::Request> requests(lines.size());
    ours = best_ms(rounds, [&] {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            auto r = json::decode<bench::Request>(lines[i]);
            if (!r) fail(r.error().message.c_str());
            // Has to come before the move below, which may leave the strings of the request empty.
            sink += touch(*r);
            requests[i] = std::move(*r);
        }
    });
    theirs = best_ms(rounds, [&] {
        for (const auto& l : lines)
            nlohmann_request(l, sink);
    });
    row("requests: read as records", ours, theirs);

    // Parsed outside the timing, since the next row measures writing alone.
    std::vector<nlohmann::ordered_json> ntrees;
    for (const auto& l : lines)
        ntrees.push_back(nlohmann::ordered_json::parse(l));
    ours = best_ms(rounds, [&] {
        // Both sides end each line with a newline: ours by an option, nlohmann's by appending it.
        for (const auto& r : requests)
            sink += json::encode(r, {.final_newline = true}).value().size();
    });
    theirs = best_ms(rounds, [&] {
        for (const auto& t : ntrees)
            sink += (t.dump() + "\n").size();
    });
    row("requests: write lines", ours, theirs);

    // Printing the last digit of the sum makes the results of the timed reads part of the output,
    // so the compiler cannot simply drop them as unused.
    std::printf("\n(ratio: nlohmann's time / ours; above 1 means ours is faster)  [%llu]\n",
                static_cast<unsigned long long>(sink % 10));
    return 0;
}
