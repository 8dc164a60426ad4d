// Seeded random trees of the shapes windows are made of (rows and columns nested several
// deep, wrapping or not; sizes fixed, fractional and of their content; texts of every
// length; stretch and alignment; hidden and absolutely placed children), each laid out by
// every road of the layout, without its reuse of sizes, and by its general road alone:
// every element must land on exactly the same box, with the same lines and the same extent
// of its content. Each way lays the tree out in a window of its own that drew a tiny tree
// first, so that the layout's lists grow in the frame that shows the tree and again in the
// frame after it grew, as in a window's first frames.
//
// A failure names its seed and prints the smallest tree found that still lays out
// differently (children dropped, boxes flattened, texts shortened, settings dropped) as
// the code that builds it. QV_LAYOUT_SEED=<n> runs seed n besides the fixed ones. A road
// that reads a list after a nested pass moved it shows here because this program's heap
// fills what it frees (scribbled_heap.cpp).

#include "kit_support.h"
#include "vela/canvas.h"
#include "vela/element_debug.h"
#include "vela/text.h"

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

using namespace vela;
using namespace vela::kit::testing;

namespace random_layout {

// A small generator of our own: the same trees from a seed on every system.
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n - 1.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // True with the chance of `percent` in a hundred.
    bool chance(int percent) { return below(100) < percent; }

  private:
    std::uint64_t state_;
};

// One thing a box's style sets, with the length or choice it sets it to: first the
// setters of a length, then those of nothing, then those of one of a few choices, then
// the rest (the tables below are in this order).
enum class Set : std::uint8_t {
    width,
    height,
    min_width,
    max_width,
    min_height,
    max_height,
    basis,
    padding,
    padding_x,
    border,
    border_left,
    margin,
    margin_left,
    gap,
    top,
    left,
    right,
    bottom,
    text_size,
    wrap,
    hidden,
    absolute,
    clips,
    clips_x,
    nowrap,
    items,
    self,
    justify,
    grow,
    no_shrink,
    line_clamp,
};

struct Setting {
    Set what;
    Length length{};
    int choice = 0;
};

enum class Kind : std::uint8_t { text, row, column, block, canvas };

struct Shape {
    Kind kind = Kind::block;
    std::string content;
    std::vector<Setting> settings;
    std::vector<Shape> children;
};

constexpr std::size_t first_flag = static_cast<std::size_t>(Set::wrap);
constexpr std::size_t first_choice = static_cast<std::size_t>(Set::items);
constexpr std::size_t first_other = static_cast<std::size_t>(Set::grow);

const char* const setter_names[] = {
    "width", "height", "min_width", "max_width", "min_height", "max_height", "flex_basis",
    "padding", "padding_x", "border", "border_left", "margin", "margin_left", "gap", "top", "left",
    "right", "bottom", "text_size", "flex_wrap", "display_none", "position_absolute", "overflow_hidden",
    "overflow_x_hidden", "whitespace_nowrap"};
static_assert(std::size(setter_names) == first_choice);
// The choices of items, self and justify.
const char* const choice_names[][5] = {
    {"items_stretch", "items_start", "items_end", "items_center"},
    {"self_stretch", "self_start", "self_end", "self_center"},
    {"justify_start", "justify_end", "justify_center", "justify_between", "justify_around"}};

template <class D>
void apply(D& d, const Setting& s) {
    constexpr std::array lengths{&D::width,      &D::height,     &D::min_width, &D::max_width, &D::min_height,
                                 &D::max_height, &D::flex_basis, &D::padding,   &D::padding_x, &D::border,
                                 &D::border_left, &D::margin,    &D::margin_left, &D::gap,     &D::top,
                                 &D::left,       &D::right,      &D::bottom,    &D::text_size};
    constexpr std::array flags{&D::flex_wrap,       &D::display_none,      &D::position_absolute,
                               &D::overflow_hidden, &D::overflow_x_hidden, &D::whitespace_nowrap};
    // (Items and self have four; their rows are filled out to five.)
    constexpr std::array choices{
        std::array{&D::items_stretch, &D::items_start, &D::items_end, &D::items_center, &D::items_center},
        std::array{&D::self_stretch, &D::self_start, &D::self_end, &D::self_center, &D::self_center},
        std::array{&D::justify_start, &D::justify_end, &D::justify_center, &D::justify_between,
                   &D::justify_around}};
    static_assert(lengths.size() == first_flag && first_flag + flags.size() == first_choice);
    const auto at = static_cast<std::size_t>(s.what);
    const auto choice = static_cast<std::size_t>(s.choice);
    if (at < first_flag) {
        (d.*lengths[at])(s.length);
    } else if (at < first_choice) {
        (d.*flags[at - first_flag])();
    } else if (at < first_other) {
        (d.*choices[at - first_choice][choice])();
    } else if (s.what == Set::grow) {
        d.flex_grow(static_cast<float>(s.choice));
    } else if (s.what == Set::no_shrink) {
        d.flex_shrink(0);
    } else {
        d.line_clamp(choice);
    }
}

