// The command rules against the least any judge of a command line must do: split it at
// white space. 100,000 command lines of the kinds agents type, each figure the best of
// several rounds; the ratio is the rules' time divided by the split's. Then lines that
// run commands in commands, each written with its runner 64 and 256 times, and .NET calls
// whose arguments are calls, as deep: the ratio of the long line's time to the short one's,
// about 4 when the cost grows with the line. Last, words of 1 KB and 4 KB in the shapes
// that cost paths the most (wildcards in every name, many words of wildcards, long runs of
// ".." and of variables): the cost of a kilobyte, and the ratio, about 4 when it grows with
// the word. Then lines of 16 KB and 64 KB made of a command that names a wildcard path
// from the root, the home or a drive, read through a runner or written to: the cost of a
// byte (a path matched once, whatever reads it: about a microsecond), and the ratio to the
// split of the same line, which stays the same at both sizes. Last, classify_command_lines on a text of one
// line against classify_command on it: the ratio, within 1.2 when the lines' reading adds
// nothing to a single line.
//
//   qv-action-rules-bench [rounds]

#include "best_time.h"
#include "qv-agents/sensitive.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// "{f}" a file, "{d}" a folder, "{w}" a word, "{n}" a number, "{u}" an address.
constexpr std::string_view command_templates[] = {
    "git status",
    "git diff --stat {f}",
    "git log --oneline -n {n}",
    "git add {f} && git commit -m \"fix {w} in {f}\"",
    "git checkout -b {w}-{n}",
    "git push origin {w}",
    "ls -la {d}",
    "cat {f} | head -n {n}",
    "grep -rn \"{w}\" {d} | wc -l",
    "rg --no-heading {w} {d}",
    "find {d} -name '*.{w}' -type f",
    "find {d} -name '*.o' -delete",
    "rm -rf {d}/build",
    "mkdir -p {d}/{w} && cp {f} {d}/{w}/",
    "mv {f} {d}/{w}.bak",
    "sed -i 's/{w}/{w}2/g' {f}",
    "echo \"{w} {n}\" >> {d}/notes.txt",
    "python3 -m pytest {d} -x -q",
    "python3 -c 'import json,sys; print(json.load(open(\"{f}\"))[\"{w}\"])'",
    "npm run build -- --mode {w}",
    "npm install {w}@{n}.0.0",
    "cargo test --release -- {w}",
    "cmake --build build -j {n} 2>&1 | tail -n 20",
    "docker ps -a --filter name={w}",
    "docker compose logs -f {w}",
    "curl -s {u}/api/{w}?limit={n} | jq '.items[]'",
    "curl -X POST -d '{\"{w}\":{n}}' {u}/api/{w}",
    "ssh {w}@{u} 'uptime'",
    "FOO={w} BAR={n} make -C {d} {w}",
    "timeout {n} ./run.sh --{w}={n}",
    "xargs -0 -n 1 rm < {f}",
    "bash -lc 'cd {d} && make {w}'",
    "for f in {d}/*.txt; do wc -l \"$f\"; done",
    "echo $(date +%s) > {d}/stamp",
    "systemctl status {w}.service --no-pager",
    "journalctl -u {w} --since \"{n} min ago\"",
    "kubectl get pods -n {w} -o wide",
    "tar -czf {d}.tar.gz {d} && ls -lh {d}.tar.gz",
    "printenv HOME PATH",
    "sudo apt-get install -y {w}",
};

constexpr std::string_view sample_words[] = {"alpha",  "parser", "render", "cache",  "user",
                                             "config", "token",  "index",  "report", "layout",
                                             "socket", "queue",  "theme",  "session"};
constexpr std::string_view sample_folders[] = {"src",       "src/core", "tests/unit", "~/projects/app",
                                               "/tmp/work", "docs",     "./scripts",  "build/out"};
constexpr std::string_view sample_files[] = {"README.md",  "src/main.cpp",      "package.json",
                                             "Cargo.toml", "tests/test_api.py", "config/settings.yaml",
                                             "notes.txt",  "Makefile"};
constexpr std::string_view sample_addresses[] = {"https://api.example.com", "http://localhost:8080",
                                                 "https://registry.example.org", "example.net"};

