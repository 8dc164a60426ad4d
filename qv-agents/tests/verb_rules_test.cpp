// What a command's verbs say it does when no table names its program: invented programs,
// made from seeded syllables and checked against every list of the rules, are told to
// delete, publish or buy something, with the verb in each place a subcommand stands
// (first, after nouns, in a compound, after options and prefixes, as a cmdlet's verb), and
// get that verb's reason; their everyday verbs, a dry run and a verb that is only an
// operand get none, and none of them reads only. A failure prints its seed and the
// smallest line that still fails; QV_VERB_RULES_SEED=<n> runs seed n besides the fixed ones.

#include "qv-agents/rule_lists.h"
#include "qv-agents/sensitive.h"
#include "verdict_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace qv::agents;
using qv::agents::test::VerdictRow;

namespace verb_cases {

// One word of a generated line; a word that can go without changing what the line asks
// for may be dropped when a failing line is made smaller.
struct Word {
    std::string text;
    bool droppable = false;
};

struct Case {
    std::vector<Word> words;
    Reason reason;
};

std::string line_of(const std::vector<Word>& words) {
    std::string line;
    for (const Word& w : words) {
        if (!line.empty()) line += ' ';
        line += w.text;
    }
    return line;
}

bool holds(const Case& c) {
    const CommandVerdict verdict = classify_command(line_of(c.words));
    return verdict.reason == c.reason && !verdict.read_only;
}

// The case with droppable words left out, one at a time, while it still fails.
Case shrunk(Case c) {
    for (bool dropped = true; dropped;) {
        dropped = false;
        for (std::size_t i = 0; i < c.words.size(); ++i) {
            if (!c.words[i].droppable) continue;
            Case smaller = c;
            smaller.words.erase(smaller.words.begin() + static_cast<std::ptrdiff_t>(i));
            if (!holds(smaller)) {
                c = std::move(smaller);
                dropped = true;
                break;
            }
        }
    }
    return c;
}

// Whether any list of the rules holds the word: an invented name must be nobody's.
bool listed(std::string_view word) {
    for (const RuleList& list : rule_lists()) {
        if (std::find(list.items.begin(), list.items.end(), word) != list.items.end()) return true;
    }
    return false;
}

class Maker {
  public:
    explicit Maker(std::uint64_t seed) : random_(seed) {}