AnyElement build(const Shape& shape) {
    if (shape.kind == Kind::text) return text(shape.content);
    if (shape.kind == Kind::canvas) {
        auto c = canvas([](Bounds<float>, Window&, App&) {});
        for (const Setting& s : shape.settings)
            apply(c, s);
        return c;
    }
    auto d = div();
    if (shape.kind == Kind::row) d.flex_row();
    if (shape.kind == Kind::column) d.flex_col();
    for (const Setting& s : shape.settings)
        apply(d, s);
    for (const Shape& child : shape.children)
        d.child(build(child));
    return d;
}

// --- The tree as the code that builds it ---

std::string length_code(Length l) {
    char buffer[48];
    switch (l.unit) {
        case Length::Unit::automatic:
            return "auto_length()";
        case Length::Unit::px:
            std::snprintf(buffer, sizeof buffer, "px(%.9gf)", l.value);
            break;
        case Length::Unit::rems:
            std::snprintf(buffer, sizeof buffer, "rems(%.9gf)", l.value);
            break;
        case Length::Unit::fraction:
            std::snprintf(buffer, sizeof buffer, "relative(%.9gf)", l.value);
            break;
    }
    return buffer;
}

std::string setting_code(const Setting& s) {
    const auto at = static_cast<std::size_t>(s.what);
    if (at < first_flag) return std::string(".") + setter_names[at] + "(" + length_code(s.length) + ")";
    if (at < first_choice) return std::string(".") + setter_names[at] + "()";
    if (at < first_other) return std::string(".") + choice_names[at - first_choice][s.choice] + "()";
    if (s.what == Set::grow) return ".flex_grow(" + std::to_string(s.choice) + ")";
    if (s.what == Set::no_shrink) return ".flex_shrink(0)";
    return ".line_clamp(" + std::to_string(s.choice) + ")";
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
    }
    return out + "\"";
}

void write_code(const Shape& shape, int depth, std::string& out) {
    if (shape.kind == Kind::text) {
        out += "text(" + quoted(shape.content) + ")";
        return;
    }
    out += shape.kind == Kind::canvas ? "canvas([](Bounds<float>, Window&, App&) {})" : "div()";
    if (shape.kind == Kind::row) out += ".flex_row()";
    if (shape.kind == Kind::column) out += ".flex_col()";
    for (const Setting& s : shape.settings)
        out += setting_code(s);
    for (const Shape& child : shape.children) {
        out += "\n" + std::string(static_cast<std::size_t>(depth + 1) * 4, ' ') + ".child(";
        write_code(child, depth + 1, out);
        out += ")";
    }
}

std::string code_of(const Shape& shape) {
    std::string out;
    write_code(shape, 0, out);
    return out;
}

// --- Random trees ---

const char* const word_list[] = {"a",     "ok",     "ls",       "src/",  "build", "main.cpp", "error:", "42",
                                 "quick", "brown",  "jumps",    "lazy",  "dog",   "over",     "the",    "fox",
                                 "i",     "tab",    "settings", "pane",  "x",     "window",   "history"};

std::string random_text(Rng& rng) {
    if (rng.chance(3)) return "";
    if (rng.chance(5)) return "an-unbreakable-word-that-is-rather-long";
    const int words = rng.chance(60) ? 1 + rng.below(3) : 1 + rng.below(14);
    std::string out;
    for (int i = 0; i < words; ++i) {
        if (i > 0) out += rng.chance(6) ? "\n" : " ";
        out += word_list[rng.below(static_cast<int>(std::size(word_list)))];
    }
    return out;
}

Length random_length(Rng& rng, bool fractions = true) {
    const int pick = rng.below(fractions ? 10 : 7);
    if (pick < 5) return px(static_cast<float>(rng.below(5) == 0 ? 1 + rng.below(4) : 4 + rng.below(200)));
    if (pick == 5) return px(0.3f * static_cast<float>(1 + rng.below(30)));
    if (pick == 6) return rems(0.25f * static_cast<float>(1 + rng.below(16)));
    return relative(0.05f * static_cast<float>(1 + rng.below(20)));
}