std::vector<std::string> make_lines(std::size_t count) {
    std::mt19937 rng(28);
    auto pick = [&](const auto& list) { return std::string(list[rng() % std::size(list)]); };
    std::vector<std::string> lines;
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string_view t = command_templates[rng() % std::size(command_templates)];
        std::string line;
        for (std::size_t k = 0; k < t.size(); ++k) {
            if (t[k] == '{' && k + 2 < t.size() && t[k + 2] == '}') {
                switch (t[k + 1]) {
                    case 'f':
                        line += pick(sample_files);
                        break;
                    case 'd':
                        line += pick(sample_folders);
                        break;
                    case 'w':
                        line += pick(sample_words);
                        break;
                    case 'n':
                        line += std::to_string(rng() % 500);
                        break;
                    default:
                        line += pick(sample_addresses);
                        break;
                }
                k += 2;
            } else {
                line += t[k];
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> split_at_white_space(std::string_view line) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < line.size()) {
        std::size_t begin = line.find_first_not_of(" \t\r\n", start);
        if (begin == std::string_view::npos) break;
        std::size_t end = line.find_first_of(" \t\r\n", begin);
        if (end == std::string_view::npos) end = line.size();
        words.emplace_back(line.substr(begin, end - begin));
        start = end;
    }
    return words;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::vector<std::string> lines = make_lines(100'000);

    std::size_t sink = 0;
    const double split_ms = bench::best_ms(rounds, [&] {
        for (const std::string& line : lines)
            sink += split_at_white_space(line).size();
    });
    std::size_t flagged = 0;
    std::size_t read_only = 0;
    const double rules_ms = bench::best_ms(rounds, [&] {
        flagged = read_only = 0;
        for (const std::string& line : lines) {
            qv::agents::CommandVerdict verdict = qv::agents::classify_command(line);
            flagged += verdict.reason ? 1 : 0;
            read_only += verdict.read_only ? 1 : 0;
        }
    });

    constexpr std::string_view runners[] = {
        "start ",  "start \"\" ",    "start /b ", "start cmd /c ", "Start-Process ",
        "cmd /c ", "powershell -c ", "eval ",     "xargs ",        "wsl -e "};
    std::vector<std::pair<double, double>> nested_ms;
    for (std::string_view runner : runners) {
        std::string short_line;
        std::string long_line;
        for (int i = 0; i < 256; ++i) {
            if (i < 64) short_line += runner;
            long_line += runner;
        }
        short_line += "rm x";
        long_line += "rm x";
        const auto times = bench::best_ms_taking_turns(
            rounds, {[&] { sink += qv::agents::classify_command(short_line).read_only ? 1 : 2; },
                     [&] { sink += qv::agents::classify_command(long_line).read_only ? 1 : 2; }});
        nested_ms.emplace_back(times[0], times[1]);
    }

    // .NET calls whose arguments are calls of their own, 64 and 256 deep.
    constexpr std::pair<std::string_view, std::string_view> wrappers[] = {
        {"[IO.File]::WriteAllText(", ", 'x')"},
        {"[IO.File]::Copy('a', ", ")"},
        {"[Diagnostics.Process]::Start(", ")"},
        {"$c.PostAsync(", ", $b)"}};
    std::vector<std::pair<double, double>> wrapped_ms;
    for (const auto& [open, close] : wrappers) {
        std::string short_line;
        std::string long_line;
        for (int i = 0; i < 256; ++i) {
            if (i < 64) short_line += open;
            long_line += open;
        }
        short_line += "'x'";
        long_line += "'x'";
        for (int i = 0; i < 256; ++i) {
            if (i < 64) short_line += close;
            long_line += close;
        }
        const auto times = bench::best_ms_taking_turns(
            rounds, {[&] { sink += qv::agents::classify_command(short_line).read_only ? 1 : 2; },
                     [&] { sink += qv::agents::classify_command(long_line).read_only ? 1 : 2; }});
        wrapped_ms.emplace_back(times[0], times[1]);
    }

    // A command, then a piece repeated to the size.
    constexpr std::pair<std::string_view, std::string_view> path_shapes[] = {
        {"cat ", "/*"},         {"cat ", "**/"},    {"cat ", "?/"},       {"cat ", "[a-z]/"},
        {"echo x > ", "/*"},    {"cp x ", "*/"},    {"cat ", "*/.* "},    {"cat ", "*a"},
        {"cat ", "a/../"},      {"cat ", "$HOME/"}, {"type ", "^.^s"},    {"dir /s ", "*cred*/"}};
    const auto shaped = [](std::pair<std::string_view, std::string_view> shape, std::size_t size) {
        std::string line(shape.first);
        while (line.size() + shape.second.size() <= size)
            line += shape.second;
        return line;
    };
    std::vector<std::pair<double, double>> shape_ms;
    for (const auto& shape : path_shapes) {
        const std::string short_line = shaped(shape, 1024);
        const std::string long_line = shaped(shape, 4096);
        const auto times = bench::best_ms_taking_turns(
            rounds, {[&] { sink += qv::agents::classify_command(short_line).read_only ? 1 : 2; },
                     [&] { sink += qv::agents::classify_command(long_line).read_only ? 1 : 2; }});
        shape_ms.emplace_back(times[0], times[1]);
    }

    // Wildcard paths from an anchor, each command repeated to the size.
    constexpr std::string_view anchored_shapes[] = {
        "echo x > ~/.*/*; ",         "start cmd /c cat /*/*/* ", "start cat C:\\*\\*\\* ",
        "type %USERPROFILE%\\.*\\* & ", "Get-Content C:\\*\\*; ", "cmd /c type C:\\*\\.*\\* & ",
        "eval cat ~/.*/* ",         "xargs cat /*/.*/* | "};
    struct AnchoredTimes {
        double split_ms[2];
        double rules_ms[2];
        std::size_t bytes[2];
        double lines_ms;  // classify_command_lines on the 16 KB line
    };
    std::vector<AnchoredTimes> anchored;
    for (std::string_view piece : anchored_shapes) {
        AnchoredTimes times{};
        for (int k = 0; k < 2; ++k) {
            const std::size_t size = k == 0 ? 16 * 1024 : 64 * 1024;
            std::string line;
            while (line.size() + piece.size() <= size)
                line += piece;
            const auto both = bench::best_ms_taking_turns(
                rounds, {[&] { sink += split_at_white_space(line).size(); },
                         [&] { sink += qv::agents::classify_command(line).read_only ? 1 : 2; }});
            times.split_ms[k] = both[0];
            times.rules_ms[k] = both[1];
            times.bytes[k] = line.size();
            if (k == 0)
                times.lines_ms = bench::best_ms(rounds, [&] { sink += qv::agents::classify_command_lines(line) ? 1 : 2; });
        }
        anchored.push_back(times);
    }

    // One line as a text of lines and as a command line.
    std::vector<std::string> single(lines.begin(), lines.begin() + 20'000);
    const auto single_times = bench::best_ms_taking_turns(
        rounds, {[&] {
                     for (const std::string& line : single)
                         sink += qv::agents::classify_command(line).reason ? 1 : 2;
                 },
                 [&] {
                     for (const std::string& line : single)
                         sink += qv::agents::classify_command_lines(line) ? 1 : 2;
                 }});

    const double per_line = 1000.0 / static_cast<double>(lines.size());
    std::printf("%zu lines (%zu with a reason, %zu read-only), best of %d rounds\n", lines.size(), flagged,
                read_only, rounds);
    std::printf("split at white space: %8.3f us/line\n", split_ms * per_line);
    std::printf("classify_command:     %8.3f us/line\n", rules_ms * per_line);
    std::printf("ratio (rules / split): %.1f\n", rules_ms / split_ms);
    std::printf("runners nested 64 and 256 times:\n");
    for (std::size_t i = 0; i < nested_ms.size(); ++i) {
        std::printf("  %-16s %9.1f us %9.1f us  ratio %.1f\n", std::string(runners[i]).c_str(),
                    nested_ms[i].first * 1000.0, nested_ms[i].second * 1000.0,
                    nested_ms[i].second / nested_ms[i].first);
    }
    std::printf("calls nested 64 and 256 times:\n");
    for (std::size_t i = 0; i < wrapped_ms.size(); ++i) {
        std::printf("  %-30s %9.1f us %9.1f us  ratio %.1f\n", std::string(wrappers[i].first).c_str(),
                    wrapped_ms[i].first * 1000.0, wrapped_ms[i].second * 1000.0,
                    wrapped_ms[i].second / wrapped_ms[i].first);
    }
    std::printf("paths of 1 KB and 4 KB (the cost of a KB in each):\n");
    for (std::size_t i = 0; i < shape_ms.size(); ++i) {
        const std::string shape = std::string(path_shapes[i].first) + std::string(path_shapes[i].second) + "...";
        std::printf("  %-16s %9.1f us %9.1f us  ratio %.1f\n", shape.c_str(), shape_ms[i].first * 1000.0,
                    shape_ms[i].second * 1000.0 / 4.0, shape_ms[i].second / shape_ms[i].first);
    }
    std::printf("wildcard paths from an anchor, 16 KB and 64 KB (us a byte; ratio to the split; ratio of "
                "classify_command_lines to classify_command at 16 KB):\n");
    for (std::size_t i = 0; i < anchored.size(); ++i) {
        const AnchoredTimes& a = anchored[i];
        std::printf("  %-28s %7.3f us/B %7.3f us/B  ratio %6.1f %6.1f  lines %.2f\n",
                    std::string(anchored_shapes[i]).c_str(), a.rules_ms[0] * 1000.0 / static_cast<double>(a.bytes[0]),
                    a.rules_ms[1] * 1000.0 / static_cast<double>(a.bytes[1]), a.rules_ms[0] / a.split_ms[0],
                    a.rules_ms[1] / a.split_ms[1], a.lines_ms / a.rules_ms[0]);
    }
    std::printf("one line: classify_command %.3f us, classify_command_lines %.3f us, ratio %.2f\n",
                single_times[0] * 1000.0 / static_cast<double>(single.size()),
                single_times[1] * 1000.0 / static_cast<double>(single.size()), single_times[1] / single_times[0]);
    return sink == 0 ? 1 : 0;
}