    std::size_t pick(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
    template <class T, std::size_t N>
    const T& one_of(const T (&items)[N]) {
        return items[pick(N)];
    }

    // A word of syllables that no list of the rules holds.
    std::string invented(std::size_t syllables) {
        static constexpr std::string_view starts[] = {"zor", "bro", "qua", "vex", "plo", "dri", "kel", "mun", "tar", "syl"};
        static constexpr std::string_view middles[] = {"bi", "nto", "lu", "ra", "ge", "xo", "ve", "qui"};
        static constexpr std::string_view ends[] = {"ctl", "de", "x", "or", "cli", "adm", "n", "ium"};
        for (;;) {
            std::string word(one_of(starts));
            for (std::size_t k = 1; k + 1 < syllables; ++k)
                word += one_of(middles);
            word += one_of(ends);
            if (!listed(word)) return word;
        }
    }

    // Words in front of the program that leave the command as it is.
    void prefix(std::vector<Word>& words) {
        static constexpr std::string_view prefixes[] = {"env ZORB_MODE=1", "timeout 30", "nice -n 5", "FOO=bar"};
        if (pick(3) != 0) return;
        std::string_view chosen = one_of(prefixes);
        for (std::size_t start = 0; start < chosen.size();) {
            const std::size_t space = std::min(chosen.find(' ', start), chosen.size());
            words.push_back({std::string(chosen.substr(start, space - start)), true});
            start = space + 1;
        }
    }

    // Options after the subcommand, with or without values.
    void trailing_options(std::vector<Word>& words) {
        static constexpr std::string_view options[] = {"--force", "-y", "--region=eu-west-1", "--all", "-q"};
        for (std::size_t k = pick(3); k > 0; --k)
            words.push_back({std::string(one_of(options)), true});
    }

    // Objects of the verb: names, paths, numbers.
    void objects(std::vector<Word>& words, bool needed) {
        static constexpr std::string_view kinds[] = {"prod", "./dist", "v1.2.3", "my-bucket", "42", "cluster"};
        const std::size_t count = needed ? 1 + pick(2) : pick(3);
        for (std::size_t k = 0; k < count; ++k)
            words.push_back({std::string(one_of(kinds)), !(needed && k == 0)});
    }

  private:
    std::mt19937_64 random_;
};

constexpr std::string_view deleting[] = {"delete", "destroy", "drop",      "purge",     "prune", "remove",
                                         "rm",     "uninstall", "unpublish", "wipe", "terminate", "yank"};
constexpr std::string_view sending[] = {"publish", "push", "upload", "deploy", "release"};
constexpr std::string_view buying[] = {"buy", "purchase"};
constexpr std::string_view everyday[] = {"build", "test", "lint", "fmt", "init", "serve", "check", "run", "get", "list"};

struct Family {
    std::span<const std::string_view> verbs;
    std::string_view reason;
};

// A verb of a family in one of the places a subcommand stands.
Case verb_in_place(Maker& make) {
    static const Family families[] = {{deleting, reasons::delete_data},
                                      {sending, reasons::off_machine},
                                      {buying, reasons::money}};
    const Family& family = families[make.pick(3)];
    const std::string verb(family.verbs[make.pick(family.verbs.size())]);
    Case c{{}, family.reason};
    make.prefix(c.words);
    c.words.push_back({make.invented(1 + make.pick(3))});
    const std::size_t shape = make.pick(6);
    if (shape == 1) {
        // A global option with its value in front: "--context prod delete pod x".
        c.words.push_back({"--context", false});
        c.words.push_back({make.invented(2), false});
    } else if (shape == 2) {
        c.words.push_back({"-v", false});
    }
    // Nouns before it: "compute instances delete".
    for (std::size_t k = make.pick(3); k > 0; --k)
        c.words.push_back({make.invented(2), false});
    switch (make.pick(3)) {
        case 0: c.words.push_back({verb}); break;
        case 1: c.words.push_back({verb + "-" + make.invented(2)}); break;  // "delete-table"
        default: c.words.push_back({make.invented(1) + ":" + verb}); break;  // "db:drop"
    }
    // A verb right after an option may be its value unless an object follows it.
    make.objects(c.words, shape == 2 && c.words[c.words.size() - 2].text == "-v");
    make.trailing_options(c.words);
    return c;
}

// A cmdlet named by its verb: "Remove-Zorbctl -Name x".
Case cmdlet_verb(Maker& make) {
    static constexpr std::string_view deleting_cmdlets[] = {"Remove", "Clear", "Uninstall", "REMOVE"};
    const bool deletes = make.pick(2) == 0;
    std::string name = deletes ? std::string(make.one_of(deleting_cmdlets)) : std::string("Publish");
    std::string noun = make.invented(2);
    noun[0] = static_cast<char>(noun[0] - 'a' + 'A');
    Case c{{{name + "-" + noun}}, deletes ? reasons::delete_data : reasons::off_machine};
    c.words.push_back({"-Name", true});
    c.words.push_back({make.invented(1), true});
    if (make.pick(2) == 0) c.words.push_back({"-Force", true});
    return c;
}

// Lines that carry no reason: an everyday verb (with a family verb as its operand), a dry
// run, a family verb that is an option's value, a file or a text.
Case quiet(Maker& make) {
    static const std::span<const std::string_view> families[] = {deleting, sending, buying};
    const std::span<const std::string_view> family = families[make.pick(3)];
    const std::string verb(family[make.pick(family.size())]);
    Case c{{}, std::nullopt};
    make.prefix(c.words);
    c.words.push_back({make.invented(2)});
    switch (make.pick(5)) {
        case 0:
            c.words.push_back({std::string(make.one_of(everyday))});
            if (make.pick(2) == 0) c.words.push_back({verb, true});
            break;
        case 1:
            c.words.push_back({verb});
            make.objects(c.words, false);
            c.words.push_back({make.pick(2) == 0 ? "--dry-run" : "--dry-run=client"});
            break;
        case 2:
            c.words.push_back({"--mode"});
            c.words.push_back({verb});
            break;
        case 3: c.words.push_back({"./" + verb + ".sh"}); break;
        default: c.words.push_back({verb + ".txt"}); break;
    }
    return c;
}

// The seed QV_VERB_RULES_SEED gives, then 1 to 12.
std::vector<std::uint64_t> seeds() {
    std::vector<std::uint64_t> out;
    if (const char* given = std::getenv("QV_VERB_RULES_SEED")) {
        const std::string_view text = given;
        std::uint64_t seed = 0;
        const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
        if (error != std::errc{} || stop != text.data() + text.size())
            ADD_FAILURE() << "QV_VERB_RULES_SEED=" << text << " is not a seed (a whole number)";
        else
            out.push_back(seed);
    }
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        if (std::find(out.begin(), out.end(), seed) == out.end()) out.push_back(seed);
    }
    return out;
}

void expect_cases(std::string_view shape, Case (*make_case)(Maker&)) {
    for (std::uint64_t seed : seeds()) {
        Maker make(seed);
        for (int i = 0; i < 150; ++i) {
            const Case c = make_case(make);
            if (holds(c)) continue;
            const Case small = shrunk(c);
            const CommandVerdict got = classify_command(line_of(small.words));
            ADD_FAILURE() << shape << ", seed " << seed << " (QV_VERB_RULES_SEED=" << seed << "), case " << i
                          << ": \"" << line_of(c.words) << "\"; smallest failing line \"" << line_of(small.words)
                          << "\" gets " << got.reason.value_or("no reason") << (got.read_only ? ", read-only" : "")
                          << " where " << small.reason.value_or("no reason") << " is due";
            break;
        }
    }
}

}  // namespace verb_cases