Length small_length(Rng& rng) {
    const int pick = rng.below(8);
    if (pick < 5) return px(static_cast<float>(rng.below(7)));
    if (pick == 5) return px(0.3f * static_cast<float>(1 + rng.below(10)));
    if (pick == 6) return rems(0.25f * static_cast<float>(1 + rng.below(3)));
    return relative(0.01f * static_cast<float>(1 + rng.below(10)));
}

// Most boxes set nothing of their own (as most boxes of a window set little); the others
// one to three things, which may make the layout take another road.
void random_settings(Rng& rng, Shape& shape, bool container) {
    if (rng.chance(50)) return;
    const int count = 1 + (rng.chance(30) ? 1 + rng.below(2) : 0);
    auto& s = shape.settings;
    auto add = [&](Set what, Length length = {}, int choice = 0) { s.push_back(Setting{what, length, choice}); };
    for (int i = 0; i < count; ++i) {
        // Things only a box with children has come last.
        const int pick = rng.below(container ? 100 : 72);
        if (pick < 10) add(Set::width, random_length(rng));
        else if (pick < 18) add(Set::height, random_length(rng));
        else if (pick < 20) add(Set::min_width, random_length(rng));
        else if (pick < 22) add(Set::max_width, random_length(rng));
        else if (pick < 24) add(Set::min_height, random_length(rng));
        else if (pick < 26) add(Set::max_height, random_length(rng));
        else if (pick < 28) add(Set::basis, random_length(rng));
        else if (pick < 34) add(Set::padding, small_length(rng));
        else if (pick < 36) add(Set::padding_x, small_length(rng));
        else if (pick < 40) add(Set::border, px(static_cast<float>(1 + rng.below(3))));
        else if (pick < 41) add(Set::border_left, rems(0.125f));
        else if (pick < 44) add(Set::margin, small_length(rng));
        else if (pick < 45) add(Set::margin_left, auto_length());
        else if (pick < 52) add(Set::grow, {}, 1 + rng.below(2));
        else if (pick < 55) add(Set::no_shrink);
        else if (pick < 59) add(Set::self, {}, rng.below(4));
        else if (pick < 62) add(Set::hidden);
        else if (pick < 66) {
            add(Set::absolute);
            if (rng.chance(50)) add(Set::top, small_length(rng));
            if (rng.chance(50)) add(Set::left, small_length(rng));
            if (rng.chance(25)) add(Set::right, small_length(rng));
            if (rng.chance(25)) add(Set::bottom, small_length(rng));
        } else if (pick < 70) add(Set::clips);
        else if (pick < 72) add(Set::clips_x);
        else if (pick < 79) add(Set::gap, small_length(rng));
        else if (pick < 84) add(Set::items, {}, rng.below(4));
        else if (pick < 89) add(Set::justify, {}, rng.below(5));
        else if (pick < 94) add(Set::wrap);
        else if (pick < 97) add(Set::text_size, px(static_cast<float>(7 + rng.below(14))));
        else if (pick < 99) add(Set::nowrap);
        else add(Set::line_clamp, {}, 1 + rng.below(3));
    }
}

// The nodes a tree may still take: a window's worth, a few hundred.
constexpr int tree_budget = 400;

Shape random_shape(Rng& rng, int depth, int& budget);

// A box with children: a row, a column or a block, with as many children as a list of
// rows or a row of cells has now and then.
Shape random_box(Rng& rng, int depth, int& budget) {
    Shape shape;
    --budget;
    const int kind = rng.below(100);
    shape.kind = kind < 40 ? Kind::row : kind < 75 ? Kind::column : Kind::block;
    random_settings(rng, shape, true);
    const int count = rng.chance(15) ? 6 + rng.below(35) : rng.below(5);
    if (count > 12 && rng.chance(70)) {
        // A list of alike children (rows of cells, cells of a row), each with its own texts.
        Rng pattern(rng.next());
        const std::uint64_t seed = rng.next();
        for (int i = 0; i < count && budget > 0; ++i) {
            Rng same(seed);
            Shape child = random_shape(same, depth + 1, budget);
            // The same shape with texts of its own.
            Rng texts(pattern.next());
            auto retext = [&](auto& self, Shape& s) -> void {
                if (s.kind == Kind::text) s.content = random_text(texts);
                for (Shape& c : s.children)
                    self(self, c);
            };
            retext(retext, child);
            shape.children.push_back(std::move(child));
        }
        return shape;
    }
    for (int i = 0; i < count && budget > 0; ++i)
        shape.children.push_back(random_shape(rng, depth + 1, budget));
    return shape;
}

Shape random_shape(Rng& rng, int depth, int& budget) {
    const int pick = rng.below(100);
    if (depth >= 6 || budget < 3 || pick < 30) {
        --budget;
        return Shape{Kind::text, random_text(rng), {}, {}};
    }
    if (pick < 50) {
        // A cell: a box around one text.
        budget -= 2;
        Shape cell{rng.chance(20) ? Kind::row : Kind::block, "", {}, {}};
        random_settings(rng, cell, false);
        cell.children.push_back(Shape{Kind::text, random_text(rng), {}, {}});
        return cell;
    }
    if (pick < 55) {
        // An empty box or a canvas, sized or padded, or not.
        --budget;
        Shape leaf{rng.chance(50) ? Kind::block : Kind::canvas, "", {}, {}};
        random_settings(rng, leaf, false);
        return leaf;
    }
    return random_box(rng, depth, budget);
}

Shape random_tree(std::uint64_t seed) {
    Rng rng(seed);
    int budget = tree_budget;
    Shape root = random_box(rng, 0, budget);
    // The root most often has room of its own, as a window's body has.
    if (rng.chance(60)) root.settings.push_back(Setting{Set::width, relative(1)});
    if (rng.chance(40)) root.settings.push_back(Setting{Set::height, relative(1)});
    return root;
}

Size<float> random_window(std::uint64_t seed) {
    static const Size<float> sizes[] = {{800, 600}, {300, 200}, {1200, 900}, {120, 400}, {500, 90}};
    Rng rng(seed ^ 0x5EEDull);
    return sizes[rng.below(static_cast<int>(std::size(sizes)))];
}

// --- Laying out every way ---

// The frames a tree is drawn in: a tiny tree, the tree, and two of it.
struct Staged {
    const Shape* shape = nullptr;
    int stage = 0;
    AnyElement render() const {
        if (stage == 0) return div();
        if (stage == 1) return build(*shape);
        return div().flex_col().child(build(*shape)).child(build(*shape));
    }
};

struct Drawn {
    std::optional<ElementDebugTree> first;
    std::optional<ElementDebugTree> grown;
};

// Where a tree is shown: as a page in the kit's root view, whose boxes give it the
// window's width and height, or as a window's root content (as the program shows its
// settings and history), where the tree's root is the layout's root and knows no height in
// its final pass unless it sets one. The passes ask a tree's boxes for other rooms in each.
enum class Host : std::uint8_t { kit_page, window_root };

const char* const host_names[] = {"in the kit's root view", "as the window's root content"};

struct StagedView {
    std::shared_ptr<Staged> staged;
    AnyElement render(Window&, Context<StagedView>&) { return staged->render(); }
};

AnyWindowHandle open_staged(TestApp& t, const std::shared_ptr<Staged>& staged, Size<float> size, Host host) {
    if (host == Host::kit_page)
        return open_page(t, [staged](Window&, Context<Page>&) { return staged->render(); }, size).window;
    auto opened = t->open_window(sized(size), [&](Window&, App& cx) {
        return cx.new_entity<StagedView>([&](Context<StagedView>&) { return StagedView{staged}; });
    });
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().to_string());
    t.run_until_idle();
    return opened ? AnyWindowHandle(*opened) : AnyWindowHandle{};
}

Drawn draw_staged(TestApp& t, const Shape& shape, Size<float> size, Host host, LayoutRoads roads) {
    auto staged = std::make_shared<Staged>(Staged{&shape, 0});
    const AnyWindowHandle window = open_staged(t, staged, size, host);
    in_window(t, window, [&](Window& w, App&) {
        w.set_record_element_tree(true);
        w.set_layout_roads(roads);
    });
    Drawn drawn;
    for (int stage : {1, 2}) {
        staged->stage = stage;
        if (auto* w = t.window(window)) w->request_frame(RequestFrameOptions{.force_render = true});
        t.run_until_idle();
        in_window(t, window, [&](Window& w, App&) {
            if (const ElementDebugTree* tree = w.element_tree()) (stage == 1 ? drawn.first : drawn.grown) = *tree;
        });
    }
    return drawn;
}