TEST(VerbRules, AFamilyVerbOfAnUnlistedProgramGivesItsReasonWhereverTheSubcommandStands) {
    verb_cases::expect_cases("a verb in its place", verb_cases::verb_in_place);
}

TEST(VerbRules, ACmdletsVerbGivesItsReason) {
    verb_cases::expect_cases("a cmdlet's verb", verb_cases::cmdlet_verb);
}

TEST(VerbRules, EverydayVerbsDryRunsAndOperandsGiveNoneAndNeverReadOnly) {
    verb_cases::expect_cases("a quiet line", verb_cases::quiet);
}

// The lines of the report, and their kin in the tools people use.
TEST(VerbRules, ToolsNoTableNames) {
    const VerdictRow rows[] = {
        {"zorbctl delete cluster prod", reasons::delete_data},
        {"brontide publish ./dist", reasons::off_machine},
        {"aws dynamodb delete-table --table-name users", reasons::delete_data},
        {"aws ec2 terminate-instances --instance-ids i-0abc", reasons::delete_data},
        {"aws ec2 purchase-reserved-instances-offering --instance-count 1", reasons::money},
        {"gcloud domains registrations register example.dev", reasons::money},
        {"vercel domains buy example.dev", reasons::money},
        {"rails db:drop", reasons::delete_data},
        {"bin/rails db:purge", reasons::delete_data},
        {"kubectl -n prod delete pod api-1", reasons::off_machine},  // the cloud tools' row first
        {"helm uninstall api", reasons::delete_data},
        {"eksctl delete cluster --name prod", reasons::delete_data},
        {"pulumi destroy --yes", reasons::delete_data},
        {"pulumi stack rm dev", reasons::delete_data},
        {"npm unpublish left-pad@1.0.0", reasons::delete_data},
        {"yarn npm publish", reasons::off_machine},
        {"cargo yank --version 1.0.1", reasons::delete_data},
        {"docker compose rm -f", reasons::delete_data},
        {"docker builder prune -af", reasons::delete_data},
        {"docker image push registry.example.com/app:1", reasons::off_machine},
        {"zpool destroy tank", reasons::delete_data},
        {"btrfs subvolume delete /mnt/snap", reasons::delete_data},
        {"goreleaser release --clean", reasons::off_machine},
        {"Remove-AzResourceGroup -Name prod -Force", reasons::delete_data},
        {"Clear-RecycleBin -Force", reasons::delete_data},
        {"Publish-AzWebApp -ResourceGroupName rg -Name app", reasons::off_machine},
        {"Remove-S3Bucket -BucketName logs -DeleteBucketContent", reasons::delete_data},
        {"zorbctl delete cluster prod --dry-run", std::nullopt},
        {"zorbctl delete cluster prod --dry-run=false", reasons::delete_data},
        {"brontide --dryrun=none publish ./dist", reasons::off_machine},
        {"Remove-AzResourceGroup -Name prod -WhatIf:$false", reasons::delete_data},
        {"Remove-AzResourceGroup -Name prod -WhatIf:$true", std::nullopt},
        {"brontide -c ship.toml publish ./dist", reasons::off_machine},
        {"zorbctl -n prod --force delete ns a", reasons::delete_data},
        {"zorbctl --context prod -v --region eu destroy cluster main", reasons::delete_data},
        {"zorbctl DELETE cluster prod", reasons::delete_data},
        {"Zorbctl Delete Cluster prod", reasons::delete_data},
        {"brontide -C ship.toml PUBLISH ./dist", reasons::off_machine},
        {"zorbctl Remove-Item prod", std::nullopt},
        {"zorbrun -m pytest -k delete", std::nullopt},
        {"zorbrun -m pytest -k delete --verbose", std::nullopt},
        {"vexpack -r out.zip deploy", std::nullopt},  // an operand, as "zip -r out.zip deploy"
        {"zorbctl delete --help", std::nullopt},
        {"brontide publish ./dist --help", std::nullopt},
        {"Remove-AzResourceGroup -Name prod -WhatIf", std::nullopt},
        {"zorbctl build", std::nullopt},
        {"zorbctl get remove", std::nullopt},
        {"zorbctl --mode release", std::nullopt},
        {"zorbctl config --key deploy prod", std::nullopt},
        {"cargo remove serde", std::nullopt},
        {"gitlab-runner register --url https://gitlab.example.com", std::nullopt},
        {"Clear-Host", std::nullopt},
        {"Remove-Variable x", std::nullopt},
        {"New-ZorbProject -Name demo", std::nullopt},
    };
    qv::agents::test::expect_verdicts(rows);
}

// A family verb where it is no subcommand: an argument of a program whose words are
// names, text or patterns, an option's value, a branch.
TEST(VerbRules, AVerbThatIsOnlyAWordGivesNone) {
    const VerdictRow rows[] = {
        {"grep delete file", std::nullopt, true},
        {"echo publish", std::nullopt, true},
        {"git log --grep remove", std::nullopt, true},
        {"git checkout release", std::nullopt},
        {"git pull origin release", std::nullopt},
        {"git stash push -m wip", std::nullopt},
        {"cmake --preset release", std::nullopt},
        {"cmake --build release --target install", std::nullopt},
        {"cd release", std::nullopt},
        {"mkdir -p deploy", std::nullopt},
        {"man rm", std::nullopt},
        {"fd remove", std::nullopt},
        {"npm run deploy", std::nullopt},
        {"npm install remove-markdown", std::nullopt},
        {"docker run --rm app", std::nullopt},
        {"make release", std::nullopt},
        {"tree release", std::nullopt, true},
    };
    qv::agents::test::expect_verdicts(rows);
}