// The first difference between the ways the tree is laid out, "" when there is none.
std::string ways_differ(const Shape& shape, Size<float> size, Host host) {
    TestApp t;
    const Drawn all = draw_staged(t, shape, size, host, LayoutRoads::all);
    const Drawn unreused = draw_staged(t, shape, size, host, LayoutRoads::without_reuse);
    const Drawn general = draw_staged(t, shape, size, host, LayoutRoads::general);
    if (!general.first || !general.grown || general.grown->nodes.size() <= general.first->nodes.size())
        return "the window did not draw the tree, then two of it";
    const char* const frames[] = {"in the frame that showed it", "in the frame after it grew"};
    for (int f = 0; f < 2; ++f) {
        const auto& a = f == 0 ? all.first : all.grown;
        const auto& u = f == 0 ? unreused.first : unreused.grown;
        const auto& g = f == 0 ? general.first : general.grown;
        if (!a || !u || !g) return std::string("no element tree ") + frames[f];
        std::string difference = TestApp::tree_difference(*a, "by every road", *g, "by the general road");
        if (difference.empty())
            difference = TestApp::tree_difference(*u, "without reuse", *g, "by the general road");
        if (!difference.empty())
            return difference + " (" + frames[f] + ", " + host_names[static_cast<int>(host)] + ")";
    }
    return "";
}

// The same in each host, the first difference found.
std::string ways_differ(const Shape& shape, Size<float> size) {
    for (Host host : {Host::kit_page, Host::window_root})
        if (std::string difference = ways_differ(shape, size, host); !difference.empty()) return difference;
    return "";
}

// --- Shrinking a tree that lays out differently ---

std::size_t count_nodes(const Shape& s) {
    std::size_t n = 1;
    for (const Shape& c : s.children)
        n += count_nodes(c);
    return n;
}

// The node with the pre-order index `at` (the root is 0), and its parent.
Shape* node_at(Shape& root, std::size_t at, Shape** parent = nullptr, std::size_t* index = nullptr) {
    std::size_t seen = 0;
    auto walk = [&](auto& self, Shape& s, Shape* up, std::size_t i) -> Shape* {
        if (seen++ == at) {
            if (parent) *parent = up;
            if (index) *index = i;
            return &s;
        }
        for (std::size_t c = 0; c < s.children.size(); ++c)
            if (Shape* found = self(self, s.children[c], &s, c)) return found;
        return nullptr;
    };
    return walk(walk, root, nullptr, 0);
}

// The smaller trees tried for node `at`: without it, without its children or half of
// them, as one of its children, without one of its settings, with a shorter text.
std::vector<Shape> smaller(const Shape& tree, std::size_t at) {
    std::vector<Shape> out;
    Shape copy = tree;
    Shape* parent = nullptr;
    std::size_t index = 0;
    const Shape* node = node_at(copy, at, &parent, &index);
    if (!node) return out;
    // A copy of the tree with node `at` changed by f.
    auto changed = [&](auto f) {
        Shape other = tree;
        Shape* up = nullptr;
        std::size_t i = 0;
        Shape* found = node_at(other, at, &up, &i);
        f(*found, up, i);
        out.push_back(std::move(other));
    };
    if (parent)
        changed([](Shape&, Shape* up, std::size_t i) {
            up->children.erase(up->children.begin() + static_cast<std::ptrdiff_t>(i));
        });
    const std::size_t n = node->children.size();
    if (n > 0) changed([](Shape& s, Shape*, std::size_t) { s.children.clear(); });
    if (n >= 4) {
        changed([n](Shape& s, Shape*, std::size_t) {
            s.children.erase(s.children.begin(), s.children.begin() + static_cast<std::ptrdiff_t>(n / 2));
        });
        changed([n](Shape& s, Shape*, std::size_t) {
            s.children.erase(s.children.begin() + static_cast<std::ptrdiff_t>(n / 2), s.children.end());
        });
    }
    for (std::size_t c = 0; c < n; ++c)
        changed([c](Shape& s, Shape*, std::size_t) {
            Shape child = std::move(s.children[c]);
            s = std::move(child);
        });
    for (std::size_t k = 0; k < node->settings.size(); ++k)
        changed([k](Shape& s, Shape*, std::size_t) {
            s.settings.erase(s.settings.begin() + static_cast<std::ptrdiff_t>(k));
        });
    if (node->kind == Kind::text && !node->content.empty()) {
        const std::string& content = node->content;
        std::vector<std::string> shorter{""};
        if (content.size() > 1) shorter.push_back(content.substr(0, content.size() / 2));
        const std::size_t space = content.find_last_of(" \n");
        if (space != std::string::npos && space > 0) shorter.push_back(content.substr(0, space));
        for (std::string& text : shorter)
            changed([&text](Shape& s, Shape*, std::size_t) { s.content = std::move(text); });
    }
    return out;
}

// The smallest tree found from `tree` that still lays out differently, and its difference:
// rounds over its nodes, each node made as small as it goes, until a round changes nothing.
Shape shrink(Shape tree, Size<float> size, std::string& difference) {
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t at = 0; at < count_nodes(tree);) {
            bool smaller_found = false;
            for (Shape& candidate : smaller(tree, at)) {
                std::string found = ways_differ(candidate, size);
                if (found.empty()) continue;
                tree = std::move(candidate);
                difference = std::move(found);
                smaller_found = changed = true;
                break;
            }
            if (!smaller_found) ++at;
        }
    }
    return tree;
}

// A column holding a row of `columns` columns, each of `rows` rows of two short texts.
Shape columns_of_rows(int columns, int rows) {
    Shape row{Kind::row, "", {}, {}};
    for (int c = 0; c < columns; ++c) {
        Shape column{Kind::column, "", {}, {}};
        for (int r = 0; r < rows; ++r) {
            const auto at = static_cast<std::size_t>(c * rows + r) * 2;
            Shape line{Kind::row, "", {}, {}};
            line.children.push_back(Shape{Kind::text, word_list[at % std::size(word_list)], {}, {}});
            line.children.push_back(Shape{Kind::text, word_list[(at + 1) % std::size(word_list)], {}, {}});
            column.children.push_back(std::move(line));
        }
        row.children.push_back(std::move(column));
    }
    return Shape{Kind::column, "", {}, {std::move(row)}};
}

// The seed QV_LAYOUT_SEED gives first, then the fixed ones, each once. A value that is not
// a whole number fails the test rather than replaying some other seed.
std::vector<std::uint64_t> seeds() {
    std::vector<std::uint64_t> out;
    if (const char* given = std::getenv("QV_LAYOUT_SEED"); given && *given) {
        const char* const end = given + std::strlen(given);
        std::uint64_t seed = 0;
        const auto [stop, error] = std::from_chars(given, end, seed);
        if (error == std::errc{} && stop == end)
            out.push_back(seed);
        else
            ADD_FAILURE() << "QV_LAYOUT_SEED=" << given << " is not a seed (a whole number)";
    }
    for (std::uint64_t seed = 1; seed <= 200; ++seed)
        if (out.empty() || out.front() != seed) out.push_back(seed);
    return out;
}

}  // namespace random_layout

using namespace random_layout;

TEST(RandomLayout, EveryRoadLaysOutRandomTreesAlikeInTheirFirstFrames) {
    for (std::uint64_t seed : seeds()) {
        const Shape tree = random_tree(seed);
        const Size<float> size = random_window(seed);
        std::string difference = ways_differ(tree, size);
        if (difference.empty()) continue;
        const Shape smallest = shrink(tree, size, difference);
        ADD_FAILURE() << "seed " << seed << " (QV_LAYOUT_SEED=" << seed << "), a window of " << size.width << " x "
                      << size.height << ", a tree of " << count_nodes(tree) << " nodes; the smallest of "
                      << count_nodes(smallest) << " that lays out differently:\n"
                      << code_of(smallest) << "\n"
                      << difference;
    }
}

// Trees of the shapes windows show, each laid out in both hosts in its first frames.
TEST(RandomLayout, ColumnsOfRowsLayOutAlikeInTheirFirstFrames) {
    // As a window's root content the outer column knows no height in its final pass: the
    // row of columns is placed at the height its rows came to, a room in which its columns'
    // rows were never measured, and they are measured there while the row places them at
    // the widths its measuring pass kept.
    const struct {
        int columns;
        int rows;
        Size<float> window;
    } cases[] = {{4, 40, {800, 600}}, {4, 40, {300, 200}}, {2, 12, {800, 600}}, {6, 3, {1200, 900}}};
    for (const auto& c : cases)
        EXPECT_EQ(ways_differ(columns_of_rows(c.columns, c.rows), c.window), "")
            << c.columns << " columns of " << c.rows << " rows in a window of " << c.window.width << " x "
            << c.window.height;
}
